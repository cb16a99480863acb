// The records through which the splitter's worker thread hands its input units, output buffers, delivery
// and waiting to the demultiplexing loops. The loops know nothing else of the filter, so they run the same
// under DirectShow, under a test feeder and inside other splitters built on them.
#pragma once

#include <windows.h>
#include <stdint.h>

// One buffer in flight: an input unit (a pack, a sector, or a piece of raw video), or an output sample being
// filled. Cleared to zero whenever its sample is released.
struct DEMUXDESC {
    int32_t bufferSize;
    int32_t validLength;
    BYTE* data;
    int32_t timeValid; // output: startTime holds the sample's time
    int32_t stream;    // output: DEMUX_STREAM_VIDEO or DEMUX_STREAM_AUDIO
    int64_t startTime; // output: 100 ns units; the stop time is one unit later
    void* sample;      // the media sample holding the buffer
};

enum { DEMUX_STREAM_VIDEO = 0, DEMUX_STREAM_AUDIO = 1 };

// Context flags.
enum : DWORD {
    DEMUX_FLAG_PES_AUDIO = 0x1, // audio samples carry whole PES packets, start code included
    DEMUX_FLAG_PULL = 0x2,      // the splitter reads the source itself, sector by sector
};

struct DEMUXCONTEXT {
    volatile LONG* running;  // the loop runs while the pointed value is 1
    int32_t videoStartDelay; // 90 kHz ticks, added to every video time stamp
    int32_t audioStartDelay; // likewise for audio
    DWORD flags;             // DEMUX_FLAG_*

    // An output buffer of the stream's allocator (length: the bytes the loop means to put in it), blocking
    // while all are in use; size, data and sample filled, or all zero when the allocator refuses.
    void (*GetOutputBuffer)(DEMUXCONTEXT* ctx, int32_t length, DEMUXDESC* desc, int32_t stream);
    // The next input unit: size, valid length, data and sample; all zero when it has no data.
    void (*NextUnit)(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    // Input units that NextUnit can hand out now (pull mode: 1 until the end of the source was met).
    int (*UnitsAvailable)(DEMUXCONTEXT* ctx);
    // Releases the unit's sample and clears the descriptor.
    void (*ReleaseUnit)(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    // Sends validLength bytes of the output sample downstream on its stream's pin with its time (when
    // timeValid), then releases it and clears the descriptor.
    void (*DeliverOutput)(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    // Blocks until an input unit arrives or the filter stops.
    void (*WaitData)(DEMUXCONTEXT* ctx);

    void* filter; // the owning filter

    // Places where a loop that reads the stream as bytes met damage and skipped to the next start code (a
    // packet whose length does not end at one, a header it cannot read, bytes that are no start code). The
    // loop adds to it; the owner clears it.
    volatile LONG damaged;
};
