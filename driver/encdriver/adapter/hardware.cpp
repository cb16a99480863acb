#include "adapter/hardware.h"

#include "adapter/boardflags.h"
#include "kernel/regkey.h"

namespace {

// The bridge's video paths at rest: the three video DMA channels without page tables or lines, the DD1 port,
// the BRS and clipping off, the HPS at its idle control word; the DMA burst bytes of the three video channels.
enum BridgeRegister {
    BASE_PAGE1 = 0x10,
    NUM_LINE_BYTE1 = 0x14,
    BASE_PAGE2 = 0x28,
    NUM_LINE_BYTE2 = 0x2C,
    BASE_PAGE3 = 0x40,
    NUM_LINE_BYTE3 = 0x44,
    PCI_BT_V1 = 0x48,
    PCI_BT_V2 = 0x49,
    PCI_BT_V3 = 0x4A,
    DD1_INIT = 0x50,
    DD1_STREAM_B = 0x54,
    DD1_STREAM_A = 0x56,
    BRS_CTRL = 0x58,
    HPS_CTRL = 0x5C,
    CLIP_FORMAT_CTRL = 0x78,
};

struct InitialRegister {
    int reg;
    ULONG value;
};

// In this order, each with its upload.
const InitialRegister kInitialRegisters[] = {
    {BASE_PAGE1, 0},   {NUM_LINE_BYTE1, 0}, {BASE_PAGE2, 0},   {NUM_LINE_BYTE2, 0},      {BASE_PAGE3, 0},
    {NUM_LINE_BYTE3, 0}, {DD1_INIT, 0},     {DD1_STREAM_B, 0}, {DD1_STREAM_A, 0},        {BRS_CTRL, 0},
    {HPS_CTRL, 0x16000}, {CLIP_FORMAT_CTRL, 0}, {PCI_BT_V1, 0x10}, {PCI_BT_V2, 0},        {PCI_BT_V3, 0},
};

enum GpioMode {
    GPIO_MODE_INPUT = 0x00,
    GPIO_MODE_OUTPUT_LOW = 0x40,
    GPIO_MODE_OUTPUT_HIGH = 0x50,
};
const ULONG kPsrGpioShift = 3; // PSR bits 3-6: the pins' levels

const ULONG kDecoderWriteAddress = 0x42;

// Video types of the encoder's picture: 1 and 2 the small sizes, 3 every other one.
enum VideoType {
    VIDEO_TYPE_FIRST = 1,
    VIDEO_TYPE_FULL = 3,
};
// "Audio SampleFreq" codes the automatic set-up chooses.
enum SampleFreqCode {
    SAMPLE_FREQ_44K = 0,
    SAMPLE_FREQ_48K = 1,
};

const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
const WCHAR kSampleFreqValue[] = L"Audio SampleFreq";
const WCHAR kAutoSetupValue[] = L"AudioAutoSetup";

} // namespace

C7146Hardware* C7146Hardware::m_pGlobalHardware;
CKMutex C7146Hardware::m_mutexList;
LIST_ENTRY C7146Hardware::m_listMaps = {&m_listMaps, &m_listMaps};

C7146Hardware::C7146Hardware(PPORT_CONFIGURATION_INFORMATION config)
    : m_pScaler(nullptr), m_pDmsd(nullptr), m_pTuner(nullptr), m_pDebi(nullptr), m_OwnI2cCookie(0),
      m_OwnGpioCookie(0), m_pIo(nullptr), m_pI2c(nullptr), m_I2cLease(), m_GpioLease(), m_PendingCount(0),
      m_PendingWrite(), m_OutsideSlave(0), m_bAddressSent(0)
{
    m_GpioLease.mutex = m_GpioMutex.Get();
    m_pIo = new (NonPagedPool) CSpciIo(config);
    if (m_pIo && !m_pIo->IsValid()) {
        delete m_pIo;
        m_pIo = nullptr;
    }
    if (m_pIo) {
        m_I2cLease.mutex = m_pIo->GetI2cLock();
        for (const InitialRegister& initial : kInitialRegisters)
            m_pIo->SetReg(initial.reg, initial.value, 1);
        m_pI2c = new (NonPagedPool) CSpciI2c(*m_pIo, 0);
        m_pScaler = new (NonPagedPool) CSpciScaler(*m_pIo);
        m_pDmsd = new (NonPagedPool) CSpciDmsd(*m_pIo, m_gbCrystal7114_48k);
        m_pTuner = new (NonPagedPool) CSpciTuner(*m_pIo);
        m_pDebi = new (NonPagedPool) CSpciDebi(*m_pIo, nullptr);
    }
    CMutexHold list(m_mutexList.Get());
    if (!m_pGlobalHardware)
        m_pGlobalHardware = this;
}

C7146Hardware::~C7146Hardware()
{
    {
        // Waits out any outside client's call in progress: the entry points hold the list's lock throughout.
        CMutexHold list(m_mutexList.Get());
        if (m_pGlobalHardware == this)
            m_pGlobalHardware = nullptr;
    }
    delete m_pTuner;
    delete m_pDmsd;
    delete m_pScaler;
    delete m_pDebi;
    delete m_pI2c;
    delete m_pIo;
}

C7146Hardware* C7146Hardware::Registered()
{
    CMutexHold list(m_mutexList.Get());
    return m_pGlobalHardware;
}

NTSTATUS C7146Hardware::ReadI2C(ULONG address, ULONG count, ULONG* buffer)
{
    return Transfer(TRANSFER_READ, address, 0, nullptr, count, buffer);
}

NTSTATUS C7146Hardware::WriteI2C(ULONG address, ULONG count, const ULONG* buffer)
{
    return Transfer(TRANSFER_WRITE, address, count, buffer, 0, nullptr);
}

NTSTATUS C7146Hardware::CombinedI2C(ULONG address, ULONG writeCount, const ULONG* writeBuffer, ULONG readCount,
                                    ULONG* readBuffer)
{
    return Transfer(TRANSFER_COMBINED, address, writeCount, writeBuffer, readCount, readBuffer);
}

// The driver's transfers hold the bus from the first word to the stop. An outside client whose lease is active
// keeps it: the transfer runs between that client's calls, never inside one.
NTSTATUS C7146Hardware::Transfer(TransferKind kind, ULONG address, ULONG writeCount, const ULONG* writeBuffer,
                                 ULONG readCount, ULONG* readBuffer)
{
    if (!m_pI2c)
        return STATUS_UNSUCCESSFUL;
    if ((writeCount && !writeBuffer) || (readCount && !readBuffer))
        return STATUS_INVALID_PARAMETER;
    CMutexHold hold(m_I2cLease.mutex);
    if (LockProvider(m_I2cLease, &m_OwnI2cCookie))
        m_PendingCount = 0;
    // A read sequence an outside client left open on the bus ends here: its next read addresses the device
    // again instead of reading on into this transfer.
    m_bAddressSent = 0;
    m_pI2c->SetSlave(address >> 1);
    USHORT errors;
    switch (kind) {
    case TRANSFER_READ:
        errors = m_pI2c->ReadSeq(readBuffer, readCount);
        break;
    case TRANSFER_WRITE:
        errors = m_pI2c->WriteSeq(writeBuffer, writeCount);
        break;
    default:
        errors = m_pI2c->CombinedSeq(writeBuffer, writeCount, readBuffer, readCount);
        break;
    }
    ReleaseProvider(m_I2cLease, &m_OwnI2cCookie);
    return errors ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

ULONG C7146Hardware::WithPinModes(ULONG ctrl, ULONG pins, ULONG levels, bool output)
{
    for (ULONG pin = 0; pin < kGpioPins; ++pin) {
        if (!(pins & (1u << pin)))
            continue;
        ULONG mode = !output ? GPIO_MODE_INPUT
                             : (levels & (1u << pin)) ? GPIO_MODE_OUTPUT_HIGH : GPIO_MODE_OUTPUT_LOW;
        ctrl = (ctrl & ~(0xFFu << (8 * pin))) | (mode << (8 * pin));
    }
    return ctrl;
}

ULONG C7146Hardware::SampledLevels(ULONG pins)
{
    return (m_pIo->GetReg(CSpciIo::PSR) >> kPsrGpioShift) & pins & kGpioPinMask;
}

NTSTATUS C7146Hardware::ReadGPIO(ULONG mask, ULONG* value)
{
    if (!value)
        return STATUS_INVALID_PARAMETER;
    if (!m_pIo)
        return STATUS_UNSUCCESSFUL;
    CMutexHold hold(m_GpioLease.mutex);
    LockProvider(m_GpioLease, &m_OwnGpioCookie);
    ULONG ctrl = m_pIo->GetReg(CSpciIo::GPIO_CTRL);
    ULONG levels = 0;
    ULONG sampled = 0;
    for (ULONG pin = 0; pin < kGpioPins; ++pin) {
        if (!(mask & (1u << pin)))
            continue;
        ULONG mode = (ctrl >> (8 * pin)) & 0xFF;
        if (mode == GPIO_MODE_OUTPUT_HIGH)
            levels |= 1u << pin;
        else if (mode != GPIO_MODE_OUTPUT_LOW)
            sampled |= 1u << pin;
    }
    if (sampled) {
        // Pins in no output mode are read as inputs for the moment of the sample, then left as they were.
        m_pIo->SetReg(CSpciIo::GPIO_CTRL, WithPinModes(ctrl, sampled, 0, false), 1);
        levels |= SampledLevels(sampled);
        m_pIo->SetReg(CSpciIo::GPIO_CTRL, ctrl, 1);
    }
    *value = levels & mask;
    ReleaseProvider(m_GpioLease, &m_OwnGpioCookie);
    return STATUS_SUCCESS;
}

NTSTATUS C7146Hardware::WriteGPIO(ULONG mask, ULONG levels)
{
    if (!m_pIo)
        return STATUS_UNSUCCESSFUL;
    CMutexHold hold(m_GpioLease.mutex);
    LockProvider(m_GpioLease, &m_OwnGpioCookie);
    ULONG ctrl = m_pIo->GetReg(CSpciIo::GPIO_CTRL);
    m_pIo->SetReg(CSpciIo::GPIO_CTRL, WithPinModes(ctrl, mask, levels, true), 1);
    ReleaseProvider(m_GpioLease, &m_OwnGpioCookie);
    return STATUS_SUCCESS;
}

NTSTATUS C7146Hardware::SetI2CControl(ULONG rateHz)
{
    if (!m_pI2c)
        return STATUS_UNSUCCESSFUL;
    m_pI2c->SetBitRate(kPciClockMHz, rateHz / 1000);
    return STATUS_SUCCESS;
}

NTSTATUS C7146Hardware::GetI2CControl(ULONG* rateHz)
{
    if (!rateHz)
        return STATUS_INVALID_PARAMETER;
    if (!m_pI2c)
        return STATUS_UNSUCCESSFUL;
    *rateHz = m_pI2c->GetBitRate() * 1000UL;
    return STATUS_SUCCESS;
}

ULONG C7146Hardware::EncodeAudioCode(ULONG videoType)
{
    CRegKey settings(kSettingsKey);
    if (videoType >= VIDEO_TYPE_FIRST && videoType <= VIDEO_TYPE_FULL && settings.NumericValue(kAutoSetupValue, 0))
        return videoType == VIDEO_TYPE_FULL ? SAMPLE_FREQ_48K : SAMPLE_FREQ_44K;
    return settings.NumericValue(kSampleFreqValue, 0);
}

NTSTATUS C7146Hardware::EncodeAudioSetup(ULONG videoType)
{
    if (videoType < VIDEO_TYPE_FIRST || videoType > VIDEO_TYPE_FULL)
        return STATUS_SUCCESS;
    CRegKey settings(kSettingsKey);
    ULONG code;
    if (settings.NumericValue(kAutoSetupValue, 0)) {
        code = videoType == VIDEO_TYPE_FULL ? SAMPLE_FREQ_48K : SAMPLE_FREQ_44K;
        // The audio encoder filter and the audio streams take the rate from here.
        settings.WriteValue(kSampleFreqValue, REG_DWORD, &code, sizeof(code));
    } else {
        code = settings.NumericValue(kSampleFreqValue, 0);
    }
    return WriteAudioClock(code);
}

NTSTATUS C7146Hardware::DecodeAudioSetup()
{
    CRegKey settings(kSettingsKey);
    return WriteAudioClock(settings.NumericValue(kSampleFreqValue, 0));
}

// One write from the clock's first register on, with the bytes of the board crystal's row.
NTSTATUS C7146Hardware::WriteAudioClock(ULONG code)
{
    const unsigned char* clock = DmsdAudioClock(m_gbCrystal7114_48k, code);
    if (!clock)
        return STATUS_SUCCESS;
    ULONG bytes[1 + kDmsdAudioClockBytes] = {kDmsdAudioClockSub};
    for (ULONG i = 0; i < kDmsdAudioClockBytes; ++i)
        bytes[1 + i] = clock[i];
    return WriteI2C(kDecoderWriteAddress, 1 + kDmsdAudioClockBytes, bytes);
}
