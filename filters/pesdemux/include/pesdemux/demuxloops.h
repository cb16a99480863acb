// The demultiplexing loops: MPEG-2 program streams, MPEG-1 system streams of the video-CD sector shape, and
// raw MPEG video; and for the MPEG-1 splitter, MPEG-1 system streams of any packet shape and raw MPEG audio.
// Each runs one playback on the splitter's worker thread, from the first input unit until the running flag
// leaves 1 or an output buffer is refused, and delivers one output sample per packet with its presentation
// time plus the stream's start delay. Every length the stream claims is checked against the bytes of the unit
// and the size of the output buffer: a damaged stream loses packets, never more.
#pragma once

#include "pesdemux/demuxcontext.h"

// Loop results.
enum : DWORD {
    DEMUX_STOPPED = 0,         // the running flag left 1
    DEMUX_NO_VIDEO_BUFFER = 2, // the video allocator refused a buffer
    DEMUX_NO_AUDIO_BUFFER = 3, // likewise audio
    DEMUX_NO_UNIT_DATA = 4,    // an input unit had no data (pull mode: the end of the source)
    DEMUX_NO_MEMORY = 5,       // the loop's own buffer could not be had
};

DWORD DemuxMpeg2Loop(DEMUXCONTEXT* ctx);
DWORD DemuxMpeg1Loop(DEMUXCONTEXT* ctx);
DWORD DemuxVideoLoop(DEMUXCONTEXT* ctx);
// An MPEG-1 system stream read as bytes, whatever its units and packs: packets may cross units, and each
// packet header is read as it stands (stuffing, STD buffer size, PTS, PTS and DTS, or none). Damage is
// skipped to the next start code and counted in ctx->damaged (once for each stretch of it): bytes that are no
// start code where one should be (zero bytes before one are stuffing), a pack header that is no MPEG-1 one, a
// packet whose length runs over a start code of the system layer (codes from 0xB9 on) or whose header cannot
// be read. Video 0xE0 and audio 0xC0 are delivered, the payload of each packet as one sample (or several when
// larger than a buffer), stamped with its PTS plus the start delay; read from a file, a video PTS is passed
// on only where a group begins in the payload.
DWORD DemuxMpeg1SystemLoop(DEMUXCONTEXT* ctx);
// Raw MPEG audio: units as they come on the audio stream, the first one stamped 0.
DWORD DemuxAudioLoop(DEMUXCONTEXT* ctx);

// Which loop a stream calls for, from its first bytes: an MPEG-2 pack header (bit 6 of the byte after the pack
// start code set), an MPEG-1 pack header (clear), a video sequence header, or none of them.
enum DemuxKind {
    DEMUX_KIND_NONE,
    DEMUX_KIND_MPEG2,
    DEMUX_KIND_MPEG1,
    DEMUX_KIND_VIDEO,
    DEMUX_KIND_MPEG1_SYSTEM, // DemuxMpeg1SystemLoop
    DEMUX_KIND_AUDIO,        // DemuxAudioLoop
};
DemuxKind ChooseDemuxLoop(const BYTE* p, int len);
// The MPEG-1 splitter's choice: an MPEG-1 pack header (the general system-stream loop), a video sequence
// header, an MPEG audio frame header (Layer I, II or III, a bit rate and sampling rate that exist), or none
// (an MPEG-2 pack among them).
DemuxKind ChooseMpeg1SplitLoop(const BYTE* p, int len);
DWORD RunDemuxLoop(DemuxKind kind, DEMUXCONTEXT* ctx);

// What the start of an MPEG-1 file holds, for the splitter's output types: found by running the file's loop
// over its first bytes. Sizes and rates are 0 where the stream was not found.
struct Mpeg1StreamInfo {
    DemuxKind kind;
    bool hasVideo;
    int width, height;
    int frameRateCode;        // 1..8, from the sequence header
    int videoBitRate;         // bit/s; 0 when variable
    BYTE sequenceHeader[140]; // the first sequence header with its matrices
    int sequenceHeaderLength;
    bool hasAudio;
    int audioLayer;    // 1..3
    int audioRate;     // Hz
    int audioChannels; // 1 or 2
    int audioBitRate;  // bit/s
    LONG damaged;      // damage met in the bytes read
};
// False when the bytes call for no loop of the MPEG-1 splitter, or hold neither video nor audio it can read.
bool ProbeMpeg1Stream(const BYTE* p, int len, Mpeg1StreamInfo* info);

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
