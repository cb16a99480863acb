// Rate control: bit targets per picture from the group's remaining bits and each picture type's complexity,
// a quantiser per macroblock from a virtual buffer that tracks the target through the picture, and the model
// of the decoder's buffer (VBV) that bounds every picture, sets vbv_delay and, at constant rate, the stuffing
// that carries the rate when pictures come out small.
#pragma once

#include "mpvenc/mpvenc.h"

class MpvRateControl
{
  public:
    void Init(const MpvEncoderConfig& c, int macroblocks, double pictureRate);

    void StartGroup(int pictures, int pCount, int bCount);
    // Fixes the picture's target and its hard limit (the bits the decoder's buffer holds when the picture is
    // removed, less a margin); scale raises the quantiser for a picture coded again.
    void StartPicture(MpvPictureType type, double scale);
    // quantiser_scale for the macroblock (index in the picture) after bitsSoFar bits of the picture.
    double MacroblockQuantiser(int index, double bitsSoFar) const;
    // True when the rest of the picture must be coded as cheaply as possible to stay within the hard limit.
    bool MustEconomise(int index, double bitsSoFar, int minBitsPerMacroblock, int macroblocksPerRow) const;
    // Books the picture; returns the stuffing bits (a multiple of 8) to append after it.
    uint64_t EndPicture(MpvPictureType type, double bits, double averageQuantiser);

    uint32_t VbvDelay() const;
    double BufferBits() const { return buffer_; }
    double HardLimit() const { return hardLimit_; }

  private:
    bool variable_ = false;
    double bitRate_ = 0, pictureBits_ = 0, vbvBits_ = 0, targetFullness_ = 0;
    double remaining_ = 0;
    int pLeft_ = 0, bLeft_ = 0;
    double complexity_[3] = {0, 0, 0};
    double virtualBuffer_[3] = {0, 0, 0};
    double reaction_ = 0;
    int macroblocks_ = 0;
    double maxQuantiser_ = 62;
    double vbrQuantiser_[3] = {0, 0, 0};
    // The current picture.
    MpvPictureType type_ = MPV_PICTURE_I;
    double target_ = 0, hardLimit_ = 0, scale_ = 1;
    double buffer_ = 0; // decoder buffer level, in bits, when the next picture is removed
};
