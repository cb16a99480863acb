// Register tables of the I2C chips the capture driver loads (video decoder and video encoder), and the bus
// helpers the chip drivers share. A table is the chip's 8-bit write address followed by {subaddress, value}
// pairs written in order, one two-byte write each; it is kept as const data: a base list of pairs, the lists
// of changes that make the variant (later lists win), the pairs the variant leaves out and the pair it
// repeats at its end.
#pragma once

#include "i2c/spcii2c.h"

struct tChipPair {
    UCHAR sub;
    UCHAR value;
};
static_assert(sizeof(tChipPair) == 2, "a table pair is two bytes");

struct tChipPairList {
    const tChipPair* pairs;
    ULONG count;
};

// Subaddresses a variant leaves out of the base list: first to last, inclusive.
struct tChipSubRange {
    UCHAR first;
    UCHAR last;
};

struct tChipTable {
    UCHAR address;                // byte 0: the chip's 8-bit write address
    tChipPairList base;
    tChipPairList changes[5];     // applied in order to the base values
    const tChipSubRange* dropped; // pairs left out of the base list (count in droppedCount)
    ULONG droppedCount;
    const tChipPair* repeated;    // one more pair at the end, or null
};

// The table's length in bytes, byte 0 included.
ULONG ChipTableLength(const tChipTable& table);
// The table's pairs in order; false past the last one.
bool ChipTablePair(const tChipTable& table, ULONG index, tChipPair* pair);

// Writes every pair of the table through the I2C object (its slave is the table's chip); stops at the first
// pair the chip does not take. False when a write failed.
bool ChipWriteTable(CSpciI2c& i2c, const tChipTable& table);
bool ChipWriteReg(CSpciI2c& i2c, UCHAR sub, UCHAR value);
// A one-byte write of the subaddress, then a one-byte read; false (value untouched) when either failed.
bool ChipReadReg(CSpciI2c& i2c, UCHAR sub, UCHAR* value);
