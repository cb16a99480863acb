// What the three demultiplexing loops are built from: the walk over the packets of a unit, the PES header
// reader, the common frame that takes units and releases them, and the delivery of a payload into output
// samples.
#pragma once

#include "pesdemux/demuxloops.h"

namespace demuxdetail
{

// Start codes of the system layer.
enum : BYTE {
    kPackStartCode = 0xBA,
    kProgramEndCode = 0xB9,
    kSystemHeaderCode = 0xBB, // the lowest stream-level code; every code from here on heads a packet
    kVideoStreamId = 0xE0,
    kAudioStreamId = 0xC0,
};
// A group-of-pictures header in the video: where a decoder can start.
const BYTE kGroupStartCode = 0xB8;

inline bool IsStartCodePrefix(const BYTE* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The length of the pack header at p: 14 bytes and its stuffing for MPEG-2, 12 bytes for MPEG-1; 0 when p
// holds no pack header of either kind whole within n bytes.
int PackHeaderLength(const BYTE* p, int n);

struct SysPacket {
    int start;  // offset of its start code in the unit
    int length; // the whole packet, its 6-byte head included
    BYTE id;
};

// Walks the packets of a unit: pack headers are stepped over, a packet is handed out only when its length
// lies inside the unit, and the walk ends at the program end code, at bytes that are no start code, or at a
// packet that claims more than the unit holds.
class PacketWalker
{
  public:
    PacketWalker(const BYTE* p, int len) : p_(p), len_(len) {}
    bool Next(SysPacket* pk);

  private:
    const BYTE* p_;
    int len_;
    int pos_ = 0;
};

// An MPEG-2 PES packet of length bytes at p (as the walker handed it out): where its payload starts and its
// PTS when its header has one that can be read. False when the header is not an MPEG-2 one or does not fit
// inside the packet.
bool ReadPes2(const BYTE* p, int length, int* payloadOffset, bool* hasPts, int64_t* pts);
// An MPEG-1 packet of length bytes at p: where its payload starts, after the stuffing, the STD buffer field
// and the time stamps; -1 when the header is damaged or does not fit inside the packet.
int Mpeg1PayloadOffset(const BYTE* p, int length);
// The same header read whole: the payload offset, and the PTS when the packet has one ('0010' PTS alone, or
// '0011' PTS and DTS) that can be read. False where Mpeg1PayloadOffset answers -1.
bool ReadMpeg1Header(const BYTE* p, int length, int* payloadOffset, bool* hasPts, int64_t* pts);

// True when a group start code 00 00 01 B8 lies anywhere in the n bytes.
bool ContainsGroupStart(const BYTE* p, int n);

// One run of a loop: the unit it holds and its deliveries.
class DemuxRun
{
  public:
    explicit DemuxRun(DEMUXCONTEXT* ctx) : ctx_(ctx) {}
    ~DemuxRun();
    DemuxRun(const DemuxRun&) = delete;
    DemuxRun& operator=(const DemuxRun&) = delete;

    // The common frame: while the running flag is 1, waits for a unit, takes it, hands its valid bytes to
    // process (which answers a loop result, 0 to go on) and releases it. A unit without data ends the loop
    // with DEMUX_NO_UNIT_DATA.
    template <class Process> DWORD Loop(Process process)
    {
        DWORD result = DEMUX_STOPPED;
        while (result == DEMUX_STOPPED && *ctx_->running == 1) {
            if (ctx_->UnitsAvailable(ctx_) <= 0) {
                ctx_->WaitData(ctx_);
                continue;
            }
            ctx_->NextUnit(ctx_, &unit_);
            if (!unit_.data) {
                ReleaseUnit();
                return DEMUX_NO_UNIT_DATA;
            }
            result = process(unit_.data, UnitLength());
            ReleaseUnit();
        }
        return result;
    }

    // Delivers n bytes of a stream as output samples, each filled up to its buffer's size (a payload larger
    // than one buffer goes out in several); only the first carries the time, when timed. DEMUX_NO_VIDEO_BUFFER
    // or DEMUX_NO_AUDIO_BUFFER when a buffer is refused, else 0. Nothing is delivered for n <= 0.
    DWORD Emit(int stream, const BYTE* p, int n, bool timed, int64_t time);

    DEMUXCONTEXT* Context() const { return ctx_; }
    bool PullMode() const { return (ctx_->flags & DEMUX_FLAG_PULL) != 0; }

  private:
    // The unit's bytes that can be read: its valid length, never more than its buffer.
    int UnitLength() const;
    void ReleaseUnit();

    DEMUXCONTEXT* ctx_;
    DEMUXDESC unit_ = {};
};

} // namespace demuxdetail
