// The plain form of the encoder's arithmetic, for processors without SSE2; the vector forms give the same
// integers.
#include "jpegkernels.h"
#include "jpegtables.h"

namespace
{

const int kConstBits = 13;
const int kPass1Bits = 2;

inline int32_t Descale(int32_t x, int n)
{
    return (x + (1 << (n - 1))) >> n;
}

void DctPlain(const int16_t* samples, int16_t* coefs)
{
    int32_t data[64];
    for (int i = 0; i < 64; i++)
        data[i] = samples[i];

    // Pass 1 over the rows keeps kPass1Bits extra fraction bits; pass 2 over the columns removes them
    // together with the transform's factor of 8, so the results are the true coefficients.
    for (int pass = 1; pass <= 2; pass++) {
        const int step = pass == 1 ? 1 : 8;
        const int advance = pass == 1 ? 8 : 1;
        const int oddShift = pass == 1 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
        for (int line = 0; line < 8; line++) {
            int32_t* d = data + line * advance;
            int32_t tmp0 = d[0 * step] + d[7 * step];
            int32_t tmp7 = d[0 * step] - d[7 * step];
            int32_t tmp1 = d[1 * step] + d[6 * step];
            int32_t tmp6 = d[1 * step] - d[6 * step];
            int32_t tmp2 = d[2 * step] + d[5 * step];
            int32_t tmp5 = d[2 * step] - d[5 * step];
            int32_t tmp3 = d[3 * step] + d[4 * step];
            int32_t tmp4 = d[3 * step] - d[4 * step];

            int32_t tmp10 = tmp0 + tmp3;
            int32_t tmp13 = tmp0 - tmp3;
            int32_t tmp11 = tmp1 + tmp2;
            int32_t tmp12 = tmp1 - tmp2;

            if (pass == 1) {
                d[0 * step] = (tmp10 + tmp11) * 4;
                d[4 * step] = (tmp10 - tmp11) * 4;
            } else {
                d[0 * step] = Descale(tmp10 + tmp11, kPass1Bits + 3);
                d[4 * step] = Descale(tmp10 - tmp11, kPass1Bits + 3);
            }
            int32_t z1 = (tmp12 + tmp13) * 4433;
            d[2 * step] = Descale(z1 + tmp13 * 6270, oddShift);
            d[6 * step] = Descale(z1 + tmp12 * -15137, oddShift);

            z1 = tmp4 + tmp7;
            int32_t z2 = tmp5 + tmp6;
            int32_t z3 = tmp4 + tmp6;
            int32_t z4 = tmp5 + tmp7;
            int32_t z5 = (z3 + z4) * 9633;
            tmp4 *= 2446;
            tmp5 *= 16819;
            tmp6 *= 25172;
            tmp7 *= 12299;
            z1 *= -7373;
            z2 *= -20995;
            z3 *= -16069;
            z4 *= -3196;
            z3 += z5;
            z4 += z5;
            d[7 * step] = Descale(tmp4 + z1 + z3, oddShift);
            d[5 * step] = Descale(tmp5 + z2 + z4, oddShift);
            d[3 * step] = Descale(tmp6 + z2 + z3, oddShift);
            d[1 * step] = Descale(tmp7 + z1 + z4, oddShift);
        }
    }
    for (int i = 0; i < 64; i++)
        coefs[i] = (int16_t)data[i];
}

void QuantizePlain(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out)
{
    for (int i = 0; i < 64; i++) {
        int c = coefs[i];
        int q = d->q[i];
        out[i] = (int16_t)(c > 0 ? (c + q / 2) / q : (c - q / 2) / q); // division truncates towards zero
    }
}

void BlocksPlain(const JpegBlockJob* jobs, int count, JpegCoefBlock* out)
{
    for (int b = 0; b < count; b++) {
        const JpegBlockJob& job = jobs[b];
        int16_t samples[64], coefs[64], natural[64];
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                samples[8 * y + x] = (int16_t)(job.at[(ptrdiff_t)job.stride * y + x] - 128);
        DctPlain(samples, coefs);
        QuantizePlain(coefs, job.quant, natural);
        JpegCoefBlock& o = out[b];
        o.nonZero[0] = o.nonZero[1] = 0;
        for (int k = 0; k < 64; k++) {
            o.zz[k] = natural[kJpegNaturalOrder[k]];
            if (o.zz[k])
                o.nonZero[k >> 5] |= 1u << (k & 31);
        }
    }
}

// Integer colour conversion with flooring shifts; every result stays within 0..255. Cb and Cr are returned
// less 128, as the sums of the chroma reduction take them.
inline void ConvertPixel(const uint8_t* bgr, uint8_t* y, int* cb, int* cr)
{
    int b = bgr[0], g = bgr[1], r = bgr[2];
    *y = (uint8_t)((15 * b + 75 * g + 38 * r) >> 7);
    *cb = (64 * b - 42 * g - 22 * r) >> 7;
    *cr = (64 * r - 54 * g - 10 * b) >> 7;
}

// The rounded mean of n samples of (c + 128) each, given the sum of the c: adding 128 to each sample adds a
// multiple of n to the sum, so it can come after the division.
void Colour2x2Plain(const uint8_t* top, const uint8_t* bottom, int pixels, uint8_t* yTop, uint8_t* yBottom,
                    uint8_t* cb, uint8_t* cr)
{
    for (int x = 0; x < pixels; x += 2) {
        int sumB = 0, sumR = 0;
        for (int i = 0; i < 4; i++) {
            const uint8_t* p = (i < 2 ? top : bottom) + 3 * (x + (i & 1));
            uint8_t* y = (i < 2 ? yTop : yBottom) + x + (i & 1);
            int b, r;
            ConvertPixel(p, y, &b, &r);
            sumB += b;
            sumR += r;
        }
        cb[x / 2] = (uint8_t)(((sumB + 2) >> 2) + 128);
        cr[x / 2] = (uint8_t)(((sumR + 2) >> 2) + 128);
    }
}

void Colour2x1Plain(const uint8_t* row, int pixels, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    for (int x = 0; x < pixels; x += 2) {
        int b0, r0, b1, r1;
        ConvertPixel(row + 3 * x, y + x, &b0, &r0);
        ConvertPixel(row + 3 * x + 3, y + x + 1, &b1, &r1);
        cb[x / 2] = (uint8_t)(((b0 + b1 + 1) >> 1) + 128);
        cr[x / 2] = (uint8_t)(((r0 + r1 + 1) >> 1) + 128);
    }
}

} // namespace

bool JpegQuantDivisorsInit(JpegQuantDivisors* d, const uint16_t* quantNatural)
{
    bool divisible = true;
    for (int i = 0; i < 64; i++) {
        unsigned q = quantNatural[i];
        d->q[i] = (uint16_t)q;
        d->half[i] = (uint16_t)(q / 2);
        if (q < 3) {
            divisible = false;
            continue;
        }
        int s = 0;
        while ((2u << s) <= q)
            s++; // 2^s <= q < 2^(s+1)
        uint32_t recip = (uint32_t)(((1ull << (16 + s)) + q - 1) / q);
        if (recip > 0xFFFF) { // q a power of two: one bit less, and the division is exact
            s--;
            recip = (uint32_t)((1ull << (16 + s)) / q);
        }
        d->recip[i] = (uint16_t)recip;
        d->scale[i] = (uint16_t)(1u << (16 - s));
    }
    return divisible;
}

const JpegKernelSet kJpegKernelsPlain = {Colour2x2Plain, Colour2x1Plain, BlocksPlain, DctPlain, QuantizePlain};
