// The two multiplexing loops: MPEG-2 video into 2324- or 2048-byte program-stream packs, MPEG-1 video into
// 2324-byte sectors of the shape video CDs use. Each runs one recording on the filter's worker thread, from
// the first queued sample until the running flag leaves 1 or a buffer is refused, and returns a status word.
#pragma once

#include "pesjoin/muxcontext.h"

// Status bits of MuxMpeg2Loop.
enum : DWORD {
    MUX2_NO_AUDIO_PACK = 0x1,
    MUX2_NO_VIDEO_PACK = 0x4,
    MUX2_NO_VIDEO_AFTER_SYSTEM = 0x8,
    MUX2_NO_FIRST_VIDEO = 0x10, // also: the first sample is no usable sequence header
    MUX2_NO_FIRST_AUDIO = 0x20, // also: its first frame header is refused
    MUX2_NO_CLOSING = 0x40,
    MUX2_NO_SYSTEM_1 = 0x100,
    MUX2_NO_SYSTEM_2 = 0x200,
};

// Status values of MuxMpeg1Loop (the first refusal ends the start).
enum : DWORD {
    MUX1_NO_AUDIO_SECTOR = 1,
    MUX1_NO_VIDEO_SECTOR = 2,
    MUX1_NO_FIRST_SECTOR = 3,
    MUX1_NO_SECOND_SECTOR = 4,
    MUX1_NO_CLOSING_1 = 5,
    MUX1_NO_CLOSING_2 = 6,
    MUX1_NO_FIRST_VIDEO = 0x10, // the first sample is missing or no usable sequence header
};

DWORD MuxMpeg2Loop(MUXCONTEXT* ctx);
DWORD MuxMpeg1Loop(MUXCONTEXT* ctx);

// Video timing from a sequence header (00 00 01 B3 at p): the frame period in 90 kHz ticks, the PTS offset
// of a group's first picture and the frame rate. 0 when p holds no sequence header or its frame_rate_code is
// not one of the eight MPEG rates, else 1.
struct VIDEOTIMING {
    int64_t framePeriod;
    int64_t ptsOffset;
    float frameRate;
    int horizontalSize;
    DWORD bitRate; // the 18-bit bit_rate field, read alongside and not used
};
int ReadVideoTiming(const BYTE* p, int len, VIDEOTIMING* timing);

// Whether the sequence header at p is followed, after its optional quantiser matrices, by a sequence
// extension: that is what makes the stream MPEG-2. False when p holds no whole sequence header.
bool IsMpeg2Sequence(const BYTE* p, int len);
