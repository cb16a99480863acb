// The demultiplexing loops on hand-built units: time stamps and their delays, the group-start rule of pull
// mode, whole PES packets for audio, the fixed video-CD sector layout, and the damaged units a splitter meets
// (short packs, the multiplexer's closing 4-byte sample, packets that claim more than their unit, junk).
#include "demuxharness.h"

#include <gtest/gtest.h>

using namespace demuxtest;

namespace
{

const BYTE kVideo = 0xE0, kAudio = 0xC0;
const BYTE kGroup = 0xB8, kSequence = 0xB3;

// An MPEG-2 pack of one PES packet, padded to 2048 bytes.
std::vector<BYTE> Pack2(BYTE id, int64_t pts, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> b = Cat({PackHeader2(), Pes2(id, pts, payload)});
    if (b.size() + 6 <= 2048)
        b = Cat({b, Padding((int)(2048 - b.size()))});
    return b;
}

TEST(DemuxTime, StampsAndDelays)
{
    // Hand-worked: (ticks + delay) x 10^7 / 90000, truncated toward zero; a 33-bit sum from 2^32 up is
    // before the start.
    struct Case {
        int64_t ticks;
        int32_t delay;
        int64_t time;
    } cases[] = {
        {29800, 180000, 23311111},                       // the multiplexer's first picture, default delay
        {0, 0, 0},
        {90000, 0, 10000000},
        {1000, -91000, -10000000},                       // a negative delay takes the time before the start
        {(1LL << 33) - 90000, 0, -10000000},             // a stamp near the wrap counts as one second early
        {(1LL << 32) - 1, 1, -477218588444LL},           // exactly 2^32: the most negative
        {(1LL << 32) - 2, 1, 477218588333LL},            // one tick below it: the latest time
        {(1LL << 33) - 1, 180001, 20000000},             // the sum wraps round to 180000
        {-1, 180000, 19999888},                          // an unreadable MPEG-1 audio stamp counts as -1
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time, DemuxSampleTime(c.ticks, c.delay)) << c.ticks << " + " << c.delay;

    struct StampCase {
        std::vector<BYTE> bytes;
        bool accepted;
        int64_t ticks;
    } stamps[] = {
        {Stamp(2, 29800), true, 29800},
        {Stamp(3, (1LL << 33) - 1), true, (1LL << 33) - 1},
        {Stamp(1, 29800), false, 0},                     // a DTS prefix '0001'
        {{0x21, 0x00, 0x00, 0x00, 0x01}, false, 0},      // third byte's marker clear
        {{0x21, 0x00, 0x01, 0x00, 0x00}, false, 0},      // fifth byte's marker clear
        {{0x20, 0x00, 0x01, 0x00, 0x03}, true, 1},       // the first byte's marker is not looked at
    };
    for (const StampCase& c : stamps) {
        int64_t ticks = -7;
        EXPECT_EQ(c.accepted, ReadTimeStamp(c.bytes.data(), &ticks)) << (int)c.bytes[0];
        if (c.accepted) {
            EXPECT_EQ(c.ticks, ticks);
        }
    }
}

// One unit through the MPEG-2 loop: what comes out, per case.
struct Mpeg2Case {
    const char* what;
    std::vector<BYTE> unit;
    bool pull;
    bool pesAudio;
    int stream;           // of the one sample expected, or -1 for none
    bool timed;
    int64_t start;
    std::vector<BYTE> bytes; // expected
};

TEST(DemuxMpeg2, OnePackOneSample)
{
    std::vector<BYTE> plain = Payload(2015);
    std::vector<BYTE> withGroup = Payload(2015, 700, kGroup);
    std::vector<BYTE> audio = Payload(2015);
    std::vector<BYTE> audioPes = Pes2(kAudio, 20000, audio);
    const int64_t t29800 = 23311111, t20000 = 22222222;
    Mpeg2Case cases[] = {
        {"video stamped, push", Pack2(kVideo, 29800, plain), false, false, 0, true, t29800, plain},
        {"video stamped, pull, no group start", Pack2(kVideo, 29800, plain), true, false, 0, false, 0, plain},
        {"video stamped, pull, group start", Pack2(kVideo, 29800, withGroup), true, false, 0, true, t29800, withGroup},
        {"video unstamped", Pack2(kVideo, -1, plain), false, false, 0, false, 0, plain},
        {"audio payload", Pack2(kAudio, 20000, audio), false, false, 1, true, t20000, audio},
        {"audio whole PES packet", Pack2(kAudio, 20000, audio), false, true, 1, true, t20000, audioPes},
        {"audio stamped in pull mode", Pack2(kAudio, 20000, audio), true, false, 1, true, t20000, audio},
        {"header stuffing", Cat({PackHeader2(), Pes2(kVideo, 29800, plain, 5)}), false, false, 0, true, t29800, plain},
        {"another video stream", Pack2(0xE1, 29800, plain), false, false, -1, false, 0, {}},
        {"another audio stream", Pack2(0xC1, 29800, plain), false, false, -1, false, 0, {}},
        {"private stream", Pack2(0xBD, 29800, plain), false, false, -1, false, 0, {}},
        {"padding only", Cat({PackHeader2(), Padding(2034)}), false, false, -1, false, 0, {}},
        // The system header first (as DVD-shaped streams open a group) and the PES packet after it.
        {"system header, then video",
         Cat({PackHeader2(), std::vector<BYTE>{0, 0, 1, 0xBB, 0, 6, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF},
              Pes2(kVideo, 29800, Payload(1000))}),
         false, false, 0, true, t29800, Payload(1000)},
    };
    for (const Mpeg2Case& c : cases) {
        HarnessOptions o;
        o.pull = c.pull;
        o.pesAudio = c.pesAudio;
        DemuxHarness h(o);
        h.AddUnit(c.unit);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG2)) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
        EXPECT_EQ(0, h.UnitsOut()) << c.what;
        EXPECT_EQ(0, h.BuffersOut()) << c.what;
        if (c.stream < 0) {
            EXPECT_TRUE(h.Outputs().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(1u, h.Outputs().size()) << c.what;
        const OutSample& s = h.Outputs()[0];
        EXPECT_EQ(c.stream, s.stream) << c.what;
        EXPECT_EQ(c.timed, s.timed) << c.what;
        if (c.timed) {
            EXPECT_EQ(c.start, s.start) << c.what;
        }
        EXPECT_TRUE(c.bytes == s.bytes) << c.what << ": " << s.bytes.size() << " bytes";
    }
}

TEST(DemuxMpeg2, DelaysComeFromTheContext)
{
    HarnessOptions o;
    o.videoDelay = 0;
    o.audioDelay = -20000;
    DemuxHarness h(o);
    h.AddUnit(Pack2(kVideo, 29800, Payload(100)));
    h.AddUnit(Pack2(kAudio, 20000, Payload(100)));
    h.Run(DEMUX_KIND_MPEG2);
    ASSERT_EQ(2u, h.Outputs().size());
    EXPECT_EQ(3311111, h.Outputs()[0].start);
    EXPECT_EQ(0, h.Outputs()[1].start);
}

// Damaged and odd units lose what cannot be read, never more, and never make the loop read outside them.
TEST(DemuxMpeg2, DamagedUnitsAreSkippedAndTheRestGoesOn)
{
    std::vector<BYTE> good = Pack2(kVideo, 29800, Payload(500));
    std::vector<BYTE> claimsMore = Pack2(kVideo, 29800, Payload(500));
    claimsMore[14 + 4] = 0x09; // PES_packet_length 2300 in a 2048-byte pack
    claimsMore[14 + 5] = 0xFC;
    std::vector<BYTE> headerTooLong = Pack2(kVideo, 29800, Payload(100));
    headerTooLong[14 + 8] = 250; // PES_header_data_length past the packet
    std::vector<BYTE> mpeg1Header = Pack2(kVideo, 29800, Payload(500));
    mpeg1Header[14 + 6] = 0x0F; // no '10' marker: not an MPEG-2 PES header
    std::vector<BYTE> stuffingPastEnd = PackHeader2();
    stuffingPastEnd[13] |= 7; // seven stuffing bytes the unit does not have
    // A PES packet and then a second one that is cut short: the first still comes out.
    std::vector<BYTE> secondCut = Cat({PackHeader2(), Pes2(kVideo, 29800, Payload(300)), Pes2(kAudio, 20000, Payload(300))});
    secondCut.resize(secondCut.size() - 100);

    struct Case {
        const char* what;
        std::vector<BYTE> unit;
        size_t videoBytes; // expected from this unit
    } cases[] = {
        {"closing 4-byte sample", {0x00, 0x00, 0x01, 0xB9}, 0},
        {"empty", {}, 0},
        {"pack header cut", std::vector<BYTE>(good.begin(), good.begin() + 10), 0},
        {"PES head cut", std::vector<BYTE>(good.begin(), good.begin() + 14 + 8), 0},
        {"PES packet cut", std::vector<BYTE>(good.begin(), good.begin() + 14 + 300), 0},
        {"packet claims more than the pack", claimsMore, 0},
        {"header longer than the packet", headerTooLong, 0},
        {"not an MPEG-2 PES header", mpeg1Header, 0},
        {"pack stuffing past the end", stuffingPastEnd, 0},
        {"junk", Payload(2048), 0},
        {"junk after the pack header", Cat({PackHeader2(), Payload(2034)}), 0},
        {"second packet cut", secondCut, 300},
    };
    for (const Case& c : cases) {
        DemuxHarness h;
        h.AddUnit(good);
        h.AddUnit(c.unit);
        h.AddUnit(good);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG2)) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
        EXPECT_EQ(0, h.UnitsOut()) << c.what;
        EXPECT_EQ(1000 + c.videoBytes, h.Stream(DEMUX_STREAM_VIDEO).size()) << c.what;
        EXPECT_EQ(0u, h.Stream(DEMUX_STREAM_AUDIO).size()) << c.what;
    }
}

// A payload larger than an output buffer (a pushed unit holding a long PES packet) goes out in several
// samples, never past a buffer; only the first carries the time.
TEST(DemuxMpeg2, PayloadLargerThanTheBufferIsSplit)
{
    std::vector<BYTE> big = Payload(7000, 10, kGroup);
    for (bool pes : {false, true}) {
        HarnessOptions o;
        o.pesAudio = pes;
        DemuxHarness h(o);
        h.AddUnit(Cat({PackHeader2(), Pes2(kVideo, 29800, big), Pes2(kAudio, 20000, big)}));
        h.Run(DEMUX_KIND_MPEG2);
        EXPECT_EQ(0, h.Faults());
        ASSERT_EQ(3, h.Count(DEMUX_STREAM_VIDEO));
        EXPECT_TRUE(big == h.Stream(DEMUX_STREAM_VIDEO));
        std::vector<BYTE> audio = pes ? Pes2(kAudio, 20000, big) : big;
        EXPECT_TRUE(audio == h.Stream(DEMUX_STREAM_AUDIO));
        int timed = 0;
        for (const OutSample& s : h.Outputs()) {
            EXPECT_LE(s.bytes.size(), 3072u);
            timed += s.timed;
        }
        EXPECT_EQ(2, timed);
        EXPECT_TRUE(h.Outputs()[0].timed);
    }
}

TEST(DemuxLoops, RefusedBuffersAndUnitsWithoutData)
{
    struct Case {
        const char* what;
        int failVideoAt;
        int failAudioAt;
        bool emptyUnit;
        DWORD result;
        int samples; // delivered before the end
    } cases[] = {
        {"second video buffer refused", 1, -1, false, DEMUX_NO_VIDEO_BUFFER, 2},
        {"first audio buffer refused", -1, 0, false, DEMUX_NO_AUDIO_BUFFER, 1},
        {"a unit without data", -1, -1, true, DEMUX_NO_UNIT_DATA, 2},
    };
    for (const Case& c : cases) {
        HarnessOptions o;
        o.failVideoAt = c.failVideoAt;
        o.failAudioAt = c.failAudioAt;
        DemuxHarness h(o);
        h.AddUnit(Pack2(kVideo, 29800, Payload(100)));
        if (c.emptyUnit) {
            h.AddUnit(Pack2(kAudio, 20000, Payload(100)));
            h.AddEmptyUnit();
        } else {
            h.AddUnit(Pack2(kAudio, 20000, Payload(100)));
            h.AddUnit(Pack2(kVideo, 33400, Payload(100)));
        }
        h.AddUnit(Pack2(kVideo, 37000, Payload(100)));
        EXPECT_EQ(c.result, h.Run(DEMUX_KIND_MPEG2)) << c.what;
        EXPECT_EQ(c.samples, (int)h.Outputs().size()) << c.what;
        EXPECT_EQ(0, h.UnitsOut()) << c.what;
        EXPECT_EQ(0, h.BuffersOut()) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
    }
}

// The video-CD sector: stream id at byte 15, length at 16, stamps at 20; video payload from byte 30, audio
// from byte 25.
TEST(DemuxMpeg1, FixedSectorLayout)
{
    std::vector<BYTE> video = Payload(2294, 100, kGroup);
    std::vector<BYTE> noGroup = Payload(2294);
    std::vector<BYTE> audio = Payload(2279);
    struct Case {
        const char* what;
        std::vector<BYTE> unit;
        bool pull;
        int stream;
        bool timed;
        int64_t start;
        size_t bytes;
    } cases[] = {
        {"video PTS and DTS", Sector1(kVideo, 3, 29800, video), false, 0, true, 23311111, 2294},
        {"video PTS alone", Sector1(kVideo, 2, 29800, video), false, 0, false, 0, 2294},
        {"video without stamps", Sector1(kVideo, 0, 0, video), false, 0, false, 0, 2294},
        {"video PTS and DTS, pull, no group", Sector1(kVideo, 3, 29800, noGroup), true, 0, false, 0, 2294},
        {"video PTS and DTS, pull, group", Sector1(kVideo, 3, 29800, video), true, 0, true, 23311111, 2294},
        {"audio", Sector1(kAudio, 2, 20000, audio), false, 1, true, 22222222, 2279},
        // An audio stamp that cannot be read counts as -1.
        {"audio without stamp", Sector1(kAudio, 0, 0, Payload(2283)), false, 1, true, 19999888, 2283},
        {"padding sector", Cat({PackHeader1(), Padding(2312)}), false, -1, false, 0, 0},
        {"end sector", Sector1(kVideo, 0, 0, {0, 0, 1, 0xB7}), false, 0, false, 0, 4},
    };
    for (const Case& c : cases) {
        HarnessOptions o;
        o.pull = c.pull;
        DemuxHarness h(o);
        h.AddUnit(c.unit);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1)) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
        if (c.stream < 0) {
            EXPECT_TRUE(h.Outputs().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(1u, h.Outputs().size()) << c.what;
        const OutSample& s = h.Outputs()[0];
        EXPECT_EQ(c.stream, s.stream) << c.what;
        EXPECT_EQ(c.timed, s.timed) << c.what;
        if (c.timed) {
            EXPECT_EQ(c.start, s.start) << c.what;
        }
        EXPECT_EQ(c.bytes, s.bytes.size()) << c.what;
        int from = c.stream == 0 ? 30 : 25;
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), c.unit.begin() + from)) << c.what;
    }
}

TEST(DemuxMpeg1, DamagedSectorsAreSkipped)
{
    std::vector<BYTE> good = Sector1(kVideo, 3, 29800, Payload(2294));
    std::vector<BYTE> claimsMore = good;
    claimsMore[16] = 0x09; // packet_length 2500 in a 2324-byte sector
    claimsMore[17] = 0xC4;
    std::vector<BYTE> tooShortVideo = Sector1(kVideo, 0, 0, {});
    tooShortVideo[16] = 0;
    tooShortVideo[17] = 11; // shorter than the fixed video header
    std::vector<BYTE> tooShortAudio = Sector1(kAudio, 2, 0, {});
    tooShortAudio[16] = 0;
    tooShortAudio[17] = 6;
    std::vector<BYTE> mpeg2Pack = Pack2(kVideo, 29800, Payload(100));
    struct Case {
        const char* what;
        std::vector<BYTE> unit;
    } cases[] = {
        {"closing 4-byte sample", {0x00, 0x00, 0x01, 0xB9}},
        {"sector cut after the packet head", std::vector<BYTE>(good.begin(), good.begin() + 18)},
        {"sector cut in the payload", std::vector<BYTE>(good.begin(), good.begin() + 1000)},
        {"packet claims more than the sector", claimsMore},
        {"video packet shorter than its header", tooShortVideo},
        {"audio packet shorter than its header", tooShortAudio},
        {"an MPEG-2 pack", mpeg2Pack},
        {"junk", Payload(2324)},
    };
    for (const Case& c : cases) {
        DemuxHarness h;
        h.AddUnit(good);
        h.AddUnit(c.unit);
        h.AddUnit(good);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1)) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
        EXPECT_EQ(0, h.UnitsOut()) << c.what;
        EXPECT_EQ(2 * 2294u, h.Stream(DEMUX_STREAM_VIDEO).size()) << c.what;
        EXPECT_EQ(0u, h.Stream(DEMUX_STREAM_AUDIO).size()) << c.what;
    }
}

// Raw video: every unit as it is, only the first sample of the run stamped, at 0 whatever the delay.
TEST(DemuxVideo, UnitsAsTheyAreFirstOneAtZero)
{
    DemuxHarness h;
    std::vector<BYTE> a = Payload(2324, 0, kSequence), b = Payload(2324), c = Payload(5000);
    h.AddUnit(a);
    h.AddUnit(b);
    h.AddUnit(std::vector<BYTE>());
    h.AddUnit(c);
    EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_VIDEO));
    EXPECT_EQ(0, h.Faults());
    EXPECT_TRUE(Cat({a, b, c}) == h.Stream(DEMUX_STREAM_VIDEO));
    ASSERT_EQ(4u, h.Outputs().size()); // the 5000-byte unit in two samples
    EXPECT_TRUE(h.Outputs()[0].timed);
    EXPECT_EQ(0, h.Outputs()[0].start);
    for (size_t i = 1; i < h.Outputs().size(); ++i)
        EXPECT_FALSE(h.Outputs()[i].timed) << i;
}

TEST(DemuxChoice, LoopFromTheFirstBytesAndSectorSizes)
{
    struct Case {
        std::vector<BYTE> bytes;
        DemuxKind kind;
    } cases[] = {
        {PackHeader2(), DEMUX_KIND_MPEG2},
        {PackHeader1(), DEMUX_KIND_MPEG1},
        {{0x00, 0x00, 0x01, 0xB3, 0x16}, DEMUX_KIND_VIDEO},
        {{0x00, 0x00, 0x01, 0xBA}, DEMUX_KIND_NONE}, // the byte that tells the pack headers apart is missing
        {{0x00, 0x00, 0x01, 0xB9}, DEMUX_KIND_NONE},
        {{0x00, 0x00, 0x01}, DEMUX_KIND_NONE},
        {Payload(100), DEMUX_KIND_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, ChooseDemuxLoop(c.bytes.data(), (int)c.bytes.size())) << (int)c.bytes.size();

    std::vector<BYTE> dvd = Cat({Pack2(kVideo, -1, Payload(100)), PackHeader2()});
    EXPECT_EQ(2048, ChooseSectorSize(dvd.data(), (int)dvd.size()));
    std::vector<BYTE> svcd = Cat({Pack2(kVideo, -1, Payload(100)), Padding(276), PackHeader2()});
    EXPECT_EQ(2324, ChooseSectorSize(svcd.data(), (int)svcd.size()));
    EXPECT_EQ(2324, ChooseSectorSize(dvd.data(), 2051)); // the pack start code is not whole
}

TEST(DemuxChoice, AudioRateOfASector)
{
    std::vector<BYTE> frame48 = {0xFF, 0xFD, 0xA4, 0x04}, frame44 = {0xFF, 0xFD, 0xB0, 0x04},
                      frame32 = {0xFF, 0xFD, 0xA8, 0x04};
    struct Case {
        const char* what;
        std::vector<BYTE> sector;
        bool mpeg2;
        int rate;
    } cases[] = {
        {"48 kHz", Pack2(kAudio, 20000, Cat({frame48, Payload(500)})), true, 48000},
        {"44.1 kHz", Pack2(kAudio, 20000, Cat({frame44, Payload(500)})), true, 44100},
        {"32 kHz counts as 44.1", Pack2(kAudio, 20000, Cat({frame32, Payload(500)})), true, 44100},
        {"video only", Pack2(kVideo, 20000, Cat({frame48, Payload(500)})), true, 0},
        {"audio after video in one pack",
         Cat({PackHeader2(), Pes2(kVideo, 1, Payload(50)), Pes2(kAudio, 1, Cat({frame48, Payload(50)}))}), true, 48000},
        {"payload too short to tell", Pack2(kAudio, 20000, {0xFF, 0xFD}), true, 44100},
        {"MPEG-1 sector, 48 kHz", Sector1(kAudio, 2, 20000, Cat({frame48, Payload(500)})), false, 48000},
        {"MPEG-1 sector, 44.1 kHz", Sector1(kAudio, 2, 20000, Cat({frame44, Payload(500)})), false, 44100},
        {"junk", Payload(2048), true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rate, SectorAudioRate(c.sector.data(), (int)c.sector.size(), c.mpeg2)) << c.what;
}

} // namespace
