/*
 * Turns the bits of one slice into pixels of the current frame. DecodeSlice builds a SliceDecoder
 * for the unit, and Run walks the macroblock addresses, sending the gaps to SkipMacroblock and the
 * coded ones to DecodeMacroblock, which reads modes and vectors, predicts, and then puts or adds
 * the transformed blocks. The DC predictors, vector predictors and quantiser scale carry over from
 * one macroblock to the next, so the bits must be read strictly in order. A failure ends the
 * slice, and macroblocks not marked in mbDone are left for concealment.
 */
#include "decoder_impl.h"
#include "idct.h"
#include "motion.h"
#include "vlc.h"

#include <cstdlib>
#include <cstring>

namespace mpvdec
{
namespace
{

using mpv::kMbIntra;
using mpv::kMbMotionBackward;
using mpv::kMbMotionForward;
using mpv::kMbPattern;
using mpv::kMbQuant;

inline int Saturate(int v)
{
    return v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
}

// Serves one slice only: its references point into the decoder, whose cur frame must be set, and
// its predictors start afresh. block_ must be all zero when a block starts, because the block
// functions store just the coded coefficients and clear nothing themselves.
class SliceDecoder
{
  public:
    explicit SliceDecoder(Decoder::Impl& d);
    bool Run(const uint8_t* unit, size_t size);

  private:
    bool ReadQuantiser();
    bool DecodeMacroblock(int addr);
    bool SkipMacroblock(int addr);
    bool ReadMotionVectors(int s, Motion& m);
    bool ReadVector(int r, int s, Motion& m, bool fieldFormat, bool dualPrime, int* dmv);
    void DeriveDualPrime(Motion& m, const int* dmv) const;
    bool DecodeIntraBlock(int b, uint8_t* dst, int stride);
    bool DecodeNonIntraBlock(int b, uint8_t* dst, int stride);
    bool ReadEscape(int* run, int* level);
    // Stores a dequantised coefficient (its magnitude, the sign of `level`) and returns the stored value.
    int Store(int pos, int level, int magnitude)
    {
        // For MPEG-1, a level of -3 with magnitude 24 gives -24 and is stored as -23. The callers
        // xor the result into their parity, so it must be the value after saturation.
        int v = level < 0 ? -magnitude : magnitude;
        if (!mpeg2_ && v != 0 && (v & 1) == 0)
            v += v > 0 ? -1 : 1; // MPEG-1 keeps every reconstructed coefficient odd
        v = Saturate(v);
        block_[pos] = int16_t(v);
        return v;
    }
    void BlockTarget(int b, int mbX, int mbY, int dctType, uint8_t** dst, int* stride) const;
    void ResetDc();
    void ResetPmv() { std::memset(pmv_, 0, sizeof(pmv_)); }

    Decoder::Impl& d_;
    const VlcTables& t_;
    const PictureHeader& ph_;
    const Sequence& seq_;
    BitReader br_;
    const bool mpeg2_;
    const bool framePicture_;
    const int parity_;
    const uint8_t* scan_;
    const VlcLookup* mbType_;
    uint8_t* planes_[3]; // the current picture (a field of the frame for a field picture)
    int strides_[3];
    int qscale_ = 0; // quantiser_scale in MPEG-2 terms (twice MPEG-1's)
    int dcPred_[3];
    // Indexed by vector (first or second), direction (forward or backward) and component
    // (horizontal or vertical).
    int pmv_[2][2][2];
    // The motion of the last non-intra macroblock decoded, for skipped ones in B pictures;
    // prevValid_ is false at the start of a slice and after an intra macroblock.
    Motion prev_;
    bool prevValid_ = false;
    alignas(16) int16_t block_[64];
};

SliceDecoder::SliceDecoder(Decoder::Impl& d)
    : d_(d), t_(Tables()), ph_(d.ph), seq_(d.seq), mpeg2_(d.seq.mpeg2),
      framePicture_(d.ph.structure == kFramePicture), parity_(d.ph.structure == kBottomField ? 1 : 0),
      scan_(d.ph.alternateScan ? mpv::kAlternateScan : mpv::kZigzagScan)
{
    mbType_ =
        ph_.codingType == kPictureI ? &t_.mbTypeI : (ph_.codingType == kPictureP ? &t_.mbTypeP : &t_.mbTypeB);
    for (int c = 0; c < 3; ++c) {
        // A bottom field starts one line down and both fields step two lines at a time, so the
        // block code can treat a field like a picture of half the height.
        planes_[c] = d.cur->planes[c] + (parity_ && !framePicture_ ? d.cur->strides[c] : 0);
        strides_[c] = d.cur->strides[c] * (framePicture_ ? 1 : 2);
    }
    std::memset(block_, 0, sizeof(block_));
}

void SliceDecoder::ResetDc()
{
    // Each precision leads to the same mid-grey: 128 << 3 at precision 0 and 1024 << 0 at
    // precision 3 both become 1024 in DecodeIntraBlock.
    int v = 1 << (ph_.intraDcPrecision + 7);
    dcPred_[0] = dcPred_[1] = dcPred_[2] = v;
}

bool SliceDecoder::ReadQuantiser()
{
    int code = int(br_.Get(5));
    if (code == 0)
        return false;
    qscale_ = mpeg2_ && ph_.qScaleType ? mpv::kNonLinearQuantiserScale[code] : 2 * code;
    return true;
}

bool SliceDecoder::Run(const uint8_t* unit, size_t size)
{
    br_.Init(unit + 4, size - 4);
    // The last byte of the start code is the row number plus one, so code 1 is row 0.
    const int row = unit[3] - 1;
    const int mbWidth = seq_.mbWidth;
    const int mbCount = mbWidth * d_.mbRows;
    if (row >= d_.mbRows || !ReadQuantiser())
        return false;
    if (mpeg2_) {
        if (br_.GetBit()) {
            br_.Skip(8); // intra_slice, reserved bits
            while (br_.GetBit())
                br_.Skip(8);
        }
    } else {
        while (br_.GetBit())
            br_.Skip(8);
    }
    ResetDc();
    ResetPmv();
    prevValid_ = false;
    // One before the row's first macroblock: with 45 per row, row 2 starts at 89 and an increment
    // of 1 leads to 90.
    int addr = row * mbWidth - 1;
    bool first = true;
    for (;;) {
        int increment = 0;
        for (;;) {
            int v;
            if (!ReadVlc(br_, t_.mbAddressIncrement, &v) || increment > mbCount)
                return false;
            if (v == mpv::kMbaEscape)
                increment += 33;
            else if (v != mpv::kMbaStuffing) {
                increment += v;
                break;
            }
        }
        // The first increment only sets the starting column; macroblocks before it are not skipped
        // ones and stay unmarked. A later increment of 3 means two skipped macroblocks and then a
        // coded one.
        if (first) {
            first = false;
        } else {
            for (int k = 1; k < increment; ++k)
                if (addr + k >= mbCount || !SkipMacroblock(addr + k))
                    return false;
        }
        addr += increment;
        if (addr >= mbCount || !DecodeMacroblock(addr) || br_.Overrun())
            return false;
        // Marked only after the overrun test, so a macroblock read from beyond the unit's end is
        // concealed.
        d_.mbDone[addr] = 1;
        // A slice ends where 23 zero bits (the next start code's prefix, or stuffing) follow.
        if (br_.Position() >= br_.SizeBits() || br_.Peek(23) == 0)
            return true;
    }
}

void SliceDecoder::BlockTarget(int b, int mbX, int mbY, int dctType, uint8_t** dst, int* stride) const
{
    if (b < 4) {
        const int s = strides_[0];
        const int x = mbX * 16 + (b & 1) * 8;
        if (dctType) {
            *dst = planes_[0] + size_t(mbY * 16 + (b >> 1)) * s + x;
            *stride = s * 2;
        } else {
            *dst = planes_[0] + size_t(mbY * 16 + (b >> 1) * 8) * s + x;
            *stride = s;
        }
    } else {
        const int c = b - 3;
        *dst = planes_[c] + size_t(mbY * 8) * strides_[c] + mbX * 8;
        *stride = strides_[c];
    }
}

bool SliceDecoder::DecodeMacroblock(int addr)
{
    const int mbX = addr % seq_.mbWidth, mbY = addr / seq_.mbWidth;
    int flags;
    if (!ReadVlc(br_, *mbType_, &flags))
        return false;
    Motion m;
    m.flags = flags;
    const bool intra = flags & kMbIntra;
    m.type = framePicture_ ? kMotionFrame : kMotionField;
    int dctType = 0;
    if (mpeg2_) {
        if (flags & (kMbMotionForward | kMbMotionBackward)) {
            if (!framePicture_ || !ph_.framePredFrameDct) {
                m.type = int(br_.Get(2));
                // Type 0 is reserved; dual prime predicts from one direction and exists in P pictures only.
                if (m.type == 0 || (m.type == kMotionDualPrime && ph_.codingType != kPictureP))
                    return false;
            }
        }
        if (framePicture_ && !ph_.framePredFrameDct && (intra || (flags & kMbPattern)))
            dctType = int(br_.GetBit());
    }
    if ((flags & kMbQuant) && !ReadQuantiser())
        return false;

    if (intra) {
        if (ph_.concealmentMotionVectors) {
            // The concealment vectors predict nothing here; reading them moves past their bits and
            // updates the predictors for the next macroblock.
            if (!ReadMotionVectors(0, m))
                return false;
            br_.Skip(1); // marker
        } else {
            ResetPmv();
        }
        prevValid_ = false;
        for (int b = 0; b < 6; ++b) {
            uint8_t* dst;
            int stride;
            BlockTarget(b, mbX, mbY, dctType, &dst, &stride);
            if (!DecodeIntraBlock(b, dst, stride))
                return false;
        }
        return true;
    }

    ResetDc();
    if ((flags & kMbMotionForward) && !ReadMotionVectors(0, m))
        return false;
    if ((flags & kMbMotionBackward) && !ReadMotionVectors(1, m))
        return false;
    if (ph_.codingType == kPictureP && !(flags & kMbMotionForward)) {
        // No motion compensation: predicted from the co-located area (the same-parity field of a field
        // picture).
        ResetPmv();
        m.flags |= kMbMotionForward;
        m.type = framePicture_ ? kMotionFrame : kMotionField;
        m.fieldSelect[0][0] = parity_;
    }
    int cbp = 0;
    if ((flags & kMbPattern) && !ReadVlc(br_, t_.codedBlockPattern, &cbp))
        return false;
    // Prediction fills the macroblock first, because DecodeNonIntraBlock adds its residual to the
    // pixels already there.
    PredictMacroblock(d_, mbX, mbY, m);
    for (int b = 0; b < 6; ++b) {
        // Block 0 is the highest of six bits: a pattern of 36 is 32 + 4 and codes blocks 0 and 3.
        if (!(cbp & (32 >> b)))
            continue;
        uint8_t* dst;
        int stride;
        BlockTarget(b, mbX, mbY, dctType, &dst, &stride);
        if (!DecodeNonIntraBlock(b, dst, stride))
            return false;
    }
    prev_ = m;
    prevValid_ = true;
    return true;
}

bool SliceDecoder::SkipMacroblock(int addr)
{
    ResetDc();
    Motion m;
    if (ph_.codingType == kPictureP) {
        // A skip clears the vector predictors in a P picture but leaves them in a B picture, where
        // they are the vectors used.
        ResetPmv();
        m.flags = kMbMotionForward;
        m.type = framePicture_ ? kMotionFrame : kMotionField;
        m.fieldSelect[0][0] = parity_;
    } else if (ph_.codingType == kPictureB && prevValid_) {
        // A skipped B macroblock keeps the previous one's directions and predicts from the vector predictors:
        // frame-based in a frame picture, from the fields of the current one's parity in a field picture.
        m.flags = prev_.flags & (kMbMotionForward | kMbMotionBackward);
        m.type = framePicture_ ? kMotionFrame : kMotionField;
        for (int s = 0; s < 2; ++s) {
            m.fieldSelect[0][s] = parity_;
            // MPEG-1 full-pel predictors are stored in whole pixels, so they are doubled to the
            // half-pixel units of mv.
            for (int t = 0; t < 2; ++t)
                m.mv[0][s][t] = (!mpeg2_ && ph_.fullPel[s]) ? pmv_[0][s][t] * 2 : pmv_[0][s][t];
        }
    } else {
        return false;
    }
    PredictMacroblock(d_, addr % seq_.mbWidth, addr / seq_.mbWidth, m);
    d_.mbDone[addr] = 1;
    return true;
}

bool SliceDecoder::ReadMotionVectors(int s, Motion& m)
{
    int count = 1;
    bool fieldFormat = false, dualPrime = false;
    if (mpeg2_) {
        if (framePicture_) {
            if (m.type == kMotionField) {
                count = 2;
                fieldFormat = true;
            } else if (m.type == kMotionDualPrime) {
                fieldFormat = dualPrime = true;
            }
        } else {
            fieldFormat = true;
            if (m.type == kMotion16x8)
                count = 2;
            else if (m.type == kMotionDualPrime)
                dualPrime = true;
        }
    }
    int dmv[2] = {0, 0};
    if (count == 1) {
        if (fieldFormat && !dualPrime)
            m.fieldSelect[0][s] = int(br_.GetBit());
        if (!ReadVector(0, s, m, fieldFormat, dualPrime, dmv))
            return false;
        // With one vector both predictors take its value, so a following macroblock with two
        // vectors predicts its second one from it.
        pmv_[1][s][0] = pmv_[0][s][0];
        pmv_[1][s][1] = pmv_[0][s][1];
    } else {
        m.fieldSelect[0][s] = int(br_.GetBit());
        if (!ReadVector(0, s, m, fieldFormat, false, dmv))
            return false;
        m.fieldSelect[1][s] = int(br_.GetBit());
        if (!ReadVector(1, s, m, fieldFormat, false, dmv))
            return false;
    }
    if (dualPrime)
        DeriveDualPrime(m, dmv);
    return true;
}

bool SliceDecoder::ReadVector(int r, int s, Motion& m, bool fieldFormat, bool dualPrime, int* dmv)
{
    for (int t = 0; t < 2; ++t) {
        const int fCode = ph_.fCode[s][t];
        int code;
        if (!ReadVlc(br_, t_.motionCode, &code))
            return false;
        if (code != 0 && br_.GetBit())
            code = -code;
        const int rSize = fCode - 1;
        const int residual = (rSize > 0 && code != 0) ? int(br_.Get(rSize)) : 0;
        if (dualPrime && !ReadVlc(br_, t_.dmVector, &dmv[t]))
            return false;
        const int f = 1 << rSize;
        int delta = code;
        if (f != 1 && code != 0) {
            // With fCode 3, f is 4: code 3 and residual 2 give (3 - 1) * 4 + 2 + 1 = 11, and code
            // -3 gives -11.
            delta = (std::abs(code) - 1) * f + residual + 1;
            if (code < 0)
                delta = -delta;
        }
        // A field vector of a frame picture is predicted from (and stored as) its frame-sampled value.
        const bool fieldOfFrame = fieldFormat && t == 1 && framePicture_;
        // For such a field vector a stored 10 predicts as 5; with a delta of 3 the vector is 8 and
        // 16 is stored.
        int v = (fieldOfFrame ? pmv_[r][s][t] >> 1 : pmv_[r][s][t]) + delta;
        // Vectors wrap modulo 32 * f, so a delta can reach the whole range from any predictor:
        // with f = 1, 14 + 5 = 19 becomes -13.
        if (v < -16 * f)
            v += 32 * f;
        else if (v > 16 * f - 1)
            v -= 32 * f;
        pmv_[r][s][t] = fieldOfFrame ? v * 2 : v;
        m.mv[r][s][t] = (!mpeg2_ && ph_.fullPel[s]) ? v * 2 : v;
    }
    return true;
}

// The opposite-parity vectors of dual prime: the same-parity vector scaled by the fields' distance, plus the
// transmitted differential and half a field line toward the other parity.
void SliceDecoder::DeriveDualPrime(Motion& m, const int* dmv) const
{
    const int* v = m.mv[0][0];
    // Halves round away from zero: at distance 1, 5 gives 3 and -5 gives -3.
    auto scaled = [](int value, int distance) { return (value * distance + (value > 0 ? 1 : 0)) >> 1; };
    if (framePicture_) {
        // With the top field first, the top field comes one field period after the older frame's
        // bottom field, and the bottom field three after its top field; the other order swaps the
        // two distances.
        const int topFromBottom = ph_.topFieldFirst ? 1 : 3;
        const int bottomFromTop = ph_.topFieldFirst ? 3 : 1;
        m.dualPrime[0][0] = scaled(v[0], topFromBottom) + dmv[0];
        m.dualPrime[0][1] = scaled(v[1], topFromBottom) + dmv[1] - 1;
        m.dualPrime[1][0] = scaled(v[0], bottomFromTop) + dmv[0];
        m.dualPrime[1][1] = scaled(v[1], bottomFromTop) + dmv[1] + 1;
    } else {
        m.dualPrime[0][0] = scaled(v[0], 1) + dmv[0];
        m.dualPrime[0][1] = scaled(v[1], 1) + dmv[1] + (parity_ ? 1 : -1);
    }
}

bool SliceDecoder::ReadEscape(int* run, int* level)
{
    *run = int(br_.Get(6));
    if (mpeg2_) {
        int v = int(br_.Get(12));
        *level = v & 0x800 ? v - 4096 : v;
    } else {
        int v = int(br_.Get(8));
        // A first byte of 0 or 128 announces a second one for larger levels: 0, 200 gives 200, and
        // 128, 56 gives -200.
        if (v == 0)
            *level = int(br_.Get(8));
        else if (v == 128)
            *level = int(br_.Get(8)) - 256;
        else
            *level = v > 127 ? v - 256 : v;
    }
    return *level != 0;
}

bool SliceDecoder::DecodeIntraBlock(int b, uint8_t* dst, int stride)
{
    const int cc = b < 4 ? 0 : b - 3;
    int size;
    if (!ReadVlc(br_, cc ? t_.dcSizeChroma : t_.dcSizeLuma, &size))
        return false;
    int diff = 0;
    if (size) {
        int bits = int(br_.Get(size));
        // A leading 1 bit means a positive difference: with size 3, bits 110 give 6, while 001
        // gives 1 + 1 - 8 = -6.
        diff = (bits >> (size - 1)) ? bits : bits + 1 - (1 << size);
    }
    dcPred_[cc] += diff;
    int dc = Saturate(dcPred_[cc] << (3 - ph_.intraDcPrecision));
    block_[0] = int16_t(dc);
    int parity = dc;
    const uint8_t* w = seq_.intraMatrix;
    const DctLookup& table = (mpeg2_ && ph_.intraVlcFormat) ? t_.dctOne : t_.dctZero;
    // Starts at the DC position, so that run 0 puts the first AC coefficient at index 1.
    int i = 0;
    bool ac = false;
    for (;;) {
        const DctEntry& e = PeekDct(br_, table);
        int run, level;
        if (e.run == mpv::kDctEndOfBlock) {
            br_.Skip(e.length);
            break;
        }
        if (e.run == kDctInvalid)
            return false;
        if (e.run == mpv::kDctEscape) {
            br_.Skip(e.length);
            if (!ReadEscape(&run, &level))
                return false;
        } else {
            br_.Skip(e.length);
            run = e.run;
            level = br_.GetBit() ? -e.level : e.level;
        }
        i += run + 1;
        if (i > 63 || br_.Overrun())
            return false;
        const int pos = scan_[i];
        parity ^= Store(pos, level, std::abs(level) * w[pos] * qscale_ / 16);
        ac = true;
    }
    // The lowest bit of the xor tells whether the sum of the stored values is odd. A DC of 1024
    // alone is even, so coefficient 63 becomes 1 and the full transform is needed.
    if (mpeg2_ && (parity & 1) == 0) {
        block_[63] ^= 1; // mismatch control: the coefficients' sum is made odd
        ac = true;
    }
    if (ac)
        IdctPut(block_, dst, stride);
    else
        IdctDcPut(block_, dst, stride);
    return true;
}

bool SliceDecoder::DecodeNonIntraBlock(int b, uint8_t* dst, int stride)
{
    (void)b;
    const uint8_t* w = seq_.nonIntraMatrix;
    const DctLookup& table = t_.dctZero;
    // Starts before the DC position, which is coded here like the other coefficients.
    int i = -1;
    int parity = 0;
    bool onlyDc = true;
    bool firstCoefficient = true;
    for (;;) {
        int run, level;
        if (firstCoefficient && br_.Peek(1)) {
            // The first coefficient's "1s" is run 0, level 1 (end of block cannot come first).
            br_.Skip(1);
            run = 0;
            level = br_.GetBit() ? -1 : 1;
        } else {
            const DctEntry& e = PeekDct(br_, table);
            if (e.run == mpv::kDctEndOfBlock) {
                br_.Skip(e.length);
                break;
            }
            if (e.run == kDctInvalid)
                return false;
            br_.Skip(e.length);
            if (e.run == mpv::kDctEscape) {
                if (!ReadEscape(&run, &level))
                    return false;
            } else {
                run = e.run;
                level = br_.GetBit() ? -e.level : e.level;
            }
        }
        firstCoefficient = false;
        i += run + 1;
        if (i > 63 || br_.Overrun())
            return false;
        const int pos = scan_[i];
        // Level 3 with weight 16 and qscale_ 16 gives (2 * 3 + 1) * 16 * 16 / 32 = 56; the added 1
        // puts the value in the middle of its quantiser step.
        parity ^= Store(pos, level, (2 * std::abs(level) + 1) * w[pos] * qscale_ / 32);
        if (pos != 0)
            onlyDc = false;
    }
    if (mpeg2_ && (parity & 1) == 0) {
        block_[63] ^= 1;
        onlyDc = false;
    }
    if (onlyDc)
        IdctDcAdd(block_, dst, stride);
    else
        IdctAdd(block_, dst, stride);
    return true;
}

} // namespace

void Decoder::Impl::DecodeSlice(const uint8_t* data, size_t size)
{
    SliceDecoder slice(*this);
    // A failed slice loses just its remaining macroblocks: decoding resumes with the next slice
    // unit, and ConcealMissing fills the gap. cur is set here because BeginPicture cleared
    // skipPicture.
    if (!slice.Run(data, size)) {
        CountError();
        cur->damaged = true;
    }
}

} // namespace mpvdec
