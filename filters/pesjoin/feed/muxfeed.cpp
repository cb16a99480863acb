/*
 * Runs the multiplexing loops outside the filter by answering their callbacks from a simulated
 * input and a virtual clock. Samples are pulled from two sources, queued once the clock reaches
 * their arrival, lent to the loop and given back to their source on release; output packs come
 * from a fixed pool and return to it after delivery. The clock moves only while the start is
 * prepared and when the loop waits for data, so a run does not depend on real time. The rest cuts
 * whole streams in memory into samples for such runs.
 */
#include "muxfeed.h"

#include "pesjoin/audioframe.h"
#include "pesjoin/muxloops.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

MuxFeeder::MuxFeeder(const Options& options) : opt_(options)
{
    // The vectors get at least one byte even for a ring size of 0, while the context is given the
    // size as set in the options.
    videoRing_.resize(opt_.videoRingSize > 0 ? opt_.videoRingSize : 1);
    audioRing_.resize(opt_.audioRingSize > 0 ? opt_.audioRingSize : 1);
    pool_ = static_cast<BYTE*>(calloc((size_t)opt_.bufferCount, (size_t)opt_.bufferSize));
    bufferTags_.resize(opt_.bufferCount);
    // Filled from the top down because GetBuffer takes from the back, so buffer 0 goes out first.
    for (int i = opt_.bufferCount - 1; i >= 0; i--) {
        bufferTags_[i] = Tag{0, i, false};
        freeBuffers_.push_back(i);
    }
    // The loop watches running_ through this pointer, which is how WaitData can stop it. The
    // context points into this object, so the object must stay where it is while the loop runs.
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
    // Arrived samples the loop never took, as the filter releases what is left in its lists.
    for (Stream* st : {&video_, &audio_}) {
        for (Held* h : st->queue)
            Finished(h);
        st->queue.clear();
        // A pending sample was already pulled from its source but has not arrived, so it is in no
        // queue and has to be given back separately. The sources must therefore outlive the
        // feeder.
        if (st->havePending && st->source)
            st->source->Done(st->pending);
    }
    free(pool_);
}

bool MuxFeeder::ListSource::Next(FeedSample* s)
{
    if (next_ >= samples_.size())
        return false;
    *s = samples_[next_++];
    return true;
}

// Call this before the run: PrepareStart puts the built-in list in place of a source that is still
// null, and a sample already pulled would otherwise go back to the wrong source.
void MuxFeeder::SetSources(FeedSource* video, FeedSource* audio)
{
    video_.source = video;
    audio_.source = audio;
}

bool MuxFeeder::Stream::NextArrival(int64_t* t)
{
    // Looks one sample ahead and keeps it in pending until Arrive takes it, so repeated calls
    // return the same arrival. Once a source has returned false it is not asked again.
    if (!havePending && !ended && source) {
        havePending = source->Next(&pending);
        ended = !havePending;
    }
    if (havePending)
        *t = pending.arrival;
    return havePending;
}

void MuxFeeder::Arrive(Stream* st, int kind)
{
    // Kept for the whole run (a few dozen bytes a sample), so a second release of a sample is still seen.
    held_.emplace_back();
    // The queue and the loop's descriptors keep this pointer, so held_ must be a container whose
    // elements stay in place as it grows.
    Held* h = &held_.back();
    h->tag = Tag{kind, 0, false};
    h->sample = st->pending;
    h->stream = st;
    st->havePending = false;
    st->arrivedBytes += h->sample.len;
    st->queue.push_back(h);
}

void MuxFeeder::Finished(Held* h)
{
    if (h->stream->source)
        h->stream->source->Done(h->sample);
}

void MuxFeeder::RevealUpTo(int64_t t)
{
    int64_t a;
    // Only the head of a stream is compared, so arrivals must not decrease within a source; a late
    // one would hold back those behind it.
    while (video_.NextArrival(&a) && a <= t)
        Arrive(&video_, 1);
    // With audio disabled the filter drops audio samples on arrival, so none is ever queued.
    while (!opt_.audioDisabled && audio_.NextArrival(&a) && a <= t)
        Arrive(&audio_, 2);
}

// Moves the clock to the next arrival; false when no input is left to arrive.
bool MuxFeeder::Reveal()
{
    // Arrivals must not be negative, as -1 stands for no input. With video next at 3600 and audio
    // at 2160, the clock goes to 2160 and only the audio sample is queued.
    int64_t next = -1;
    int64_t a;
    if (video_.NextArrival(&a))
        next = a;
    if (!opt_.audioDisabled && audio_.NextArrival(&a) && (next < 0 || a < next))
        next = a;
    if (next < 0)
        return false;
    if (next > clock_)
        clock_ = next;
    RevealUpTo(clock_);
    return true;
}

void MuxFeeder::PrepareStart()
{
    // Run and RunLoop both call this, and the second call must not move the clock again.
    if (prepared_)
        return;
    prepared_ = true;
    if (!video_.source)
        video_.source = &videoList_;
    if (!audio_.source)
        audio_.source = &audioList_;
    RevealUpTo(clock_);
    // Reveal does the work of this loop. It stops when each enabled stream has a sample or nothing
    // is left, so an enabled audio stream without any samples lets the whole video arrive before
    // the loop starts.
    while ((video_.queue.empty() || (!opt_.audioDisabled && audio_.queue.empty())) && Reveal()) {
    }
}

DWORD MuxFeeder::Run()
{
    PrepareStart();
    bool mpeg2 = false;
    DWORD profile = 0;
    if (!video_.queue.empty()) {
        const FeedSample& first = video_.queue.front()->sample;
        // Only the first sample is examined, so it has to hold the complete sequence header.
        // Without video the MPEG-1 loop runs with profile 0.
        mpeg2 = IsMpeg2Sequence(first.data, first.len);
        VIDEOTIMING t = {};
        // An MPEG-2 stream keeps profile 0 only when its width is read as 480; a width of 720 or
        // an unreadable header selects MUX_PROFILE_2048.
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
    // Refused calls count too, so failGetBufferAt is a call index from 0. With 5, the sixth call
    // fails, and with failAll every later one as well; a negative value refuses none.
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

void MuxFeeder::TakeSample(Stream* st, PACKDESC* d)
{
    memset(d, 0, sizeof(*d));
    // With nothing queued the loop gets a zeroed descriptor, whose null sample marks it as empty.
    if (st->queue.empty())
        return;
    Held* h = st->queue.front();
    st->queue.pop_front();
    h->tag.out = true;
    d->bufferSize = h->sample.len;
    d->actualLength = h->sample.len;
    // The loop reads the source's own bytes without a copy, so Done has to wait until the sample
    // is released.
    d->data = const_cast<BYTE*>(h->sample.data);
    d->sample = h; // its tag comes first
    samplesOut_++;
}

void MuxFeeder::NextVideoSample(MUXCONTEXT* ctx, PACKDESC* d)
{
    Self(ctx)->TakeSample(&Self(ctx)->video_, d);
}

int MuxFeeder::VideoCount(MUXCONTEXT* ctx)
{
    return (int)Self(ctx)->video_.queue.size();
}

void MuxFeeder::NextAudioSample(MUXCONTEXT* ctx, PACKDESC* d)
{
    Self(ctx)->TakeSample(&Self(ctx)->audio_, d);
}

int MuxFeeder::AudioCount(MUXCONTEXT* ctx)
{
    return (int)Self(ctx)->audio_.queue.size();
}

void MuxFeeder::Release(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    // Pool buffers and input samples both start with a Tag, so the kind can be read before the
    // pointer is cast to Held. Tag must remain the first member there.
    Tag* t = static_cast<Tag*>(d->sample);
    // A null or repeated release is only counted. Putting a buffer on the free list twice would
    // hand the same memory to two packs.
    if (!t || !t->out) {
        f->badReleases_++;
    } else {
        t->out = false;
        if (t->kind == 0) {
            f->freeBuffers_.push_back(t->index);
            f->buffersOut_--;
        } else {
            f->samplesOut_--;
            f->Finished(static_cast<Held*>(d->sample));
        }
    }
    memset(d, 0, sizeof(*d));
}

void MuxFeeder::Deliver(MUXCONTEXT* ctx, PACKDESC* d)
{
    MuxFeeder* f = Self(ctx);
    Tag* t = static_cast<Tag*>(d->sample);
    // Only pool buffers with a length that fits may be delivered. A bad descriptor is counted but
    // still passed to Release, so a null sample adds two to badReleases_.
    if (!t || t->kind != 0 || d->actualLength < 0 || d->actualLength > d->bufferSize) {
        f->badReleases_++;
    } else {
        if (f->opt_.keepOutput) {
            // The pack's offset is the output size before its bytes are appended, so this has to
            // come before the insert.
            f->packs_.push_back(FeedPack{f->output_.size(), d->actualLength});
            f->output_.insert(f->output_.end(), d->data, d->data + d->actualLength);
        }
        // The buffer returns to the pool right after this, so the sink must copy or write the
        // bytes before it returns.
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
    // With drainSteps 3, the third wait without input stops the loop; 0 and 1 both stop it at the
    // first.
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
    // Only the reported time is held back. clock_ goes on, so samples still arrive.
    if (f->opt_.clockFrozenAt >= 0 && t > f->opt_.clockFrozenAt)
        t = f->opt_.clockFrozenAt;
    // Converts 90 kHz ticks to units of 100 ns: 3600 ticks become 400000, or 40 ms. Multiplying
    // first keeps the fraction that dividing first would lose.
    return t * 1000 / 9;
}

// A small deterministic generator, so that every run cuts the same samples.
static unsigned NextRandom(unsigned* state)
{
    *state = *state * 1103515245u + 12345u;
    // Takes the higher bits, as the low bits of such a generator repeat after short periods. The
    // result is 0 to 32767.
    return (*state >> 16) & 0x7FFF;
}

bool UnitScanner::Next(const BYTE* p, int64_t base, int64_t end, int64_t* start)
{
    // A start code needs four bytes, and with fewer the stop pointer below would lie before the
    // data.
    if (end - base < 4)
        return false;
    // Walks a pointer: a whole recording passes here, and 64-bit offsets cost a 32-bit build dearly.
    const BYTE* q = p + (pos_ > base ? pos_ - base : 0);
    const BYTE* stop = p + (end - base) - 3;
    while (q < stop) {
        // Start codes are rare: step three bytes at a time until a 0x01 byte that may close a prefix.
        BYTE c = q[2];
        // A byte above 1 is no part of a 00 00 01 prefix, so none can begin at q, q+1 or q+2. A
        // zero may belong to a prefix beginning one or two bytes on, hence the single step below.
        if (c > 1) {
            q += 3;
            continue;
        }
        if (c == 0) {
            q++;
            continue;
        }
        if (q[0] != 0 || q[1] != 0) {
            q += 3;
            continue;
        }
        BYTE code = q[3];
        int64_t i = base + (q - p);
        q += 3;
        if (code == 0xB3 || code == 0xB8 || code == 0x00) {
            // Headers belong to the picture after them, so only the first such code after a
            // picture opens a unit. In the order B3, B8, 00, 00, B8, 00, units begin at the second
            // 00 and at the second B8.
            bool found = pictureSeen_ && i > last_;
            if (found) {
                last_ = i;
                pictureSeen_ = false;
            }
            // Set after the flag was cleared above, so a picture that opens a unit also counts as
            // that unit's picture.
            if (code == 0x00)
                pictureSeen_ = true;
            if (found) {
                pos_ = base + (q - p);
                *start = i;
                return true;
            }
        }
    }
    // The last bytes may hold the beginning of a start code. The next call resumes here, so the
    // caller must keep the data from this offset on.
    pos_ = base + (q - p);
    return false;
}

// Unit starts: a sequence, group or picture start code that follows a picture of the unit before.
static std::vector<size_t> UnitStarts(const BYTE* data, size_t len)
{
    std::vector<size_t> starts;
    // Offset 0 is always a start, whatever the data begins with and even when it is empty.
    starts.push_back(0);
    UnitScanner scan;
    int64_t start;
    while (scan.Next(data, 0, (int64_t)len, &start))
        starts.push_back((size_t)start);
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
            // The first unit stays whole. Later ones are cut without crossing into the next unit:
            // 4500 bytes at 2000 give 2000, 2000 and 500, all with the same arrival.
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
    // Seeds 0 and 1 therefore give the same cuts.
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
        // The unit is cut into at most this many pieces, from 1 to pieces. The loop ends sooner
        // when 4 bytes or fewer are left.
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
                // Two 15-bit values are joined to 30 bits, so that cuts can fall beyond the first
                // 32768 bytes of a large unit.
                cut = 1 + ((size_t)NextRandom(&state) << 15 | NextRandom(&state)) % (left - 1);
                break;
            }
            // Leaves at least one byte for the piece after the loop, so a cut of 64 with 10 bytes
            // left becomes 9.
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
    // The first header sets the duration for the whole stream. At 48000 Hz and 1152 samples a
    // frame lasts 2160 ticks, so samples of two frames arrive at 4320, 8640 and so on.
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
            // An unusable header or a cut last frame takes all the remaining data as one frame, so
            // the loop always moves on.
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
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. On an
    // error, bytes holds what was read up to then.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}
