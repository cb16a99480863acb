// A register set of an I2C chip as const data: the chip's 8-bit write address (the set's byte 0) and the
// {subaddress, value} pairs written in order, kept as a base list of pairs, the lists of changes that make the
// variant (later lists win), the pairs the variant leaves out and the pair it repeats at its end. Pure data
// and one routine over it, so the simulated card's direct device reads the same sets the driver writes.
#pragma once

struct tChipPair {
    unsigned char sub;
    unsigned char value;
};
static_assert(sizeof(tChipPair) == 2, "a table pair is two bytes");

struct tChipPairList {
    const tChipPair* pairs;
    unsigned long count;
};

// Subaddresses a variant leaves out of the base list: first to last, inclusive.
struct tChipSubRange {
    unsigned char first;
    unsigned char last;
};

struct tChipTable {
    unsigned char address;        // byte 0: the chip's 8-bit write address
    tChipPairList base;
    tChipPairList changes[5];     // applied in order to the base values
    const tChipSubRange* dropped; // pairs left out of the base list (count in droppedCount)
    unsigned long droppedCount;
    const tChipPair* repeated;    // one more pair at the end, or null
};

// The table's length in bytes, byte 0 included.
unsigned long ChipTableLength(const tChipTable& table);
// The table's pairs in order; false past the last one.
bool ChipTablePair(const tChipTable& table, unsigned long index, tChipPair* pair);
