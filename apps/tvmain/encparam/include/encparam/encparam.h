// The encoder parameter set: the record from which the encoder chip's header-word file (.HDR) and
// parameter-word file (.PAR) are computed, organised like the MPEG-2 reference encoder's parameters. The
// text file MasterParameters supplies the GOP structure, motion search and the chip's pre-processing and
// memory options; fixed values supply the MPEG-2 sequence defaults; the recording format preset then
// overrides picture size, standard and bit rate; the check pass normalises the record and logs (never
// stops on) every violation of the MPEG-2 syntax limits.
#pragma once

#include <stdint.h>
#include <stdio.h>

enum {
    ENC_MOTION_ENTRIES = 3, // P, first B and second B picture: M can be at most 3
    ENC_PICTURE_TYPES = 3,  // I, P, B
    ENC_MASTER_LINES = 27,
    ENC_MASTER_LINE_WIDTH = 101, // characters of a written MasterParameters line before its line end
    ENC_LINE_READ_MAX = 253,     // characters of a MasterParameters line that the reader looks at
};

// One motion-search entry; entry 0 (P pictures) uses only its forward half.
struct ENCMOTION {
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t forw_search_width;
    int32_t forw_search_height;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t back_search_width;
    int32_t back_search_height;
};
static_assert(sizeof(ENCMOTION) == 32, "motion entry is eight 32-bit integers");

struct ENCPARAMSET {
    // MasterParameters lines 1 to 9
    int32_t frame_count;
    int32_t N;
    int32_t M;
    int32_t video_format; // 1 PAL (625-line), 2 NTSC (525-line); odd selects the 625-line heights
    int32_t pic_size;     // 0 D1, 1 half D1, 2 two-thirds D1, 3 SIF, 4 quarter-size MPEG-1
    int32_t frame_rate_code;
    int32_t frame_rate_extension_d;
    double bit_rate; // bit/s
    int32_t top_field_first;
    // lines 10 to 14: a separate heap block of ENC_MOTION_ENTRIES entries, owned by the caller
    ENCMOTION* motion_data;
    // lines 15 to 27
    int32_t ppu_filter;
    int32_t hhr_filter;
    int32_t field1_line_offset;
    int32_t field2_line_offset;
    int32_t pel_offset;
    int32_t input_ccir;
    int32_t demodulator;
    int32_t yc_offset;
    int32_t sdram_size;
    int32_t sdram_config;
    int32_t sdram_refresh;
    int32_t rate_control_vbr;
    int32_t verbose_mode;

    // sequence values that the reader sets without a file line
    int32_t aspect_ratio_information;
    int32_t vbv_buffer_size; // units of 16384 bits
    int32_t profile;
    int32_t level;
    int32_t constrained_parameters_flag;
    int32_t progressive_sequence;
    int32_t chroma_format;
    int32_t intra_dc_precision;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t field_pictures;
    int32_t repeat_first_field;
    int32_t progressive_frame;
    int32_t frame_pred_frame_dct[ENC_PICTURE_TYPES];
    int32_t concealment_motion_vectors[ENC_PICTURE_TYPES];
    int32_t q_scale_type[ENC_PICTURE_TYPES];
    int32_t intra_vlc_format[ENC_PICTURE_TYPES];
    int32_t alternate_scan[ENC_PICTURE_TYPES];
    uint8_t intra_quantiser_matrix[64]; // raster order
    uint8_t non_intra_quantiser_matrix[64];

    // picture, from pic_size or the format preset
    int32_t mpeg1;
    int32_t size_class; // 0 full width, 1 half width, 2 two-thirds width
    int32_t horizontal_size;
    int32_t vertical_size;
    int32_t display_horizontal_size;
    int32_t display_vertical_size;
    double picture_scale; // picture size relative to D1; scales the VBR quantiser limits
    double frame_rate;    // frames per second

    // derived by the check pass
    int32_t mb_columns;
    int32_t mb_rows;
    int32_t mb_rows_per_picture;
    int32_t coded_width;
    int32_t chroma_width;

    // rate-control values, computed by EncRateControlInit for the parameter-word file
    uint16_t rc_G;
    uint16_t rc_K;
    uint16_t rc_Q;
    uint16_t rc_I;
    uint16_t rc_D;
    uint16_t rc_E;
    uint16_t rc_H;
    uint16_t rc_A;
    uint16_t rc_B;
    uint16_t rc_C;
    uint16_t rc_X;
};

// The process's one parameter set.
extern ENCPARAMSET encParamSet;

// The default intra quantiser matrix of MPEG-2 (raster order) and the zigzag scan.
extern const uint8_t kEncDefaultIntraMatrix[64];
extern const uint8_t kEncZigZag[64];

// The motion table of the process's set: allocated before MasterParameters is read, freed after the files
// are written. EncParamMotionAlloc returns 0 when there is no memory (the set then has no table).
int EncParamMotionAlloc();
void EncParamMotionFree();
// The allocator behind EncParamMotionAlloc (null restores malloc); lets tests see the failure path.
void EncParamSetMotionAllocator(void* (*allocate)(size_t bytes));

// Frame rate of an MPEG frame_rate_code 1 to 8, the code itself from 10 up; 0 for any other code.
double EncFrameRateOfCode(int code);
// The bit-rate step of the rounding: twice the frame rate (truncated) for codes below the limit, else 60.
int EncBitRateStep(int frameRateCode, double frameRate, int codeLimit);
// bit rate rounded down to a multiple of 32 x step, in integer arithmetic.
double EncBitRateRound(double bitRate, int step);

// Reads MasterParameters into the set; every field is first given its default, so the record is complete
// even when the file cannot be opened. Lines that are missing or hold no number keep their defaults; values
// outside the chip's ranges are replaced and logged.
void EncParamRead(ENCPARAMSET* set, const char* path);
void EncParamRead(const char* path);

// Writes the 27-line MasterParameters template ("wt"); FALSE when the file cannot be created.
int EncParamWriteTemplate(const char* path);

// The check pass: normalises flags, logs every violation, applies the corrections and derives the
// macroblock sizes.
void EncParamCheck(ENCPARAMSET* set);
void EncParamCheck();
void EncParamRangeChecks(const ENCPARAMSET* set);
void EncParamProfileLevelChecks(const ENCPARAMSET* set);

// Turns stored text into a number the way the suite's settings are read: leading white space, an optional
// sign, digits, an optional fraction and exponent; anything else ends the number ("4.00 Mbps" is 4.0, "abc"
// is 0). Texts such as "nan" or "inf" read as 0, and magnitudes are kept below 1e15.
double EncParseDecimal(const char* text);
