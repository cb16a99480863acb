/*
 * Plays the filter's side of the loops' callbacks. The constructor fills a context whose function
 * pointers are static methods, and these find their harness again through the context's filter
 * member. Units are queued first; then Run passes the context to RunDemuxLoop, and the callbacks
 * walk a cursor through the queue, lend one fixed output block per stream and copy what is
 * delivered. Wrong use is counted in faults_ instead of stopping the run, and the two "out"
 * counters are back at zero once everything lent has been returned. The free functions at the end
 * build stream pieces byte by byte.
 */
#include "demuxharness.h"

#include <string.h>

namespace demuxtest
{

// Rounds n up to whole pages, reserves one page more that is never committed, and places the data
// against the end of the committed part. With 4096-byte pages, n = 3072 commits 4096 of 8192
// reserved bytes and data_ is base_ + 1024. For n = 0 nothing is committed and data_ points at the
// inaccessible page itself.
GuardedBlock::GuardedBlock(size_t n)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    size_t page = si.dwPageSize;
    size_t usable = (n + page - 1) / page * page;
    reserved_ = usable + page;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, reserved_, MEM_RESERVE, PAGE_NOACCESS));
    if (base_ && usable)
        VirtualAlloc(base_, usable, MEM_COMMIT, PAGE_READWRITE);
    size_ = n;
    data_ = base_ ? base_ + usable - n : nullptr;
}

GuardedBlock::~GuardedBlock()
{
    // MEM_RELEASE demands a size of 0 and gives back the whole reservation, committed or not.
    if (base_)
        VirtualFree(base_, 0, MEM_RELEASE);
}

// The context holds the addresses of running_ and of the harness itself, so it is valid only while
// the harness stays where it was built.
DemuxHarness::DemuxHarness(const HarnessOptions& options) : opt_(options)
{
    ctx_.running = &running_;
    ctx_.videoStartDelay = opt_.videoDelay;
    ctx_.audioStartDelay = opt_.audioDelay;
    if (opt_.pesAudio)
        ctx_.flags |= DEMUX_FLAG_PES_AUDIO;
    if (opt_.pull)
        ctx_.flags |= DEMUX_FLAG_PULL;
    ctx_.GetOutputBuffer = GetOutputBuffer;
    ctx_.NextUnit = NextUnit;
    ctx_.UnitsAvailable = UnitsAvailable;
    ctx_.ReleaseUnit = ReleaseUnit;
    ctx_.DeliverOutput = DeliverOutput;
    ctx_.WaitData = WaitData;
    ctx_.filter = this;
    // The blocks are indexed by the stream constants, which must therefore be 0 and 1.
    for (GuardedBlock*& b : outBlocks_)
        b = new GuardedBlock((size_t)opt_.outputSize);
}

DemuxHarness::~DemuxHarness()
{
    for (Unit& u : units_)
        delete u.block;
    for (GuardedBlock* b : outBlocks_)
        delete b;
}

void DemuxHarness::AddUnit(const BYTE* p, size_t n)
{
    GuardedBlock* b = new GuardedBlock(n);
    // An empty vector may give a null pointer, which memcpy must not get. A unit of 0 bytes still
    // has a block, unlike one from AddEmptyUnit, so the loop sees a data pointer with length 0.
    if (n)
        memcpy(b->Data(), p, n);
    units_.push_back(Unit{b});
}

void DemuxHarness::AddUnit(const std::vector<BYTE>& bytes)
{
    AddUnit(bytes.data(), bytes.size());
}

void DemuxHarness::AddEmptyUnit()
{
    units_.push_back(Unit{nullptr});
}

// The last unit takes what is left: 5000 bytes cut at 2324 give units of 2324, 2324 and 352. n
// must not be 0, or the offset would never advance.
void DemuxHarness::AddCut(const std::vector<BYTE>& stream, size_t n)
{
    for (size_t at = 0; at < stream.size(); at += n)
        AddUnit(stream.data() + at, stream.size() - at < n ? stream.size() - at : n);
}

// Only the flag and the cursor are reset. Outputs, request numbers and counters carry on, so a
// second run replays the units and appends to the first run's results.
DWORD DemuxHarness::Run(DemuxKind kind)
{
    running_ = 1;
    next_ = 0;
    return RunDemuxLoop(kind, &ctx_);
}

std::vector<BYTE> DemuxHarness::Stream(int stream) const
{
    std::vector<BYTE> out;
    for (const OutSample& s : outputs_)
        if (s.stream == stream)
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

int DemuxHarness::Count(int stream) const
{
    int n = 0;
    for (const OutSample& s : outputs_)
        n += s.stream == stream;
    return n;
}

// The length asked for is ignored: each buffer has the size set in the options, and a loop must go
// by bufferSize. A refusal shows as a descriptor left all zero.
void DemuxHarness::GetOutputBuffer(DEMUXCONTEXT* ctx, int32_t length, DEMUXDESC* desc, int32_t stream)
{
    DemuxHarness* self = Self(ctx);
    memset(desc, 0, sizeof(*desc));
    if (stream != DEMUX_STREAM_VIDEO && stream != DEMUX_STREAM_AUDIO) {
        self->faults_++;
        return;
    }
    // Refused requests are counted too, so failVideoAt = 2 refuses the third video request and no
    // other; -1 matches none.
    int request = self->requests_[stream]++;
    if (request == (stream == DEMUX_STREAM_VIDEO ? self->opt_.failVideoAt : self->opt_.failAudioAt))
        return;
    // The loops hold at most one output sample of each stream.
    if (self->outBusy_[stream])
        self->faults_++;
    GuardedBlock* b = self->outBlocks_[stream];
    // The block is reused for each sample; the fill keeps an earlier sample's bytes from passing
    // for newly written ones.
    memset(b->Data(), 0xCD, b->Size());
    self->outBusy_[stream] = true;
    self->buffersOut_++;
    desc->bufferSize = (int32_t)b->Size();
    desc->data = b->Data();
    desc->sample = b;
}

void DemuxHarness::NextUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    DemuxHarness* self = Self(ctx);
    memset(desc, 0, sizeof(*desc));
    if (self->next_ >= self->units_.size()) {
        self->faults_++; // taken while none was available
        return;
    }
    Unit& u = self->units_[self->next_++];
    // The cursor has moved on, but nothing was lent, so unitsOut_ stays as it is; releasing the
    // null descriptor leaves it alone too.
    if (!u.block)
        return;
    self->unitsOut_++;
    desc->bufferSize = (int32_t)u.block->Size();
    desc->validLength = (int32_t)u.block->Size();
    desc->data = u.block->Data();
    // Only a token: ReleaseUnit compares it and never follows it.
    desc->sample = &u;
}

int DemuxHarness::UnitsAvailable(DEMUXCONTEXT* ctx)
{
    DemuxHarness* self = Self(ctx);
    return (int)(self->units_.size() - self->next_);
}

// Takes back units and undelivered output buffers alike, telling them apart by the sample pointer.
// The descriptor is cleared, so releasing the same one again does nothing.
void DemuxHarness::ReleaseUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    DemuxHarness* self = Self(ctx);
    for (int s = 0; s < 2; ++s) {
        if (desc->sample == self->outBlocks_[s]) {
            if (!self->outBusy_[s])
                self->faults_++;
            self->outBusy_[s] = false;
            self->buffersOut_--;
            memset(desc, 0, sizeof(*desc));
            return;
        }
    }
    if (desc->sample)
        self->unitsOut_--;
    memset(desc, 0, sizeof(*desc));
}

void DemuxHarness::DeliverOutput(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    DemuxHarness* self = Self(ctx);
    int s = desc->stream;
    bool ours = (s == DEMUX_STREAM_VIDEO || s == DEMUX_STREAM_AUDIO) && desc->sample == self->outBlocks_[s] &&
                self->outBusy_[s] && desc->data == self->outBlocks_[s]->Data();
    // validLength is checked against bufferSize, which the loop could have changed, so bufferSize
    // must also still equal the block's real size.
    if (!ours || desc->validLength < 0 || desc->validLength > desc->bufferSize ||
        desc->bufferSize != (int32_t)self->outBlocks_[s]->Size()) {
        self->faults_++;
    } else {
        OutSample out;
        out.stream = s;
        out.timed = desc->timeValid != 0;
        out.start = desc->startTime;
        out.bytes.assign(desc->data, desc->data + desc->validLength);
        self->outputs_.push_back(out);
    }
    // Comes after the copy, since the block may be refilled at the next request; a faulty delivery
    // is released as well.
    ReleaseUnit(ctx, desc);
}

void DemuxHarness::WaitData(DEMUXCONTEXT* ctx)
{
    DemuxHarness* self = Self(ctx);
    self->waits_++;
    // Nothing more will come: the filter stops.
    if (self->next_ >= self->units_.size())
        self->running_ = 0;
}

// ---------------------------------------------------------------------------------------------------------

std::vector<BYTE> Stamp(int prefix, int64_t ticks)
{
    // The 33 bits are split 3, 8, 7, 8, 7, with a marker 1 as the lowest bit of the first, third
    // and fifth bytes. Prefix 2 with 180000 ticks gives 21 00 0B 7E 41.
    std::vector<BYTE> b(5);
    b[0] = (BYTE)(prefix << 4 | ((ticks >> 30) & 7) << 1 | 1);
    b[1] = (BYTE)(ticks >> 22);
    b[2] = (BYTE)(((ticks >> 15) & 0x7F) << 1 | 1);
    b[3] = (BYTE)(ticks >> 7);
    b[4] = (BYTE)((ticks & 0x7F) << 1 | 1);
    return b;
}

std::vector<BYTE> PackHeader2(int64_t scr)
{
    std::vector<BYTE> b = {0x00, 0x00, 0x01, 0xBA};
    // '01', SCR 32..30, marker, 29..15, marker, 14..0, marker, extension 0, marker; mux rate, '11', stuffing 0.
    b.push_back((BYTE)(0x44 | ((scr >> 30) & 7) << 3 | ((scr >> 28) & 3)));
    b.push_back((BYTE)(scr >> 20));
    b.push_back((BYTE)(((scr >> 15) & 0x1F) << 3 | 0x04 | ((scr >> 13) & 3)));
    b.push_back((BYTE)(scr >> 5));
    b.push_back((BYTE)((scr & 0x1F) << 3 | 0x04));
    b.push_back(0x01);
    b.push_back(0x01);
    b.push_back(0x89);
    b.push_back(0xC3);
    b.push_back(0xF8);
    return b;
}

std::vector<BYTE> PackHeader1(int64_t scr)
{
    std::vector<BYTE> b = {0x00, 0x00, 0x01, 0xBA};
    // An MPEG-1 SCR has the layout of a PTS with prefix 2.
    std::vector<BYTE> s = Stamp(2, scr);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0x80);
    b.push_back(0x1B);
    b.push_back(0x91);
    return b;
}

std::vector<BYTE> Pes2(BYTE id, int64_t pts, const std::vector<BYTE>& payload, int stuffing)
{
    std::vector<BYTE> header;
    if (pts >= 0)
        header = Stamp(2, pts);
    header.insert(header.end(), (size_t)stuffing, 0xFF);
    // The length counts what follows its own field: two flag bytes, the header-size byte, the
    // header and the payload. A PTS, 2 stuffing bytes and 100 payload bytes give 3 + 7 + 100 =
    // 110.
    size_t length = 3 + header.size() + payload.size();
    std::vector<BYTE> b = {0x00, 0x00, 0x01, id, (BYTE)(length >> 8), (BYTE)length, 0x80,
                           (BYTE)(pts >= 0 ? 0x80 : 0x00), (BYTE)header.size()};
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

std::vector<BYTE> Padding(int n)
{
    // n includes the 6 bytes of start code and length, so it must be at least 6.
    std::vector<BYTE> b = {0x00, 0x00, 0x01, 0xBE, (BYTE)((n - 6) >> 8), (BYTE)(n - 6)};
    b.resize((size_t)n, 0xFF);
    return b;
}

std::vector<BYTE> Sector1(BYTE id, int stampPrefix, int64_t pts, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> b = PackHeader1();
    bool video = id == 0xE0;
    int header = video ? 18 : 13;
    // The header size includes the 6 bytes before the counted part. A 2000-byte video payload
    // gives length 2012 and, with the 12-byte pack header, 2030 bytes, leaving 294 for padding.
    size_t length = header - 6 + payload.size();
    // The STD buffer field: scale 1, 46 KB for video; scale 0, 4 KB for audio.
    BYTE std0 = video ? 0x60 : 0x40, std1 = video ? 0x2E : 0x20;
    b.insert(b.end(), {0x00, 0x00, 0x01, id, (BYTE)(length >> 8), (BYTE)length, std0, std1});
    std::vector<BYTE> stamps;
    // PTS and DTS take 10 bytes, which after the 8 fixed ones just fill the video header's 18; the
    // 13-byte audio header has room for a PTS alone.
    if (stampPrefix == 3) {
        stamps = Stamp(3, pts);
        std::vector<BYTE> dts = Stamp(1, pts - 3600);
        stamps.insert(stamps.end(), dts.begin(), dts.end());
    } else if (stampPrefix == 2) {
        stamps = Stamp(2, pts);
    } else {
        stamps = {0x0F};
    }
    // The fixed-size header: 0xFF stuffing in front of the stamps up to the header's size.
    b.insert(b.end(), (size_t)(header - 8 - (int)stamps.size()), 0xFF);
    b.insert(b.end(), stamps.begin(), stamps.end());
    b.insert(b.end(), payload.begin(), payload.end());
    if (b.size() < 2324) {
        std::vector<BYTE> pad = Padding((int)(2324 - b.size()));
        b.insert(b.end(), pad.begin(), pad.end());
    }
    return b;
}

std::vector<BYTE> Payload(int n, int startCodeAt, BYTE code)
{
    std::vector<BYTE> b((size_t)n);
    // The values run from 0x40 to 0x7C and are never 0, so the filler cannot form a start code by
    // itself.
    for (int i = 0; i < n; ++i)
        b[i] = (BYTE)(0x40 + i % 61);
    // A start code that would not fit whole is left out: with n = 10, offset 6 is the last that
    // works.
    if (startCodeAt >= 0 && startCodeAt + 4 <= n) {
        b[startCodeAt] = 0;
        b[startCodeAt + 1] = 0;
        b[startCodeAt + 2] = 1;
        b[startCodeAt + 3] = code;
    }
    return b;
}

std::vector<BYTE> Cat(std::vector<std::vector<BYTE>> parts)
{
    std::vector<BYTE> out;
    for (const std::vector<BYTE>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace demuxtest
