/*
 * Builds repeatable test signals, runs them through a fresh encoder and decoder, and measures the
 * result against the source. PCM goes into Encode, its bytes, intact or altered, into Decode, and
 * the decoded PCM with its source into SnrDb or LevelDb. Both take their sums from Measure, which
 * lines the two signals up. No state outlives a call, so equal arguments give equal signals.
 */
#include "codectestkit.h"

#include <algorithm>
#include <cmath>

namespace codectest {

std::vector<int16_t> Sine(int rate, double hz, double amplitude, int samples, double rightGain)
{
    std::vector<int16_t> pcm((size_t)samples * 2);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < samples; i++) {
        const double v = amplitude * 32767.0 * std::sin(2.0 * pi * hz * i / rate);
        // Nothing clips before the cast, so amplitude and amplitude x rightGain must stay within
        // 1.0.
        pcm[2 * (size_t)i] = (int16_t)std::lrint(v);
        pcm[2 * (size_t)i + 1] = (int16_t)std::lrint(v * rightGain);
    }
    return pcm;
}

std::vector<double> Tones(int rate, unsigned seed, int count, double lowHz, double highHz, double amplitude,
                          int samples)
{
    std::vector<double> out((size_t)samples, 0.0);
    const double pi = 3.14159265358979323846;
    uint32_t x = seed;
    for (int k = 0; k < count; k++) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a phase from 0 up to, but not including, 2 pi.
        const double phase = 2.0 * pi * (double)(x >> 8) / 16777216.0;
        // Neighbours keep a constant ratio: 3 sines from 100 to 10000 Hz fall at 100, 1000 and
        // 10000. count must be at least 2 because of the division.
        const double hz = lowHz * std::pow(highHz / lowHz, (double)k / (count - 1));
        for (int i = 0; i < samples; i++)
            out[(size_t)i] += amplitude * 32767.0 * std::sin(2.0 * pi * hz * i / rate + phase);
    }
    return out;
}

std::vector<int16_t> Noise(unsigned seed, double amplitude, int samples)
{
    std::vector<int16_t> pcm((size_t)samples * 2);
    uint32_t x = seed;
    for (int16_t& v : pcm) {
        x = x * 1664525u + 1013904223u;
        // The top 16 bits less 32768 span the int16_t range at amplitude 1.0. Left and right take
        // successive draws, so the channels differ.
        v = (int16_t)std::lrint(amplitude * ((double)(x >> 16) - 32768.0));
    }
    return pcm;
}

Stream Encode(const mpaudio::EncoderSettings& settings, const std::vector<int16_t>& pcm)
{
    Stream out;
    mpaudio::Encoder enc;
    if (enc.Init(settings) != mpaudio::EncoderError::None)
        return out;
    const size_t perFrame = (size_t)enc.SamplesPerFrame() * (size_t)settings.inputChannels;
    uint8_t frame[mpaudio::kMaxFrameBytes];
    // An incomplete last frame is dropped: 3000 samples per channel make two Layer II frames and
    // leave 696 out.
    for (size_t at = 0; at + perFrame <= pcm.size(); at += perFrame) {
        const int n = enc.EncodeFrame(pcm.data() + at, frame, sizeof(frame));
        out.frameStarts.push_back(out.bytes.size());
        out.bytes.insert(out.bytes.end(), frame, frame + n);
    }
    return out;
}

Decoded Decode(const std::vector<uint8_t>& bytes, size_t chunk)
{
    Decoded out;
    mpaudio::Decoder dec;
    int16_t pcm[mpaudio::kMaxSamplesPerFrame * 2];
    mpaudio::FrameInfo info;
    auto drain = [&]() {
        while (dec.DecodeFrame(pcm, &info)) {
            out.channels = info.channels;
            out.pcm.insert(out.pcm.end(), pcm, pcm + info.samplesPerChannel * info.channels);
        }
    };
    // chunk must not be 0, or the position would never advance.
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        dec.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        drain();
    }
    // The last frame is held back until the end is signalled, hence the second drain.
    dec.EndOfStream();
    drain();
    out.counts = dec.Counts();
    return out;
}

namespace {

// Sums over the span of the source's power, the decoded channel's power and the power of their difference.
struct Powers {
    double source = 0.0, decoded = 0.0, error = 0.0;
};

Powers Measure(const std::vector<int16_t>& src, int srcChannels, const Decoded& dec, int ch, int first, int last)
{
    Powers p;
    for (int i = first; i < last; i++) {
        const double x = src[(size_t)i * srcChannels + ch];
        // Source sample 0 meets decoded sample 481, so dec needs at least last + 481 samples per
        // channel.
        const double y = dec.pcm[(size_t)(i + kCodecDelay) * dec.channels + ch];
        p.source += x * x;
        p.decoded += y * y;
        p.error += (y - x) * (y - x);
    }
    return p;
}

} // namespace

double SnrDb(const std::vector<int16_t>& src, int srcChannels, const Decoded& dec, int ch, int first, int last)
{
    const Powers p = Measure(src, srcChannels, dec, ch, first, last);
    // A level change counts as error too: output at half amplitude scores 6.02 dB. The floor keeps
    // an exact match finite.
    return 10.0 * std::log10(p.source / std::max(p.error, 1e-9));
}

double LevelDb(const std::vector<int16_t>& src, int srcChannels, const Decoded& dec, int ch, int first, int last)
{
    const Powers p = Measure(src, srcChannels, dec, ch, first, last);
    return 10.0 * std::log10(std::max(p.decoded, 1e-9) / std::max(p.source, 1e-9));
}

} // namespace codectest
