// The encoder's state behind the public class: geometry, quantiser tables, reference pictures, the pictures
// waiting for their anchor, rate control and counters.
#pragma once

#include "bitwriter.h"
#include "headers.h"
#include "kernels.h"
#include "vlctables.h"
#include "ratectl.h"

#include <memory>
#include <vector>

// A picture at the coded size (whole macroblocks), edges repeated out from the real size.
struct MpvFrame {
    std::vector<uint8_t> mem;
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    int yStride = 0, cStride = 0;
    int display = 0; // display order number

    void Allocate(int codedWidth, int codedHeight);
};

struct MpvVector {
    int x, y; // half samples
};

// Per-slice prediction state of the macroblock layer.
struct MpvSliceState {
    int dcPred[3];
    MpvVector pmv[2]; // forward, backward
    int quantCode;
    int lastAddress; // column of the last coded macroblock, -1 at the slice start
    // B pictures: what the previous macroblock used, which a skipped macroblock repeats.
    int prevFlags;
    MpvVector prevVector[2];
};

// How one macroblock will be coded.
struct MpvMacroblock {
    int flags;            // MB_* of the macroblock type
    MpvVector mv[2];      // forward, backward
    int cbp;
    int quantCode;
    int16_t levels[6][64]; // natural order
    uint64_t nonZero[6];   // bit i: levels[b][i] is not zero
    int dc[6];             // intra DC values
};

class MpvEncoderImpl
{
  public:
    MpvResult Open(const MpvEncoderConfig& config);
    MpvResult Encode(const MpvPlanes& picture, std::vector<uint8_t>* out);
    MpvResult Flush(std::vector<uint8_t>* out);

    MpvEncoderConfig cfg;
    const MpvKernelSet* k = nullptr;
    const MpvTables* tables = nullptr;
    MpvCounters counters = {};
    bool open = false;

  private:
    struct Job {
        MpvPictureType type;
        MpvFrame* source;
        MpvFrame* forward;  // reference for forward prediction
        MpvFrame* backward; // reference for backward prediction
        MpvFrame* recon;    // null for B pictures, which nothing predicts from
        int temporalReference;
        int motionEntry; // motion table entry: 0 for P, 1 or 2 for B
    };

    void BuildQuantTables();
    MpvFrame* TakeFreeSource();
    void ReleaseSource(MpvFrame* f);
    void CopyIn(const MpvPlanes& p, MpvFrame* f);
    MpvPictureType TypeFor(int display) const;
    void CodeAnchorAndWaiting(MpvFrame* anchor, MpvPictureType type, std::vector<uint8_t>* out);
    void CodeAndEmit(const Job& job, bool groupStart, std::vector<uint8_t>* out);
    void StartGroupAccounting(int firstAnchor);

    // Picture layer (src_picture.cpp).
    void CodePicture(const Job& job, double scale, std::vector<uint8_t>* bits, bool* economised,
                     double* avgQuant);
    void ChooseMacroblock(const Job& job, int mbx, int mby, int quantCode, bool economise, MpvMacroblock* mb);
    void CodeIntraBlocks(const Job& job, int mbx, int mby, int quantCode, bool economise, MpvMacroblock* mb);
    int CodeInterBlocks(const Job& job, int mbx, int mby, const uint8_t* pred[3], int quantCode, bool economise,
                        MpvMacroblock* mb);
    void BuildPrediction(const Job& job, int mbx, int mby, int flags, const MpvVector* mv);
    void PutMacroblock(MpvBitWriter& bw, const Job& job, int mbx, const MpvMacroblock& mb, MpvSliceState& s);
    void PutBlock(MpvBitWriter& bw, const int16_t* levels, bool intra, bool chroma, int component,
                  const MpvMacroblock& mb, int block, MpvSliceState& s);
    void PutMotionVector(MpvBitWriter& bw, const MpvVector& mv, MpvVector* pmv, const int fcode[2]);
    void Reconstruct(const Job& job, int mbx, int mby, const MpvMacroblock& mb, const uint8_t* pred[3]);
    int QuantCodeFor(double quantiserScale, bool qScaleType) const;
    int QuantiserScale(int code, bool qScaleType) const;
    void MotionFCodes(const Job& job, int forward[2], int backward[2]) const;

    // Motion search (src_motion.cpp).
    MpvVector Search(const MpvFrame* ref, const uint8_t* cur, int mbx, int mby, const MpvVector* candidates,
                     int candidateCount, const MpvMotionRange& range, const int fcode[2], uint32_t* sadOut);
    uint32_t HalfSad(const MpvFrame* ref, const uint8_t* cur, int px, int py, MpvVector v);

    int mbWidth_ = 0, mbHeight_ = 0, codedWidth_ = 0, codedHeight_ = 0;
    double pictureRate_ = 30;
    bool sse2_ = false;
    std::unique_ptr<MpvQuantTable[]> intraQuant_; // by [qScaleType][code]: 2 x 32
    std::unique_ptr<MpvQuantTable[]> interQuant_;
    // Per inter table: an 8 x 8 SAD below this quantises to nothing (see CodeInterBlocks).
    uint32_t minInterDivisor_[64] = {};
    MpvPictureType curType_ = MPV_PICTURE_I;
    std::vector<std::unique_ptr<MpvFrame>> sources_;
    std::vector<MpvFrame*> freeSources_;
    std::vector<MpvFrame*> waiting_; // B pictures waiting for their backward anchor, display order
    MpvFrame anchors_[2];            // reconstructed anchors
    MpvFrame* olderAnchor_ = nullptr;

  public:
    MpvFrame* newerAnchor_ = nullptr;

  private:
    int nextDisplay_ = 0;
    int groupFirstDisplay_ = 0;
    int groupCount_ = 0;
    bool groupClosed_ = true;
    int anchorDisplay_[2] = {0, 0}; // display numbers of the older and the newer anchor
    bool flushed_ = false;
    MpvRateControl rc_;
    // Motion vectors of the current and the previous picture, for search candidates.
    std::vector<MpvVector> mvCurrent_, mvPrevious_;
    std::vector<uint8_t> pictureBits_;
    // Macroblock-sized scratch: the prediction of the three components, and a second one for averaging.
    alignas(16) uint8_t predY_[256];
    alignas(16) uint8_t predCb_[64];
    alignas(16) uint8_t predCr_[64];
    alignas(16) uint8_t predY2_[256];
    alignas(16) uint8_t predCb2_[64];
    alignas(16) uint8_t predCr2_[64];
    alignas(16) uint8_t halfScratch_[256];
    alignas(16) int16_t block_[64];
    alignas(16) int16_t recon_[64];
    // Natural position -> position in the scan, for both scans.
    uint8_t zigzagPosition_[64];
    uint8_t alternatePosition_[64];
};
