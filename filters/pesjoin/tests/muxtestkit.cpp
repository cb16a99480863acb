/*
 * Builds MPEG video and audio streams from chosen picture and frame sizes, and takes apart the
 * packs that a MuxFeeder delivered. BuildVideo and BuildAudio make the input, and RunFeeder cuts
 * it into samples, queues them and runs the loop. After that, ReadPacks parses each delivered
 * sample as one pack, and StreamPayload uses the offsets found there to join one stream's bytes
 * again. The mpeg2 flag given to ReadPacks must match the loop that ran, because the two pack and
 * packet headers differ in layout.
 */
#include "muxtestkit.h"

#include <stdio.h>
#include <string.h>

namespace muxtest
{

Group SimpleGroup(int pictures, int size)
{
    Group g;
    for (int i = 0; i < pictures; i++)
        g.pictures.push_back(Picture{i == 0 ? 1 : 2, i, size});
    return g;
}

// Must agree with the arrays in BuildVideo: 12 bytes of sequence header, 10 more of extension for
// MPEG-2, and 8 of group header, so an MPEG-2 group with its sequence header has 30 bytes before
// the first picture.
int GroupHeaderSize(bool mpeg2, bool sequenceHeader)
{
    return (sequenceHeader ? (mpeg2 ? 22 : 12) : 0) + 8;
}

std::vector<BYTE> BuildVideo(bool mpeg2, int width, int frameRateCode, const std::vector<Group>& groups,
                             std::vector<size_t>* offsets)
{
    std::vector<BYTE> v;
    for (const Group& g : groups) {
        // Taken before the sequence header is appended, so the offset covers a group's headers as
        // well as its pictures.
        if (offsets)
            offsets->push_back(v.size());
        if (g.sequenceHeader) {
            BYTE seq[] = {0,
                          0,
                          1,
                          0xB3,
                          (BYTE)(width >> 4),
                          (BYTE)((width & 15) << 4 | 0x02),
                          0x40,
                          (BYTE)(0x20 | frameRateCode),
                          0x1D,
                          0x4C,
                          0x20,
                          0x00};
            v.insert(v.end(), seq, seq + sizeof(seq));
            if (mpeg2) {
                BYTE ext[] = {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
                v.insert(v.end(), ext, ext + sizeof(ext));
            }
        }
        BYTE gop[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
        v.insert(v.end(), gop, gop + sizeof(gop));
        for (const Picture& p : g.pictures) {
            size_t at = v.size();
            v.resize(at + p.size, 0x55); // filler that never forms a start code
            v[at] = 0;
            v[at + 1] = 0;
            v[at + 2] = 1;
            v[at + 3] = 0;
            // The temporal reference is 10 bits split over two bytes, followed by the 3-bit type:
            // reference 5 in a P picture gives 0x01, 0x57. The header overwrites the first 8
            // filler bytes, hence the minimum picture size.
            v[at + 4] = (BYTE)(p.temporalReference >> 2);
            v[at + 5] = (BYTE)((p.temporalReference & 3) << 6 | (p.type & 7) << 3 | 0x07);
            v[at + 6] = 0xFF;
            v[at + 7] = 0xF8;
        }
    }
    BYTE end[] = {0, 0, 1, 0xB7};
    v.insert(v.end(), end, end + sizeof(end));
    return v;
}

std::vector<BYTE> BuildAudio(int frames, BYTE byte2, int length)
{
    std::vector<BYTE> v;
    for (int i = 0; i < frames; i++) {
        size_t at = v.size();
        // The filler runs from 0x20 to 0x5F, so it cannot imitate the 0xFF of a frame sync, and
        // neighbouring frames differ. The length is not derived from byte2; the caller has to pass
        // a matching pair.
        v.resize(at + length, (BYTE)(0x20 + i % 64));
        v[at] = 0xFF;
        v[at + 1] = 0xFD;
        v[at + 2] = byte2;
        v[at + 3] = 0x04;
    }
    return v;
}

// Joins the 3, 15 and 15 bits of a 33-bit time stamp, skipping the prefix and the marker bits
// without checking them. For example, 21 00 01 1C 21 gives 28 * 128 + 16 = 3600.
static int64_t Stamp(const BYTE* p)
{
    return (int64_t)((p[0] >> 1) & 7) << 30 | (int64_t)p[1] << 22 | (int64_t)(p[2] >> 1) << 15 |
           (int64_t)p[3] << 7 | (p[4] >> 1);
}

// Without a pack start code the result has scr -1, end 0 and no packets, which a test can tell
// from a parsed pack.
static Pack ReadPack(const BYTE* p, int size, bool mpeg2)
{
    Pack pk;
    pk.size = size;
    if (size < 12 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA)
        return pk;
    int pos;
    if (mpeg2) {
        // Takes the 33-bit base and leaves out the 27 MHz extension. Packets are looked for right
        // at byte 14, so stuffing after the pack header would end the walk at once.
        pk.scr = (int64_t)((p[4] >> 3) & 7) << 30 | (int64_t)(p[4] & 3) << 28 | (int64_t)p[5] << 20 |
                 (int64_t)((p[6] >> 3) & 0x1F) << 15 | (int64_t)(p[6] & 3) << 13 | (int64_t)p[7] << 5 |
                 (p[8] >> 3);
        pos = 14;
    } else {
        pk.scr = Stamp(p + 4);
        pos = 12;
    }
    while (pos + 6 <= size && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1) {
        Packet k;
        k.id = p[pos + 3];
        k.offset = pos;
        k.length = 6 + (p[pos + 4] << 8 | p[pos + 5]);
        // A packet reaching past the pack is not recorded, and end stays at its start.
        if (pos + k.length > size)
            break;
        if (k.id == 0xE0 || k.id == 0xC0) {
            if (mpeg2) {
                BYTE flags = p[pos + 7];
                k.headerDataLength = p[pos + 8];
                k.hasPts = (flags & 0x80) != 0;
                k.hasDts = (flags & 0x40) != 0;
                if (k.hasPts)
                    k.pts = Stamp(p + pos + 9);
                if (k.hasDts)
                    k.dts = Stamp(p + pos + 14);
                k.payloadOffset = pos + 9 + k.headerDataLength;
            } else {
                // The MPEG-1 header has no length field, so its optional parts are walked in
                // order: stuffing, buffer size, time stamps or a single byte without them. A
                // packet at 12 of 2000 bytes with buffer size and PTS has its payload at 18 + 2 +
                // 5 = 25, leaving 1987 bytes.
                int q = pos + 6;
                while (q < pos + k.length && p[q] == 0xFF)
                    q++;
                if ((p[q] & 0xC0) == 0x40) {
                    k.hasStd = true;
                    q += 2;
                }
                if ((p[q] & 0xF0) == 0x20) {
                    k.hasPts = true;
                    k.pts = Stamp(p + q);
                    q += 5;
                } else if ((p[q] & 0xF0) == 0x30) {
                    k.hasPts = k.hasDts = true;
                    k.pts = Stamp(p + q);
                    k.dts = Stamp(p + q + 5);
                    q += 10;
                } else {
                    q += 1;
                }
                k.payloadOffset = q;
            }
            k.payloadLength = pos + k.length - k.payloadOffset;
        }
        pk.packets.push_back(k);
        pos += k.length;
    }
    pk.end = pos;
    return pk;
}

std::vector<Pack> ReadPacks(const MuxFeeder& feeder, bool mpeg2)
{
    std::vector<Pack> packs;
    for (const FeedPack& fp : feeder.Packs()) {
        Pack pk = ReadPack(feeder.Output().data() + fp.offset, fp.length, mpeg2);
        pk.offset = fp.offset;
        packs.push_back(pk);
    }
    return packs;
}

std::vector<BYTE> StreamPayload(const MuxFeeder& feeder, const std::vector<Pack>& packs, BYTE id)
{
    std::vector<BYTE> out;
    for (const Pack& pk : packs)
        for (const Packet& k : pk.packets)
            if (k.id == id) {
                const BYTE* p = feeder.Output().data() + pk.offset + k.payloadOffset;
                out.insert(out.end(), p, p + k.payloadLength);
            }
    return out;
}

std::string Hex(const BYTE* p, int n)
{
    std::string s;
    char b[4];
    for (int i = 0; i < n; i++) {
        sprintf(b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

DWORD RunFeeder(MuxFeeder* feeder, const std::vector<BYTE>& video, const std::vector<BYTE>* audio,
                int64_t framePeriod, int pieces)
{
    // The fixed seed makes the cuts repeat from run to run. Everything is queued before Run
    // starts.
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), framePeriod, pieces, 3))
        feeder->AddVideo(s);
    if (audio)
        for (const FeedSample& s : SplitAudio(audio->data(), audio->size(), 1))
            feeder->AddAudio(s);
    return feeder->Run();
}

} // namespace muxtest
