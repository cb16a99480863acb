// Program streams the multiplexing loops wrote, through the demultiplexing loops: pack by pack as the
// multiplexer delivers them (push mode) and cut into sectors as a file is read (pull mode), the elementary
// streams come back byte for byte, one sample per PES packet, with the times their packets carry.
#include "roundtrip.h"

#include <gtest/gtest.h>

using namespace demuxtest;

namespace
{

const BYTE kLayer2_48k_192 = 0xA4; // 576-byte frames
const BYTE kLayer2_44k_224 = 0xB0; // 731-byte frames

struct StreamCase {
    const char* what;
    bool mpeg2;
    int width;
    BYTE audioByte2;
    int frameLength;
};

const StreamCase kStreams[] = {
    {"2048-byte MPEG-2 packs", true, 720, kLayer2_48k_192, 576},
    {"2324-byte MPEG-2 packs", true, 480, kLayer2_44k_224, 731},
    {"video-CD sectors", false, 352, kLayer2_44k_224, 731},
    {"2048-byte MPEG-2 packs, video only", true, 720, 0, 0},
};

bool IsPrefix(const std::vector<BYTE>& part, const std::vector<BYTE>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(DemuxRoundTrip, ElementaryStreamsComeBackWithTheirTimes)
{
    for (const StreamCase& sc : kStreams) {
        MuxedStream m = MuxStreams(sc.mpeg2, sc.width, sc.audioByte2, sc.frameLength);
        ASSERT_GT(m.units.size(), 50u) << sc.what;
        for (int mode = 0; mode < 3; ++mode) {
            HarnessOptions o;
            o.pull = mode == 1;
            o.pesAudio = mode == 2;
            std::string what = std::string(sc.what) + (o.pull ? ", pull" : ", push") + (o.pesAudio ? ", PES audio" : "");
            DemuxHarness h(o);
            if (o.pull)
                h.AddCut(m.output, (size_t)m.sectorSize);
            else
                for (const std::vector<BYTE>& u : m.units)
                    h.AddUnit(u);
            DemuxKind kind = ChooseDemuxLoop(m.output.data(), (int)m.output.size());
            EXPECT_EQ(sc.mpeg2 ? DEMUX_KIND_MPEG2 : DEMUX_KIND_MPEG1, kind) << what;
            EXPECT_EQ(DEMUX_STOPPED, h.Run(kind)) << what;
            EXPECT_EQ(0, h.Faults()) << what;
            EXPECT_EQ(0, h.UnitsOut()) << what;
            EXPECT_EQ(0, h.BuffersOut()) << what;

            std::vector<OutSample> want = ExpectedSamples(m, o);
            const std::vector<OutSample>& got = h.Outputs();
            ASSERT_EQ(want.size(), got.size()) << what;
            int timed = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(want[i].stream, got[i].stream) << what << " sample " << i;
                EXPECT_EQ(want[i].timed, got[i].timed) << what << " sample " << i;
                if (want[i].timed) {
                    EXPECT_EQ(want[i].start, got[i].start) << what << " sample " << i;
                }
                EXPECT_TRUE(want[i].bytes == got[i].bytes) << what << " sample " << i;
                timed += got[i].timed && got[i].stream == DEMUX_STREAM_VIDEO;
            }
            // At least every group's first picture is stamped.
            EXPECT_GE(timed, 4) << what;

            // The elementary streams that went in: the video up to the multiplexer's closing sequence end code,
            // the audio whole frames.
            std::vector<BYTE> video = h.Stream(DEMUX_STREAM_VIDEO);
            ASSERT_GE(video.size(), 4u) << what;
            EXPECT_EQ(0xB7, video.back()) << what;
            video.resize(video.size() - 4);
            EXPECT_TRUE(IsPrefix(video, m.video)) << what;
            EXPECT_GE(video.size(), m.video.size() - 2 * 12 * 3000 - 100) << what;
            if (sc.audioByte2 && !o.pesAudio) {
                std::vector<BYTE> audio = h.Stream(DEMUX_STREAM_AUDIO);
                EXPECT_TRUE(IsPrefix(audio, m.audio)) << what;
                EXPECT_GT(audio.size(), m.audio.size() / 3) << what;
            }
        }
    }
}

// A video-CD recording through the MPEG-1 splitter's general loop: the same payloads as the fixed-layout loop
// gives, however the file is cut into units, with nothing counted as damage.
TEST(DemuxRoundTrip, TheGeneralMpeg1LoopReadsAVideoCdRecording)
{
    MuxedStream m = MuxStreams(false, 352, kLayer2_44k_224, 731);
    HarnessOptions o;
    o.pull = true;
    std::vector<BYTE> want[2];
    for (const OutSample& s : ExpectedSamples(m, o))
        want[s.stream].insert(want[s.stream].end(), s.bytes.begin(), s.bytes.end());
    ASSERT_FALSE(want[DEMUX_STREAM_AUDIO].empty());
    EXPECT_EQ(DEMUX_KIND_MPEG1_SYSTEM, ChooseMpeg1SplitLoop(m.output.data(), (int)m.output.size()));
    for (size_t cut : {(size_t)2324, (size_t)2048, (size_t)1000, m.output.size()}) {
        DemuxHarness h(o);
        h.AddCut(m.output, cut);
        EXPECT_EQ(DEMUX_STOPPED, h.Run(DEMUX_KIND_MPEG1_SYSTEM)) << cut;
        EXPECT_EQ(0, h.Faults()) << cut;
        EXPECT_EQ(0, h.Damaged()) << cut;
        EXPECT_TRUE(want[DEMUX_STREAM_VIDEO] == h.Stream(DEMUX_STREAM_VIDEO)) << cut;
        EXPECT_TRUE(want[DEMUX_STREAM_AUDIO] == h.Stream(DEMUX_STREAM_AUDIO)) << cut;
    }
}

// The first stamps of a multiplexer recording with its defaults (25 Hz MPEG-2 video: DTS 19000, PTS 29800;
// audio PTS 20000), seen by the splitter with its default delays of 180000.
TEST(DemuxRoundTrip, FirstTimesOfADefaultRecording)
{
    MuxedStream m = MuxStreams(true, 720, kLayer2_48k_192, 576);
    DemuxHarness h;
    for (const std::vector<BYTE>& u : m.units)
        h.AddUnit(u);
    h.Run(DEMUX_KIND_MPEG2);
    int64_t firstVideo = -1, firstAudio = -1;
    for (const OutSample& s : h.Outputs()) {
        if (s.stream == DEMUX_STREAM_VIDEO && firstVideo < 0) {
            EXPECT_TRUE(s.timed);
            firstVideo = s.start;
        }
        if (s.stream == DEMUX_STREAM_AUDIO && firstAudio < 0) {
            EXPECT_TRUE(s.timed);
            firstAudio = s.start;
        }
    }
    EXPECT_EQ(23311111, firstVideo);
    EXPECT_EQ(22222222, firstAudio);
}

} // namespace
