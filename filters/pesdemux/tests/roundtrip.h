// Program streams written by the multiplexing loops (through the multiplexer's test feeder) from synthetic
// elementary streams, and what the splitter must give back from them, worked out by the multiplexer tests'
// own pack reader: the loop tests' round trips and the fuzz seeds.
#pragma once

#include "demuxharness.h"
#include "muxtestkit.h"

#include <vector>

namespace demuxtest
{

struct MuxedStream {
    bool mpeg2;
    int sectorSize; // the pack size: what pull mode reads
    std::vector<BYTE> video; // the elementary streams fed in
    std::vector<BYTE> audio;
    std::vector<BYTE> output;          // the program stream, closing 4-byte sample included
    std::vector<std::vector<BYTE>> units; // the packs as the multiplexer delivered them
    std::vector<muxtest::Pack> packs;
};

// width 720: 2048-byte MPEG-2 packs; 480: 2324-byte MPEG-2 packs; mpeg2 false: video-CD sectors. audioByte2
// 0: video only.
MuxedStream MuxStreams(bool mpeg2, int width, BYTE audioByte2, int audioFrameLength, int groups = 5);

// The samples the splitter must deliver for the stream, in order, with their times.
std::vector<OutSample> ExpectedSamples(const MuxedStream& m, const HarnessOptions& o);

} // namespace demuxtest
