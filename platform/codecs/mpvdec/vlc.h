// Lookup tables built once from the code rows of mpvtables.h, and the readers that use them.
#pragma once

#include "bitreader.h"
#include "mpvtables/mpvtables.h"

#include <cstdint>

namespace mpvdec
{

struct VlcEntry {
    int16_t value;
    uint8_t length; // 0: no code starts with these bits
};

// A direct table over the longest code's bits.
struct VlcLookup {
    int bits = 0;
    VlcEntry* entries = nullptr;
};

struct DctEntry {
    uint8_t run; // or kDctEndOfBlock / kDctEscape; kDctInvalid where no code fits
    uint8_t level;
    uint8_t length;
};
constexpr uint8_t kDctInvalid = 66;

// Coefficient codes split by their first six bits: codes that do not start with six zeros are found by the
// first 8 bits, the rest (9 to 16 bits) by the 10 bits after the six zeros.
struct DctLookup {
    DctEntry shortCodes[256];
    DctEntry longCodes[1024];
};

struct VlcTables {
    VlcLookup mbAddressIncrement, mbTypeI, mbTypeP, mbTypeB, codedBlockPattern, motionCode, dmVector,
        dcSizeLuma, dcSizeChroma;
    DctLookup dctZero, dctOne;
};

// Built on first use; read-only afterwards.
const VlcTables& Tables();

// Reads one code; false when the bits match no code.
inline bool ReadVlc(BitReader& br, const VlcLookup& t, int* value)
{
    const VlcEntry& e = t.entries[br.Peek(t.bits)];
    if (e.length == 0)
        return false;
    br.Skip(e.length);
    *value = e.value;
    return true;
}

inline const DctEntry& PeekDct(const BitReader& br, const DctLookup& t)
{
    uint32_t v = br.Peek(16);
    return v >= 0x0400 ? t.shortCodes[v >> 8] : t.longCodes[v & 0x3FF];
}

} // namespace mpvdec
