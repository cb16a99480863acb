#include "mpaudio/mpaudio.h"

#include "bits.h"
#include "filterbank.h"
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mpaudio {
namespace detail {

struct DecoderState {
    std::vector<uint8_t> buf;
    size_t pos = 0;
    bool ended = false;
    DecoderCounts counts;
    bool haveStream = false;  // a frame was decoded: its layer and rate say what belongs to the stream
    int streamLayer = 0, streamRate = 0;
    bool locked = false;      // the buffer position is where the last decoded frame ended
    SynthesisFilter synth[kMaxChannels];
    float sub[kMaxChannels][AnalysisFilter::kMaxBlocks * kSubbands];
    int16_t discard[kMaxSamplesPerFrame * kMaxChannels];  // output of a caller that wants only the counts
};

} // namespace detail

using namespace detail;

namespace {

// Why a frame's contents are refused. Each is a sign of damage: a valid encoder writes none of them.
enum class FrameFault { None, Overrun, Crc, ForbiddenAllocation, ForbiddenScaleFactor, ForbiddenCode };

struct FrameLayout {
    const AllocTable* table;
    int sblimit;
    int bound;
    int nch;
};

FrameLayout LayoutOf(const FrameInfo& info)
{
    FrameLayout l;
    l.nch = info.channels;
    l.table = info.layer == 1 ? &Layer1Table() : &Layer2Table(info.sampleRateHz, info.bitRateKbps / l.nch);
    l.sblimit = l.table->sblimit;
    l.bound = info.mode == ChannelMode::JointStereo ? std::min(IntensityBound(info.modeExtension), l.sblimit)
                                                     : l.sblimit;
    return l;
}

// Reads one code of a class: the code word, split into three samples when grouped. False for a code the
// class never produces (a grouped word beyond levels^3 - 1, or the all-ones code of 2^n - 1 steps).
bool ReadCodes(BitReader& r, const QuantClass& q, int count, int* codes)
{
    if (q.grouped) {
        uint32_t word = r.Get(q.codeBits);
        for (int k = 0; k < 3; k++) {
            codes[k] = (int)(word % (uint32_t)q.levels);
            word /= (uint32_t)q.levels;
        }
        return word == 0;
    }
    for (int k = 0; k < count; k++) {
        codes[k] = (int)r.Get(q.codeBits);
        if (codes[k] >= q.levels)
            return false;
    }
    return true;
}

// A code back to a sample: steps of 2 / levels around the middle code, times the scale factor.
inline float Dequantise(int code, const QuantClass& q, float scale)
{
    return ((float)code - 0.5f * (float)(q.levels - 1)) * (2.0f / (float)q.levels) * scale;
}

// Reads the side information, scale factors and samples of a Layer I or II frame into s.sub.
FrameFault ReadFrame(const uint8_t* frame, const FrameInfo& info, DecoderState& s)
{
    const FrameLayout l = LayoutOf(info);
    const bool layer1 = info.layer == 1;
    const int blocks = layer1 ? 12 : 36;
    BitReader r(frame, (uint32_t)info.frameBytes);
    r.Get(32);
    const uint32_t storedCrc = info.crc ? r.Get(16) : 0;

    int alloc[kMaxChannels][kSubbands] = {};
    int scfsi[kMaxChannels][kSubbands] = {};
    int scale[kMaxChannels][kSubbands][3] = {};
    const uint32_t sideStart = r.BitPos();
    for (int sb = 0; sb < l.sblimit; sb++) {
        const AllocRow* row = l.table->row[sb];
        if (sb < l.bound) {
            for (int ch = 0; ch < l.nch; ch++)
                alloc[ch][sb] = (int)r.Get(row->nbal);
        } else {
            alloc[0][sb] = alloc[1][sb] = (int)r.Get(row->nbal);
        }
        for (int ch = 0; ch < l.nch; ch++)
            if (row->classOf[alloc[ch][sb]] < 0 && alloc[ch][sb] != 0)
                return FrameFault::ForbiddenAllocation;
    }
    if (!layer1)
        for (int sb = 0; sb < l.sblimit; sb++)
            for (int ch = 0; ch < l.nch; ch++)
                if (alloc[ch][sb])
                    scfsi[ch][sb] = (int)r.Get(2);
    if (r.Overrun())
        return FrameFault::Overrun;
    if (info.crc && FrameCrc(frame, r.BitPos() - sideStart) != storedCrc)
        return FrameFault::Crc;

    for (int sb = 0; sb < l.sblimit; sb++) {
        for (int ch = 0; ch < l.nch; ch++) {
            if (!alloc[ch][sb])
                continue;
            int* sf = scale[ch][sb];
            if (layer1) {
                sf[0] = (int)r.Get(6);
                continue;
            }
            switch (scfsi[ch][sb]) {
            case 0:
                sf[0] = (int)r.Get(6), sf[1] = (int)r.Get(6), sf[2] = (int)r.Get(6);
                break;
            case 1:
                sf[0] = sf[1] = (int)r.Get(6), sf[2] = (int)r.Get(6);
                break;
            case 2:
                sf[0] = sf[1] = sf[2] = (int)r.Get(6);
                break;
            default:
                sf[0] = (int)r.Get(6), sf[1] = sf[2] = (int)r.Get(6);
                break;
            }
            for (int p = 0; p < 3; p++)
                if (sf[p] >= kScaleFactorCount)
                    return FrameFault::ForbiddenScaleFactor;
        }
    }

    for (int ch = 0; ch < l.nch; ch++)
        std::memset(s.sub[ch], 0, sizeof(float) * (size_t)(blocks * kSubbands));
    const int perCode = layer1 ? 1 : 3;
    for (int first = 0; first < blocks; first += perCode) {
        const int part = first / 12;
        for (int sb = 0; sb < l.sblimit; sb++) {
            const bool shared = sb >= l.bound;
            const int chans = shared ? 1 : l.nch;
            for (int ch = 0; ch < chans; ch++) {
                const int a = alloc[ch][sb];
                if (!a)
                    continue;
                const QuantClass& q = kQuantClass[l.table->row[sb]->classOf[a]];
                int codes[3];
                if (!ReadCodes(r, q, perCode, codes))
                    return FrameFault::ForbiddenCode;
                // Intensity stereo: one set of samples, each channel at its own scale.
                const int outFirst = shared ? 0 : ch, outLast = shared ? l.nch - 1 : ch;
                for (int oc = outFirst; oc <= outLast; oc++) {
                    const float sf = kScaleFactor[scale[oc][sb][part]];
                    for (int k = 0; k < perCode; k++)
                        s.sub[oc][kSubbands * (first + k) + sb] = Dequantise(codes[k], q, sf);
                }
            }
        }
    }
    return r.Overrun() ? FrameFault::Overrun : FrameFault::None;
}

void Synthesise(DecoderState& s, const FrameInfo& info, int16_t* pcm)
{
    const int blocks = info.samplesPerChannel / kSubbands;
    const int nch = info.channels;
    for (int ch = 0; ch < nch; ch++) {
        for (int t = 0; t < blocks; t++) {
            float out[kSubbands];
            s.synth[ch].Run(s.sub[ch] + kSubbands * t, out);
            int16_t* dst = pcm + (size_t)(t * kSubbands * nch + ch);
            for (int j = 0; j < kSubbands; j++) {
                const long v = std::lrint(out[j] * 32768.0f);
                dst[j * nch] = (int16_t)std::max(-32768L, std::min(32767L, v));
            }
        }
    }
}

bool SameStream(const FrameInfo& a, const FrameInfo& b)
{
    return a.layer == b.layer && a.sampleRateHz == b.sampleRateHz;
}

// Whether what follows a frame confirms it: the header of a frame of the same stream, a tag, or (once the
// stream has ended) nothing that could still be a frame of it.
bool Confirmed(const DecoderState& s, const FrameInfo& info, const uint8_t* next, size_t left)
{
    if (left < 4)
        return s.ended;
    FrameInfo n;
    if (ParseFrameHeader(next, &n) && SameStream(n, info))
        return true;
    if (std::memcmp(next, "TAG", 3) == 0 || std::memcmp(next, "ID3", 3) == 0)
        return true;
    if (!s.ended)
        return false;
    for (size_t i = 1; i + 4 <= left; i++)
        if (ParseFrameHeader(next + i, &n) && SameStream(n, info))
            return false;
    return true;
}

// Whether a frame of the stream, itself followed by one, starts inside [p + 1, p + size): then the frame at p
// was cut short and runs into it. A lone sync word inside the frame's data proves nothing, unless what
// follows it is not here yet.
bool FrameStartsWithin(const DecoderState& s, const FrameInfo& info, const uint8_t* p, size_t size, size_t avail)
{
    FrameInfo n, after;
    for (size_t i = 1; i < size; i++) {
        if (p[i] != 0xFF || !ParseFrameHeader(p + i, &n) || !SameStream(n, info))
            continue;
        const size_t next = i + (size_t)n.frameBytes;
        if (next + 4 > avail)
            return !s.ended || next <= avail;
        if (ParseFrameHeader(p + next, &after) && SameStream(after, info))
            return true;
    }
    return false;
}

} // namespace

Decoder::Decoder() : s_(new DecoderState()) {}
Decoder::~Decoder() = default;

void Decoder::Feed(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return;
    DecoderState& s = *s_;
    if (s.pos > 0 && s.pos >= s.buf.size() / 2) {
        s.buf.erase(s.buf.begin(), s.buf.begin() + (std::ptrdiff_t)s.pos);
        s.pos = 0;
    }
    s.buf.insert(s.buf.end(), data, data + size);
    s.ended = false;
}

void Decoder::EndOfStream() { s_->ended = true; }

void Decoder::Reset()
{
    DecoderState& s = *s_;
    s.buf.clear();
    s.pos = 0;
    s.ended = false;
    s.haveStream = false;
    s.locked = false;
    for (SynthesisFilter& f : s.synth)
        f.Reset();
}

const DecoderCounts& Decoder::Counts() const { return s_->counts; }

bool Decoder::DecodeFrame(int16_t* pcm, FrameInfo* infoOut)
{
    DecoderState& s = *s_;
    for (;;) {
        const size_t avail = s.buf.size() - s.pos;
        const uint8_t* p = s.buf.data() + s.pos;
        if (avail < 4) {
            if (s.ended && avail > 0) {
                s.counts.bytesSkipped += avail;
                s.pos = s.buf.size();
                s.locked = false;
            }
            return false;
        }
        if (p[0] != 0xFF) {
            const void* sync = std::memchr(p + 1, 0xFF, avail - 1);
            const size_t skip = sync ? (size_t)((const uint8_t*)sync - p) : avail;
            s.counts.bytesSkipped += skip;
            s.pos += skip;
            s.locked = false;
            continue;
        }
        FrameInfo info;
        if (!ParseFrameHeader(p, &info)) {
            s.counts.bytesSkipped++;
            s.pos++;
            s.locked = false;
            continue;
        }
        const size_t size = (size_t)info.frameBytes;
        if (!s.ended && avail < size + 4)
            return false;  // the frame or its successor's header is still to come

        // A frame is taken when the next one follows it. Right after a decoded frame, one that is followed by
        // something else is still taken unless the stream goes on inside it (then it was cut short).
        bool good = avail >= size;
        if (good && !Confirmed(s, info, p + size, avail - size))
            good = s.locked && info.layer == s.streamLayer && info.sampleRateHz == s.streamRate &&
                   !FrameStartsWithin(s, info, p, size, avail);
        if (good && info.layer == 3) {
            // A whole frame of a layer this decoder does not decode: left out as one piece.
            s.counts.framesSkipped++;
            s.counts.bytesSkipped += size;
            s.pos += size;
            s.locked = false;
            continue;
        }
        if (good)
            good = ReadFrame(p, info, s) == FrameFault::None;
        if (!good) {
            // Counted as a lost frame when it looked like one of this stream; searched past by one byte, so
            // a frame that starts inside the damaged one is still found.
            if (!s.haveStream || (info.layer == s.streamLayer && info.sampleRateHz == s.streamRate))
                s.counts.framesSkipped++;
            s.counts.bytesSkipped++;
            s.pos++;
            s.locked = false;
            continue;
        }
        Synthesise(s, info, pcm ? pcm : s.discard);
        s.pos += size;
        s.counts.framesDecoded++;
        s.locked = true;
        s.haveStream = true;
        s.streamLayer = info.layer;
        s.streamRate = info.sampleRateHz;
        if (infoOut)
            *infoOut = info;
        return true;
    }
}

} // namespace mpaudio
