#include "adapter/encadapter.h"

#include "adapter/audiostreams.h"
#include "adapter/boardflags.h"
#include "adapter/encmediums.h"
#include "adapter/mpegstreams.h"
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

// The streams with classes of their own.
const ULONG kStreamAnalogIn = 0;
const ULONG kStreamVbi = 2;
const ULONG kStreamPreview = 3;
const ULONG kStreamDecodedVideo = 5;
const ULONG kStreamCapture = 1;
const ULONG kStreamMpegIn = 6;
const ULONG kStreamAudioCapture = 4;
const ULONG kStreamAudioRender = 7;

// The decoder's picture by line standard.
const ULONG kActiveWidth = 720;
const ULONG kActiveHeight525 = 480, kActiveHeight625 = 576;
const LONGLONG kFrameInterval525 = 333333, kFrameInterval625 = 400000;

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

// The audio processors' write addresses.
const ULONG kPt2313Address = 0x88;
const ULONG kTda9874Address = 0xB0;
// The PT2313's start: volume, the four speaker attenuators, bass, treble; each byte is sent twice.
const ULONG kPt2313Setup[] = {0x00, 0x80, 0xA0, 0xC0, 0xE0, 0x6F, 0x7F};
// Its input switch: the tuner's sound, or the board's line input.
const ULONG kPt2313InputTuner = 0x41;
const ULONG kPt2313InputLine = 0x58;
const ULONG kPt2313SourceTuner = 1;
// The TDA9874: the probe reads its identity register; the start sets the clocks and the standard register.
const ULONG kTda9874Identity = 0xFE;
const ULONG kTda9874Setup[][2] = {{0x01, 0xD0}, {0x12, 0xF9}, {0xFF, 0x06}};
const ULONG kTda9874Standard = 0xFF;
const ULONG kTda9874Language = 0x14;
const ULONG kTda9874Output = 0x0A;
const ULONG kTda9874OutputOn = 0x88;

// The sound decoder's standard register, by video standard: one row per value, the last for the rest.
struct tTdaStandard {
    ULONG standards; // KS_AnalogVideoStandard bits
    ULONG value;
};
// When the video standard is set.
const tTdaStandard kTdaBySetStandard[] = {
    {KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_M, 0x01},
    {KS_AnalogVideo_PAL_D, 0x07},
    {KS_AnalogVideo_PAL_I, 0x05},
    {0, 0x06}, // PAL B, G, H and any other
};
// When the TV audio mode is set, by the adapter's standard.
const tTdaStandard kTdaByAudioMode[] = {
    {KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_M, 0x01},
    {KS_AnalogVideo_PAL_B | KS_AnalogVideo_PAL_G | KS_AnalogVideo_PAL_H, 0x00},
    {KS_AnalogVideo_PAL_I, 0x05},
    {0, 0x02}, // PAL D and any other
};
// The second-language register by the mode's language bit.
struct tTdaLanguage {
    ULONG mode;
    ULONG value;
};
const tTdaLanguage kTdaLanguages[] = {{KS_TVAUDIO_MODE_LANG_A, 0x10}, {KS_TVAUDIO_MODE_LANG_B, 0x20}};

ULONG TdaStandardValue(const tTdaStandard* rows, ULONG count, ULONG standard)
{
    for (ULONG i = 0; i + 1 < count; ++i) {
        if (standard && (standard & ~rows[i].standards) == 0)
            return rows[i].value;
    }
    return rows[count - 1].value;
}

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
    // Each start reads the board again: a flag left from an earlier start says nothing of this one.
    m_gbPT2313 = parts == 0x20 || parts == 0x21;
    m_gbTVTunerFM1236 = (parts & 1) != 0;
    if (parts == 0x70 || parts == 0x71)
        m_gbVideoDecoderSAA7114 = false;
}

encdriverAdapter::encdriverAdapter(PPORT_CONFIGURATION_INFORMATION config)
    : CKSStreamAdapter(config), m_Hardware(config), m_pStreams(), m_bDecoderUp(false), m_VideoControl(this),
      m_ProcAmp(this), m_VideoDecoder(this), m_Crossbar(this), m_Tuner(this), m_TvAudio(this), m_Peripheral(this)
{
    CPropertyHandler* const handlers[] = {&m_VideoControl, &m_ProcAmp, &m_VideoDecoder, &m_Crossbar,
                                          &m_Tuner,        &m_TvAudio, &m_Peripheral};
    static_assert(RTL_NUMBER_OF(handlers) == RTL_NUMBER_OF(m_pHandlers), "one handler per published set");
    for (ULONG i = 0; i < RTL_NUMBER_OF(handlers); ++i)
        m_pHandlers[i] = handlers[i];
    for (ULONG i = 0; i < RTL_NUMBER_OF(m_pStreams); ++i) {
        switch (i) {
        case kStreamAnalogIn:
            m_pStreams[i] = new (NonPagedPool) CKSDecoderIn(kPinRows[i]);
            break;
        case kStreamVbi:
            m_pStreams[i] = new (NonPagedPool) CVBIOut(this);
            break;
        case kStreamPreview:
            m_pStreams[i] = new (NonPagedPool) CVideoPreview(this, kPinRows[i]);
            break;
        case kStreamDecodedVideo:
            m_pStreams[i] = new (NonPagedPool) CDecodeVideo(this, kPinRows[i]);
            break;
        case kStreamCapture:
            m_pStreams[i] = new (NonPagedPool) CKSVideoOut(this, kPinRows[i]);
            break;
        case kStreamMpegIn:
            m_pStreams[i] = new (NonPagedPool) CMPEGVideoIn(this, kPinRows[i]);
            break;
        case kStreamAudioCapture:
            m_pStreams[i] = new (NonPagedPool) CAudioSource(this, kPinRows[i]);
            break;
        case kStreamAudioRender:
            m_pStreams[i] = new (NonPagedPool) CAudioRender(this, kPinRows[i]);
            break;
        default:
            m_pStreams[i] = new (NonPagedPool) CPlainStream(kPinRows[i]);
            break;
        }
    }
    if (m_pStreams[kStreamAnalogIn])
        ((CKSDecoderIn*)m_pStreams[kStreamAnalogIn])->SetTunerChangeSink((CVBIOut*)m_pStreams[kStreamVbi]);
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
    ULONG videoSource = parameters && parameters->IsOpen() ? parameters->NumericValue(L"VideoSource", 0) : 0;
    delete parameters;
    ReadBoardConfiguration(m_Hardware);

    CSpciDmsd* decoder = m_Hardware.Dmsd();
    decoder->SetCrystal48k(m_gbCrystal7114_48k);
    m_bDecoderUp = decoder->InitializeDMSD(m_gbVideoDecoderSAA7114, m_gbVideoEncoderBT860) == DMSD_SUCCESS;
    if (m_bDecoderUp)
        m_Settings.videoStandard = decoder->GetVideoStandardFromMember();
    m_Crossbar.Initialize(videoSource);
    m_Tuner.Initialize(m_gbTVTunerFM1236);
    m_TvAudio.Initialize();
    if (m_gbPT2313)
        InitPt2313();
    InitTDA9874();
}

encdriverAdapter::~encdriverAdapter()
{
    m_Tuner.Terminate();
    if (m_bDecoderUp)
        m_Hardware.Dmsd()->TerminateDMSD();
    for (int i = RTL_NUMBER_OF(m_pStreams) - 1; i >= 0; --i)
        delete m_pStreams[i];
}

bool encdriverAdapter::IsComplete() const
{
    for (CKSStream* stream : m_pStreams) {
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
    *propertySetCount = kAdapterPropertySetCount;
    *propertySets = (PKSPROPERTY_SET)kAdapterPropertySets;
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

// The request's set chooses the handler and its id the item, whose record both buffers must hold whole: a
// request the tables do not answer, or one shorter than its record, is refused before anything is read.
NTSTATUS encdriverAdapter::OnProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set)
{
    srb->ActualBytesTransferred = 0;
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    if (!descriptor || !descriptor->Property || descriptor->PropertyInputSize < sizeof(KSPROPERTY))
        return STATUS_INVALID_PARAMETER;
    ULONG setIndex = kAdapterPropertySetCount;
    const KSPROPERTY_ITEM* item = AdapterPropertyItem(descriptor->Property->Set, descriptor->Property->Id, &setIndex);
    if (setIndex >= kAdapterPropertySetCount)
        return STATUS_INVALID_PARAMETER;
    CPropertyHandler* handler = m_pHandlers[setIndex];
    if (!item || !(set ? item->SetPropertyHandler : item->GetPropertyHandler))
        return set ? handler->RefusedSet() : STATUS_INVALID_PARAMETER;
    ULONG size = item->MinData;
    void* record = descriptor->PropertyInfo;
    if (!record || descriptor->PropertyInputSize < item->MinProperty || descriptor->PropertyOutputSize < size)
        return STATUS_INVALID_PARAMETER;
    // A get answers in a record that repeats the request's header and the instance words after it.
    if (!set)
        memmove(record, descriptor->Property, size);
    ULONG bytes = 0;
    NTSTATUS status = handler->Property(descriptor->Property->Id, set, record, &bytes);
    srb->ActualBytesTransferred = NT_SUCCESS(status) ? size : bytes;
    return status;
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

NTSTATUS encdriverAdapter::OnCapPeripheral(ULONG id, bool set, void* record, ULONG* bytes)
{
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2C)
        return PeripheralI2c((KSPROPERTY_CAPTURE_I2C_ACCESS_S*)record, set, bytes);
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL) {
        CAP_PERIPHERAL_I2CCONTROL_S* control = (CAP_PERIPHERAL_I2CCONTROL_S*)record;
        return set ? m_Hardware.SetI2CControl(control->ClockRateHz) : m_Hardware.GetI2CControl(&control->ClockRateHz);
    }
    if (id != KSPROPERTY_CAP_PERIPHERAL_GPIO)
        return STATUS_INVALID_PARAMETER;
    CAP_PERIPHERAL_GPIO_S* pins = (CAP_PERIPHERAL_GPIO_S*)record;
    if (!pins->PinMask)
        return STATUS_INVALID_PARAMETER;
    return set ? m_Hardware.WriteGPIO(pins->PinMask, pins->Levels) : m_Hardware.ReadGPIO(pins->PinMask, &pins->Levels);
}

NTSTATUS encdriverAdapter::PeripheralI2c(KSPROPERTY_CAPTURE_I2C_ACCESS_S* record, bool set, ULONG* bytes)
{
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
    // A transfer the bus failed still gives the record back with what it read.
    *bytes = sizeof(*record);
    return status;
}

void encdriverAdapter::WriteAudioPair(ULONG address, ULONG first, ULONG second)
{
    const ULONG pair[2] = {first, second};
    NTSTATUS status = m_Hardware.WriteI2C(address, 2, pair);
    if (!NT_SUCCESS(status))
        DbgPrint("encdriver: audio processor 0x%02lx write 0x%02lx 0x%02lx failed: 0x%08lx\n", address, first,
                 second, status);
}

void encdriverAdapter::InitPt2313()
{
    for (ULONG byte : kPt2313Setup)
        WriteAudioPair(kPt2313Address, byte, byte);
    CSpciDmsd* decoder = m_Hardware.Dmsd();
    if (decoder)
        SetPT2313(decoder->GetCurrentVideoSource() == DMSD_SOURCE_TUNER ? kPt2313SourceTuner : 0);
}

void encdriverAdapter::SetPT2313(ULONG source)
{
    ULONG input = source == kPt2313SourceTuner ? kPt2313InputTuner : kPt2313InputLine;
    WriteAudioPair(kPt2313Address, input, input);
}

// The probe decides for this start: a decoder that answered before and does not now is not there.
void encdriverAdapter::InitTDA9874()
{
    ULONG identity = kTda9874Identity, answer = 0;
    m_gbTDA9874 = NT_SUCCESS(m_Hardware.CombinedI2C(kTda9874Address, 1, &identity, 1, &answer));
    if (!m_gbTDA9874)
        return;
    for (const ULONG* pair : kTda9874Setup)
        WriteAudioPair(kTda9874Address, pair[0], pair[1]);
}

void encdriverAdapter::SetTDA9874(ULONG standard)
{
    WriteAudioPair(kTda9874Address, kTda9874Standard,
                   TdaStandardValue(kTdaBySetStandard, RTL_NUMBER_OF(kTdaBySetStandard), standard));
    WriteAudioPair(kTda9874Address, kTda9874Output, kTda9874OutputOn);
}

void encdriverAdapter::SetTVAudio(ULONG mode)
{
    WriteAudioPair(kTda9874Address, kTda9874Standard,
                   TdaStandardValue(kTdaByAudioMode, RTL_NUMBER_OF(kTdaByAudioMode), m_Settings.videoStandard));
    for (const tTdaLanguage& language : kTdaLanguages) {
        if (mode & language.mode) {
            WriteAudioPair(kTda9874Address, kTda9874Language, language.value);
            break;
        }
    }
    WriteAudioPair(kTda9874Address, kTda9874Output, kTda9874OutputOn);
}

void encdriverAdapter::InputFormat(KS_ANALOGVIDEOINFO* info)
{
    memset(info, 0, sizeof(*info));
    bool is525 = Is525Lines();
    ULONG height = is525 ? kActiveHeight525 : kActiveHeight625;
    m_Settings.frameInterval = is525 ? kFrameInterval525 : kFrameInterval625;
    info->dwActiveWidth = kActiveWidth;
    info->dwActiveHeight = height;
    info->rcSource.bottom = (LONG)height;
    info->rcTarget.bottom = (LONG)height;
    info->AvgTimePerFrame = m_Settings.frameInterval;
}

// The capture stream's own class is not built yet: its pin has no picture format of its own (an uncompressed
// open of the capture pin runs on the preview stream's object).
CKSVideoFormat* encdriverAdapter::CaptureFormat()
{
    return nullptr;
}

void encdriverAdapter::EnablePreviewCopy()
{
    CKSVideoFormat* capture = CaptureFormat();
    CKSVideoFormat* preview = (CKSVideoFormat*)m_pStreams[kStreamPreview]->Format();
    bool flip = false;
    // A capture pin never opened has no format: nothing to copy from.
    m_Settings.previewCopy = capture && capture->IsBufferMatching(preview, &flip);
    m_Settings.previewCopyFlips = m_Settings.previewCopy && flip;
}

void encdriverAdapter::DisablePreviewCopy()
{
    m_Settings.previewCopy = false;
}

void encdriverAdapter::TryPreviewCopy(PVOID buffer, ULONG size)
{
    CKSVideoFormat* capture = CaptureFormat();
    if (!m_Settings.previewCopy || !capture || !buffer)
        return;
    const UCHAR* source = (const UCHAR*)buffer;
    LONG stride = 0;
    if (m_Settings.previewCopyFlips) {
        ULONG top = 0;
        capture->GetTopAndStride(&top, &stride);
        source += top;
    }
    ((CVideoPreview*)m_pStreams[kStreamPreview])->TryCopy(source, size, m_Settings.previewCopyFlips, stride);
}

_QL_INFO* encdriverAdapter::EncoderInfo()
{
    CKSVideoOut* capture = (CKSVideoOut*)m_pStreams[kStreamCapture];
    return capture ? capture->ChipInfo() : nullptr;
}

_QL_INFO* encdriverAdapter::DecoderInfo()
{
    CMPEGVideoIn* playback = (CMPEGVideoIn*)m_pStreams[kStreamMpegIn];
    return playback ? playback->ChipInfo() : nullptr;
}
