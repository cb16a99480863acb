/*
 * Builds the motion-compensated prediction of a macroblock in the current frame. PredictMacroblock
 * chooses reference, field and vectors from the picture structure and motion type; PredictArea
 * extends each luminance prediction to the two chrominance planes; PredictBlock resolves the
 * vector and guards the plane's edges before calling the active interpolation kernel. Two
 * predictions are combined by writing the first and averaging the second into it, so their order
 * matters. Fields are treated as planes with doubled stride, which lets frame and field prediction
 * share the same code.
 */
#include "motion.h"

#include "kernels.h"

#include "mpvtables/mpvtables.h"

#ifdef MPVDEC_HAVE_SSE2_CODE
#include <emmintrin.h>
#endif

namespace mpvdec
{
namespace
{

// The largest block is 16 samples wide and high, plus one extra column or row for half-sample
// interpolation.
constexpr int kEdgeStride = 17;

inline int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Integer division that truncates toward zero, as the chrominance vectors of 4:2:0 are derived.
inline int HalfTowardZero(int v)
{
    // For -3 this gives -1, where a right shift would give -2.
    return v / 2;
}

// Where the current picture's samples of one component are written: the frame, or one of its fields.
struct Target {
    uint8_t* base[3];
    int stride[3];
};

// A negative parity views the whole frame, 0 the top field and 1 the bottom field. A field starts
// on its own first line, steps over two frame lines at a time and has half the height. The width
// is the stride, so edge repetition begins at the end of the stored row, not at the displayed
// width.
PlaneView ViewOf(const Frame* f, int c, int parity)
{
    PlaneView v;
    v.width = f->strides[c];
    if (parity < 0) {
        v.base = f->planes[c];
        v.stride = f->strides[c];
        v.height = f->heights[c];
    } else {
        v.base = f->planes[c] + parity * f->strides[c];
        v.stride = f->strides[c] * 2;
        v.height = f->heights[c] / 2;
    }
    return v;
}

// Uses the same parity convention as ViewOf: negative for the frame, 0 or 1 for a field.
Target TargetOf(Frame* f, int parity)
{
    Target t;
    for (int c = 0; c < 3; ++c) {
        t.base[c] = f->planes[c] + (parity > 0 ? f->strides[c] : 0);
        t.stride[c] = f->strides[c] * (parity < 0 ? 1 : 2);
    }
    return t;
}

// One prediction of a w x h luminance area at (x, y) of the view's sampling, and its chrominance.
void PredictArea(const Frame* ref, int refParity, const Target& dst, int x, int y, const int* mv, int w,
                 int h, bool average)
{
    PlaneView luma = ViewOf(ref, 0, refParity);
    PredictBlock(luma, x, y, mv[0], mv[1], w, h, dst.base[0] + y * dst.stride[0] + x, dst.stride[0], average);
    // The halved vector is again in half samples, now of the chrominance plane: a luminance
    // component of 5 (2.5 samples) becomes 2, one whole chrominance sample.
    int cdx = HalfTowardZero(mv[0]), cdy = HalfTowardZero(mv[1]);
    int cx = x / 2, cy = y / 2;
    for (int c = 1; c < 3; ++c) {
        PlaneView chroma = ViewOf(ref, c, refParity);
        PredictBlock(chroma, cx, cy, cdx, cdy, w / 2, h / 2, dst.base[c] + cy * dst.stride[c] + cx,
                     dst.stride[c], average);
    }
}

} // namespace

void PredictBlock(const PlaneView& ref, int x, int y, int dx, int dy, int w, int h, uint8_t* dst,
                  int dstStride, bool average)
{
    // The shift rounds down and the low bit keeps the remaining half, so negative vectors split
    // correctly: -3 becomes -2 whole samples plus one half, that is -1.5.
    int ix = x + (dx >> 1), iy = y + (dy >> 1);
    int hx = dx & 1, hy = dy & 1;
    const uint8_t* src;
    int ss;
    uint8_t edge[kEdgeStride * kEdgeStride];
    // Interpolation reads one more column or row when the half bit is set. With a width of 720, a
    // 16-wide block at x = 704 fits for dx = 0, but dx = 1 needs 721 columns and takes the edge
    // path.
    if (ix < 0 || iy < 0 || ix + w + hx > ref.width || iy + h + hy > ref.height) {
        for (int r = 0; r < h + hy; ++r) {
            // Each coordinate is clamped on its own, so a block lying wholly outside the plane is
            // filled from the nearest edge or corner samples.
            const uint8_t* line = ref.base + Clamp(iy + r, 0, ref.height - 1) * ref.stride;
            for (int c = 0; c < w + hx; ++c)
                edge[r * kEdgeStride + c] = line[Clamp(ix + c, 0, ref.width - 1)];
        }
        src = edge;
        ss = kEdgeStride;
    } else {
        src = ref.base + iy * ref.stride + ix;
        ss = ref.stride;
    }
    ActiveKernels().interpolate(hx, hy, src, ss, dst, dstStride, w, h, average);
}

void PredictMacroblock(const Decoder::Impl& d, int mbX, int mbY, const Motion& m)
{
    const bool framePicture = d.ph.structure == kFramePicture;
    const int parity = d.ph.structure == kBottomField ? 1 : 0;
    const int x = mbX * 16;
    for (int s = 0; s < 2; ++s) {
        if (!(m.flags & (s ? mpv::kMbMotionBackward : mpv::kMbMotionForward)))
            continue;
        // The backward prediction averages only if a forward one has already been written; on its
        // own it must overwrite, since the destination holds no prediction yet.
        const bool average = s == 1 && (m.flags & mpv::kMbMotionForward);
        if (framePicture) {
            const Frame* ref = d.ReferenceFor(s, 0);
            if (m.type == kMotionFrame) {
                PredictArea(ref, -1, TargetOf(d.cur, -1), x, mbY * 16, m.mv[0][s], 16, 16, average);
            } else if (m.type == kMotionField) {
                for (int f = 0; f < 2; ++f)
                    PredictArea(ref, m.fieldSelect[f][s], TargetOf(d.cur, f), x, mbY * 8, m.mv[f][s], 16, 8,
                                average);
            } else {
                // Dual prime: each field averages its same-parity prediction with the opposite-parity one.
                for (int f = 0; f < 2; ++f) {
                    Target t = TargetOf(d.cur, f);
                    // Both fields use the same transmitted vector for their same-parity
                    // prediction; the derived vector differs per field. The first call must
                    // overwrite so that the second has something to average with.
                    PredictArea(ref, f, t, x, mbY * 8, m.mv[0][0], 16, 8, false);
                    PredictArea(ref, 1 - f, t, x, mbY * 8, m.dualPrime[f], 16, 8, true);
                }
            }
            continue;
        }
        Target t = TargetOf(d.cur, parity);
        const int y = mbY * 16;
        if (m.type == kMotionField) {
            // The selected parity also goes to ReferenceFor, because the frame to read from can
            // depend on which field is wanted.
            int sel = m.fieldSelect[0][s];
            PredictArea(d.ReferenceFor(s, sel), sel, t, x, y, m.mv[0][s], 16, 16, average);
        } else if (m.type == kMotion16x8) {
            // The upper and lower eight lines each have their own vector and field selection.
            for (int half = 0; half < 2; ++half) {
                int sel = m.fieldSelect[half][s];
                PredictArea(d.ReferenceFor(s, sel), sel, t, x, y + half * 8, m.mv[half][s], 16, 8, average);
            }
        } else {
            // In a field picture dual prime covers the full 16 lines and uses a single derived
            // vector, for the field of opposite parity.
            PredictArea(d.ReferenceFor(0, parity), parity, t, x, y, m.mv[0][0], 16, 16, false);
            PredictArea(d.ReferenceFor(0, 1 - parity), 1 - parity, t, x, y, m.dualPrime[0], 16, 16, true);
        }
    }
}

namespace
{

// The template arguments are constants, so each instance keeps one formula in its inner loop.
// Rounding is upward on halves: 10 and 11 give 11, and 1, 2, 2, 2 give (7 + 2) >> 2 = 2.
template <int HX, int HY, bool AVERAGE>
void Interpolate(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h)
{
    for (int y = 0; y < h; ++y, s += ss, d += ds)
        for (int x = 0; x < w; ++x) {
            int p;
            if (!HX && !HY)
                p = s[x];
            else if (HX && !HY)
                p = (s[x] + s[x + 1] + 1) >> 1;
            else if (!HX && HY)
                p = (s[x] + s[x + ss] + 1) >> 1;
            else
                p = (s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2;
            d[x] = uint8_t(AVERAGE ? (d[x] + p + 1) >> 1 : p);
        }
}

template <bool AVERAGE>
void InterpolateAny(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h)
{
    // Horizontal half counts 2 and vertical half 1, so hx = 1 with hy = 0 selects case 2.
    switch (hx * 2 + hy) {
    case 0:
        Interpolate<0, 0, AVERAGE>(s, ss, d, ds, w, h);
        break;
    case 1:
        Interpolate<0, 1, AVERAGE>(s, ss, d, ds, w, h);
        break;
    case 2:
        Interpolate<1, 0, AVERAGE>(s, ss, d, ds, w, h);
        break;
    default:
        Interpolate<1, 1, AVERAGE>(s, ss, d, ds, w, h);
        break;
    }
}

} // namespace

void InterpolatePlain(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                      bool average)
{
    if (average)
        InterpolateAny<true>(hx, hy, s, ss, d, ds, w, h);
    else
        InterpolateAny<false>(hx, hy, s, ss, d, ds, w, h);
}

#ifdef MPVDEC_HAVE_SSE2_CODE
// Rows of 16 or 8 samples at once: pavgb is exactly (a + b + 1) >> 1; the four-sample average needs 16 bits.
MPVDEC_SSE2 void InterpolateSse2(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                                 bool average)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Any width other than 16 is handled as 8: the narrow load reads eight bytes and zeroes the
    // upper half of the register.
    const bool wide = w == 16;
#define load(p)                                                                                              \
    (wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))                                             \
          : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))
    for (int y = 0; y < h; ++y, s += ss, d += ds) {
        const __m128i a = load(s);
        __m128i p;
        if (!hx && !hy) {
            p = a;
        } else if (!hy) {
            p = _mm_avg_epu8(a, load(s + 1));
        } else if (!hx) {
            p = _mm_avg_epu8(a, load(s + ss));
        } else {
            // Chaining two byte averages would round up twice: samples 0, 0, 0, 1 would give 1,
            // while the exact (1 + 2) >> 2 is 0. The sums are therefore formed in 16 bits, where
            // four samples plus 2 reach at most 1022.
            const __m128i b = load(s + 1), c = load(s + ss), e = load(s + ss + 1);
            __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                       _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(e, zero)));
            __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                       _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(e, zero)));
            lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
            p = _mm_packus_epi16(lo, hi);
        }
        // Averaging follows the rounding of the interpolated sample, as in the plain version, so
        // both paths give identical results.
        if (average)
            p = _mm_avg_epu8(p, load(d));
        // The store matches the block width, so an 8-wide block leaves the neighbouring pixels
        // untouched.
        if (wide)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), p);
    }
#undef load
}
#endif

} // namespace mpvdec
