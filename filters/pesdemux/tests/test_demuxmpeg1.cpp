// The MPEG-1 splitter's loops on hand-built streams: every shape of the MPEG-1 packet header, packets that
// cross units, damage skipped to the next start code and counted, raw audio, the loop chosen from the first
// bytes, and the probe that reads the first headers for the output types.
#include "demuxharness.h"

#include <gtest/gtest.h>

using namespace demuxtest;

namespace
{

const BYTE kVideo = 0xE0, kAudio = 0xC0;
const std::vector<BYTE> kEnd = {0x00, 0x00, 0x01, 0xB9};

// An MPEG-1 packet: its header fields as given, then the payload.
std::vector<BYTE> Packet1(BYTE id, const std::vector<BYTE>& header, const std::vector<BYTE>& payload)
{
    size_t length = header.size() + payload.size();
    std::vector<BYTE> b = {0x00, 0x00, 0x01, id, (BYTE)(length >> 8), (BYTE)length};
    return Cat({b, header, payload});
}

const std::vector<BYTE> kStd = {0x60, 0x2E}; // STD buffer field: scale 1, 46 KB
std::vector<BYTE> Stuffing(int n)
{
    return std::vector<BYTE>((size_t)n, 0xFF);
}
std::vector<BYTE> PtsDts(int64_t pts)
{
    return Cat({Stamp(3, pts), Stamp(1, pts - 3600)});
}

// Hand-worked: (ticks + 180000) x 10^7 / 90000.
const int64_t kAt29800 = 23311111, kAt20000 = 22222222;

TEST(DemuxMpeg1System, EveryPacketHeaderShape)
{
    const std::vector<BYTE> payload = Payload(500, 10, 0xB8);
    struct Case {
        const char* what;
        BYTE id;
        std::vector<BYTE> header;
        bool timed;
        int64_t start;
    } cases[] = {
        {"PTS alone", kVideo, Stamp(2, 29800), true, kAt29800},
        {"PTS and DTS", kVideo, PtsDts(29800), true, kAt29800},
        {"no stamp", kVideo, {0x0F}, false, 0},
        {"STD buffer and PTS", kVideo, Cat({kStd, Stamp(2, 29800)}), true, kAt29800},
        {"STD buffer, no stamp", kVideo, Cat({kStd, {0x0F}}), false, 0},
        {"stuffing, STD buffer, PTS and DTS", kVideo, Cat({Stuffing(5), kStd, PtsDts(29800)}), true,
         kAt29800},
        {"16 stuffing bytes", kVideo, Cat({Stuffing(16), {0x0F}}), false, 0},
        {"audio PTS", kAudio, Stamp(2, 20000), true, kAt20000},
        {"audio stuffing and no stamp", kAudio, Cat({Stuffing(2), {0x0F}}), false, 0},
        // A PTS whose marker bits are wrong is no stamp; the payload still goes.
        {"audio PTS without its markers", kAudio, {0x21, 0x00, 0x00, 0x00, 0x00}, false, 0},
    };
    for (const Case& c : cases) {
        DemuxHarness h;
        h.AddUnit(Cat({PackHeader1(), Packet1(c.id, c.header, payload), kEnd}));
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1_SYSTEM)) << c.what;
        EXPECT_EQ(0, h.Faults()) << c.what;
        EXPECT_EQ(0, h.Damaged()) << c.what;
        ASSERT_EQ(1u, h.Outputs().size()) << c.what;
        const OutSample& s = h.Outputs()[0];
        EXPECT_EQ(c.id == kVideo ? DEMUX_STREAM_VIDEO : DEMUX_STREAM_AUDIO, s.stream) << c.what;
        EXPECT_TRUE(s.bytes == payload) << c.what;
        EXPECT_EQ(c.timed, s.timed) << c.what;
        if (c.timed) {
            EXPECT_EQ(c.start, s.start) << c.what;
        }
    }
}

// Packs of any size and packets that cross units: the same samples whatever the cut.
TEST(DemuxMpeg1System, PacketsCrossUnits)
{
    const std::vector<BYTE> v1 = Payload(3000, 0, 0xB3), a1 = Payload(700), v2 = Payload(40),
                            a2 = Payload(1200);
    const std::vector<BYTE> stream =
        Cat({PackHeader1(), Packet1(0xBB, {0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF}, {}),
             Packet1(kVideo, Stamp(2, 900), v1), Packet1(kAudio, Stamp(2, 1800), a1), Padding(33),
             PackHeader1(3000), Packet1(kVideo, {0x0F}, v2), Packet1(0xBD, {0x0F}, Payload(90)),
             Packet1(kAudio, Cat({kStd, Stamp(2, 3600)}), a2), kEnd});
    for (size_t cut : {stream.size(), (size_t)1, (size_t)7, (size_t)2324, (size_t)2048}) {
        HarnessOptions o;
        o.outputSize = 1024;
        DemuxHarness h(o);
        h.AddCut(stream, cut);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1_SYSTEM)) << cut;
        EXPECT_EQ(0, h.Faults()) << cut;
        EXPECT_EQ(0, h.UnitsOut()) << cut;
        EXPECT_EQ(0, h.BuffersOut()) << cut;
        EXPECT_EQ(0, h.Damaged()) << cut;
        EXPECT_TRUE(Cat({v1, v2}) == h.Stream(DEMUX_STREAM_VIDEO)) << cut;
        EXPECT_TRUE(Cat({a1, a2}) == h.Stream(DEMUX_STREAM_AUDIO)) << cut;
        // 3000 bytes in three 1024-byte buffers, the stamp on the first.
        ASSERT_EQ(7u, h.Outputs().size()) << cut;
        EXPECT_TRUE(h.Outputs()[0].timed);
        EXPECT_FALSE(h.Outputs()[1].timed);
        EXPECT_EQ((900 + 180000) * 10000000LL / 90000, h.Outputs()[0].start);
    }
}

TEST(DemuxMpeg1System, DamageIsSkippedToTheNextStartCodeAndCounted)
{
    const std::vector<BYTE> good = Packet1(kVideo, Stamp(2, 29800), Payload(300));
    std::vector<BYTE> longer = good;
    longer[5] += 20; // the length runs past the next start code
    std::vector<BYTE> shorter = good;
    shorter[5] -= 20; // the length ends inside the payload
    std::vector<BYTE> bitFlip = good;
    bitFlip[100] = 0x00;
    bitFlip[101] = 0x00;
    bitFlip[102] = 0x01; // a start code inside the payload: no damage, the length holds
    struct Case {
        const char* what;
        std::vector<BYTE> middle;
        LONG damaged;
        size_t videoBytes; // of the packets around and in the middle
    } cases[] = {
        {"junk between packets", Payload(777), 1, 600},
        {"junk holding start codes of the video layer", Payload(777, 300, 0x00), 1, 600},
        {"a length past the next start code", longer, 1, 600},
        // The packet goes as its length says; the rest of it is skipped.
        {"a length inside the payload", shorter, 1, 880},
        {"a video start code in the payload", bitFlip, 0, 900},
        {"17 stuffing bytes", Packet1(kVideo, Cat({Stuffing(17), {0x0F}}), Payload(50)), 1, 600},
        {"a header with no stamp code", Packet1(kVideo, {0x55}, Payload(50)), 1, 600},
        {"a header longer than its packet", Packet1(kVideo, Stuffing(3), {}), 1, 600},
        {"an MPEG-2 packet header", Pes2(kVideo, 29800, Payload(50)), 1, 600},
        {"an MPEG-2 pack header", PackHeader2(), 1, 600},
        {"a pack cut short", std::vector<BYTE>(good.begin(), good.begin() + 3), 1, 600},
        {"zero bytes before the next packet", std::vector<BYTE>(20, 0x00), 0, 600},
        {"zero bytes and then junk", Cat({std::vector<BYTE>(20, 0x00), Payload(50)}), 1, 600},
        {"padding and a system header", Cat({Padding(100), Packet1(0xBB, {0x80, 1, 1, 4, 0xE1, 0xFF}, {})}),
         0, 600},
    };
    for (const Case& c : cases) {
        for (size_t cut : {(size_t)100000, (size_t)5}) {
            DemuxHarness h;
            h.AddCut(Cat({PackHeader1(), good, c.middle, good, kEnd}), cut);
            EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1_SYSTEM)) << c.what;
            EXPECT_EQ(0, h.Faults()) << c.what;
            EXPECT_EQ(c.damaged, h.Damaged()) << c.what << ", units of " << cut;
            EXPECT_EQ(c.videoBytes, h.Stream(DEMUX_STREAM_VIDEO).size()) << c.what << ", units of " << cut;
        }
    }
}

// A packet goes as soon as its bytes are there: a file that ends without the end code loses nothing, one cut
// inside its last packet loses that packet.
TEST(DemuxMpeg1System, APacketGoesOnceItsBytesAreThere)
{
    const std::vector<BYTE> p = Packet1(kAudio, Stamp(2, 1), Payload(100));
    const std::vector<BYTE> whole = Cat({PackHeader1(), p, p});
    for (size_t cut : {whole.size(), (size_t)3}) {
        DemuxHarness open;
        open.AddCut(whole, cut);
        EXPECT_EQ(DEMUX_STOPPED, open.Run(DEMUX_KIND_MPEG1_SYSTEM));
        EXPECT_EQ(200u, open.Stream(DEMUX_STREAM_AUDIO).size()) << cut;
        EXPECT_EQ(0, open.Damaged());
    }
    DemuxHarness cutShort;
    cutShort.AddUnit(std::vector<BYTE>(whole.begin(), whole.end() - 1));
    EXPECT_EQ(DEMUX_STOPPED, cutShort.Run(DEMUX_KIND_MPEG1_SYSTEM));
    EXPECT_EQ(100u, cutShort.Stream(DEMUX_STREAM_AUDIO).size());
}

TEST(DemuxMpeg1System, ARefusedBufferEndsTheLoop)
{
    HarnessOptions o;
    o.failAudioAt = 1;
    DemuxHarness h(o);
    const std::vector<BYTE> p = Packet1(kAudio, Stamp(2, 1), Payload(100));
    h.AddUnit(Cat({PackHeader1(), p, p, p, kEnd}));
    EXPECT_EQ((DWORD)DEMUX_NO_AUDIO_BUFFER, h.Run(DEMUX_KIND_MPEG1_SYSTEM));
    EXPECT_EQ(0, h.UnitsOut());
    EXPECT_EQ(0, h.BuffersOut());
    EXPECT_EQ(100u, h.Stream(DEMUX_STREAM_AUDIO).size());
}

// MPEG-1 Layer II, 224 kbit/s, 44.1 kHz, stereo (no padding): 731 bytes a frame.
std::vector<BYTE> AudioFrames(int n, BYTE mode = 0x04)
{
    std::vector<BYTE> out;
    for (int i = 0; i < n; ++i) {
        std::vector<BYTE> f = Payload(731);
        f[0] = 0xFF;
        f[1] = 0xFD;
        f[2] = 0xB0;
        f[3] = mode;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(DemuxMpeg1Audio, UnitsAsTheyAreFirstOneAtZero)
{
    const std::vector<BYTE> a = AudioFrames(4);
    DemuxHarness h;
    h.AddCut(a, 2324);
    EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_AUDIO));
    EXPECT_TRUE(a == h.Stream(DEMUX_STREAM_AUDIO));
    EXPECT_TRUE(h.Stream(DEMUX_STREAM_VIDEO).empty());
    ASSERT_FALSE(h.Outputs().empty());
    EXPECT_TRUE(h.Outputs()[0].timed);
    EXPECT_EQ(0, h.Outputs()[0].start);
    EXPECT_FALSE(h.Outputs().back().timed);
}

TEST(DemuxMpeg1Choice, LoopFromTheFirstBytes)
{
    std::vector<BYTE> secondFrameBroken = AudioFrames(2);
    const std::vector<BYTE> oneFrame = AudioFrames(1);
    secondFrameBroken[731] = 0x12;
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        DemuxKind kind;
    } cases[] = {
        {"MPEG-1 pack", PackHeader1(), DEMUX_KIND_MPEG1_SYSTEM},
        {"MPEG-2 pack", PackHeader2(), DEMUX_KIND_NONE},
        {"sequence header", {0x00, 0x00, 0x01, 0xB3, 0x16}, DEMUX_KIND_VIDEO},
        {"audio frames", AudioFrames(3), DEMUX_KIND_AUDIO},
        {"one audio frame cut short", std::vector<BYTE>(oneFrame.begin(), oneFrame.begin() + 100),
         DEMUX_KIND_AUDIO},
        {"a frame header with no frame after it", secondFrameBroken, DEMUX_KIND_NONE},
        {"MPEG-2 audio (ID 0)", {0xFF, 0xF5, 0xB0, 0x04}, DEMUX_KIND_NONE},
        {"free-format audio", {0xFF, 0xFD, 0x00, 0x04}, DEMUX_KIND_NONE},
        {"a packet start", {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00}, DEMUX_KIND_NONE},
        {"junk", Payload(100), DEMUX_KIND_NONE},
        {"three bytes", {0x00, 0x00, 0x01}, DEMUX_KIND_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, ChooseMpeg1SplitLoop(c.bytes.data(), (int)c.bytes.size())) << c.what;
}

// A sequence header of 352 x 240 at 29.97 Hz, 1.15 Mbit/s, with the intra matrix when asked.
std::vector<BYTE> SequenceHeader(bool intraMatrix)
{
    // 1150000 / 400 = 2875 = 0x00B3B: bits 17..10 0x02, 9..2 0xCE, 1..0 11; marker; VBV 20 (5+5 bits).
    std::vector<BYTE> h = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0x02, 0xCE, 0xE0, 0xA0};
    if (intraMatrix) {
        h[11] |= 0x02;
        for (int i = 0; i < 64; ++i)
            h.push_back((BYTE)(16 + 2 * i)); // the last one's low bit (0) says no non-intra matrix
    }
    return h;
}

TEST(DemuxMpeg1Probe, FirstHeadersOfEachKind)
{
    const std::vector<BYTE> seq = SequenceHeader(false), seqMatrix = SequenceHeader(true);
    const std::vector<BYTE> audio = AudioFrames(3, 0xC4); // mono
    const std::vector<BYTE> system = Cat({PackHeader1(), Packet1(kAudio, Stamp(2, 1), audio),
                                          Packet1(kVideo, Stamp(2, 1), Cat({seqMatrix, Payload(50)})), kEnd});
    Mpeg1StreamInfo info;
    ASSERT_TRUE(ProbeMpeg1Stream(system.data(), (int)system.size(), &info));
    EXPECT_EQ(DEMUX_KIND_MPEG1_SYSTEM, info.kind);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_EQ(352, info.width);
    EXPECT_EQ(240, info.height);
    EXPECT_EQ(4, info.frameRateCode);
    EXPECT_EQ(1150000, info.videoBitRate);
    ASSERT_EQ(76, info.sequenceHeaderLength);
    EXPECT_TRUE(std::equal(seqMatrix.begin(), seqMatrix.end(), info.sequenceHeader));
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(2, info.audioLayer);
    EXPECT_EQ(44100, info.audioRate);
    EXPECT_EQ(1, info.audioChannels);
    EXPECT_EQ(224000, info.audioBitRate);

    const std::vector<BYTE> video = Cat({seq, Payload(100)});
    ASSERT_TRUE(ProbeMpeg1Stream(video.data(), (int)video.size(), &info));
    EXPECT_EQ(DEMUX_KIND_VIDEO, info.kind);
    EXPECT_EQ(12, info.sequenceHeaderLength);
    EXPECT_FALSE(info.hasAudio);

    const std::vector<BYTE> stereo = AudioFrames(3);
    ASSERT_TRUE(ProbeMpeg1Stream(stereo.data(), (int)stereo.size(), &info));
    EXPECT_EQ(DEMUX_KIND_AUDIO, info.kind);
    EXPECT_FALSE(info.hasVideo);
    EXPECT_EQ(2, info.audioChannels);

    // What the splitter refuses: an MPEG-2 program stream, junk, and a system stream with nothing readable.
    const std::vector<BYTE> mpeg2 = Cat({PackHeader2(), Pes2(kVideo, 1, Cat({seq, Payload(50)})), kEnd});
    EXPECT_FALSE(ProbeMpeg1Stream(mpeg2.data(), (int)mpeg2.size(), &info));
    const std::vector<BYTE> junk = Payload(5000);
    EXPECT_FALSE(ProbeMpeg1Stream(junk.data(), (int)junk.size(), &info));
    const std::vector<BYTE> empty = Cat({PackHeader1(), Padding(2000), PackHeader1(), Padding(2000), kEnd});
    EXPECT_FALSE(ProbeMpeg1Stream(empty.data(), (int)empty.size(), &info));
    const std::vector<BYTE> damaged =
        Cat({PackHeader1(), Payload(3000), Packet1(kAudio, {0x0F}, audio), kEnd});
    ASSERT_TRUE(ProbeMpeg1Stream(damaged.data(), (int)damaged.size(), &info));
    EXPECT_EQ(1, info.damaged);
    EXPECT_TRUE(info.hasAudio);
}

} // namespace
