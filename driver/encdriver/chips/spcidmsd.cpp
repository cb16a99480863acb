/*
 * Drives the video decoder over I2C by loading complete register tables, chosen by source and line
 * standard, and then adjusting single registers on top. Source and standard changes share one
 * path: remember the choice, write the table, write the audio clock over it, tell the encoder, and
 * store the choice in the registry. InitializeDMSD must come first, because it creates the I2C
 * object and the encoder driver that the other methods use. The getters for source, standard,
 * colour and sound read the chip instead of the cached members, which serve mainly to replay the
 * settings in ReloadVideoDecoder.
 */
#include "chips/spcidmsd.h"

#include "kernel/regkey.h"
#include "saa7146/spcitime.h"

namespace {

// The picture controls' subaddresses, by DMSD_VideoColorControl.
const UCHAR kColorSub[] = {0x0A, 0x0B, 0x0D, 0x0C, 0x09};

const ULONG kDecoderSlave = 0x21;
const unsigned long kPciClockMHz = 33;
const unsigned long kBitRateKHz = 100;
// The decoder needs a second after its set-up before its status means anything.
const unsigned long kSettleMs = 1000;

enum DecoderSub {
    DECODER_INPUT_MODE = 0x02,   // low four bits: 5 tuner, 7 S-Video, 0 composite
    DECODER_SHARPNESS = 0x09,    // low nibble: the aperture (luma peaking)
    DECODER_CHROMA_CTRL = 0x0E,  // bits 6-4: the colour standard, 0 for NTSC-M/PAL-B/G
    DECODER_STATUS = 0x1F,       // bit 6: no horizontal lock; bit 5: 60 Hz fields
    DECODER_PORT_BITS = 0x85,    // bit 4: the board's sound input is the tuner
};

// The first four are bit masks within a register; the two modes are whole values of the input
// mode's low nibble and must be compared for equality after masking.
enum {
    DECODER_STATUS_NO_HLOCK = 0x40,
    DECODER_STATUS_60HZ = 0x20,
    DECODER_COLOUR_STANDARD = 0x70,
    DECODER_PORT_TUNER_SOUND = 0x10,
    DECODER_MODE_TUNER = 5,
    DECODER_MODE_SVIDEO = 7,
};

// The registry: where the recording programs' settings live, and the device key's subkey.
const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
const WCHAR kParameters[] = L"Parameters";
const WCHAR kVideoSourceValue[] = L"VideoSource";
const WCHAR kVideoStandardValue[] = L"VideoStandard";
const WCHAR kSampleFreqValue[] = L"Audio SampleFreq";

// The registry's numbering of the sources: 0 composite, 1 tuner, 2 S-Video.
const ULONG kRegistrySource[] = {0, 1, 0, 2}; // by DMSD_Source

} // namespace

// Touches no hardware. Until InitializeDMSD creates m_pI2c, register and table access fails
// through the null checks in the helpers below.
CSpciDmsd::CSpciDmsd(const CSpciIo& master, bool crystal48k)
    : CSpciIo(master), m_Device(DMSD_DEVICE_SAA7114), m_Slave(kDecoderSlave), m_Brightness(128), m_Contrast(64),
      m_Hue(0), m_Saturation(64), m_Sharpness(64), m_Source(DMSD_SOURCE_COMPOSITE), m_Standard(0),
      m_AudioSource(DMSD_AUDIO_LINE), m_pDenc(nullptr), m_pI2c(nullptr), m_bCrystal48k(crystal48k)
{
}

CSpciDmsd::~CSpciDmsd()
{
    // Resolves to this class's own version, since virtual dispatch in a destructor does not reach
    // further derived classes. An earlier explicit call does no harm, as both pointers are null by
    // then.
    TerminateDMSD();
}

bool CSpciDmsd::ReadReg(UCHAR sub, UCHAR* value)
{
    if (!m_pI2c)
        return false;
    // The address is set again before each register access, so the access does not depend on what
    // the I2C object was last used for.
    m_pI2c->SetSlave(m_Slave);
    return ChipReadReg(*m_pI2c, sub, value);
}

bool CSpciDmsd::WriteReg(UCHAR sub, UCHAR value)
{
    if (!m_pI2c)
        return false;
    m_pI2c->SetSlave(m_Slave);
    return ChipWriteReg(*m_pI2c, sub, value);
}

DMSD_Return CSpciDmsd::WriteTable(DmsdTableId id)
{
    if (!m_pI2c)
        return DMSD_FAILURE;
    // Any device other than the SAA7114 gets the SAA7118 tables.
    DmsdChip chip = m_Device == DMSD_DEVICE_SAA7114 ? DMSD_CHIP_SAA7114 : DMSD_CHIP_SAA7118;
    return ChipWriteTable(*m_pI2c, DmsdTable(chip, id)) ? DMSD_SUCCESS : DMSD_FAILURE;
}

// Reduces a standard to the two kinds the tables know, or 0 for none. 0x001 gives NTSC and 0x020
// (a single PAL bit) gives 0x010, while 0x030 gives 0 because 0x030 & 0x02F leaves 0x020, meaning
// more than one bit is set.
unsigned long CSpciDmsd::StandardOf(unsigned long standard)
{
    if (standard == DMSD_STANDARD_NTSC)
        return DMSD_STANDARD_NTSC;
    // One of the PAL bits alone.
    if (standard && (standard & ~(unsigned long)DMSD_STANDARD_PAL_ALL) == 0 && (standard & (standard - 1)) == 0)
        return DMSD_STANDARD_PAL;
    return 0;
}

bool CSpciDmsd::CaptureTable(unsigned long source, unsigned long standard, DmsdTableId* id)
{
    // Indexed by DMSD_Source. Entry 0 is no valid source and repeats the composite table so that
    // the index needs no offset.
    static const DmsdTableId kNtsc[] = {DMSD_TABLE_NC_E, DMSD_TABLE_NT_E, DMSD_TABLE_NC_E, DMSD_TABLE_NS_E};
    static const DmsdTableId kPal[] = {DMSD_TABLE_PC_E, DMSD_TABLE_PT_E, DMSD_TABLE_PC_E, DMSD_TABLE_PS_E};
    unsigned long kind = StandardOf(standard);
    // On false *id stays unset, so a caller must not use it without checking the result or knowing
    // that both inputs are valid.
    if (!kind || source > DMSD_SOURCE_SVIDEO)
        return false;
    *id = kind == DMSD_STANDARD_NTSC ? kNtsc[source] : kPal[source];
    return true;
}

DMSD_Return CSpciDmsd::InitializeDMSD(int saa7114, int encoderFlag)
{
    m_Device = saa7114 ? DMSD_DEVICE_SAA7114 : DMSD_DEVICE_SAA7118;
    m_Slave = kDecoderSlave;
    delete m_pI2c;
    m_pI2c = new (NonPagedPool) CSpciI2c(*this, m_Slave);
    if (!m_pI2c)
        return DMSD_FAILURE;
    m_pI2c->SetBitRate(kPciClockMHz, kBitRateKHz);
    // Starts from composite NTSC so that the chip is running before its status is read; the final
    // set is chosen further down, once lock and stored settings are known.
    DMSD_Return result = WriteTable(DMSD_TABLE_NC_E);
    if (result == DMSD_SUCCESS)
        result = SetAudioSampleFrq(m_bCrystal48k);
    // The members are reset even when the table write failed, so a repeated initialisation does
    // not keep choices from the previous one.
    m_Brightness = 128;
    m_Contrast = 64;
    m_Hue = 0;
    m_Saturation = 64;
    m_Sharpness = 64;
    m_Source = DMSD_SOURCE_COMPOSITE;
    m_Standard = 0;
    m_AudioSource = DMSD_AUDIO_LINE;
    if (result != DMSD_SUCCESS)
        return result;
    Sleep2(kSettleMs);

    delete m_pDenc;
    m_pDenc = new (NonPagedPool) CSpciDenc(*this);
    if (!m_pDenc)
        return DMSD_FAILURE;
    // The result is dropped on purpose of control flow: an encoder that fails to initialise does
    // not stop the decoder from working.
    m_pDenc->InitializeDENC(encoderFlag);

    unsigned long locked = 0, lines = 0;
    if (IsDeviceInHLock(&locked) != DMSD_SUCCESS)
        return DMSD_FAILURE;
    if (locked) {
        // m_Standard is still 0 here, so this call finds a mismatch and loads the detected
        // standard's set through SetVideoStandard, which also stores it in the registry.
        result = Is525LinesVideo(&lines);
        if (result != DMSD_SUCCESS)
            return result;
        m_Standard = lines == 525 ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
    } else {
        // Without a signal the field rate says nothing, so the last stored standard decides; a
        // missing value reads as 0 and gives NTSC.
        m_Standard = ReadRegistry(kVideoStandardValue) ? DMSD_STANDARD_PAL : DMSD_STANDARD_NTSC;
    }
    ULONG stored = ReadRegistry(kVideoSourceValue);
    // Translates the registry's numbering back to DMSD_Source. A stored 2 becomes S-Video (3), and
    // a missing or unknown value becomes composite.
    unsigned long source = stored == 1 ? DMSD_SOURCE_TUNER : stored == 2 ? DMSD_SOURCE_SVIDEO : DMSD_SOURCE_COMPOSITE;
    // Loads the set for the final pair of source and standard. In the branch without lock this is
    // the first time the chosen standard reaches the chip.
    return SetVideoSource(source);
}

DMSD_Return CSpciDmsd::TerminateDMSD()
{
    // The encoder driver goes first, while the object it was constructed from is still intact.
    if (m_pDenc) {
        m_pDenc->TerminateDENC();
        delete m_pDenc;
        m_pDenc = nullptr;
    }
    delete m_pI2c;
    m_pI2c = nullptr;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::SetVideoColor(int control, unsigned long value)
{
    // The order must match DMSD_VideoColorControl and kColorSub, since one control number indexes
    // all of them.
    ULONG* const fields[] = {&m_Brightness, &m_Contrast, &m_Hue, &m_Saturation, &m_Sharpness};
    if (control < DMSD_BRIGHTNESS || control > DMSD_SHARPNESS || value > 0xFF)
        return DMSD_BAD_ARGUMENT;
    UCHAR byte = (UCHAR)value;
    // Sharpness is a read-modify-write: no other writer of the register gets between the two.
    CI2cBusHold hold(*this);
    if (control == DMSD_SHARPNESS) {
        UCHAR old = 0;
        if (!ReadReg(DECODER_SHARPNESS, &old))
            return DMSD_FAILURE;
        // The aperture is the low nibble alone; the high one holds the chip's filter bits.
        byte = (UCHAR)((old & 0xF0) | ((value >> 3) & 0x0F));
    }
    if (!WriteReg(kColorSub[control], byte))
        return DMSD_FAILURE;
    *fields[control] = value;
    // The member changes only after the chip accepted the write, so a reload replays values that
    // were really set. It keeps the caller's full value, not the reduced sharpness nibble.
    return DMSD_SUCCESS;
}

// Sharpness comes back in steps of 8, because only a nibble is stored: setting 70 writes 70 >> 3 =
// 8, which reads back as 64.
DMSD_Return CSpciDmsd::GetVideoColor(int control, unsigned long* value)
{
    if (control < DMSD_BRIGHTNESS || control > DMSD_SHARPNESS || !value)
        return DMSD_BAD_ARGUMENT;
    UCHAR byte = 0;
    if (!ReadReg(kColorSub[control], &byte))
        return DMSD_FAILURE;
    *value = control == DMSD_SHARPNESS ? (unsigned long)(byte & 0x0F) << 3 : byte;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::SetVideoSource(unsigned long source)
{
    if (source < DMSD_SOURCE_TUNER || source > DMSD_SOURCE_SVIDEO)
        return DMSD_BAD_ARGUMENT;
    DmsdTableId id;
    bool known = CaptureTable(source, m_Standard, &id);
    // Remembered before the write and kept if it fails, so a later SetVideoStandard or reload uses
    // the new source.
    m_Source = (USHORT)source;
    // Before a standard is known there is no set to write; the rest follows all the same.
    DMSD_Return result = known ? WriteTable(id) : DMSD_SUCCESS;
    // Has to follow the table, which carries audio clock values of its own that would otherwise
    // replace the configured ones.
    if (result == DMSD_SUCCESS)
        result = SetAudioSampleFrq(m_bCrystal48k);
    if (result != DMSD_SUCCESS)
        return result;
    if (m_pDenc) {
        // The encoder's results are ignored: a failure there neither fails the source change nor
        // keeps it out of the registry.
        m_pDenc->SetVideoStandard(m_Standard);
        m_pDenc->SetVideoSource(source);
    }
    return SetVideoSourceRegistry(source);
}

DMSD_Return CSpciDmsd::GetVideoSource(unsigned long* source)
{
    UCHAR mode = 0;
    if (!source)
        return DMSD_BAD_ARGUMENT;
    if (!ReadReg(DECODER_INPUT_MODE, &mode))
        return DMSD_FAILURE;
    // The other bits of the register are not part of the mode. Any mode besides 5 and 7 is
    // reported as composite.
    mode &= 0x0F;
    *source = mode == DECODER_MODE_TUNER    ? DMSD_SOURCE_TUNER
              : mode == DECODER_MODE_SVIDEO ? DMSD_SOURCE_SVIDEO
                                            : DMSD_SOURCE_COMPOSITE;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::SetVideoStandard(unsigned long standard)
{
    unsigned long kind = StandardOf(standard);
    if (!kind)
        return DMSD_BAD_ARGUMENT;
    DmsdTableId id;
    // The result needs no check: kind is NTSC or PAL here, and m_Source only ever holds 1 to 3, so
    // id is set.
    CaptureTable(m_Source, kind, &id);
    m_Standard = kind;
    DMSD_Return result = WriteTable(id);
    if (result == DMSD_SUCCESS)
        result = SetAudioSampleFrq(m_bCrystal48k);
    if (result != DMSD_SUCCESS)
        return result;
    if (m_pDenc)
        m_pDenc->SetVideoStandard(kind);
    return SetVideoStandardRegistry(kind);
}

// Combines the colour setting with the detected field rate. A nonzero colour standard field gives
// 0, as it is neither of the two kinds handled; without lock the registry answers instead of the
// status bit.
DMSD_Return CSpciDmsd::GetVideoStandard(unsigned long* standard)
{
    UCHAR chroma = 0, status = 0;
    if (!standard)
        return DMSD_BAD_ARGUMENT;
    if (!ReadReg(DECODER_CHROMA_CTRL, &chroma) || !ReadReg(DECODER_STATUS, &status))
        return DMSD_FAILURE;
    if (chroma & DECODER_COLOUR_STANDARD)
        *standard = 0;
    else if (status & DECODER_STATUS_NO_HLOCK)
        *standard = ReadRegistry(kVideoStandardValue) ? DMSD_STANDARD_PAL : DMSD_STANDARD_NTSC;
    else
        *standard = (status & DECODER_STATUS_60HZ) ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::GetSupportedVideoStandards(unsigned long* standards)
{
    if (!standards)
        return DMSD_BAD_ARGUMENT;
    *standards = DMSD_STANDARDS_SUPPORTED;
    return DMSD_SUCCESS;
}

// More than a query: when the detected line count disagrees with m_Standard, it switches decoder,
// encoder and registry to the detected standard. It does not check for lock, so callers should ask
// IsDeviceInHLock first, as InitializeDMSD does. *lines is filled in even if the switch then
// fails.
DMSD_Return CSpciDmsd::Is525LinesVideo(unsigned long* lines)
{
    UCHAR status = 0;
    if (!lines)
        return DMSD_BAD_ARGUMENT;
    if (!ReadReg(DECODER_STATUS, &status))
        return DMSD_FAILURE;
    bool is525 = (status & DECODER_STATUS_60HZ) != 0;
    *lines = is525 ? 525 : 625;
    unsigned long wanted = is525 ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
    return m_Standard == wanted ? DMSD_SUCCESS : SetVideoStandard(wanted);
}

// The status bit is inverted, set when there is no lock, so 0x40 in the status gives 0 here.
DMSD_Return CSpciDmsd::IsDeviceInHLock(unsigned long* locked)
{
    UCHAR status = 0;
    if (!locked)
        return DMSD_BAD_ARGUMENT;
    if (!ReadReg(DECODER_STATUS, &status))
        return DMSD_FAILURE;
    *locked = (status & DECODER_STATUS_NO_HLOCK) ? 0 : 1;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::GetDeviceId(unsigned long* device)
{
    if (!device)
        return DMSD_BAD_ARGUMENT;
    *device = m_Device;
    // *device is filled in even when the result is DMSD_UNKNOWN_DEVICE.
    return m_Device == DMSD_DEVICE_SAA7114 || m_Device == DMSD_DEVICE_SAA7118 ? DMSD_SUCCESS : DMSD_UNKNOWN_DEVICE;
}

DMSD_Return CSpciDmsd::SetAudioSource(unsigned long source)
{
    if (source != DMSD_AUDIO_TUNER && source != DMSD_AUDIO_LINE)
        return DMSD_BAD_ARGUMENT;
    UCHAR port = 0;
    // Holds the bus across the read and the write, so the port's other bits cannot change in
    // between. Only bit 4 is altered: 0x03 becomes 0x13 for the tuner.
    CI2cBusHold hold(*this);
    if (!ReadReg(DECODER_PORT_BITS, &port))
        return DMSD_FAILURE;
    port = source == DMSD_AUDIO_TUNER ? (UCHAR)(port | DECODER_PORT_TUNER_SOUND)
                                      : (UCHAR)(port & ~DECODER_PORT_TUNER_SOUND);
    if (!WriteReg(DECODER_PORT_BITS, port))
        return DMSD_FAILURE;
    m_AudioSource = source;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::GetAudioSource(unsigned long* source)
{
    UCHAR port = 0;
    if (!source)
        return DMSD_BAD_ARGUMENT;
    if (!ReadReg(DECODER_PORT_BITS, &port))
        return DMSD_FAILURE;
    *source = (port & DECODER_PORT_TUNER_SOUND) ? DMSD_AUDIO_TUNER : DMSD_AUDIO_LINE;
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::ReloadVideoDecoder(int capture)
{
    DMSD_Return result = DMSD_SUCCESS;
    if (capture) {
        // Replayed last, because the table writes of the source and standard steps load whole
        // register sets over the picture controls.
        unsigned long controls[] = {m_Brightness, m_Contrast, m_Hue, m_Saturation, m_Sharpness};
        result = SetVideoSource(m_Source);
        // With no standard known this step is skipped; SetVideoStandard would reject 0 and end the
        // reload as a failure.
        if (result == DMSD_SUCCESS && m_Standard)
            result = SetVideoStandard(m_Standard);
        for (int control = DMSD_BRIGHTNESS; control <= DMSD_SHARPNESS && result == DMSD_SUCCESS; ++control)
            result = SetVideoColor(control, controls[control]);
    } else {
        // The playback set leaves m_Source, the picture members and the registry alone, so a later
        // capture reload can restore them.
        unsigned long kind = StandardOf(m_Standard);
        if (kind) {
            result = WriteTable(kind == DMSD_STANDARD_NTSC ? DMSD_TABLE_NC_D : DMSD_TABLE_PC_D);
            if (result == DMSD_SUCCESS)
                result = SetAudioSampleFrq(m_bCrystal48k);
            if (result == DMSD_SUCCESS && m_pDenc)
                m_pDenc->SetVideoStandard(kind);
        }
    }
    // Runs on both paths, and also after a failed reload.
    if (m_pDenc)
        m_pDenc->CorrectSomeRegisters();
    return result;
}

// Looks the rate up in the settings key on each call, so a changed setting takes effect at the
// next table load. The bytes go to consecutive registers; a failure midway leaves the earlier ones
// written.
DMSD_Return CSpciDmsd::SetAudioSampleFrq(bool crystal48k)
{
    CRegKey settings(kSettingsKey);
    const UCHAR* clock = DmsdAudioClock(crystal48k, settings.NumericValue(kSampleFreqValue, 0));
    if (!clock)
        return DMSD_SUCCESS; // a rate the clock table has no entry for: the set's own values stay
    for (UCHAR i = 0; i < kDmsdAudioClockBytes; ++i) {
        if (!WriteReg((UCHAR)(kDmsdAudioClockSub + i), clock[i]))
            return DMSD_FAILURE;
    }
    return DMSD_SUCCESS;
}

// A missing key and a stored 0 look the same to the caller, and both mean composite or NTSC.
ULONG CSpciDmsd::ReadRegistry(const WCHAR* name)
{
    CRegKey* key = CRegKey::DeviceKey(PhysicalDevice(), kParameters);
    ULONG value = key ? key->NumericValue(name, 0) : 0;
    delete key;
    return value;
}

DMSD_Return CSpciDmsd::WriteRegistry(const WCHAR* name, ULONG value)
{
    // The settings key for the programs, the device key for the next start of the driver.
    CRegKey settings(kSettingsKey);
    settings.WriteValue(name, REG_DWORD, &value, sizeof(value));
    CRegKey* key = CRegKey::DeviceKey(PhysicalDevice(), kParameters);
    if (key)
        key->WriteValue(name, REG_DWORD, &value, sizeof(value));
    delete key;
    // Reports success whatever the writes did, so a registry problem does not make a source or
    // standard change fail.
    return DMSD_SUCCESS;
}

DMSD_Return CSpciDmsd::SetVideoSourceRegistry(unsigned long source)
{
    if (source < DMSD_SOURCE_TUNER || source > DMSD_SOURCE_SVIDEO)
        return DMSD_BAD_ARGUMENT;
    // Tuner 1 is stored as 1, composite 2 as 0 and S-Video 3 as 2.
    return WriteRegistry(kVideoSourceValue, kRegistrySource[source]);
}

DMSD_Return CSpciDmsd::SetVideoStandardRegistry(unsigned long standard)
{
    unsigned long kind = StandardOf(standard);
    if (!kind)
        return DMSD_BAD_ARGUMENT;
    return WriteRegistry(kVideoStandardValue, kind == DMSD_STANDARD_PAL ? 1 : 0);
}

// Returns the registry's numbering, not DMSD_Source: a 2 from here is S-Video, whereas DMSD_Source
// 2 is composite.
DMSD_Return CSpciDmsd::GetVideoSourceRegistry(unsigned long* value)
{
    if (!value)
        return DMSD_BAD_ARGUMENT;
    *value = ReadRegistry(kVideoSourceValue);
    return DMSD_SUCCESS;
}

// Gives 0 for NTSC or 1 for PAL as stored, not a DMSD_Standard bit.
DMSD_Return CSpciDmsd::GetVideoStandardRegistry(unsigned long* value)
{
    if (!value)
        return DMSD_BAD_ARGUMENT;
    *value = ReadRegistry(kVideoStandardValue);
    return DMSD_SUCCESS;
}
