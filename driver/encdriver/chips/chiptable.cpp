#include "chips/chiptable.h"

namespace {

bool Dropped(const tChipTable& table, UCHAR sub)
{
    for (ULONG i = 0; i < table.droppedCount; ++i) {
        if (sub >= table.dropped[i].first && sub <= table.dropped[i].last)
            return true;
    }
    return false;
}

UCHAR ValueOf(const tChipTable& table, const tChipPair& basePair)
{
    UCHAR value = basePair.value;
    for (const tChipPairList& list : table.changes) {
        for (ULONG i = 0; i < list.count; ++i) {
            if (list.pairs[i].sub == basePair.sub)
                value = list.pairs[i].value;
        }
    }
    return value;
}

} // namespace

bool ChipTablePair(const tChipTable& table, ULONG index, tChipPair* pair)
{
    ULONG seen = 0;
    for (ULONG i = 0; i < table.base.count; ++i) {
        const tChipPair& basePair = table.base.pairs[i];
        if (Dropped(table, basePair.sub))
            continue;
        if (seen++ == index) {
            pair->sub = basePair.sub;
            pair->value = ValueOf(table, basePair);
            return true;
        }
    }
    if (table.repeated && seen == index) {
        *pair = *table.repeated;
        return true;
    }
    return false;
}

ULONG ChipTableLength(const tChipTable& table)
{
    ULONG pairs = table.repeated ? 1 : 0;
    for (ULONG i = 0; i < table.base.count; ++i) {
        if (!Dropped(table, table.base.pairs[i].sub))
            ++pairs;
    }
    return 1 + 2 * pairs;
}

bool ChipWriteReg(CSpciI2c& i2c, UCHAR sub, UCHAR value)
{
    unsigned long bytes[2] = {sub, value};
    return i2c.WriteSeq(bytes, 2) == 0;
}

bool ChipReadReg(CSpciI2c& i2c, UCHAR sub, UCHAR* value)
{
    unsigned long subaddress = sub;
    unsigned long word = 0;
    if (i2c.WriteSeq(&subaddress, 1) != 0 || i2c.ReadSeq(&word, 1) != 0)
        return false;
    *value = (UCHAR)word;
    return true;
}

bool ChipWriteTable(CSpciI2c& i2c, const tChipTable& table)
{
    i2c.SetSlave(table.address >> 1);
    // Walking the base list once per pair would be quadratic in the table; the pairs come in base order.
    for (ULONG i = 0; i < table.base.count; ++i) {
        const tChipPair& basePair = table.base.pairs[i];
        if (Dropped(table, basePair.sub))
            continue;
        if (!ChipWriteReg(i2c, basePair.sub, ValueOf(table, basePair)))
            return false;
    }
    return !table.repeated || ChipWriteReg(i2c, table.repeated->sub, table.repeated->value);
}
