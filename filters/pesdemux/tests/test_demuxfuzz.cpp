// Damaged units through the demultiplexing loops: packs and sectors the multiplexing loops wrote, damaged at
// random (bits, bytes, lengths, start codes, cuts, junk), each in a block that ends at an inaccessible page
// and delivered into output buffers that end at one too. Whatever the damage, the loop must not read or
// write outside them, must give back every unit and buffer, must end when the input ends, and can only lose
// bytes, never make them up.
#include "roundtrip.h"

#include <gtest/gtest.h>

using namespace demuxtest;

namespace
{

class Random
{
  public:
    explicit Random(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    int Below(int n) { return n > 0 ? (int)(Next() % (uint32_t)n) : 0; }

  private:
    uint32_t s_;
};

void Damage(std::vector<BYTE>* unit, Random* r)
{
    static const BYTE kWords[] = {0x00, 0x01, 0xFF, 0xBA, 0xBB, 0xB9, 0xBE, 0xE0, 0xC0, 0xB8, 0xB3, 0x80};
    std::vector<BYTE>& u = *unit;
    int steps = 1 + r->Below(4);
    for (int i = 0; i < steps; ++i) {
        int size = (int)u.size();
        switch (r->Below(8)) {
        case 0: // bits
            if (size)
                u[r->Below(size)] ^= (BYTE)(1 << r->Below(8));
            break;
        case 1: // a byte the reader cares about
            if (size)
                u[r->Below(size)] = kWords[r->Below(sizeof(kWords))];
            break;
        case 2: // cut
            u.resize((size_t)r->Below(size + 1));
            break;
        case 3: // junk after it
            for (int n = r->Below(300); n > 0; --n)
                u.push_back((BYTE)r->Next());
            break;
        case 4: // a length field: any 16-bit value where a packet length or the PES header length may stand
            if (size >= 2) {
                static const int kAt[] = {4, 16, 18, 22, 12 + 4};
                int at = r->Below(3) ? kAt[r->Below(5)] : r->Below(size - 1);
                if (at + 1 < size) {
                    uint32_t v = r->Next();
                    u[at] = (BYTE)(v >> 8);
                    u[at + 1] = (BYTE)v;
                }
            }
            break;
        case 5: // a start code anywhere
            if (size >= 4) {
                int at = r->Below(size - 3);
                u[at] = 0;
                u[at + 1] = 0;
                u[at + 2] = 1;
                u[at + 3] = kWords[r->Below(sizeof(kWords))];
            }
            break;
        case 6: // the pack stuffing count and the PES header length of an MPEG-2 pack
            if (size > 22) {
                u[13] = (BYTE)r->Next();
                if (r->Below(2))
                    u[22] = (BYTE)r->Next();
            }
            break;
        default: // a run of zeros
            if (size) {
                int at = r->Below(size);
                int n = 1 + r->Below(size - at);
                std::fill(u.begin() + at, u.begin() + at + n, 0);
            }
            break;
        }
    }
}

TEST(DemuxFuzz, DamagedUnitsNeverLeadOutsideTheirBuffers)
{
    std::vector<MuxedStream> seeds;
    seeds.push_back(MuxStreams(true, 720, 0xA4, 576, 2));
    seeds.push_back(MuxStreams(true, 480, 0xB0, 731, 2));
    seeds.push_back(MuxStreams(false, 352, 0xB0, 731, 2));
    const DemuxKind kinds[] = {DEMUX_KIND_MPEG2, DEMUX_KIND_MPEG1, DEMUX_KIND_VIDEO};
    const int kOutputSizes[] = {3072, 3072, 1500, 64, 1};
    Random r(20240611);
    const int kCases = 4000;
    for (int c = 0; c < kCases; ++c) {
        const MuxedStream& m = seeds[(size_t)r.Below((int)seeds.size())];
        HarnessOptions o;
        o.pull = r.Below(2) != 0;
        o.pesAudio = r.Below(2) != 0;
        o.outputSize = kOutputSizes[r.Below(5)];
        // Mostly the loop the stream calls for, sometimes another one.
        DemuxKind kind = r.Below(4) ? (m.mpeg2 ? DEMUX_KIND_MPEG2 : DEMUX_KIND_MPEG1) : kinds[r.Below(3)];

        // A few consecutive units: packs as delivered, or sectors as read from a file.
        std::vector<std::vector<BYTE>> units;
        int count = 1 + r.Below(4);
        if (o.pull) {
            size_t sectors = (m.output.size() + m.sectorSize - 1) / m.sectorSize;
            size_t first = (size_t)r.Below((int)sectors);
            for (size_t i = first; i < sectors && (int)units.size() < count; ++i) {
                size_t at = i * m.sectorSize, end = std::min(m.output.size(), at + m.sectorSize);
                units.emplace_back(m.output.begin() + at, m.output.begin() + end);
            }
        } else {
            size_t first = (size_t)r.Below((int)m.units.size());
            for (size_t i = first; i < m.units.size() && (int)units.size() < count; ++i)
                units.push_back(m.units[i]);
        }
        size_t inputBytes = 0;
        DemuxHarness h(o);
        for (std::vector<BYTE>& u : units) {
            if (r.Below(4))
                Damage(&u, &r);
            inputBytes += u.size();
            h.AddUnit(u);
        }
        DWORD result = h.Run(kind);
        ASSERT_EQ(DEMUX_STOPPED, result) << "case " << c;
        ASSERT_EQ(0, h.Faults()) << "case " << c;
        ASSERT_EQ(0, h.UnitsOut()) << "case " << c;
        ASSERT_EQ(0, h.BuffersOut()) << "case " << c;
        size_t outputBytes = h.Stream(DEMUX_STREAM_VIDEO).size() + h.Stream(DEMUX_STREAM_AUDIO).size();
        ASSERT_LE(outputBytes, inputBytes) << "case " << c;
    }
}

} // namespace
