/*
 * Turns the parameter set into the block of 16-bit words the encoder chip reads, and writes it as
 * a hex text file. EncRateControlInit derives the rate-control values and leaves them in the set;
 * EncParBuild copies them into the block, so it has to run after that step. EncParWrite joins the
 * global set with the header lengths held in encHdrBuf, which must already describe the same
 * settings. The words are positional: adding, dropping or swapping one Put moves what follows it.
 */
#include "encparam/encwords.h"

#include "encfloat.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

// Converts bits to units of 1024, limited to 1 to 16383, so the result fits a 16-bit word and is
// not zero even for a zero or negative input.
uint32_t RcKbits(long long x)
{
    if (x < 0)
        x = 0;
    if (x > 16777215)
        x = 16777215;
    const uint32_t k = (uint32_t)(x >> 10);
    return k ? k : 1;
}

long long RcFloor64(long long x)
{
    // Clearing the low six bits rounds down to a multiple of 64, for negative values too: -1
    // becomes -64.
    return x & ~63LL;
}

// A rounded double as a 64-bit integer; the bit rates and frame counts used here are far below 2^53.
static long long Floor64(double x)
{
    // Written as a negated range test so that NaN also ends up here and gives 0; converting it to
    // an integer would be undefined.
    if (!(x > -9e15 && x < 9e15))
        return 0;
    return (long long)floor(x);
}

static long long Trunc64(double x)
{
    if (!(x > -9e15 && x < 9e15))
        return 0;
    return (long long)x;
}

// Fills the rc_ fields from N, M, the frame rate, the bit rate and the macroblock counts, which
// must be set beforehand. The rounded bit rate is stored back, so later steps see the same value.
// The figures below use 3998784 bit/s at 29.97 frames per second.
void EncRateControlInit(ENCPARAMSET* s)
{
    const int c = s->frame_rate_code;
    const double fr = s->frame_rate > 0.0 ? s->frame_rate : 30000.0 / 1001.0;

    const int m = s->M >= 1 ? s->M : 1;
    // With N = 15 and M = 3 this is 12 * 32 - 4 * 31 = 260.
    const long long g = (long long)(s->N - m) * 32 - (long long)(s->N / m - 1) * 31;

    s->bit_rate = EncBitRateRound(s->bit_rate, EncBitRateStep(c, fr, 5));
    const double br = s->bit_rate;

    const uint64_t f = c <= 5 ? (uint64_t)fr : 30u;
    const long long whole = Trunc64(br);
    const uint64_t kbits = whole > 0 ? (uint64_t)whole >> 10 : 0;
    // The frame rate is cut to 29 and kbits is 3905, so 29 * 2^22 / 7810 gives 15574. A bit rate
    // below 1024 makes kbits 0 and would otherwise divide by zero.
    const uint32_t q = kbits ? (uint32_t)((((f << 22) & 0xFFFFFFFFu) / (2u * kbits)) % 65536u) : 0u;

    const double perPicture = c <= 5 ? fr : 30.0;
    // The bits of two pictures, rounded to nearest: 266852. Of these, 10/31 and 14/31 are taken
    // below and counted in units of 64 bits, giving d = 1345 and h = 1883.
    const long long v = Floor64(EncDbl(EncDbl(2.0 * br / perPicture) + 0.5));

    // These three are 32/23, 12/23 and 8.4/23 of the bit rate in units of 1024 bits: 5433, 2037
    // and 1426.
    const uint32_t a = RcKbits(Floor64(EncDbl(EncDbl(br * 32.0 / 23.0) + 0.5)));
    const uint32_t bb = RcKbits(Floor64(EncDbl(EncDbl(br * 12.0 / 23.0) + 0.5)));
    const uint32_t cc = RcKbits(Floor64(EncDbl(EncDbl(EncDbl(br * 8.4) / 23.0) + 0.5)));

    const long long d = RcFloor64(Floor64(EncDbl(EncDbl(v * 10.0 / 31.0) + 0.5))) >> 6;
    const long long h = RcFloor64(Floor64(EncDbl(EncDbl(v * 14.0 / 31.0) + 0.5))) >> 6;

    const long long mb = (long long)s->mb_columns * s->mb_rows_per_picture;
    // A reciprocal scaled by 2^24: 1320 macroblocks give 12710. With 256 or fewer the quotient no
    // longer fits 16 bits, hence the cap.
    long long i = mb > 0 ? 16777216LL / mb : 65535;
    if (i > 65535)
        i = 65535;

    s->rc_G = (uint16_t)g;
    s->rc_Q = (uint16_t)q;
    s->rc_D = (uint16_t)d;
    s->rc_E = (uint16_t)d;
    s->rc_H = (uint16_t)h;
    s->rc_A = (uint16_t)a;
    s->rc_B = (uint16_t)bb;
    s->rc_C = (uint16_t)cc;
    s->rc_I = (uint16_t)i;
    s->rc_K = 400;
    s->rc_X = 2912;
}

void EncRateControlInit()
{
    EncRateControlInit(&encParamSet);
}

// Search-range code of the chip: 3 from 32, 2 from 16, 1 from 8, else 0.
static uint32_t SearchCode(int32_t range)
{
    if (range >= 32)
        return 3;
    if (range >= 16)
        return 2;
    if (range >= 8)
        return 1;
    return 0;
}

// Packs the flags of picture type t into one word. With EncParamRead's flags, top field first and
// frame pictures, types 0, 1 and 2 give 0x84C7, 0x84CB and 0x84CF.
static uint32_t PictureCodingWord(const ENCPARAMSET* s, int t, uint32_t ps)
{
    uint32_t w = 0;
    // In field pictures the field order is carried by ps instead, as 1 or 2.
    if (!s->field_pictures)
        w |= (uint32_t)(s->top_field_first & 1) << 15;
    w |= (uint32_t)(s->concealment_motion_vectors[t] & 1) << 13;
    w |= (uint32_t)(s->q_scale_type[t] & 1) << 10;
    w |= (uint32_t)(s->intra_dc_precision & 3) << 8;
    w |= (uint32_t)(s->alternate_scan[t] & 1) << 7;
    w |= (uint32_t)(s->intra_vlc_format[t] & 1) << 6;
    w |= (uint32_t)(s->frame_pred_frame_dct[t] & 1) << 5;
    // MPEG numbers its picture types from 1 (I, P, B), while the arrays start at 0.
    w |= (uint32_t)(t + 1) << 2;
    w |= ps & 3;
    return w;
}

static uint32_t PictureSizeWord(const ENCPARAMSET* s)
{
    const uint32_t mbR = (uint32_t)s->mb_rows;
    const uint32_t mbC = (uint32_t)s->mb_columns;
    const uint32_t m = (uint32_t)s->M;
    if (s->mpeg1)
        return (mbR << 11) | (mbC << 5) | (m << 1) | 1;
    switch (s->size_class) {
    case 0:
        return (mbR << 10) | (mbC << 4) | (m << 1);
    case 1:
        return (mbR << 10) | (mbC << 5) | (m << 1) | 1;
    case 2:
        // 0x03C0 is 30 << 5, the 30 macroblock columns of a 480-wide picture.
        return (mbR << 10) | 0x03C0 | (m << 1);
    default:
        // The same word that class 0 gives for 30 rows, 44 columns and M = 3.
        return 0x7AC6;
    }
}

// Adds a word; a 32-bit value is split high half first. The block never exceeds its capacity.
struct WordSink {
    uint16_t* words;
    int capacity;
    int count;
    void Put(long long v)
    {
        if (count < capacity)
            words[count] = (uint16_t)(v & 0xFFFF);
        // Counting goes on past the capacity, so the builder can tell at the end that the block
        // did not fit.
        count++;
    }
    void Put32(long long v)
    {
        Put((v >> 16) & 0xFFFF);
        Put(v & 0xFFFF);
    }
};

// Returns the number of words, or 0 if the motion table or buffer is missing or the block does not
// fit. It also changes the set: the bit rate is rounded and several options are reduced to their
// stored range.
int EncParBuild(ENCPARAMSET* s, int headerLength, int userDataLength, uint16_t* words, int capacity)
{
    if (!s->motion_data || !words || capacity <= 0)
        return 0;
    const int c = s->frame_rate_code;
    const double fr = s->frame_rate > 0.0 ? s->frame_rate : 30000.0 / 1001.0;
    // The limit keeps the motion loops below inside the table, whatever M holds.
    const int m = (s->M >= 1 && s->M <= ENC_MOTION_ENTRIES) ? s->M : (s->M < 1 ? 1 : ENC_MOTION_ENTRIES);

    // The limit is 6 here and 5 in EncRateControlInit, but for code 5 at 30 frames per second both
    // give a step of 60, so a rate rounded there stays unchanged.
    s->bit_rate = EncBitRateRound(s->bit_rate, EncBitRateStep(c, fr, 6));
    const double br = s->bit_rate;
    const long long brInt = Trunc64(br);

    // The chip's stored copies of these options are single bits.
    s->video_format &= 3;
    s->input_ccir = s->input_ccir != 0;
    s->sdram_size = s->sdram_size != 0;
    s->sdram_config = s->sdram_config != 0;
    s->sdram_refresh = s->sdram_refresh != 0;
    const long long vbr = s->rate_control_vbr != 0;

    long long cycles = Trunc64(EncDbl(81000000.0 / fr));
    if (s->field_pictures)
        cycles /= 2;
    const long long mb = (long long)s->mb_columns * s->mb_rows_per_picture;
    const uint32_t ps = s->field_pictures ? (s->top_field_first ? 1u : 2u) : 3u;
    double pr;
    if (c <= 5)
        pr = s->field_pictures ? 2.0 * fr : fr;
    else
        pr = s->field_pictures ? 60.0 : 30.0;

    // What is left of the picture's cycles after 2041 per macroblock, or 1023 when that is
    // negative or larger. At 29.97 with 1320 macroblocks, 2702700 - 2694120 = 8580, so 1023 is
    // used.
    const long long w8 = (cycles - 2041 * mb >= 0 && cycles - 2041 * mb <= 1023) ? cycles - 2041 * mb : 1023;
    const long long t1 = 6LL * s->coded_width + 924;
    const long long t2 = (3LL * 2041 * s->mb_columns) / 2 + w8 + 1820 - (vbr ? 2700 : 0);

    WordSink out{words, capacity, 0};
    out.Put(0x2001);
    out.Put(0); // count, filled in at the end
    out.Put(0x0311);
    out.Put(0x0004);
    out.Put(0xFFFF);
    out.Put(0xFFFE);
    out.Put(s->N);
    out.Put(m);
    out.Put(w8);
    out.Put32(t1);
    // For 44 columns without VBR, t2 is 134706 + 1023 + 1820 = 137549, sent as 0x0002 and 0x194D.
    out.Put32(t2);
    out.Put32(2201);
    out.Put32(1591);
    out.Put32(cycles - t2 - 2201 - 1491);
    out.Put(((uint32_t)s->mpeg1 << 14) | ((uint32_t)vbr << 11) | 0x0280);
    // Masking the width to a multiple of 8 keeps the low byte free for the chroma width: 704 and
    // 352 give 0x582C.
    out.Put(((uint32_t)(s->coded_width & 0xFFF8) << 5) | ((uint32_t)s->chroma_width >> 3));
    for (int t = 0; t < ENC_PICTURE_TYPES; t++)
        out.Put(PictureCodingWord(s, t, ps));
    out.Put(0x3333);
    out.Put(0xFFFF);

    const ENCMOTION* md = s->motion_data;
    if (s->mpeg1) {
        // Fixed values replace the motion table, but both branches send two words per entry, so
        // the words that follow keep their places.
        out.Put(0x2222);
        out.Put(0xFF33);
        for (int e = 1; e < m; e++) {
            out.Put(0x2222);
            out.Put(0x3333);
        }
    } else {
        const uint32_t cx = SearchCode(md[0].forw_search_width);
        const uint32_t cy = SearchCode(md[0].forw_search_height);
        // The P entry has no backward search, so its codes fill both halves; a range of 63 by 63
        // gives 0x3333. In the next word the backward half is 0xFF.
        out.Put((cy << 12) | (cx << 8) | (cy << 4) | cx);
        out.Put(0xFF00 | ((md[0].forw_vert_f_code & 15) << 4) | (md[0].forw_hor_f_code & 15));
        for (int e = 1; e < m; e++) {
            const ENCMOTION& b = md[e];
            // Backward values take the low byte here but the high byte in the f_code word below.
            out.Put((SearchCode(b.forw_search_height) << 12) | (SearchCode(b.forw_search_width) << 8) |
                    (SearchCode(b.back_search_height) << 4) | SearchCode(b.back_search_width));
            out.Put(((b.back_vert_f_code & 15) << 12) | ((b.back_hor_f_code & 15) << 8) |
                    ((b.forw_vert_f_code & 15) << 4) | (b.forw_hor_f_code & 15));
        }
    }

    // R
    out.Put(((uint32_t)(s->mb_rows_per_picture - 1) << 6) | (uint32_t)(s->mb_columns - 1));
    out.Put(mb - 1);
    // Bits per picture in units of 32: 133426 becomes 4169.
    out.Put(Trunc64(EncDbl(br / pr)) >> 5);
    // From here to rc_X the values come from EncRateControlInit as they stand; they are not
    // recalculated for a set changed since.
    out.Put(s->rc_G);
    out.Put(s->rc_K);
    out.Put(s->rc_Q);
    out.Put(s->rc_I);
    out.Put(s->rc_D);
    out.Put(s->rc_E);
    out.Put(s->rc_H);
    out.Put(s->rc_A);
    out.Put(s->rc_B);
    out.Put(s->rc_C);
    out.Put(s->rc_X);
    const long long offsets = ((long long)(s->field1_line_offset & 31) << 10) |
                              ((long long)(s->field2_line_offset & 31) << 5) | (s->pel_offset & 31);
    out.Put((s->mpeg1 ? 0x8000 : ((uint32_t)(s->field_pictures & 1) << 15)) | offsets);
    out.Put(PictureSizeWord(s));
    long long r16 = ((long long)(s->top_field_first & 1) << 15) | ((long long)(s->video_format & 3) << 12) |
                    ((long long)(s->input_ccir & 1) << 7) | ((long long)(s->sdram_size & 1) << 6);
    if (s->mpeg1)
        r16 |= s->size_class != 0 ? 8 : 4;
    out.Put(r16);
    long long r17 = ((long long)(s->demodulator & 15) << 10) | ((long long)(s->yc_offset & 3) << 8) |
                    ((long long)(s->ppu_filter & 7) << 5);
    if (s->size_class == 2)
        r17 |= 1 << 14;
    // Bit 15 marks decimation, which applies only to the two reduced widths.
    if ((s->size_class == 1 || s->size_class == 2) && s->hhr_filter == 0)
        r17 |= 1 << 15;
    out.Put(r17);
    // The matrices are stored row by row but sent in zigzag order, two entries per word with the
    // earlier one high. The default intra matrix starts 0x0810, 0x1013.
    for (int j = 0; j < 32; j++)
        out.Put((s->intra_quantiser_matrix[kEncZigZag[2 * j]] << 8) |
                s->intra_quantiser_matrix[kEncZigZag[2 * j + 1]]);
    for (int j = 0; j < 32; j++)
        out.Put((s->non_intra_quantiser_matrix[kEncZigZag[2 * j]] << 8) |
                s->non_intra_quantiser_matrix[kEncZigZag[2 * j + 1]]);
    out.Put(8);
    out.Put(s->sdram_size ? 6 : 7);
    out.Put(0);
    out.Put(0xFFFF);
    out.Put(s->mpeg1 ? 0x0033 : 0x0077);
    out.Put(0xFFFF);
    out.Put(((long long)(s->repeat_first_field & 1) << 3) | ((long long)(s->progressive_frame & 1) << 2) |
            ((long long)(s->progressive_frame & 1) << 1));
    out.Put(s->vbv_buffer_size);
    // 90000 divided by the bit rate, as a fraction of 65536: 3998784 bit/s gives 1475. Rates below
    // 1 skip the division.
    out.Put(br >= 1.0 ? Trunc64(EncDbl(90000.0 / br) * 65536.0) : 0xFFFF);
    out.Put((long long)s->frame_rate_extension_d + 1);
    // Lengths go out in units of eight bytes, so a 40-byte header is sent as 5.
    out.Put(headerLength / 8);
    out.Put(userDataLength / 8);

    // Memory layout of the chip: its 4 MB part (with a 525- or 625-line variant) or its 8 MB part.
    const bool odd = (s->video_format & 1) != 0;
    // A nonzero sdram_size selects the 4 MB part; only there does the line standard change the
    // values.
    const bool small = s->sdram_size != 0;
    const long long l = small ? (odd ? 0x01F0 : 0x01F2) : 0x02D1;
    out.Put(0x8000 | ((long long)(s->sdram_refresh & 1) << 14) | ((long long)ps << 12) |
            ((long long)(s->sdram_config & 1) << 11) | l);
    out.Put(small ? (odd ? 0x026D : 0x026F) : 0x0386);
    out.Put(small ? (odd ? 0x02EC : 0x02ED) : 0x043B);
    out.Put(small ? (odd ? 0x0327 : 0x0320) : 0x0475);
    out.Put(small ? 0x02F4 : 0x0442);
    out.Put(small ? (odd ? 0x0366 : 0x034A) : 0x04A8);
    out.Put(small ? 0x0FE0 : 0x6B00);
    out.Put(0x5000);

    // VBR appends six more words, so the block length depends on this option.
    if (vbr) {
        const double scale = s->picture_scale > 0.0 ? s->picture_scale : 1.0;
        const double x = EncDbl(EncDbl(br * 0.000001) / scale);
        // The three values fall as the rate per scale rises: about 4 Mbit/s at scale 1 gives 9, 11
        // and 13. Results below 8 are raised to 8 when packed.
        long long q[3] = {Trunc64(EncDbl(13.0 - x)), Trunc64(EncDbl(15.0 - x)), Trunc64(EncDbl(17.0 - x))};
        out.Put(brInt >> 16);
        out.Put(brInt & 0xFFFF);
        for (long long qi : q)
            out.Put(0x3C00 | ((qi < 8 ? 8 : qi) & 0x3FF));
        out.Put(Trunc64(pr));
    }

    if (out.count > capacity)
        return 0;
    // The stored count leaves out the first two words, and it is set only once the block is known
    // to fit.
    words[1] = (uint16_t)(out.count - 2);
    return out.count;
}

void EncParWrite(const char* path)
{
    if (!path || !*path || !encParamSet.motion_data)
        return;
    uint16_t words[ENC_PAR_MAX_WORDS];
    const int count =
        EncParBuild(&encParamSet, encHdrBuf.headerLength, encHdrBuf.userDataLength, words, ENC_PAR_MAX_WORDS);
    // The block is built before the file is touched, so a failed build leaves the previous file as
    // it was.
    if (count == 0)
        return;
    // The previous file may carry the read-only attribute (copied from a CD, or set by hand).
    const DWORD attributes = GetFileAttributesA(path);
    // Opening a read-only file for writing fails on Windows, so only that attribute is cleared and
    // the others are kept.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    EncWordFileWrite(path, words, count);
}
