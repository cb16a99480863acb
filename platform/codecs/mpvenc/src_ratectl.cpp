#include "ratectl.h"

#include <math.h>

namespace
{
// Relative weights of P and B pictures against I pictures at equal quality.
const double kWeightP = 1.0;
const double kWeightB = 1.4;
// The share of the decoder's starting buffer level kept by stuffing (the rest is spent on the first groups).
const double kSpendableShare = 0.6;
} // namespace

void MpvRateControl::Init(const MpvEncoderConfig& c, int macroblocks, double pictureRate)
{
    variable_ = c.variableRate;
    bitRate_ = (double)c.bitRate;
    pictureBits_ = bitRate_ / pictureRate;
    vbvBits_ = (double)c.vbvBufferSize * 16384.0;
    // The level the decoder's buffer is filled to before the first picture is removed, and kept at by stuffing:
    // close to full, yet short enough in time for the 16-bit vbv_delay (0.728 s).
    double startFullness = vbvBits_ * 0.9;
    if (startFullness > bitRate_ * 0.7)
        startFullness = bitRate_ * 0.7;
    buffer_ = variable_ ? vbvBits_ : startFullness;
    // Stuffing keeps the buffer at or below this level; the first groups may spend what the decoder held
    // beyond it before the first picture, so the stream starts as well as it goes on.
    targetFullness_ = startFullness * kSpendableShare;
    macroblocks_ = macroblocks;
    // How far the virtual buffer may run from the target before the quantiser doubles: ten pictures' bits
    // keep the quantiser steady across a picture, which costs less quality than following the target closely.
    reaction_ = 10.0 * pictureBits_;
    complexity_[MPV_PICTURE_I] = 160.0 * bitRate_ / 115.0;
    complexity_[MPV_PICTURE_P] = 60.0 * bitRate_ / 115.0;
    complexity_[MPV_PICTURE_B] = 42.0 * bitRate_ / 115.0;
    // The first quantiser follows the bits a sample gets: about 3 (6 on the quantiser_scale) at 0.4 bit per
    // sample, coarser as the rate falls.
    const double bitsPerSample = pictureBits_ / ((double)macroblocks * 384.0);
    double firstQuantiser = 1.2 / (bitsPerSample > 0.01 ? bitsPerSample : 0.01);
    if (firstQuantiser < 2)
        firstQuantiser = 2;
    if (firstQuantiser > 16)
        firstQuantiser = 16;
    virtualBuffer_[MPV_PICTURE_I] = firstQuantiser * reaction_ / 31.0;
    virtualBuffer_[MPV_PICTURE_P] = kWeightP * virtualBuffer_[MPV_PICTURE_I];
    virtualBuffer_[MPV_PICTURE_B] = kWeightB * virtualBuffer_[MPV_PICTURE_I];
    // Quantisers here are in units of half the quantiser_scale (1 to 31 on the linear scale; the non-linear
    // scale reaches 56).
    maxQuantiser_ = c.mpeg1 ? 31 : 56;
    static const int kVbrDefaults[3] = {4, 5, 6};
    for (int t = 0; t < 3; ++t)
        vbrQuantiser_[t] = c.vbrQuantiser[t] > 0 ? c.vbrQuantiser[t] : kVbrDefaults[t];
    remaining_ = variable_ ? 0 : startFullness - targetFullness_;
}

void MpvRateControl::StartGroup(int pictures, int pCount, int bCount)
{
    remaining_ += pictureBits_ * pictures;
    pLeft_ = pCount;
    bLeft_ = bCount;
}

void MpvRateControl::StartPicture(MpvPictureType type, double scale)
{
    type_ = type;
    scale_ = scale;
    const double xi = complexity_[0], xp = complexity_[1], xb = complexity_[2];
    double t;
    switch (type) {
    case MPV_PICTURE_I:
        t = remaining_ / (1.0 + pLeft_ * xp / (xi * kWeightP) + bLeft_ * xb / (xi * kWeightB));
        break;
    case MPV_PICTURE_P:
        t = remaining_ / (pLeft_ + bLeft_ * kWeightP * xb / (kWeightB * xp));
        break;
    default:
        t = remaining_ / (bLeft_ + pLeft_ * kWeightB * xp / (kWeightP * xb));
        break;
    }
    if (!(t > pictureBits_ / 8.0))
        t = pictureBits_ / 8.0;
    // The picture must be in the decoder's buffer whole when it is removed.
    hardLimit_ = buffer_ - 2048.0;
    if (t > hardLimit_ * 0.8)
        t = hardLimit_ * 0.8;
    target_ = t;
}

double MpvRateControl::MacroblockQuantiser(int index, double bitsSoFar) const
{
    double q;
    if (variable_) {
        q = vbrQuantiser_[type_];
        // Below half full the decoder's buffer is running down: coarser pictures until it recovers.
        double half = vbvBits_ * 0.5;
        if (buffer_ < half)
            q *= half / (buffer_ > vbvBits_ * 0.05 ? buffer_ : vbvBits_ * 0.05);
    } else {
        double fullness = virtualBuffer_[type_] + bitsSoFar - target_ * index / macroblocks_;
        q = fullness * 31.0 / reaction_;
    }
    q *= scale_;
    if (q < 1.0)
        q = 1.0;
    if (q > maxQuantiser_)
        q = maxQuantiser_;
    return 2.0 * q;
}

bool MpvRateControl::MustEconomise(int index, double bitsSoFar, int minBitsPerMacroblock,
                                   int macroblocksPerRow) const
{
    // What the rest of the picture costs at the least: its macroblocks, the slice headers of the rows left
    // (with the two macroblocks each row must code), and the alignment at the end.
    const int left = macroblocks_ - index;
    const int rows = (left + macroblocksPerRow - 1) / macroblocksPerRow;
    double reserve = (double)left * minBitsPerMacroblock + rows * 96.0 + 1024.0;
    return bitsSoFar + reserve > hardLimit_;
}

uint64_t MpvRateControl::EndPicture(MpvPictureType type, double bits, double averageQuantiser)
{
    double q = averageQuantiser / 2.0;
    complexity_[type] = bits * (q > 0.5 ? q : 0.5);
    virtualBuffer_[type] += bits - target_;
    if (virtualBuffer_[type] < 0)
        virtualBuffer_[type] = 0;
    remaining_ -= bits;
    if (type == MPV_PICTURE_P && pLeft_ > 0)
        --pLeft_;
    if (type == MPV_PICTURE_B && bLeft_ > 0)
        --bLeft_;
    buffer_ = buffer_ - bits + pictureBits_;
    uint64_t stuffing = 0;
    if (variable_) {
        if (buffer_ > vbvBits_)
            buffer_ = vbvBits_; // the channel stops while the buffer is full
    } else if (buffer_ > targetFullness_) {
        stuffing = (uint64_t)ceil((buffer_ - targetFullness_) / 8.0) * 8;
        buffer_ -= (double)stuffing;
        remaining_ -= (double)stuffing;
    }
    return stuffing;
}

uint32_t MpvRateControl::VbvDelay() const
{
    if (variable_)
        return 0xFFFF;
    double ticks = buffer_ * 90000.0 / bitRate_;
    if (ticks < 0)
        ticks = 0;
    if (ticks > 65534)
        ticks = 65534;
    return (uint32_t)ticks;
}
