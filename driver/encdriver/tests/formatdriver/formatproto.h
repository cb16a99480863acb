// What the format test driver and the format tests share: the driver's streams and the device property through
// which a test calls the format objects. Plain types only: one side is kernel code, the other user mode.
#pragma once

// {6D2B3C43-5A7E-4B8F-9C11-202405574B02}
#define KSFMT_PROPSET_BYTES                                                                                       \
    { 0x6D2B3C43, 0x5A7E, 0x4B8F, { 0x9C, 0x11, 0x20, 0x24, 0x05, 0x57, 0x4B, 0x02 } }

// The picture subtypes of the card's video pins.
#define KSFMT_SUBTYPE(first) { first, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 } }
#define KSFMT_SUBTYPE_RGB(first) { first, 0x524F, 0x11CE, { 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70 } }
#define KSFMT_SUBTYPE_UYVY_BYTES KSFMT_SUBTYPE(0x59565955)
#define KSFMT_SUBTYPE_Y41P_BYTES KSFMT_SUBTYPE(0x50313459)
#define KSFMT_SUBTYPE_YUY2_BYTES KSFMT_SUBTYPE(0x32595559)
#define KSFMT_SUBTYPE_RGB565_BYTES KSFMT_SUBTYPE_RGB(0xE436EB7B)
#define KSFMT_SUBTYPE_RGB555_BYTES KSFMT_SUBTYPE_RGB(0xE436EB7C)
#define KSFMT_SUBTYPE_RGB24_BYTES KSFMT_SUBTYPE_RGB(0xE436EB7D)
#define KSFMT_SUBTYPE_RGB32_BYTES KSFMT_SUBTYPE_RGB(0xE436EB7E)

// biCompression of the FOURCC subtypes.
const unsigned long kFourccMpg2 = 0x3247504D; // "MPG2"
const unsigned long kFourccUyvy = 0x59565955;
const unsigned long kFourccY41p = 0x50313459;
const unsigned long kFourccYuy2 = 0x32595559;
const unsigned long kBiBitfields = 3;

// The driver's streams, laid out as the card's: 0 the analog video input (one KS_DATARANGE_ANALOGVIDEO), 1
// the capture pin (a built format of MPEG-2 video and seven picture ranges, 720 x 480, 320 x 240 to 720 x 480,
// 30 per second), 2 audio capture (one PCM range), 3 the preview pin (a built format of seven picture ranges,
// 320 x 240, 160 x 120 to 720 x 480, 30 per second; its YUY2 range is interlaced). The video streams take
// pictures of at most 480 lines.
const unsigned long kKsFmtStreams = 4;
const unsigned long kKsFmtMaxLines = 480;

enum KsFmtProperty {
    KSFMT_PROP_CALL = 0, // get: instance data a KsFmtCall after the KSPROPERTY, data a KsFmtAnswer
};

enum KsFmtOp {
    KSFMT_OP_QUERY_ACCEPT = 1, // value[0]: the stream's format accepts data
    KSFMT_OP_SET_FORMAT,       // status of SetFormat(data); value[0]: the copy stayed in the block it had
    KSFMT_OP_CURRENT,          // the current format into data (size: its FormatSize; STATUS_NOT_FOUND without
                               // one); for a video stream value[] as KsFmtVideoValue and the interval
    KSFMT_OP_MATCH,            // value[0] IsBufferMatching(the stream's format, stream arg[0]'s), value[1] flip
    KSFMT_OP_ADJUST,           // the stream's IntersectVideoInfo makes pictures arg[0] x arg[1] (0 x 0: leaves
                               // them), as the card's video pins do
    KSFMT_OP_BUILD,            // builds the capture pin's format from the first arg[0] table entries and deletes
                               // it: value[0] the number of ranges it offered
};

enum KsFmtVideoValue {
    KSFMT_COMPRESSED = 0,
    KSFMT_WIDTH,
    KSFMT_HEIGHT,
    KSFMT_TOP_DOWN,
    KSFMT_TOP,
    KSFMT_STRIDE,
    KSFMT_HAS_INFO,  // VideoInfo is not null
    KSFMT_HAS_INFO2, // VideoInfo2 is not null
    KSFMT_HAS_BMI,
    KSFMT_TARGET_EMPTY, // 1 empty, 0 not, 2 no target rectangle
    KSFMT_VALUES
};

const unsigned long kKsFmtDataSize = 1024;

struct KsFmtCall {
    unsigned char data[kKsFmtDataSize]; // a format; first, so it keeps the 8-byte alignment of the property
    unsigned long op;
    unsigned long stream;
    unsigned long arg[2];
};

struct KsFmtAnswer {
    long long interval;
    long status;
    unsigned long size;
    unsigned long value[KSFMT_VALUES];
    unsigned char data[kKsFmtDataSize];
};
