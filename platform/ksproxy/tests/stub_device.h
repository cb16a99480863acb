// A device of the tests' own behind the card's filters: the driver's pins and mediums, a log of every
// property request as it arrived, an I2C bus with canned answers, the standard property sets answered the
// way the driver answers them, and streams that make numbered frames and sound or take samples in.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <ks.h>
#include <ksmedia.h>
#include <ksproxy.h>

#include "encdriver/capperiph.h"
#include "devseam/qldevice.h"

#include <map>
#include <string>
#include <vector>

// The driver's I2C and GPIO property set, as the card declares it.
const GUID kPropSetCapPeripheral = PROPSETID_CAP_PERIPHERAL;
// The I2C record: 3010 words; 6 the address, 7.. the bytes to write, 507 their count, 508.. the bytes
// read, 3008 their count.
enum {
    I2C_WORDS = 3010,
    I2C_RECORD_BYTES = I2C_WORDS * 4,
    I2C_ADDRESS = 6,
    I2C_WRITE = 7,
    I2C_WRITE_COUNT = 507,
    I2C_READ = 508,
    I2C_READ_COUNT = 3008,
};

// The stub's preview picture and sound.
enum {
    STUB_FRAME_WIDTH = 64,
    STUB_FRAME_HEIGHT = 48,
    STUB_FRAME_BYTES = STUB_FRAME_WIDTH * STUB_FRAME_HEIGHT * 3,
    STUB_FRAME_TIME = 333333,
    STUB_AUDIO_BYTES = 1764, // 10 ms of 44.1 kHz 16-bit stereo
    STUB_AUDIO_TIME = 100000,
};

struct LoggedRequest {
    QL_FILTER filter;
    GUID set;
    ULONG id;
    ULONG flags;
    std::vector<BYTE> property; // header and instance data as the device got them
    std::vector<BYTE> data;     // the data buffer as it came in
};

struct I2cTransfer {
    BYTE address;
    std::vector<BYTE> written;
    ULONG readCount;
};

struct StreamEvent {
    LONG pin;
    int what; // a KSSTATE, or -1 open, -2 close
};

struct WrittenSample {
    LONG pin;
    LONG used;
    DWORD flags;
    REFERENCE_TIME start;
    BYTE first; // the sample's first byte (0 when empty)
};

class StubDevice : public IQlDevice
{
  public:
    StubDevice();

    ULONG AddRef() override;
    ULONG Release() override;
    LONG PinCount(QL_FILTER filter) override;
    HRESULT PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info) override;
    HRESULT PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type) override;
    HRESULT PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type) override;
    HRESULT KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data, ULONG dataLen,
                       ULONG* returned) override;
    HRESULT StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream) override;

    // --- for the tests ---
    LONG Refs() const { return refs_; }
    std::vector<LoggedRequest> Requests();
    void ClearRequests();
    // The bytes a read from the address answers (one list per address, from its start each time).
    void SetI2cAnswer(BYTE address, const std::vector<BYTE>& bytes);
    std::vector<I2cTransfer> I2cLog();
    std::vector<StreamEvent> StreamEvents();
    std::vector<WrittenSample> Written();
    LONG LiveStreams() const { return liveStreams_; }
    // StreamOpen of the pin fails with the result from now on (S_OK: opens again).
    void FailStreamOpen(LONG pin, HRESULT hr);
    // Reads of the pin's stream fail with the result (S_OK: they work again); with claimOversize they
    // succeed but claim more bytes than the buffer holds.
    void BreakReads(LONG pin, HRESULT hr, bool claimOversize = false);
    bool ReadFault(LONG pin, HRESULT* hr, bool* claimOversize);
    // The picture controls' basic support comes back cut short.
    void BreakProcAmpRanges(bool broken) { brokenRanges_ = broken; }
    LONG ProcAmpValue(int id);
    LONG Route(int output);
    ULONG TunerFrequency() const { return tunerFrequency_; }
    ULONG TunerInput() const { return tunerInput_; }
    ULONG TunerMode() const { return tunerMode_; }
    ULONG TvAudioMode() const { return tvAudioMode_; }

    // Called by the streams.
    void NoteStream(LONG pin, int what);
    void NoteWritten(const WrittenSample& s);
    void StreamGone();

  private:
    ~StubDevice();
    HRESULT Peripheral(ULONG id, ULONG flags, const BYTE* property, ULONG propertyLen, BYTE* data,
                       ULONG dataLen, ULONG* returned);
    HRESULT Crossbar(ULONG id, ULONG flags, BYTE* data, ULONG* returned);
    HRESULT Tuner(ULONG id, ULONG flags, BYTE* data, ULONG* returned);
    HRESULT TvAudio(ULONG id, ULONG flags, BYTE* data, ULONG* returned);
    HRESULT ProcAmp(ULONG id, ULONG flags, BYTE* data, ULONG dataLen, ULONG* returned);
    HRESULT Decoder(ULONG id, ULONG flags, BYTE* data, ULONG* returned);

    volatile LONG refs_;
    volatile LONG liveStreams_;
    CRITICAL_SECTION lock_;
    std::vector<LoggedRequest> requests_;
    std::vector<I2cTransfer> i2c_;
    std::map<BYTE, std::vector<BYTE>> answers_;
    std::vector<StreamEvent> streamEvents_;
    std::vector<WrittenSample> written_;
    std::map<LONG, HRESULT> openFailures_;
    std::map<LONG, std::pair<HRESULT, bool>> readFaults_;
    bool brokenRanges_;
    LONG procAmp_[5];
    LONG routes_[2];
    ULONG tunerMode_;
    ULONG tunerStandard_;
    ULONG tunerFrequency_;
    ULONG tunerInput_;
    ULONG tvAudioMode_;
    ULONG decoderStandard_;
    ULONG i2cClockHz_;
    ULONG gpio_;
};
