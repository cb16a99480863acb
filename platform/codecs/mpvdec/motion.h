// Motion-compensated prediction: half-sample interpolation from a reference plane into the picture.
#pragma once

#include "decoder_impl.h"

namespace mpvdec
{

struct PlaneView {
    const uint8_t* base;
    int stride;
    int width;
    int height;
};

// Forms a w x h prediction for the block at (x, y) of `ref`, displaced by (dx, dy) half samples, into dst;
// with `average` the result is averaged with what dst holds (the second of two predictions). Samples outside
// the reference repeat its edge, so no vector, however wrong, reads past the plane.
void PredictBlock(const PlaneView& ref, int x, int y, int dx, int dy, int w, int h, uint8_t* dst,
                  int dstStride, bool average);

// The whole prediction (luminance and both chrominance blocks) of the macroblock at (mbX, mbY) of the current
// picture, written into the current frame.
void PredictMacroblock(const Decoder::Impl& d, int mbX, int mbY, const Motion& m);

} // namespace mpvdec
