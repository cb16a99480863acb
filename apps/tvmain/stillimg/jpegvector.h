// The vector arithmetic of the encoder, written once for the SSE2 and the AVX2 kernels. The file that includes
// it first defines the vector type V, VEC(op) and VECSI(op) (the intrinsic names of its width), LoadQuantRow
// (eight 16-bit values into every 128-bit lane), Magnitude (the absolute values of 16-bit lanes, -32768 giving
// 32768) and WithSign (a magnitude given the sign of another lane, 0 where that is 0). Every operation used works within 128-bit
// lanes, so an AVX2 vector holds two blocks side by side and does to each what SSE2 does to one.
//
// The DCT sums all fit 16 bits for 8-bit samples (a row pass output stays within +-4096, so a column pass sum
// within +-32768), and every product goes through pmaddwd, which forms a x c1 + b x c2 exactly in 32 bits; the
// odd part's constants are combined beforehand into one factor per input, which is the same integer
// arithmetic as the plain form.
#pragma once

namespace
{

inline V Add16(V a, V b)
{
    return VEC(add_epi16)(a, b);
}
inline V Sub16(V a, V b)
{
    return VEC(sub_epi16)(a, b);
}
inline V Add32(V a, V b)
{
    return VEC(add_epi32)(a, b);
}
// One multiply instruction: the empty asm hides the constant, which the compiler would otherwise turn into
// longer chains of shifts and adds.
inline V MulLo16(V a, short c)
{
    V factor = VEC(set1_epi16)(c);
    __asm__("" : "+x"(factor));
    return VEC(mullo_epi16)(a, factor);
}
inline V Set16(short c)
{
    return VEC(set1_epi16)(c);
}

// The constants c1 and c2 in alternate 16-bit lanes, for pmaddwd over interleaved pairs.
inline V Pair(int c1, int c2)
{
    return VEC(set1_epi32)((int)((uint32_t)(uint16_t)c1 | ((uint32_t)(uint16_t)c2 << 16)));
}

inline void Transpose8x8(V* r)
{
    V a[8], b[8];
    for (int i = 0; i < 4; i++) {
        a[2 * i] = VEC(unpacklo_epi16)(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = VEC(unpackhi_epi16)(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; i++) {
        b[4 * i] = VEC(unpacklo_epi32)(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = VEC(unpackhi_epi32)(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = VEC(unpacklo_epi32)(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = VEC(unpackhi_epi32)(a[4 * i + 1], a[4 * i + 3]);
    }
    for (int i = 0; i < 4; i++) {
        r[2 * i] = VEC(unpacklo_epi64)(b[i], b[i + 4]);
        r[2 * i + 1] = VEC(unpackhi_epi64)(b[i], b[i + 4]);
    }
}

// The 32-bit sums lo and hi (lanes 0-3 and 4-7 of each 128 bits), rounded, shifted right by N and packed.
template <int N> inline V Descale2(V lo, V hi)
{
    const V round = VEC(set1_epi32)(1 << (N - 1));
    lo = VEC(srai_epi32)(Add32(lo, round), N);
    hi = VEC(srai_epi32)(Add32(hi, round), N);
    return VEC(packs_epi32)(lo, hi);
}

// x1 x c1 + x2 x c2 with c = Pair(c1, c2), descaled.
template <int N> inline V Products2(V x1, V x2, V c)
{
    V lo = VEC(madd_epi16)(VEC(unpacklo_epi16)(x1, x2), c);
    V hi = VEC(madd_epi16)(VEC(unpackhi_epi16)(x1, x2), c);
    return Descale2<N>(lo, hi);
}

// The same over four inputs, given as interleaved pairs (4, 5) and (6, 7).
template <int N> inline V Products4(V a45lo, V a45hi, V a67lo, V a67hi, V c45, V c67)
{
    V lo = Add32(VEC(madd_epi16)(a45lo, c45), VEC(madd_epi16)(a67lo, c67));
    V hi = Add32(VEC(madd_epi16)(a45hi, c45), VEC(madd_epi16)(a67hi, c67));
    return Descale2<N>(lo, hi);
}

// One pass over eight lanes: d[i] holds element i of each line. Pass 1 keeps two fraction bits; pass 2
// removes them and the factor 8 of the transform. With Uncentred, pass 1 takes samples of 0 to 255 and takes
// 8 x 128 from each row's sum: that is all the centring changes (each other output is made of differences),
// and every sum still fits 16 bits.
template <int Pass, bool Uncentred = false> inline void Dct1D(V* d)
{
    const int kShift = Pass == 1 ? 11 : 18;
    V tmp0 = Add16(d[0], d[7]);
    V tmp7 = Sub16(d[0], d[7]);
    V tmp1 = Add16(d[1], d[6]);
    V tmp6 = Sub16(d[1], d[6]);
    V tmp2 = Add16(d[2], d[5]);
    V tmp5 = Sub16(d[2], d[5]);
    V tmp3 = Add16(d[3], d[4]);
    V tmp4 = Sub16(d[3], d[4]);

    V tmp10 = Add16(tmp0, tmp3);
    V tmp13 = Sub16(tmp0, tmp3);
    V tmp11 = Add16(tmp1, tmp2);
    V tmp12 = Sub16(tmp1, tmp2);

    if (Pass == 1 && Uncentred) {
        d[0] = VEC(slli_epi16)(Sub16(Add16(tmp10, tmp11), Set16(8 * 128)), 2);
        d[4] = VEC(slli_epi16)(Sub16(tmp10, tmp11), 2);
    } else if (Pass == 1) {
        d[0] = VEC(slli_epi16)(Add16(tmp10, tmp11), 2);
        d[4] = VEC(slli_epi16)(Sub16(tmp10, tmp11), 2);
    } else {
        const V r16 = Set16(16);
        d[0] = VEC(srai_epi16)(Add16(Add16(tmp10, tmp11), r16), 5);
        d[4] = VEC(srai_epi16)(Add16(Sub16(tmp10, tmp11), r16), 5);
    }
    // z1 = (tmp12 + tmp13) x 4433; out2 = z1 + tmp13 x 6270; out6 = z1 - tmp12 x 15137.
    d[2] = Products2<kShift>(tmp12, tmp13, Pair(4433, 4433 + 6270));
    d[6] = Products2<kShift>(tmp12, tmp13, Pair(4433 - 15137, 4433));

    // Odd part: z5 = (z3 + z4) x 9633 with z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6,
    // z4 = tmp5 + tmp7, expanded into one factor per input.
    V a45lo = VEC(unpacklo_epi16)(tmp4, tmp5);
    V a45hi = VEC(unpackhi_epi16)(tmp4, tmp5);
    V a67lo = VEC(unpacklo_epi16)(tmp6, tmp7);
    V a67hi = VEC(unpackhi_epi16)(tmp6, tmp7);
    // out7 = tmp4 x 2446 + z1 x -7373 + z3 x -16069 + z5
    d[7] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(2446 - 7373 - 16069 + 9633, 9633),
                             Pair(-16069 + 9633, -7373 + 9633));
    // out5 = tmp5 x 16819 + z2 x -20995 + z4 x -3196 + z5
    d[5] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(9633, 16819 - 20995 - 3196 + 9633),
                             Pair(-20995 + 9633, -3196 + 9633));
    // out3 = tmp6 x 25172 + z2 x -20995 + z3 x -16069 + z5
    d[3] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(-16069 + 9633, -20995 + 9633),
                             Pair(25172 - 20995 - 16069 + 9633, 9633));
    // out1 = tmp7 x 12299 + z1 x -7373 + z4 x -3196 + z5
    d[1] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(-7373 + 9633, -3196 + 9633),
                             Pair(9633, 12299 - 7373 - 3196 + 9633));
}

// r[i] holds row i of the samples (less 128, or 0 to 255 with Uncentred); afterwards row u of the
// coefficients.
template <bool Uncentred = false> inline void Dct(V* r)
{
    Transpose8x8(r);
    Dct1D<1, Uncentred>(r); // r[k] now holds coefficient k of each row
    Transpose8x8(r);
    Dct1D<2>(r);
}

// Rounds half away from zero: the magnitude plus q / 2, divided, with the sign put back (Magnitude and
// WithSign come from the including file).
inline void Quantize(V* c, const JpegQuantDivisors* d)
{
    for (int i = 0; i < 8; i++) {
        V mag = Add16(Magnitude(c[i]), LoadQuantRow(d->half + 8 * i));
        mag = VEC(mulhi_epu16)(mag, LoadQuantRow(d->recip + 8 * i));
        mag = VEC(mulhi_epu16)(mag, LoadQuantRow(d->scale + 8 * i));
        c[i] = WithSign(mag, c[i]);
    }
}

// Blue, green and red samples in 16-bit lanes to Y, and to Cb and Cr less 128, with flooring shifts. No sum
// leaves 16 bits: the luminance factors add up to 128, and each chroma sum stays within +-64 x 255.
inline void ConvertColour(V b, V g, V r, V* y, V* cb, V* cr)
{
    *y = VEC(srli_epi16)(Add16(Add16(MulLo16(b, 15), MulLo16(g, 75)), MulLo16(r, 38)), 7);
    *cb = VEC(srai_epi16)(Sub16(Sub16(VEC(slli_epi16)(b, 6), MulLo16(g, 42)), MulLo16(r, 22)), 7);
    *cr = VEC(srai_epi16)(Sub16(Sub16(VEC(slli_epi16)(r, 6), MulLo16(g, 54)), MulLo16(b, 10)), 7);
}

// The chroma samples of a reduction (Cb or Cr less 128, already summed over the rows) summed over horizontal
// pairs, then the rounded mean of count samples with 128 put back: adding 128 to each sample adds a multiple
// of count to the sum, so it can come after the division. lo and hi are pixels 0-7 and 8-15.
template <int Count> inline V ReduceChroma(V lo, V hi)
{
    const V ones = Set16(1);
    V sums = VEC(packs_epi32)(VEC(madd_epi16)(lo, ones), VEC(madd_epi16)(hi, ones));
    const int shift = Count == 4 ? 2 : 1;
    return Add16(VEC(srai_epi16)(Add16(sums, Set16(Count / 2)), shift), Set16(128));
}

} // namespace
