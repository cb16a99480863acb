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
    kStdFieldAt = 18,        // in a video packet header: the STD field, or 0xFF stuffing when unstamped
    kPtsAt = 20,             // then PTS and DTS, when stamped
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

enum { kPictureStart = 0x00, kSequenceHeader = 0xB3, kSequenceEnd = 0xB7, kGroupHeader = 0xB8 };
enum { kCodingTypeI = 1, kCodingTypeB = 3 };

// The video packet header, always 18 bytes: with STD field, PTS and DTS, or stuffing in their place.
void WriteVideoPacketHeader(BYTE* pk, WORD packetLength, bool stamped, int64_t pts, int64_t dts)
{
    PACKETHEADER1 h = {};
    h.streamId = 0xE0;
    h.packetLength = packetLength;
    h.fixedSize = 1;
    if (stamped) {
        h.stdFlag = 1;
        h.stdScale = 1;
        h.stdSize = 46;
        h.ptsFlag = 1;
        h.dtsFlag = 1;
        h.pts = pts;
        h.dts = dts;
    }
    WritePacketHeader1(pk + kPacketHeaderAt, &h);
}

class Mux1Run : public MuxRunBase
{
  public:
    explicit Mux1Run(MUXCONTEXT* ctx) : MuxRunBase(ctx) {}

  private:
    void Start() override;
    void PackVideo() override;
    void DropBacklog() override;
    void NextGroup() override;
    void Finish() override;
    void WritePackHeader(PACKDESC* d) override;
    void WriteAudioHeader(PACKDESC* d, int64_t pts) override;
    void WriteEndPack(BYTE* pk) override;
    bool VideoHeld(const PACKDESC* d) const override { return !reorderKnown_ || d == unfinished_; }
    bool SendSystemSector(bool audioSector);
    bool BuildVideoSector();
    void DriftCheck();
    void CutBeforePicture(PACKDESC* d);

    VIDEOTIMING timing_ = {};
    int64_t base_ = 0;
    int64_t lastDts_ = 0;
    int64_t pictureCount_ = 0; // pictures begun so far, decode order
    int64_t groupIndex_ = 0;   // the picture count at the last group header
    int groupCounter_ = 0;
    bool driftReferenced_ = false;
    int64_t referenceClock_ = 0;
    int64_t referenceStream_ = 0;
    bool bPictures_ = false; // the stream has shown a B picture
    // Whether the stream has B pictures is known: it has shown one, or its first group ended without.
    // Until then no video sector leaves, so the first pictures' stamps are those of the later ones.
    bool reorderKnown_ = false;
    bool pictureOpen_ = false; // the newest picture packed has not ended yet
    // The sector in which the newest picture begins while that picture has not ended in the packed video:
    // it waits, so that a run stopped now can still end the stream before that picture.
    const PACKDESC* unfinished_ = nullptr;
};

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
    scr_ += step_;
    return true;
}

void Mux1Run::Start()
{
    packSize_ = kSectorSize;
    bufferBytes_ = kSectorBuffer;
    step_ = kScrStep;
    audioShape_ = AudioPackShape{kAudioPayloadStart, kAudioPayload, MUX1_NO_AUDIO_SECTOR};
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

void Mux1Run::WriteAudioHeader(PACKDESC* d, int64_t pts)
{
    PACKETHEADER1 h = {};
    h.streamId = 0xC0;
    h.packetLength = kAudioPacketLength;
    h.stdFlag = 1;
    h.stdScale = 0;
    h.stdSize = 32;
    h.ptsFlag = 1;
    h.pts = pts;
    WritePacketHeader1(d->data + kPacketHeaderAt, &h);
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
    if (d == unfinished_)
        unfinished_ = nullptr; // that sector was dropped, and its descriptor comes round again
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
    bool ended = false;
    int pictures = 0;
    for (int i = NextStartCode(p, 0, kVideoPayload); i >= 0; i = NextStartCode(p, i + 3, kVideoPayload)) {
        BYTE code = p[i + 3];
        if (code == kPictureStart) {
            if (first < 0) {
                first = i;
                decodeIndex = pictureCount_;
                groupIndexAtPicture = groupIndex_;
                groupBeforePicture = groupInSector;
            }
            if (((p[i + 5] >> 3) & 7) == kCodingTypeB)
                bPictures_ = reorderKnown_ = true;
            pictureCount_++;
            pictures++;
            pictureOpen_ = true;
        } else if (code == kGroupHeader || code == kSequenceHeader || code == kSequenceEnd) {
            // The picture before ends here.
            if (pictureCount_ > 0)
                reorderKnown_ = true;
            if (code == kGroupHeader) {
                groupInSector = true;
                groupIndex_ = pictureCount_;
            }
            pictureOpen_ = false;
            ended = true;
        }
    }
    if (pictures > 0)
        unfinished_ = pictureOpen_ ? d : nullptr;
    else if (ended)
        unfinished_ = nullptr;

    bool stamped = false;
    int64_t pts = 0;
    int64_t dts = 0;
    if (first >= 0) {
        int temporalReference = (p[first + 4] << 2) | (p[first + 5] >> 6);
        int codingType = (p[first + 5] >> 3) & 7;
        if (codingType == kCodingTypeI || groupBeforePicture) {
            stamped = true;
            pts = (temporalReference + groupIndexAtPicture) * timing_.framePeriod + base_;
            dts = decodeIndex * timing_.framePeriod + base_;
            lastDts_ = dts;
        }
    }
    WriteVideoPacketHeader(pk, kVideoPacketLength, stamped, pts, dts);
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

void Mux1Run::DropBacklog()
{
    if (video_.ring.count > kGroupsWaitingLimit) {
        while (video_.ring.count > kGroupsKept)
            video_.DropOldest(ctx_);
    }
}

void Mux1Run::NextGroup()
{
    if (video_.emitRemaining == 0 && video_.ring.count > 0) {
        video_.emitRemaining = video_.EntryPacks(video_.ring.Pop());
        if (captureFlag_ == 0)
            captureFlag_ = ctx_->CapturePinFlag(ctx_);
    }
    // Audio that piles up while no video goes out (none to emit, or the sector due waits for the end of its
    // picture) is forced out, so it is not lost to the audio queue's limit.
    PACKDESC* head = video_.queue.Peek();
    bool videoStill = video_.emitRemaining == 0 || (head && VideoHeld(head));
    if (videoStill && audioQueue_.Count() > kAudioBacklog) {
        for (int i = 0; i < kAudioForced && audioQueue_.Count() > 0; i++)
            EmitPack(audioQueue_.Pop());
        ReadCaptureFlagAgain();
    }
}

void Mux1Run::WritePackHeader(PACKDESC* d)
{
    BYTE* pk = d->data;
    WritePackHeader1(pk, scr_, kMuxRate);
    // A B picture is shown before the I or P picture decoded ahead of it, so with B pictures in the stream
    // every picture is shown one frame later than its temporal reference alone says. Whether the stream has
    // them is known once they are packed, and groups go out only after that, so the delay joins the stamps
    // as the sectors leave.
    if (bPictures_ && pk[kPacketHeaderAt + 3] == 0xE0 && pk[kStdFieldAt] != 0xFF) {
        int64_t pts = ReadTimeStamp(pk + kPtsAt) + timing_.framePeriod;
        int64_t dts = ReadTimeStamp(pk + kPtsAt + 5);
        WriteVideoPacketHeader(pk, kVideoPacketLength, true, pts, dts);
    }
}

void Mux1Run::WriteEndPack(BYTE* pk)
{
    WritePackHeader1(pk, scr_, kMuxRate);
    WriteVideoPacketHeader(pk, 16, false, 0, 0);
    memcpy(pk + kVideoPayloadStart, kSequenceEndCode, 4);
    WritePadding1(pk + kVideoPayloadStart + 4, kSectorSize - kVideoPayloadStart - 4);
}

// Cuts a sector just before the first picture that begins in it, and before the sequence and group headers
// in front of that picture: the bytes from there on become padding, and the picture's stamps go with it.
void Mux1Run::CutBeforePicture(PACKDESC* d)
{
    BYTE* pk = d->data;
    int off = d->pictureOffset;
    int headers = -1;
    for (int i = NextStartCode(pk, kVideoPayloadStart, off); i >= 0; i = NextStartCode(pk, i + 3, off)) {
        BYTE code = pk[i + 3];
        if (code == kSequenceHeader || code == kGroupHeader) {
            if (headers < 0)
                headers = i;
        } else if (code != 0xB2 && code != 0xB5) { // user data and extensions belong to the headers
            headers = -1;
        }
    }
    if (headers >= 0)
        off = headers;
    int cut = kSectorSize - off;
    memset(pk + off, 0, cut);
    WriteVideoPacketHeader(pk, (WORD)(kVideoPacketLength - cut), false, 0, 0);
    if (cut >= 8)
        WritePadding1(pk + off, cut);
}

void Mux1Run::Finish()
{
    if (picturesSent_ > 0) {
        // The sectors that carry on the last picture sent go out; the first one in which a later picture
        // begins is cut before it, so the video ends with a whole picture. A picture whose end has not been
        // packed was never sent (its sector waits), so the queued sectors always complete the last one.
        while (PACKDESC* d = video_.queue.Pop()) {
            if (d->count == 0) {
                EmitPack(d);
                continue;
            }
            CutBeforePicture(d);
            EmitPack(d);
            break;
        }
        SendClosing();
    }
    ReleaseEverything();
}

} // namespace

DWORD MuxMpeg1Loop(MUXCONTEXT* ctx)
{
    Mux1Run run(ctx);
    return run.Run();
}
