#include "muxfeed.h"

#include "pesjoin/audioframe.h"
#include "pesjoin/muxloops.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

MuxFeeder::MuxFeeder(const Options& options) : opt_(options)
{
    videoRing_.resize(opt_.videoRingSize > 0 ? opt_.videoRingSize : 1);
    audioRing_.resize(opt_.audioRingSize > 0 ? opt_.audioRingSize : 1);
    pool_ = static_cast<BYTE*>(calloc((size_t)opt_.bufferCount, (size_t)opt_.bufferSize));
    bufferTags_.resize(opt_.bufferCount);
    for (int i = opt_.bufferCount - 1; i >= 0; i--) {
        bufferTags_[i] = Tag{0, i, false};
        freeBuffers_.push_back(i);
    }
    ctx_.running = &running_;
    ctx_.audioDisabled = opt_.audioDisabled ? 1 : 0;
    ctx_.videoDtsStart = opt_.videoDtsStart;
    ctx_.audioPtsStart = opt_.audioPtsStart;
    ctx_.videoRingSize = opt_.videoRingSize;
    ctx_.audioRingSize = opt_.audioRingSize;
    ctx_.videoRing = videoRing_.data();
    ctx_.audioRing = audioRing_.data();
    ctx_.GetBuffer = GetBuffer;
    ctx_.NextVideoSample = NextVideoSample;
    ctx_.VideoCount = VideoCount;
    ctx_.NextAudioSample = NextAudioSample;
    ctx_.AudioCount = AudioCount;
    ctx_.Release = Release;
    ctx_.Deliver = Deliver;
    ctx_.WaitData = WaitData;
    ctx_.VideoDropped = Dropped;
    ctx_.AudioDropped = Dropped;
    ctx_.CapturePinFlag = CapturePinFlag;
    ctx_.ClockTime = ClockTime;
    ctx_.filter = this;
}

MuxFeeder::~MuxFeeder()
{
    free(pool_);
}

int MuxFeeder::SamplesNotReleased() const
{
    int n = 0;
    for (const Tag& t : videoTags_)
        n += t.out ? 1 : 0;
    for (const Tag& t : audioTags_)
        n += t.out ? 1 : 0;
    return n;
}

size_t MuxFeeder::InputBytes() const
{
    size_t n = 0;
    for (const FeedSample& s : video_)
        n += s.len;
    if (!opt_.audioDisabled)
        for (const FeedSample& s : audio_)
            n += s.len;
    return n;
}

void MuxFeeder::RevealUpTo(int64_t t)
{
    while (videoRevealed_ < video_.size() && video_[videoRevealed_].arrival <= t)
        videoQueue_.push_back((int)videoRevealed_++);
    // With audio disabled the filter drops audio samples on arrival, so none is ever queued.
    while (!opt_.audioDisabled && audioRevealed_ < audio_.size() && audio_[audioRevealed_].arrival <= t)
        audioQueue_.push_back((int)audioRevealed_++);
}

// Moves the clock to the next arrival; false when no input is left to arrive.
bool MuxFeeder::Reveal()
{
    int64_t next = -1;
    if (videoRevealed_ < video_.size())
        next = video_[videoRevealed_].arrival;
    if (!opt_.audioDisabled && audioRevealed_ < audio_.size()) {
        int64_t a = audio_[audioRevealed_].arrival;
        if (next < 0 || a < next)
            next = a;
    }
    if (next < 0)
        return false;
    if (next > clock_)
        clock_ = next;
    RevealUpTo(clock_);
    return true;
}

void MuxFeeder::PrepareStart()
{
    if (prepared_)
        return;
    prepared_ = true;
    videoTags_.assign(video_.size(), Tag{1, 0, false});
    for (size_t i = 0; i < video_.size(); i++)
        videoTags_[i].index = (int)i;
    audioTags_.assign(audio_.size(), Tag{2, 0, false});
    for (size_t i = 0; i < audio_.size(); i++)
        audioTags_[i].index = (int)i;
    RevealUpTo(clock_);
    while ((videoQueue_.empty() || (!opt_.audioDisabled && audioQueue_.empty())) && Reveal()) {
    }
}

DWORD MuxFeeder::Run()
{
    PrepareStart();
    bool mpeg2 = false;
    DWORD profile = 0;
    if (!videoQueue_.empty()) {
        const FeedSample& first = video_[videoQueue_.front()];
        mpeg2 = IsMpeg2Sequence(first.data, first.len);
        VIDEOTIMING t = {};
        if (mpeg2 && (!ReadVideoTiming(first.data, first.len, &t) || t.horizontalSize != 480))
            profile = MUX_PROFILE_2048;
    }
    return RunLoop(mpeg2, profile);
}

DWORD MuxFeeder::RunLoop(bool mpeg2, DWORD profile)
{
    PrepareStart();
    ranMpeg2_ = mpeg2;
    ctx_.profile = profile;
    running_ = opt_.stopAtStart ? 0 : 1;
    return mpeg2 ? MuxMpeg2Loop(&ctx_) : MuxMpeg1Loop(&ctx_);
}

int MuxFeeder::GetBuffer(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    int call = f->getBufferCalls_++;
    memset(d, 0, sizeof(*d));
    bool refuse = f->opt_.failGetBufferAt >= 0 &&
                  (call == f->opt_.failGetBufferAt || (f->opt_.failAll && call > f->opt_.failGetBufferAt));
    if (refuse || f->freeBuffers_.empty())
        return 1;
    int i = f->freeBuffers_.back();
    f->freeBuffers_.pop_back();
    Tag& t = f->bufferTags_[i];
    t.out = true;
    d->bufferSize = f->opt_.bufferSize;
    d->data = f->pool_ + (size_t)i * f->opt_.bufferSize;
    d->sample = &t;
    if (++f->buffersOut_ > f->maxBuffersOut_)
        f->maxBuffersOut_ = f->buffersOut_;
    return 0;
}

void MuxFeeder::TakeSample(std::deque<int>* queue, const std::vector<FeedSample>& samples,
                           std::vector<Tag>* tags, PACKDESC* d)
{
    memset(d, 0, sizeof(*d));
    if (queue->empty())
        return;
    int i = queue->front();
    queue->pop_front();
    const FeedSample& s = samples[i];
    (*tags)[i].out = true;
    d->bufferSize = s.len;
    d->actualLength = s.len;
    d->data = const_cast<BYTE*>(s.data);
    d->sample = &(*tags)[i];
}

void MuxFeeder::NextVideoSample(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    TakeSample(&f->videoQueue_, f->video_, &f->videoTags_, d);
}

int MuxFeeder::VideoCount(MUXCONTEXT* ctx)
{
    return (int)Self(ctx)->videoQueue_.size();
}

void MuxFeeder::NextAudioSample(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    TakeSample(&f->audioQueue_, f->audio_, &f->audioTags_, d);
}

int MuxFeeder::AudioCount(MUXCONTEXT* ctx)
{
    return (int)Self(ctx)->audioQueue_.size();
}

void MuxFeeder::Release(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    Tag* t = static_cast<Tag*>(d->sample);
    if (!t || !t->out) {
        f->badReleases_++;
    } else {
        t->out = false;
        if (t->kind == 0) {
            f->freeBuffers_.push_back(t->index);
            f->buffersOut_--;
        }
    }
    memset(d, 0, sizeof(*d));
}

void MuxFeeder::Deliver(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    Tag* t = static_cast<Tag*>(d->sample);
    if (!t || t->kind != 0 || d->actualLength < 0 || d->actualLength > d->bufferSize) {
        f->badReleases_++;
    } else {
        if (f->opt_.keepOutput) {
            f->packs_.push_back(FeedPack{f->output_.size(), d->actualLength});
            f->output_.insert(f->output_.end(), d->data, d->data + d->actualLength);
        }
        if (f->opt_.sink)
            f->opt_.sink(f->opt_.sinkUser, d->data, d->actualLength);
        f->deliveredBytes_ += d->actualLength;
    }
    Release(ctx, d);
}

void MuxFeeder::WaitData(MUXCONTEXT* ctx)
{
    MuxFeeder* f = Self(ctx);
    f->waits_++;
    if (f->Reveal())
        return;
    // Nothing more will arrive: let the loop run a little longer, as a graph runs on after its sources end,
    // then stop it as the filter's Stop does.
    f->clock_ += f->opt_.drainTicks;
    if (++f->drained_ >= f->opt_.drainSteps)
        f->running_ = 0;
}

int MuxFeeder::Dropped(MUXCONTEXT*)
{
    return 0;
}

int MuxFeeder::CapturePinFlag(MUXCONTEXT* ctx)
{
    MuxFeeder* f = Self(ctx);
    f->flagReads_++;
    return f->opt_.capturePinFlag;
}

int64_t MuxFeeder::ClockTime(MUXCONTEXT* ctx)
{
    MuxFeeder* f = Self(ctx);
    int64_t t = f->clock_;
    if (f->opt_.clockFrozenAt >= 0 && t > f->opt_.clockFrozenAt)
        t = f->opt_.clockFrozenAt;
    return t * 1000 / 9;
}

// A small deterministic generator, so that every run cuts the same samples.
static unsigned NextRandom(unsigned* state)
{
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) & 0x7FFF;
}

// Unit starts: a sequence, group or picture start code that follows a picture of the unit before.
static std::vector<size_t> UnitStarts(const BYTE* data, size_t len)
{
    std::vector<size_t> starts;
    starts.push_back(0);
    bool pictureSeen = false;
    size_t i = 0;
    while (i + 3 < len) {
        // Start codes are rare: step three bytes at a time until a 0x01 byte that may close a prefix.
        BYTE c = data[i + 2];
        if (c > 1) {
            i += 3;
            continue;
        }
        if (c == 0) {
            i++;
            continue;
        }
        if (data[i] != 0 || data[i + 1] != 0) {
            i += 3;
            continue;
        }
        BYTE code = data[i + 3];
        if (code == 0xB3 || code == 0xB8 || code == 0x00) {
            if (pictureSeen && i > starts.back()) {
                starts.push_back(i);
                pictureSeen = false;
            }
            if (code == 0x00)
                pictureSeen = true;
        }
        i += 3;
    }
    return starts;
}

std::vector<FeedSample> SplitVideoFixed(const BYTE* data, size_t len, int64_t framePeriod, int bytes)
{
    std::vector<size_t> starts = UnitStarts(data, len);
    std::vector<FeedSample> out;
    if (bytes < 1)
        bytes = 1;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : len;
        int64_t arrival = (int64_t)(k + 1) * framePeriod;
        for (size_t pos = starts[k]; pos < end;) {
            size_t n = k == 0 ? end - pos : (end - pos < (size_t)bytes ? end - pos : (size_t)bytes);
            out.push_back(FeedSample{data + pos, (int)n, arrival});
            pos += n;
        }
    }
    return out;
}

std::vector<FeedSample> SplitVideo(const BYTE* data, size_t len, int64_t framePeriod, int pieces,
                                   unsigned seed)
{
    std::vector<size_t> starts = UnitStarts(data, len);
    std::vector<FeedSample> out;
    unsigned state = seed ? seed : 1;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t begin = starts[k];
        size_t end = k + 1 < starts.size() ? starts[k + 1] : len;
        int64_t arrival = (int64_t)(k + 1) * framePeriod;
        // The first unit stays whole: the filter recognises the stream from its first sample.
        if (pieces <= 1 || k == 0 || end - begin < 8) {
            out.push_back(FeedSample{data + begin, (int)(end - begin), arrival});
            continue;
        }
        size_t pos = begin;
        int n = 1 + (int)(NextRandom(&state) % pieces);
        for (int j = 0; j < n - 1 && end - pos > 4; j++) {
            size_t left = end - pos;
            size_t cut;
            switch (NextRandom(&state) % 4) {
            case 0:
                cut = 1 + NextRandom(&state) % 3; // inside the leading start code, or a sliver
                break;
            case 1:
                cut = 1 + NextRandom(&state) % 64;
                break;
            default:
                cut = 1 + ((size_t)NextRandom(&state) << 15 | NextRandom(&state)) % (left - 1);
                break;
            }
            if (cut >= left)
                cut = left - 1;
            out.push_back(FeedSample{data + pos, (int)cut, arrival});
            pos += cut;
        }
        out.push_back(FeedSample{data + pos, (int)(end - pos), arrival});
    }
    return out;
}

std::vector<FeedSample> SplitAudio(const BYTE* data, size_t len, int framesPerSample)
{
    std::vector<FeedSample> out;
    AUDIOHEADERINFO info = {};
    if (len < 4 || AudioHeaderParse(data, (int)len, &info) != 0)
        return out;
    int64_t duration = (int64_t)info.samplesPerFrame * 90000 / info.sampleRate;
    if (framesPerSample < 1)
        framesPerSample = 1;
    size_t pos = 0;
    int64_t frame = 0;
    while (pos < len) {
        size_t begin = pos;
        int frames = 0;
        while (frames < framesPerSample && pos < len) {
            int n = len - pos >= 4 ? AudioFrameLength(data + pos) : 0;
            pos = n > 0 && pos + n <= len ? pos + n : len;
            frames++;
        }
        frame += frames;
        out.push_back(FeedSample{data + begin, (int)(pos - begin), frame * duration});
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    BYTE buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes->insert(bytes->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}
