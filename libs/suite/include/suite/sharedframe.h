// The shared frame: a named paging-file mapping through which the TV program asks the snapshot filter, in
// the preview graph of another thread or process, for a copy of the next video frame. The TV program
// creates it at start-up and closes it at exit; the filter only ever opens it by name.
#pragma once

#include <windows.h>

#include <stdint.h>

static const char SHAREDFRAME_NAME[] = "Morvane Shared Memory";

enum {
    SHM_CMD_NONE = 0,
    SHM_CMD_GRAB = 1,      // copy the next frame into the buffer
    SHM_CMD_CLIPBOARD = 2, // put the next frame on the clipboard
    SHM_CMD_BMPFILE = 3,   // write the next frame to MVNTV.INI [VFW] BmpFile
    SHM_STATUS_BUSY = 0x01,
    SHM_STATUS_DONE = 0x02,
    SHAREDFRAME_MAX_WIDTH = 768,
    SHAREDFRAME_MAX_HEIGHT = 576,
    SHAREDFRAME_BITS = 24,
    SHAREDFRAME_PIXEL_BYTES = SHAREDFRAME_MAX_WIDTH * SHAREDFRAME_MAX_HEIGHT * 3,
};

#pragma pack(push, 1)
// Little-endian, as both sides are x86 programs.
struct SHAREDFRAME_HEADER {
    uint8_t command;      // SHM_CMD_*, put by the requester, reset to 0 by the filter when it takes it
    uint8_t reserved;     // 0
    uint8_t status;       // SHM_STATUS_* bits, written by the filter
    uint8_t bitsPerPixel; // 24 asked; the filter writes the depth it delivered
    uint16_t width;       // in: the largest width wanted; out: the width delivered
    uint16_t height;      // in: the largest height wanted; out: the height delivered
    uint32_t imageSize;   // bytes of pixels delivered: height x stride
};
struct SHAREDFRAME {
    SHAREDFRAME_HEADER header;
    uint8_t pixels[SHAREDFRAME_PIXEL_BYTES]; // bottom-up rows, blue-green-red, each padded to 4 bytes
};
#pragma pack(pop)
static_assert(sizeof(SHAREDFRAME_HEADER) == 12, "shared frame header layout");
static_assert(sizeof(SHAREDFRAME) == 1327116, "shared frame size");

// Creates the named mapping of the size (read-write) and maps a view of all of it. On failure shows
// "Unable to create shared memory" or "Unable to map shared memory" and returns 0; a mapping created but
// not mapped stays kept until ShmClose. An existing mapping of that name smaller than the size is not
// mapped, so no one writes past its end.
int ShmCreate(const char* name, DWORD size);
// Unmaps the view and closes the mapping kept by ShmCreate; always 1.
int ShmClose();
// The view kept by ShmCreate (null when none) and its size.
BYTE* ShmView();
DWORD ShmViewSize();
// The shared frame in the view, or null when there is no view or it is smaller than a shared frame.
SHAREDFRAME* ShmFrame();

// The header a freshly created shared frame starts with: no request, nothing done, room for 768 x 576 at
// 24 bits, which the filter takes as its largest picture.
void SharedFrameHeaderInit(SHAREDFRAME_HEADER* header);
