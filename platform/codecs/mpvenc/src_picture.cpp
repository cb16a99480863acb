// The picture and macroblock layers: one slice per macroblock row, the choice of each macroblock's coding,
// its bits, and the reconstruction the next pictures predict from (the decoder's arithmetic, mismatch control
// and all, so encoder and decoder stay together).
#include "encoder.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// Counts the bits of the magnitude, ignoring the sign: 0 gives 0, 1 gives 1, -5 gives 3 and 255
// gives 8. PutBlock relies on this being exactly the size category of a DC difference.
inline int BitSize(int v)
{
    int n = 0;
    for (unsigned a = (unsigned)abs(v); a; a >>= 1)
        ++n;
    return n;
}

inline bool SameVector(const MpvVector& a, const MpvVector& b)
{
    return a.x == b.x && a.y == b.y;
}

const MpvVector kZero = {0, 0};

// What the motion of a macroblock costs beyond its SAD, in the units of the SAD: a rough bit count of the
// vector difference, so that small differences win ties.
inline uint32_t VectorCost(const MpvVector& v, const MpvVector& pred)
{
    return (uint32_t)(2 * (BitSize(v.x - pred.x) + BitSize(v.y - pred.y)));
}

} // namespace

int MpvEncoderImpl::QuantiserScale(int code, bool qScaleType) const
{
    if (cfg.mpeg1 || !qScaleType)
        return 2 * code;
    return mpv::kNonLinearQuantiserScale[code];
}

// The inverse of QuantiserScale: finds the code whose scale lies nearest to the wanted one. The
// result stays within 1 to 31, since code 0 is not allowed in the stream.
int MpvEncoderImpl::QuantCodeFor(double quantiserScale, bool qScaleType) const
{
    if (cfg.mpeg1 || !qScaleType) {
        // Rounds to the nearest even scale: 7.0 becomes 3.5 + 0.5 = 4, a scale of 8, while 6.9
        // becomes 3.
        int code = (int)(quantiserScale / 2.0 + 0.5);
        // The upper limit does get used: outside MPEG-1 the rate control may ask for a scale of up
        // to 112, which would be code 56 here.
        return code < 1 ? 1 : (code > 31 ? 31 : code);
    }
    // The table's steps are uneven, so all 31 codes are compared. The strict comparison below
    // keeps the lower code, and so the finer scale, on a tie.
    int best = 1;
    double bestDiff = 1e9;
    for (int code = 1; code <= 31; ++code) {
        double d = mpv::kNonLinearQuantiserScale[code] - quantiserScale;
        if (d < 0)
            d = -d;
        if (d < bestDiff) {
            bestDiff = d;
            best = code;
        }
    }
    return best;
}

// Gives the f_codes for both the picture header and the vectors themselves. CodePicture,
// ChooseMacroblock and PutMacroblock all ask here, so the range searched and the codes written
// agree with what the header announces.
void MpvEncoderImpl::MotionFCodes(const Job& job, int forward[2], int backward[2]) const
{
    // 15 is the MPEG-2 value for a direction that the picture doesn't use.
    forward[0] = forward[1] = backward[0] = backward[1] = 15;
    const MpvCodingFlags& fl = cfg.flags[job.type];
    if (job.type == MPV_PICTURE_P || (job.type == MPV_PICTURE_I && fl.concealmentMotionVectors && !cfg.mpeg1)) {
        forward[0] = cfg.forward[job.motionEntry].horFCode;
        forward[1] = cfg.forward[job.motionEntry].vertFCode;
    } else if (job.type == MPV_PICTURE_B) {
        forward[0] = cfg.forward[job.motionEntry].horFCode;
        forward[1] = cfg.forward[job.motionEntry].vertFCode;
        // Only B pictures get here, so the backward entry of the configuration is not read for the
        // other types.
        backward[0] = cfg.backward[job.motionEntry].horFCode;
        backward[1] = cfg.backward[job.motionEntry].vertFCode;
    }
    if (cfg.mpeg1) {
        // MPEG-1 has one f_code per direction for both components.
        forward[0] = forward[1] = forward[0] > forward[1] ? forward[0] : forward[1];
        // The larger code is taken because the shared one must cover the component with the longer
        // reach. Codes 2 and 3 become 3 for both.
        backward[0] = backward[1] = backward[0] > backward[1] ? backward[0] : backward[1];
    }
}

// Leaves the prediction in predY_, predCb_ and predCr_, where the block coding and Reconstruct
// read it. With two directions the second goes to the spare buffers and is averaged into the
// first. Each call overwrites the previous result, so the last call for a macroblock must be the
// one for its final choice.
void MpvEncoderImpl::BuildPrediction(const Job& job, int mbx, int mby, int flags, const MpvVector* mv)
{
    // A P macroblock without motion compensation predicts from the forward reference at vector zero.
    const bool use[2] = {(flags & mpv::kMbMotionForward) || !(flags & mpv::kMbMotionBackward), (flags & mpv::kMbMotionBackward) != 0};
    bool first = true;
    for (int dir = 0; dir < 2; ++dir) {
        if (!use[dir])
            continue;
        const MpvFrame* ref = dir == 0 ? job.forward : job.backward;
        MpvVector v = mv[dir];
        uint8_t* py = first ? predY_ : predY2_;
        uint8_t* pcb = first ? predCb_ : predCb2_;
        uint8_t* pcr = first ? predCr_ : predCr2_;
        // Vectors count half samples: the shift gives the whole part, rounded down, and the low
        // bit the half. So -3 is -2 whole samples plus a half, or -1.5. The position isn't clipped
        // here, so vectors must keep the block within the memory of the reference.
        int x = mbx * 16 + (v.x >> 1), y = mby * 16 + (v.y >> 1);
        k->predict(ref->y + y * ref->yStride + x, ref->yStride, 16, 16, v.x & 1, v.y & 1, py, 16);
        // Chroma vectors are the luma vectors halved toward zero.
        int cx = v.x / 2, cy = v.y / 2;
        // A luma vector of -3 gives cx = -1, which is a whole part of -1 plus a half: half a
        // chroma sample to the left. Dividing and shifting round differently for negative values,
        // so the two can't be swapped.
        int ox = mbx * 8 + (cx >> 1), oy = mby * 8 + (cy >> 1);
        k->predict(ref->cb + oy * ref->cStride + ox, ref->cStride, 8, 8, cx & 1, cy & 1, pcb, 8);
        k->predict(ref->cr + oy * ref->cStride + ox, ref->cStride, 8, 8, cx & 1, cy & 1, pcr, 8);
        if (!first) {
            k->average(predY_, predY2_, 16, 16, 16);
            k->average(predCb_, predCb2_, 8, 8, 8);
            k->average(predCr_, predCr2_, 8, 8, 8);
        }
        first = false;
    }
}

// Transforms and quantises the six blocks of an intra macroblock: four luma blocks in raster
// order, then Cb and Cr. The DC terms go to mb->dc with their own step and the other levels to
// mb->levels; the bits are written later by PutMacroblock. With economise set only the DC terms
// survive.
void MpvEncoderImpl::CodeIntraBlocks(const Job& job, int mbx, int mby, int quantCode, bool economise,
                                     MpvMacroblock* mb)
{
    const MpvFrame* src = job.source;
    const bool nl = cfg.flags[job.type].qScaleType && !cfg.mpeg1;
    // The tables lie in two runs of 32, first for the linear scale and then for the non-linear
    // one, each indexed by the quantiser code.
    const MpvQuantTable* qt = &intraQuant_[(nl ? 32 : 0) + quantCode];
    // Precision 0 to 3 means DC steps of 8, 4, 2 and 1, with largest values of 255, 511, 1023 and
    // 2047.
    const int dcMult = 8 >> cfg.intraDcPrecision;
    const int dcMax = (256 << cfg.intraDcPrecision) - 1;
    for (int b = 0; b < 6; ++b) {
        const uint8_t* p;
        int stride;
        if (b < 4) {
            stride = src->yStride;
            p = src->y + (mby * 16 + (b >> 1) * 8) * stride + mbx * 16 + (b & 1) * 8;
        } else {
            stride = src->cStride;
            p = (b == 4 ? src->cb : src->cr) + mby * 8 * stride + mbx * 8;
        }
        k->diff8(p, stride, nullptr, 0, block_);
        k->fdct(block_);
        // The samples went in less 128, which took 1024 off the DC term.
        int dc = (block_[0] + 1024 + dcMult / 2) / dcMult;
        // For a flat block of value 125 the transform gives -24, so at precision 0 the division is
        // (-24 + 1024 + 4) / 8 = 125. The clamp holds the value to the bits the precision allows.
        mb->dc[b] = dc < 0 ? 0 : (dc > dcMax ? dcMax : dc);
        if (economise) {
            memset(mb->levels[b], 0, sizeof(mb->levels[b]));
            // An empty mask makes PutBlock write just the DC term and the end-of-block code, and
            // makes Reconstruct dequantise nothing more.
            mb->nonZero[b] = 0;
        } else {
            mb->nonZero[b] = k->quantize(block_, qt, mb->levels[b]) & ~(uint64_t)1; // the DC term goes apart
        }
    }
    mb->flags = mpv::kMbIntra;
    mb->cbp = 63;
    mb->quantCode = quantCode;
}

// Quantises the difference between source and prediction, and returns the coded block pattern.
// Block 0 is the top bit (32) and block 5 the lowest (1). A luma prediction has a stride of 16, a
// chroma one of 8.
int MpvEncoderImpl::CodeInterBlocks(const Job& job, int mbx, int mby, const uint8_t* pred[3], int quantCode,
                                    bool economise, MpvMacroblock* mb)
{
    const MpvFrame* src = job.source;
    const bool nl = cfg.flags[job.type].qScaleType && !cfg.mpeg1;
    const MpvQuantTable* qt = &interQuant_[(nl ? 32 : 0) + quantCode];
    // A block whose SAD is below this quantises to nothing: no coefficient exceeds SAD / 4, and the smallest
    // step of the matrix at this scale is more than four times that.
    const uint32_t zeroSad = (uint32_t)(minInterDivisor_[(nl ? 32 : 0) + quantCode]);
    int cbp = 0;
    if (economise) {
        mb->cbp = 0;
        return 0;
    }
    for (int b = 0; b < 6; ++b) {
        const uint8_t* p;
        const uint8_t* q;
        int stride, pstride;
        if (b < 4) {
            stride = src->yStride;
            p = src->y + (mby * 16 + (b >> 1) * 8) * stride + mbx * 16 + (b & 1) * 8;
            pstride = 16;
            q = pred[0] + (b >> 1) * 8 * 16 + (b & 1) * 8;
        } else {
            stride = src->cStride;
            p = (b == 4 ? src->cb : src->cr) + mby * 8 * stride + mbx * 8;
            pstride = 8;
            // Blocks 4 and 5 map to pred[1] and pred[2], the Cb and Cr predictions.
            q = pred[b - 3];
        }
        // The same MpvMacroblock serves the whole picture, so a block left out here may still hold
        // levels of an earlier macroblock. The cleared mask and the missing pattern bit keep them
        // from being written or reconstructed.
        mb->nonZero[b] = 0;
        if (k->sad8(p, stride, q, pstride) < zeroSad)
            continue;
        k->diff8(p, stride, q, pstride, block_);
        k->fdct(block_);
        // Bit i of the mask stands for levels[i], in raster order and not in scan order; PutBlock
        // and Reconstruct both depend on that.
        mb->nonZero[b] = k->quantize(block_, qt, mb->levels[b]);
        if (mb->nonZero[b])
            cbp |= 32 >> b;
    }
    mb->cbp = cbp;
    mb->quantCode = quantCode;
    return cbp;
}

void MpvEncoderImpl::ChooseMacroblock(const Job& job, int mbx, int mby, int quantCode, bool economise,
                                      MpvMacroblock* mb)
{
    mb->mv[0] = mb->mv[1] = kZero;
    if (job.type == MPV_PICTURE_I) {
        CodeIntraBlocks(job, mbx, mby, quantCode, economise, mb);
        return;
    }
    const MpvFrame* src = job.source;
    const int stride = src->yStride;
    const uint8_t* cur = src->y + mby * 16 * stride + mbx * 16;
    const int idx = mby * mbWidth_ + mbx;
    if (economise) {
        // Out of room: repeat the forward reference (a skipped macroblock wherever the slice allows one).
        mb->flags = mpv::kMbMotionForward;
        // Two vectors are kept per macroblock, forward then backward. They are zeroed here so that
        // the neighbours to the right and below don't take a stale vector as a search candidate.
        mvCurrent_[idx * 2] = mvCurrent_[idx * 2 + 1] = kZero;
        // Needed even when the macroblock ends up skipped, because Reconstruct copies the
        // prediction from these buffers.
        BuildPrediction(job, mbx, mby, mpv::kMbMotionForward, mb->mv);
        mb->cbp = 0;
        mb->quantCode = quantCode;
        return;
    }
    int fwd[2], bwd[2];
    MotionFCodes(job, fwd, bwd);

    // Starting points for the search: left, above, above right, and the same place in mvPrevious_.
    // That is four at most. The first three were already set in this picture only because
    // macroblocks are visited in raster order.
    MpvVector cand[4];
    int n = 0;
    if (mbx > 0)
        cand[n++] = mvCurrent_[(idx - 1) * 2];
    if (mby > 0) {
        cand[n++] = mvCurrent_[(idx - mbWidth_) * 2];
        if (mbx + 1 < mbWidth_)
            cand[n++] = mvCurrent_[(idx - mbWidth_ + 1) * 2];
    }
    cand[n++] = mvPrevious_[idx * 2];

    uint32_t fwdSad = 0;
    MpvVector fv = Search(job.forward, cur, mbx, mby, cand, n, cfg.forward[job.motionEntry], fwd, &fwdSad);
    int flags = mpv::kMbMotionForward;
    uint32_t best = fwdSad;
    MpvVector bv = kZero;
    if (job.type == MPV_PICTURE_B) {
        MpvVector bcand[4];
        int bn = 0;
        if (mbx > 0)
            bcand[bn++] = mvCurrent_[(idx - 1) * 2 + 1];
        if (mby > 0)
            bcand[bn++] = mvCurrent_[(idx - mbWidth_) * 2 + 1];
        bcand[bn++] = mvPrevious_[idx * 2 + 1];
        uint32_t bwdSad = 0;
        bv = Search(job.backward, cur, mbx, mby, bcand, bn, cfg.backward[job.motionEntry], bwd, &bwdSad);
        // The two vectors were each found alone, and the pair is tried as it stands, without a
        // joint search.
        MpvVector both[2] = {fv, bv};
        BuildPrediction(job, mbx, mby, mpv::kMbMotionForward | mpv::kMbMotionBackward, both);
        uint32_t biSad = k->sad16(cur, stride, predY_, 16);
        if (bwdSad < best) {
            best = bwdSad;
            flags = mpv::kMbMotionBackward;
        }
        // Ties go to the average of both references, while the strict test before it keeps forward
        // over backward. If all three SADs are 900, both directions are used.
        if (biSad <= best) {
            best = biSad;
            flags = mpv::kMbMotionForward | mpv::kMbMotionBackward;
        }
    }
    // Stored before the intra decision, so an intra macroblock still offers its neighbours the
    // vectors that were found.
    mvCurrent_[idx * 2] = fv;
    mvCurrent_[idx * 2 + 1] = bv;

    // Intra when the picture itself is flatter than what prediction leaves.
    if (!economise && best > 16 * 16 * 4) {
        // With a stride of 0 the same 16 bytes serve as every row. The SAD against zeros is
        // therefore the sum of the 256 samples, and the one against meanRow the total distance
        // from their mean.
        static const uint8_t kZeros[16] = {0};
        uint32_t sum = k->sad16(cur, stride, kZeros, 0);
        uint8_t meanRow[16];
        memset(meanRow, (int)((sum + 128) >> 8), sizeof(meanRow));
        uint32_t activity = k->sad16(cur, stride, meanRow, 0);
        // Intra must win by more than 512, or 2 per sample, to make up for its dearer coding. With
        // best = 3000, an activity of 2400 gives 2912 and chooses intra, while 2500 gives 3012 and
        // stays with prediction.
        if (activity + 512 < best) {
            CodeIntraBlocks(job, mbx, mby, quantCode, false, mb);
            if (job.type == MPV_PICTURE_P)
                ++counters.intraMacroblocksInP;
            return;
        }
    }
    mb->flags = flags;
    mb->mv[0] = fv;
    mb->mv[1] = bv;
    // Built anew because the trial of both directions in a B picture left its average in the
    // buffers, whichever choice won.
    BuildPrediction(job, mbx, mby, flags, mb->mv);
    const uint8_t* pred[3] = {predY_, predCb_, predCr_};
    CodeInterBlocks(job, mbx, mby, pred, quantCode, economise, mb);
}

// Writes a vector as its difference from the predictor, then makes it the new predictor. The
// difference is folded once into -16f to 16f - 1, and the decoder undoes this by the same wrap.
// That works only if the vector and its predictor both lie within that range themselves.
void MpvEncoderImpl::PutMotionVector(MpvBitWriter& bw, const MpvVector& mv, MpvVector* pmv, const int fcode[2])
{
    const int comp[2] = {mv.x - pmv->x, mv.y - pmv->y};
    for (int c = 0; c < 2; ++c) {
        int rsize = fcode[c] - 1;
        int f = 1 << rsize;
        // With an f_code of 2, f is 2 and the range -32 to 31. A difference of 40 becomes 40 - 64
        // = -24.
        int delta = comp[c];
        if (delta > 16 * f - 1)
            delta -= 32 * f;
        else if (delta < -16 * f)
            delta += 32 * f;
        if (delta == 0) {
            bw.Put(tables->motionCode[0].code, (int)tables->motionCode[0].length);
            continue;
        }
        // Splits the magnitude into a table code and rsize low bits. For -24 with f = 2, a is 23,
        // the code is number 12 with sign 1, and the one remaining bit is 1. Taking 1 off first
        // keeps the largest magnitude, 16f, at code 16.
        int a = abs(delta) - 1;
        int mc = (a >> rsize) + 1;
        const MpvVlc& v = tables->motionCode[mc];
        bw.Put((v.code << 1) | (delta < 0 ? 1u : 0u), (int)v.length + 1);
        if (rsize > 0)
            bw.Put((uint32_t)(a & (f - 1)), rsize);
    }
    *pmv = mv;
}

// Writes one block as runs of zeros and levels in scan order, closed by an end-of-block code. An
// intra block begins with its DC difference, which also moves the predictor of its component. The
// scan follows curType_, so CodePicture must have set that first.
void MpvEncoderImpl::PutBlock(MpvBitWriter& bw, const int16_t* levels, bool intra, bool chroma, int component,
                              const MpvMacroblock& mb, int block, MpvSliceState& s)
{
    const MpvTables& t = *tables;
    const MpvCodingFlags& fl = cfg.flags[curType_];
    const uint8_t* scan = (!cfg.mpeg1 && fl.alternateScan) ? mpv::kAlternateScan : mpv::kZigzagScan;
    int start = 0;
    bool tableOne = false;
    if (intra) {
        // A DC of 125 after a predictor of 128 gives -3: size 2, then the bits 00, from -3 + 4 -
        // 1. A difference of +3 gives the same size with bits 11, so the top bit tells the sign.
        int diff = mb.dc[block] - s.dcPred[component];
        s.dcPred[component] = mb.dc[block];
        int size = BitSize(diff);
        const MpvVlc& v = chroma ? t.dcSizeChroma[size] : t.dcSizeLuma[size];
        bw.Put(v.code, (int)v.length);
        if (size > 0)
            bw.Put((uint32_t)(diff > 0 ? diff : diff + (1 << size) - 1), size);
        start = 1;
        tableOne = !cfg.mpeg1 && fl.intraVlcFormat;
    }
    const MpvCoefCodes& codes = tableOne ? t.coefOne : t.coefZero;
    // The scan stops at the last non-zero level: its position in the scan is the largest among the mask's bits.
    const uint8_t* position = (scan == mpv::kAlternateScan) ? alternatePosition_ : zigzagPosition_;
    // Stays -1 for an empty mask, so that the loop over levels doesn't run and only the
    // end-of-block code follows.
    int last = -1;
    // Each round clears the lowest set bit. With bits 1 and 8 set in the zigzag scan, the
    // positions are 1 and 2, so the loop below stops after position 2.
    for (uint64_t m = mb.nonZero[block]; m; m &= m - 1) {
        int at = position[__builtin_ctzll(m)];
        if (at > last)
            last = at;
    }
    int run = 0;
    bool first = !intra;
    for (int i = start; i <= last; ++i) {
        int v = levels[scan[i]];
        if (v == 0) {
            ++run;
            continue;
        }
        int a = abs(v);
        uint32_t sign = v < 0 ? 1u : 0u;
        // The short form is free only here: elsewhere a leading 1 followed by 0 would read as the
        // end-of-block code, which can't come first in a coded non-intra block. This is why
        // non-intra blocks without levels must not reach this method.
        if (first && run == 0 && a == 1) {
            bw.Put(2u | sign, 2); // the first coefficient of a non-intra block: "1s"
        } else if (run < 32 && a <= 40 && codes.code[run][a].length) {
            // The bounds on run and level keep the lookup inside the table, and a length of 0
            // marks a pair without a code, which takes the escape below.
            const MpvVlc& c = codes.code[run][a];
            bw.Put((c.code << 1) | sign, (int)c.length + 1);
        } else {
            bw.Put(t.escape.code, (int)t.escape.length);
            bw.Put((uint32_t)run, 6);
            if (!cfg.mpeg1) {
                // Twelve bits of two's complement: -3 is written as 0xFFD.
                bw.Put((uint32_t)v & 0xFFF, 12);
            } else if (a < 128) {
                // Neither 0x00 nor 0x80 can appear as a short level, since v isn't 0 and a
                // magnitude of 128 takes the long form. The decoder knows the long form by these
                // two values.
                bw.Put((uint32_t)v & 0xFF, 8);
            } else {
                // A level of 200 is written as 0x00 0xC8 and -200 as 0x80 0x38.
                bw.Put(v > 0 ? 0u : 0x80u, 8);
                bw.Put((uint32_t)v & 0xFF, 8);
            }
        }
        first = false;
        run = 0;
    }
    const MpvVlc& eob = tableOne ? t.eobOne : t.eobZero;
    bw.Put(eob.code, (int)eob.length);
}

// Writes one macroblock that isn't skipped, in the order the syntax demands: address, type,
// quantiser, vectors, pattern, blocks. It then updates the slice state just as the decoder will.
// CodePicture must have settled the flags before, since they select the type code and decide which
// fields follow.
void MpvEncoderImpl::PutMacroblock(MpvBitWriter& bw, const Job& job, int mbx, const MpvMacroblock& mb,
                                   MpvSliceState& s)
{
    const MpvTables& t = *tables;
    const MpvCodingFlags& fl = cfg.flags[job.type];
    int inc = mbx - s.lastAddress;
    // Each escape stands for 33, so an increment of 40 is one escape and then 7, while 33 needs no
    // escape.
    while (inc > 33) {
        bw.Put(t.addressEscape.code, (int)t.addressEscape.length);
        inc -= 33;
    }
    bw.Put(t.addressIncrement[inc].code, (int)t.addressIncrement[inc].length);
    s.lastAddress = mbx;

    int flags = mb.flags;
    const MpvVlc* types = job.type == MPV_PICTURE_I ? t.mbTypeI : (job.type == MPV_PICTURE_P ? t.mbTypeP : t.mbTypeB);
    bw.Put(types[flags].code, (int)types[flags].length);
    const bool intra = (flags & mpv::kMbIntra) != 0;
    // With framePredFrameDct set these two fields are absent from the stream, and the decoder
    // assumes frame prediction and frame DCT.
    if (!cfg.mpeg1 && !fl.framePredFrameDct) {
        if (flags & (mpv::kMbMotionForward | mpv::kMbMotionBackward))
            bw.Put(2, 2); // frame_motion_type: frame-based
        if (intra || (flags & mpv::kMbPattern))
            bw.Put(0, 1); // dct_type: frame DCT
    }
    if (flags & mpv::kMbQuant) {
        bw.Put((uint32_t)mb.quantCode, 5);
        // Remembered because the decoder keeps this quantiser for the rest of the slice, until
        // another one is sent.
        s.quantCode = mb.quantCode;
    }
    int fwd[2], bwd[2];
    MotionFCodes(job, fwd, bwd);
    const bool concealment = intra && fl.concealmentMotionVectors && !cfg.mpeg1;
    if (flags & mpv::kMbMotionForward)
        PutMotionVector(bw, mb.mv[0], &s.pmv[0], fwd);
    if (flags & mpv::kMbMotionBackward)
        PutMotionVector(bw, mb.mv[1], &s.pmv[1], bwd);
    if (concealment) {
        // A zero difference: the concealment vector is the predictor, which it then stays.
        MpvVector keep = s.pmv[0];
        PutMotionVector(bw, keep, &s.pmv[0], fwd);
        s.pmv[1] = s.pmv[0];
        bw.Put(1, 1); // marker
    }
    if (flags & mpv::kMbPattern) {
        const MpvVlc& c = t.cbp[mb.cbp];
        bw.Put(c.code, (int)c.length);
    }
    // Intra macroblocks carry all six blocks and no pattern. Components 0, 1 and 2 select the
    // separate DC predictors of Y, Cb and Cr.
    if (intra) {
        for (int b = 0; b < 6; ++b)
            PutBlock(bw, mb.levels[b], true, b >= 4, b < 4 ? 0 : b - 3, mb, b, s);
    } else {
        for (int b = 0; b < 6; ++b)
            if (mb.cbp & (32 >> b))
                PutBlock(bw, mb.levels[b], false, b >= 4, 0, mb, b, s);
    }

    // Prediction state after the macroblock, as the decoder keeps it.
    const int dcReset = 128 << cfg.intraDcPrecision;
    // A macroblock without intra data breaks the chain of DC differences, so the next intra one
    // starts from mid-grey: 128 at precision 0, 1024 at precision 3.
    if (!intra) {
        s.dcPred[0] = s.dcPred[1] = s.dcPred[2] = dcReset;
        if (job.type == MPV_PICTURE_P && !(flags & mpv::kMbMotionForward))
            s.pmv[0] = kZero; // "no motion compensation" resets the predictor
    } else if (!concealment) {
        // An intra macroblock that carries no vector clears both vector predictors.
        s.pmv[0] = s.pmv[1] = kZero;
    }
    s.prevFlags = flags;
    s.prevVector[0] = mb.mv[0];
    s.prevVector[1] = mb.mv[1];
}

// Rebuilds the macroblock from its levels, not from the source, so that later pictures predict
// from what the decoder will have. It needs the final mb.quantCode and, for inter macroblocks, the
// prediction still in the buffers.
void MpvEncoderImpl::Reconstruct(const Job& job, int mbx, int mby, const MpvMacroblock& mb,
                                 const uint8_t* pred[3])
{
    MpvFrame* dst = job.recon;
    const bool intra = (mb.flags & mpv::kMbIntra) != 0;
    const bool nl = cfg.flags[job.type].qScaleType && !cfg.mpeg1;
    const int qs = QuantiserScale(mb.quantCode, nl);
    const uint8_t* matrix = intra ? cfg.intraMatrix : cfg.nonIntraMatrix;
    for (int b = 0; b < 6; ++b) {
        uint8_t* out;
        int stride;
        const uint8_t* p = nullptr;
        int pstride = 0;
        if (b < 4) {
            stride = dst->yStride;
            out = dst->y + (mby * 16 + (b >> 1) * 8) * stride + mbx * 16 + (b & 1) * 8;
            if (!intra) {
                p = pred[0] + (b >> 1) * 8 * 16 + (b & 1) * 8;
                pstride = 16;
            }
        } else {
            stride = dst->cStride;
            out = (b == 4 ? dst->cb : dst->cr) + mby * 8 * stride + mbx * 8;
            if (!intra) {
                p = pred[b - 3];
                pstride = 8;
            }
        }
        // An inter block without coefficients is the prediction itself.
        if (!intra && !(mb.cbp & (32 >> b))) {
            for (int y = 0; y < 8; ++y)
                memcpy(out + y * stride, p + y * pstride, 8);
            continue;
        }
        const int16_t* lv = mb.levels[b];
        int sum = 0;
        memset(recon_, 0, sizeof(recon_));
        if (intra) {
            recon_[0] = (int16_t)(mb.dc[b] * (8 >> cfg.intraDcPrecision));
            sum = recon_[0];
        }
        // Only the non-zero levels dequantise to anything (the intra DC term is done above).
        for (uint64_t m = mb.nonZero[b] & (intra ? ~(uint64_t)1 : ~(uint64_t)0); m; m &= m - 1) {
            int i = __builtin_ctzll(m);
            int q = lv[i];
            int sign = q < 0 ? -1 : 1;
            // With level 2, matrix entry 16 and scale 8, an intra coefficient is 4 * 16 * 8 / 32 =
            // 16 and a non-intra one 5 * 16 * 8 / 32 = 20. In MPEG-1 that 20 then becomes 19, and
            // -20 becomes -19.
            int twice = intra ? 2 * q : 2 * q + sign;
            int f = twice * matrix[i] * qs / 32;
            if (cfg.mpeg1 && (f & 1) == 0)
                f -= sign; // MPEG-1 keeps every coefficient odd
            if (f > 2047)
                f = 2047;
            else if (f < -2048)
                f = -2048;
            recon_[i] = (int16_t)f;
            // Adds the value after clamping, as the parity test below must see the coefficients
            // the decoder sums.
            sum += f;
        }
        // The sum includes the intra DC term: a block with nothing but a DC of 1000 is even, so
        // coefficient 63 turns from 0 to 1.
        if (!cfg.mpeg1 && (sum & 1) == 0)
            recon_[63] ^= 1; // MPEG-2 mismatch control: an odd sum, by the last coefficient's lowest bit
        k->idctAdd(recon_, p, pstride, out, stride);
    }
}

// Appends one coded picture to bits. For each macroblock the rate control sets the quantiser from
// the bits spent so far, ChooseMacroblock picks the coding, the skip and type flags are settled,
// the bits are written, and the reconstruction follows. The caller gets the mean quantiser scale
// of the coded macroblocks and learns whether any had to be economised.
void MpvEncoderImpl::CodePicture(const Job& job, double scale, std::vector<uint8_t>* bits, bool* economised,
                                 double* avgQuant)
{
    curType_ = job.type;
    const MpvCodingFlags& fl = cfg.flags[job.type];
    const bool nl = fl.qScaleType && !cfg.mpeg1;
    MpvBitWriter bw(bits);
    // Taken before the header is written, so the header counts towards this picture's bits but
    // earlier contents don't.
    const double headerBits = (double)bits->size() * 8;

    MpvPictureHeader h;
    h.type = job.type;
    h.temporalReference = job.temporalReference;
    // Read before this picture's bits are charged to the buffer: the delay describes the level at
    // its start.
    h.vbvDelay = rc_.VbvDelay();
    MotionFCodes(job, h.forwardFCode, h.backwardFCode);
    h.flags = fl;
    if (cfg.mpeg1) {
        h.flags.framePredFrameDct = true;
        h.flags.qScaleType = h.flags.intraVlcFormat = h.flags.alternateScan = false;
        h.flags.concealmentMotionVectors = false;
    }
    MpvWritePictureHeader(bw, cfg, h);

    // Sets the target, the hard limit and the picture type that the two rate control calls in the
    // loops work from.
    rc_.StartPicture(job.type, scale);
    *economised = false;
    double quantSum = 0;
    int coded = 0;
    // Bits of a macroblock coded as cheaply as it can be: an intra one with its DC terms only (six sizes of at
    // most 10 bits with their differences, the type and the end-of-block codes), a P one skipped, a B one
    // repeating the forward reference.
    const int minBits = job.type == MPV_PICTURE_I ? 130 : (job.type == MPV_PICTURE_P ? 1 : 12);
    MpvMacroblock mb;
    uint32_t skipped = 0;
    for (int mby = 0; mby < mbHeight_; ++mby) {
        MpvSliceState s;
        double sofar = (double)bw.BitCount() - headerBits;
        // The first macroblock asks again after the slice header is written, with a few more bits
        // spent. If its code then differs from this one, it carries a quantiser of its own.
        int qcode = QuantCodeFor(rc_.MacroblockQuantiser(mby * mbWidth_, sofar), nl);
        // The start code itself holds the row. Slice codes end at 0xAF, so this addressing covers
        // 175 rows, or 2800 lines.
        bw.StartCode((uint8_t)(kSliceStartCodeFirst + mby));
        bw.Put((uint32_t)qcode, 5);
        bw.Put(0, 1); // extra_bit_slice
        s.quantCode = qcode;
        s.dcPred[0] = s.dcPred[1] = s.dcPred[2] = 128 << cfg.intraDcPrecision;
        s.pmv[0] = s.pmv[1] = kZero;
        // Makes the address increment of the first macroblock 1.
        s.lastAddress = -1;
        s.prevFlags = mpv::kMbIntra;
        s.prevVector[0] = s.prevVector[1] = kZero;
        for (int mbx = 0; mbx < mbWidth_; ++mbx) {
            const int index = mby * mbWidth_ + mbx;
            sofar = (double)bw.BitCount() - headerBits;
            // Asked before every macroblock, as each one changes what is left under the hard
            // limit.
            bool economise = rc_.MustEconomise(index, sofar, minBits, mbWidth_);
            if (economise) {
                *economised = true;
                qcode = 31;
            } else {
                qcode = QuantCodeFor(rc_.MacroblockQuantiser(index, sofar), nl);
            }
            ChooseMacroblock(job, mbx, mby, qcode, economise, &mb);
            const bool intra = (mb.flags & mpv::kMbIntra) != 0;
            // The syntax requires the first and last macroblock of a slice to be coded, even when
            // they hold nothing.
            const bool edge = mbx == 0 || mbx == mbWidth_ - 1;
            bool skip = false;
            if (!intra && mb.cbp == 0) {
                if (job.type == MPV_PICTURE_P) {
                    // Where skipping isn't possible, the macroblock is sent as forward motion with
                    // no pattern, even for a zero vector, because P pictures have no type with
                    // neither motion nor coefficients.
                    skip = !edge && SameVector(mb.mv[0], kZero);
                    mb.flags = mpv::kMbMotionForward;
                } else {
                    // A skipped B macroblock repeats the previous one's prediction and vectors.
                    skip = !edge && !(s.prevFlags & mpv::kMbIntra) && mb.flags == (s.prevFlags & (mpv::kMbMotionForward | mpv::kMbMotionBackward)) &&
                           (!(mb.flags & mpv::kMbMotionForward) || SameVector(mb.mv[0], s.pmv[0])) &&
                           (!(mb.flags & mpv::kMbMotionBackward) || SameVector(mb.mv[1], s.pmv[1]));
                }
            } else if (!intra && job.type == MPV_PICTURE_P && SameVector(mb.mv[0], kZero)) {
                // Saves the vector bits; the prediction built at vector zero is the one the
                // decoder uses for this type.
                mb.flags = mpv::kMbPattern; // coded with no motion compensation
            } else if (!intra) {
                mb.flags |= mpv::kMbPattern;
            }
            if (!intra && mb.cbp == 0)
                mb.flags &= ~mpv::kMbPattern;
            // A new quantiser can be sent only along with coefficients. Otherwise the code falls
            // back to the one in force, so the average counts the scale the decoder really holds.
            if ((intra || (mb.flags & mpv::kMbPattern)) && mb.quantCode != s.quantCode)
                mb.flags |= mpv::kMbQuant;
            else
                mb.quantCode = s.quantCode;
            if (skip) {
                ++skipped;
                // Skipping leaves s.lastAddress alone, which is how the stream shows it: with 4
                // coded, 5 and 6 skipped and 7 coded, the next increment is 3. The predictors
                // still change as in the decoder: DC is reset, and the vector is cleared in P
                // pictures but kept in B pictures.
                s.dcPred[0] = s.dcPred[1] = s.dcPred[2] = 128 << cfg.intraDcPrecision;
                if (job.type == MPV_PICTURE_P)
                    s.pmv[0] = kZero;
            } else {
                PutMacroblock(bw, job, mbx, mb, s);
                quantSum += QuantiserScale(mb.quantCode, nl);
                ++coded;
            }
            // Done for skipped macroblocks too, since later pictures may predict from any part of
            // this one.
            if (job.recon) {
                const uint8_t* pred[3] = {predY_, predCb_, predCr_};
                Reconstruct(job, mbx, mby, mb, pred);
            }
        }
    }
    // Fills up the last byte, because the start code that follows must begin on a byte boundary.
    bw.Align();
    *avgQuant = coded ? quantSum / coded : 2.0;
    counters.skippedMacroblocks += skipped;
    counters.quantiserSum += (uint64_t)quantSum;
    counters.codedMacroblocks += (uint32_t)coded;
}
