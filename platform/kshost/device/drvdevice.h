// The driver device and its streams (see src_drvdevice.cpp, src_drvstream.cpp).
#pragma once

#include <windows.h>

#include <dshow.h>

#include "card/cardmodel.h"
#include "card/encchiphost.h"
#include "card/saa7146.h"
#include "card/saa7146audio.h"
#include "card/saa7146debi.h"
#include "card/saa7146i2c.h"
#include "card/saa7146rps.h"
#include "card/saa7146video.h"
#include "devseam/qldevice.h"
#include "kshost/ksbridge.h"
#include "kshost/kscardclock.h"
#include "kshost/ksclass.h"

#include <memory>
#include <string>
#include <vector>

// An NTSTATUS as the system's proxy gives it to its callers.
HRESULT KsStatusToHresult(long status);
// A KSDATAFORMAT with its format block, and the media type it is.
HRESULT FormatToMediaType(const BYTE* bytes, unsigned long size, AM_MEDIA_TYPE* type);
std::vector<BYTE> MediaTypeToFormat(const AM_MEDIA_TYPE* type);

class KsDriverDevice : public IQlDevice
{
  public:
    explicit KsDriverDevice(CardModel* card);
    HRESULT Start(const char* driverPath);

    ULONG AddRef() override;
    ULONG Release() override;
    LONG PinCount(QL_FILTER filter) override;
    HRESULT PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info) override;
    HRESULT PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type) override;
    HRESULT PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type) override;
    HRESULT KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data, ULONG dataLen,
                       ULONG* returned) override;
    HRESULT StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream) override;

    KsClassDevice* Class() { return class_; }
    KsClassClock* MasterClock() { return clock_; }
    CardModel* Card() { return card_; }
    void StreamClosed(LONG pin);
    // A stream starts or ends running: the master clock's time starts with the first to run.
    void StreamRuns(bool run);

  private:
    ~KsDriverDevice() override;
    void Shutdown();
    bool ClaimPin(LONG pin);
    bool AnalogPin(QL_FILTER filter, LONG pin, bool* video);
    std::vector<BYTE> Range(LONG pin, LONG index);

    enum { kMaxPins = 16 };
    LONG refs_;
    CardModel* card_;
    KsCardClock hostClock_;
    CRITICAL_SECTION lock_;
    bool pinOpen_[kMaxPins];
    LONG running_ = 0;
    std::unique_ptr<Saa7146Bridge> bridge_;
    std::unique_ptr<Saa7146I2cEngine> i2c_;
    std::unique_ptr<Saa7146DebiEngine> debi_;
    std::unique_ptr<Saa7146Rps> rps_;
    std::unique_ptr<Saa7146Video> video_;
    std::unique_ptr<Saa7146Audio> audio_;
    std::unique_ptr<EncoderChipHost> chip_;
    std::unique_ptr<KsBridgeDevice> host_;
    KsDriver* driver_ = nullptr;
    KsDevice* device_ = nullptr;
    KsClassDevice* class_ = nullptr;
    KsClassClock* clock_ = nullptr;
};

// An open stream: state requests, and reads or writes of samples with stream headers (with KS_FRAME_INFO
// after them where the driver asked for it at the open). A few requests stay with the driver ahead of the
// reader, as the proxy keeps its buffers queued, so the driver always has one to fill.
class KsDriverStream : public IQlStream
{
  public:
    KsDriverStream(KsDriverDevice* device, LONG pin, KsClassStream* stream, bool output,
                   const std::vector<BYTE>& format);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetState(KSSTATE state) override;
    HRESULT Read(QL_SAMPLE* sample, DWORD timeoutMs) override;
    HRESULT Write(const QL_SAMPLE* sample) override;
    void Cancel() override;

  private:
    ~KsDriverStream() override;

    struct Slot {
        std::vector<BYTE> header; // KSSTREAM_HEADER, and the media-specific part after it
        BYTE* block = nullptr;    // page-aligned buffer (VirtualAlloc)
        unsigned long size = 0;
        KsClassRequest* request = nullptr;
    };
    enum { kQueued = 4 };

    bool Submit(Slot& slot, int command, unsigned long used, const QL_SAMPLE* sample);
    // Waits for the slot's request: its status, or STATUS_TIMEOUT (0x102), or STATUS_CANCELLED when the
    // stream was cancelled meanwhile.
    long WaitSlot(Slot& slot, DWORD timeoutMs, bool cancellable);
    void Drain();
    void FreeSlots();

    LONG refs_;
    KsDriverDevice* device_;
    LONG pin_;
    KsClassStream* stream_;
    bool output_;
    unsigned long headerSize_;
    unsigned long sampleSize_;
    KSSTATE state_ = KSSTATE_STOP;
    volatile LONG cancel_ = 0;
    CRITICAL_SECTION lock_;
    Slot slots_[kQueued];
    int next_ = 0;      // the oldest outstanding slot (reads) or the next one to use (writes)
    bool queued_ = false;
};
