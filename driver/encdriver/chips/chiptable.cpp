#include "chips/chiptable.h"

bool ChipWriteReg(CSpciI2c& i2c, UCHAR sub, UCHAR value)
{
    unsigned long bytes[2] = {sub, value};
    return i2c.WriteSeq(bytes, 2) == 0;
}

bool ChipReadReg(CSpciI2c& i2c, UCHAR sub, UCHAR* value)
{
    unsigned long subaddress = sub;
    unsigned long word = 0;
    // The read follows the subaddress pointer the write set: nobody else may move it in between.
    CI2cBusHold hold(i2c);
    if (i2c.WriteSeq(&subaddress, 1) != 0 || i2c.ReadSeq(&word, 1) != 0)
        return false;
    *value = (UCHAR)word;
    return true;
}

bool ChipWriteTable(CSpciI2c& i2c, const tChipTable& table)
{
    i2c.SetSlave(table.address >> 1);
    tChipPair pair;
    for (ULONG i = 0; ChipTablePair(table, i, &pair); ++i) {
        if (!ChipWriteReg(i2c, pair.sub, pair.value))
            return false;
    }
    return true;
}
