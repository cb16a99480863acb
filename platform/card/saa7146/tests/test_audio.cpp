// The bridge's audio interface and audio DMA alone, on a clock the test moves: halves timed by the rate the
// decoder's audio clock selects, the card's tone written through the page table into a stand-in host memory,
// host memory played into the card's sound output, each channel's own interrupt bit, and the protection and
// memory checks.
#include "card/cardpicture.h"
#include "card/decchip.h"
#include "card/saa7146audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace {

const ULONG kBase = 0x00400000; // physical address of the stand-in memory
const ULONG kBytes = 1 << 18;
const ULONG kTable = kBase;            // channel 1's page table
const ULONG kTable2 = kBase + 0x1000;  // channel 2's
const ULONG kData = kBase + 0x10000;   // channel 1's 16,384 bytes, its pages in reverse order
const ULONG kData2 = kBase + 0x20000;  // channel 2's
const ULONG kRing = 16384;
const ULONG kHalf = 8192;
const LONGLONG kSecond = 10000000;

class Memory : public Saa7146Memory
{
  public:
    Memory() : bytes(kBytes, 0xEE) {}
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        if (physical < kBase || physical + length > kBase + kBytes || physical + length < physical) {
            ++outside;
            return nullptr;
        }
        return bytes.data() + (physical - kBase);
    }
    BYTE* At(ULONG physical) { return bytes.data() + (physical - kBase); }
    std::vector<BYTE> bytes;
    ULONG outside = 0;
};

class AudioModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ScenarioBuiltIn(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        bridge.reset(new Saa7146Bridge(*card));
        bridge->SetMemory(&memory);
        audio.reset(new Saa7146Audio(*bridge));
        // Page tables: channel 1's pages backwards, so a wrong translation shows; channel 2's in order.
        for (ULONG p = 0; p < kRing / 4096; ++p) {
            *(ULONG*)memory.At(kTable + 4 * p) = kData + (kRing / 4096 - 1 - p) * 4096;
            *(ULONG*)memory.At(kTable2 + 4 * p) = kData2 + p * 4096;
        }
    }
    void TearDown() override
    {
        audio.reset();
        bridge.reset();
        card->Release();
    }

    // The driver's interface set-up and a channel's registers: BASE 0, PROT the ring, the page table with the
    // 16,384-byte size code.
    void Interface()
    {
        bridge->Write(PCI_BT_A, 4, 0x0B0B0B0B);
        bridge->Write(A_TIME_SLOT1, 4, 0xF9970000);
        bridge->Write(A_TIME_SLOT1 + 4, 4, 0xF9850000);
        bridge->Write(A_TIME_SLOT1 + 8, 4, 0x01830000);
        bridge->Write(A_TIME_SLOT1 + 12, 4, 0x01A10001);
        bridge->Write(A_TIME_SLOT2, 4, 1);
        bridge->Write(ACON2, 4, 0x39C00000);
        bridge->Write(ACON1, 4, 0x00044444);
        bridge->Write(MC1, 4, 0x02000200);
    }
    void Channel(ULONG base, ULONG table)
    {
        bridge->Write(base, 4, 0);
        bridge->Write(base + 4, 4, kRing);
        bridge->Write(base + 8, 4, table | 0x800 | (8 << 4));
    }
    void Start(ULONG mc1Bit)
    {
        bridge->Write(MC1, 4, (mc1Bit << 16) | mc1Bit);
        bridge->Write(ACON1, 4, bridge->Shadow(ACON1) | ACON1_AUDIO1);
    }
    // The decoder's audio clock for 44.1, 48 or 32 kHz (the 48 kHz crystal's row).
    void Rate(int code)
    {
        static const BYTE kRows[3][3] = {{0xF2, 0x00, 0x2D}, {0xCE, 0xFB, 0x30}, {0xDF, 0xA7, 0x20}};
        for (int i = 0; i < 3; ++i)
            card->Decoder().SetReg((BYTE)(0x34 + i), kRows[code][i]);
    }
    // The card time at which half n (from 1) of a channel started at `start` is done.
    static LONGLONG HalfDone(LONGLONG start, ULONG n, DWORD rate)
    {
        return start + (LONGLONG)((ULONGLONG)n * kHalf * kSecond / (rate * 4)) + 1;
    }
    // The ring's bytes in DMA order (channel 1's pages backwards).
    std::vector<BYTE> Ring1()
    {
        std::vector<BYTE> ring;
        for (ULONG p = 0; p < kRing / 4096; ++p) {
            BYTE* page = memory.At(kData + (kRing / 4096 - 1 - p) * 4096);
            ring.insert(ring.end(), page, page + 4096);
        }
        return ring;
    }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardModel* card = nullptr;
    Memory memory;
    std::unique_ptr<Saa7146Bridge> bridge;
    std::unique_ptr<Saa7146Audio> audio;
};

// The decoder's increments of both crystals name the three rates; any other is taken as 44.1 kHz.
TEST(AudioClockRate, ByIncrement)
{
    struct Case {
        BYTE r[3];
        DWORD rate;
    } cases[] = {
        {{0xCD, 0xCC, 0x3A}, 44100}, {{0xDD, 0xFF, 0x3F}, 48000}, {{0xAB, 0xAA, 0x2A}, 32000},
        {{0xF2, 0x00, 0x2D}, 44100}, {{0xCE, 0xFB, 0x30}, 48000}, {{0xDF, 0xA7, 0x20}, 32000},
        {{0x00, 0x00, 0x00}, 44100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rate, AudioClockRate(c.r[0], c.r[1], c.r[2])) << (int)c.r[0];
}

// Recording at each rate: each half is due when its last sample is, carries the card's tone from the
// channel's first sample on through the page table, and raises channel 1's bit only.
TEST_F(AudioModelTest, RecordingWritesTheTonePerHalfAtTheRate)
{
    for (int code = 0; code < 3; ++code) {
        SCOPED_TRACE(code);
        Rate(code);
        const DWORD rate = AudioClockRate(card->Decoder().Reg(0x34), card->Decoder().Reg(0x35),
                                          card->Decoder().Reg(0x36));
        Interface();
        Channel(BASE_A1_IN, kTable);
        LONGLONG start = clock.Now();
        Start(0x1);
        ASSERT_TRUE(audio->Running(1));
        EXPECT_EQ(rate, audio->ChannelRate(1));
        AUDIO_FORMAT f = {2, 16, rate, 4, rate * 4};
        std::vector<BYTE> expected(kHalf);
        for (ULONG n = 1; n <= 3; ++n) {
            clock.Set(HalfDone(start, n, rate) - 2);
            bridge->Peek(ISR);
            bridge->Read(PSR, 4);
            EXPECT_EQ(0u, bridge->Peek(ISR) & 0xF000) << "half " << n << " early";
            clock.Set(HalfDone(start, n, rate));
            bridge->Read(PSR, 4);
            EXPECT_EQ(0x2000u, bridge->Peek(ISR) & 0xF000) << "half " << n;
            bridge->Write(ISR, 4, 0x2000);
            std::vector<BYTE> ring = Ring1();
            SoundFill(card->AudioSignal(), f, audio->FirstSample(1) + (n - 1) * (kHalf / 4), expected.data(), kHalf);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.begin() + ((n - 1) % 2) * kHalf))
                << "half " << n;
        }
        bridge->Write(MC1, 4, 0x00010000);
        EXPECT_FALSE(audio->Running(1));
        clock.Advance(kSecond);
        bridge->Read(PSR, 4);
        EXPECT_EQ(0u, bridge->Peek(ISR) & 0xF000) << "nothing after the stop";
    }
    EXPECT_EQ(9u, audio->Counters().halves[0]);
    EXPECT_EQ(0u, memory.outside);
}

// Playback: host memory goes half by half into the card's sound output; recording and playback together each
// raise their own bit.
TEST_F(AudioModelTest, PlaybackAndRecordingKeepTheirOwnHalves)
{
    Rate(0);
    Interface();
    Channel(BASE_A1_IN, kTable);
    Channel(BASE_A1_OUT, kTable2);
    for (ULONG i = 0; i < kRing; ++i)
        memory.At(kData2)[i] = (BYTE)(i * 7 + 1);
    LONGLONG start = clock.Now();
    bridge->Write(MC1, 4, 0x00030003);
    bridge->Write(ACON1, 4, bridge->Shadow(ACON1) | ACON1_AUDIO1);
    ASSERT_TRUE(audio->Running(1));
    ASSERT_TRUE(audio->Running(2));
    clock.Set(HalfDone(start, 1, 44100));
    bridge->Read(PSR, 4);
    EXPECT_EQ(0x3000u, bridge->Peek(ISR) & 0xF000);
    SOUNDOUT_COUNTERS out = card->SoundOut().Counters();
    EXPECT_EQ(kHalf, out.bytesPlayed);
    EXPECT_EQ(SoundChecksum(2166136261u, memory.At(kData2), kHalf), out.checksum);
    EXPECT_EQ(44100u, out.rate);
    clock.Set(HalfDone(start, 2, 44100));
    bridge->Read(PSR, 4);
    EXPECT_EQ(SoundChecksum(2166136261u, memory.At(kData2), kRing), card->SoundOut().Counters().checksum);
    AudioCounters counters = audio->Counters();
    EXPECT_EQ(2u, counters.halves[0]);
    EXPECT_EQ(2u, counters.halves[1]);
}

// Cases where a channel does not move: no interface set-up, no audio port in MC1, ACON1's pair off; a page
// table entry outside host memory is a fault; PROT below the ring stops the half short.
TEST_F(AudioModelTest, ChannelsMoveOnlyWhenSetUpAndInsideMemory)
{
    Rate(0);
    Channel(BASE_A1_IN, kTable);
    bridge->Write(MC1, 4, 0x02000200);
    Start(0x1);
    EXPECT_FALSE(audio->Running(1)) << "time slots and ACON2 not set";
    EXPECT_EQ(1u, audio->Counters().unconfigured);
    bridge->Write(MC1, 4, 0x00010000);

    Interface();
    bridge->Write(MC1, 4, 0x02000000);
    Start(0x1);
    EXPECT_FALSE(audio->Running(1)) << "no audio port";
    bridge->Write(MC1, 4, 0x02000200);
    EXPECT_TRUE(audio->Running(1));
    bridge->Write(ACON1, 4, 0x00044444);
    EXPECT_FALSE(audio->Running(1)) << "ACON1's pair off";

    // A page table entry outside host memory.
    *(ULONG*)memory.At(kTable) = 0x10000000;
    LONGLONG start = clock.Now();
    Start(0x1);
    clock.Set(HalfDone(start, 1, 44100));
    bridge->Read(PSR, 4);
    EXPECT_EQ(1u, audio->Counters().faults[0]);
    EXPECT_EQ(0x2000u, bridge->Peek(ISR) & 0x2000) << "the half ends all the same";
    bridge->Write(MC1, 4, 0x00010000);

    // PROT inside the second half.
    *(ULONG*)memory.At(kTable) = kData + 3 * 4096;
    bridge->Write(PROT_A1_IN, 4, kHalf + 100);
    start = clock.Now();
    Start(0x1);
    clock.Set(HalfDone(start, 2, 44100));
    bridge->Read(PSR, 4);
    AudioCounters counters = audio->Counters();
    EXPECT_EQ(1u, counters.protectionStops[0]);
    EXPECT_EQ(2u, counters.halves[0]);
    EXPECT_EQ((ULONGLONG)kHalf + 100, counters.bytes[0]);
}

} // namespace
