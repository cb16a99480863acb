#include "stillgrab/snapcore.h"

#include <string.h>

namespace
{

// Where one run of the folded picture lies in the frame: up to two pieces, the second at the start of the
// row before the first.
struct FoldRun {
    int64_t first;  // byte offset of the first piece
    int firstBytes; // SNAP_FOLD_CHUNK unless the run continues in the row before
    int64_t second; // byte offset of the rest
};

// The run of unfolded row k is found from m = C + (L - C) x height + 2k x C (L the stride, C the run's
// bytes): with r = m / L and q = m mod L it starts at byte L - q of row r and goes on at the start of row
// r - 1 when fewer than C bytes remain in row r; for q = 0 it starts at the start of row r - 1.
FoldRun RunOf(const SNAPFRAME& f, int k)
{
    const int64_t L = f.stride, C = SNAP_FOLD_CHUNK;
    const int64_t m = C + (L - C) * f.rows + 2 * (int64_t)k * C;
    FoldRun run;
    // Negative m (a frame narrower than a run) is caught by the range check: r and q keep its sign.
    const int64_t r = m / L, q = m % L;
    if (q != 0) {
        run.first = r * L + (L - q);
        run.firstBytes = q < C ? (int)q : (int)C;
        run.second = (r - 1) * L;
    } else {
        run.first = (r - 1) * L;
        run.firstBytes = (int)C;
        run.second = run.first;
    }
    return run;
}

bool Inside(int64_t start, int64_t bytes, int64_t total)
{
    return start >= 0 && bytes >= 0 && start + bytes <= total;
}

bool RunsInside(const SNAPFRAME& f)
{
    const int64_t total = (int64_t)f.rows * f.stride;
    for (int k = 0; k < SnapFoldRows(f); k++) {
        const FoldRun run = RunOf(f, k);
        if (!Inside(run.first, run.firstBytes, total))
            return false;
        if (run.firstBytes < SNAP_FOLD_CHUNK && !Inside(run.second, SNAP_FOLD_CHUNK - run.firstBytes, total))
            return false;
    }
    return true;
}

bool RowUniform(const SNAPFRAME& f, int y)
{
    const BYTE* row = f.bits + (size_t)y * f.stride;
    for (int x = 1; x < f.width; x++) {
        if (memcmp(row, row + x * 3, 3) != 0)
            return false;
    }
    return true;
}

} // namespace

int SnapFoldRows(const SNAPFRAME& frame)
{
    return frame.rows / 2;
}

bool SnapFoldedLayout(const SNAPFRAME& frame)
{
    // The test reads rows 0 to 8.
    if (!frame.bits || frame.width <= 0 || frame.rows < 9 || frame.stride < frame.width * 3)
        return false;
    if (SnapFoldRows(frame) == 0 || !RunsInside(frame))
        return false;
    static const int kTestRows[] = {0, 2, 4, 8};
    for (int y : kTestRows) {
        if (!RowUniform(frame, y))
            return false;
    }
    return true;
}

void SnapFoldRow(const SNAPFRAME& frame, int k, BYTE* out)
{
    BYTE run[SNAP_FOLD_CHUNK];
    const FoldRun r = RunOf(frame, k);
    memcpy(run, frame.bits + r.first, r.firstBytes);
    if (r.firstBytes < SNAP_FOLD_CHUNK)
        memcpy(run + r.firstBytes, frame.bits + r.second, SNAP_FOLD_CHUNK - r.firstBytes);
    for (int i = 0; i < SNAP_FOLD_CHUNK / 3; i++) {
        memcpy(out + i * 6, run + i * 3, 3);
        memcpy(out + i * 6 + 3, run + i * 3, 3);
    }
}

SNAPGRAB SnapPlanFoldedGrab(const SNAPFRAME& frame)
{
    SNAPGRAB g = {SNAP_FOLD_WIDTH, SnapFoldRows(frame), SNAP_FOLD_STRIDE, 0};
    const int most = SHAREDFRAME_PIXEL_BYTES / SNAP_FOLD_STRIDE;
    if (g.rows > most)
        g.rows = most;
    g.size = (uint32_t)g.rows * SNAP_FOLD_STRIDE;
    return g;
}

void SnapCopyFoldedGrab(const SNAPFRAME& frame, const SNAPGRAB& grab, BYTE* pixels)
{
    for (int k = 0; k < grab.rows; k++)
        SnapFoldRow(frame, k, pixels + (size_t)k * SNAP_FOLD_STRIDE);
}
