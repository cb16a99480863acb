#include "mpaudio/mpaudio.h"

#include "allocate.h"
#include "bits.h"
#include "filterbank.h"
#include "psymodel.h"
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mpaudio {
namespace detail {

struct EncoderState {
    EncoderSettings cfg;
    int nch = 2;
    int blocks = 36;  // subband samples per subband and frame
    int parts = 3;    // scale-factor periods of 12 samples per frame
    int sblimit = 32;
    int bitRateIndex = 0;
    int rateCode = 0;
    int padRemainder = 0, padModulus = 1, padAccumulated = 0;
    const AllocTable* table = nullptr;
    AnalysisFilter filter[kMaxChannels];
    PsyModel psy;

    float pcm[kMaxChannels][kMaxSamplesPerFrame];
    float sub[kMaxChannels][AnalysisFilter::kMaxBlocks * kSubbands];
    float shared[AnalysisFilter::kMaxBlocks * kSubbands];  // what intensity stereo sends for both channels
    float smr[kMaxChannels][kSubbands];
    float level[kMaxChannels][kSubbands];
    int scf[kMaxChannels][kSubbands][3];           // from each channel's own samples
    int sharedScf[kSubbands][3];                   // of the shared samples
    int intensityScf[kMaxChannels][kSubbands][3];  // each channel's level over the shared samples

    // The frame as planned: intensity bound, scale-factor selection, scale factors sent, allocation.
    int bound = 32;
    int scfsi[kMaxChannels][kSubbands];
    int sent[kMaxChannels][kSubbands][3];
    int alloc[kMaxChannels][kSubbands];
};

} // namespace detail

using namespace detail;

namespace {

const int kHeaderBits = 32;
const int kCrcBits = 16;

// The largest scale-factor index whose scale factor is not below peak, so that peak / scale factor <= 1.
int ScaleFactorIndex(float peak)
{
    if (kScaleFactor[kScaleFactorCount - 1] >= peak)
        return kScaleFactorCount - 1;
    int lo = 0, hi = kScaleFactorCount - 1;  // kScaleFactor[lo] >= peak > kScaleFactor[hi]
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (kScaleFactor[mid] >= peak)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Layer II sends one, two or three scale factors per subband and frame. Parts whose scale factors are close
// share the larger one (the part with the smaller signal loses a little resolution, never range). Where the
// scale factors carry the channel's level over shared samples (intensity stereo) only equal ones are shared.
void SelectScfsi(const int idx[3], bool exactOnly, int* scfsi, int sent[3])
{
    const int near = exactOnly ? 1 : 3;
    const bool first = std::abs(idx[0] - idx[1]) < near;
    const bool second = std::abs(idx[1] - idx[2]) < near;
    if (first && second && std::abs(idx[0] - idx[2]) < near) {
        *scfsi = 2;
        sent[0] = sent[1] = sent[2] = std::min(idx[0], std::min(idx[1], idx[2]));
    } else if (first) {
        *scfsi = 1;
        sent[0] = sent[1] = std::min(idx[0], idx[1]);
        sent[2] = idx[2];
    } else if (second) {
        *scfsi = 3;
        sent[0] = idx[0];
        sent[1] = sent[2] = std::min(idx[1], idx[2]);
    } else {
        *scfsi = 0;
        sent[0] = idx[0];
        sent[1] = idx[1];
        sent[2] = idx[2];
    }
}

int ScaleFactorsSent(int scfsi) { return scfsi == 0 ? 3 : scfsi == 2 ? 1 : 2; }

void LoadPcm(EncoderState& s, const int16_t* in)
{
    const int count = s.blocks * kSubbands;
    const float k = 1.0f / 32768.0f;
    if (s.cfg.inputChannels == 2 && s.nch == 2) {
        for (int i = 0; i < count; i++) {
            s.pcm[0][i] = in[2 * i] * k;
            s.pcm[1][i] = in[2 * i + 1] * k;
        }
    } else if (s.cfg.inputChannels == 2) {
        for (int i = 0; i < count; i++)
            s.pcm[0][i] = ((float)in[2 * i] + (float)in[2 * i + 1]) * (0.5f * k);
    } else {
        for (int i = 0; i < count; i++)
            s.pcm[0][i] = in[i] * k;
        if (s.nch == 2)
            std::memcpy(s.pcm[1], s.pcm[0], sizeof(float) * (size_t)count);
    }
}

// Peak of 12 samples of one subband, from sample `first` on.
float PartPeak(const float* sub, int sb, int first)
{
    float peak = 0.0f;
    for (int t = first; t < first + 12; t++)
        peak = std::max(peak, std::fabs(sub[kSubbands * t + sb]));
    return peak;
}

void ChooseScaleFactors(EncoderState& s)
{
    for (int ch = 0; ch < s.nch; ch++)
        for (int sb = 0; sb < s.sblimit; sb++)
            for (int p = 0; p < s.parts; p++)
                s.scf[ch][sb][p] = ScaleFactorIndex(PartPeak(s.sub[ch], sb, 12 * p));
}

// Intensity stereo sends one signal for both channels above the bound, and each channel's level over it in
// its own scale factors: the mid signal carries the shape, the scale factors keep each channel's energy.
// Made for every subband that a bound could reach; the bound is chosen afterwards.
void PrepareIntensity(EncoderState& s)
{
    for (int sb = IntensityBound(0); sb < s.sblimit; sb++) {
        for (int p = 0; p < s.parts; p++) {
            const int first = 12 * p;
            double e[2] = {0.0, 0.0}, mid = 0.0;
            for (int t = first; t < first + 12; t++) {
                const float l = s.sub[0][kSubbands * t + sb], r = s.sub[1][kSubbands * t + sb];
                e[0] += l * l;
                e[1] += r * r;
                mid += 0.25 * (l + r) * (l + r);
            }
            // Channels in opposite phase cancel in the mid signal: the louder one carries the shape instead.
            const int louder = e[1] > e[0] ? 1 : 0;
            const bool cancelled = mid < 1e-3 * e[louder];
            for (int t = first; t < first + 12; t++) {
                const int i = kSubbands * t + sb;
                s.shared[i] = cancelled ? s.sub[louder][i] : 0.5f * (s.sub[0][i] + s.sub[1][i]);
            }
            const double carrier = cancelled ? e[louder] : mid;
            const int sharedIdx = ScaleFactorIndex(PartPeak(s.shared, sb, first));
            s.sharedScf[sb][p] = sharedIdx;
            for (int ch = 0; ch < 2; ch++) {
                int idx = kScaleFactorCount - 1;
                if (e[ch] > 0.0 && carrier > 0.0) {
                    const double level = kScaleFactor[sharedIdx] * std::sqrt(e[ch] / carrier);
                    idx = (int)std::lround(3.0 * std::log2(2.0 / level));
                    idx = std::max(0, std::min(kScaleFactorCount - 1, idx));
                }
                s.intensityScf[ch][sb][p] = idx;
            }
        }
    }
}

bool Shared(const EncoderState& s, int sb) { return sb >= s.bound; }

// Plans the frame for an intensity bound (s.sblimit or more: none): scale-factor selection, then the bit
// allocation. Returns the lowest mask-to-noise ratio.
float PlanFrame(EncoderState& s, int bound, int frameBytes)
{
    s.bound = std::min(bound, s.sblimit);
    const bool layer1 = s.cfg.layer == 1;
    for (int ch = 0; ch < s.nch; ch++) {
        for (int sb = 0; sb < s.sblimit; sb++) {
            const int* idx = Shared(s, sb) ? s.intensityScf[ch][sb] : s.scf[ch][sb];
            if (layer1) {
                s.scfsi[ch][sb] = 0;
                s.sent[ch][sb][0] = idx[0];
            } else {
                SelectScfsi(idx, Shared(s, sb), &s.scfsi[ch][sb], s.sent[ch][sb]);
            }
        }
    }

    AllocUnit units[2 * kSubbands] = {};
    int unitCh[2 * kSubbands], unitSb[2 * kSubbands];
    int count = 0;
    int available = frameBytes * 8 - kHeaderBits - (s.cfg.crc ? kCrcBits : 0);
    auto sideBits = [&](int ch, int sb) { return layer1 ? 6 : 2 + 6 * ScaleFactorsSent(s.scfsi[ch][sb]); };
    for (int sb = 0; sb < s.sblimit; sb++) {
        const AllocRow* row = s.table->row[sb];
        const int maxAlloc = layer1 ? 14 : (1 << row->nbal) - 1;
        if (Shared(s, sb)) {
            units[count] = {row, maxAlloc, std::max(s.smr[0][sb], s.smr[1][sb]),
                            std::max(s.level[0][sb], s.level[1][sb]), sideBits(0, sb) + sideBits(1, sb)};
            unitCh[count] = -1;
            unitSb[count++] = sb;
            available -= row->nbal;
        } else {
            for (int ch = 0; ch < s.nch; ch++) {
                units[count] = {row, maxAlloc, s.smr[ch][sb], s.level[ch][sb], sideBits(ch, sb)};
                unitCh[count] = ch;
                unitSb[count++] = sb;
                available -= row->nbal;
            }
        }
    }
    int chosen[2 * kSubbands];
    float minMnr = 0.0f;
    AllocateBits(units, count, s.blocks, available, chosen, &minMnr);
    for (int u = 0; u < count; u++) {
        if (unitCh[u] < 0)
            s.alloc[0][unitSb[u]] = s.alloc[1][unitSb[u]] = chosen[u];
        else
            s.alloc[unitCh[u]][unitSb[u]] = chosen[u];
    }
    return minMnr;
}

// Quantises one sample already divided by its scale factor: uniform steps of 2 / levels across (-1, 1),
// coded from 0 (most negative) to levels - 1.
inline uint32_t Quantise(float x, int levels)
{
    int q = (int)((x + 1.0f) * (0.5f * (float)levels));
    q = std::max(0, std::min(levels - 1, q));
    return (uint32_t)q;
}

void WriteSamples(EncoderState& s, BitWriter& w)
{
    const int samplesPerCode = s.cfg.layer == 1 ? 1 : 3;
    const int groups = s.blocks / samplesPerCode;
    for (int g = 0; g < groups; g++) {
        const int first = g * samplesPerCode;
        const int part = first / 12;
        for (int sb = 0; sb < s.sblimit; sb++) {
            const int chans = Shared(s, sb) ? 1 : s.nch;
            for (int ch = 0; ch < chans; ch++) {
                const int a = s.alloc[ch][sb];
                if (a == 0)
                    continue;
                const QuantClass& q = kQuantClass[s.table->row[sb]->classOf[a]];
                const float* src = Shared(s, sb) ? s.shared : s.sub[ch];
                const int scale = Shared(s, sb) ? s.sharedScf[sb][part] : s.sent[ch][sb][part];
                const float inv = 1.0f / kScaleFactor[scale];
                if (q.grouped) {
                    uint32_t code = 0;
                    for (int k = samplesPerCode - 1; k >= 0; k--)
                        code = code * (uint32_t)q.levels + Quantise(src[kSubbands * (first + k) + sb] * inv, q.levels);
                    w.Put(code, q.codeBits);
                } else {
                    for (int k = 0; k < samplesPerCode; k++)
                        w.Put(Quantise(src[kSubbands * (first + k) + sb] * inv, q.levels), q.codeBits);
                }
            }
        }
    }
}

void WriteFrame(EncoderState& s, uint8_t* out, bool padding, int modeExtension)
{
    BitWriter w(out);
    w.Put(0xFFF, 12);
    w.Put(1, 1);                           // ID: MPEG-1
    w.Put(s.cfg.layer == 1 ? 3 : 2, 2);    // layer, coded as 4 - layer
    w.Put(s.cfg.crc ? 0 : 1, 1);           // protection_bit: 0 when a CRC follows
    w.Put((uint32_t)s.bitRateIndex, 4);
    w.Put((uint32_t)s.rateCode, 2);
    w.Put(padding ? 1 : 0, 1);
    w.Put(0, 1);                           // private bit
    w.Put((uint32_t)s.cfg.mode, 2);
    w.Put(s.cfg.mode == ChannelMode::JointStereo ? (uint32_t)modeExtension : 0u, 2);
    w.Put(0, 1);                           // copyright
    w.Put(1, 1);                           // original
    w.Put(0, 2);                           // no emphasis
    if (s.cfg.crc)
        w.Put(0, 16);

    // Side information: the allocation, then (Layer II) the scale-factor selection of every transmitted
    // subband; the CRC covers both.
    const uint32_t sideStart = w.BitPos();
    for (int sb = 0; sb < s.sblimit; sb++) {
        const int nbal = s.table->row[sb]->nbal;
        const int chans = Shared(s, sb) ? 1 : s.nch;
        for (int ch = 0; ch < chans; ch++)
            w.Put((uint32_t)s.alloc[ch][sb], nbal);
    }
    const bool layer1 = s.cfg.layer == 1;
    if (!layer1)
        for (int sb = 0; sb < s.sblimit; sb++)
            for (int ch = 0; ch < s.nch; ch++)
                if (s.alloc[ch][sb])
                    w.Put((uint32_t)s.scfsi[ch][sb], 2);
    const uint32_t sideBits = w.BitPos() - sideStart;

    for (int sb = 0; sb < s.sblimit; sb++) {
        for (int ch = 0; ch < s.nch; ch++) {
            if (!s.alloc[ch][sb])
                continue;
            const int* sent = s.sent[ch][sb];
            if (layer1)
                w.Put((uint32_t)sent[0], 6);
            else if (s.scfsi[ch][sb] == 0)
                w.Put((uint32_t)sent[0], 6), w.Put((uint32_t)sent[1], 6), w.Put((uint32_t)sent[2], 6);
            else if (s.scfsi[ch][sb] == 1)
                w.Put((uint32_t)sent[0], 6), w.Put((uint32_t)sent[2], 6);
            else if (s.scfsi[ch][sb] == 2)
                w.Put((uint32_t)sent[0], 6);
            else
                w.Put((uint32_t)sent[0], 6), w.Put((uint32_t)sent[1], 6);
        }
    }
    WriteSamples(s, w);
    w.Flush();

    if (s.cfg.crc) {
        const uint16_t crc = FrameCrc(out, sideBits);
        out[4] = (uint8_t)(crc >> 8);
        out[5] = (uint8_t)crc;
    }
}

} // namespace

const char* EncoderErrorText(EncoderError error)
{
    switch (error) {
    case EncoderError::None:
        return "no error";
    case EncoderError::Layer:
        return "the layer is not 1 or 2";
    case EncoderError::SampleRate:
        return "the sampling rate is not 32000, 44100 or 48000 Hz";
    case EncoderError::BitRate:
        return "the bit rate is not one of the layer's bit rates for this channel mode";
    case EncoderError::Channels:
        return "the input has neither one nor two channels, or the channel mode is unknown";
    }
    return "unknown error";
}

Encoder::Encoder() = default;
Encoder::~Encoder() = default;

bool Encoder::Ready() const { return s_ != nullptr; }

int Encoder::SamplesPerFrame() const { return s_ ? s_->blocks * kSubbands : 0; }

EncoderError Encoder::Init(const EncoderSettings& settings)
{
    s_.reset();
    if (settings.layer != 1 && settings.layer != 2)
        return EncoderError::Layer;
    int rateCode = -1;
    for (int i = 0; i < 3; i++)
        if (kSampleRateHz[i] == settings.sampleRateHz)
            rateCode = i;
    if (rateCode < 0)
        return EncoderError::SampleRate;
    const int mode = (int)settings.mode;
    if (settings.inputChannels < 1 || settings.inputChannels > 2 || mode < 0 || mode > 3)
        return EncoderError::Channels;
    int index = 0;
    for (int i = 1; i < 15; i++)
        if (kBitRateKbps[settings.layer - 1][i] == settings.bitRateKbps)
            index = i;
    if (index == 0)
        return EncoderError::BitRate;
    const bool mono = settings.mode == ChannelMode::Mono;
    // Below 64 kbit/s Layer II leaves too few bits for two channels; one channel has no use for more than
    // 192 kbit/s.
    if (settings.layer == 2 && (mono ? settings.bitRateKbps > 192 : settings.bitRateKbps < 64))
        return EncoderError::BitRate;

    std::unique_ptr<EncoderState> s(new EncoderState());
    s->cfg = settings;
    s->nch = mono ? 1 : 2;
    s->rateCode = rateCode;
    s->bitRateIndex = index;
    if (settings.layer == 1) {
        s->blocks = 12;
        s->parts = 1;
        s->table = &Layer1Table();
    } else {
        s->table = &Layer2Table(settings.sampleRateHz, settings.bitRateKbps / s->nch);
    }
    s->sblimit = s->table->sblimit;
    FramePadding(settings.layer, settings.bitRateKbps, settings.sampleRateHz, &s->padRemainder, &s->padModulus);
    s->psy.Init(settings.sampleRateHz);
    s_ = std::move(s);
    return EncoderError::None;
}

int Encoder::EncodeFrame(const int16_t* pcm, uint8_t* out, int outCapacity)
{
    if (!s_ || !pcm)
        return 0;
    EncoderState& s = *s_;
    // The padding byte (slot in Layer I) keeps the exact bit rate where a frame is not a whole number of
    // bytes long: it is added whenever the running remainder completes one.
    int accumulated = s.padAccumulated + s.padRemainder;
    const bool padding = accumulated >= s.padModulus;
    if (padding)
        accumulated -= s.padModulus;
    const int bytes = FrameBytes(s.cfg.layer, s.cfg.bitRateKbps, s.cfg.sampleRateHz, padding);
    if (!out || outCapacity < bytes)
        return 0;
    s.padAccumulated = accumulated;

    LoadPcm(s, pcm);
    for (int ch = 0; ch < s.nch; ch++) {
        s.filter[ch].Run(s.pcm[ch], s.blocks, s.sub[ch]);
        s.psy.Analyse(s.sub[ch], s.blocks, s.sblimit, s.level[ch], s.smr[ch]);
    }
    ChooseScaleFactors(s);

    int modeExtension = 0;
    if (s.cfg.mode == ChannelMode::JointStereo) {
        PrepareIntensity(s);
        // The highest bound at which the noise stays under the mask; from subband 4 up when none keeps it.
        for (modeExtension = 3; modeExtension > 0; modeExtension--)
            if (PlanFrame(s, IntensityBound(modeExtension), bytes) >= 0.0f)
                break;
        if (modeExtension == 0)
            PlanFrame(s, IntensityBound(0), bytes);
    } else {
        PlanFrame(s, s.sblimit, bytes);
    }

    std::memset(out, 0, (size_t)bytes);
    WriteFrame(s, out, padding, modeExtension);
    return bytes;
}

} // namespace mpaudio
