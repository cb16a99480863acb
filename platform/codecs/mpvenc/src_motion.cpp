// Motion search for one macroblock: the zero vector first (most of a picture does not move), then the vectors
// of the neighbours and of the previous picture, a coarse-to-fine pattern search in whole samples and a
// half-sample refinement. Every vector stays inside the reference picture and within the f_code's range.
#include "encoder.h"

namespace
{

struct Limits {
    int minX, maxX, minY, maxY; // half-sample vector bounds
};

// Bounds of half-sample vectors for the macroblock at (px, py) so that the 16 x 16 prediction, half-sample
// neighbours included, stays inside the coded picture.
Limits VectorLimits(int px, int py, int codedWidth, int codedHeight, const MpvMotionRange& range,
                    const int fcode[2])
{
    Limits l;
    int fx = 1 << (fcode[0] - 1), fy = 1 << (fcode[1] - 1);
    l.minX = -2 * px;
    l.maxX = 2 * (codedWidth - 16 - px);
    l.minY = -2 * py;
    l.maxY = 2 * (codedHeight - 16 - py);
    int sx = 2 * range.searchWidth, sy = 2 * range.searchHeight;
    if (l.minX < -sx)
        l.minX = -sx;
    if (l.maxX > sx)
        l.maxX = sx;
    if (l.minY < -sy)
        l.minY = -sy;
    if (l.maxY > sy)
        l.maxY = sy;
    if (l.minX < -16 * fx)
        l.minX = -16 * fx;
    if (l.maxX > 16 * fx - 1)
        l.maxX = 16 * fx - 1;
    if (l.minY < -16 * fy)
        l.minY = -16 * fy;
    if (l.maxY > 16 * fy - 1)
        l.maxY = 16 * fy - 1;
    return l;
}

inline bool Inside(const Limits& l, int x, int y)
{
    return x >= l.minX && x <= l.maxX && y >= l.minY && y <= l.maxY;
}

// Below this SAD a macroblock counts as not moved and no search is made (about one level per sample).
const uint32_t kStillSad = 256;
// A vector must beat the zero vector by this much to be taken: zero vectors make skipped macroblocks.
const uint32_t kZeroBias = 128;

} // namespace

uint32_t MpvEncoderImpl::HalfSad(const MpvFrame* ref, const uint8_t* cur, int px, int py, MpvVector v)
{
    const uint8_t* r = ref->y + (py + (v.y >> 1)) * ref->yStride + px + (v.x >> 1);
    if (!(v.x & 1) && !(v.y & 1))
        return k->sad16(cur, ref->yStride, r, ref->yStride);
    k->predict(r, ref->yStride, 16, 16, v.x & 1, v.y & 1, halfScratch_, 16);
    return k->sad16(cur, ref->yStride, halfScratch_, 16);
}

MpvVector MpvEncoderImpl::Search(const MpvFrame* ref, const uint8_t* cur, int mbx, int mby,
                                 const MpvVector* candidates, int candidateCount, const MpvMotionRange& range,
                                 const int fcode[2], uint32_t* sadOut)
{
    const int px = mbx * 16, py = mby * 16;
    const int stride = ref->yStride;
    const Limits lim = VectorLimits(px, py, codedWidth_, codedHeight_, range, fcode);
    const uint8_t* origin = ref->y + py * stride + px;
    auto fullSad = [&](int dx, int dy) { return k->sad16(cur, stride, origin + dy * stride + dx, stride); };

    const uint32_t zeroSad = fullSad(0, 0);
    MpvVector zero = {0, 0};
    if (zeroSad < kStillSad) {
        *sadOut = zeroSad;
        return zero;
    }
    // Whole-sample search over the even vectors inside the limits.
    int bx = 0, by = 0;
    uint32_t best = zeroSad;
    for (int i = 0; i < candidateCount; ++i) {
        int dx = candidates[i].x >> 1, dy = candidates[i].y >> 1;
        if ((dx == 0 && dy == 0) || !Inside(lim, 2 * dx, 2 * dy))
            continue;
        uint32_t s = fullSad(dx, dy);
        if (s < best) {
            best = s;
            bx = dx;
            by = dy;
        }
    }
    static const int kSquare[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The eight points around the best vector at the given step; true when one of them is better.
    auto ring = [&](int step) {
        const int cx = bx, cy = by;
        for (const auto& d : kSquare) {
            int dx = cx + d[0] * step, dy = cy + d[1] * step;
            if (!Inside(lim, 2 * dx, 2 * dy))
                continue;
            uint32_t s = fullSad(dx, dy);
            if (s < best) {
                best = s;
                bx = dx;
                by = dy;
            }
        }
        return bx != cx || by != cy;
    };
    if (best > 2 * kStillSad)
        for (int step = 8; step >= 2; step >>= 1)
            ring(step);
    for (int iter = 0; iter < 16 && ring(1); ++iter) {
    }
    // Half-sample refinement around the best whole-sample vector.
    MpvVector v = {2 * bx, 2 * by};
    MpvVector centre = v;
    for (const auto& d : kSquare) {
        MpvVector h = {centre.x + d[0], centre.y + d[1]};
        if (!Inside(lim, h.x, h.y))
            continue;
        uint32_t s = HalfSad(ref, cur, px, py, h);
        if (s < best) {
            best = s;
            v = h;
        }
    }
    if (zeroSad <= best + kZeroBias) {
        *sadOut = zeroSad;
        return zero;
    }
    *sadOut = best;
    return v;
}
