#include "muxshared.h"
#include "pesjoin/muxheaders.h"

#include <string.h>

using namespace muxdetail;

namespace
{

// The two pack shapes of the MPEG-2 loop: 2324-byte packs (480-pixel-wide streams, the super video CD
// sector payload) and 2048-byte packs (DVD sectors).
struct MUX2PROFILE {
    int packSize;
    int packPayload;   // after the 14-byte pack header
    DWORD muxRate;     // program_mux_rate and rate_bound, units of 50 bytes/s
    int reservedOnes;  // the pack header's five reserved bits
    BYTE pesBits;      // the six bits after '10' in every PES header
    int fullPesLength; // PES_packet_length of a full pack
    int videoPayload;  // after the 19-byte video PES header, from byte 33
    BYTE audioFlags;   // PTS, and the P-STD extension in the 2324-byte shape
    BYTE audioHeaderDataLength;
    int audioStuffing;
    int audioPayload;
    int audioPayloadStart;
    int systemEntries; // 1: two system-header packs at the start; 2: one before every group
    int systemPadding;
};

const MUX2PROFILE kProfiles[2] = {
    {2324, 2310, 6972, 0, 0x00, 2304, 2291, 0x81, 8, 0, 2293, 31, 1, 2295},
    {2048, 2034, 25200, 1, 0x0A, 2028, 2015, 0x80, 10, 5, 2015, 33, 2, 2016},
};

enum {
    kPackHeaderSize = 14,
    kVideoPayloadStart = 33,
    kVideoHeaderStuffing = 10, // a video PES header without time stamps carries ten stuffing bytes instead
    kVideoQueueLimit = 1600,   // beyond this the oldest group is dropped
    kAudioBacklog = 30,
    kGroupsPerReference = 10, // group starts that set the clock reference
    kGroupsPerCorrection = 5,
};

class Mux2Run : public MuxRunBase
{
  public:
    explicit Mux2Run(MUXCONTEXT* ctx) : MuxRunBase(ctx) {}

  private:
    // More video packs than this and the oldest group goes; packing waits for that.
    int DropLimit() const { return videoLimit_ - 2 < kVideoQueueLimit ? videoLimit_ - 2 : kVideoQueueLimit; }
    void Start() override;
    void PackVideo() override;
    void DropBacklog() override;
    void NextGroup() override;
    void Finish() override;
    void WritePackHeader(PACKDESC* d) override;
    void WriteAudioHeader(PACKDESC* d, int64_t pts) override;
    void WriteEndPack(BYTE* pk) override;
    bool BuildVideoPack();
    void StartGroup(PACKDESC** desc);
    void BuildSystemPack(PACKDESC* d, const SYSHEADERENTRY* entries, int count);
    void PopGroup();
    void AudioBacklog();

    const MUX2PROFILE* prof_ = &kProfiles[0];
    VIDEOTIMING timing_ = {};
    int64_t dts_ = 0;
    int pictureAdvance_ = 2;
    int groupPictures_ = 0;
    int groupsSinceReference_ = 0;
    int groupsSinceCorrection_ = 0;
    int64_t referenceClock_ = 0;
    int64_t referenceDts_ = 0;
};

void Mux2Run::DropBacklog()
{
    if (video_.queue.Count() > DropLimit()) {
        video_.DropOldest(ctx_);
        groupsSinceReference_ = groupsSinceCorrection_ = 0;
    }
}

void Mux2Run::Start()
{
    if ((ctx_->profile & MUX_PROFILE_2048) != 0)
        prof_ = &kProfiles[1];
    packSize_ = prof_->packSize;
    // The pack plus the three bytes the start-code scan reads beyond it.
    bufferBytes_ = prof_->packSize + 3;
    audioShape_ = AudioPackShape{prof_->audioPayloadStart, prof_->audioPayload, MUX2_NO_AUDIO_PACK};
    video_.mpeg2 = true;
    if (!SetUpQueues()) {
        status_ |= MUX2_NO_VIDEO_PACK;
        return;
    }
    if (!window_.TakeFirst() || !ReadVideoTiming(window_.CurrentData(), window_.CurrentLeft(), &timing_))
        status_ |= MUX2_NO_FIRST_VIDEO;
    if (AudioOn() && !audio_.TakeFirst())
        status_ |= MUX2_NO_FIRST_AUDIO;
    for (PACKDESC& c : closing_) {
        if (!GetPackBuffer(ctx_, &c, bufferBytes_)) {
            status_ |= MUX2_NO_CLOSING;
            break;
        }
    }
    if (prof_->systemEntries == 1) {
        // Two system-header packs open the stream; they form the group before the first group of pictures.
        static const SYSHEADERENTRY kVideoEntry = {0xE0, 1, 230};
        static const SYSHEADERENTRY kAudioEntry = {0xC0, 0, 32};
        const SYSHEADERENTRY* entries[2] = {&kVideoEntry, &kAudioEntry};
        const DWORD bits[2] = {MUX2_NO_SYSTEM_1, MUX2_NO_SYSTEM_2};
        for (int i = 0; i < 2; i++) {
            PACKDESC* d = NextVideoDesc();
            if (!GetPackBuffer(ctx_, d, bufferBytes_)) {
                status_ |= bits[i];
                continue;
            }
            BuildSystemPack(d, entries[i], 1);
            d->time = ctx_->videoDtsStart;
            video_.queue.Push(d);
            video_.groupPacks++;
        }
    }
    dts_ = ctx_->videoDtsStart;
    audio_.pts = ctx_->audioPtsStart;
}

void Mux2Run::BuildSystemPack(PACKDESC* d, const SYSHEADERENTRY* entries, int count)
{
    memset(d->data, 0, kPackHeaderSize);
    SYSHEADER sh = {};
    sh.rateBound = prof_->muxRate;
    sh.audioBound = AudioOn() ? 1 : 0;
    sh.audioLock = 1;
    sh.videoLock = 1;
    sh.videoBound = 1;
    sh.entryCount = count;
    for (int i = 0; i < count; i++)
        sh.entries[i] = entries[i];
    int n = kPackHeaderSize + WriteSystemHeader2(d->data + kPackHeaderSize, &sh);
    WritePadding2(d->data + n, prof_->systemPadding);
    d->actualLength = prof_->packSize;
}

void Mux2Run::WriteAudioHeader(PACKDESC* d, int64_t pts)
{
    PESHEADER h = {};
    h.streamId = 0xC0;
    h.packetLength = (WORD)prof_->fullPesLength;
    h.fieldBits = prof_->pesBits;
    h.flags = prof_->audioFlags;
    h.headerDataLength = prof_->audioHeaderDataLength;
    h.pts = pts;
    h.stdScale = 0;
    h.stdSize = 32;
    h.stuffing = prof_->audioStuffing;
    WritePesHeader2(d->data + kPackHeaderSize, &h);
}

void Mux2Run::PackVideo()
{
    while (window_.Fill(prof_->videoPayload + 3)) {
        if (video_.queue.Count() > DropLimit())
            break; // the drop rule makes room before more is packed
        if (!BuildVideoPack())
            break;
    }
}

// A group of pictures begins at the front of the window: time it, close the group before it and, for DVD
// sectors, put a system-header pack in front of it.
void Mux2Run::StartGroup(PACKDESC** desc)
{
    int64_t T = timing_.framePeriod;
    int64_t groupTime;
    groupsSinceReference_++;
    if (groupsSinceReference_ <= kGroupsPerReference) {
        referenceClock_ = ctx_->ClockTime(ctx_);
        referenceDts_ = dts_;
        groupTime = dts_;
    } else {
        int64_t elapsed = (ctx_->ClockTime(ctx_) - referenceClock_) / 1000 * 9;
        groupTime = referenceDts_ + (elapsed + T / 2) / T * T;
    }
    int pictures = groupPictures_ > 0xFFFF ? 0xFFFF : groupPictures_;
    int packs = video_.groupPacks > 0xFFFF ? 0xFFFF : video_.groupPacks;
    video_.PushGroup(ctx_, (DWORD)pictures << 16 | (DWORD)packs);
    video_.groupPacks = 0;
    groupPictures_ = 0;

    if (prof_->systemEntries == 2) {
        static const SYSHEADERENTRY kEntries[2] = {{0xB9, 1, 232}, {0xB8, 0, 32}};
        BuildSystemPack(*desc, kEntries, 2);
        (*desc)->time = dts_;
        video_.queue.Push(*desc);
        video_.groupPacks = 1;
        PACKDESC* d = NextVideoDesc();
        if (!GetPackBuffer(ctx_, d, bufferBytes_)) {
            status_ |= MUX2_NO_VIDEO_AFTER_SYSTEM;
            *desc = nullptr;
            return;
        }
        *desc = d;
    }

    // Every fifth group start pulls the DTS towards the graph clock, a frame at a time for small drift and at
    // once for large.
    if (++groupsSinceCorrection_ >= kGroupsPerCorrection) {
        int64_t diff = groupTime - dts_;
        if (diff > 10 * T || diff < -10 * T)
            dts_ = groupTime;
        else if (diff > T)
            dts_ += T;
        else if (diff < -T)
            dts_ -= T;
        groupsSinceCorrection_ = 0;
    }
}

bool Mux2Run::BuildVideoPack()
{
    const int payload = prof_->videoPayload;
    PACKDESC* d = NextVideoDesc();
    if (!GetPackBuffer(ctx_, d, bufferBytes_)) {
        status_ |= MUX2_NO_VIDEO_PACK;
        return false;
    }
    BYTE head[4];
    window_.Peek(head, 4);
    bool opening = IsGroupStart(head);
    if (opening) {
        StartGroup(&d);
        if (!d)
            return false;
    }
    BYTE* pk = d->data;
    BYTE* p = pk + kVideoPayloadStart;
    window_.Peek(p, payload + 3);

    // The pack ends where the next group begins, so that every group starts a pack. A pack that opens a group
    // looks for the next one only after a picture, past the sequence and group headers it begins with.
    int pictures = 0;
    int w = -1;
    bool pictureSeen = false;
    for (int i = NextStartCode(p, opening ? 4 : 0, payload); i >= 0; i = NextStartCode(p, i + 3, payload)) {
        BYTE code = p[i + 3];
        if (code == 0x00) {
            pictures++;
            pictureSeen = true;
        } else if ((code == 0xB3 || code == 0xB8) && (!opening || pictureSeen)) {
            w = i;
            break;
        }
    }
    pictureAdvance_ += pictures;
    groupPictures_ += pictures;

    int carried = w >= 0 ? w : payload;
    int y = payload - carried;
    int headerDataLength = 10;
    int stuffing = opening ? 0 : kVideoHeaderStuffing;
    int pesLength = prof_->fullPesLength;
    if (y >= 10) {
        pesLength -= y;
        WritePadding2(p + carried, y);
    } else if (y > 0) {
        // Too little room for a padding packet: the header grows by stuffing and the payload moves up.
        memmove(p + y, p, carried);
        headerDataLength += y;
        stuffing += y;
    }
    memset(pk, 0, kPackHeaderSize);
    PESHEADER h = {};
    h.streamId = 0xE0;
    h.packetLength = (WORD)pesLength;
    h.fieldBits = prof_->pesBits;
    h.flags = opening ? 0xC0 : 0;
    h.headerDataLength = (BYTE)headerDataLength;
    h.pts = dts_ + timing_.ptsOffset;
    h.dts = dts_;
    h.stuffing = stuffing;
    WritePesHeader2(pk + kPackHeaderSize, &h);
    window_.Consume(carried);

    d->actualLength = prof_->packSize;
    d->count = pictures;
    d->time = dts_;
    dts_ += timing_.framePeriod * pictureAdvance_;
    pictureAdvance_ = 0;
    video_.queue.Push(d);
    video_.groupPacks++;
    return true;
}

void Mux2Run::NextGroup()
{
    PopGroup();
    AudioBacklog();
}

void Mux2Run::PopGroup()
{
    if (video_.emitRemaining > 0 || video_.ring.count == 0)
        return;
    DWORD entry = video_.ring.Pop();
    int n = (int)(entry & 0xFFFF);
    int p = (int)(entry >> 16);
    PACKDESC* first = video_.queue.Peek();
    if (n > 0 && first && first->time < scr_) {
        video_.ReleaseHead(ctx_, n); // late: the whole group goes
    } else {
        double rate = timing_.frameRate;
        double audioBitrate = AudioOn() ? (double)audio_.Info().bitrate : 0.0;
        double packs = n + (int64_t)(audioBitrate * p / (prof_->audioPayload * rate * 8.0)) + 1;
        step_ = (int64_t)(p * 90000.0 / (rate * packs));
        video_.emitRemaining = n;
    }
    if (captureFlag_ == 0)
        captureFlag_ = ctx_->CapturePinFlag(ctx_);
}

void Mux2Run::AudioBacklog()
{
    if (video_.emitRemaining > 0 || audioQueue_.Count() <= kAudioBacklog)
        return;
    for (int i = 0; i < kAudioBacklog; i++)
        ReleaseDesc(ctx_, audioQueue_.Pop());
    groupsSinceReference_ = groupsSinceCorrection_ = 0;
    ReadCaptureFlagAgain();
}

void Mux2Run::WritePackHeader(PACKDESC* d)
{
    WritePackHeader2(d->data, scr_, prof_->muxRate, prof_->reservedOnes);
}

void Mux2Run::WriteEndPack(BYTE* pk)
{
    WritePackHeader2(pk, scr_, prof_->muxRate, prof_->reservedOnes);
    PESHEADER h = {};
    h.streamId = 0xE0;
    h.packetLength = (WORD)(prof_->packPayload - (prof_->videoPayload - 4) - 6);
    h.fieldBits = prof_->pesBits;
    h.headerDataLength = 10;
    h.stuffing = kVideoHeaderStuffing;
    WritePesHeader2(pk + kPackHeaderSize, &h);
    memcpy(pk + kVideoPayloadStart, kSequenceEndCode, 4);
    WritePadding2(pk + kVideoPayloadStart + 4, prof_->videoPayload - 4);
}

void Mux2Run::Finish()
{
    while (video_.emitRemaining > 0) {
        PACKDESC* d = video_.queue.Pop();
        if (!d)
            break;
        EmitPack(d);
        video_.emitRemaining--;
    }
    SendClosing();
    ReleaseEverything();
}

} // namespace

DWORD MuxMpeg2Loop(MUXCONTEXT* ctx)
{
    Mux2Run run(ctx);
    return run.Run();
}
