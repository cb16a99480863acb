// The direct device's stand-in for the capture driver's adapter: the board flags it reads from the EEPROM,
// the chip drivers' operations (video decoder, tuner, audio processors), the crossbar, tuner, TV-audio and
// video-control state, and the property sets. Every chip access goes over the card's I2C bus, so the chips'
// registers and the bus log show what the driver would have done.
#pragma once

#include "dsheaders.h"

#include "card/cardmodel.h"

#include <vector>

enum {
    DMSD_SOURCE_TUNER = 1,
    DMSD_SOURCE_COMPOSITE = 2,
    DMSD_SOURCE_SVIDEO = 3,
    DMSD_STANDARD_NTSC = 1,
    DMSD_STANDARD_PAL = 16,
    AUDIO_SOURCE_TUNER = 0x1000,
    AUDIO_SOURCE_LINE = 0x1001,
};

// Results of the chip operations, as the driver's chip drivers give them.
enum CHIP_RETURN { CHIP_OK = 0, CHIP_FAILED = 2, CHIP_BAD_ARGUMENT = 3 };

// A register table of the video decoder: {subaddress, value} pairs written one two-byte write each.
std::vector<CHIP_REG_VALUE> DecoderCaptureTable(bool saa7114, int standard, int source);

class CardAdapter
{
  public:
    explicit CardAdapter(CardModel* card);
    // The driver's start: board EEPROM, decoder, crossbar, tuner, TV audio, audio processors, GPIO.
    void Initialize();

    // One property request: the record is the request composed from the property and data buffers (item
    // size bytes); a get fills it. Returns the status as an HRESULT.
    HRESULT Property(const GUID& set, ULONG id, ULONG flags, void* record, ULONG recordSize, bool* handled);
    // The size of a property's record (0 for an unknown set or id) and whether it answers get or set.
    static ULONG ItemSize(const GUID& set, ULONG id, bool* canGet, bool* canSet);
    // Basic support: access flags, and for the proc-amp controls their range and default.
    HRESULT BasicSupport(const GUID& set, ULONG id, void* data, ULONG dataLen, ULONG* returned);

    // The current input as the streams see it (the driver's InputFormat).
    bool Is525() const { return (videoStandard_ & 0x7) != 0; }
    LONGLONG FrameInterval() const { return Is525() ? 333333 : 400000; }
    LONG ActiveHeight() const { return Is525() ? 480 : 576; }
    ULONG VideoStandard() const { return videoStandard_; }

    CardModel* Card() { return card_; }

    // Chip operations (public for the tests of the direct device).
    int DecoderSetVideoSource(int source);
    int DecoderSetVideoStandard(ULONG standard);
    int DecoderSetVideoColor(int control, LONG value);
    int DecoderGetVideoColor(int control, LONG* value);
    int DecoderSetAudioSource(int source);
    bool DecoderInHLock();
    int DecoderIs525();
    ULONG DecoderGetVideoStandard();
    int TunerSetFrequency(ULONG hz);
    int TunerGetPllOffset(LONG* offset, bool* unlocked);

  private:
    BYTE DecoderRead(BYTE reg);
    void DecoderWrite(BYTE reg, BYTE value);
    void DecoderWriteTable(const std::vector<CHIP_REG_VALUE>& table);
    void DecoderSetAudioSampleFrq();
    void SetPT2313(int source);
    void InitPT2313();
    void InitTDA9874();
    void SetTDA9874(ULONG standard);
    void SetTVAudio(ULONG mode);
    void WritePair(BYTE address, BYTE a, BYTE b);

    HRESULT PeripheralI2c(bool set, void* record);
    HRESULT PeripheralI2cControl(bool set, void* record);
    HRESULT PeripheralGpio(bool set, void* record);
    HRESULT VideoControl(ULONG id, bool set, void* record);
    HRESULT ProcAmp(ULONG id, bool set, void* record);
    HRESULT VideoDecoder(ULONG id, bool set, void* record);
    HRESULT Crossbar(ULONG id, bool set, void* record);
    HRESULT Tuner(ULONG id, bool set, void* record);
    HRESULT TvAudio(ULONG id, bool set, void* record);

    CardModel* card_;
    // Board flags from the EEPROM.
    bool crystal48k_, pt2313_, fm1236_, saa7114_, tda9874_;
    // Adapter settings.
    ULONG videoStandard_;
    ULONG videoControlMode_;
    WORD i2cDivider_; // the bridge's I2C bit-clock divider of the 33 MHz PCI clock
    // Video decoder driver fields.
    int dmsdSource_, dmsdStandard_;
    LONG colour_[5];
    // Crossbar routes of outputs 0 and 1 (-1 none).
    LONG route_[2];
    // Tuner.
    ULONG tunerMode_, tunerStandard_, tunerFrequency_, tunerInput_, tunerIfHz_;
    ULONG tvAudioMode_;
};

// Registry values of HKLM Software\Quar Lon that the driver reads and writes.
DWORD QuarLonRead(const char* name, DWORD def);
// A text value (REG_SZ) of that key into text (size bytes with the zero); false, with text empty, when it is
// missing, of another type or longer than the buffer.
bool QuarLonReadText(const char* name, char* text, DWORD size);
// Written only when the key exists (the driver does not create it).
void QuarLonWrite(const char* name, DWORD value);
