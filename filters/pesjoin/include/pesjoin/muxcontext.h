// The records through which the multiplexer filter's worker thread hands its buffers, input samples,
// delivery and waiting to the multiplexing loops. The loops know nothing else of the filter, so they run the
// same under DirectShow and under a test feeder.
#pragma once

#include <windows.h>
#include <stdint.h>

// One buffer in flight: an input sample, or a pack being built in one of the filter's own buffers.
// Cleared to zero whenever its sample is released.
struct PACKDESC {
    int32_t bufferSize;
    int32_t actualLength;
    BYTE* data;
    int32_t count;         // pictures that begin in a video pack, whole audio frames in an audio pack
    int32_t pictureOffset; // MPEG-1: offset within the sector of its first picture start code, 0 when none
    int64_t time;          // 90 kHz ticks: the pack's DTS (video) or PTS (audio), used for scheduling
    void* sample;          // the media sample holding the buffer
};

struct MUXCONTEXT;

// Pack sizes of the MPEG-2 loop: profile bit 0 set gives 2048-byte packs, clear 2324-byte packs.
enum { MUX_PROFILE_2048 = 1 };

struct MUXCONTEXT {
    volatile LONG* running; // the loop runs while the pointed value is 1
    int32_t audioDisabled;  // non-zero: video-only multiplex
    DWORD videoDtsStart;    // first video DTS, 90 kHz ticks
    DWORD audioPtsStart;    // first audio PTS, 90 kHz ticks
    int32_t videoRingSize;  // number of video pack descriptors (2005)
    int32_t audioRingSize;  // number of audio pack descriptors (100)
    DWORD profile;          // MUX_PROFILE_2048 or 0 (MPEG-2 only)
    PACKDESC* videoRing;    // video pack descriptors, used in turn
    PACKDESC* audioRing;    // audio pack descriptors, used in turn

    // Takes a pack buffer (blocking until one is free) and fills size, data and sample; 0, or 1 with a
    // cleared descriptor when the allocator refuses.
    int (*GetBuffer)(MUXCONTEXT* ctx, PACKDESC* desc);
    // Removes the oldest queued input sample of that stream and fills size, actual length, data and sample;
    // all zero when none is queued.
    void (*NextVideoSample)(MUXCONTEXT* ctx, PACKDESC* desc);
    int (*VideoCount)(MUXCONTEXT* ctx);
    void (*NextAudioSample)(MUXCONTEXT* ctx, PACKDESC* desc);
    int (*AudioCount)(MUXCONTEXT* ctx);
    // Releases the sample and clears the descriptor.
    void (*Release)(MUXCONTEXT* ctx, PACKDESC* desc);
    // Sends actualLength bytes of the pack downstream, then releases it.
    void (*Deliver)(MUXCONTEXT* ctx, PACKDESC* desc);
    // Blocks until an input sample arrives or the filter stops.
    void (*WaitData)(MUXCONTEXT* ctx);
    int (*VideoDropped)(MUXCONTEXT* ctx); // present for the filter; the loops do not call it
    int (*AudioDropped)(MUXCONTEXT* ctx); // likewise
    // The upstream capture pin's flag: video packs are delivered only while it is non-zero.
    int (*CapturePinFlag)(MUXCONTEXT* ctx);
    // The graph's reference clock, 100 ns units.
    int64_t (*ClockTime)(MUXCONTEXT* ctx);

    void* filter; // the owning filter
};
