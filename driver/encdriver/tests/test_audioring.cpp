// The audio pins' rings alone: capture halves into frames in order across the ring's end, halves that do not
// fit dropped (never over unread data); render writes into halves with silence while short, the packet times the
// halves consume, writes that stay queued or can never fit, and the lip-sync corrections made once per count.
#include "ports/audioring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>
#include <vector>

namespace
{

std::vector<unsigned char> Pattern(size_t size, unsigned start)
{
    std::vector<unsigned char> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = (unsigned char)((start + i) * 131 + ((start + i) >> 8));
    return b;
}

struct CaptureRing : ::testing::Test {
    CaptureRing() : memory(AUDIO_CAPTURE_RING, 0xEE) { ring.Attach(memory.data()); }
    std::vector<unsigned char> memory;
    CAudioCaptureRing ring;
};

// Frames come out as the halves went in, in order, across several wraps of the ring.
TEST_F(CaptureRing, FramesAreTheHalvesInOrderAcrossWraps)
{
    std::vector<unsigned char> sent, got;
    std::vector<unsigned char> frame(AUDIO_FRAME_BYTES);
    unsigned at = 0;
    for (int half = 0; half < 200; ++half) {
        std::vector<unsigned char> h = Pattern(AUDIO_HALF_BYTES, at);
        at += AUDIO_HALF_BYTES;
        ASSERT_TRUE(ring.PutHalf(h.data())) << half;
        sent.insert(sent.end(), h.begin(), h.end());
        while (ring.TakeFrame(frame.data()))
            got.insert(got.end(), frame.begin(), frame.end());
    }
    ASSERT_GT(got.size(), (size_t)2 * AUDIO_CAPTURE_RING) << "the ring wrapped";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    EXPECT_LT(ring.Held(), (unsigned long)AUDIO_FRAME_BYTES);
}

// A full ring drops the half that does not fit; what it holds stays intact; nothing before a frame is whole.
TEST_F(CaptureRing, AFullRingDropsTheNewHalf)
{
    std::vector<unsigned char> frame(AUDIO_FRAME_BYTES);
    EXPECT_FALSE(ring.TakeFrame(frame.data()));
    int fitted = 0;
    std::vector<unsigned char> sent;
    for (int half = 0; half < 40; ++half) {
        std::vector<unsigned char> h = Pattern(AUDIO_HALF_BYTES, half * AUDIO_HALF_BYTES);
        if (ring.PutHalf(h.data())) {
            ++fitted;
            sent.insert(sent.end(), h.begin(), h.end());
        }
    }
    EXPECT_EQ((int)(AUDIO_CAPTURE_RING / AUDIO_HALF_BYTES), fitted);
    ASSERT_TRUE(ring.TakeFrame(frame.data()));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), sent.begin()));
}

// Durations follow the byte rate: a frame lasts 0.25 s at 44.1 kHz, 0.2297 s at 48 kHz, 0.3445 s at 32 kHz.
TEST(AudioDurationTest, FromTheByteRate)
{
    struct Row {
        unsigned long rate;
        long long duration;
    } rows[] = {{176400, 2500000}, {192000, 2296875}, {128000, 3445312}, {0, 2500000}};
    for (const Row& r : rows)
        EXPECT_EQ(r.duration, AudioDuration(AUDIO_FRAME_BYTES, r.rate)) << r.rate;
}

struct RenderRing : ::testing::Test {
    RenderRing() : memory(AUDIO_RENDER_RING, 0xEE), half(AUDIO_HALF_BYTES) { ring.Attach(memory.data()); }
    unsigned long Copy(const std::vector<unsigned char>& data, tAudioSync* sync = nullptr, bool timed = false,
                       long long time = 0)
    {
        unsigned long accepted = 0;
        EXPECT_EQ(CAudioRenderRing::COPY_DONE,
                  ring.CopyData(data.data(), (unsigned long)data.size(), timed, time, sync, &accepted));
        return accepted;
    }
    bool Half()
    {
        bool changed;
        return ring.TakeHalf(half.data(), &changed);
    }
    bool Silent() const
    {
        for (unsigned char b : half)
            if (b)
                return false;
        return true;
    }
    std::vector<unsigned char> memory;
    std::vector<unsigned char> half;
    CAudioRenderRing ring;
};

// 3,000 bytes queued at a half: the half is silence and the bytes stay queued.
TEST_F(RenderRing, AShortRingPlaysSilenceAndKeepsItsBytes)
{
    std::vector<unsigned char> data = Pattern(3000, 1);
    EXPECT_EQ(3000ul, Copy(data));
    memset(half.data(), 0x55, half.size());
    EXPECT_FALSE(Half());
    EXPECT_TRUE(Silent());
    EXPECT_EQ(3000ul, ring.Queued());
    std::vector<unsigned char> more = Pattern(AUDIO_HALF_BYTES, 3001);
    Copy(more);
    EXPECT_TRUE(Half());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), half.begin())) << "the kept bytes come first";
    EXPECT_EQ(3000ul, ring.Queued());
}

// Halves carry the written bytes in order across the ring's end; a write that does not fit stays queued, one
// larger than the ring is refused.
TEST_F(RenderRing, HalvesInOrderAndWritesThatDoNotFit)
{
    std::vector<unsigned char> sent, played;
    unsigned at = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<unsigned char> w = Pattern(AUDIO_FRAME_BYTES, at);
        at += AUDIO_FRAME_BYTES;
        Copy(w);
        sent.insert(sent.end(), w.begin(), w.end());
        for (int h = 0; h < 5; ++h) {
            ASSERT_TRUE(Half());
            played.insert(played.end(), half.begin(), half.end());
        }
    }
    ASSERT_GT(played.size(), (size_t)AUDIO_RENDER_RING) << "the ring wrapped";
    EXPECT_TRUE(std::equal(played.begin(), played.end(), sent.begin()));

    ring.Reset();
    std::vector<unsigned char> big(AUDIO_FRAME_BYTES * 20);
    unsigned long accepted;
    while (ring.Fits((unsigned long)big.size()))
        Copy(big);
    unsigned long queued = ring.Queued();
    EXPECT_EQ(CAudioRenderRing::COPY_NO_ROOM,
              ring.CopyData(big.data(), (unsigned long)big.size(), false, 0, nullptr, &accepted));
    EXPECT_EQ(queued, ring.Queued());
    std::vector<unsigned char> huge(AUDIO_RENDER_RING + 1);
    EXPECT_EQ(CAudioRenderRing::COPY_TOO_LARGE,
              ring.CopyData(huge.data(), (unsigned long)huge.size(), false, 0, nullptr, &accepted));
}

// A late count one above the corrections drops the next write's first 4,608 bytes, once; an early count one
// above them adds 4,608 bytes of silence after the next write, once; silence needs the room for it.
TEST_F(RenderRing, LateAndEarlyCorrectionsOncePerCount)
{
    tAudioSync sync = {};
    sync.lateCount = 1;
    std::vector<unsigned char> a = Pattern(10000, 7);
    EXPECT_EQ(10000ul - AUDIO_CORRECTION_BYTES, Copy(a, &sync));
    EXPECT_EQ(1ul, sync.lateCorrections);
    std::vector<unsigned char> b = Pattern(10000, 17007);
    EXPECT_EQ(10000ul, Copy(b, &sync)) << "only the next write";
    ASSERT_TRUE(Half());
    EXPECT_TRUE(std::equal(a.begin() + AUDIO_CORRECTION_BYTES, a.end(), half.begin())) << "a without its start";
    EXPECT_TRUE(std::equal(half.begin() + (10000 - AUDIO_CORRECTION_BYTES), half.end(), b.begin())) << "then b";

    ring.Reset();
    sync = {};
    sync.earlyCount = 1;
    std::vector<unsigned char> c = Pattern(AUDIO_HALF_BYTES, 3);
    EXPECT_EQ((unsigned long)AUDIO_HALF_BYTES + AUDIO_CORRECTION_BYTES, Copy(c, &sync));
    EXPECT_EQ(1ul, sync.earlyCorrections);
    EXPECT_EQ((unsigned long)AUDIO_HALF_BYTES, Copy(c, &sync)) << "only once";
    ASSERT_TRUE(Half());
    EXPECT_TRUE(std::equal(c.begin(), c.end(), half.begin()));
    ASSERT_TRUE(Half());
    EXPECT_TRUE(std::all_of(half.begin(), half.begin() + AUDIO_CORRECTION_BYTES, [](unsigned char x) { return !x; }))
        << "the silence follows the write";
    EXPECT_TRUE(std::equal(half.begin() + AUDIO_CORRECTION_BYTES, half.end(), c.begin()));

    // No room for the silence: none added, no correction counted.
    ring.Reset();
    sync = {};
    std::vector<unsigned char> fill(AUDIO_RENDER_RING - 1000);
    Copy(fill);
    sync.earlyCount = 1;
    std::vector<unsigned char> d(500, 9);
    EXPECT_EQ(500ul, Copy(d, &sync));
    EXPECT_EQ(0ul, sync.earlyCorrections);
    EXPECT_EQ((unsigned long)AUDIO_RENDER_RING - 500, ring.Queued());
}

// Packet times: each timed write opens an entry; a half consumes the entries it covers and takes the last one's
// time; the bytes of an entry reaching into the next half are owed to it.
TEST_F(RenderRing, HalvesTakeThePacketTimesTheyCover)
{
    std::vector<unsigned char> w(6000, 1);
    unsigned long accepted;
    ring.CopyData(w.data(), 6000, true, 1000, nullptr, &accepted);
    ring.CopyData(w.data(), 6000, true, 2000, nullptr, &accepted);
    ring.CopyData(w.data(), 6000, false, 0, nullptr, &accepted); // joins the second entry
    ring.CopyData(w.data(), 6000, true, 4000, nullptr, &accepted);
    ring.CopyData(w.data(), 6000, false, 0, nullptr, &accepted); // joins the third
    bool changed;
    ASSERT_TRUE(ring.TakeHalf(half.data(), &changed)); // 8,192 of 6,000 + 12,000
    EXPECT_TRUE(changed);
    EXPECT_EQ(2000, ring.CurrentTime());
    ASSERT_TRUE(ring.TakeHalf(half.data(), &changed)); // owed 9,808 covers it
    EXPECT_FALSE(changed);
    ASSERT_TRUE(ring.TakeHalf(half.data(), &changed)); // 1,616 owed, then the third entry
    EXPECT_TRUE(changed);
    EXPECT_EQ(4000, ring.CurrentTime());
}

} // namespace
