// Synthetic elementary streams with pictures and groups of chosen sizes, and a reader of the program streams
// the loops write, for the loop tests.
#pragma once

#include "muxfeed.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace muxtest
{

struct Picture {
    int type; // 1 I, 2 P, 3 B
    int temporalReference;
    int size; // bytes from the picture start code to the next start code (at least 8)
};

struct Group {
    bool sequenceHeader = true;
    std::vector<Picture> pictures;
};

// n pictures of the given size: an I picture, then P pictures (temporal reference in decode order).
Group SimpleGroup(int pictures, int size);

// Groups, each behind a sequence header (with its extension for MPEG-2) when asked and a group header, and
// the sequence end code at the end. Group k starts at offsets[k] when offsets is given.
std::vector<BYTE> BuildVideo(bool mpeg2, int width, int frameRateCode, const std::vector<Group>& groups,
                             std::vector<size_t>* offsets = nullptr);
// The bytes in front of a group's first picture.
int GroupHeaderSize(bool mpeg2, bool sequenceHeader);

// MPEG-1 Layer II frames of one bit rate and sampling frequency (header byte 2), each length bytes long.
std::vector<BYTE> BuildAudio(int frames, BYTE byte2, int length);

struct Packet {
    BYTE id;
    int offset; // in the pack
    int length; // the whole packet
    bool hasPts = false;
    bool hasDts = false;
    bool hasStd = false;
    int64_t pts = 0;
    int64_t dts = 0;
    int headerDataLength = 0; // MPEG-2 PES
    int payloadOffset = 0;    // in the pack
    int payloadLength = 0;
};

struct Pack {
    size_t offset; // in the output
    int size;
    int64_t scr = -1;
    std::vector<Packet> packets;
    int end = 0; // offset just after the last packet
    const Packet* First() const { return packets.empty() ? nullptr : &packets[0]; }
};

// Splits the delivered bytes into packs (by the delivered samples) and reads their packets.
std::vector<Pack> ReadPacks(const MuxFeeder& feeder, bool mpeg2);
// The payload bytes of all packets of a stream, in order.
std::vector<BYTE> StreamPayload(const MuxFeeder& feeder, const std::vector<Pack>& packs, BYTE id);

std::string Hex(const BYTE* p, int n);

// Feeds the streams live (video by units, audio one frame per sample) and runs the loop the filter would
// choose.
DWORD RunFeeder(MuxFeeder* feeder, const std::vector<BYTE>& video, const std::vector<BYTE>* audio,
                int64_t framePeriod, int pieces = 1);

} // namespace muxtest
