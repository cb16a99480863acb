// A stand-in for the multiplexer filter around the multiplexing loops, for tests, the test driver and the
// benchmark: input samples become queued as a virtual live clock reaches their arrival times, pack buffers
// come from a pool shaped like the filter's allocator, delivered packs go to memory or to a sink, and every
// buffer and sample is accounted for.
#pragma once

#include "pesjoin/muxcontext.h"

#include <deque>
#include <string>
#include <vector>

struct FeedSample {
    const BYTE* data;
    int len;
    int64_t arrival; // 90 kHz ticks of the virtual clock
};

// Where a stream's samples come from, in arrival order: a list made up front, or a file read as the run
// goes (feedfile.h).
class FeedSource
{
  public:
    virtual ~FeedSource() = default;
    // The next sample; false when the stream has ended. Its bytes stay valid until Done is called with it.
    virtual bool Next(FeedSample* s) = 0;
    // The sample is no longer used. May be called on another thread than Next.
    virtual void Done(const FeedSample& s) = 0;
};

struct FeedPack {
    size_t offset; // in the output
    int length;
};

class MuxFeeder
{
  public:
    struct Options {
        int bufferCount = 2100; // the filter's allocator: 2100 buffers of 3072 bytes
        int bufferSize = 3072;
        int videoRingSize = 2005;
        int audioRingSize = 100;
        bool audioDisabled = false;
        DWORD videoDtsStart = 19000;
        DWORD audioPtsStart = 20000;
        int capturePinFlag = 1;
        int drainSteps = 4; // WaitData calls after the input has run out before the run is stopped
        int64_t drainTicks = 45000;
        int failGetBufferAt = -1; // refuse this GetBuffer call (0-based), and every later one when failAll
        bool failAll = false;
        int64_t clockFrozenAt = -1; // the graph clock stops here (90 kHz ticks)
        bool stopAtStart = false;   // the filter stops before the loop has run a pass
        bool keepOutput = true;     // collect the delivered bytes and pack boundaries
        // Receives every delivered pack when set (after collection, when that is on too).
        void (*sink)(void* user, const BYTE* data, int len) = nullptr;
        void* sinkUser = nullptr;
    };

    explicit MuxFeeder(const Options& options);
    ~MuxFeeder();
    MuxFeeder(const MuxFeeder&) = delete;
    MuxFeeder& operator=(const MuxFeeder&) = delete;

    // Samples in arrival order, kept by the caller until the feeder is gone.
    void AddVideo(const FeedSample& s) { videoList_.Add(s); }
    void AddAudio(const FeedSample& s) { audioList_.Add(s); }
    // Or sources to take them from as the run goes, in place of the lists (the feeder does not own them).
    void SetSources(FeedSource* video, FeedSource* audio);

    // As the filter's worker thread does: waits (on the virtual clock) for a first video sample and, with
    // audio, a first audio sample; picks the loop from the first video sample (MPEG-2 when a sequence
    // extension follows its sequence header, 2048-byte packs unless it is 480 pixels wide) and runs it. The
    // run ends when the input has run out and drainSteps further waits have passed.
    DWORD Run();
    // Runs a given loop with the given profile instead.
    DWORD RunLoop(bool mpeg2, DWORD profile);

    // Results.
    const std::vector<BYTE>& Output() const { return output_; }
    const std::vector<FeedPack>& Packs() const { return packs_; }
    bool RanMpeg2() const { return ranMpeg2_; }
    DWORD Profile() const { return ctx_.profile; }
    int BuffersInFlight() const { return buffersOut_; }
    int MaxBuffersInFlight() const { return maxBuffersOut_; }
    int SamplesNotReleased() const { return samplesOut_; }
    int BadReleases() const { return badReleases_; }
    int GetBufferCalls() const { return getBufferCalls_; }
    int Waits() const { return waits_; }
    int CaptureFlagReads() const { return flagReads_; }
    int64_t Clock() const { return clock_; }
    size_t DeliveredBytes() const { return deliveredBytes_; }
    // Bytes of the samples that have arrived.
    size_t InputBytes() const { return video_.arrivedBytes + audio_.arrivedBytes; }
    MUXCONTEXT* Context() { return &ctx_; }

  private:
    struct Tag {
        int kind; // 0 pack buffer, 1 video sample, 2 audio sample
        int index;
        bool out;
    };

    struct Held;
    class ListSource : public FeedSource
    {
      public:
        void Add(const FeedSample& s) { samples_.push_back(s); }
        bool Next(FeedSample* s) override;
        void Done(const FeedSample&) override {}

      private:
        std::vector<FeedSample> samples_;
        size_t next_ = 0;
    };

    // One input: its source, the next sample not yet arrived, and the arrived ones waiting for the loop.
    struct Stream {
        FeedSource* source = nullptr;
        FeedSample pending = {};
        bool havePending = false;
        bool ended = false;
        std::deque<Held*> queue;
        size_t arrivedBytes = 0;
        // The arrival time of the next sample, pulled from the source; false when the stream has ended.
        bool NextArrival(int64_t* t);
    };

    // A sample that has arrived: queued, then with the loop, then done.
    struct Held {
        Tag tag;
        FeedSample sample;
        Stream* stream;
    };

    bool Reveal();
    void RevealUpTo(int64_t t);
    void Arrive(Stream* st, int kind);
    void PrepareStart();
    void Finished(Held* h);
    static MuxFeeder* Self(MUXCONTEXT* ctx) { return static_cast<MuxFeeder*>(ctx->filter); }
    // Hands the loop the next arrived sample of a stream (an empty descriptor when none has), marked out.
    void TakeSample(Stream* st, PACKDESC* d);
    static int GetBuffer(MUXCONTEXT* ctx, PACKDESC* d);
    static void NextVideoSample(MUXCONTEXT* ctx, PACKDESC* d);
    static int VideoCount(MUXCONTEXT* ctx);
    static void NextAudioSample(MUXCONTEXT* ctx, PACKDESC* d);
    static int AudioCount(MUXCONTEXT* ctx);
    static void Release(MUXCONTEXT* ctx, PACKDESC* d);
    static void Deliver(MUXCONTEXT* ctx, PACKDESC* d);
    static void WaitData(MUXCONTEXT* ctx);
    static int Dropped(MUXCONTEXT* ctx);
    static int CapturePinFlag(MUXCONTEXT* ctx);
    static int64_t ClockTime(MUXCONTEXT* ctx);

    Options opt_;
    MUXCONTEXT ctx_ = {};
    volatile LONG running_ = 1;
    std::vector<PACKDESC> videoRing_;
    std::vector<PACKDESC> audioRing_;
    BYTE* pool_ = nullptr;
    std::vector<Tag> bufferTags_;
    std::vector<int> freeBuffers_;
    ListSource videoList_;
    ListSource audioList_;
    Stream video_;
    Stream audio_;
    std::deque<Held> held_;
    int samplesOut_ = 0;
    int64_t clock_ = 0;
    int drained_ = 0;
    bool ranMpeg2_ = false;
    bool prepared_ = false;

    std::vector<BYTE> output_;
    std::vector<FeedPack> packs_;
    size_t deliveredBytes_ = 0;
    int buffersOut_ = 0;
    int maxBuffersOut_ = 0;
    int badReleases_ = 0;
    int getBufferCalls_ = 0;
    int waits_ = 0;
    int flagReads_ = 0;
};

// Finds where the units of a video elementary stream begin (see SplitVideo), over as much of the stream as
// has been read: the first unit begins at 0, each later one at a sequence, group or picture start code that
// follows a picture of the unit before.
class UnitScanner
{
  public:
    // p holds the stream's bytes from offset base to end. The next unit start after those already found, or
    // false when none lies before end yet (a start code must be whole); the scan resumes where it stopped.
    bool Next(const BYTE* p, int64_t base, int64_t end, int64_t* start);

  private:
    int64_t pos_ = 0;
    int64_t last_ = 0;
    bool pictureSeen_ = false;
};

// Splits an MPEG video elementary stream into samples. A unit is one picture in decode order together with
// the sequence, extension and group headers in front of it; unit k arrives at (k + 1) frame periods, as an
// encoder hands over each picture when it is done. With pieces > 1, every unit but the first is cut at
// pseudo-random places into up to that many samples, some of them a few bytes long and some cutting the
// unit's own start code, so that samples begin and end anywhere.
std::vector<FeedSample> SplitVideo(const BYTE* data, size_t len, int64_t framePeriod, int pieces,
                                   unsigned seed);
// Cuts every unit (as above, same arrival times) into samples of at most bytes bytes; the first unit stays
// whole.
std::vector<FeedSample> SplitVideoFixed(const BYTE* data, size_t len, int64_t framePeriod, int bytes);
// Splits MPEG audio into samples of whole frames, frame i arriving at (i + 1) frame durations.
std::vector<FeedSample> SplitAudio(const BYTE* data, size_t len, int framesPerSample);

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes);
