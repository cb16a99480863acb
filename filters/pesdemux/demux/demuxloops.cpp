#include "demuxshared.h"

using namespace demuxdetail;

namespace
{

// Fixed offsets of the video-CD sector the MPEG-1 loop reads (the multiplexer writes them so): a 12-byte pack
// header, then one packet whose stream id is byte 15 and whose length is bytes 16 and 17; the time stamps
// stand at byte 20; video packets have an 18-byte header (payload from byte 30), audio packets a 13-byte one
// (STD field and PTS, payload from byte 25).
enum {
    kSector1StreamId = 15,
    kSector1Length = 16,
    kSector1Stamp = 20,
    kSector1VideoPayload = 30,
    kSector1AudioPayload = 25,
    kSector1PacketEnd = 18, // the packet's length counts from here
};

// A video time stamp, subject to the group-start rule of pull mode: read from a file, a PES packet's PTS is
// only passed on when a group of pictures begins in its payload, where a decoder can start from it.
bool VideoTimeKept(const DemuxRun& run, const BYTE* payload, int n)
{
    return !run.PullMode() || ContainsGroupStart(payload, n);
}

} // namespace

DWORD DemuxMpeg2Loop(DEMUXCONTEXT* ctx)
{
    DemuxRun run(ctx);
    return run.Loop([&](const BYTE* p, int len) -> DWORD {
        // Every packet of the pack is looked at: a pack may open with the system header before its PES
        // packet, and padding may follow it.
        PacketWalker walk(p, len);
        SysPacket pk;
        while (walk.Next(&pk)) {
            if (pk.id != kVideoStreamId && pk.id != kAudioStreamId)
                continue;
            const BYTE* packet = p + pk.start;
            int offset;
            bool hasPts;
            int64_t pts = 0;
            if (!ReadPes2(packet, pk.length, &offset, &hasPts, &pts))
                continue;
            const BYTE* payload = packet + offset;
            int n = pk.length - offset;
            DWORD result;
            if (pk.id == kVideoStreamId) {
                bool timed = hasPts && VideoTimeKept(run, payload, n);
                result = run.Emit(DEMUX_STREAM_VIDEO, payload, n, timed,
                                  timed ? DemuxSampleTime(pts, ctx->videoStartDelay) : 0);
            } else {
                int64_t time = hasPts ? DemuxSampleTime(pts, ctx->audioStartDelay) : 0;
                if (ctx->flags & DEMUX_FLAG_PES_AUDIO)
                    result = run.Emit(DEMUX_STREAM_AUDIO, packet, pk.length, hasPts, time);
                else
                    result = run.Emit(DEMUX_STREAM_AUDIO, payload, n, hasPts, time);
            }
            if (result)
                return result;
        }
        return 0;
    });
}

DWORD DemuxMpeg1Loop(DEMUXCONTEXT* ctx)
{
    DemuxRun run(ctx);
    return run.Loop([&](const BYTE* p, int len) -> DWORD {
        if (len < kSector1PacketEnd || PackHeaderLength(p, len) != 12 || !IsStartCodePrefix(p + 12))
            return 0;
        BYTE id = p[kSector1StreamId];
        int packetLength = p[kSector1Length] << 8 | p[kSector1Length + 1];
        // The packet must lie within the unit, and its fixed header within the packet.
        if (kSector1PacketEnd + packetLength > len)
            return 0;
        if (id == kVideoStreamId) {
            if (packetLength < kSector1VideoPayload - kSector1PacketEnd)
                return 0;
            const BYTE* payload = p + kSector1VideoPayload;
            int n = packetLength - (kSector1VideoPayload - kSector1PacketEnd);
            int64_t pts = 0;
            // Only a picture that carries PTS and DTS ('0011') is stamped.
            bool timed = (p[kSector1Stamp] & 0xF0) == 0x30 && ReadTimeStamp(p + kSector1Stamp, &pts) &&
                         VideoTimeKept(run, payload, n);
            return run.Emit(DEMUX_STREAM_VIDEO, payload, n, timed,
                            timed ? DemuxSampleTime(pts, ctx->videoStartDelay) : 0);
        }
        if (id == kAudioStreamId) {
            if (packetLength < kSector1AudioPayload - kSector1PacketEnd)
                return 0;
            int64_t pts;
            // Every audio sector is stamped; a stamp that cannot be read counts as -1.
            if (!ReadTimeStamp(p + kSector1Stamp, &pts))
                pts = -1;
            return run.Emit(DEMUX_STREAM_AUDIO, p + kSector1AudioPayload,
                            packetLength - (kSector1AudioPayload - kSector1PacketEnd), true,
                            DemuxSampleTime(pts, ctx->audioStartDelay));
        }
        return 0;
    });
}

DWORD DemuxVideoLoop(DEMUXCONTEXT* ctx)
{
    DemuxRun run(ctx);
    bool first = true;
    return run.Loop([&](const BYTE* p, int len) -> DWORD {
        if (len <= 0)
            return 0;
        // Raw video has no time stamps: the first sample of the run starts the stream at 0.
        DWORD result = run.Emit(DEMUX_STREAM_VIDEO, p, len, first, 0);
        first = false;
        return result;
    });
}
