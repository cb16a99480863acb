// What the MPEG-1 splitter reads from the start of a file before it offers its output types: the loop the
// file calls for, run over its first bytes into buffers of the probe's own, and the first video sequence
// header and audio frame header in what it delivered.
#include "demuxshared.h"

#include "mpaudio/mpaudio.h"

#include <new>
#include <string.h>

using namespace demuxdetail;

namespace
{

// How much of each stream the probe keeps to look for its first header in.
const int kKeepBytes = 16384;
const int kProbeBufferBytes = 4096;

struct ProbeRun {
    DEMUXCONTEXT ctx;
    volatile LONG running;
    const BYTE* data;
    int length;
    bool given;
    BYTE buffer[kProbeBufferBytes];
    BYTE kept[2][kKeepBytes];
    int keptLength[2];
};

ProbeRun* Self(DEMUXCONTEXT* ctx)
{
    return static_cast<ProbeRun*>(ctx->filter);
}

void ProbeGetOutputBuffer(DEMUXCONTEXT* ctx, int32_t, DEMUXDESC* desc, int32_t stream)
{
    memset(desc, 0, sizeof(*desc));
    desc->bufferSize = kProbeBufferBytes;
    desc->data = Self(ctx)->buffer;
    desc->stream = stream;
}

void ProbeNextUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    ProbeRun* run = Self(ctx);
    memset(desc, 0, sizeof(*desc));
    // The bytes as one unit; the loop copies what it keeps before it asks again.
    desc->bufferSize = desc->validLength = run->length;
    desc->data = const_cast<BYTE*>(run->data);
    run->given = true;
}

int ProbeUnitsAvailable(DEMUXCONTEXT* ctx)
{
    return Self(ctx)->given ? 0 : 1;
}

void ProbeReleaseUnit(DEMUXCONTEXT*, DEMUXDESC* desc)
{
    memset(desc, 0, sizeof(*desc));
}

void ProbeDeliverOutput(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    ProbeRun* run = Self(ctx);
    int s = desc->stream == DEMUX_STREAM_VIDEO ? 0 : 1;
    int n = desc->validLength;
    if (n > kKeepBytes - run->keptLength[s])
        n = kKeepBytes - run->keptLength[s];
    if (n > 0) {
        memcpy(run->kept[s] + run->keptLength[s], desc->data, (size_t)n);
        run->keptLength[s] += n;
    }
    memset(desc, 0, sizeof(*desc));
}

void ProbeWaitData(DEMUXCONTEXT* ctx)
{
    // Every byte has been read: the run ends.
    Self(ctx)->running = 0;
}

// The first sequence header in the video: size, rate codes and the header with the matrices it carries.
void FindSequenceHeader(const BYTE* p, int n, Mpeg1StreamInfo* info)
{
    for (int i = 0; i + 12 <= n; ++i) {
        if (!IsStartCodePrefix(p + i) || p[i + 3] != 0xB3)
            continue;
        const BYTE* h = p + i;
        int width = (h[4] << 4) | (h[5] >> 4);
        int height = ((h[5] & 0x0F) << 8) | h[6];
        int rateCode = h[7] & 0x0F;
        if (width == 0 || height == 0 || rateCode < 1 || rateCode > 8)
            continue;
        // The intra matrix follows when bit 1 of byte 11 is set (its 64 bytes start within that byte), and
        // the non-intra one when the last bit before it is set.
        int length = 12;
        if (h[11] & 2) {
            if (i + length + 64 > n)
                continue;
            length += 64;
        }
        if (h[length - 1] & 1) {
            if (i + length + 64 > n)
                continue;
            length += 64;
        }
        info->hasVideo = true;
        info->width = width;
        info->height = height;
        info->frameRateCode = rateCode;
        int bitRate = (h[8] << 10) | (h[9] << 2) | (h[10] >> 6);
        info->videoBitRate = bitRate == 0x3FFFF ? 0 : bitRate * 400;
        memcpy(info->sequenceHeader, h, (size_t)length);
        info->sequenceHeaderLength = length;
        return;
    }
}

// The first audio frame header that the next frame's header follows (or that ends the bytes).
void FindAudioHeader(const BYTE* p, int n, Mpeg1StreamInfo* info)
{
    for (int i = 0; i + 4 <= n; ++i) {
        mpaudio::FrameInfo f;
        if (p[i] != 0xFF || !mpaudio::ParseFrameHeader(p + i, &f))
            continue;
        int next = i + f.frameBytes;
        mpaudio::FrameInfo g;
        if (next + 4 <= n && !(mpaudio::ParseFrameHeader(p + next, &g) && g.layer == f.layer &&
                               g.sampleRateHz == f.sampleRateHz))
            continue;
        info->hasAudio = true;
        info->audioLayer = f.layer;
        info->audioRate = f.sampleRateHz;
        info->audioChannels = f.channels;
        info->audioBitRate = f.bitRateKbps * 1000;
        return;
    }
}

} // namespace

DemuxKind ChooseMpeg1SplitLoop(const BYTE* p, int len)
{
    if (!p || len < 4)
        return DEMUX_KIND_NONE;
    if (IsStartCodePrefix(p)) {
        if (p[3] == kPackStartCode && len >= 5 && (p[4] & 0xF0) == 0x20)
            return DEMUX_KIND_MPEG1_SYSTEM;
        if (p[3] == 0xB3)
            return DEMUX_KIND_VIDEO;
        return DEMUX_KIND_NONE;
    }
    // Raw audio: a frame header, and the next one where this frame ends when the bytes reach it.
    mpaudio::FrameInfo f, g;
    if (!mpaudio::ParseFrameHeader(p, &f))
        return DEMUX_KIND_NONE;
    if (f.frameBytes + 4 <= len && !(mpaudio::ParseFrameHeader(p + f.frameBytes, &g) && g.layer == f.layer))
        return DEMUX_KIND_NONE;
    return DEMUX_KIND_AUDIO;
}

bool ProbeMpeg1Stream(const BYTE* p, int len, Mpeg1StreamInfo* info)
{
    memset(info, 0, sizeof(*info));
    info->kind = ChooseMpeg1SplitLoop(p, len);
    if (info->kind == DEMUX_KIND_NONE)
        return false;
    ProbeRun* run = new (std::nothrow) ProbeRun;
    if (!run)
        return false;
    memset(run, 0, sizeof(*run));
    run->running = 1;
    run->data = p;
    run->length = len;
    DEMUXCONTEXT& ctx = run->ctx;
    ctx.running = &run->running;
    ctx.GetOutputBuffer = ProbeGetOutputBuffer;
    ctx.NextUnit = ProbeNextUnit;
    ctx.UnitsAvailable = ProbeUnitsAvailable;
    ctx.ReleaseUnit = ProbeReleaseUnit;
    ctx.DeliverOutput = ProbeDeliverOutput;
    ctx.WaitData = ProbeWaitData;
    ctx.filter = run;
    RunDemuxLoop(info->kind, &ctx);
    info->damaged = ctx.damaged;
    FindSequenceHeader(run->kept[0], run->keptLength[0], info);
    FindAudioHeader(run->kept[1], run->keptLength[1], info);
    delete run;
    return info->hasVideo || info->hasAudio;
}
