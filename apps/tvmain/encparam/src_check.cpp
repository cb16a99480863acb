/*
 * Tests an encoder parameter record against the MPEG syntax, profile and level limits, then
 * changes the fields that contradict each other and computes the macroblock dimensions.
 * EncParamCheck drives the pass: flags are reduced to 0 or 1, the range checks run, the frame rate
 * is looked up, and only an MPEG-2 set goes through the profile and level checks. Those two check
 * routines take the record as const and only log, so their messages describe values as they stood
 * before the later corrections. The corrections then run in a fixed order, because each step reads
 * flags settled by the step before it.
 */
#include "encparam/encparam.h"

#include "suite/log.h"

#include <stdio.h>

// Limits of the MPEG-2 levels this encoder knows. Main level allows 30 Mbit/s here (the chip's own limit),
// not the 15 Mbit/s of the standard.
struct ENCLEVELLIMIT {
    // The code as stored in the set's level field. Codes grow as the limits shrink: 4 is High, 10
    // is Low.
    int level;
    int horFCode;
    int vertFCode;
    int width;
    int height;
    double samplesPerSecond;
    int bitRateMbps;
    // Counted in units of 16384 bits like the set's own field, so Main's 112 is 1835008 bits.
    int vbvBufferSize;
};
// Row order matters: kProfileLevels addresses these rows by bit position, so inserting or moving a
// row means changing its masks too.
static const ENCLEVELLIMIT kLevelLimits[] = {
    {4, 9, 5, 1920, 1152, 62668800.0, 80, 597}, // High
    {6, 9, 5, 1440, 1152, 47001600.0, 60, 448}, // High-1440
    {8, 8, 5, 720, 576, 10368000.0, 30, 112},   // Main
    {10, 7, 4, 352, 288, 3041280.0, 4, 29},     // Low
};

// Profile and level combinations defined by MPEG-2: one bit per level row above, per profile 1 to 5.
static const struct {
    int profile;
    unsigned levels; // bit i: kLevelLimits[i]
} kProfileLevels[] = {
    {1, 0x7}, // High at High, High-1440, Main
    {2, 0x2}, // Spatial at High-1440
    {3, 0xC}, // SNR at Main and Low
    {4, 0xF}, // Main at all four
    {5, 0x4}, // Simple at Main
};

// Finds the row by level code, not by position: level 8 gives row 2. An unknown level gives null
// and leaves *index untouched, so callers must test the pointer before using the index.
static const ENCLEVELLIMIT* LevelLimit(int level, int* index)
{
    for (int i = 0; i < (int)(sizeof(kLevelLimits) / sizeof(kLevelLimits[0])); i++) {
        if (kLevelLimits[i].level == level) {
            if (index)
                *index = i;
            return &kLevelLimits[i];
        }
    }
    return nullptr;
}

// The entries of the motion table the GOP uses: M of them, never more than the table holds.
static int MotionEntries(const ENCPARAMSET* s)
{
    // Without a table the count is 0, which makes every motion loop here skip its body instead of
    // reading through a null pointer.
    if (!s->motion_data || s->M < 1)
        return 0;
    // M is not corrected by this pass, so the cap is what keeps the loops inside the table: M of 5
    // still gives 3 entries.
    return s->M > ENC_MOTION_ENTRIES ? ENC_MOTION_ENTRIES : s->M;
}

// The caller passes the condition that breaks the rule, not the one that satisfies it. Execution
// continues either way, so one bad value can log several messages.
static void CheckRange(bool violated, const char* message)
{
    if (violated)
        LogWrite(message);
}

void EncParamRangeChecks(const ENCPARAMSET* s)
{
    const int h = s->horizontal_size;
    const int v = s->vertical_size;
    // 16383 is the largest 14-bit number: MPEG-2 carries 12 bits of the size in the sequence
    // header and 2 in the extension. MPEG-1 has only the 12 bits, hence 4095 in the next check.
    CheckRange(h < 1 || h > 16383, "horizontal_size must be between 1 and 16383");
    CheckRange(s->mpeg1 && h > 4095, "horizontal_size must be less than 4096 (MPEG1)");
    // The low 12 bits go into the sequence header and may not be zero there. 4096 and 8192 are
    // caught here, and a size of 0 logs this message as well as the range one.
    CheckRange((h & 4095) == 0, "horizontal_size must not be a multiple of 4096");
    CheckRange(s->chroma_format != 3 && (h & 1), "horizontal_size must be a even (4:2:0 / 4:2:2)");
    CheckRange(v < 1 || v > 16383, "vertical_size must be between 1 and 16383");
    CheckRange(s->mpeg1 && v > 4095, "vertical size must be less than 4096 (MPEG1)");
    CheckRange((v & 4095) == 0, "vertical_size must not be a multiple of 4096");
    CheckRange(s->chroma_format == 1 && (v & 1), "vertical_size must be a even (4:2:0)");
    CheckRange(s->field_pictures && (v & 1), "vertical_size must be a even (field pictures)");
    // Each field holds half the lines and 4:2:0 chroma halves them again, so the height must
    // divide by 4: 576 passes, 578 does not.
    CheckRange(s->field_pictures && s->chroma_format == 1 && (v & 3),
               "vertical_size must be a multiple of 4 (4:2:0 field pictures)");
    const int ar = s->aspect_ratio_information;
    CheckRange(s->mpeg1 && (ar < 1 || ar > 14), "pel_aspect_ratio must be between 1 and 14 (MPEG1)");
    CheckRange(!s->mpeg1 && (ar < 1 || ar > 4), "aspect_ratio_information must be 1, 2, 3 or 4");
    // Codes from 10 up stand for the frame rate itself, which leaves 9 as the one value above 8
    // that means nothing.
    CheckRange(s->frame_rate_code < 1 || s->frame_rate_code == 9,
               "frame_rate code must be between 1 and 8 or true frame rate");
    CheckRange(s->bit_rate <= 0.0, "bit_rate must be positive");
    // The header stores the rate in units of 400 bit/s. 30 bits give 400 x 1073741823 =
    // 429496729200, and MPEG-1's 18 bits give 400 x 262143 = 104857200.
    CheckRange(s->bit_rate > 429496729200.0, "bit_rate must be less than 429 Gbit/s");
    CheckRange(s->mpeg1 && s->bit_rate > 104857200.0, "bit_rate must be less than 104 Mbit/s (MPEG1)");
    CheckRange(s->vbv_buffer_size < 1 || s->vbv_buffer_size > 262143,
               "vbv_buffer_size must be in range 1..(2^18-1)");
    CheckRange(s->mpeg1 && s->vbv_buffer_size > 1023, "vbv_buffer_size must be less than 1024 (MPEG1)");
    CheckRange(s->chroma_format < 1 || s->chroma_format > 3, "chroma_format must be in range 1...3");
    CheckRange(s->video_format < 0 || s->video_format > 4, "video_format must be in range 0...4");
    CheckRange(s->color_primaries < 1 || s->color_primaries > 7 || s->color_primaries == 3,
               "color_primaries must be in range 1...2 or 4...7");
    CheckRange(s->transfer_characteristics < 1 || s->transfer_characteristics > 7 ||
                   s->transfer_characteristics == 3,
               "transfer_characteristics must be in range 1...2 or 4...7");
    CheckRange(s->matrix_coefficients < 1 || s->matrix_coefficients > 7 || s->matrix_coefficients == 3,
               "matrix_coefficients must be in range 1...2 or 4...7");
    CheckRange(s->display_horizontal_size < 0 || s->display_horizontal_size > 16383,
               "display_horizontal_size must be in range 0...16383");
    CheckRange(s->display_vertical_size < 0 || s->display_vertical_size > 16383,
               "display_vertical_size must be in range 0...16383");
    CheckRange(s->intra_dc_precision < 0 || s->intra_dc_precision > 3,
               "intra_dc_precision must be in range 0...3");

    const int entries = MotionEntries(s);
    for (int i = 0; i < entries; i++) {
        const ENCMOTION& m = s->motion_data[i];
        CheckRange(m.forw_hor_f_code < 1 || m.forw_hor_f_code > 9, "f_code must be between 1 and 9");
        CheckRange(m.forw_vert_f_code < 1 || m.forw_vert_f_code > 9, "f_code must be between 1 and 9");
        CheckRange(s->mpeg1 && m.forw_hor_f_code > 7, "f_code must be le less than 8");
        CheckRange(s->mpeg1 && m.forw_vert_f_code > 7, "f_code must be le less than 8");
        CheckRange(m.forw_search_width < 1, "search window must be positive");
        CheckRange(m.forw_search_height < 1, "search window must be positive");
        // Entry 0 describes P pictures, which have no backward prediction, so its backward half is
        // not looked at.
        if (i == 0)
            continue;
        CheckRange(m.back_hor_f_code < 1 || m.back_hor_f_code > 9, "f_code must be between 1 and 9");
        CheckRange(m.back_vert_f_code < 1 || m.back_vert_f_code > 9, "f_code must be between 1 and 9");
        CheckRange(s->mpeg1 && m.back_hor_f_code > 7, "f_code must be less than 8");
        CheckRange(s->mpeg1 && m.back_vert_f_code > 7, "f_code must be less than 8");
        CheckRange(m.back_search_width < 1, "search window must be positive");
        CheckRange(m.back_search_height < 1, "search window must be positive");
    }
}

// Reads frame_rate for the sample-rate test, so that field must already match frame_rate_code;
// EncParamCheck sets it just before the call.
void EncParamProfileLevelChecks(const ENCPARAMSET* s)
{
    const int profile = s->profile;
    const int level = s->level;
    CheckRange(profile < 0 || profile > 15, "profile must be between 0 and 15");
    CheckRange(level < 0 || level > 15, "level must be between 0 and 15");
    if (profile >= 8)
        return; // escape range: nothing more is defined

    CheckRange(profile < 1 || profile > 5, "undefined Profile");
    CheckRange(profile == 2 || profile == 3, "This encoder currently generates no scalable bitstreams");

    int levelIndex = -1;
    const ENCLEVELLIMIT* limit = LevelLimit(level, &levelIndex);
    CheckRange(!limit, "undefined Level");
    // The shift below needs a valid row index, and levelIndex is still -1 when no level matched.
    // Example: Simple (5) at Low (10) has index 3, 0x4 >> 3 is 0, and the combination is logged as
    // undefined.
    if (limit && profile >= 1 && profile <= 5) {
        bool defined = false;
        for (const auto& pl : kProfileLevels) {
            if (pl.profile == profile)
                defined = (pl.levels >> levelIndex) & 1;
        }
        CheckRange(!defined, "undefined profile@level combination");
    }

    CheckRange(profile == 5 && s->M != 1, "Simple Profile does not allow B pictures");
    if (profile != 1)
        CheckRange(s->chroma_format != 1, "chroma format must be 4:2:0 in specified Profile");
    else
        CheckRange(s->chroma_format == 3, "chroma format must be 4:2:0 or 4:2:2 in High Profile");
    if (profile >= 4) {
        CheckRange(s->frame_rate_code <= 2 && s->repeat_first_field, "repeat_first_first must be zero");
        CheckRange(s->frame_rate_code <= 6 && s->progressive_sequence && s->repeat_first_field,
                   "repeat_first_first must be zero");
    }
    CheckRange(profile != 1 && s->intra_dc_precision == 3,
               "11 bit DC precision only allowed in High Profile");
    // Codes 6 to 8 are 50, 59.94 and 60 frames per second; level 8 and above means Main and Low.
    CheckRange(s->frame_rate_code >= 6 && s->frame_rate_code <= 8 && level >= 8,
               "Picture rate greater than permitted in specified Level");
    // An unknown level was logged above and has no limits to compare with.
    if (!limit)
        return;

    const int entries = MotionEntries(s);
    for (int i = 0; i < entries; i++) {
        const ENCMOTION& m = s->motion_data[i];
        CheckRange(m.forw_hor_f_code > limit->horFCode,
                   "forward horizontal f_code greater than permitted in specified Level");
        CheckRange(m.forw_vert_f_code > limit->vertFCode,
                   "forward vertical f_code greater than permitted in specified Level");
        if (i == 0)
            continue;
        CheckRange(m.back_hor_f_code > limit->horFCode,
                   "backward horizontal f_code greater than permitted in specified Level");
        CheckRange(m.back_vert_f_code > limit->vertFCode,
                   "backward vertical f_code greater than permitted in specified Level");
    }
    CheckRange(s->horizontal_size > limit->width,
               "Horizontal size is greater than permitted in specified Level");
    CheckRange(s->vertical_size > limit->height,
               "Vertical size is greater than permitted in specified Level");
    // The cast makes the whole product a double. The comparison is strict, so 720 x 576 at 25
    // frames, exactly 10368000, is within Main level.
    CheckRange((double)s->horizontal_size * s->vertical_size * s->frame_rate > limit->samplesPerSecond,
               "Sample rate is greater than permitted in specified Level");
    CheckRange(s->bit_rate > limit->bitRateMbps * 1000000.0,
               "Bit rate is greater than permitted in specified Level");
    CheckRange(s->vbv_buffer_size > limit->vbvBufferSize, "vbv_buffer_size exceeds High Level limit");
}

static void Flag(int32_t* v)
{
    *v = *v != 0;
}

// The largest search range an f_code can reach; codes outside 1 to 9 (already logged) are kept within the
// shift's range.
static int32_t SearchLimit(int32_t fCode)
{
    if (fCode < 0)
        fCode = 0;
    if (fCode > 12)
        fCode = 12;
    // Each step of the f_code doubles the reach: code 1 gives 7, code 4 gives 63, code 9 gives
    // 2047.
    return (4 << fCode) - 1;
}

// Only lowers a range: a width of 10 with f_code 1 becomes 7. Zero or negative ranges stay as they
// are, having only been logged.
static void LimitSearch(int32_t* range, int32_t fCode)
{
    const int32_t limit = SearchLimit(fCode);
    if (*range > limit)
        *range = limit;
}

void EncParamCheck(ENCPARAMSET* s)
{
    // 1. flags
    Flag(&s->mpeg1);
    Flag(&s->field_pictures);
    Flag(&s->constrained_parameters_flag);
    Flag(&s->progressive_sequence);
    Flag(&s->top_field_first);
    for (int t = 0; t < ENC_PICTURE_TYPES; t++) {
        Flag(&s->frame_pred_frame_dct[t]);
        Flag(&s->concealment_motion_vectors[t]);
        Flag(&s->q_scale_type[t]);
        Flag(&s->intra_vlc_format[t]);
        Flag(&s->alternate_scan[t]);
    }
    Flag(&s->repeat_first_field);
    Flag(&s->progressive_frame);

    // 2. syntax ranges
    EncParamRangeChecks(s);

    // 3. frame rate
    const double rate = EncFrameRateOfCode(s->frame_rate_code);
    // An unknown code leaves the previous frame_rate in place, and the level check below then
    // works with that older value.
    if (rate == 0.0) {
        char text[64];
        snprintf(text, sizeof(text), "invalid frame rate code %d", s->frame_rate_code);
        LogWrite(text);
    } else {
        s->frame_rate = rate;
    }

    // 4. MPEG-2 profile and level, or the MPEG-1 fixed values
    if (!s->mpeg1) {
        EncParamProfileLevelChecks(s);
        // The constrained-parameters flag has a meaning only in MPEG-1; MPEG-2 streams must carry
        // 0.
        s->constrained_parameters_flag = 0;
    } else {
        // MPEG-1 has no syntax for interlace, other chroma formats or finer DC precision. Setting
        // progressive_sequence here also steers the steps below: progressive_frame becomes 1,
        // field pictures are turned off and mb_rows uses the progressive rounding.
        s->progressive_sequence = 1;
        s->chroma_format = 1;
        s->intra_dc_precision = 0;
        for (int t = 0; t < ENC_PICTURE_TYPES; t++) {
            s->q_scale_type[t] = 0;
            s->intra_vlc_format[t] = 0;
            s->alternate_scan[t] = 0;
        }
    }

    // 5. to 7. progressive and field corrections
    if (s->progressive_sequence && !s->progressive_frame)
        s->progressive_frame = 1;
    if (s->progressive_frame) {
        s->field_pictures = 0;
        for (int t = 0; t < ENC_PICTURE_TYPES; t++)
            s->frame_pred_frame_dct[t] = 1;
    } else {
        // An interlaced frame may not repeat its first field. A progressive sequence never reaches
        // this branch, since progressive_frame was forced to 1 above.
        s->repeat_first_field = 0;
    }
    // In a progressive sequence top_field_first only tells how often a repeated frame is shown, so
    // it must be 0 when nothing repeats.
    if (s->progressive_sequence && !s->repeat_first_field && s->top_field_first)
        s->top_field_first = 0;

    // 8. search ranges within what the f_codes reach
    const int entries = MotionEntries(s);
    for (int i = 0; i < entries; i++) {
        ENCMOTION& m = s->motion_data[i];
        LimitSearch(&m.forw_search_width, m.forw_hor_f_code);
        LimitSearch(&m.forw_search_height, m.forw_vert_f_code);
        if (i == 0)
            continue;
        LimitSearch(&m.back_search_width, m.back_hor_f_code);
        LimitSearch(&m.back_search_height, m.back_vert_f_code);
    }

    // 9. macroblock sizes
    s->mb_columns = (s->horizontal_size + 15) / 16;
    // Interlaced material needs whole macroblock rows in each field, so the count is rounded up to
    // an even number: 240 lines give 15 rows when progressive but 16 when interlaced, while 576
    // give 36 both ways.
    s->mb_rows = s->progressive_sequence ? (s->vertical_size + 15) / 16 : 2 * ((s->vertical_size + 31) / 32);
    // The halving is exact: field_pictures survives the corrections only in interlaced sequences,
    // where mb_rows is even.
    s->mb_rows_per_picture = s->field_pictures ? s->mb_rows / 2 : s->mb_rows;
    // Width padded to whole macroblocks: 720 stays 720 (45 columns), 360 becomes 368 (23 columns).
    s->coded_width = 16 * s->mb_columns;
    s->chroma_width = s->chroma_format == 3 ? s->coded_width : s->coded_width / 2;
}

// Works on the process's set. Its motion table should be allocated by then, otherwise the f_code
// and search-range steps are skipped without a message.
void EncParamCheck()
{
    EncParamCheck(&encParamSet);
}
