#include "mpaudio/mpaudio.h"

#include "tables.h"

namespace mpaudio {

using namespace detail;

bool ParseFrameHeader(const uint8_t* p, FrameInfo* info)
{
    // 12 sync bits and ID 1 (MPEG-1); layer code 0 is reserved, bit-rate index 0 is the free format (no
    // length to go by) and 15 forbidden, sampling code 3 reserved.
    if (!p || p[0] != 0xFF || (p[1] & 0xF8) != 0xF8)
        return false;
    const int layerCode = (p[1] >> 1) & 3;
    const int rateIndex = p[2] >> 4;
    const int rateCode = (p[2] >> 2) & 3;
    if (layerCode == 0 || rateIndex == 0 || rateIndex == 15 || rateCode == 3)
        return false;
    FrameInfo f;
    f.layer = 4 - layerCode;
    f.crc = (p[1] & 1) == 0;
    f.bitRateKbps = kBitRateKbps[f.layer - 1][rateIndex];
    f.sampleRateHz = kSampleRateHz[rateCode];
    f.padding = ((p[2] >> 1) & 1) != 0;
    f.mode = (ChannelMode)(p[3] >> 6);
    f.modeExtension = (p[3] >> 4) & 3;
    f.channels = f.mode == ChannelMode::Mono ? 1 : 2;
    f.samplesPerChannel = f.layer == 1 ? 384 : 1152;
    f.frameBytes = FrameBytes(f.layer == 1 ? 1 : 2, f.bitRateKbps, f.sampleRateHz, f.padding);
    if (info)
        *info = f;
    return true;
}

} // namespace mpaudio
