/*
 * Computes a chip variant's register pairs on demand from its base list, drop ranges and change
 * lists, without building a merged copy. ChipTablePair and ChipTableLength apply the same drop
 * test, so their counts agree.
 */
#include "chips/chipset.h"

namespace {

bool Dropped(const tChipTable& table, unsigned char sub)
{
    for (unsigned long i = 0; i < table.droppedCount; ++i) {
        if (sub >= table.dropped[i].first && sub <= table.dropped[i].last)
            return true;
    }
    return false;
}

// Scans every list without stopping, so the last match wins. A change whose subaddress is missing
// from the base list has no effect.
unsigned char ValueOf(const tChipTable& table, const tChipPair& basePair)
{
    unsigned char value = basePair.value;
    for (const tChipPairList& list : table.changes) {
        for (unsigned long i = 0; i < list.count; ++i) {
            if (list.pairs[i].sub == basePair.sub)
                value = list.pairs[i].value;
        }
    }
    return value;
}

} // namespace

bool ChipTablePair(const tChipTable& table, unsigned long index, tChipPair* pair)
{
    unsigned long seen = 0;
    for (unsigned long i = 0; i < table.base.count; ++i) {
        const tChipPair& basePair = table.base.pairs[i];
        if (Dropped(table, basePair.sub))
            continue;
        // The index counts kept pairs only. With three kept, index 3 reaches the repeated pair and
        // 4 returns false.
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

unsigned long ChipTableLength(const tChipTable& table)
{
    unsigned long pairs = table.repeated ? 1 : 0;
    for (unsigned long i = 0; i < table.base.count; ++i) {
        if (!Dropped(table, table.base.pairs[i].sub))
            ++pairs;
    }
    return 1 + 2 * pairs;
}
