#include "encparam/encparam.h"

#include "suite/log.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

ENCPARAMSET encParamSet = {};

const uint8_t kEncDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, //
    16, 16, 22, 24, 27, 29, 34, 37, //
    19, 22, 26, 27, 29, 34, 34, 38, //
    22, 22, 26, 27, 29, 34, 37, 40, //
    22, 26, 27, 29, 32, 35, 40, 48, //
    26, 27, 29, 32, 35, 40, 48, 58, //
    26, 27, 29, 34, 38, 46, 56, 69, //
    27, 29, 35, 38, 46, 56, 69, 83,
};

const uint8_t kEncZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The motion values used when MasterParameters cannot be opened (or a motion line holds no four numbers).
static const int32_t kMotionForwardP[4] = {4, 4, 63, 63};
static const int32_t kMotionB[4] = {3, 3, 31, 31};

// Picture fields of each pic_size code; a code outside the table is stored as 0 and uses row 0.
struct PICSIZEROW {
    int32_t mpeg1;
    int32_t sizeClass;
    int32_t width;
    int32_t height625;
    int32_t height525;
    double scale; // 0 keeps the set's scale
};
static const PICSIZEROW kPicSizes[5] = {
    {0, 0, 704, 576, 480, 1.0}, // D1
    {0, 1, 352, 576, 480, 2.0}, // half D1
    {0, 2, 480, 576, 480, 1.5}, // two-thirds D1
    {1, 1, 352, 288, 240, 4.0}, // SIF (MPEG-1)
    {1, 1, 176, 144, 128, 0.0}, // quarter-size MPEG-1
};

// The 27 lines of the template written when MasterParameters is missing: value, comment.
static const struct {
    const char* value;
    const char* comment;
} kMasterTemplate[ENC_MASTER_LINES] = {
    {"9000000", "number of frames"},
    {"15", "N (# of frames in GOP)"},
    {"3", "M (I/P frame distance)"},
    {"2", "video_format: 1=PAL, 2=NTSC"},
    {"0", "pic_size, 0: D1, 1: 1/2 D1, 2: 2/3 D1, 3: sif(mpeg1)"},
    {"4", "frame_rate_code 1=23.976, 2=24, 3=25, 4=29.97, 5=30 frames/sec."},
    {"0", "frame_rate_extension_d: act_frame_rate = frame_rate/(frame_rate_extension_d+1)"},
    {"4000000.0", "bit_rate (bits/s)"},
    {"1", "top_field_first"},
    {"4 4 63 63", "P:  forw_hor_f_code forw_vert_f_code search_width/height"},
    {"3 3 31 31", "B1: forw_hor_f_code forw_vert_f_code search_width/height"},
    {"3 3 31 31", "B1: back_hor_f_code back_vert_f_code search_width/height"},
    {"3 3 31 31", "B2: forw_hor_f_code forw_vert_f_code search_width/height"},
    {"3 3 31 31", "B2: back_hor_f_code back_vert_f_code search_width/height"},
    {"0", "preprocessing filter function number PPU (0-7, with 7 is the most prefiltering)"},
    {"0", "HHR/TTR filter or decimation (0: decimation, 1: filter)"},
    {"2", "offset of 1st field's 1st line from vsync's falling edge, per clip PPU (0-31)"},
    {"2", "offset of 2nd field's 1st line from vsync's falling edge, per clip PPU (0-31)"},
    {"0", "offset of 1st active pel from href's rising edge, per clip PPU (0-31)"},
    {"0", "input format ccir or d1 PPU (0: d1, 1: ccir)"},
    {"0", "input video demodulator PPU (0: Philips SAA7111A, 1: Harris HMP8115)"},
    {"0", "yc offset PPU (0-3)"},
    {"0", "SDRAM size PPU, SVB, DCU (0: 8MB, 1: 4MB)"},
    {"0", "SDRAM configuration DCU (0: x16b, 1: x32b)"},
    {"0", "SDRAM refresh rate DCU (0: 32ms, 1: 64ms)"},
    {"0", "rate control option (1: VBR, 0: default CBR)"},
    {"0", "verbose mode (0: verbose off, 2: verbose on, 1: send out bit cnt, 3: send out timestamp)"},
};

static void* (*g_motionAllocate)(size_t) = nullptr;
static bool g_motionFromMalloc = false;

void EncParamSetMotionAllocator(void* (*allocate)(size_t bytes))
{
    g_motionAllocate = allocate;
}

int EncParamMotionAlloc()
{
    if (encParamSet.motion_data)
        return 1;
    const size_t bytes = ENC_MOTION_ENTRIES * sizeof(ENCMOTION);
    void* block = g_motionAllocate ? g_motionAllocate(bytes) : malloc(bytes);
    if (!block)
        return 0;
    memset(block, 0, bytes);
    encParamSet.motion_data = static_cast<ENCMOTION*>(block);
    g_motionFromMalloc = !g_motionAllocate;
    return 1;
}

void EncParamMotionFree()
{
    // A block from a replacement allocator belongs to whoever supplied it.
    if (encParamSet.motion_data && g_motionFromMalloc)
        free(encParamSet.motion_data);
    encParamSet.motion_data = nullptr;
    g_motionFromMalloc = false;
}

double EncFrameRateOfCode(int code)
{
    static const double kRates[9] = {0.0,  24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0,
                                     50.0, 60000.0 / 1001.0, 60.0};
    if (code >= 1 && code <= 8)
        return kRates[code];
    if (code >= 10)
        return (double)code;
    return 0.0;
}

int EncBitRateStep(int frameRateCode, double frameRate, int codeLimit)
{
    if (frameRateCode < codeLimit) {
        int step = (int)(2.0 * frameRate);
        return step > 0 ? step : 1;
    }
    return 60;
}

double EncBitRateRound(double bitRate, int step)
{
    // Callers keep the value finite and below 1e15, so the truncation fits 64 bits.
    if (!isfinite(bitRate) || fabs(bitRate) >= 1e15)
        return bitRate;
    const long long unit = 32LL * (step > 0 ? step : 1);
    const long long whole = (long long)bitRate;
    return (double)((whole / unit) * unit);
}

// The leading number of a text in the manner of a "%lf" scan, without its special spellings (nan, inf,
// hexadecimal). Returns 0 when the text does not start with a number.
static int ScanDouble(const char* text, double* out)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    const char* start = p;
    if (*p == '+' || *p == '-')
        p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        p++, digits++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9')
            p++, digits++;
    }
    if (!digits)
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9')
                q++;
            p = q;
        }
    }
    char number[64];
    size_t len = (size_t)(p - start);
    if (len >= sizeof(number)) {
        // A number this long only matters for its magnitude: keep the sign and saturate.
        *out = (*start == '-') ? -1e15 : 1e15;
        return 1;
    }
    memcpy(number, start, len);
    number[len] = 0;
    double value = strtod(number, nullptr);
    if (!isfinite(value) || fabs(value) > 1e15)
        value = value < 0 ? -1e15 : 1e15;
    *out = value;
    return 1;
}

double EncParseDecimal(const char* text)
{
    double value = 0.0;
    if (!text || !ScanDouble(text, &value))
        return 0.0;
    return value;
}

// The leading integer of a text in the manner of a "%d" scan (white space, sign, digits), saturating at the
// 32-bit range. Returns 0 when the text does not start with a number.
static int ScanInt(const char** cursor, int32_t* out)
{
    const char* p = *cursor;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!(*p >= '0' && *p <= '9'))
        return 0;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (value <= 2147483648LL)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    if (value < -2147483648LL)
        value = -2147483648LL;
    *out = (int32_t)value;
    *cursor = p;
    return 1;
}

// One line of the file, at most ENC_LINE_READ_MAX characters; the rest of a longer line is skipped so that
// the next read starts on the next line. Returns 0 at the end of the file.
static int ReadLine(FILE* f, char* line, int size)
{
    if (!f || !fgets(line, size, f))
        return 0;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] != '\n' && !feof(f)) {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    return 1;
}

static void LogReplaced(int lineNo, const char* field, long long value, long long used)
{
    char text[160];
    snprintf(text, sizeof(text), "MasterParameters line %d: %s %lld out of range, %lld used", lineNo, field,
             value, used);
    LogWrite(text);
}

// Lines 1 to 8 and 9: the field keeps its default when the line is missing or holds no number.
static void ReadIntLine(FILE* f, int32_t* field, int32_t def)
{
    char line[ENC_LINE_READ_MAX + 1];
    *field = def;
    if (ReadLine(f, line, sizeof(line))) {
        const char* p = line;
        ScanInt(&p, field);
    }
}

// Lines 15 to 25: with the file open, a missing line or one that does not begin with a digit gives 0.
static void ReadOptionLine(FILE* f, int lineNo, const char* name, int32_t* field, int32_t def,
                           int32_t maximum, int32_t replacement)
{
    *field = def;
    if (!f)
        return;
    char line[ENC_LINE_READ_MAX + 1];
    if (!ReadLine(f, line, sizeof(line)) || !(line[0] >= '0' && line[0] <= '9')) {
        *field = 0;
        return;
    }
    const char* p = line;
    ScanInt(&p, field);
    if (*field > maximum) {
        LogReplaced(lineNo, name, *field, replacement);
        *field = replacement;
    }
}

static void SetMotionEntry(ENCMOTION* entry, const int32_t* values, int backward)
{
    int32_t* dst = backward ? &entry->back_hor_f_code : &entry->forw_hor_f_code;
    memcpy(dst, values, 4 * sizeof(int32_t));
}

static void ReadMotionLine(FILE* f, ENCMOTION* entry, int backward, const int32_t* builtIn)
{
    SetMotionEntry(entry, builtIn, backward);
    char line[ENC_LINE_READ_MAX + 1];
    if (!ReadLine(f, line, sizeof(line)))
        return;
    int32_t values[4];
    const char* p = line;
    for (int i = 0; i < 4; i++) {
        if (!ScanInt(&p, &values[i]))
            return; // fewer than four numbers: the built-in values stay
    }
    SetMotionEntry(entry, values, backward);
}

static void SetPictureFields(ENCPARAMSET* s)
{
    if (s->pic_size < 0 || s->pic_size > 4)
        s->pic_size = 0;
    const PICSIZEROW& row = kPicSizes[s->pic_size];
    s->mpeg1 = row.mpeg1;
    s->size_class = row.sizeClass;
    s->horizontal_size = s->display_horizontal_size = row.width;
    s->vertical_size = s->display_vertical_size = (s->video_format & 1) ? row.height625 : row.height525;
    if (row.scale > 0.0)
        s->picture_scale = row.scale;
}

void EncParamRead(ENCPARAMSET* s, const char* path)
{
    FILE* f = path ? fopen(path, "rt") : nullptr;
    char line[ENC_LINE_READ_MAX + 1];

    if (!(s->picture_scale > 0.0))
        s->picture_scale = 1.0;

    // 1. GOP and format
    ReadIntLine(f, &s->frame_count, 9000000);
    ReadIntLine(f, &s->N, 15);
    ReadIntLine(f, &s->M, 3);
    s->field_pictures = 0;
    ReadIntLine(f, &s->video_format, 2);

    // 2. picture size
    ReadIntLine(f, &s->pic_size, 0);
    SetPictureFields(s);

    // 3. aspect, frame rate, bit rate
    s->aspect_ratio_information = 2;
    ReadIntLine(f, &s->frame_rate_code, 4);
    ReadIntLine(f, &s->frame_rate_extension_d, 0);
    s->bit_rate = 4000000.0;
    if (ReadLine(f, line, sizeof(line))) {
        double value;
        if (ScanDouble(line, &value)) {
            if (fabs(value) >= 1e15) {
                LogWrite("MasterParameters line 8: bit_rate out of range, 4000000 used");
                value = 4000000.0;
            }
            s->bit_rate = value;
        }
    }

    // 4. frame rate
    s->frame_rate = EncFrameRateOfCode(s->frame_rate_code);
    if (s->frame_rate == 0.0) {
        s->frame_rate_code = 4;
        s->frame_rate = 30000.0 / 1001.0;
    }

    // 5. bit rate rounded to the chip's step
    s->bit_rate = EncBitRateRound(s->bit_rate, EncBitRateStep(s->frame_rate_code, s->frame_rate, 5));

    // 6. fixed sequence values, then line 9
    s->vbv_buffer_size = 112;
    s->level = 8;
    s->profile = 4;
    s->constrained_parameters_flag = 0;
    s->progressive_sequence = 0;
    s->chroma_format = 1;
    s->intra_dc_precision = 0;
    s->color_primaries = 5;
    s->transfer_characteristics = 5;
    s->matrix_coefficients = 4;
    ReadIntLine(f, &s->top_field_first, 1);

    // 7. per-type flags; a GOP the chip cannot code falls back to 15 and 3
    for (int t = 0; t < ENC_PICTURE_TYPES; t++) {
        s->frame_pred_frame_dct[t] = 0;
        s->concealment_motion_vectors[t] = 0;
        s->q_scale_type[t] = 1;
        s->intra_vlc_format[t] = 1;
        s->alternate_scan[t] = 1;
    }
    s->repeat_first_field = 0;
    s->progressive_frame = 0;
    if (s->N < 1 || s->M < 1 || s->N % s->M != 0) {
        s->N = 15;
        s->M = 3;
    } else if (s->M > ENC_MOTION_ENTRIES) {
        // The motion table holds three entries (P and two B pictures), so a larger I/P distance cannot be
        // coded; take the standard GOP rather than read past the table.
        LogReplaced(3, "M", s->M, 3);
        s->N = 15;
        s->M = 3;
    }

    // 8. motion lines 10 to 14; without a table they are passed over, so the options still come from
    // their own lines
    if (!s->motion_data) {
        for (int i = 0; i < 5; i++)
            ReadLine(f, line, sizeof(line));
    } else {
        ENCMOTION* m = s->motion_data;
        if (f) {
            ReadMotionLine(f, &m[0], 0, kMotionForwardP);
            SetMotionEntry(&m[0], kMotionB, 1); // unused half of the P entry
            for (int e = 1; e < ENC_MOTION_ENTRIES; e++) {
                ReadMotionLine(f, &m[e], 0, kMotionB);
                ReadMotionLine(f, &m[e], 1, kMotionB);
            }
        } else {
            SetMotionEntry(&m[0], kMotionForwardP, 0);
            SetMotionEntry(&m[0], kMotionB, 1);
            for (int e = 1; e < ENC_MOTION_ENTRIES; e++) {
                SetMotionEntry(&m[e], kMotionB, 0);
                SetMotionEntry(&m[e], kMotionB, 1);
            }
        }
    }

    // 9. chip options, lines 15 to 25
    ReadOptionLine(f, 15, "ppu_filter", &s->ppu_filter, 0, 7, 0);
    ReadOptionLine(f, 16, "hhr_filter", &s->hhr_filter, 0, 1, 1);
    ReadOptionLine(f, 17, "field1_line_offset", &s->field1_line_offset, 2, 31, 2);
    ReadOptionLine(f, 18, "field2_line_offset", &s->field2_line_offset, 2, 31, 2);
    ReadOptionLine(f, 19, "pel_offset", &s->pel_offset, 0, 31, 0);
    ReadOptionLine(f, 20, "input_ccir", &s->input_ccir, 0, 1, 1);
    // Only two demodulators exist; a larger number would spill into the neighbouring bits of its word.
    ReadOptionLine(f, 21, "demodulator", &s->demodulator, 0, 1, 0);
    ReadOptionLine(f, 22, "yc_offset", &s->yc_offset, 0, 3, 0);
    ReadOptionLine(f, 23, "sdram_size", &s->sdram_size, 0, 1, 1);
    ReadOptionLine(f, 24, "sdram_config", &s->sdram_config, 0, 1, 1);
    ReadOptionLine(f, 25, "sdram_refresh", &s->sdram_refresh, 0, 1, 1);

    // 10. lines 26 and 27
    s->rate_control_vbr = 0;
    if (ReadLine(f, line, sizeof(line))) {
        const char* p = line;
        ScanInt(&p, &s->rate_control_vbr);
        s->rate_control_vbr = s->rate_control_vbr != 0;
    }
    s->verbose_mode = 0;
    if (ReadLine(f, line, sizeof(line))) {
        const char* p = line;
        ScanInt(&p, &s->verbose_mode);
    }

    // 11. quantiser matrices
    memset(s->non_intra_quantiser_matrix, 16, sizeof(s->non_intra_quantiser_matrix));
    memcpy(s->intra_quantiser_matrix, kEncDefaultIntraMatrix, sizeof(s->intra_quantiser_matrix));

    if (f)
        fclose(f);
}

void EncParamRead(const char* path)
{
    EncParamRead(&encParamSet, path);
}

int EncParamWriteTemplate(const char* path)
{
    FILE* f = fopen(path, "wt");
    if (!f)
        return 0;
    int ok = 1;
    for (const auto& row : kMasterTemplate) {
        char text[ENC_MASTER_LINE_WIDTH + 1];
        int n = snprintf(text, sizeof(text), "%-10s// %s", row.value, row.comment);
        if (n < 0)
            n = 0;
        if (n > ENC_MASTER_LINE_WIDTH)
            n = ENC_MASTER_LINE_WIDTH;
        memset(text + n, ' ', ENC_MASTER_LINE_WIDTH - n);
        text[ENC_MASTER_LINE_WIDTH] = 0;
        if (fprintf(f, "%s\n", text) < 0)
            ok = 0;
    }
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}
