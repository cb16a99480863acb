#include "muxtestkit.h"
#include "pesjoin/muxloops.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

using namespace muxtest;

namespace
{

const BYTE kLayer2_44k_224 = 0xB0; // 731-byte frames, 2351 ticks each

void ExpectClean(const MuxFeeder& f)
{
    EXPECT_EQ(0, f.BuffersInFlight());
    EXPECT_EQ(0, f.SamplesNotReleased());
    EXPECT_EQ(0, f.BadReleases());
}

std::string SectorHex(const MuxFeeder& f, const Pack& p, int from, int n)
{
    return Hex(f.Output().data() + p.offset + from, n);
}

bool AllBytes(const MuxFeeder& f, const Pack& p, int from, int to, BYTE value)
{
    for (int i = from; i < to; i++)
        if (f.Output()[p.offset + i] != value)
            return false;
    return true;
}

// A group in display order I B B P B B ..., coded I P B B P B B: temporal references as an encoder with two
// B pictures writes them.
Group ReorderedGroup(int size)
{
    Group g;
    const int types[] = {1, 3, 3, 2, 3, 3};
    const int refs[] = {2, 0, 1, 5, 3, 4};
    for (int i = 0; i < 6; i++)
        g.pictures.push_back(Picture{types[i], refs[i], size});
    return g;
}

// The same with closed groups: I P B B P B B in decode order, shown as I B B P B B P.
Group ClosedReorderedGroup(int size)
{
    Group g;
    const int types[] = {1, 2, 3, 3, 2, 3, 3};
    const int refs[] = {0, 3, 1, 2, 6, 4, 5};
    for (int i = 0; i < 7; i++)
        g.pictures.push_back(Picture{types[i], refs[i], size});
    return g;
}

std::vector<Group> Groups(int count, int pictures, int size)
{
    return std::vector<Group>(count, SimpleGroup(pictures, size));
}

} // namespace

TEST(Mpeg1Loop, TwoSystemSectorsOpenTheStream)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(3, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(120, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    ASSERT_FALSE(f.RanMpeg2());
    std::vector<Pack> packs = ReadPacks(f, false);
    ASSERT_GT(packs.size(), 10u);
    EXPECT_EQ("00 00 01 BA 21 00 01 00 01 80 1B 91", SectorHex(f, packs[0], 0, 12));
    EXPECT_EQ("00 00 01 BB 00 09 80 1B 91 01 E1 FF E0 E0 2E", SectorHex(f, packs[0], 12, 15));
    EXPECT_EQ("00 00 01 BA 21 00 01 09 61 80 1B 91", SectorHex(f, packs[1], 0, 12));
    EXPECT_EQ("00 00 01 BB 00 09 80 1B 91 05 E0 FF C0 C0 20", SectorHex(f, packs[1], 12, 15));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ("00 00 01 BE 08 F3 0F", SectorHex(f, packs[i], 27, 7)) << "padding of 2297 bytes";
        EXPECT_TRUE(AllBytes(f, packs[i], 34, 2324, 0xFF));
    }
    for (size_t i = 0; i + 1 < packs.size(); i++) {
        ASSERT_EQ(2324, packs[i].size);
        EXPECT_EQ(0, packs[i].scr % 1200);
        if (i > 0) {
            EXPECT_GT(packs[i].scr, packs[i - 1].scr);
        }
    }
}

TEST(Mpeg1Loop, AudioSectorsLeaveTheirLastTwentyBytesZero)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    std::vector<Pack> packs = ReadPacks(f, false);
    int i = 0;
    for (const Pack& p : packs) {
        if (!p.First() || p.First()->id != 0xC0)
            continue;
        const Packet& k = *p.First();
        EXPECT_EQ(2292, k.length) << "packet_length 2286";
        EXPECT_TRUE(k.hasStd);
        EXPECT_TRUE(k.hasPts);
        EXPECT_FALSE(k.hasDts);
        EXPECT_EQ(25, k.payloadOffset);
        EXPECT_EQ("40 20", SectorHex(f, p, 18, 2)) << "STD scale 0, size 32";
        EXPECT_TRUE(AllBytes(f, p, 2304, 2324, 0));
        int64_t first = ((int64_t)i * 2279 + 730) / 731;
        EXPECT_EQ(20000 + first * 2351, k.pts) << i;
        i++;
    }
    EXPECT_GT(i, 10);
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xC0);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), audio.begin()));
}

TEST(Mpeg1Loop, StampsFromTemporalReferenceDecodeOrderAndTheReorderDelay)
{
    // PTS = (temporal reference + pictures before the group) x T + base, plus one frame period when the
    // stream has B pictures (the picture decoded ahead of them is shown after them); DTS = decode index x T +
    // base.
    struct {
        const char* what;
        Group group;
        int reorderFrames;
    } cases[] = {
        {"I and P pictures", SimpleGroup(6, 3000), 0},
        {"open groups with B pictures", ReorderedGroup(3000), 1},
        {"closed groups with B pictures", ClosedReorderedGroup(3000), 1},
    };
    for (auto& c : cases) {
        MuxFeeder::Options o;
        o.audioDisabled = true;
        MuxFeeder f(o);
        std::vector<BYTE> video = BuildVideo(false, 352, 3, std::vector<Group>(4, c.group));
        EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600)) << c.what;
        ExpectClean(f);
        std::vector<Pack> packs = ReadPacks(f, false);
        std::vector<const Packet*> stamped;
        std::vector<const Pack*> stampedPacks;
        for (const Pack& p : packs) {
            const Packet* k = p.First();
            if (!k || k->id != 0xE0)
                continue;
            EXPECT_EQ(30, k->payloadOffset) << "a fixed 18-byte packet header";
            if (k->hasPts) {
                EXPECT_TRUE(k->hasDts);
                EXPECT_TRUE(k->hasStd);
                EXPECT_EQ("60 2E", SectorHex(f, p, 18, 2)) << "STD scale 1, size 46";
                stamped.push_back(k);
                stampedPacks.push_back(&p);
            }
        }
        // Only the I pictures (which follow their group headers) carry stamps.
        ASSERT_GE(stamped.size(), 3u) << c.what;
        const int n = (int)c.group.pictures.size();
        const int tr = c.group.pictures[0].temporalReference;
        for (size_t g = 0; g < stamped.size(); g++) {
            EXPECT_EQ(19000 + (int64_t)g * n * 3600, stamped[g]->dts) << c.what << " " << g;
            EXPECT_EQ(19000 + ((int64_t)g * n + tr + c.reorderFrames) * 3600, stamped[g]->pts) << c.what << g;
        }
        if (c.reorderFrames == 0) {
            // Without B pictures the header stays as it always was, to the byte.
            EXPECT_EQ("00 00 01 E0 09 02 60 2E 31 00 01 94 71 11 00 01 94 71",
                      SectorHex(f, *stampedPacks[0], 12, 18));
        }
    }
}

// Runs of an input whose last group holds a single I picture, stopped at several points (the recording's
// video cut there, and as a whole): the video always ends at a whole picture, right before a start code
// that ends it, and then the sequence end code.
TEST(Mpeg1Loop, AStoppedRunEndsTheVideoAtAWholePicture)
{
    std::vector<Group> groups(4, ReorderedGroup(3000));
    Group last;
    last.pictures.push_back(Picture{1, 0, 5000});
    groups.push_back(last);
    std::vector<size_t> offsets;
    std::vector<BYTE> video = BuildVideo(false, 352, 3, groups, &offsets);
    const size_t lastGroup = offsets.back();
    const size_t lastPicture = lastGroup + GroupHeaderSize(false, true);
    const size_t stops[] = {video.size(),      video.size() - 4,  lastPicture + 4000, lastPicture + 100,
                            lastPicture + 2,   lastPicture,       lastGroup + 3,      lastGroup,
                            offsets[3] + 9000, offsets[2] + 17990};
    for (bool audioOn : {true, false}) {
        for (size_t stop : stops) {
            std::string what = std::string(audioOn ? "with audio" : "video only") + ", stopped at " +
                               std::to_string(stop) + " of " + std::to_string(video.size());
            MuxFeeder::Options o;
            o.audioDisabled = !audioOn;
            MuxFeeder f(o);
            std::vector<BYTE> cut(video.begin(), video.begin() + stop);
            std::vector<BYTE> audio = BuildAudio(120, kLayer2_44k_224, 731);
            EXPECT_EQ(0u, RunFeeder(&f, cut, audioOn ? &audio : nullptr, 3600)) << what;
            ExpectClean(f);
            std::vector<BYTE> payload = StreamPayload(f, ReadPacks(f, false), 0xE0);
            ASSERT_GE(payload.size(), 4u) << what;
            EXPECT_EQ("00 00 01 B7", Hex(&payload[payload.size() - 4], 4)) << what;
            size_t body = payload.size() - 4;
            ASSERT_LT(body + 4, video.size()) << what;
            EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + body, video.begin())) << what;
            // What follows in the input is a start code that ends the last picture: a picture, a group or
            // sequence header, or the sequence end.
            EXPECT_EQ("00 00 01", Hex(&video[body], 3)) << what;
            BYTE next = video[body + 3];
            EXPECT_TRUE(next == 0x00 || next == 0xB3 || next == 0xB8 || next == 0xB7) << what;
            // ... and the video sent does not end with headers that open a group it no longer carries.
            size_t lastCode = body;
            for (size_t i = 0; i + 3 < body; i++)
                if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1)
                    lastCode = i;
            ASSERT_LT(lastCode, body) << what;
            EXPECT_EQ(0x00, payload[lastCode + 3]) << what << ": the last start code sent is a picture's";
        }
    }
}

TEST(Mpeg1Loop, EndCompletesTheLastPictureAndClosesWithTheEndSector)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, false);
    ASSERT_GE(packs.size(), 4u);
    const Pack& last = packs.back();
    EXPECT_EQ(4, last.size);
    EXPECT_EQ("00 00 01 B9", SectorHex(f, last, 0, 4));
    const Pack& end = packs[packs.size() - 2];
    EXPECT_EQ("00 00 01 E0 00 10 FF FF FF FF FF FF FF FF FF FF FF 0F 00 00 01 B7", SectorHex(f, end, 12, 22));
    EXPECT_EQ("00 00 01 BE 08 EC 0F", SectorHex(f, end, 34, 7));
    EXPECT_TRUE(AllBytes(f, end, 41, 2324, 0xFF));

    // The video ends just before a picture start code, with the sequence end code of the end sector.
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xE0);
    size_t body = payload.size() - 4;
    ASSERT_LT(body, video.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + body, video.begin()));
    EXPECT_EQ("00 00 01 00", Hex(&video[body], 4));

    // The cut sector: shorter packet, no stamps for the picture it no longer carries, the rest padded.
    const Pack& cut = packs[packs.size() - 3];
    const Packet& k = *cut.First();
    ASSERT_EQ(0xE0, k.id);
    EXPECT_FALSE(k.hasPts);
    EXPECT_LT(k.length, 2312);
    int rest = 2324 - (k.offset + k.length);
    if (rest >= 8) {
        ASSERT_EQ(2u, cut.packets.size());
        EXPECT_EQ(0xBE, cut.packets[1].id);
        EXPECT_EQ(rest, cut.packets[1].length);
    } else {
        EXPECT_TRUE(AllBytes(f, cut, 2324 - rest, 2324, 0));
    }
}

TEST(Mpeg1Loop, NothingClosesARunThatSentNoPicture)
{
    MuxFeeder::Options o;
    o.stopAtStart = true;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(2, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(30, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, false);
    ASSERT_EQ(2u, packs.size()) << "only the two system sectors";
    EXPECT_EQ(0xBB, packs[1].First()->id);
}

TEST(Mpeg1Loop, RefusedBuffersEndTheRunWithTheirStatus)
{
    struct {
        int refuse;
        DWORD status;
        size_t delivered;
    } cases[] = {
        {0, MUX1_NO_FIRST_SECTOR, 0}, {1, MUX1_NO_SECOND_SECTOR, 1}, {2, MUX1_NO_CLOSING_1, 2},
        {3, MUX1_NO_CLOSING_2, 2},    {4, MUX1_NO_AUDIO_SECTOR, 2},  {5, MUX1_NO_VIDEO_SECTOR, 2},
    };
    for (auto& c : cases) {
        MuxFeeder::Options o;
        o.failGetBufferAt = c.refuse;
        MuxFeeder f(o);
        std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(2, 12, 3000));
        std::vector<BYTE> audio = BuildAudio(100, kLayer2_44k_224, 731);
        EXPECT_EQ(c.status, RunFeeder(&f, video, &audio, 3600)) << c.refuse;
        ExpectClean(f);
        EXPECT_EQ(c.delivered, f.Packs().size()) << c.refuse;
    }
    MuxFeeder empty{MuxFeeder::Options()};
    EXPECT_EQ((DWORD)MUX1_NO_FIRST_VIDEO, empty.RunLoop(false, 0));
    ExpectClean(empty);
}

TEST(Mpeg1Loop, RefusedFirstAudioHeaderIsDroppedAndAudioStartsLater)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_44k_224, 731);
    std::vector<BYTE> bad(audio.begin(), audio.begin() + 731);
    bad[2] = 0xBC; // reserved sampling frequency
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), 3600, 1, 1))
        f.AddVideo(s);
    f.AddAudio(FeedSample{bad.data(), 731, 1});
    for (const FeedSample& s : SplitAudio(audio.data(), audio.size(), 1))
        f.AddAudio(FeedSample{s.data, s.len, s.arrival + 1});
    EXPECT_EQ(0u, f.Run());
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, false);
    EXPECT_NE(0xBB, packs[1].First()->id) << "no audio system sector";
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xC0);
    ASSERT_GT(payload.size(), 2279u * 5);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), audio.begin()));
}

TEST(Mpeg1Loop, TinyInputSamplesGiveTheSameStream)
{
    std::vector<BYTE> video = BuildVideo(false, 352, 3, std::vector<Group>(3, ReorderedGroup(1700)));
    std::vector<BYTE> audio = BuildAudio(100, kLayer2_44k_224, 731);
    MuxFeeder whole{MuxFeeder::Options()};
    RunFeeder(&whole, video, &audio, 3600);
    const int sizes[] = {1, 2, 5, 999};
    for (int size : sizes) {
        MuxFeeder f{MuxFeeder::Options()};
        for (const FeedSample& s : SplitVideoFixed(video.data(), video.size(), 3600, size))
            f.AddVideo(s);
        for (const FeedSample& s : SplitAudio(audio.data(), audio.size(), 1))
            f.AddAudio(s);
        EXPECT_EQ(0u, f.Run());
        ExpectClean(f);
        EXPECT_TRUE(f.Output() == whole.Output()) << size;
    }
}

TEST(Mpeg1Loop, WaitingGroupsAndEndlessGroupsStayBounded)
{
    // Audio stops after one frame: groups wait, all but the newest two are dropped.
    {
        MuxFeeder f{MuxFeeder::Options()};
        std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(40, 12, 2000));
        std::vector<BYTE> audio = BuildAudio(1, kLayer2_44k_224, 731);
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        ExpectClean(f);
        EXPECT_LT(f.MaxBuffersInFlight(), 200);
    }
    // One group header and then pictures without end: the queue limit drops the oldest sectors.
    {
        MuxFeeder f{MuxFeeder::Options()};
        std::vector<BYTE> video = BuildVideo(false, 352, 3, {SimpleGroup(1800, 3000)});
        std::vector<BYTE> audio = BuildAudio(1, kLayer2_44k_224, 731);
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        ExpectClean(f);
        EXPECT_LT(f.MaxBuffersInFlight(), 2100);
    }
}

TEST(Mpeg1Loop, DriftAgainstAStoppedClockMovesTheStamps)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    o.clockFrozenAt = 0;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(false, 352, 3, Groups(66, 12, 2500));
    EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, false);
    std::vector<int64_t> dts;
    for (const Pack& p : packs)
        if (p.First() && p.First()->id == 0xE0 && p.First()->hasDts)
            dts.push_back(p.First()->dts);
    ASSERT_GE(dts.size(), 64u);
    // The first check (group 31) takes the reference, the second (group 62) finds the stream 31 groups ahead
    // of the clock and moves the base back by half of that.
    for (int g = 0; g <= 61; g++)
        EXPECT_EQ(19000 + g * 12 * 3600, dts[g]) << g;
    EXPECT_EQ(19000 + (62 * 12 - 186) * 3600, dts[62]);
}

TEST(Mpeg1Loop, AudioWaitingOnALongFirstGroupIsNotLost)
{
    // Video goes out only once it is known whether the stream has B pictures: here not before the end of a
    // first group of twelve seconds, while audio keeps coming.
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(false, 352, 3, {SimpleGroup(300, 3000), SimpleGroup(12, 3000)});
    std::vector<BYTE> audio = BuildAudio(600, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    std::vector<BYTE> payload = StreamPayload(f, ReadPacks(f, false), 0xC0);
    ASSERT_GT(payload.size(), 731u * 450);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), audio.begin())) << "no audio dropped";
}
