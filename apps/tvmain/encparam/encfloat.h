// The encoder's values are computed in IEEE double arithmetic: every intermediate result is rounded to 53
// bits before the next step, as the chip's parameter tables were made. The x87 unit of a 32-bit build keeps
// 64-bit mantissas in its registers, which moves results that sit on an integer boundary (6000000 x 0.0025
// is exactly 15000 in doubles, a hair above it in 80 bits, and its ceiling would be 15001).
#pragma once

static inline double EncDbl(double x)
{
    volatile double stored = x;
    return stored;
}
