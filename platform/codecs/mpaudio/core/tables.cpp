#include "tables.h"

namespace mpaudio {
namespace detail {

// Index 0 is the free format and 15 is forbidden; neither gives a frame length.
const int kBitRateKbps[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};

const int kSampleRateHz[3] = {44100, 48000, 32000};

const float kScaleFactor[kScaleFactorCount] = {
    2.000000000e+00f, 1.587401052e+00f, 1.259921050e+00f, 1.000000000e+00f, 7.937005260e-01f, 6.299605249e-01f,
    5.000000000e-01f, 3.968502630e-01f, 3.149802625e-01f, 2.500000000e-01f, 1.984251315e-01f, 1.574901312e-01f,
    1.250000000e-01f, 9.921256575e-02f, 7.874506562e-02f, 6.250000000e-02f, 4.960628287e-02f, 3.937253281e-02f,
    3.125000000e-02f, 2.480314144e-02f, 1.968626640e-02f, 1.562500000e-02f, 1.240157072e-02f, 9.843133202e-03f,
    7.812500000e-03f, 6.200785359e-03f, 4.921566601e-03f, 3.906250000e-03f, 3.100392680e-03f, 2.460783301e-03f,
    1.953125000e-03f, 1.550196340e-03f, 1.230391650e-03f, 9.765625000e-04f, 7.750981699e-04f, 6.151958251e-04f,
    4.882812500e-04f, 3.875490850e-04f, 3.075979126e-04f, 2.441406250e-04f, 1.937745425e-04f, 1.537989563e-04f,
    1.220703125e-04f, 9.688727124e-05f, 7.689947814e-05f, 6.103515625e-05f, 4.844363562e-05f, 3.844973907e-05f,
    3.051757812e-05f, 2.422181781e-05f, 1.922486954e-05f, 1.525878906e-05f, 1.211090890e-05f, 9.612434768e-06f,
    7.629394531e-06f, 6.055454452e-06f, 4.806217384e-06f, 3.814697266e-06f, 3.027727226e-06f, 2.403108692e-06f,
    1.907348633e-06f, 1.513863613e-06f, 1.201554346e-06f,
};

// Classes 0..16 are Layer II's; class 17 is Layer I's three steps, which it codes in two bits without grouping.
// The ratios are those a uniform quantiser of that many steps gives a full-range signal; the encoder's bit
// allocation weighs them against the signal-to-mask ratio.
const QuantClass kQuantClass[kQuantClassCount] = {
    {3, 5, true, 7.00f},         {5, 7, true, 11.00f},        {7, 3, false, 16.00f},
    {9, 10, true, 20.84f},       {15, 4, false, 25.28f},      {31, 5, false, 31.59f},
    {63, 6, false, 37.75f},      {127, 7, false, 43.84f},     {255, 8, false, 49.89f},
    {511, 9, false, 55.93f},     {1023, 10, false, 61.96f},   {2047, 11, false, 67.98f},
    {4095, 12, false, 74.01f},   {8191, 13, false, 80.03f},   {16383, 14, false, 86.05f},
    {32767, 15, false, 92.01f},  {65535, 16, false, 98.01f},  {3, 2, false, 7.00f},
};

// Allocation rows by the classes they reach (-1: the subband is not transmitted).
static const AllocRow kRowLow3 = {4, {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
static const AllocRow kRowMid = {4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
static const AllocRow kRowHigh = {3, {-1, 0, 1, 2, 3, 4, 5, 16}};
static const AllocRow kRowTop = {2, {-1, 0, 1, 16}};
static const AllocRow kRowLowRate = {4, {-1, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
static const AllocRow kRowLowRateHigh = {3, {-1, 0, 1, 3, 4, 5, 6, 7}};
// Layer I: allocation a codes a + 1 bits per sample; 15 is forbidden.
static const AllocRow kRowLayer1 = {4, {-1, 17, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1}};

#define R3 &kRowLow3
#define RM &kRowMid
#define RH &kRowHigh
#define RT &kRowTop
#define RL &kRowLowRate
#define RLH &kRowLowRateHigh
#define R1 &kRowLayer1

// Table A: 48 kHz from 56 kbit/s per channel, the other rates from 56 to 80 kbit/s per channel.
static const AllocTable kTableA = {27, {R3, R3, R3, RM, RM, RM, RM, RM, RM, RM, RM, RH, RH, RH, RH, RH, RH, RH, RH,
                                        RH, RH, RH, RH, RT, RT, RT, RT}};
// Table B: 44.1 and 32 kHz from 96 kbit/s per channel.
static const AllocTable kTableB = {30, {R3, R3, R3, RM, RM, RM, RM, RM, RM, RM, RM, RH, RH, RH, RH, RH, RH, RH, RH,
                                        RH, RH, RH, RH, RT, RT, RT, RT, RT, RT, RT}};
// Table C: 48 and 44.1 kHz up to 48 kbit/s per channel.
static const AllocTable kTableC = {8, {RL, RL, RLH, RLH, RLH, RLH, RLH, RLH}};
// Table D: 32 kHz up to 48 kbit/s per channel.
static const AllocTable kTableD = {12, {RL, RL, RLH, RLH, RLH, RLH, RLH, RLH, RLH, RLH, RLH, RLH}};
static const AllocTable kTableLayer1 = {32, {R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1,
                                             R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1, R1}};

#undef R3
#undef RM
#undef RH
#undef RT
#undef RL
#undef RLH
#undef R1

const AllocTable& Layer2Table(int sampleRateHz, int perChannelKbps)
{
    if ((sampleRateHz == 48000 && perChannelKbps >= 56) || (perChannelKbps >= 56 && perChannelKbps <= 80))
        return kTableA;
    if (sampleRateHz != 48000 && perChannelKbps >= 96)
        return kTableB;
    if (sampleRateHz != 32000 && perChannelKbps <= 48)
        return kTableC;
    return kTableD;
}

const AllocTable& Layer1Table() { return kTableLayer1; }

// Layer I counts in four-byte slots of 12 x 32 samples' worth; Layer II in bytes of 1152 samples' worth.
void FramePadding(int layer, int bitRateKbps, int sampleRateHz, int* paddingRemainder, int* paddingModulus)
{
    const int perSlot = layer == 1 ? 12000 : 144000;
    *paddingRemainder = (int)((int64_t)perSlot * bitRateKbps % sampleRateHz);
    *paddingModulus = sampleRateHz;
}

int FrameBytes(int layer, int bitRateKbps, int sampleRateHz, bool padding)
{
    if (layer == 1)
        return (12000 * bitRateKbps / sampleRateHz + (padding ? 1 : 0)) * 4;
    return 144000 * bitRateKbps / sampleRateHz + (padding ? 1 : 0);
}

} // namespace detail
} // namespace mpaudio
