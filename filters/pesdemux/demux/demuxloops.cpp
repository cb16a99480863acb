#include "demuxshared.h"

#include <new>
#include <string.h>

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

namespace
{

// The MPEG-1 system stream as bytes: what is left of the units so far (at most one packet and the start of
// the next) is kept in a buffer of the loop's own and read from there.
class Mpeg1ByteReader
{
  public:
    explicit Mpeg1ByteReader(DemuxRun* run) : run_(run), ctx_(run->Context()) {}
    ~Mpeg1ByteReader() { delete[] buffer_; }
    Mpeg1ByteReader(const Mpeg1ByteReader&) = delete;
    Mpeg1ByteReader& operator=(const Mpeg1ByteReader&) = delete;

    bool Allocate()
    {
        buffer_ = new (std::nothrow) BYTE[kCapacity];
        return buffer_ != nullptr;
    }

    // The unit's bytes, added piece by piece as room allows; every whole packet is read out at once.
    DWORD Take(const BYTE* p, int len)
    {
        while (len > 0) {
            int room = kCapacity - have_;
            int n = len < room ? len : room;
            memcpy(buffer_ + have_, p, (size_t)n);
            have_ += n;
            p += n;
            len -= n;
            DWORD result = Parse();
            if (result)
                return result;
        }
        return 0;
    }

  private:
    // The longest packet (a 16-bit length and its 6-byte head), and as much room again beside it, so that
    // every piece of a unit makes progress.
    static const int kLongestPacket = 6 + 0xFFFF;
    static const int kCapacity = 2 * kLongestPacket;

    void Damage()
    {
        if (!skipping_)
            InterlockedIncrement(&ctx_->damaged);
        skipping_ = true;
    }

    // The position of the next start code prefix from 'from' on; when there is none, the last two bytes are
    // kept (they may begin one).
    int NextStartCode(int from) const
    {
        for (int i = from; i + 3 <= have_; ++i)
            if (buffer_[i] == 0 && buffer_[i + 1] == 0 && buffer_[i + 2] == 1)
                return i;
        int keep = have_ - 2;
        return keep > from ? keep : from;
    }

    // Where the first start code of the system layer (a pack, the end, a system header or a packet: codes
    // from 0xB9 on; the video's own codes are lower) begins in the n bytes, or -1.
    static int SystemStartCodeIn(const BYTE* p, int n)
    {
        for (int i = 0; i + 4 <= n; ++i) {
            if (p[i + 2] > 1) {
                i += 2;
                continue;
            }
            if (IsStartCodePrefix(p + i) && p[i + 3] >= kProgramEndCode)
                return i;
        }
        return -1;
    }

    DWORD Parse()
    {
        int pos = 0;
        DWORD result = 0;
        while (result == 0) {
            const int left = have_ - pos;
            if (left < 4)
                break;
            const BYTE* q = buffer_ + pos;
            if (!IsStartCodePrefix(q)) {
                // Zero bytes before a start code are stuffing (a video-CD sector ends its packet with 20).
                int zeros = pos;
                while (zeros < have_ && buffer_[zeros] == 0)
                    ++zeros;
                if (zeros == have_) {
                    pos = have_ - 2;
                    break;
                }
                if (buffer_[zeros] == 1 && zeros - pos >= 2) {
                    pos = zeros - 2;
                    continue;
                }
                Damage();
                pos = NextStartCode(pos + 1);
                continue;
            }
            const BYTE code = q[3];
            if (code == kPackStartCode) {
                if (left < 12)
                    break;
                // Only the MPEG-1 pack header ('0010') belongs in this stream.
                if ((q[4] & 0xF0) != 0x20) {
                    Damage();
                    pos = NextStartCode(pos + 1);
                    continue;
                }
                pos += 12;
                skipping_ = false;
                continue;
            }
            if (code == kProgramEndCode) {
                pos += 4;
                skipping_ = false;
                continue;
            }
            if (code < kSystemHeaderCode) {
                // A start code of the video layer where a packet should begin.
                Damage();
                pos = NextStartCode(pos + 1);
                continue;
            }
            if (left < 6)
                break;
            const int length = 6 + (q[4] << 8 | q[5]);
            if (left < length)
                break;
            // A start code of the system layer inside the packet: its length is wrong, and the packet is
            // lost.
            const int inside = SystemStartCodeIn(q + 6, length - 6);
            if (inside >= 0) {
                Damage();
                pos += 6 + inside;
                continue;
            }
            skipping_ = false;
            if (code == kVideoStreamId || code == kAudioStreamId)
                result = Packet(q, length);
            pos += length;
        }
        have_ -= pos;
        memmove(buffer_, buffer_ + pos, (size_t)have_);
        return result;
    }

    DWORD Packet(const BYTE* packet, int length)
    {
        int offset;
        bool hasPts;
        int64_t pts = 0;
        if (!ReadMpeg1Header(packet, length, &offset, &hasPts, &pts)) {
            Damage();
            return 0;
        }
        const BYTE* payload = packet + offset;
        const int n = length - offset;
        if (packet[3] == kVideoStreamId) {
            bool timed = hasPts && VideoTimeKept(*run_, payload, n);
            return run_->Emit(DEMUX_STREAM_VIDEO, payload, n, timed,
                              timed ? DemuxSampleTime(pts, ctx_->videoStartDelay) : 0);
        }
        return run_->Emit(DEMUX_STREAM_AUDIO, payload, n, hasPts,
                          hasPts ? DemuxSampleTime(pts, ctx_->audioStartDelay) : 0);
    }

    DemuxRun* run_;
    DEMUXCONTEXT* ctx_;
    BYTE* buffer_ = nullptr;
    int have_ = 0;
    bool skipping_ = false; // within damage already counted
};

// Units as they come on one stream, the first one of the run stamped 0.
DWORD ElementaryLoop(DEMUXCONTEXT* ctx, int stream)
{
    DemuxRun run(ctx);
    bool first = true;
    return run.Loop([&](const BYTE* p, int len) -> DWORD {
        if (len <= 0)
            return 0;
        DWORD result = run.Emit(stream, p, len, first, 0);
        first = false;
        return result;
    });
}

} // namespace

DWORD DemuxMpeg1SystemLoop(DEMUXCONTEXT* ctx)
{
    DemuxRun run(ctx);
    Mpeg1ByteReader reader(&run);
    if (!reader.Allocate())
        return DEMUX_NO_MEMORY;
    return run.Loop([&](const BYTE* p, int len) -> DWORD { return reader.Take(p, len); });
}

DWORD DemuxVideoLoop(DEMUXCONTEXT* ctx)
{
    // Raw video has no time stamps: the first sample of the run starts the stream at 0.
    return ElementaryLoop(ctx, DEMUX_STREAM_VIDEO);
}

DWORD DemuxAudioLoop(DEMUXCONTEXT* ctx)
{
    return ElementaryLoop(ctx, DEMUX_STREAM_AUDIO);
}
