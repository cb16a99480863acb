// The pixel work of the snapshot filter, free of DirectShow, windows and files: the nine effects, the
// folded layout, the planning of a picture for the shared frame from the requester's header, and the BMP
// headers. The filter feeds it the frames it passes; the tests feed it frames of their own.
#pragma once

#include "suite/sharedframe.h"

#include <windows.h>

#include <stdint.h>

// A 24-bit frame: rows of width pixels (blue, green, red), each row stride bytes after the one before, as a
// 24-bit DIB lays them out (every row padded to a multiple of 4 bytes).
struct SNAPFRAME {
    const BYTE* bits;
    int width;
    int rows; // rows present in the buffer
    int stride;
};

// The length of a 24-bit DIB row: width x 3 rounded up to a multiple of 4 bytes.
int SnapStride(int width);
// The frame that fits in a buffer of that many bytes: the rows of the geometry that are whole in it.
SNAPFRAME SnapFrameOf(const BYTE* bits, long bytes, int width, int height);

// Applies the effect (SNAP_EFFECT_*) to the first rows of the picture in place; any other number, and
// SNAP_EFFECT_NONE, leave it as it is.
void SnapApplyEffect(int effect, BYTE* bits, int width, int rows, int stride);

// --- the folded layout ---
// On the NT family (5 and later) a half-width picture can arrive folded into the frame: runs of 180 pixels
// laid one after another from a point near the end of the buffer, the rows between them left uniform. The
// filter unfolds it, each pixel doubled, into a picture of 360 x height/2.
enum {
    SNAP_FOLD_WIDTH = 360,
    SNAP_FOLD_CHUNK = 180 * 3, // bytes of one run
    SNAP_FOLD_STRIDE = SNAP_FOLD_WIDTH * 3,
};
// Rows 0, 2, 4 and 8 each hold one colour all along, which is how such a frame looks in a 24-bit buffer,
// and every run the unfolding reads lies inside the frame (a frame narrower than a run, or with fewer than
// 9 rows, never takes this path).
bool SnapFoldedLayout(const SNAPFRAME& frame);
// Rows of the unfolded picture: height / 2.
int SnapFoldRows(const SNAPFRAME& frame);
// Unfolded row k (0 <= k < SnapFoldRows) into out (SNAP_FOLD_STRIDE bytes). Only for a frame that
// SnapFoldedLayout accepts.
void SnapFoldRow(const SNAPFRAME& frame, int k, BYTE* out);

// --- pictures for the shared frame ---
// The largest picture the filter writes into the shared frame's pixel area: at most 768 x 576 and the
// area's size, whatever a header said. 640 x 480 and 921600 until a header gives another.
struct SNAPLIMIT {
    int width;
    int height;
    uint32_t size;
};
SNAPLIMIT SnapDefaultLimit();
// The limit a header holds when a filter is made. The width, height and size in the header are written by
// the requesting process and by earlier requests, so each is cut to what the pixel area holds; 0 (a request
// without a limit) stands for the whole area.
SNAPLIMIT SnapLimitFromHeader(uint16_t width, uint16_t height, uint32_t size);

// What a grab writes: width pixels of rows rows, each row stride bytes in the pixel area; size = rows x
// stride, never more than the pixel area.
struct SNAPGRAB {
    int width;
    int rows;
    int stride;
    uint32_t size;
};
// The frame's width and rows, cut to the width and height the request asks for (0: no limit) and to the
// limit.
SNAPGRAB SnapPlanGrab(const SNAPFRAME& frame, uint16_t askedWidth, uint16_t askedHeight, const SNAPLIMIT& limit);
// Copies the grab's rows of the frame to the pixel area, each followed by zero bytes up to the stride.
void SnapCopyGrab(const SNAPFRAME& frame, const SNAPGRAB& grab, BYTE* pixels);
// The folded picture as a grab: 360 wide, height / 2 rows (as many as the pixel area holds).
SNAPGRAB SnapPlanFoldedGrab(const SNAPFRAME& frame);
void SnapCopyFoldedGrab(const SNAPFRAME& frame, const SNAPGRAB& grab, BYTE* pixels);

// --- BMP files ---
enum { SNAP_BMP_HEADERS = 54 };
// The file header and the information header of a 24-bit BMP: "BM", 54 + image size, offset 54; width,
// height (negative for a top-down picture), 1 plane, 24 bits, no compression, image size = rows x stride.
void SnapBmpHeaders(int width, int height, BYTE out[SNAP_BMP_HEADERS]);

// --- requests ---
enum SNAP_REQUEST {
    SNAP_REQUEST_NONE = 0,
    SNAP_REQUEST_GRAB = 1,      // frame into the shared frame
    SNAP_REQUEST_CLIPBOARD = 2, // frame onto the clipboard
    SNAP_REQUEST_BMPFILE = 3,   // frame into the BMP file
};
// The module's own request besides the shared frame's command byte: the property page's buttons and the
// picture query set it.
enum SNAP_PENDING {
    SNAP_PENDING_SERVING = -1,
    SNAP_PENDING_IDLE = -2,
    SNAP_PENDING_CLIPBOARD = 1,
    SNAP_PENDING_BMPFILE = 2,
};
// The request to serve at this frame: a grab only through the shared frame, the clipboard and the BMP file
// through either the command byte or the pending request.
SNAP_REQUEST SnapChooseRequest(bool sharedOpen, uint8_t command, long pending);
