#include "roundtrip.h"

#include "pesjoin/muxloops.h"

#include <algorithm>

namespace demuxtest
{

MuxedStream MuxStreams(bool mpeg2, int width, BYTE audioByte2, int audioFrameLength, int groups)
{
    MuxedStream m;
    m.mpeg2 = mpeg2;
    m.sectorSize = mpeg2 && width != 480 ? 2048 : 2324;
    m.video = muxtest::BuildVideo(mpeg2, width, 3, std::vector<muxtest::Group>(groups, muxtest::SimpleGroup(12, 3000)));
    MuxFeeder::Options o;
    o.audioDisabled = audioByte2 == 0;
    MuxFeeder f(o);
    if (audioByte2)
        m.audio = muxtest::BuildAudio(groups * 12 * 2, audioByte2, audioFrameLength);
    muxtest::RunFeeder(&f, m.video, audioByte2 ? &m.audio : nullptr, 3600);
    m.output = f.Output();
    for (const FeedPack& p : f.Packs())
        m.units.emplace_back(m.output.begin() + p.offset, m.output.begin() + p.offset + p.length);
    m.packs = muxtest::ReadPacks(f, mpeg2);
    return m;
}

std::vector<OutSample> ExpectedSamples(const MuxedStream& m, const HarnessOptions& o)
{
    static const BYTE kGroupStart[4] = {0x00, 0x00, 0x01, 0xB8};
    std::vector<OutSample> out;
    for (const muxtest::Pack& pk : m.packs) {
        for (const muxtest::Packet& k : pk.packets) {
            if ((k.id != 0xE0 && k.id != 0xC0) || k.payloadLength <= 0)
                continue;
            const BYTE* payload = m.output.data() + pk.offset + k.payloadOffset;
            OutSample s;
            s.stream = k.id == 0xE0 ? DEMUX_STREAM_VIDEO : DEMUX_STREAM_AUDIO;
            // Whole PES packets are an MPEG-2 matter; video-CD audio always comes as bare frames.
            if (s.stream == DEMUX_STREAM_AUDIO && o.pesAudio && m.mpeg2) {
                const BYTE* packet = m.output.data() + pk.offset + k.offset;
                s.bytes.assign(packet, packet + k.length);
            } else {
                s.bytes.assign(payload, payload + k.payloadLength);
            }
            int64_t pts = k.pts;
            if (s.stream == DEMUX_STREAM_VIDEO) {
                // MPEG-1 video is stamped only where the picture carries PTS and DTS; read from a file, only
                // where a group begins in the payload.
                s.timed = k.hasPts && (m.mpeg2 || k.hasDts);
                if (o.pull)
                    s.timed = s.timed && std::search(payload, payload + k.payloadLength, kGroupStart,
                                                     kGroupStart + 4) != payload + k.payloadLength;
            } else {
                s.timed = k.hasPts || !m.mpeg2;
                if (!k.hasPts)
                    pts = -1;
            }
            int32_t delay = s.stream == DEMUX_STREAM_VIDEO ? o.videoDelay : o.audioDelay;
            // Hand-worked conversion: (pts + delay) x 10^7 / 90000; every stamp here is far from the wrap.
            s.start = s.timed ? (pts + delay) * 10000000 / 90000 : 0;
            out.push_back(s);
        }
    }
    return out;
}

} // namespace demuxtest
