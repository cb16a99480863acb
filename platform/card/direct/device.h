// The direct device: the seam's IQlDevice answered from the card model, and its data streams.
#pragma once

#include "adapter.h"
#include "devseam/qldevice.h"
#include "formats.h"
#include "card/cardpicture.h"

#include <vector>

class CardDevice : public IQlDevice
{
  public:
    explicit CardDevice(CardModel* card);
    ULONG AddRef() override;
    ULONG Release() override;
    LONG PinCount(QL_FILTER filter) override;
    HRESULT PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info) override;
    HRESULT PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type) override;
    HRESULT PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type) override;
    HRESULT KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data, ULONG dataLen,
                       ULONG* returned) override;
    HRESULT StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream) override;

    CardModel* Card() { return card_; }
    // A stream of the pin has gone; the pin can be opened again.
    void StreamClosed(LONG pin);

  private:
    ~CardDevice() override;

    LONG refs_;
    CardModel* card_;
    CardAdapter adapter_;
    CRITICAL_SECTION lock_;
    bool pinOpen_[8];
};

enum STREAM_KIND {
    STREAM_VIDEO,
    STREAM_AUDIO,
    STREAM_MPEG,    // the encoder chip's stream of the picture the decoder puts out
    STREAM_MPEG_IN, // MPEG video written to the chip's decoding half
    STREAM_DECODED, // the chip's decoded pictures
    STREAM_SOUND_OUT, // PCM written to the card's sound output
    STREAM_NODATA // the analog video input: connects the crossbar, carries nothing
};

// One open data stream. Sample n is due at the run's start plus n intervals (a video frame when it begins,
// a block of sound when it is complete), whatever time the reader comes; a reader more than the stream's
// backlog behind loses the oldest samples, as the hardware would overwrite its buffers.
class CardStream : public IQlStream
{
  public:
    CardStream(CardDevice* device, LONG pin, STREAM_KIND kind, const VIDEO_FORMAT& video,
               const AUDIO_FORMAT& audio);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetState(KSSTATE state) override;
    HRESULT Read(QL_SAMPLE* sample, DWORD timeoutMs) override;
    HRESULT Write(const QL_SAMPLE* sample) override;
    void Cancel() override;

    // Bytes of one sample of the stream.
    DWORD SampleBytes() const;
    // The encoder chip keeps coding while the reader is late, up to a second of pictures; beyond that the
    // oldest frame periods pass without a picture.
    enum { AudioBlockBytes = 44100, VideoBacklog = 2, AudioBacklog = 6, MpegBacklog = 30 };

  private:
    ~CardStream() override;
    // Stream time of sample n's start, 100-ns units.
    LONGLONG SampleTime(LONGLONG n) const;
    // The newest sample whose due time has come by now (-1 when none).
    LONGLONG NewestDue(LONGLONG now) const;
    LONGLONG Due(LONGLONG n) const;
    // Waits for the next sample's due time and claims its number (losing the oldest beyond backlog).
    // S_OK with *n; S_FALSE on stop or cancel; ERROR_TIMEOUT.
    HRESULT NextDue(DWORD started, DWORD timeoutMs, LONG cancelAtEntry, LONGLONG backlog, LONGLONG* n,
                    DWORD* dropped, DWORD* flags);
    // The scenario's failure for this stream once its run has lasted long enough; S_OK when none.
    HRESULT InjectedFault();
    HRESULT ReadMpeg(QL_SAMPLE* sample, DWORD timeoutMs);
    // Waits until the stream runs: S_OK; S_FALSE on stop or cancel; ERROR_TIMEOUT.
    HRESULT WaitRunning(DWORD started, DWORD timeoutMs, LONG cancelAtEntry);
    // Hardware playback (src_playback.cpp).
    HRESULT WriteMpeg(const QL_SAMPLE* sample);
    HRESULT ReadDecoded(QL_SAMPLE* sample, DWORD timeoutMs);
    // Waits for the card time of stream time t: WAIT_OBJECT_0 when due, else as CardClock::WaitUntil.
    DWORD WaitStreamTime(LONGLONG t, DWORD started, DWORD timeoutMs);
    void PlaybackState(KSSTATE from, KSSTATE to);
    // The acquire of the MPEG stream: the chip loaded with the words the registry's files hold.
    void LoadEncoder();

    LONG refs_;
    CardDevice* device_;
    CardModel* card_;
    LONG pin_;
    STREAM_KIND kind_;
    VIDEO_FORMAT video_;
    AUDIO_FORMAT audio_;
    PictureMaker picture_;
    CRITICAL_SECTION lock_;
    HANDLE wake_; // set by Cancel and by state changes
    LONG cancelCount_;
    KSSTATE state_;
    LONGLONG runStart_;   // card time of the last change to run
    LONGLONG firstOfRun_; // the first sample of that run
    LONGLONG next_;       // the next sample to hand out
    bool discontinuity_;
    std::vector<BYTE> planes_; // the picture handed to the encoder chip
    // Hardware playback: the stream time reached at the last run, the black frames before the first picture
    // (their time leads every picture's), whether a picture or the end has been given.
    LONGLONG runStreamTime_ = 0, streamTime_ = 0, lead_ = 0;
    bool shownAny_ = false, endGiven_ = false, parametersChosen_ = false;
};
