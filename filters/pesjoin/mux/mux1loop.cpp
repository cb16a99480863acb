#include "muxshared.h"
#include "pesjoin/muxheaders.h"

#include <string.h>

using namespace muxdetail;

namespace
{

// MPEG-1 sectors of the video CD shape: 2324 bytes, a 12-byte pack header, a fixed mux rate of 3528 (75
// sectors a second) and an SCR that steps by 1200 ticks per sector.
enum {
    kSectorSize = 2324,
    kPackHeaderSize = 12,
    kMuxRate = 3528,
    kScrStep = 1200,
    kPacketHeaderAt = 12,
    kVideoPayloadStart = 30, // after the fixed 18-byte packet header
    kVideoPayload = 2294,
    kVideoLookahead = 5, // a start code reaching over the end, and the 16 bits after a picture start code
    kVideoPacketLength = 2306,
    kAudioPayloadStart = 25, // after a 13-byte packet header with STD field and PTS
    kAudioPayload = 2279,    // the sector's last 20 bytes stay zero, as video CD audio sectors have them
    kAudioPacketLength = 2286,
    kAudioBacklog = 30,
    kAudioForced = 15,
    kGroupsPerDriftCheck = 30,
    kGroupsKept = 2,
    kGroupsWaitingLimit = 4,
    // A sector buffer holds the video payload and the bytes the start-code scan reads beyond it.
    kSectorBuffer = kVideoPayloadStart + kVideoPayload + kVideoLookahead,
};

class Mux1Run : public MuxRunBase
{
  public:
    explicit Mux1Run(MUXCONTEXT* ctx) : MuxRunBase(ctx) {}
    DWORD Run();

  private:
    void Start();
    bool SendSystemSector(bool audioSector);
    void PackAudio();
    void PackVideo();
    bool BuildVideoSector();
    void DriftCheck();
    void NextGroup();
    void Emit();
    void EmitSector(PACKDESC* d);
    void SendVideo(PACKDESC* d);
    void Finish();

    VIDEOTIMING timing_ = {};
    int64_t base_ = 0;
    int64_t scr_ = 0;
    int64_t lastDts_ = 0;
    int64_t pictureCount_ = 0; // pictures begun so far, decode order
    int64_t groupIndex_ = 0;   // the picture count at the last group header
    int groupCounter_ = 0;
    bool driftReferenced_ = false;
    int64_t referenceClock_ = 0;
    int64_t referenceStream_ = 0;
    int64_t picturesEmitted_ = 0;
};

DWORD Mux1Run::Run()
{
    Start();
    while (Running() && status_ == 0) {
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
        if (video_.ring.count > kGroupsWaitingLimit) {
            while (video_.ring.count > kGroupsKept)
                video_.DropOldest(ctx_);
        }
        NextGroup();
        Emit();
        if (!videoQueued && !audioQueued)
            ctx_->WaitData(ctx_);
    }
    Finish();
    return status_;
}

// A sector that only announces a stream: pack header, system header and padding.
bool Mux1Run::SendSystemSector(bool audioSector)
{
    PACKDESC d = {};
    if (!GetPackBuffer(ctx_, &d, kSectorBuffer))
        return false;
    BYTE* pk = d.data;
    int n = WritePackHeader1(pk, scr_, kMuxRate);
    SYSHEADER sh = {};
    sh.rateBound = kMuxRate;
    sh.audioBound = audioSector ? 1 : 0;
    sh.cspsFlag = 1;
    sh.audioLock = 1;
    sh.videoLock = 1;
    sh.videoBound = audioSector ? 0 : 1;
    sh.entryCount = 1;
    sh.entries[0] = audioSector ? SYSHEADERENTRY{0xC0, 0, 32} : SYSHEADERENTRY{0xE0, 1, 46};
    n += WriteSystemHeader1(pk + n, &sh);
    WritePadding1(pk + n, kSectorSize - n);
    d.actualLength = kSectorSize;
    ctx_->Deliver(ctx_, &d);
    scr_ += kScrStep;
    return true;
}

void Mux1Run::Start()
{
    video_.mpeg2 = false;
    if (!SetUpQueues()) {
        status_ = MUX1_NO_VIDEO_SECTOR;
        return;
    }
    if (!window_.TakeFirst() || !ReadVideoTiming(window_.CurrentData(), window_.CurrentLeft(), &timing_)) {
        status_ = MUX1_NO_FIRST_VIDEO;
        return;
    }
    if (!SendSystemSector(false)) {
        status_ = MUX1_NO_FIRST_SECTOR;
        return;
    }
    // The audio stream is announced when its first frame is already there; a refused first header is
    // dropped, and audio starts with the first sample that brings a usable one.
    if (AudioOn() && audio_.TakeFirst() && !SendSystemSector(true)) {
        status_ = MUX1_NO_SECOND_SECTOR;
        return;
    }
    if (!GetPackBuffer(ctx_, &closing_[0], kSectorBuffer)) {
        status_ = MUX1_NO_CLOSING_1;
        return;
    }
    if (!GetPackBuffer(ctx_, &closing_[1], kSectorBuffer)) {
        status_ = MUX1_NO_CLOSING_2;
        return;
    }
    base_ = ctx_->videoDtsStart;
    lastDts_ = base_;
    audio_.pts = ctx_->audioPtsStart;
}

void Mux1Run::PackAudio()
{
    audio_.Advance();
    if (!audio_.Established())
        return;
    if (!openAudio_.desc &&
        !OpenNextAudioPack(kSectorBuffer, kSectorSize, kAudioPayloadStart, kAudioPayload)) {
        status_ = MUX1_NO_AUDIO_SECTOR;
        return;
    }
    if (!FillAudioPack(&openAudio_, &audio_))
        return;
    PACKDESC* d = openAudio_.desc;
    PACKETHEADER1 h = {};
    h.streamId = 0xC0;
    h.packetLength = kAudioPacketLength;
    h.stdFlag = 1;
    h.stdScale = 0;
    h.stdSize = 32;
    h.ptsFlag = 1;
    h.pts = openAudio_.pts;
    WritePacketHeader1(d->data + kPacketHeaderAt, &h);
    d->time = openAudio_.pts;
    d->actualLength = kSectorSize;
    audioQueue_.Push(d);
    openAudio_ = OpenAudioPack();
}

void Mux1Run::PackVideo()
{
    while (window_.Fill(kVideoPayload + kVideoLookahead)) {
        if (video_.queue.Count() + 1 > videoLimit_) {
            // No group header for a long time: the oldest unit goes so that packing can go on.
            video_.DropOldest(ctx_);
            if (video_.queue.Count() + 1 > videoLimit_)
                break;
        }
        if (!BuildVideoSector())
            break;
    }
}

bool Mux1Run::BuildVideoSector()
{
    PACKDESC* d = NextVideoDesc();
    if (!GetPackBuffer(ctx_, d, kSectorBuffer)) {
        status_ = MUX1_NO_VIDEO_SECTOR;
        return false;
    }
    BYTE* pk = d->data;
    BYTE* p = pk + kVideoPayloadStart;
    memset(pk, 0, kVideoPayloadStart);
    window_.Peek(p, kVideoPayload + kVideoLookahead);

    int first = -1;
    int64_t decodeIndex = 0;
    int64_t groupIndexAtPicture = 0;
    bool groupBeforePicture = false;
    bool groupInSector = false;
    int pictures = 0;
    for (int i = NextStartCode(p, 0, kVideoPayload); i >= 0; i = NextStartCode(p, i + 3, kVideoPayload)) {
        BYTE code = p[i + 3];
        if (code == 0x00) {
            if (first < 0) {
                first = i;
                decodeIndex = pictureCount_;
                groupIndexAtPicture = groupIndex_;
                groupBeforePicture = groupInSector;
            }
            pictureCount_++;
            pictures++;
        } else if (code == 0xB8) {
            groupInSector = true;
            groupIndex_ = pictureCount_;
        }
    }

    PACKETHEADER1 h = {};
    h.streamId = 0xE0;
    h.packetLength = kVideoPacketLength;
    h.fixedSize = 1;
    if (first >= 0) {
        int temporalReference = (p[first + 4] << 2) | (p[first + 5] >> 6);
        int codingType = (p[first + 5] >> 3) & 7;
        if (codingType == 1 || groupBeforePicture) {
            h.stdFlag = 1;
            h.stdScale = 1;
            h.stdSize = 46;
            h.ptsFlag = 1;
            h.dtsFlag = 1;
            h.pts = (temporalReference + groupIndexAtPicture) * timing_.framePeriod + base_;
            h.dts = decodeIndex * timing_.framePeriod + base_;
            lastDts_ = h.dts;
        }
    }
    WritePacketHeader1(pk + kPacketHeaderAt, &h);
    window_.Consume(kVideoPayload);

    d->actualLength = kSectorSize;
    d->count = pictures;
    d->pictureOffset = first >= 0 ? first + kVideoPayloadStart : 0;
    d->time = lastDts_;
    video_.queue.Push(d);
    video_.groupPacks++;
    if (groupInSector) {
        if (++groupCounter_ > kGroupsPerDriftCheck) {
            DriftCheck();
            groupCounter_ = 0;
        }
        video_.PushGroup(ctx_, (DWORD)video_.groupPacks);
        video_.groupPacks = 0;
    }
    return true;
}

// The stream's picture clock against the graph clock: more than two frames apart, half the distance (in
// whole frames) moves into the time stamps.
void Mux1Run::DriftCheck()
{
    int64_t T = timing_.framePeriod;
    int64_t streamTime = pictureCount_ * T + base_;
    if (!driftReferenced_) {
        referenceClock_ = ctx_->ClockTime(ctx_);
        referenceStream_ = streamTime;
        driftReferenced_ = true;
        return;
    }
    int64_t diff = (ctx_->ClockTime(ctx_) - referenceClock_) / 1000 * 9 - (streamTime - referenceStream_);
    if (diff < -2 * T || diff > 2 * T)
        base_ += diff / T * T / 2;
}

void Mux1Run::EmitSector(PACKDESC* d)
{
    WritePackHeader1(d->data, scr_, kMuxRate);
    scr_ += kScrStep;
    ctx_->Deliver(ctx_, d);
}

void Mux1Run::SendVideo(PACKDESC* d)
{
    if (captureFlag_) {
        picturesEmitted_ += d->count;
        EmitSector(d);
    } else {
        scr_ += kScrStep;
        ReleaseDesc(ctx_, d);
    }
}

void Mux1Run::NextGroup()
{
    if (video_.emitRemaining == 0 && video_.ring.count > 0) {
        video_.emitRemaining = video_.EntryPacks(video_.ring.Pop());
        if (captureFlag_ == 0)
            captureFlag_ = ctx_->CapturePinFlag(ctx_);
    }
    if (video_.emitRemaining == 0 && audioQueue_.Count() > kAudioBacklog) {
        for (int i = 0; i < kAudioForced && audioQueue_.Count() > 0; i++)
            EmitSector(audioQueue_.Pop());
        ReadCaptureFlagAgain();
    }
}

void Mux1Run::Emit()
{
    while (video_.emitRemaining > 0 && (!AudioOn() || audioQueue_.Count() > 0)) {
        bool sent = false;
        if (AudioOn() && audioQueue_.Count() > 0 && audioQueue_.Peek()->time - scr_ < 10000) {
            EmitSector(audioQueue_.Pop());
            sent = true;
        }
        PACKDESC* v = video_.queue.Peek();
        if (!v) {
            video_.emitRemaining = 0;
            break;
        }
        if (v->time - scr_ < 40000) {
            SendVideo(video_.queue.Pop());
            video_.emitRemaining--;
            sent = true;
        }
        if (!sent)
            scr_ = NextDueScr(scr_, kScrStep, v, AudioOn() ? audioQueue_.Peek() : nullptr);
    }
}

void Mux1Run::Finish()
{
    if (picturesEmitted_ > 0) {
        // The last picture sent is completed from the queued sectors, up to the start of the next one.
        while (PACKDESC* d = video_.queue.Pop()) {
            if (d->pictureOffset == 0) {
                EmitSector(d);
                continue;
            }
            int off = d->pictureOffset;
            int cut = kSectorSize - off;
            memset(d->data + off, 0, cut);
            // The picture whose start is cut away takes its time stamps along.
            PACKETHEADER1 h = {};
            h.streamId = 0xE0;
            h.packetLength = (WORD)(kVideoPacketLength - cut);
            h.fixedSize = 1;
            WritePacketHeader1(d->data + kPacketHeaderAt, &h);
            if (cut >= 8)
                WritePadding1(d->data + off, cut);
            EmitSector(d);
            break;
        }
        if (closing_[0].sample) {
            BYTE* pk = closing_[0].data;
            int n = WritePackHeader1(pk, scr_, kMuxRate);
            PACKETHEADER1 h = {};
            h.streamId = 0xE0;
            h.packetLength = 16;
            h.fixedSize = 1;
            n += WritePacketHeader1(pk + n, &h);
            static const BYTE kSequenceEnd[4] = {0, 0, 1, 0xB7};
            memcpy(pk + n, kSequenceEnd, 4);
            n += 4;
            WritePadding1(pk + n, kSectorSize - n);
            closing_[0].actualLength = kSectorSize;
            ctx_->Deliver(ctx_, &closing_[0]);
        }
        SendProgramEnd();
    }
    ReleaseEverything();
}

} // namespace

DWORD MuxMpeg1Loop(MUXCONTEXT* ctx)
{
    Mux1Run run(ctx);
    return run.Run();
}
