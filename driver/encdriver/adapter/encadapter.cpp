#include "adapter/encadapter.h"

#include "adapter/boardflags.h"
#include "adapter/encmediums.h"
#include "encdriver/capperiph.h"
#include "saa7146/spcitime.h"

#include <string.h>

namespace {

// Pin names of the card's streams: {DE8F768x-9142-11D4-803C-0001023DA41F}.
#define ENC_PIN_NAME(x) {0xDE8F7680UL + (x), 0x9142, 0x11D4, {0x80, 0x3C, 0x00, 0x01, 0x02, 0x3D, 0xA4, 0x1F}}
const GUID kNameCapture = ENC_PIN_NAME(3);
const GUID kNamePreview = ENC_PIN_NAME(4);
const GUID kNameAudioCapture = ENC_PIN_NAME(5);
const GUID kNameDecodedVideo = ENC_PIN_NAME(6);
const GUID kNameAnalogVideoIn = ENC_PIN_NAME(7);
const GUID kNameAudioRender = ENC_PIN_NAME(8);
const GUID kNameMpegVideoIn = ENC_PIN_NAME(9);

const GUID kPinVideoAnalogIn = {0xFB6C4283, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kPinVideoCapture = {0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kPinVideoPreview = {0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kPinVideoVbi = {0xFB6C4284, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// The numbered streams, then the three without a number (their rows are never published).
const tPinRow kPinRows[] = {
    {KSPIN_DATAFLOW_IN, &kPinVideoAnalogIn, &kNameAnalogVideoIn, true},  // 0 analog video in
    {KSPIN_DATAFLOW_OUT, &kPinVideoCapture, &kNameCapture, false},      // 1 capture
    {KSPIN_DATAFLOW_OUT, &kPinVideoVbi, &kPinVideoVbi, false},          // 2 VBI
    {KSPIN_DATAFLOW_OUT, &kPinVideoPreview, &kNamePreview, false},      // 3 preview
    {KSPIN_DATAFLOW_OUT, nullptr, &kNameAudioCapture, false},           // 4 audio capture
    {KSPIN_DATAFLOW_OUT, &kPinVideoPreview, &kNameDecodedVideo, false}, // 5 decoded video
    {KSPIN_DATAFLOW_IN, &kPinVideoCapture, &kNameMpegVideoIn, false},   // 6 MPEG video in
    {KSPIN_DATAFLOW_IN, nullptr, &kNameAudioRender, false},             // 7 audio render
    {KSPIN_DATAFLOW_IN, nullptr, nullptr, false},                       // DEBI in
    {KSPIN_DATAFLOW_IN, nullptr, nullptr, false},                       // transport in
    {KSPIN_DATAFLOW_OUT, nullptr, nullptr, false},                      // transport out
};

// The filters besides the capture filter: their pins' directions and mediums.
struct FilterPin {
    bool output;
    EncMediumId medium;
};
const FilterPin kCrossbarPins[] = {
    {false, ENC_MEDIUM_TUNER_VIDEO},       {false, ENC_MEDIUM_COMPOSITE_IN},
    {false, ENC_MEDIUM_SVIDEO_IN},         {false, ENC_MEDIUM_TVAUDIO_OUT},
    {true, ENC_MEDIUM_VIDEO_DECODER_OUT},  {true, ENC_MEDIUM_AUDIO_DECODER_OUT},
};
const FilterPin kTunerPins[] = {{true, ENC_MEDIUM_TUNER_VIDEO}, {true, ENC_MEDIUM_TUNER_AUDIO}};
const FilterPin kTvAudioPins[] = {{false, ENC_MEDIUM_TUNER_AUDIO}, {true, ENC_MEDIUM_TVAUDIO_OUT}};

struct FilterRow {
    const GUID* category;
    const FilterPin* pins;
    ULONG pinCount;
};
const FilterRow kOtherFilters[] = {
    {&KSCATEGORY_CROSSBAR, kCrossbarPins, RTL_NUMBER_OF(kCrossbarPins)},
    {&KSCATEGORY_TVTUNER, kTunerPins, RTL_NUMBER_OF(kTunerPins)},
    {&KSCATEGORY_TVAUDIO, kTvAudioPins, RTL_NUMBER_OF(kTvAudioPins)},
};
const ULONG kMostPins = 8;

// GPIO pin 1 driven low, then high, after the filters exist: the board's reset line of its peripherals.
const ULONG kGpioPulseLow = 0x00404020;
const ULONG kGpioPulseHigh = 0x00405020;
const ULONG kGpioPulseUs = 50000;

// The topology's categories, in order; no nodes, no connections.
const GUID* const kCategories[] = {&KSCATEGORY_VIDEO,    &KSCATEGORY_AUDIO,   &KSCATEGORY_CAPTURE,
                                   &KSCATEGORY_CROSSBAR, &KSCATEGORY_TVTUNER, &KSCATEGORY_TVAUDIO};

// The peripheral set: I2C requests, the I2C clock, GPIO pins.
const KSPROPERTY_ITEM kPeripheralItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CAP_PERIPHERAL_I2C, TRUE, sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S),
                           sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S), TRUE, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, TRUE, sizeof(CAP_PERIPHERAL_I2CCONTROL_S),
                           sizeof(CAP_PERIPHERAL_I2CCONTROL_S), TRUE, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CAP_PERIPHERAL_GPIO, TRUE, sizeof(CAP_PERIPHERAL_GPIO_S),
                           sizeof(CAP_PERIPHERAL_GPIO_S), TRUE, nullptr, 0, nullptr, nullptr, 0),
};
const KSPROPERTY_SET kPropertySets[] = {
    DEFINE_KSPROPERTY_SET(&PROPSETID_CAP_PERIPHERAL, RTL_NUMBER_OF(kPeripheralItems), kPeripheralItems, 0, nullptr),
};

// Peripheral writes user mode may not make: the board's EEPROM, and the decoder's gain-control registers
// written alone.
const ULONG kEepromAddress = 0xA8;
const ULONG kDecoderAddress = 0x42;
const ULONG kDecoderGainFirst = 3;
const ULONG kDecoderGainLast = 5;

// The board's EEPROM: byte 44 the decoder's audio crystal (0x42: not the 48 kHz one), byte 46 the fitted
// parts (0x20/0x21 PT2313, bit 0 the FM1236 tuner, 0x70/0x71 the SAA7118 decoder).
const ULONG kEepromCrystal = 44;
const ULONG kEepromParts = 46;
const ULONG kCrystalOther = 0x42;
// What a board without options reads, for a byte the EEPROM does not give.
const ULONG kNoOptionsCrystal = 0x00;
const ULONG kNoOptionsParts = 0x01;

// Interfaces other drivers ask for besides the providers': a peer's video information, and the bridge's
// register access (the interface header and the CSpciIo pointer).
const GUID kVideoInfoInterface = {0xA7DF70A1, 0x6452, 0x11D2, {0xB3, 0x71, 0x00, 0x60, 0x97, 0x17, 0x01, 0x18}};
const GUID kRegisterAccessInterface = {0x5DA0C940, 0x0884, 0x11D3, {0xA4, 0xD9, 0x00, 0x60, 0x08, 0x0B, 0xA6, 0x34}};
const USHORT kInterfaceVersion = 1;
const USHORT kVideoInfoBytes = 4 * sizeof(ULONG);
const USHORT kRegisterAccessBytes = sizeof(INTERFACE) + sizeof(CSpciIo*);

const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
const WCHAR kCrystalValue[] = L"Crystal7114_48k";

// KS_AnalogVideoStandard bits of the 525-line standards (NTSC M, M-J, 4.43).
const ULONG kStandards525 = 0x7;
const ULONG kStandardNtscM = 0x1;
const ULONG kStandardPalD = 0x20;
const ULONG kTunerIfFm1236Hz = 45750000;
const ULONG kTunerIfOtherHz = 38900000;

bool IsOneOf(const CUnicodeString& text, const WCHAR* const* choices, ULONG count)
{
    WCHAR value[16];
    text.RetString(value, nullptr, RTL_NUMBER_OF(value));
    for (ULONG i = 0; i < count; ++i) {
        if (StringsEqual(value, choices[i]))
            return true;
    }
    return false;
}

bool IsString(CRegKey* key, const WCHAR* name)
{
    ULONG type = 0, size = 0;
    return key->Value(name, &type, 0, &size, nullptr) && (type == REG_SZ || type == REG_EXPAND_SZ);
}

// One byte of the EEPROM: its number written, the byte read after a repeated start.
bool ReadEeprom(C7146Hardware& hardware, ULONG index, ULONG* value)
{
    ULONG word = 0;
    if (!NT_SUCCESS(hardware.CombinedI2C(kEepromAddress, 1, &index, 1, &word)))
        return false;
    *value = word & 0xFF;
    return true;
}

} // namespace

void AdapterSettingsDefaults(tAdapterSettings* settings)
{
    memset(settings, 0, sizeof(*settings));
    settings->videoStandard = kStandardNtscM;
    settings->frameInterval = 333333;
    settings->vbiSamplingHz = 27000000;
    settings->vbiSamplesPerLine = 1440;
    settings->vbiStride = 1440;
    settings->syncPortA = 1;
    settings->syncPortB = 2;
}

void LoadRegistryParameters(CRegKey* parameters, tAdapterSettings* settings)
{
    if (!parameters || !parameters->IsOpen())
        return;
    static const WCHAR* const kYes[] = {L"1", L"YES", L"TRUE"};
    static const WCHAR* const kNo[] = {L"0", L"NO", L"FALSE"};
    static const WCHAR* const kVideo[] = {L"Video"};
    static const WCHAR* const kTransport[] = {L"Transport"};
    static const WCHAR* const kPortA[] = {L"A"};
    static const WCHAR* const kPortB[] = {L"B"};
    settings->debiEnabled = parameters->NumericValue(L"EnableDebi", 0) != 0;
    settings->transportEnabled = parameters->NumericValue(L"EnableXport", 0) != 0;
    CUnicodeString portA = parameters->StringValue(L"InputPortA");
    if (IsOneOf(portA, kVideo, 1))
        settings->videoPort = 1;
    else if (IsOneOf(portA, kTransport, 1))
        settings->transportPort = 1;
    CUnicodeString portB = parameters->StringValue(L"InputPortB");
    if (IsOneOf(portB, kVideo, 1))
        settings->videoPort = 2;
    else if (IsOneOf(portB, kTransport, 1))
        settings->transportPort = 2;
    settings->syncPortA = IsOneOf(parameters->StringValue(L"SyncSelPortA"), kPortB, 1) ? 2 : 1;
    settings->syncPortB = IsOneOf(parameters->StringValue(L"SyncSelPortB"), kPortA, 1) ? 1 : 2;
    if (IsString(parameters, L"AdjustHyo")) {
        if (IsOneOf(parameters->StringValue(L"AdjustHyo"), kYes, RTL_NUMBER_OF(kYes)))
            settings->adjustHyo = 0;
        else
            settings->adjustHyo = (settings->videoStandard & kStandards525) ? -1 : 2;
    }
    if (IsOneOf(parameters->StringValue(L"VideoDecoder"), kNo, RTL_NUMBER_OF(kNo)))
        m_gbVideoDecoderSAA7114 = false;
}

void ReadBoardConfiguration(C7146Hardware& hardware)
{
    ULONG crystal = kNoOptionsCrystal;
    if (!ReadEeprom(hardware, kEepromCrystal, &crystal))
        DbgPrint("encdriver: board EEPROM byte %lu unreadable, taken as 0x%02lx\n", kEepromCrystal, crystal);
    m_gbCrystal7114_48k = crystal != kCrystalOther;
    ULONG flag = m_gbCrystal7114_48k ? 1 : 0;
    CRegKey settings(kSettingsKey);
    settings.WriteValue(kCrystalValue, REG_DWORD, &flag, sizeof(flag));

    ULONG parts = kNoOptionsParts;
    if (!ReadEeprom(hardware, kEepromParts, &parts))
        DbgPrint("encdriver: board EEPROM byte %lu unreadable, taken as 0x%02lx\n", kEepromParts, parts);
    if (parts == 0x20 || parts == 0x21)
        m_gbPT2313 = true;
    m_gbTVTunerFM1236 = (parts & 1) != 0;
    if (parts == 0x70 || parts == 0x71)
        m_gbVideoDecoderSAA7114 = false;
}

encdriverAdapter::encdriverAdapter(PPORT_CONFIGURATION_INFORMATION config)
    : CKSStreamAdapter(config), m_Hardware(config), m_pStreams(), m_bDecoderUp(false), m_bTunerUp(false)
{
    for (ULONG i = 0; i < RTL_NUMBER_OF(m_pStreams); ++i)
        m_pStreams[i] = new (NonPagedPool) CPlainStream(kPinRows[i]);
    for (ULONG i = 0; i < RTL_NUMBER_OF(kCategories); ++i)
        m_Categories[i] = *kCategories[i];
    memset(&m_Topology, 0, sizeof(m_Topology));
    m_Topology.CategoriesCount = RTL_NUMBER_OF(kCategories);
    m_Topology.Categories = m_Categories;
    AdapterSettingsDefaults(&m_Settings);
    if (!IsComplete())
        return;
    CRegKey* parameters = DeviceKey(L"Parameters");
    LoadRegistryParameters(parameters, &m_Settings);
    delete parameters;
    ReadBoardConfiguration(m_Hardware);

    CSpciDmsd* decoder = m_Hardware.Dmsd();
    decoder->SetCrystal48k(m_gbCrystal7114_48k);
    m_bDecoderUp = decoder->InitializeDMSD(m_gbVideoDecoderSAA7114, m_gbVideoEncoderBT860) == DMSD_SUCCESS;
    if (m_bDecoderUp)
        m_Settings.videoStandard = decoder->GetVideoStandardFromMember();
    m_bTunerUp = m_Hardware.Tuner()->InitializeTUNER(m_gbTVTunerFM1236,
                                                     m_gbTVTunerFM1236 ? kStandardNtscM : kStandardPalD,
                                                     m_gbTVTunerFM1236 ? kTunerIfFm1236Hz : kTunerIfOtherHz) ==
                 TUNER_SUCCESS;
}

encdriverAdapter::~encdriverAdapter()
{
    if (m_bTunerUp)
        m_Hardware.Tuner()->TerminateTUNER();
    if (m_bDecoderUp)
        m_Hardware.Dmsd()->TerminateDMSD();
    for (int i = RTL_NUMBER_OF(m_pStreams) - 1; i >= 0; --i)
        delete m_pStreams[i];
}

bool encdriverAdapter::IsComplete() const
{
    for (CPlainStream* stream : m_pStreams) {
        if (!stream)
            return false;
    }
    return m_Hardware.Io() && m_Hardware.I2c() && m_Hardware.Scaler() && m_Hardware.Dmsd() && m_Hardware.Tuner() &&
           m_Hardware.Debi();
}

CKSStream* encdriverAdapter::Stream(ULONG number)
{
    return number < (ULONG)kStreamCount ? m_pStreams[number] : nullptr;
}

ULONG encdriverAdapter::GetSyncSel(ULONG port) const
{
    return port == 1 ? m_Settings.syncPortA : port == 2 ? m_Settings.syncPortB : 0;
}

BOOLEAN encdriverAdapter::OnInterrupt()
{
    CSpciIo* io = m_Hardware.Io();
    return io && io->MasterIsr() ? TRUE : FALSE;
}

void encdriverAdapter::AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets)
{
    *topology = &m_Topology;
    *propertySetCount = RTL_NUMBER_OF(kPropertySets);
    *propertySets = (PKSPROPERTY_SET)kPropertySets;
}

void encdriverAdapter::OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, Register());
}

NTSTATUS encdriverAdapter::Register()
{
    BOOLEAN directions[kMostPins];
    KSPIN_MEDIUM mediums[kMostPins];
    for (int n = 0; n < kStreamCount; ++n) {
        directions[n] = (BOOLEAN)Stream(n)->Direction();
        Stream(n)->Medium(&mediums[n]);
    }
    NTSTATUS status = StreamClassRegisterFilterWithNoKSPins(PhysicalDevice(), &KSCATEGORY_CAPTURE, kStreamCount,
                                                            directions, mediums, nullptr);
    for (const FilterRow& filter : kOtherFilters) {
        if (!NT_SUCCESS(status))
            return status;
        for (ULONG pin = 0; pin < filter.pinCount; ++pin) {
            directions[pin] = filter.pins[pin].output;
            mediums[pin] = EncMedium(filter.pins[pin].medium);
        }
        status = StreamClassRegisterFilterWithNoKSPins(PhysicalDevice(), filter.category, filter.pinCount,
                                                       directions, mediums, nullptr);
    }
    if (!NT_SUCCESS(status))
        return status;
    CSpciIo* io = m_Hardware.Io();
    io->SetReg(CSpciIo::GPIO_CTRL, kGpioPulseLow, 1);
    Sleep(kGpioPulseUs);
    io->SetReg(CSpciIo::GPIO_CTRL, kGpioPulseHigh, 1);
    return STATUS_SUCCESS;
}

void encdriverAdapter::GetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, OnProperty(srb, false));
}

void encdriverAdapter::SetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, OnProperty(srb, true));
}

// The request's set chooses the handler; a set the adapter does not answer is refused.
NTSTATUS encdriverAdapter::OnProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set)
{
    srb->ActualBytesTransferred = 0;
    const GUID& requested = srb->CommandData.PropertyInfo->Property->Set;
    return IsEqualGUID(requested, PROPSETID_CAP_PERIPHERAL) ? OnCapPeripheral(srb, set) : STATUS_INVALID_PARAMETER;
}

// Of the requests the class passes on, the card answers other drivers' interface queries.
void encdriverAdapter::OnUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb)
{
    PIO_STACK_LOCATION stack = srb->Irp ? IoGetCurrentIrpStackLocation(srb->Irp) : nullptr;
    if (!stack || stack->MajorFunction != IRP_MJ_PNP || stack->MinorFunction != IRP_MN_QUERY_INTERFACE) {
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
        return;
    }
    CompleteRequest(srb, QueryInterface(stack));
}

NTSTATUS encdriverAdapter::QueryInterface(PIO_STACK_LOCATION stack)
{
    auto& query = stack->Parameters.QueryInterface;
    const GUID& type = *query.InterfaceType;
    bool i2c = IsEqualGUID(type, GUID_I2C_INTERFACE);
    if ((i2c || IsEqualGUID(type, GUID_GPIO_INTERFACE)) && query.Size >= sizeof(I2CINTERFACE)) {
        if (!query.Interface)
            return STATUS_INVALID_PARAMETER;
        static_assert(sizeof(I2CINTERFACE) == sizeof(GPIOINTERFACE), "both interfaces are 24 bytes");
        query.Size = sizeof(I2CINTERFACE);
        query.Version = kInterfaceVersion;
        query.InterfaceSpecificData = nullptr;
        if (i2c) {
            I2CINTERFACE* block = (I2CINTERFACE*)query.Interface;
            block->i2cOpen = C7146Hardware::I2COpen;
            block->i2cAccess = C7146Hardware::I2CAccess;
        } else {
            GPIOINTERFACE* block = (GPIOINTERFACE*)query.Interface;
            block->gpioOpen = C7146Hardware::GpioOpen;
            block->gpioAccess = C7146Hardware::GpioAccess;
        }
        return STATUS_SUCCESS;
    }
    if (IsEqualGUID(type, kVideoInfoInterface)) {
        // The peer's four values: standard, frame interval, VBI sampling rate, VBI samples per line.
        const ULONG* values = (const ULONG*)query.InterfaceSpecificData;
        if (!values || query.Size < kVideoInfoBytes)
            return STATUS_INVALID_PARAMETER;
        m_Settings.videoStandard = values[0];
        m_Settings.frameInterval = values[1];
        m_Settings.vbiSamplingHz = values[2];
        m_Settings.vbiSamplesPerLine = values[3];
        return STATUS_SUCCESS;
    }
    if (IsEqualGUID(type, kRegisterAccessInterface) && query.Size >= kRegisterAccessBytes) {
        if (!query.Interface)
            return STATUS_INVALID_PARAMETER;
        query.Size = kRegisterAccessBytes;
        query.Version = kInterfaceVersion;
        *(CSpciIo**)(query.Interface + 1) = m_Hardware.Io();
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER_1;
}

// The record the request carries (the get's input: header and record; the set's data) and where the answer goes.
NTSTATUS encdriverAdapter::OnCapPeripheral(PHW_STREAM_REQUEST_BLOCK srb, bool set)
{
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    ULONG id = descriptor->Property->Id;
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2C)
        return PeripheralI2c(srb, set);
    if (id != KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL && id != KSPROPERTY_CAP_PERIPHERAL_GPIO)
        return STATUS_INVALID_PARAMETER;
    // Both records are a KSPROPERTY and two words: the output repeats the request's header first.
    CAP_PERIPHERAL_GPIO_S* record = (CAP_PERIPHERAL_GPIO_S*)descriptor->PropertyInfo;
    if (!set) {
        ULONG copied = descriptor->PropertyInputSize < sizeof(*record) ? descriptor->PropertyInputSize
                                                                        : sizeof(*record);
        memmove(record, descriptor->Property, copied);
    }
    NTSTATUS status;
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL) {
        CAP_PERIPHERAL_I2CCONTROL_S* control = (CAP_PERIPHERAL_I2CCONTROL_S*)record;
        status = set ? m_Hardware.SetI2CControl(control->ClockRateHz) : m_Hardware.GetI2CControl(&control->ClockRateHz);
    } else if (!record->PinMask) {
        return STATUS_INVALID_PARAMETER;
    } else {
        status = set ? m_Hardware.WriteGPIO(record->PinMask, record->Levels)
                     : m_Hardware.ReadGPIO(record->PinMask, &record->Levels);
    }
    if (NT_SUCCESS(status))
        srb->ActualBytesTransferred = sizeof(*record);
    return status;
}

NTSTATUS encdriverAdapter::PeripheralI2c(PHW_STREAM_REQUEST_BLOCK srb, bool set)
{
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    KSPROPERTY_CAPTURE_I2C_ACCESS_S* record = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)descriptor->PropertyInfo;
    if (!set)
        memmove(record, descriptor->Property, sizeof(*record));
    // The counts come from user mode: past the record's room they would index beyond it.
    if (record->WriteCount > CAP_I2C_MAX_WRITE || record->ReadCount > CAP_I2C_MAX_READ)
        return STATUS_INVALID_PARAMETER;
    ULONG address = record->DeviceAddress;
    NTSTATUS status;
    if (set) {
        bool gainControl = address == kDecoderAddress && record->WriteCount == 2 &&
                           record->WriteData[0] >= kDecoderGainFirst && record->WriteData[0] <= kDecoderGainLast;
        if (!record->WriteCount || address == kEepromAddress || gainControl)
            return STATUS_INVALID_PARAMETER;
        status = m_Hardware.WriteI2C(address, record->WriteCount, record->WriteData);
    } else if (!record->WriteCount) {
        status = m_Hardware.ReadI2C(address, record->ReadCount, record->ReadData);
    } else {
        status = m_Hardware.CombinedI2C(address, record->WriteCount, record->WriteData, record->ReadCount,
                                        record->ReadData);
    }
    srb->ActualBytesTransferred = sizeof(*record);
    return status;
}
