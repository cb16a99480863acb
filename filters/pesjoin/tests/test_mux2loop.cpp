/*
 * Runs the MPEG-2 multiplexer loop on made-up streams and checks what comes out, pack by pack and
 * byte by byte. A test sets its options, builds video and audio, and feeds them through RunFeeder,
 * or adds samples itself and then calls Run or RunLoop. ReadPacks then parses the output and
 * StreamPayload joins one stream's payload for comparison with the input. Width 480 selects
 * profile 0 with 2324-byte packs, 720 the 2048-byte profile. Packet pointers collected in a test
 * point into its vector of packs, which must stay alive and unchanged while they are used.
 */
#include "muxtestkit.h"
#include "pesjoin/muxloops.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

using namespace muxtest;

namespace
{

const BYTE kLayer2_48k_192 = 0xA4; // 576-byte frames
const BYTE kLayer2_44k_224 = 0xB0; // 731-byte frames

std::vector<Group> Groups(int count, int pictures, int size)
{
    return std::vector<Group>(count, SimpleGroup(pictures, size));
}

// Every feeder run must give back every buffer and sample it took.
void ExpectClean(const MuxFeeder& f)
{
    EXPECT_EQ(0, f.BuffersInFlight());
    EXPECT_EQ(0, f.SamplesNotReleased());
    EXPECT_EQ(0, f.BadReleases());
    // This looks at the peak and not at the end state: a run whose queues grew without limit could
    // still give everything back when it stops.
    EXPECT_LE(f.MaxBuffersInFlight(), 2100);
}

std::string PackHex(const MuxFeeder& f, const Pack& p, int from, int n)
{
    return Hex(f.Output().data() + p.offset + from, n);
}

// The range is half open and counts from the pack's first byte, so a pack's size serves as the
// upper end.
bool AllBytes(const MuxFeeder& f, const Pack& p, int from, int to, BYTE value)
{
    for (int i = from; i < to; i++)
        if (f.Output()[p.offset + i] != value)
            return false;
    return true;
}

// The groups of the input whose bytes the output's video payload is made of, checking that it is whole groups
// in order (the sequence end code of the end pack closes it).
bool WholeGroups(const std::vector<BYTE>& payload, const std::vector<BYTE>& video,
                 const std::vector<size_t>& starts, std::vector<int>* groups)
{
    // Groups may be missing but not swapped or repeated, because k moves forward alone: a payload
    // of groups 0 and 2 gives {0, 2}, one of 2 and 0 fails. The last entry of starts must be the
    // offset where the last group ends, since a group's length is the distance to the next entry.
    size_t pos = 0;
    size_t k = 0;
    // Stops with four bytes left, which must be the end code. An empty payload skips the loop and
    // fails the size test at the end.
    while (pos + 4 < payload.size()) {
        bool found = false;
        for (; k + 1 < starts.size(); k++) {
            size_t len = starts[k + 1] - starts[k];
            if (pos + len <= payload.size() && memcmp(&payload[pos], &video[starts[k]], len) == 0) {
                groups->push_back((int)k);
                pos += len;
                k++;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return payload.size() - pos == 4 && memcmp(&payload[pos], "\x00\x00\x01\xB7", 4) == 0;
}

} // namespace

TEST(Mpeg2Loop, WidthOf480GivesSvcdPacksOpenedByTwoSystemPacksAtScrZero)
{
    MuxFeeder::Options o;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(true, 480, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_44k_224, 731);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    ASSERT_TRUE(f.RanMpeg2());
    EXPECT_EQ(0u, f.Profile());
    std::vector<Pack> packs = ReadPacks(f, true);
    ASSERT_GT(packs.size(), 10u);
    // The last entry is the 4-byte program end code, so the loops over full-size packs stop one
    // short of it.
    for (size_t i = 0; i + 1 < packs.size(); i++)
        ASSERT_EQ(2324, packs[i].size) << i;
    // The SCR bits are zero here apart from the markers. The rate field 00 6C F3 holds 0x6CF3 >> 2
    // = 6972 units of 50 bytes/s, which is 348600 bytes/s or 150 packs of 2324 bytes a second.
    const char* header = "00 00 01 BA 44 00 04 00 04 01 00 6C F3 00";
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(header, PackHex(f, packs[i], 0, 14));
        // The two system headers differ in the stream they describe: the first names video (E0)
        // with a buffer bound of 0xE6 = 230 units of 1024 bytes, the second audio (C0) with 32
        // units of 128 bytes.
        EXPECT_EQ(i == 0 ? "00 00 01 BB 00 09 80 36 79 04 E1 7F E0 E0 E6"
                         : "00 00 01 BB 00 09 80 36 79 04 E1 7F C0 C0 20",
                  PackHex(f, packs[i], 14, 15));
        // The length field leaves out its own six bytes: 0x8F1 = 2289, and 29 + 6 + 2289 = 2324
        // fills the pack.
        EXPECT_EQ("00 00 01 BE 08 F1", PackHex(f, packs[i], 29, 6)) << "a padding packet of 2295 bytes";
        EXPECT_TRUE(AllBytes(f, packs[i], 35, 2324, 0xFF));
    }
    for (size_t i = 2; i + 1 < packs.size(); i++)
        EXPECT_NE(0xBB, packs[i].First()->id) << "no other system-header pack";
    // Every pack after them: one PES packet (and padding), the pack header of that profile.
    for (size_t i = 2; i + 1 < packs.size(); i++) {
        EXPECT_EQ(2324, packs[i].end) << i;
        EXPECT_EQ(0x00, f.Output()[packs[i].offset + 13]);
        EXPECT_EQ(0x80, f.Output()[packs[i].offset + 20]) << "PES field bits 0";
    }
}

TEST(Mpeg2Loop, OtherWidthsGiveDvdPacksWithASystemPackBeforeEveryGroup)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(5, 12, 4000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_48k_192, 576);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    EXPECT_EQ((DWORD)MUX_PROFILE_2048, f.Profile());
    std::vector<Pack> packs = ReadPacks(f, true);
    // One system header lists both streams in this profile. Its 18 bytes follow the 14-byte pack
    // header, and the padding packet of 6 + 0x7DA = 2016 bytes brings the pack to 2048.
    EXPECT_EQ("00 00 01 BB 00 0C 80 C4 E1 04 E1 7F B9 E0 E8 B8 C0 20", PackHex(f, packs[0], 14, 18));
    EXPECT_EQ("00 00 01 BE 07 DA", PackHex(f, packs[0], 32, 6)) << "a padding packet of 2016 bytes";
    EXPECT_EQ(0xF8, f.Output()[packs[0].offset + 13]) << "reserved bits all ones";
    int groups = 0;
    for (size_t i = 0; i + 1 < packs.size(); i++) {
        ASSERT_EQ(2048, packs[i].size);
        EXPECT_EQ(2048, packs[i].end);
        const Packet* k = packs[i].First();
        if (k->id == 0xE0) {
            EXPECT_EQ(0x8A, f.Output()[packs[i].offset + 20]);
            if (k->hasPts) {
                groups++;
                ASSERT_GT(i, 0u);
                EXPECT_EQ(0xBB, packs[i - 1].First()->id) << "system-header pack before group at " << i;
            }
        }
        // 9 fixed bytes, 5 of PTS and 5 of stuffing make the 19.
        if (k->id == 0xC0) {
            EXPECT_EQ(19, k->payloadOffset - 14) << "audio PES header with five stuffing bytes";
        }
    }
    EXPECT_EQ(4, groups) << "all groups but the last";
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xE0);
    // Where the last group starts in the input: back from the end by the 4-byte sequence end code,
    // the group's 22 + 8 header bytes and its twelve pictures. That group does not leave, so the
    // expected payload is everything before it plus an end code.
    size_t lastGroup = video.size() - 4 - (22 + 8 + 12 * 4000);
    ASSERT_EQ(lastGroup + 4, payload.size());
    EXPECT_TRUE(std::equal(video.begin(), video.begin() + lastGroup, payload.begin()));
    EXPECT_EQ("00 00 01 B7", Hex(&payload[lastGroup], 4));
}

// Both profiles must stamp alike. The PTS lies three frame periods of 3600 after the DTS (19000 +
// 10800 = 29800), and the second group starts at 19000 + 11 x 3600 = 58600, two periods later than
// its nine predecessors alone would put it.
TEST(Mpeg2Loop, FirstPackStampsAndTheSecondGroupsDts)
{
    const DWORD profiles[] = {0, MUX_PROFILE_2048};
    for (DWORD profile : profiles) {
        MuxFeeder f{MuxFeeder::Options()};
        std::vector<BYTE> video = BuildVideo(true, profile ? 720 : 480, 3, Groups(3, 9, 3000));
        std::vector<BYTE> audio = BuildAudio(120, kLayer2_48k_192, 576);
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        std::vector<Pack> packs = ReadPacks(f, true);
        std::vector<const Packet*> stamped;
        for (const Pack& p : packs)
            if (p.First() && p.First()->id == 0xE0 && p.First()->hasPts)
                stamped.push_back(p.First());
        ASSERT_GE(stamped.size(), 2u);
        EXPECT_EQ(19000, stamped[0]->dts);
        EXPECT_EQ(29800, stamped[0]->pts);
        EXPECT_EQ(19000 + (9 + 2) * 3600, stamped[1]->dts) << "pictures of the first group + 2 frame periods";
        EXPECT_EQ(stamped[1]->dts + 10800, stamped[1]->pts);
        // Five bytes of PTS and five of DTS.
        EXPECT_EQ(10, stamped[0]->headerDataLength);
    }
}

// Frame rate code 4 is 30000/1001 pictures a second, so a frame lasts 90000 x 1001 / 30000 = 3003
// ticks. The PTS lead of three frames is then 9009, and the second group's DTS is 19000 + (15 + 2)
// x 3003 = 70051.
TEST(Mpeg2Loop, TwentyNineSeventyStampsInFramePeriodsOf3003)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(true, 720, 4, Groups(3, 15, 2500));
    RunFeeder(&f, video, nullptr, 3003);
    std::vector<Pack> packs = ReadPacks(f, true);
    std::vector<const Packet*> stamped;
    for (const Pack& p : packs)
        if (p.First() && p.First()->id == 0xE0 && p.First()->hasPts)
            stamped.push_back(p.First());
    // Two of the three groups: the last one stays behind.
    ASSERT_EQ(2u, stamped.size());
    EXPECT_EQ(19000 + 9009, stamped[0]->pts);
    EXPECT_EQ(19000 + 17 * 3003, stamped[1]->dts);
}

// A group header lying Y bytes before the end of a pack's payload moves to the next pack: by PES stuffing
// when Y is below 10, by a padding packet of Y bytes from 10 on.
TEST(Mpeg2Loop, GroupHeaderNearThePackEndMovesToTheNextPack)
{
    // Values on both sides of the limit of 10, and one far from it. A full video pack carries 2048
    // - 33 = 2015 bytes of payload, 33 being the 14-byte pack header and a 19-byte PES header.
    const int ys[] = {1, 5, 9, 10, 11, 300};
    for (int y : ys) {
        MuxFeeder::Options o;
        o.audioDisabled = true;
        MuxFeeder f(o);
        // The first group fills two packs and all but y bytes of the third.
        int groupBytes = 2015 * 3 - y;
        // The header bytes come out of the total so that the whole group has the wanted size: for
        // y = 300 it is 5745 bytes, filling 2015 + 2015 + 1715. The last picture takes the
        // remainder of the division by four, or the boundary would shift by up to three bytes.
        int pictureBytes = groupBytes - GroupHeaderSize(true, true);
        Group g;
        for (int i = 0; i < 4; i++)
            g.pictures.push_back(Picture{i ? 2 : 1, i, pictureBytes / 4 + (i == 3 ? pictureBytes % 4 : 0)});
        std::vector<Group> groups = {g, SimpleGroup(6, 3000), SimpleGroup(6, 3000)};
        std::vector<BYTE> video = BuildVideo(true, 720, 3, groups);
        EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
        ExpectClean(f);
        std::vector<Pack> packs = ReadPacks(f, true);
        std::vector<const Pack*> vp;
        for (const Pack& p : packs)
            if (p.First() && p.First()->id == 0xE0 && p.size == 2048)
                vp.push_back(&p);
        ASSERT_GE(vp.size(), 5u) << y;
        const Pack& third = *vp[2];
        const Packet& k = third.packets[0];
        EXPECT_FALSE(k.hasPts);
        EXPECT_EQ(2015 - y, k.payloadLength) << y;
        if (y >= 10) {
            // 2028 is the length field of a packet that fills the pack, 2048 - 14 - 6. With y = 10
            // it drops to 2018, the payload to 2005, and the padding packet starts at 2038 and
            // ends at 2048.
            EXPECT_EQ(2028 - y, k.length - 6) << "PES_packet_length " << y;
            EXPECT_EQ(10, k.headerDataLength);
            ASSERT_EQ(2u, third.packets.size()) << y;
            EXPECT_EQ(0xBE, third.packets[1].id);
            EXPECT_EQ(y, third.packets[1].length) << "a padding packet of Y bytes";
            EXPECT_EQ(33 + 2015 - y, third.packets[1].offset);
        } else {
            EXPECT_EQ(2028, k.length - 6);
            // The packet keeps its full length and its header grows instead: y = 9 gives 19 header
            // data bytes and moves the payload from 33 to 42. This pack has no stamps, so the ten
            // bytes they would take are 0xFF as well, and the check can run from offset 23 on.
            EXPECT_EQ(10 + y, k.headerDataLength) << y;
            EXPECT_EQ(33 + y, k.payloadOffset);
            EXPECT_TRUE(AllBytes(f, third, 23, 33 + y, 0xFF)) << "stuffing";
            EXPECT_EQ(1u, third.packets.size());
        }
        const Pack& fourth = *vp[3];
        EXPECT_TRUE(fourth.packets[0].hasPts) << "the next pack opens the group " << y;
        EXPECT_EQ("00 00 01 B3", PackHex(f, fourth, 33, 4));
        std::vector<BYTE> payload = StreamPayload(f, packs, 0xE0);
        size_t lastGroup = video.size() - 4 - (22 + 8 + 6 * 3000);
        ASSERT_EQ(lastGroup + 4, payload.size());
        EXPECT_TRUE(std::equal(video.begin(), video.begin() + lastGroup, payload.begin())) << y;
    }
}

TEST(Mpeg2Loop, AudioDisabledGivesVideoOnlyWithoutWaitingForAudio)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(true, 480, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_48k_192, 576);
    for (const FeedSample& s : SplitAudio(audio.data(), audio.size(), 1))
        f.AddAudio(s); // dropped on arrival, as the filter does with audio disable set
    EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    // Byte 23 lies behind the 14-byte pack header and the system header's start code, length and
    // three rate bytes.
    EXPECT_EQ(0x00, f.Output()[packs[0].offset + 23]) << "audio_bound 0";
    EXPECT_EQ(0x00, f.Output()[packs[1].offset + 23]);
    int videoPacks = 0;
    for (const Pack& p : packs) {
        ASSERT_TRUE(p.First() || p.size == 4);
        if (p.First()) {
            EXPECT_NE(0xC0, p.First()->id);
            videoPacks += p.First()->id == 0xE0;
        }
    }
    // Twelve pictures of 3000 bytes need 16 packs of 2324, so three groups make at least 48. The
    // end pack has the video id too and is counted with them.
    EXPECT_GT(videoPacks, 45) << "three groups of video went out";
}

// A run stopped at the start has sent no media, yet it must close the stream properly. The end
// pack's PES length of 0x11 is 3 flag and length bytes, 10 header data bytes and the 4-byte
// sequence end code; padding takes the rest, 37 + 6 + 0x8E9 = 2324 or 37 + 6 + 0x7D5 = 2048.
TEST(Mpeg2Loop, EndPackAndProgramEndEvenWhenNothingElseLeft)
{
    struct {
        bool dvd;
        const char* packHeader;
        const char* pes;
        const char* padding;
        int size;
    } cases[] = {
        {false, "00 00 01 BA 44 00 04 00 04 01 00 6C F3 00", "00 00 01 E0 00 11 80 00 0A",
         "00 00 01 BE 08 E9", 2324},
        {true, "00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8", "00 00 01 E0 00 11 8A 00 0A", "00 00 01 BE 07 D5",
         2048},
    };
    for (auto& c : cases) {
        MuxFeeder::Options o;
        o.stopAtStart = true;
        MuxFeeder f(o);
        std::vector<BYTE> video = BuildVideo(true, c.dvd ? 720 : 480, 3, Groups(2, 12, 3000));
        std::vector<BYTE> audio = BuildAudio(20, kLayer2_48k_192, 576);
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        ExpectClean(f);
        ASSERT_EQ(2u, f.Packs().size());
        std::vector<Pack> packs = ReadPacks(f, true);
        EXPECT_EQ(c.size, packs[0].size);
        EXPECT_EQ(c.packHeader, PackHex(f, packs[0], 0, 14));
        EXPECT_EQ(c.pes, PackHex(f, packs[0], 14, 9));
        EXPECT_TRUE(AllBytes(f, packs[0], 23, 33, 0xFF));
        EXPECT_EQ("00 00 01 B7", PackHex(f, packs[0], 33, 4));
        EXPECT_EQ(c.padding, PackHex(f, packs[0], 37, 6));
        EXPECT_TRUE(AllBytes(f, packs[0], 43, c.size, 0xFF));
        EXPECT_EQ(4, packs[1].size);
        EXPECT_EQ("00 00 01 B9", PackHex(f, packs[1], 0, 4));
    }
}

TEST(Mpeg2Loop, AudioPtsStepsByWholeFrameDurations)
{
    // A Layer II frame holds 1152 samples, which at 90000 ticks a second is 2160 ticks for 48 kHz,
    // 3240 for 32 kHz and 2351.02 for 44.1 kHz. The last is expected as 2351 for each frame,
    // without carrying the fraction along.
    struct {
        BYTE byte2;
        int length;
        int64_t duration;
    } cases[] = {{kLayer2_44k_224, 731, 2351}, {kLayer2_48k_192, 576, 2160}, {0xB8, 1008, 3240}};
    for (auto& c : cases) {
        MuxFeeder f{MuxFeeder::Options()};
        std::vector<BYTE> video = BuildVideo(true, 480, 3, Groups(4, 12, 3000));
        std::vector<BYTE> audio = BuildAudio(200, c.byte2, c.length);
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        std::vector<Pack> packs = ReadPacks(f, true);
        std::vector<int64_t> pts;
        for (const Pack& p : packs)
            if (p.First() && p.First()->id == 0xC0)
                pts.push_back(p.First()->pts);
        ASSERT_GT(pts.size(), 5u);
        EXPECT_EQ(20000, pts[0]);
        // Packs carry 2293 bytes each; a pack's PTS is that of the first frame that starts in it.
        for (size_t i = 0; i < pts.size(); i++) {
            // Rounds up to the first frame boundary at or after the pack's first payload byte.
            // With 731-byte frames pack 1 starts at byte 2293, inside frame 3, so its PTS is that
            // of frame 4: 20000 + 4 x 2351 = 29404.
            int64_t first = ((int64_t)i * 2293 + c.length - 1) / c.length;
            EXPECT_EQ(20000 + first * c.duration, pts[i]) << i;
        }
        std::vector<BYTE> payload = StreamPayload(f, packs, 0xC0);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), audio.begin()));
    }
}

// The same input runs twice, with the clock standing still and with it running, so the groups
// missing from the first run can be put down to the clock. A dropped group must vanish as a whole,
// since a partial one would leave bytes that WholeGroups cannot match.
TEST(Mpeg2Loop, LateGroupIsDroppedWhole)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    o.clockFrozenAt = 0; // the graph clock stands still: the DTS is pulled back behind the SCR
    MuxFeeder f(o);
    std::vector<size_t> starts;
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(30, 12, 2500), &starts);
    // The offset of the sequence end code closes the list, so that the last group has a length
    // too.
    starts.push_back(video.size() - 4);
    EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xE0);
    std::vector<int> groups;
    ASSERT_TRUE(WholeGroups(payload, video, starts, &groups)) << "only whole groups leave";
    ASSERT_GE(groups.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(i, groups[i]);
    // 29 is what an undisturbed run sends of the 30 groups, as the second run below shows.
    EXPECT_LT(groups.size(), 29u) << "some groups came too late";

    // With the clock running, every group but the last leaves.
    MuxFeeder::Options running;
    running.audioDisabled = true;
    MuxFeeder g(running);
    RunFeeder(&g, video, nullptr, 3600);
    std::vector<Pack> all = ReadPacks(g, true);
    std::vector<int> every;
    ASSERT_TRUE(WholeGroups(StreamPayload(g, all, 0xE0), video, starts, &every));
    EXPECT_EQ(29u, every.size());
}

TEST(Mpeg2Loop, GroupsSmallerThanAPackStillStartTheirOwnPacks)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    MuxFeeder f(o);
    // Whole groups of twelve 120-byte pictures fit into one pack; a long last group lets them all leave.
    std::vector<Group> groups = Groups(6, 12, 120);
    // Without it the sixth small group would be the last one and would stay behind. A small group
    // has 12 x 120 = 1440 picture bytes, which with its headers stays below the 2015 bytes a pack
    // can carry.
    groups.push_back(SimpleGroup(12, 3000));
    std::vector<size_t> starts;
    std::vector<BYTE> video = BuildVideo(true, 720, 3, groups, &starts);
    starts.push_back(video.size() - 4);
    EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    std::vector<int> out;
    ASSERT_TRUE(WholeGroups(StreamPayload(f, packs, 0xE0), video, starts, &out));
    EXPECT_EQ(6u, out.size());
    std::vector<int64_t> dts;
    for (size_t i = 0; i + 2 < packs.size(); i++) { // all but the end pack and the program end
        const Pack& p = packs[i];
        if (p.First()->id == 0xE0) {
            ASSERT_TRUE(p.First()->hasPts) << "each small group is one pack of its own";
            EXPECT_EQ("00 00 01 B3", PackHex(f, p, 33, 4));
            dts.push_back(p.First()->dts);
        }
    }
    ASSERT_EQ(6u, dts.size());
    // Each step is 12 x 3600 = 43200 ticks; the first has the two extra frame periods of the
    // second group's DTS as well and is 50400. A picture missed because several start in one pack
    // would shorten the step.
    for (size_t i = 1; i < dts.size(); i++)
        EXPECT_EQ(3600 * 12, dts[i] - dts[i - 1] - (i == 1 ? 2 * 3600 : 0)) << "all twelve pictures counted";
    EXPECT_EQ(19000 + (12 + 2) * 3600, dts[1]);
}

// With the flag at 0 neither video nor system-header packs come out, while audio and the closing
// packs do. ExpectClean shows that the buffers held back were returned all the same.
TEST(Mpeg2Loop, CapturePinFlagZeroReleasesVideoInsteadOfDelivering)
{
    MuxFeeder::Options o;
    o.capturePinFlag = 0;
    MuxFeeder f(o);
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_48k_192, 576);
    EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    int audioPacks = 0;
    // Leaves out the last two entries, the end pack and the program end; the end pack carries the
    // video id and is sent in spite of the flag.
    for (size_t i = 0; i + 2 < packs.size(); i++) {
        EXPECT_EQ(0xC0, packs[i].First()->id) << i;
        audioPacks++;
    }
    EXPECT_GT(audioPacks, 10);
    EXPECT_EQ("00 00 01 B7", PackHex(f, packs[packs.size() - 2], 33, 4));
    EXPECT_GT(f.CaptureFlagReads(), 3) << "the flag is read again";
}

// A system-header group has no pictures and so no SCR step; with start stamps far above the SCR its packs are
// never due, and a loop that waited for them by adding a step of 0 would never end.
TEST(Mpeg2Loop, LargeStartStampsEndAndKeepTheOrder)
{
    // Two ordinary values, then the first one with the top bit set and one just below the 32-bit
    // limit, where signed or 32-bit arithmetic on the stamps would go wrong.
    const DWORD starts[] = {40000, 900000, 0x80000000u, 0xFFFFF000u};
    for (DWORD start : starts) {
        for (int withAudio = 0; withAudio < 2; withAudio++) {
            MuxFeeder::Options o;
            o.videoDtsStart = start;
            // Keeps the lead of 1000 ticks that the usual first stamps have, 20000 for audio and
            // 19000 for video. Even for the largest start the sum still fits into 32 bits.
            o.audioPtsStart = start + 1000;
            o.audioDisabled = !withAudio;
            MuxFeeder f(o);
            std::vector<BYTE> video = BuildVideo(true, 480, 3, Groups(3, 12, 3000));
            std::vector<BYTE> audio = BuildAudio(100, kLayer2_48k_192, 576);
            EXPECT_EQ(0u, RunFeeder(&f, video, withAudio ? &audio : nullptr, 3600));
            ExpectClean(f);
            std::vector<Pack> packs = ReadPacks(f, true);
            ASSERT_GT(packs.size(), 20u);
            EXPECT_EQ(0xBB, packs[0].First()->id);
            // Both system packs go out at SCR 0 however far away the first stamps are.
            EXPECT_EQ(0, packs[0].scr);
            EXPECT_EQ(0, packs[1].scr);
            const Packet* first = nullptr;
            for (const Pack& p : packs)
                if (!first && p.First() && p.First()->id == 0xE0)
                    first = p.First();
            ASSERT_TRUE(first);
            // Stamps have 33 bits. The start is unsigned, so widening it keeps 0x80000000
            // positive.
            EXPECT_EQ((int64_t)start & 0x1FFFFFFFF, first->dts);
            for (size_t i = 1; i + 1 < packs.size(); i++)
                EXPECT_GE(packs[i].scr, packs[i - 1].scr);
        }
    }
}

TEST(Mpeg2Loop, TinyInputSamplesGiveTheSameStream)
{
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(3, 12, 1500));
    std::vector<BYTE> audio = BuildAudio(100, kLayer2_48k_192, 576);
    MuxFeeder whole{MuxFeeder::Options()};
    RunFeeder(&whole, video, &audio, 3600);
    // With up to three bytes a sample, a 4-byte start code always spans samples, so the loop has
    // to carry its search across them; 700 also cuts inside pictures. The output must match to the
    // byte, stamps and SCR included, so nothing may depend on where the input was cut.
    const int sizes[] = {1, 2, 3, 700};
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

TEST(Mpeg2Loop, StalledAudioKeepsTheQueuesWithinTheirSizes)
{
    // The first case is heavy in packs: a group of 60000 bytes needs 30, so 70 groups would hold
    // 2100 if none were dropped, above the limit checked below. The second is heavy in groups, 200
    // of them with one small picture each.
    struct {
        int groups, pictures, size;
    } cases[] = {{70, 12, 5000}, {200, 1, 1500}};
    for (auto& c : cases) {
        MuxFeeder f{MuxFeeder::Options()};
        std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(c.groups, c.pictures, c.size));
        std::vector<BYTE> audio = BuildAudio(1, kLayer2_48k_192, 576); // one frame, then nothing
        EXPECT_EQ(0u, RunFeeder(&f, video, &audio, 3600));
        ExpectClean(f);
        EXPECT_LT(f.MaxBuffersInFlight(), 1700);
    }
}

TEST(Mpeg2Loop, RefusedBuffersEndTheRunWithTheirStatus)
{
    // refuse counts buffer requests from 0. The first two are for the closing packs, taken before
    // anything is sent; then profile 0 asks for its two system packs, and request 4 is the first
    // media pack, audio or video. The 2048-byte profile has no such opening pair, so its requests
    // 2 and 3 already belong to the first video group.
    struct {
        bool dvd;
        bool audio;
        int refuse;
        DWORD status;
    } cases[] = {
        {false, true, 0, MUX2_NO_CLOSING},    {false, true, 1, MUX2_NO_CLOSING},
        {false, true, 2, MUX2_NO_SYSTEM_1},   {false, true, 3, MUX2_NO_SYSTEM_2},
        {false, true, 4, MUX2_NO_AUDIO_PACK}, {false, false, 4, MUX2_NO_VIDEO_PACK},
        {true, false, 2, MUX2_NO_VIDEO_PACK}, {true, false, 3, MUX2_NO_VIDEO_AFTER_SYSTEM},
    };
    for (auto& c : cases) {
        MuxFeeder::Options o;
        o.failGetBufferAt = c.refuse;
        o.audioDisabled = !c.audio;
        MuxFeeder f(o);
        std::vector<BYTE> video = BuildVideo(true, c.dvd ? 720 : 480, 3, Groups(3, 12, 3000));
        std::vector<BYTE> audio = BuildAudio(100, kLayer2_48k_192, 576);
        EXPECT_EQ(c.status, RunFeeder(&f, video, c.audio ? &audio : nullptr, 3600)) << c.refuse;
        ExpectClean(f);
        // The closing buffers were in hand before the refusal, so a run that fails later can still
        // end its stream.
        if (c.status != MUX2_NO_CLOSING) {
            // The closing packs still go out.
            ASSERT_GE(f.Packs().size(), 2u);
            EXPECT_EQ(4, f.Packs().back().length);
        }
    }
}

// Three runs: the only audio sample is unusable, the video's first header is unusable, and no
// samples at all. The last one returns both status values joined, so each must keep bits of its
// own, and the stream is closed even then.
TEST(Mpeg2Loop, MissingOrUnusableFirstSamples)
{
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(2, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(50, kLayer2_48k_192, 576);
    std::vector<BYTE> badAudio = audio;
    badAudio[2] = 0xF4; // a forbidden bit rate in the first header
    std::vector<BYTE> badVideo = video;
    // Byte 7 of a sequence header holds the aspect ratio in its upper half and the frame rate code
    // in its lower half; 0x20 clears the rate and leaves an aspect ratio in place.
    badVideo[7] = 0x20; // frame_rate_code 0

    MuxFeeder a{MuxFeeder::Options()};
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), 3600, 1, 1))
        a.AddVideo(s);
    a.AddAudio(FeedSample{badAudio.data(), 576, 1});
    EXPECT_EQ((DWORD)MUX2_NO_FIRST_AUDIO, a.RunLoop(true, MUX_PROFILE_2048));
    ExpectClean(a);

    MuxFeeder b{MuxFeeder::Options()};
    EXPECT_EQ((DWORD)MUX2_NO_FIRST_VIDEO, RunFeeder(&b, badVideo, &audio, 3600));
    ExpectClean(b);

    MuxFeeder c{MuxFeeder::Options()};
    EXPECT_EQ((DWORD)(MUX2_NO_FIRST_VIDEO | MUX2_NO_FIRST_AUDIO), c.RunLoop(true, 0));
    ExpectClean(c);
    EXPECT_EQ(2u, c.Packs().size()) << "the end pack and the program end";
}

TEST(Mpeg2Loop, DamagedAudioBytesAreLeftOut)
{
    MuxFeeder f{MuxFeeder::Options()};
    std::vector<BYTE> video = BuildVideo(true, 720, 3, Groups(4, 12, 3000));
    std::vector<BYTE> audio = BuildAudio(150, kLayer2_48k_192, 576);
    std::vector<BYTE> damaged;
    for (int i = 0; i < 150; i++) {
        damaged.insert(damaged.end(), audio.begin() + i * 576, audio.begin() + (i + 1) * 576);
        // After frames 5, 15, 25 and so on. The five bytes contain FF FD, a valid sync for Layer
        // II, followed by F4 with the forbidden bit rate, so a search that looks at the sync alone
        // would take them for a frame.
        if (i % 10 == 5)
            damaged.insert(damaged.end(), {0x00, 0xFF, 0xFD, 0xF4, 0x12}); // a broken header between frames
    }
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), 3600, 1, 1))
        f.AddVideo(s);
    // Samples of ten frames (and the damage after the sixth), each starting with a header.
    size_t pos = 0;
    int64_t t = 0;
    while (pos < damaged.size()) {
        // Ten frames and one piece of damage are 5765 bytes, and each run of ten frames has
        // exactly one such piece, so the cuts stay on frame headers for the whole stream.
        size_t n = std::min<size_t>(damaged.size() - pos, 10 * 576 + 5);
        // Ten frames of 2160 ticks each: a sample arrives when the sound in it has been recorded.
        t += 10 * 2160;
        f.AddAudio(FeedSample{damaged.data() + pos, (int)n, t});
        pos += n;
    }
    EXPECT_EQ(0u, f.Run());
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    std::vector<BYTE> payload = StreamPayload(f, packs, 0xC0);
    // The comparison below would also pass for an empty payload, so a fair amount is asked for
    // first. It compares with the undamaged audio, where a single stray byte would shift
    // everything after it.
    ASSERT_GT(payload.size(), 20000u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), audio.begin())) << "whole frames only, in order";
}

// One picture spread over 1500 packs gives an SCR step of 2 ticks; with the first DTS near the top of the
// 32-bit start values, the SCR has a long way to climb before the group is due.
TEST(Mpeg2Loop, ScrClimbsToTheFirstDuePackInOneGo)
{
    MuxFeeder::Options o;
    o.audioDisabled = true;
    o.videoDtsStart = 0xFFFFF000u;
    MuxFeeder f(o);
    // 3600 ticks for the picture over at least 1500 packs is 2.4, cut to a step of 2. From 0 to
    // the first due time that makes more than two billion steps, too many to take one by one in a
    // test.
    std::vector<Group> groups = {SimpleGroup(1, 1500 * 2015), SimpleGroup(12, 3000)};
    std::vector<BYTE> video = BuildVideo(true, 720, 3, groups);
    EXPECT_EQ(0u, RunFeeder(&f, video, nullptr, 3600));
    ExpectClean(f);
    std::vector<Pack> packs = ReadPacks(f, true);
    ASSERT_GT(packs.size(), 1500u);
    for (size_t i = 1; i + 2 < packs.size(); i++)
        EXPECT_GE(packs[i].scr - packs[i - 1].scr, 0);
    // The group's first pack (its system-header pack) goes out once the SCR is within 40000 ticks of its DTS,
    // reached in whole steps of 2 from 0.
    ASSERT_EQ(0xBB, packs[0].First()->id);
    // The two limits and the even step leave one possible value: 0xFFFFF000 - 40000 is 4294923200,
    // so the pack must go out at 4294923202.
    int64_t firstVideoScr = packs[0].scr;
    EXPECT_GE(firstVideoScr, 0xFFFFF000LL - 40000 + 1);
    EXPECT_LT(firstVideoScr, 0xFFFFF000LL - 40000 + 1 + 2);
    EXPECT_EQ(0, firstVideoScr % 2);
}
