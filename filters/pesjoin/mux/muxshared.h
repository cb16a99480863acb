// Pieces both multiplexing loops are built from: the window over the video input samples, the audio input
// with its frame reader, the queue of finished video packs with its groups, and the start-code scan.
#pragma once

#include "pesjoin/audioframe.h"
#include "pesjoin/muxcontext.h"
#include "pesjoin/muxloops.h"
#include "pesjoin/muxqueues.h"

namespace muxdetail
{

// Node pools of the pack queues: one per run, so the steady state allocates nothing. The filter's allocator
// holds 2100 pack buffers and GetBuffer blocks when all are in flight, so the loops never hold that many.
enum { kVideoQueueNodes = 2000, kAudioQueueNodes = 100, kPackBuffers = 2100 };

// The packs each queue may hold: below its node pool, below the descriptors of its ring (which are used in
// turn, so a queue that reached its ring would hand out a descriptor still in use) and, together with the
// closing packs and those being built, below the allocator's buffers.
void PackLimits(const MUXCONTEXT* ctx, int* videoLimit, int* audioLimit);

// The offset of the next start-code prefix 00 00 01 at or after i and before end, or -1. The bytes up to
// end + 2 must be readable.
inline int NextStartCode(const BYTE* p, int i, int end)
{
    while (i < end) {
        BYTE c = p[i + 2];
        if (c > 1) {
            i += 3;
        } else if (c == 0) {
            i++;
        } else {
            if (p[i] == 0 && p[i + 1] == 0)
                return i;
            i += 3;
        }
    }
    return -1;
}

// A sequence header or a group-of-pictures header: where a group of pictures may begin.
inline bool IsGroupStart(const BYTE* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB3 || p[3] == 0xB8);
}

// The video input as one run of bytes over the current sample and the held next one. Packs are cut from the
// front of it. When the two together are too short for a pack while more samples wait, the window advances:
// an emptied current sample gives way to the next, or the few bytes left of both move into a carry buffer, so
// the loop makes progress whatever the sample sizes.
class VideoWindow
{
  public:
    explicit VideoWindow(MUXCONTEXT* ctx) : ctx_(ctx) {}
    ~VideoWindow() { ReleaseAll(); }

    // Takes the first queued sample as the current one; false when there is none.
    bool TakeFirst();
    const BYTE* CurrentData() const { return cur_.data + curPos_; }
    int CurrentLeft() const { return haveCur_ ? cur_.actualLength - curPos_ : 0; }
    int Left() const { return CurrentLeft() + (haveNext_ ? next_.actualLength : 0); }
    // Makes more than need bytes available (need below kCarrySize); false when the queued input runs out
    // first.
    bool Fill(int need);
    // Copies the first n bytes (n <= Left()) without consuming them.
    void Peek(BYTE* dst, int n) const;
    void Consume(int n);
    void ReleaseAll();

    enum { kCarrySize = 4096 };

  private:
    bool Take(PACKDESC* d);
    void ReleaseCurrent();

    MUXCONTEXT* ctx_;
    PACKDESC cur_ = {};
    PACKDESC next_ = {};
    int curPos_ = 0;
    bool haveCur_ = false;
    bool haveNext_ = false;
    bool curIsCarry_ = false;
    BYTE carry_[kCarrySize];
};

// The audio input: the current sample, the frame reader over it, and the stream's header values once a
// usable first header has been seen.
class AudioInput
{
  public:
    explicit AudioInput(MUXCONTEXT* ctx) : ctx_(ctx) {}
    ~AudioInput() { ReleaseCurrent(); }

    // Takes queued samples until one begins with a usable header; a refused sample is released. False when
    // none is queued or the first one taken is refused.
    bool TakeFirst();
    // When the current sample is used up and samples are queued, releases it and takes the next; until the
    // stream's header is known, samples whose first header is refused are released.
    void Advance();
    bool Established() const { return established_; }
    const AUDIOHEADERINFO& Info() const { return info_; }
    int64_t FrameDuration() const { return frameDuration_; }
    AudioFrameReader& Reader() { return reader_; }
    void ReleaseCurrent();

    int64_t pts = 0;

  private:
    bool TakeOne();

    MUXCONTEXT* ctx_;
    PACKDESC cur_ = {};
    bool haveCur_ = false;
    bool established_ = false;
    AUDIOHEADERINFO info_ = {};
    int64_t frameDuration_ = 0;
    AudioFrameReader reader_;
};

// An audio pack being filled.
struct OpenAudioPack {
    PACKDESC* desc = nullptr;
    int pos = 0;
    int room = 0;
    bool firstPending = true;
    int64_t pts = 0;
};

// Copies frames from the audio input into the pack while both have room; each frame that starts here
// advances the audio PTS, the first gives the pack its PTS. True when the pack is full.
bool FillAudioPack(OpenAudioPack* pack, AudioInput* audio);

// Finished video packs in emission order and their groups: the rest of the group being emitted at the head,
// then the groups waiting in the ring, then the group being packed at the tail.
struct VideoGroups {
    PACKQUEUE queue;
    GOPRING ring;
    int emitRemaining = 0; // packs of the group being emitted still queued
    int groupPacks = 0;    // packs of the group being packed
    bool mpeg2 = true;     // ring entries carry pictures in their high half

    int EntryPacks(DWORD entry) const { return mpeg2 ? (int)(entry & 0xFFFF) : (int)entry; }
    // Releases n packs from the head.
    void ReleaseHead(MUXCONTEXT* ctx, int n);
    // Releases the oldest whole unit: the rest of the group being emitted, else the oldest waiting group,
    // else up to 1000 packs of the group being packed. Nothing is released when the queue is empty.
    void DropOldest(MUXCONTEXT* ctx);
    // Pushes a finished group; when the ring is full, the oldest groups are dropped first.
    void PushGroup(MUXCONTEXT* ctx, DWORD entry);
    void ReleaseAll(MUXCONTEXT* ctx);
};

// The SCR once nothing was due: as many whole steps as it takes until the first queued pack becomes due
// (video when its time is less than 40000 ticks ahead, audio when less than 10000), which is where adding one
// step at a time would arrive, without taking as many turns. audio may be null.
int64_t NextDueScr(int64_t scr, int64_t step, const PACKDESC* video, const PACKDESC* audio);

// Releases every pack of a queue.
void ReleaseQueue(MUXCONTEXT* ctx, PACKQUEUE* queue);
// Releases a descriptor when it holds a sample.
void ReleaseDesc(MUXCONTEXT* ctx, PACKDESC* desc);
// A buffer of the allocator for a pack, of at least bytes bytes; a smaller one is given back and false
// returned.
bool GetPackBuffer(MUXCONTEXT* ctx, PACKDESC* d, int bytes);

// The sequence end code that closes the video of every run.
extern const BYTE kSequenceEndCode[4];

// Where an audio pack's payload lies, and the status of a run that cannot have a buffer for one.
struct AudioPackShape {
    int payloadStart; // after the pack and packet headers
    int payload;
    DWORD noBufferStatus;
};

// What a run of either loop holds and does alike: its inputs and queues, the descriptor rings it takes in
// turn, the closing packs, the capture pin's flag, the passes of the main loop with their emission, and the
// release of everything at the end. Each loop supplies its start, its packing, its drop rules and its end.
class MuxRunBase
{
  public:
    // Start, then passes while the filter runs and no status is set, then the end.
    DWORD Run();

  protected:
    explicit MuxRunBase(MUXCONTEXT* ctx) : ctx_(ctx), window_(ctx), audio_(ctx) {}
    virtual ~MuxRunBase() = default;

    virtual void Start() = 0;
    virtual void PackVideo() = 0;
    // The drop rules that keep the waiting video within its queue and ring.
    virtual void DropBacklog() = 0;
    // Takes the next group to emit when none is being emitted, and deals with an audio backlog.
    virtual void NextGroup() = 0;
    virtual void Finish() = 0;
    // The pack header of a pack about to go out, with the current SCR.
    virtual void WritePackHeader(PACKDESC* d) = 0;
    // The packet header of a full audio pack, with the PTS of its first frame.
    virtual void WriteAudioHeader(PACKDESC* d, int64_t pts) = 0;
    // The pack that closes the video with the sequence end code, in a zeroed buffer, with the current SCR.
    virtual void WriteEndPack(BYTE* pack) = 0;
    // The video pack at the head of the queue must wait even when due.
    virtual bool VideoHeld(const PACKDESC*) const { return false; }

    bool Running() const { return ctx_->running && *ctx_->running == 1; }
    bool AudioOn() const { return !ctx_->audioDisabled; }
    // The rings are large enough and the queues have their node pools: sets the queue limits and reads the
    // capture pin's flag. False when a ring is too small or a pool cannot be had.
    bool SetUpQueues();
    // The next descriptor of a ring, zeroed.
    PACKDESC* NextVideoDesc();
    PACKDESC* NextAudioDesc();
    // Moves audio input into the open audio pack (opening one when needed) and queues the pack once full.
    void PackAudio();
    // Sends what is due of the group being emitted, interleaved with the queued audio by their times.
    void Emit();
    // Writes the pack header with the SCR, steps the SCR and delivers the pack.
    void EmitPack(PACKDESC* d);
    // A video pack leaves: delivered while the capture pin's flag is set, else released in its SCR slot.
    void SendVideo(PACKDESC* d);
    // When the capture pin's flag is set, reads it again: up to three times while the pin answers 0.
    void ReadCaptureFlagAgain();
    // The end pack (built by WriteEndPack) and the 4-byte program end code, each when its closing buffer
    // was had.
    void SendClosing();
    void ReleaseEverything();

    MUXCONTEXT* ctx_;
    DWORD status_ = 0;
    VideoWindow window_;
    AudioInput audio_;
    int packSize_ = 0;
    int bufferBytes_ = 0; // a pack buffer the loop can build in: the pack and what the scans read beyond it
    AudioPackShape audioShape_ = {};
    VideoGroups video_;
    PACKQUEUE audioQueue_;
    OpenAudioPack openAudio_;
    PACKDESC closing_[2] = {};
    int64_t scr_ = 0;
    int64_t step_ = 0;         // SCR step per pack
    int64_t picturesSent_ = 0; // pictures that begin in delivered video packs
    int videoIndex_ = 0;
    int audioIndex_ = 0;
    int videoLimit_ = 0;
    int audioLimit_ = 0;
    int captureFlag_ = 1;

  private:
    // Opens the next audio pack, after making room in the audio queue. False when no buffer could be had.
    bool OpenNextAudioPack();
};

} // namespace muxdetail
