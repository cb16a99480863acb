#include "demuxshared.h"

#include <string.h>

namespace demuxdetail
{

int PackHeaderLength(const BYTE* p, int n)
{
    if (n < 5 || !IsStartCodePrefix(p) || p[3] != kPackStartCode)
        return 0;
    if ((p[4] & 0xC0) == 0x40) {
        // MPEG-2: 14 bytes, the last one's low three bits counting the stuffing bytes that follow.
        if (n < 14)
            return 0;
        int total = 14 + (p[13] & 7);
        return total <= n ? total : 0;
    }
    if ((p[4] & 0xF0) == 0x20)
        return n >= 12 ? 12 : 0;
    return 0;
}

bool PacketWalker::Next(SysPacket* pk)
{
    while (pos_ + 4 <= len_ && IsStartCodePrefix(p_ + pos_)) {
        BYTE code = p_[pos_ + 3];
        if (code == kPackStartCode) {
            int n = PackHeaderLength(p_ + pos_, len_ - pos_);
            if (n == 0)
                return false;
            pos_ += n;
            continue;
        }
        // The program end code, or a start code of the video layer where a packet should begin: the rest of
        // the unit is not read.
        if (code < kSystemHeaderCode || pos_ + 6 > len_)
            return false;
        int length = 6 + (p_[pos_ + 4] << 8 | p_[pos_ + 5]);
        if (length > len_ - pos_)
            return false;
        pk->start = pos_;
        pk->length = length;
        pk->id = code;
        pos_ += length;
        return true;
    }
    return false;
}

bool ReadPes2(const BYTE* p, int length, int* payloadOffset, bool* hasPts, int64_t* pts)
{
    // 00 00 01 id, PES_packet_length, '10' and the six flag bits, the flags byte, PES_header_data_length.
    if (length < 9 || (p[6] & 0xC0) != 0x80)
        return false;
    int headerLength = p[8];
    if (9 + headerLength > length)
        return false;
    *payloadOffset = 9 + headerLength;
    // The PTS comes first among the optional fields and must lie within the header.
    *hasPts = (p[7] & 0x80) && headerLength >= 5 && ReadTimeStamp(p + 9, pts);
    return true;
}

bool ReadMpeg1Header(const BYTE* p, int length, int* payloadOffset, bool* hasPts, int64_t* pts)
{
    int i = 6;
    // Up to 16 stuffing bytes, then the optional STD buffer field ('01'), then the time stamps: '0010' PTS,
    // '0011' PTS and DTS, or the byte 0x0F when there is none.
    for (int stuffing = 0; i < length && p[i] == 0xFF; ++i)
        if (++stuffing > 16)
            return false;
    if (i < length && (p[i] & 0xC0) == 0x40)
        i += 2;
    if (i >= length)
        return false;
    int stamp = i;
    if ((p[i] & 0xF0) == 0x20)
        i += 5;
    else if ((p[i] & 0xF0) == 0x30)
        i += 10;
    else if (p[i] == 0x0F)
        i += 1;
    else
        return false;
    if (i > length)
        return false;
    *payloadOffset = i;
    *hasPts = i - stamp >= 5 && ReadTimeStamp(p + stamp, pts);
    return true;
}

int Mpeg1PayloadOffset(const BYTE* p, int length)
{
    int offset;
    bool hasPts;
    int64_t pts;
    return ReadMpeg1Header(p, length, &offset, &hasPts, &pts) ? offset : -1;
}

bool ContainsGroupStart(const BYTE* p, int n)
{
    for (int i = 0; i + 4 <= n; ++i) {
        if (p[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (IsStartCodePrefix(p + i) && p[i + 3] == kGroupStartCode)
            return true;
    }
    return false;
}

DemuxRun::~DemuxRun()
{
    ReleaseUnit();
}

int DemuxRun::UnitLength() const
{
    int n = unit_.validLength;
    if (unit_.bufferSize > 0 && n > unit_.bufferSize)
        n = unit_.bufferSize;
    return n > 0 ? n : 0;
}

void DemuxRun::ReleaseUnit()
{
    if (unit_.sample || unit_.data)
        ctx_->ReleaseUnit(ctx_, &unit_);
    memset(&unit_, 0, sizeof(unit_));
}

DWORD DemuxRun::Emit(int stream, const BYTE* p, int n, bool timed, int64_t time)
{
    bool first = true;
    while (n > 0) {
        DEMUXDESC out = {};
        ctx_->GetOutputBuffer(ctx_, n, &out, stream);
        if (!out.data || out.bufferSize <= 0) {
            if (out.sample)
                ctx_->ReleaseUnit(ctx_, &out);
            return stream == DEMUX_STREAM_VIDEO ? DEMUX_NO_VIDEO_BUFFER : DEMUX_NO_AUDIO_BUFFER;
        }
        int chunk = n < out.bufferSize ? n : out.bufferSize;
        memcpy(out.data, p, (size_t)chunk);
        out.validLength = chunk;
        out.stream = stream;
        out.timeValid = first && timed ? 1 : 0;
        out.startTime = out.timeValid ? time : 0;
        ctx_->DeliverOutput(ctx_, &out);
        p += chunk;
        n -= chunk;
        first = false;
    }
    return 0;
}

} // namespace demuxdetail

using namespace demuxdetail;

bool ReadTimeStamp(const BYTE* p, int64_t* ticks)
{
    if ((p[0] & 0xE0) != 0x20 || !(p[2] & 1) || !(p[4] & 1))
        return false;
    *ticks = (int64_t)((p[0] >> 1) & 7) << 30 | (int64_t)p[1] << 22 | (int64_t)(p[2] >> 1) << 15 |
             (int64_t)p[3] << 7 | (p[4] >> 1);
    return true;
}

int64_t DemuxSampleTime(int64_t ticks, int32_t delay)
{
    const uint64_t kMask33 = (1ULL << 33) - 1;
    uint64_t sum = ((uint64_t)ticks + (uint64_t)(int64_t)delay) & kMask33;
    int64_t value = sum >= (1ULL << 32) ? (int64_t)sum - (int64_t)(1ULL << 33) : (int64_t)sum;
    // 90 kHz to 100 ns; C++ division truncates toward zero, as the times before the start need.
    return value * 10000000 / 90000;
}

DemuxKind ChooseDemuxLoop(const BYTE* p, int len)
{
    if (!p || len < 4 || !IsStartCodePrefix(p))
        return DEMUX_KIND_NONE;
    if (p[3] == kPackStartCode && len >= 5)
        return (p[4] & 0x40) ? DEMUX_KIND_MPEG2 : DEMUX_KIND_MPEG1;
    if (p[3] == 0xB3)
        return DEMUX_KIND_VIDEO;
    return DEMUX_KIND_NONE;
}

DWORD RunDemuxLoop(DemuxKind kind, DEMUXCONTEXT* ctx)
{
    switch (kind) {
    case DEMUX_KIND_MPEG2:
        return DemuxMpeg2Loop(ctx);
    case DEMUX_KIND_MPEG1:
        return DemuxMpeg1Loop(ctx);
    case DEMUX_KIND_VIDEO:
        return DemuxVideoLoop(ctx);
    case DEMUX_KIND_MPEG1_SYSTEM:
        return DemuxMpeg1SystemLoop(ctx);
    case DEMUX_KIND_AUDIO:
        return DemuxAudioLoop(ctx);
    default:
        return DEMUX_STOPPED;
    }
}

int ChooseSectorSize(const BYTE* p, int len)
{
    static const BYTE kPack[4] = {0x00, 0x00, 0x01, kPackStartCode};
    return len >= 2048 + 4 && memcmp(p + 2048, kPack, 4) == 0 ? 2048 : 2324;
}

int SectorAudioRate(const BYTE* p, int len, bool mpeg2)
{
    PacketWalker walk(p, len);
    SysPacket pk;
    while (walk.Next(&pk)) {
        if (pk.id != kAudioStreamId)
            continue;
        const BYTE* packet = p + pk.start;
        int offset = -1;
        if (mpeg2) {
            bool hasPts;
            int64_t pts;
            if (!ReadPes2(packet, pk.length, &offset, &hasPts, &pts))
                continue;
        } else {
            offset = Mpeg1PayloadOffset(packet, pk.length);
            if (offset < 0)
                continue;
        }
        // The payload begins with an audio frame header; bits 3..2 of its third byte give the sampling
        // frequency (00 44.1 kHz, 01 48 kHz, 10 32 kHz).
        if (pk.length - offset < 3)
            return 44100;
        return ((packet[offset + 2] >> 2) & 3) == 1 ? 48000 : 44100;
    }
    return 0;
}
