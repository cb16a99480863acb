/*
 * Expands the mpv code tables into arrays that a decoder indexes with the next bits of the stream,
 * so that one load gives both the value and the number of bits to consume. A code shorter than the
 * index is repeated at each index it prefixes. The plain tables share one vector and point into
 * it, while each DCT table has two arrays of its own. The first call of Tables() builds
 * everything, and later calls return the same object.
 */
#include "vlc.h"

#include <vector>

namespace mpvdec
{
namespace
{

struct Storage {
    VlcTables tables;
    std::vector<VlcEntry> entries; // every VlcLookup's entries, one after another
};

int LongestCode(const mpv::VlcRow* rows, size_t count)
{
    int bits = 0;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].length > bits)
            bits = rows[i].length;
    return bits;
}

void FillVlc(const mpv::VlcRow* rows, size_t count, VlcLookup* t, VlcEntry* entries)
{
    t->entries = entries;
    for (size_t i = 0; i < count; ++i) {
        // With a 5-bit index, the 3-bit code 101 has 2 spare bits and fills entries 20 to 23.
        // Indexes that no code covers keep the length 0 set in Build().
        int spare = t->bits - rows[i].length;
        uint32_t first = uint32_t(rows[i].code) << spare;
        for (uint32_t k = 0; k < (1u << spare); ++k) {
            entries[first + k].value = rows[i].value;
            entries[first + k].length = rows[i].length;
        }
    }
}

void FillDct(const mpv::DctVlcRow* rows, size_t count, DctLookup* t)
{
    for (DctEntry& e : t->shortCodes)
        e = DctEntry{kDctInvalid, 0, 0};
    for (DctEntry& e : t->longCodes)
        e = DctEntry{kDctInvalid, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const mpv::DctVlcRow& r = rows[i];
        DctEntry e{r.run, r.level, r.length};
        uint32_t left16 = uint32_t(r.code) << (16 - r.length);
        // True when one of the first six bits is set. These codes are indexed by eight bits and
        // must not be longer; the others are indexed by the ten bits after the six zeros.
        if (left16 >= 0x0400) {
            int spare = 8 - r.length;
            uint32_t first = uint32_t(r.code) << spare;
            for (uint32_t k = 0; k < (1u << spare); ++k)
                t->shortCodes[first + k] = e;
        } else {
            // 0000001010 has suffix 4 and spare 6, so it fills 640 to 703.
            int suffix = r.length - 6;
            int spare = 10 - suffix;
            uint32_t first = (uint32_t(r.code) & ((1u << suffix) - 1)) << spare;
            for (uint32_t k = 0; k < (1u << spare); ++k)
                t->longCodes[first + k] = e;
        }
    }
}

Storage* Build()
{
    static Storage s;
    struct Spec {
        const mpv::VlcRow* rows;
        size_t count;
        VlcLookup* table;
    };
    VlcTables& t = s.tables;
    const Spec specs[] = {
        {mpv::kMbAddressIncrement, mpv::kMbAddressIncrementCount, &t.mbAddressIncrement},
        {mpv::kMbTypeI, mpv::kMbTypeICount, &t.mbTypeI},
        {mpv::kMbTypeP, mpv::kMbTypePCount, &t.mbTypeP},
        {mpv::kMbTypeB, mpv::kMbTypeBCount, &t.mbTypeB},
        {mpv::kCodedBlockPattern, mpv::kCodedBlockPatternCount, &t.codedBlockPattern},
        {mpv::kMotionCode, mpv::kMotionCodeCount, &t.motionCode},
        {mpv::kDmVector, mpv::kDmVectorCount, &t.dmVector},
        {mpv::kDcSizeLuma, mpv::kDcSizeLumaCount, &t.dcSizeLuma},
        {mpv::kDcSizeChroma, mpv::kDcSizeChromaCount, &t.dcSizeChroma},
    };
    size_t total = 0;
    for (const Spec& sp : specs) {
        sp.table->bits = LongestCode(sp.rows, sp.count);
        total += size_t(1) << sp.table->bits;
    }
    // The vector gets its final size before any table points into it, since growing it later would
    // leave those pointers dangling.
    s.entries.assign(total, VlcEntry{0, 0});
    size_t at = 0;
    for (const Spec& sp : specs) {
        FillVlc(sp.rows, sp.count, sp.table, &s.entries[at]);
        at += size_t(1) << sp.table->bits;
    }
    FillDct(mpv::kDctTableZero, mpv::kDctTableZeroCount, &t.dctZero);
    FillDct(mpv::kDctTableOne, mpv::kDctTableOneCount, &t.dctOne);
    return &s;
}

} // namespace

const VlcTables& Tables()
{
    static Storage* s = Build();
    return s->tables;
}

} // namespace mpvdec
