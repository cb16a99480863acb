// Mase32.dll: the outside MPEG audio encoder library the audio encoder filter calls, over the suite's Layer II
// encoder. One handle per run; each encode call turns one frame of 16-bit PCM into one MPEG-1 Layer II frame
// and hands it to the caller's callback before it returns. Handles are checked against the set this library
// gave out, so a stale or foreign handle is refused instead of being followed.
#include "mpaudioenc/mase32.h"

#include "dbgtrace/dbgtrace.h"
#include "mpaudio/mpaudio.h"

#include <windows.h>

#include <new>
#include <set>
#include <stdarg.h>
#include <string.h>

namespace
{

// Results other than 0; the filter only tells 0 from the rest.
enum MaseResult {
    kMaseOk = 0,
    kMaseBadArgument = 1,
    kMaseBadHandle = 2,
    kMaseBadHeader = 3,
    kMaseNoMemory = 4,
    kMaseEncodeFailed = 5,
};

// Layer II bit rates by the header word's index; 0 (free format) and 15 (forbidden) are refused.
const int kBitRateKbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
// Sampling frequencies by the header word's frequency code; code 3 is refused.
const int kFrequencyHz[4] = {44100, 48000, 32000, 0};

struct MaseEncoder {
    MaseFrameCallback callback;
    void* context;
    mpaudio::Encoder encoder;
    int sampleRateHz;
    int bitRateKbps;
    uint32_t frames;
    int16_t stereo[MASE_SAMPLES_PER_FRAME * 2]; // a mono frame made stereo
    uint8_t frame[mpaudio::kMaxFrameBytes];
};

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DbgTraceV("Mase32: ", format, args);
    va_end(args);
}

// The handles given out and not yet closed.
class HandleSet
{
  public:
    HandleSet() { InitializeCriticalSection(&lock_); }
    ~HandleSet() { DeleteCriticalSection(&lock_); }
    bool Add(MaseEncoder* e)
    {
        EnterCriticalSection(&lock_);
        bool added = live_.insert(e).second;
        LeaveCriticalSection(&lock_);
        return added;
    }
    bool Has(MASEHANDLE h)
    {
        EnterCriticalSection(&lock_);
        bool has = live_.count(static_cast<MaseEncoder*>(h)) != 0;
        LeaveCriticalSection(&lock_);
        return has;
    }
    bool Remove(MASEHANDLE h)
    {
        EnterCriticalSection(&lock_);
        bool removed = live_.erase(static_cast<MaseEncoder*>(h)) != 0;
        LeaveCriticalSection(&lock_);
        return removed;
    }

  private:
    CRITICAL_SECTION lock_;
    std::set<MaseEncoder*> live_;
};

HandleSet& Handles()
{
    static HandleSet handles;
    return handles;
}

} // namespace

extern "C" int MASEAPI mase_init(MaseFrameCallback callback, void* context, const uint32_t* headerWord,
                                 const uint8_t* paramBlock, int32_t* samplesPerFrame, int32_t one,
                                 MASEHANDLE* handle)
{
    if (!headerWord || !samplesPerFrame || !handle || !callback) {
        Trace("mase_init: a null argument");
        return kMaseBadArgument;
    }
    *handle = nullptr;
    const uint32_t word = *headerWord;
    const int bitRate = kBitRateKbps[word & MASE_HEADER_BITRATE_MASK];
    const int frequency = kFrequencyHz[(word >> MASE_HEADER_FREQ_SHIFT) & 3];
    Trace("mase_init: header word 0x%08lx (%d kbit/s, %d Hz), constant %ld, parameters %02x %02x %02x %02x %02x "
          "%02x %02x %02x",
          (unsigned long)word, bitRate, frequency, (long)one, paramBlock ? paramBlock[0] : 0,
          paramBlock ? paramBlock[1] : 0, paramBlock ? paramBlock[2] : 0, paramBlock ? paramBlock[3] : 0,
          paramBlock ? paramBlock[4] : 0, paramBlock ? paramBlock[5] : 0, paramBlock ? paramBlock[6] : 0,
          paramBlock ? paramBlock[7] : 0);
    if ((word & ~(MASE_HEADER_BITRATE_MASK | (3u << MASE_HEADER_FREQ_SHIFT))) != MASE_HEADER_BASE || !bitRate ||
        !frequency) {
        Trace("mase_init: header word refused");
        return kMaseBadHeader;
    }
    MaseEncoder* e = new (std::nothrow) MaseEncoder();
    if (!e)
        return kMaseNoMemory;
    mpaudio::EncoderSettings settings;
    settings.sampleRateHz = frequency;
    settings.bitRateKbps = bitRate;
    settings.mode = mpaudio::ChannelMode::Stereo;
    settings.inputChannels = MASE_PCM_CHANNELS;
    const mpaudio::EncoderError error = e->encoder.Init(settings);
    if (error != mpaudio::EncoderError::None) {
        Trace("mase_init: %s", mpaudio::EncoderErrorText(error));
        delete e;
        return kMaseBadHeader;
    }
    e->callback = callback;
    e->context = context;
    e->sampleRateHz = frequency;
    e->bitRateKbps = bitRate;
    if (!Handles().Add(e)) {
        delete e;
        return kMaseNoMemory;
    }
    *samplesPerFrame = e->encoder.SamplesPerFrame();
    *handle = e;
    Trace("mase_init: handle %p, %ld samples per frame", (void*)e, (long)*samplesPerFrame);
    return kMaseOk;
}

extern "C" int MASEAPI mase_encode(const MaseStreamRecord* stream, const MaseFrameRecord* frame,
                                   MaseWorkRecord* work, MASEHANDLE handle)
{
    if (!Handles().Has(handle)) {
        Trace("mase_encode: handle %p refused", handle);
        return kMaseBadHandle;
    }
    MaseEncoder* e = static_cast<MaseEncoder*>(handle);
    if (!stream || !frame || !frame->pcm || frame->samplesPerFrame != e->encoder.SamplesPerFrame() ||
        (frame->channels != 1 && frame->channels != 2)) {
        Trace("mase_encode: frame record refused (channels %ld, samples %ld)", frame ? (long)frame->channels : -1L,
              frame ? (long)frame->samplesPerFrame : -1L);
        return kMaseBadArgument;
    }
    const int16_t* pcm = frame->pcm;
    if (frame->channels == 1) {
        for (int i = 0; i < frame->samplesPerFrame; i++)
            e->stereo[2 * i] = e->stereo[2 * i + 1] = pcm[i];
        pcm = e->stereo;
    }
    const int length = e->encoder.EncodeFrame(pcm, e->frame, sizeof(e->frame));
    if (length <= 0) {
        Trace("mase_encode: frame %lu not encoded", (unsigned long)e->frames);
        return kMaseEncodeFailed;
    }
    e->frames++;
    int32_t reported = length;
    e->callback(e->frame, &reported, e->context);
    return kMaseOk;
}

extern "C" int MASEAPI mase_close(MASEHANDLE* handle)
{
    if (!handle || !Handles().Remove(*handle)) {
        Trace("mase_close: handle %p refused", handle ? *handle : nullptr);
        return kMaseBadHandle;
    }
    MaseEncoder* e = static_cast<MaseEncoder*>(*handle);
    Trace("mase_close: handle %p after %lu frames", (void*)e, (unsigned long)e->frames);
    delete e;
    *handle = nullptr;
    return kMaseOk;
}
