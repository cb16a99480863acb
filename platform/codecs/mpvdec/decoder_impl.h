// The decoder's state, shared by its stream, picture, slice and motion modules.
#pragma once

#include "bitreader.h"
#include "mpvdec/mpvdec.h"

#include <cstdint>
#include <vector>

namespace mpvdec
{

// Start code values (the byte after 00 00 01).
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kSliceFirstCode = 0x01;
constexpr uint8_t kSliceLastCode = 0xAF;
constexpr uint8_t kUserDataCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kSequenceErrorCode = 0xB4;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupStartCode = 0xB8;

// extension_start_code_identifier values.
constexpr int kSequenceExtensionId = 1;
constexpr int kSequenceDisplayExtensionId = 2;
constexpr int kQuantMatrixExtensionId = 3;
constexpr int kPictureCodingExtensionId = 8;

// picture_structure.
constexpr int kTopField = 1;
constexpr int kBottomField = 2;
constexpr int kFramePicture = 3;

// Motion types: frame_motion_type in frame pictures, field_motion_type in field pictures.
constexpr int kMotionField = 1; // field prediction (both picture structures)
constexpr int kMotionFrame = 2; // frame prediction (frame pictures)
constexpr int kMotion16x8 = 2;  // 16x8 prediction (field pictures)
constexpr int kMotionDualPrime = 3;

struct Frame {
    std::vector<uint8_t> memory;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int heights[3] = {0, 0, 0}; // coded heights of the planes
    // What the frame shows, from its picture header (its first field's for a field pair).
    int pictureType = 0;
    int temporalReference = 0;
    bool progressiveFrame = true;
    bool topFieldFirst = false;
    bool repeatFirstField = false;
    bool fieldPictures = false;
    bool damaged = false;
};

struct Sequence {
    bool valid = false;   // a usable sequence header has been seen
    bool refused = false; // the last sequence header was refused; pictures wait for the next one
    bool mpeg2 = false;
    int width = 0;
    int height = 0;
    int aspectRatioCode = 0;
    int frameRateCode = 0;
    uint32_t frameRateNum = 25;
    uint32_t frameRateDen = 1;
    bool progressiveSequence = true;
    int mbWidth = 0;
    int mbHeight = 0;        // frame macroblock rows (even for an interlaced MPEG-2 sequence)
    uint8_t intraMatrix[64]; // natural order
    uint8_t nonIntraMatrix[64];
};

struct PictureHeader {
    int temporalReference = 0;
    int codingType = 0;
    int fCode[2][2] = {{15, 15}, {15, 15}}; // [forward/backward][horizontal/vertical]
    bool fullPel[2] = {false, false};       // MPEG-1 only
    int intraDcPrecision = 0;               // 0..3 for 8..11 bits
    int structure = kFramePicture;
    bool topFieldFirst = false;
    bool framePredFrameDct = true;
    bool concealmentMotionVectors = false;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    bool repeatFirstField = false;
    bool progressiveFrame = true;
    bool codingExtension = false;
};

// The motion of one macroblock.
struct Motion {
    int flags = 0; // mpv::kMb* of the macroblock type
    int type = kMotionFrame;
    int mv[2][2][2] = {};       // [r][s][t]: first/second vector, forward/backward, horizontal/vertical
    int fieldSelect[2][2] = {}; // [r][s]
    int dualPrime[2][2] = {};   // derived opposite-parity vectors: [0] for a field picture or the top field
                                // of a frame picture, [1] for the bottom field of a frame picture
};

struct Decoder::Impl {
    Impl(PictureSink* sink, const Limits& limits);

    // Stream (src_stream.cpp).
    void Feed(const uint8_t* data, size_t size);
    void Flush();
    void Reset();
    void ProcessUnit(const uint8_t* unit, size_t size);
    void ParseSequenceHeader(BitReader& br);
    void ParseExtension(BitReader& br);
    void ParseSequenceExtension(BitReader& br);
    void ParseQuantMatrixExtension(BitReader& br);
    void ParsePictureCodingExtension(BitReader& br);
    void ParseGroupHeader(BitReader& br);
    void ParsePictureHeader(BitReader& br);
    void RefuseSequence();
    void CountError();

    // Pictures (src_pictures.cpp).
    void BeginPicture();
    bool StartFrame();
    void FinishPicture();
    void FrameComplete();
    void CloseOpenField();
    void EndOfSequence();
    void Output(Frame* frame);
    void AllocateFrames();
    Frame* FreeFrame();
    void ConcealMissing();
    const Frame* ReferenceFor(int s, int fieldSelect) const;

    // Slices (src_slice.cpp).
    void DecodeSlice(const uint8_t* unit, size_t size);

    PictureSink* sink;
    Limits limits;
    Counters counters = {};

    // Input: bytes from the current unit's start code on; `inHead` is where that unit starts.
    std::vector<uint8_t> in;
    size_t inHead = 0;
    size_t scanFrom = 0;       // where the search for the next start code resumes
    bool haveUnit = false;     // a start code has been found and opens the buffered unit
    bool dropping = false;     // an over-long unit is being thrown away up to the next start code
    std::vector<uint8_t> unit; // the unit being decoded, padded with zeros

    Sequence seq;
    PictureHeader ph;
    bool closedGop = false;
    bool brokenLinkPending = false;

    bool inPicture = false;      // a picture header has been read; its slices may follow
    bool pictureStarted = false; // slices of the picture are being decoded
    bool skipPicture = false;
    bool orphanSlicesCounted = false;
    int pictureErrors = 0;

    Frame frames[3];
    int framesMbWidth = 0;
    int framesMbHeight = 0;
    Frame* fwd = nullptr; // the older reference
    Frame* bwd = nullptr; // the newer reference
    Frame* cur = nullptr;
    Frame* pendingOutput = nullptr; // the newest reference, shown when the next one arrives or at the end
    bool bFromBackwardOnly = false; // B pictures of a closed group before any forward reference
    bool firstFieldOpen = false;
    bool secondField = false;
    int openFieldStructure = 0;
    int mbRows = 0; // macroblock rows of the current picture (field rows in a field picture)
    std::vector<uint8_t> mbDone;

    uint32_t displayIndex = 0;
    uint64_t fieldsElapsed = 0;
};

} // namespace mpvdec
