// The snapshot filter's planning from the shared frame's header, which the requesting program writes: the
// largest picture it holds, the size a request asks for, then the frame passing the filter cut to them and
// copied into the pixel area (folded half-width frames unfolded), and an effect applied. The input is the
// header's width, height and size and the request's width and height (u16, u16, u32, u16, u16), the frame's
// width and height (u16 each), the effect (u8), then the frame's pixels.
#include "fuzz.h"

#include "stillgrab/snapcore.h"
#include "suite/sharedframe.h"

#include <string.h>

namespace
{

uint16_t Le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

const size_t kHead = 17;

// The pixel area, once per process: it ends where an inaccessible page begins, as the input does.
uint8_t* g_area;

bool SetUp()
{
    const size_t page = 4096;
    const size_t pages = (SHAREDFRAME_PIXEL_BYTES + page - 1) / page;
    uint8_t* base = (uint8_t*)VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE, PAGE_NOACCESS);
    if (!base || !VirtualAlloc(base, pages * page, MEM_COMMIT, PAGE_READWRITE))
        return false;
    g_area = base + pages * page - SHAREDFRAME_PIXEL_BYTES;
    return true;
}

void Put(std::vector<FuzzBytes>* out, uint16_t limitW, uint16_t limitH, uint32_t limitSize, uint16_t askW,
         uint16_t askH, uint16_t w, uint16_t h, uint8_t effect, bool folded)
{
    FuzzBytes b = {(uint8_t)limitW,         (uint8_t)(limitW >> 8),     (uint8_t)limitH,
                   (uint8_t)(limitH >> 8),  (uint8_t)limitSize,         (uint8_t)(limitSize >> 8),
                   (uint8_t)(limitSize >> 16), (uint8_t)(limitSize >> 24), (uint8_t)askW,
                   (uint8_t)(askW >> 8),    (uint8_t)askH,              (uint8_t)(askH >> 8),
                   (uint8_t)w,              (uint8_t)(w >> 8),          (uint8_t)h,
                   (uint8_t)(h >> 8),       effect};
    const size_t stride = (size_t)SnapStride(w);
    std::vector<uint8_t> pixels(stride * h);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 13 + i / stride);
    if (folded) {
        // Rows 0, 2, 4 and 8 of one colour each, as a folded frame holds them.
        for (int row : {0, 2, 4, 8})
            memset(pixels.data() + row * stride, 0x40 + row, stride);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    out->push_back(b);
}

// Requests of the TV program's sizes on frames of the card's picture formats (small ones, kept fast).
void Seeds(std::vector<FuzzBytes>* out)
{
    Put(out, 640, 480, 921600, 0, 0, 64, 48, 0, false);
    Put(out, 0, 0, 0, 32, 16, 50, 20, 3, false);
    Put(out, 768, 576, 0, 0, 0, 33, 17, 8, false);
    Put(out, 320, 240, 230400, 320, 240, 360, 10, 1, true);
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x00\x03\x40\x02"), // 768 x 576
    FUZZ_TOKEN("\x68\x01"),         // 360
    FUZZ_TOKEN("\x00\x10\x0E\x00"), // 921,600
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    if (size < kHead)
        return;
    const SNAPLIMIT limit = SnapLimitFromHeader(Le16(data), Le16(data + 2),
                                                (uint32_t)(Le16(data + 4) | (uint32_t)Le16(data + 6) << 16));
    FUZZ_CHECK(limit.width > 0 && limit.height > 0 && limit.width <= SHAREDFRAME_MAX_WIDTH &&
                   limit.height <= SHAREDFRAME_MAX_HEIGHT && limit.size <= SHAREDFRAME_PIXEL_BYTES,
               "a limit of %d x %d, %u bytes", limit.width, limit.height, limit.size);
    const uint16_t askW = Le16(data + 8), askH = Le16(data + 10);
    const int width = Le16(data + 12), height = Le16(data + 14);
    const int effect = data[16] % 12;
    const size_t bytes = size - kHead;
    // The frame's buffer ends at an inaccessible page, and so does the pixel area.
    uint8_t* bits = (uint8_t*)FuzzPiece(data + kHead, bytes);
    const SNAPFRAME frame = SnapFrameOf(bits, (long)bytes, width, height);
    FUZZ_CHECK(frame.rows >= 0 && (frame.rows == 0 || (size_t)frame.rows * frame.stride <= bytes),
               "a frame of %d rows of %d bytes in %u bytes", frame.rows, frame.stride, (unsigned)bytes);
    uint8_t* area = g_area;

    const SNAPGRAB grab = SnapPlanGrab(frame, askW, askH, limit);
    FUZZ_CHECK(grab.size <= SHAREDFRAME_PIXEL_BYTES &&
                   grab.size == (uint32_t)grab.rows * grab.stride && grab.width <= frame.width,
               "a grab of %d x %d rows of %d bytes (%u)", grab.width, grab.rows, grab.stride, grab.size);
    SnapCopyGrab(frame, grab, area);
    if (SnapFoldedLayout(frame)) {
        const SNAPGRAB folded = SnapPlanFoldedGrab(frame);
        FUZZ_CHECK(folded.size <= SHAREDFRAME_PIXEL_BYTES, "a folded grab of %u bytes", folded.size);
        SnapCopyFoldedGrab(frame, folded, area);
    }
    if (frame.rows > 0)
        SnapApplyEffect(effect, bits, frame.width, frame.rows, frame.stride);
    BYTE headers[SNAP_BMP_HEADERS];
    SnapBmpHeaders(grab.width, -grab.rows, headers);
}

const FuzzReader kReader = {
    "snapshot", "the snapshot filter's planning from the shared frame's header (filters/stillgrab)", Seeds,
    kTokens, 64 * 1024, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
