// The bus side of the chip register sets (chips/chipset.h): a set, one register, written or read through the
// driver's I2C master.
#pragma once

#include "chips/chipset.h"
#include "i2c/spcii2c.h"

// Writes every pair of the set (one two-byte write each) to the set's chip; stops at the first pair the chip
// does not take. False when a write failed.
bool ChipWriteTable(CSpciI2c& i2c, const tChipTable& table);
bool ChipWriteReg(CSpciI2c& i2c, UCHAR sub, UCHAR value);
// A one-byte write of the subaddress, then a one-byte read; false (value untouched) when either failed.
bool ChipReadReg(CSpciI2c& i2c, UCHAR sub, UCHAR* value);
