/*
 * Carries input samples through packing to delivered packs, as the common part of the multiplexing
 * loops, and reads timing and stream type from a sequence header. A pass of Run packs audio and
 * video, drops backlog, chooses a group and emits it against the SCR; derived loops fill in the
 * virtual steps. Descriptors come zeroed from rings, wait in queues as pointers, and leave through
 * Deliver or ReleaseDesc. SetUpQueues has to succeed before packs are built, and a nonzero status_
 * ends the passes, after which Finish still runs.
 */
#include "muxshared.h"

#include <string.h>

namespace muxdetail
{

// Audio takes its share first and video gets what the buffers leave. With rings of 3000 video and
// 200 audio descriptors, audio is 100 and video falls from 2000 to 2100 - 100 - 8 = 1992.
void PackLimits(const MUXCONTEXT* ctx, int* videoLimit, int* audioLimit)
{
    int audio = 0;
    if (!ctx->audioDisabled)
        audio = ctx->audioRingSize - 1 < kAudioQueueNodes ? ctx->audioRingSize - 1 : kAudioQueueNodes;
    int video = ctx->videoRingSize - 4 < kVideoQueueNodes ? ctx->videoRingSize - 4 : kVideoQueueNodes;
    if (video > kPackBuffers - audio - 8)
        video = kPackBuffers - audio - 8;
    *videoLimit = video;
    *audioLimit = audio;
}

int64_t NextDueScr(int64_t scr, int64_t step, const PACKDESC* video, const PACKDESC* audio)
{
    // The distance to the first SCR at which the pack is due, matching the "less than 40000" and
    // "less than 10000" tests in Emit.
    int64_t gap = video->time - 39999 - scr;
    if (audio && audio->time - 9999 - scr < gap)
        gap = audio->time - 9999 - scr;
    // Also keeps a step of 0 away from the division below.
    if (step <= 0 || gap <= step)
        return scr + step;
    // Rounds up to whole steps: SCR 0, step 1000 and a video time of 42500 give a gap of 2501, so
    // 3 steps; at 3000 the pack is 39500 ahead and due, at 2000 it was not.
    return scr + (gap + step - 1) / step * step;
}

// Accepts null. Zeroing clears the sample, so releasing the same descriptor again does not call
// Release twice.
void ReleaseDesc(MUXCONTEXT* ctx, PACKDESC* desc)
{
    if (desc && desc->sample)
        ctx->Release(ctx, desc);
    if (desc)
        memset(desc, 0, sizeof(*desc));
}

void ReleaseQueue(MUXCONTEXT* ctx, PACKQUEUE* queue)
{
    while (PACKDESC* d = queue->Pop())
        ReleaseDesc(ctx, d);
}

// On false the descriptor holds no buffer from the undersized case, so the caller has nothing to
// give back for it.
bool GetPackBuffer(MUXCONTEXT* ctx, PACKDESC* d, int bytes)
{
    if (ctx->GetBuffer(ctx, d) != 0)
        return false;
    if (!d->data || d->bufferSize < bytes) {
        ReleaseDesc(ctx, d);
        return false;
    }
    return true;
}

bool MuxRunBase::SetUpQueues()
{
    // Init returns nonzero on failure, so it fits this chain of failures. The audio queue gets its
    // pool even when audio is off.
    if (!ctx_->videoRing || ctx_->videoRingSize < 8 ||
        (AudioOn() && (!ctx_->audioRing || ctx_->audioRingSize < 4)) || video_.queue.Init(kVideoQueueNodes) ||
        audioQueue_.Init(kAudioQueueNodes))
        return false;
    PackLimits(ctx_, &videoLimit_, &audioLimit_);
    captureFlag_ = ctx_->CapturePinFlag(ctx_);
    return true;
}

// The descriptor at *index of a ring of size entries, zeroed; the index moves on.
static PACKDESC* NextInRing(PACKDESC* ring, int size, int* index)
{
    PACKDESC* d = &ring[*index];
    *index = (*index + 1) % size;
    // This wipes whatever the descriptor held, so one still waiting in a queue would lose its
    // sample; the limits from PackLimits keep the queues shorter than the rings.
    memset(d, 0, sizeof(*d));
    return d;
}

PACKDESC* MuxRunBase::NextVideoDesc()
{
    return NextInRing(ctx_->videoRing, ctx_->videoRingSize, &videoIndex_);
}

PACKDESC* MuxRunBase::NextAudioDesc()
{
    return NextInRing(ctx_->audioRing, ctx_->audioRingSize, &audioIndex_);
}

const BYTE kSequenceEndCode[4] = {0, 0, 1, 0xB7};

DWORD MuxRunBase::Run()
{
    Start();
    while (Running() && status_ == 0) {
        // Read before packing, so a pass that began with input is followed by another at once, and
        // only one that began with none waits.
        bool videoQueued = ctx_->VideoCount(ctx_) > 0;
        bool audioQueued = AudioOn() && ctx_->AudioCount(ctx_) > 0;
        if (AudioOn()) {
            PackAudio();
            if (status_)
                break;
        }
        PackVideo();
        if (status_)
            break;
        DropBacklog();
        NextGroup();
        Emit();
        if (!videoQueued && !audioQueued)
            ctx_->WaitData(ctx_);
    }
    Finish();
    return status_;
}

bool MuxRunBase::OpenNextAudioPack()
{
    // The oldest pack gives way when the queue would reach a descriptor still in use.
    while (audioQueue_.Count() >= audioLimit_)
        ReleaseDesc(ctx_, audioQueue_.Pop());
    PACKDESC* d = NextAudioDesc();
    if (!GetPackBuffer(ctx_, d, bufferBytes_))
        return false;
    memset(d->data, 0, packSize_);
    openAudio_ = OpenAudioPack();
    openAudio_.desc = d;
    openAudio_.pos = audioShape_.payloadStart;
    openAudio_.room = audioShape_.payload;
    // Stands in for a pack in which no frame starts; FillAudioPack replaces it at the first frame
    // start.
    openAudio_.pts = audio_.pts;
    return true;
}

// Completes at most one pack per call. A pack that the input cannot fill stays open in openAudio_
// and is continued on the next pass.
void MuxRunBase::PackAudio()
{
    audio_.Advance();
    // Audio starts with the first sample that brings a usable header.
    if (!audio_.Established())
        return;
    if (!openAudio_.desc && !OpenNextAudioPack()) {
        status_ |= audioShape_.noBufferStatus;
        return;
    }
    if (!FillAudioPack(&openAudio_, &audio_))
        return;
    PACKDESC* d = openAudio_.desc;
    WriteAudioHeader(d, openAudio_.pts);
    d->time = openAudio_.pts;
    d->actualLength = packSize_;
    audioQueue_.Push(d);
    // The queue owns the descriptor now; forgetting it here keeps ReleaseEverything from reaching
    // it by two ways.
    openAudio_ = OpenAudioPack();
}

void MuxRunBase::EmitPack(PACKDESC* d)
{
    // The header is written this late because the SCR of the pack is settled only when it leaves.
    WritePackHeader(d);
    scr_ += step_;
    ctx_->Deliver(ctx_, d);
}

void MuxRunBase::SendVideo(PACKDESC* d)
{
    if (captureFlag_) {
        picturesSent_ += d->count;
        EmitPack(d);
    } else {
        // The SCR moves even though nothing is delivered, so the pacing of audio against video
        // stays the same.
        scr_ += step_;
        ReleaseDesc(ctx_, d);
    }
}

void MuxRunBase::Emit()
{
    // With audio on, video stops once the audio queue is empty, so it cannot run ahead of audio
    // still to be packed.
    while (video_.emitRemaining > 0 && (!AudioOn() || audioQueue_.Count() > 0)) {
        bool sent = false;
        // At SCR 50000 a pack with time 59999 goes out and one with 60000 waits. One turn may send
        // both an audio and a video pack.
        if (AudioOn() && audioQueue_.Count() > 0 && audioQueue_.Peek()->time - scr_ < 10000) {
            EmitPack(audioQueue_.Pop());
            sent = true;
        }
        PACKDESC* v = video_.queue.Peek();
        // The group count can outlast the queue; clearing it lets the next group be taken.
        if (!v) {
            video_.emitRemaining = 0;
            break;
        }
        bool held = VideoHeld(v);
        // A group without pictures (the system-header packs before the first MPEG-2 group) has no duration
        // and so no SCR step: its packs are sent at once rather than waited for.
        if (!held && (v->time - scr_ < 40000 || step_ == 0)) {
            SendVideo(video_.queue.Pop());
            video_.emitRemaining--;
            sent = true;
        }
        if (sent)
            continue;
        // A held pack waits for the packing of the next pass; the SCR stays where it is until then.
        if (held)
            break;
        scr_ = NextDueScr(scr_, step_, v, AudioOn() ? audioQueue_.Peek() : nullptr);
    }
}

// Only ever lowers the flag: once it is 0 this method leaves it so, and SendVideo releases video
// from then on.
void MuxRunBase::ReadCaptureFlagAgain()
{
    if (captureFlag_ == 0)
        return;
    for (int i = 0; i < 3; i++) {
        captureFlag_ = ctx_->CapturePinFlag(ctx_);
        if (captureFlag_)
            break;
    }
}

// The end pack goes first, padded with zeros to a whole pack; the program end code follows as a
// delivery of just 4 bytes.
void MuxRunBase::SendClosing()
{
    if (closing_[0].sample) {
        memset(closing_[0].data, 0, packSize_);
        WriteEndPack(closing_[0].data);
        closing_[0].actualLength = packSize_;
        ctx_->Deliver(ctx_, &closing_[0]);
    }
    if (closing_[1].sample) {
        static const BYTE kProgramEnd[4] = {0, 0, 1, 0xB9};
        memcpy(closing_[1].data, kProgramEnd, 4);
        closing_[1].actualLength = 4;
        ctx_->Deliver(ctx_, &closing_[1]);
    }
}

void MuxRunBase::ReleaseEverything()
{
    window_.ReleaseAll();
    audio_.ReleaseCurrent();
    // A partly filled pack is in no queue, so it needs its own release.
    ReleaseDesc(ctx_, openAudio_.desc);
    openAudio_ = OpenAudioPack();
    ReleaseQueue(ctx_, &audioQueue_);
    video_.ReleaseAll(ctx_);
    for (PACKDESC& c : closing_)
        ReleaseDesc(ctx_, &c);
}

// An input sample as the loops may use it: a length that lies inside its buffer and data behind it.
static bool Usable(PACKDESC* d)
{
    // A length of 5000 in a buffer of 4096 becomes 4096; with a bufferSize of 0 the length is left
    // alone.
    if (d->bufferSize > 0 && d->actualLength > d->bufferSize)
        d->actualLength = d->bufferSize;
    return d->data && d->actualLength > 0;
}

bool VideoWindow::Take(PACKDESC* d)
{
    // Zeroed first, so that the release below finds no sample if the call fills nothing in.
    memset(d, 0, sizeof(*d));
    ctx_->NextVideoSample(ctx_, d);
    if (Usable(d))
        return true;
    ReleaseDesc(ctx_, d);
    return false;
}

bool VideoWindow::TakeFirst()
{
    while (ctx_->VideoCount(ctx_) > 0) {
        if (Take(&cur_)) {
            haveCur_ = true;
            curPos_ = 0;
            return true;
        }
    }
    return false;
}

void VideoWindow::ReleaseCurrent()
{
    // A carried current sample points into carry_ and holds no sample to give back.
    if (haveCur_ && !curIsCarry_)
        ReleaseDesc(ctx_, &cur_);
    memset(&cur_, 0, sizeof(cur_));
    haveCur_ = false;
    curIsCarry_ = false;
    curPos_ = 0;
}

// Returns true with more than need bytes over at most two samples. With need 2048, 10 bytes left
// and a next sample of 500, the 510 bytes move to carry_, become the current sample, and the free
// slot takes another input.
bool VideoWindow::Fill(int need)
{
    while (Left() <= need) {
        // Tested before any merging, so when input runs out the bytes held stay where they are for
        // a later call.
        if (ctx_->VideoCount(ctx_) <= 0)
            return false;
        if (haveNext_) {
            int a = CurrentLeft();
            if (a == 0) {
                ReleaseCurrent();
            } else {
                // Both together are shorter than a pack: keep their bytes and let both samples go.
                int b = next_.actualLength;
                // Source and destination overlap when the current bytes already lie in carry_. The
                // sum a + b is Left(), at most need and so below kCarrySize.
                if (curIsCarry_)
                    memmove(carry_, carry_ + curPos_, a);
                else
                    memcpy(carry_, cur_.data + curPos_, a);
                memcpy(carry_ + a, next_.data, b);
                // Both releases come after the copies, since they give up the source data, and
                // before the fields are set, since they zero the descriptors and curIsCarry_.
                ReleaseCurrent();
                ReleaseDesc(ctx_, &next_);
                next_.data = carry_;
                next_.actualLength = a + b;
                next_.bufferSize = kCarrySize;
                next_.sample = nullptr;
                curIsCarry_ = true;
            }
            cur_ = next_;
            memset(&next_, 0, sizeof(next_));
            haveCur_ = true;
            haveNext_ = false;
            curPos_ = 0;
            continue;
        }
        PACKDESC d;
        if (!Take(&d))
            continue;
        if (!haveCur_) {
            cur_ = d;
            haveCur_ = true;
            curPos_ = 0;
        } else {
            next_ = d;
            haveNext_ = true;
        }
    }
    return true;
}

void VideoWindow::Peek(BYTE* dst, int n) const
{
    int a = CurrentLeft();
    if (a > n)
        a = n;
    memcpy(dst, cur_.data + curPos_, a);
    // The rest comes from the next sample; n beyond Left() is not checked.
    if (n > a)
        memcpy(dst + a, next_.data, n - a);
}

void VideoWindow::Consume(int n)
{
    while (n > 0 && haveCur_) {
        int a = CurrentLeft();
        int take = n < a ? n : a;
        curPos_ += take;
        n -= take;
        // Once the current sample is empty it is released and the next moves up, so a pointer from
        // CurrentData() must not be used after Consume.
        if (CurrentLeft() == 0) {
            ReleaseCurrent();
            if (haveNext_) {
                cur_ = next_;
                memset(&next_, 0, sizeof(next_));
                haveCur_ = true;
                haveNext_ = false;
            }
        }
    }
}

void VideoWindow::ReleaseAll()
{
    ReleaseCurrent();
    if (haveNext_)
        ReleaseDesc(ctx_, &next_);
    haveNext_ = false;
}

bool AudioInput::TakeOne()
{
    ReleaseCurrent();
    ctx_->NextAudioSample(ctx_, &cur_);
    if (!Usable(&cur_)) {
        ReleaseDesc(ctx_, &cur_);
        return false;
    }
    haveCur_ = true;
    // The header is parsed until one is accepted; later samples go to the reader without this
    // check and keep the first frame duration.
    if (!established_) {
        if (AudioHeaderParse(cur_.data, cur_.actualLength, &info_) != 0) {
            ReleaseCurrent();
            return false;
        }
        established_ = true;
        // In 90 kHz ticks, rounded down: 1152 samples at 48000 Hz last 2160, at 44100 Hz 2351.
        frameDuration_ = (int64_t)info_.samplesPerFrame * 90000 / info_.sampleRate;
    }
    reader_.Open(cur_.data, cur_.actualLength);
    return true;
}

bool AudioInput::TakeFirst()
{
    if (ctx_->AudioCount(ctx_) <= 0)
        return false;
    return TakeOne();
}

void AudioInput::Advance()
{
    if (reader_.Left() > 0)
        return;
    while (ctx_->AudioCount(ctx_) > 0) {
        if (TakeOne())
            return;
    }
}

void AudioInput::ReleaseCurrent()
{
    if (haveCur_)
        ReleaseDesc(ctx_, &cur_);
    memset(&cur_, 0, sizeof(cur_));
    haveCur_ = false;
    // The reader must not keep pointing into a released sample; with length 0 Advance moves on to
    // the next one.
    reader_.Open(nullptr, 0);
}

bool FillAudioPack(OpenAudioPack* pack, AudioInput* audio)
{
    AudioFrameReader& r = audio->Reader();
    while (r.Left() > 0 && pack->room > 0) {
        int n = r.Next();
        if (n == 0)
            break;
        // A positive result is a frame that starts here and advances the PTS; a negative one is a
        // run of bytes that starts none, with its length negated. Zero ends the filling.
        if (n > 0) {
            if (pack->firstPending) {
                pack->pts = audio->pts;
                pack->firstPending = false;
            }
            audio->pts += audio->FrameDuration();
        } else {
            n = -n;
        }
        // The piece is cut at the end of the pack or of the sample, whichever comes first.
        int c = n < pack->room ? n : pack->room;
        if (c > r.Left())
            c = r.Left();
        memcpy(pack->desc->data + pack->pos, r.Position(), c);
        r.Consume(c);
        pack->pos += c;
        pack->room -= c;
        // Counts pieces that were copied whole; one cut short is not counted in this pack.
        if (c == n)
            pack->desc->count++;
    }
    return pack->room == 0;
}

void VideoGroups::ReleaseHead(MUXCONTEXT* ctx, int n)
{
    for (int i = 0; i < n; i++) {
        PACKDESC* d = queue.Pop();
        if (!d)
            break;
        ReleaseDesc(ctx, d);
    }
}

// Follows the order of the queue from its head, so the counts stay in step with the packs. For an
// open group of 1500 packs, the first call releases 1000 and leaves 500.
void VideoGroups::DropOldest(MUXCONTEXT* ctx)
{
    if (emitRemaining > 0) {
        ReleaseHead(ctx, emitRemaining);
        emitRemaining = 0;
    } else if (ring.count > 0) {
        ReleaseHead(ctx, EntryPacks(ring.Pop()));
    } else {
        int n = groupPacks < 1000 ? groupPacks : 1000;
        ReleaseHead(ctx, n);
        groupPacks -= n;
    }
}

void VideoGroups::PushGroup(MUXCONTEXT* ctx, DWORD entry)
{
    // The first drop may take only the rest of the group being emitted, which frees no ring entry,
    // so the test is repeated.
    while (ring.Full())
        DropOldest(ctx);
    ring.Push(entry);
}

void VideoGroups::ReleaseAll(MUXCONTEXT* ctx)
{
    ReleaseQueue(ctx, &queue);
    emitRemaining = 0;
    groupPacks = 0;
    ring = GOPRING();
}

} // namespace muxdetail

// MPEG frame rates by frame_rate_code: the period in 90 kHz ticks (the nearest whole tick for the two NTSC
// film and field rates that have none) and the rate itself.
static const struct {
    int64_t period;
    float rate;
} kFrameRates[16] = {
    {0, 0.0f},     {3754, 23.976f}, {3750, 24.0f}, {3600, 25.0f}, {3003, 29.97f}, {3000, 30.0f},
    {1800, 50.0f}, {1502, 59.94f},  {1500, 60.0f}, {0, 0.0f},     {0, 0.0f},      {0, 0.0f},
    {0, 0.0f},     {0, 0.0f},       {0, 0.0f},     {0, 0.0f},
};

int ReadVideoTiming(const BYTE* p, int len, VIDEOTIMING* timing)
{
    if (!p || len < 8 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xB3)
        return 0;
    int code = p[7] & 0x0F;
    // A period of 0 marks the codes without a rate here; timing is then left untouched.
    if (kFrameRates[code].period == 0)
        return 0;
    timing->framePeriod = kFrameRates[code].period;
    // A group's first picture is shown three frame periods after it is decoded.
    timing->ptsOffset = 3 * kFrameRates[code].period;
    timing->frameRate = kFrameRates[code].rate;
    // Twelve bits over two bytes: 2D and a high half of 0 give 720.
    timing->horizontalSize = (p[4] << 4) | (p[5] >> 4);
    // Eighteen bits in units of 400 bit/s, or 0 when the data ends before byte 10.
    timing->bitRate = len >= 11 ? ((DWORD)p[8] << 10) | ((DWORD)p[9] << 2) | (p[10] >> 6) : 0;
    return 1;
}

// Tells MPEG-2 by the extension start code right behind the sequence header. The header is 12
// bytes, plus 64 for each matrix present, so the code is looked for at 12, 76 or 140; data too
// short to reach it gives false.
bool IsMpeg2Sequence(const BYTE* p, int len)
{
    if (!p || len < 12 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xB3)
        return false;
    int off = 12;
    bool nonIntra;
    if (p[11] & 0x02) {
        // The intra matrix starts in the last bit of byte 11, so the non-intra flag is the last bit of its
        // final byte.
        off += 64;
        if (len < off)
            return false;
        nonIntra = (p[75] & 0x01) != 0;
    } else {
        nonIntra = (p[11] & 0x01) != 0;
    }
    if (nonIntra)
        off += 64;
    return len >= off + 4 && p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1 && p[off + 3] == 0xB5;
}
