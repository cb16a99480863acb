// The three demultiplexing loops: MPEG-2 program streams, MPEG-1 system streams of the video-CD sector shape,
// and raw MPEG video. Each runs one playback on the splitter's worker thread, from the first input unit until
// the running flag leaves 1 or an output buffer is refused, and delivers one output sample per packet with its
// presentation time plus the stream's start delay. Every length the stream claims is checked against the
// bytes of the unit and the size of the output buffer: a damaged stream loses packets, never more.
#pragma once

#include "pesdemux/demuxcontext.h"

// Loop results.
enum : DWORD {
    DEMUX_STOPPED = 0,         // the running flag left 1
    DEMUX_NO_VIDEO_BUFFER = 2, // the video allocator refused a buffer
    DEMUX_NO_AUDIO_BUFFER = 3, // likewise audio
    DEMUX_NO_UNIT_DATA = 4,    // an input unit had no data (pull mode: the end of the source)
};

DWORD DemuxMpeg2Loop(DEMUXCONTEXT* ctx);
DWORD DemuxMpeg1Loop(DEMUXCONTEXT* ctx);
DWORD DemuxVideoLoop(DEMUXCONTEXT* ctx);

// Which loop a stream calls for, from its first bytes: an MPEG-2 pack header (bit 6 of the byte after the pack
// start code set), an MPEG-1 pack header (clear), a video sequence header, or none of them.
enum DemuxKind { DEMUX_KIND_NONE, DEMUX_KIND_MPEG2, DEMUX_KIND_MPEG1, DEMUX_KIND_VIDEO };
DemuxKind ChooseDemuxLoop(const BYTE* p, int len);
DWORD RunDemuxLoop(DemuxKind kind, DEMUXCONTEXT* ctx);

// A 5-byte PTS or DTS field: accepted when the first byte's prefix bits are '001x' and the marker bits of the
// third and fifth bytes are 1 (the first byte's marker is not looked at); *ticks gets the 33-bit value.
bool ReadTimeStamp(const BYTE* p, int64_t* ticks);
// A time stamp (90 kHz) plus a start delay as a sample time (100 ns): the sum is taken modulo 2^33 and read
// as a signed 33-bit number, so a sum from 2^32 up is a time before the start.
int64_t DemuxSampleTime(int64_t ticks, int32_t delay);

// Pull-mode sources are read in sectors: 2048 bytes when a pack header starts at byte 2048 (DVD-shaped
// program streams), else 2324 (the video-CD and SVCD sector payload). p holds the first bytes of the source.
int ChooseSectorSize(const BYTE* p, int len);
// The sampling rate of the first audio packet in a sector, from the frame header at the start of its
// payload: 48000 when its sampling-frequency bits are 01, else 44100; 0 when the sector holds no audio packet
// that can be read. The sector is an MPEG-2 pack when mpeg2 is set, else an MPEG-1 one.
int SectorAudioRate(const BYTE* p, int len, bool mpeg2);
