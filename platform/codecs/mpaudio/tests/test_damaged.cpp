#include "codectestkit.h"
#include "mpaudio/mpaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// MSB-first writer of hand-made frames, apart from the encoder's.
struct Bits {
    Bytes bytes;
    int used = 0;
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--, used++) {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= (uint8_t)(((value >> i) & 1) << (7 - used % 8));
        }
    }
};

// A mono Layer II frame at 48 kHz and 192 kbit/s: 576 bytes, allocation table A (27 subbands: 11 with 4-bit
// allocations, 12 with 3, 4 with 2). Subbands first .. first + bands - 1 carry allocation `alloc`, one scale
// factor `scale` for the frame, and in every granule the codes `codes` of codeBits bits each (one grouped
// word, or three codes).
Bytes HandLayer2(int first, int bands, int alloc, int scale, std::vector<uint32_t> codes, int codeBits)
{
    static const int nbal[27] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2};
    auto sent = [&](int sb) { return sb >= first && sb < first + bands; };
    Bits w;
    w.Put(0xFFFD, 16);  // sync, MPEG-1, Layer II, no CRC
    w.Put(0xA4C4, 16);  // 192 kbit/s, 48 kHz, no padding, mono, original
    for (int sb = 0; sb < 27; sb++)
        w.Put(sent(sb) ? (uint32_t)alloc : 0, nbal[sb]);
    for (int sb = first; sb < first + bands; sb++)
        w.Put(2, 2);  // one scale factor
    for (int sb = first; sb < first + bands; sb++)
        w.Put((uint32_t)scale, 6);
    for (int gr = 0; gr < 12 && w.used < 576 * 8; gr++)
        for (int sb = first; sb < first + bands; sb++)
            for (uint32_t code : codes)
                w.Put(code, codeBits);
    w.bytes.resize(576);
    return w.bytes;
}

// A mono Layer I frame at 48 kHz and 384 kbit/s (384 bytes) with subband 0 at allocation alloc.
Bytes HandLayer1(int alloc)
{
    Bits w;
    w.Put(0xFFFF, 16);  // sync, MPEG-1, Layer I, no CRC
    w.Put(0xC4C4, 16);  // 384 kbit/s, 48 kHz, mono
    w.Put((uint32_t)alloc, 4);
    w.Put(0, 4 * 31);
    w.Put(3, 6);
    w.bytes.resize(384);
    return w.bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// Hand-made frames whose contents no encoder writes: each is skipped and counted, the frames around it are
// decoded. Zero codes decode to silence.
TEST(DamagedFrames, ContentsNoEncoderWritesAreSkipped)
{
    const Bytes good = HandLayer2(0, 1, 15, 3, {32767, 32767, 32767}, 16);  // 65535 steps, all codes the middle
    struct Case {
        const char* what;
        Bytes frame;
        bool decodes;
    } cases[] = {
        {"a valid frame", good, true},
        {"scale factor 63", HandLayer2(0, 1, 15, 63, {32767, 32767, 32767}, 16), false},
        {"the all-ones code of 65535 steps", HandLayer2(0, 1, 15, 3, {32767, 65535, 32767}, 16), false},
        {"a grouped word of 3 steps within 27", HandLayer2(0, 1, 1, 3, {26}, 5), true},
        {"a grouped word of 3 steps beyond 26", HandLayer2(0, 1, 1, 3, {27}, 5), false},
        {"a grouped word of 9 steps beyond 728", HandLayer2(3, 1, 4, 3, {729}, 10), false},
        {"more sample bits than the frame holds", HandLayer2(0, 11, 15, 3, {32767, 32767, 32767}, 16), false},
    };
    for (const Case& c : cases) {
        const codectest::Decoded d = codectest::Decode(Join({good, c.frame, good, good}));
        EXPECT_EQ(c.decodes ? 4u : 3u, d.counts.framesDecoded) << c.what;
        EXPECT_EQ(c.decodes ? 0u : 1u, d.counts.framesSkipped) << c.what;
        EXPECT_EQ(c.decodes ? 0u : 576u, d.counts.bytesSkipped) << c.what;
        if (c.decodes && c.frame == good) {
            EXPECT_EQ(std::vector<int16_t>(4 * 1152, 0), d.pcm) << c.what;
        }
    }
    // Layer I forbids allocation 15.
    const codectest::Decoded d = codectest::Decode(Join({HandLayer1(14), HandLayer1(15), HandLayer1(14)}));
    EXPECT_EQ(2u, d.counts.framesDecoded);
    EXPECT_EQ(1u, d.counts.framesSkipped);
}

// Grouped words carry three samples, the first in the lowest digit: 3, 5 and 9 steps decode as the same
// values sent in 65535 steps do (within the rounding of the output).
TEST(HandFrames, GroupedWordsCarryTheirSamplesInOrder)
{
    struct Case {
        int band, alloc, levels, codeBits, fine;  // fine: the 65535-step code of the largest value
    } cases[] = {{0, 1, 3, 5, 54612}, {3, 2, 5, 7, 58981}, {3, 4, 9, 10, 61894}};
    for (const Case& c : cases) {
        // Samples +max, 0, -max in every granule.
        const uint32_t word = (uint32_t)((c.levels - 1) + (c.levels - 1) / 2 * c.levels);
        const uint32_t mirror = 65534 - (uint32_t)c.fine;
        const int half = 6;  // scale factor 0.5: no clipping after synthesis
        const codectest::Decoded grouped =
            codectest::Decode(HandLayer2(c.band, 1, c.alloc, half, {word}, c.codeBits));
        const codectest::Decoded fine =
            codectest::Decode(HandLayer2(c.band, 1, 15, half, {(uint32_t)c.fine, 32767, mirror}, 16));
        ASSERT_EQ(1u, grouped.counts.framesDecoded) << c.levels;
        ASSERT_EQ(fine.pcm.size(), grouped.pcm.size());
        int worst = 0, peak = 0;
        for (size_t i = 0; i < fine.pcm.size(); i++) {
            worst = std::max(worst, std::abs(fine.pcm[i] - grouped.pcm[i]));
            peak = std::max(peak, std::abs((int)fine.pcm[i]));
        }
        EXPECT_LE(worst, 1) << c.levels << " steps";
        EXPECT_GT(peak, 10000) << c.levels << " steps";
    }
}

// A real stream (12 frames, 48 kHz, 192 kbit/s, CRC) cut and patched: the damaged frame is skipped and counted,
// what is not a frame is passed over, and the frames after the damage decode as in the clean stream (the one
// right after a gap aside: it still carries the filter memory of the frame before).
TEST(DamagedFrames, StreamsCutAndPatched)
{
    mpaudio::EncoderSettings s;
    s.bitRateKbps = 192;
    s.crc = true;
    const codectest::Stream clean = codectest::Encode(s, codectest::Noise(5, 0.2, 1152 * 12));
    ASSERT_EQ(12u, clean.frameStarts.size());
    const size_t size = 576;
    auto frame = [&](int i) { return Bytes(clean.bytes.begin() + i * size, clean.bytes.begin() + (i + 1) * size); };
    auto frames = [&](int from, int to) {
        return Bytes(clean.bytes.begin() + from * size, clean.bytes.begin() + to * size);
    };
    Bytes crcBroken = frame(5);
    crcBroken[8] ^= 0x04;  // inside the allocation, which the CRC covers
    Bytes badHeader = frame(5);
    badHeader[2] |= 0xF0;  // the forbidden bit-rate index
    Bytes layer3(417, 0);
    layer3[0] = 0xFF, layer3[1] = 0xFB, layer3[2] = 0x90, layer3[3] = 0x64;  // 128 kbit/s, 44.1 kHz
    Bytes mpeg2(200, 0x11);
    mpeg2[0] = 0xFF, mpeg2[1] = 0xF5, mpeg2[2] = 0x80, mpeg2[3] = 0x04;
    Bytes junk(300);
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = (uint8_t)(i * 7 % 251);
    s.sampleRateHz = 44100;
    const codectest::Stream other = codectest::Encode(s, codectest::Noise(6, 0.2, 1152 * 3));

    struct Case {
        const char* what;
        Bytes stream;
        uint64_t decoded, skipped, bytesSkipped;
        int sameTail;  // last frames that decode exactly as the clean stream's last ones
    } cases[] = {
        {"frame 5 cut to 200 bytes", Join({frames(0, 5), Bytes(clean.bytes.begin() + 5 * size,
                                                               clean.bytes.begin() + 5 * size + 200),
                                           frames(6, 12)}), 11, 1, 200, 5},
        {"frame 5 fails its CRC", Join({frames(0, 5), crcBroken, frames(6, 12)}), 11, 1, 576, 5},
        {"frame 5 has no header", Join({frames(0, 5), badHeader, frames(6, 12)}), 11, 0, 576, 5},
        {"junk between frames", Join({frames(0, 5), junk, frames(5, 12)}), 12, 0, 300, 6},
        {"a run of 0xFF between frames", Join({frames(0, 5), Bytes(100, 0xFF), frames(5, 12)}), 12, 0, 100, 6},
        {"a Layer III frame between frames", Join({frames(0, 5), layer3, frames(5, 12)}), 12, 0, 417, 6},
        {"an MPEG-2 header between frames", Join({frames(0, 5), mpeg2, frames(5, 12)}), 12, 0, 200, 6},
        {"the stream starts inside a frame", Bytes(clean.bytes.begin() + 300, clean.bytes.end()), 11, 0, 276, 10},
        {"frame 5 twice", Join({frames(0, 6), frame(5), frames(6, 12)}), 13, 0, 0, 0},
        {"a 44.1 kHz stream follows", Join({clean.bytes, other.bytes}), 15, 0, 0, 0},
        {"the last frame cut off", Bytes(clean.bytes.begin(), clean.bytes.end() - 100), 11, 1, 476, 0},
        {"three bytes", Bytes(clean.bytes.begin(), clean.bytes.begin() + 3), 0, 0, 3, 0},
        {"nothing", Bytes(), 0, 0, 0, 0},
    };
    const codectest::Decoded reference = codectest::Decode(clean.bytes);
    for (const Case& c : cases) {
        const codectest::Decoded d = codectest::Decode(c.stream, 97);
        EXPECT_EQ(c.decoded, d.counts.framesDecoded) << c.what;
        EXPECT_EQ(c.skipped, d.counts.framesSkipped) << c.what;
        EXPECT_EQ(c.bytesSkipped, d.counts.bytesSkipped) << c.what;
        if (c.sameTail > 0) {
            const size_t tail = (size_t)(c.sameTail - 1) * 1152 * 2;
            ASSERT_GE(d.pcm.size(), tail) << c.what;
            EXPECT_TRUE(std::equal(d.pcm.end() - (std::ptrdiff_t)tail, d.pcm.end(),
                                   reference.pcm.end() - (std::ptrdiff_t)tail))
                << c.what;
        }
    }
}

// Random damage of every kind (bits flipped, bytes dropped, inserted and repeated) fed in random pieces never
// makes the decoder fail: it decodes what it can, and never more frames than the bytes could hold.
TEST(DamagedFrames, RandomDamageIsSurvived)
{
    mpaudio::EncoderSettings s;
    s.bitRateKbps = 128;
    const codectest::Stream plain = codectest::Encode(s, codectest::Noise(8, 0.3, 1152 * 8));
    s.crc = true;
    s.layer = 1;
    s.bitRateKbps = 256;
    const codectest::Stream layer1 = codectest::Encode(s, codectest::Noise(8, 0.3, 384 * 12));
    uint32_t x = 12345;
    auto rnd = [&](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int round = 0; round < 300; round++) {
        Bytes b = (round & 1) ? layer1.bytes : plain.bytes;
        const int edits = 1 + (int)rnd(8);
        for (int e = 0; e < edits && !b.empty(); e++) {
            const size_t at = rnd((uint32_t)b.size());
            const size_t len = std::min<size_t>(1 + rnd(64), b.size() - at);
            switch (rnd(4)) {
            case 0:
                b[at] ^= (uint8_t)(1u << rnd(8));
                break;
            case 1:
                b.erase(b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)(at + len));
                break;
            case 2:
                for (size_t i = 0; i < len; i++)
                    b.insert(b.begin() + (std::ptrdiff_t)at, (uint8_t)rnd(256));
                break;
            default: {
                const Bytes piece(b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)(at + len));
                b.insert(b.begin() + (std::ptrdiff_t)rnd((uint32_t)b.size()), piece.begin(), piece.end());
            }
            }
        }
        const codectest::Decoded d = codectest::Decode(b, 1 + rnd(700));
        const uint64_t smallest = (round & 1) ? 4 * (12 * 256000 / 48000) : 144 * 128000 / 48000;
        ASSERT_LE(d.counts.framesDecoded, b.size() / smallest + 1) << "round " << round;
        ASSERT_LE(d.counts.bytesSkipped, (uint64_t)b.size()) << "round " << round;
    }
}
