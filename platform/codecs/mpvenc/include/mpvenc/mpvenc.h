// MPEG-1 and MPEG-2 video encoder: 4:2:0 8-bit pictures in, an elementary stream out (sequence header before
// every group of pictures, MPEG-2 sequence and display extensions, frame pictures, I and P pictures, optional B
// pictures), constant rate with stuffing or variable rate under a ceiling. It serves the card's encoder chip
// model, which configures it from the header and parameter words the driver loads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum MpvResult {
    MPV_OK = 0,
    MPV_ERR_CONFIG = 1, // a configuration value outside what the encoder can code
    MPV_ERR_STATE = 2,  // the call does not fit the encoder's state (not open, already flushed)
    MPV_ERR_ARG = 3,    // a null plane or output
    MPV_ERR_HEADER = 4, // header bytes that do not parse as a sequence header
};

enum MpvKernels { MPV_KERNELS_AUTO = 0, MPV_KERNELS_PLAIN = 1, MPV_KERNELS_SSE2 = 2 };

enum MpvPictureType { MPV_PICTURE_I = 0, MPV_PICTURE_P = 1, MPV_PICTURE_B = 2 };

// The per-picture-type flags of the picture coding extension (MPEG-2 only; MPEG-1 ignores them).
struct MpvCodingFlags {
    bool framePredFrameDct;
    bool concealmentMotionVectors;
    bool qScaleType; // the non-linear quantiser scale
    bool intraVlcFormat;
    bool alternateScan;
};

// Motion vector range of one prediction direction: f_codes and the search window in whole samples.
struct MpvMotionRange {
    int horFCode, vertFCode;
    int searchWidth, searchHeight;
};

struct MpvEncoderConfig {
    bool mpeg1;
    int width, height;         // 16 to 720 by 16 to 576, even
    int aspectRatio;           // aspect_ratio_information (MPEG-2, 1 to 4) or pel_aspect_ratio (MPEG-1, 1 to 14)
    int frameRateCode;         // 1 to 8
    uint32_t bitRate;          // bit/s: the constant rate, or the ceiling at variable rate
    bool variableRate;
    int vbvBufferSize;         // units of 16384 bits
    int gopSize;               // N: pictures from one intra picture to the next
    int anchorDistance;        // M: 1 for I and P only, 2 or 3 puts B pictures between the anchors
    int profileLevel;          // the sequence extension's profile_and_level_indication
    bool progressiveSequence;
    bool progressiveFrame;
    bool topFieldFirst;
    bool repeatFirstField;
    int intraDcPrecision;      // 0 to 3 (8 to 11 bits); MPEG-1 uses 0
    MpvCodingFlags flags[3];   // by MpvPictureType
    MpvMotionRange forward[3]; // P pictures (entry 0), first and second B picture (entries 1, 2)
    MpvMotionRange backward[3];
    uint8_t intraMatrix[64];    // raster order; a matrix other than the default travels in the sequence header
    uint8_t nonIntraMatrix[64]; // raster order
    int vbrQuantiser[3];        // variable rate: the quantiser_scale aimed at for I, P, B (0: from the rate)
    // The sequence display extension (MPEG-2).
    bool displayExtension;
    int videoFormat;
    bool colourDescription;
    int colourPrimaries, transferCharacteristics, matrixCoefficients;
    int displayWidth, displayHeight;
    std::vector<uint8_t> userData; // sequence user data bytes, emitted after a user-data start code
    MpvKernels kernels;
};

// The defaults: MPEG-2 Main profile at Main level, 720 x 480 at 30000/1001, 4 Mbit/s constant rate, N 15, M 1,
// the standard matrices.
void MpvDefaultConfig(MpvEncoderConfig* config);

// Takes the sequence header (and for MPEG-2 the sequence extension, display extension and user data) from the
// bytes a caller already holds, such as the header words loaded into the encoder chip; zero bytes between the
// parts are stuffing. Matrices the header loads replace the config's. Fields the bytes do not carry keep
// their values.
MpvResult MpvConfigFromSequenceHeader(const uint8_t* bytes, size_t count, MpvEncoderConfig* config);

// Checks what the encoder can code; MPV_OK or MPV_ERR_CONFIG with the field's name in *field.
MpvResult MpvCheckConfig(const MpvEncoderConfig& config, const char** field);

struct MpvPlanes {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    int yStride, cStride;
};

struct MpvCounters {
    uint32_t pictures[3];        // coded pictures by type
    uint32_t groups;             // groups of pictures (each with its sequence header)
    uint64_t bytes;              // everything emitted, stuffing included
    uint64_t stuffingBytes;      // zero bytes added to carry the constant rate
    uint32_t skippedMacroblocks; // in P and B pictures
    uint32_t intraMacroblocksInP;
    uint32_t recodedPictures;    // pictures coded again more coarsely to keep the decoder's buffer from running dry
    uint32_t vbvUnderflows;      // pictures that still did not fit (stays 0)
    int64_t vbvMinBits;          // lowest decoder-buffer level seen just before a picture was removed
    uint64_t quantiserSum;       // sum of the quantiser_scale of every coded macroblock
    uint32_t codedMacroblocks;
};

class MpvEncoderImpl;

class MpvEncoder
{
  public:
    MpvEncoder();
    ~MpvEncoder();
    MpvEncoder(const MpvEncoder&) = delete;
    MpvEncoder& operator=(const MpvEncoder&) = delete;

    MpvResult Open(const MpvEncoderConfig& config);
    // Codes one picture in display order; the bytes that become ready are appended to *out (with B pictures
    // an anchor waits for the pictures before it, so a call may append nothing).
    MpvResult EncodePicture(const MpvPlanes& picture, std::vector<uint8_t>* out);
    // Codes the pictures still held and appends them with the sequence end code. The encoder must be opened
    // again before further pictures.
    MpvResult Flush(std::vector<uint8_t>* out);
    void Close();

    // The reconstruction of the anchor (I or P picture) coded last, as a decoder rebuilds it: planes at the
    // coded size (whole macroblocks) and its display number. False before the first anchor.
    bool LatestReconstruction(MpvPlanes* planes, int* display) const;

    bool IsOpen() const;
    bool UsesSse2() const;
    const MpvCounters& Counters() const;

  private:
    MpvEncoderImpl* impl_;
};

// The rate of a frame_rate_code as a fraction; false for codes outside 1 to 8.
bool MpvFrameRate(int frameRateCode, int* numerator, int* denominator);
