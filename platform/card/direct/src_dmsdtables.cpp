#include "adapter.h"

#include "chips/dmsdtables.h"

// The capture driver's own sets (driver/encdriver/chips), so the direct device loads what the driver would.
std::vector<CHIP_REG_VALUE> DecoderCaptureTable(bool saa7114, int standard, int source)
{
    // By source: the tuner, composite and S-Video capture sets of each standard.
    static const DmsdTableId kNtsc[] = {DMSD_TABLE_NT_E, DMSD_TABLE_NC_E, DMSD_TABLE_NS_E};
    static const DmsdTableId kPal[] = {DMSD_TABLE_PT_E, DMSD_TABLE_PC_E, DMSD_TABLE_PS_E};
    std::vector<CHIP_REG_VALUE> table;
    if (source < DMSD_SOURCE_TUNER || source > DMSD_SOURCE_SVIDEO)
        return table;
    int index = source - DMSD_SOURCE_TUNER;
    DmsdTableId id = standard == DMSD_STANDARD_NTSC ? kNtsc[index] : kPal[index];
    const tChipTable& set = DmsdTable(saa7114 ? DMSD_CHIP_SAA7114 : DMSD_CHIP_SAA7118, id);
    tChipPair pair;
    for (unsigned long i = 0; ChipTablePair(set, i, &pair); ++i)
        table.push_back(CHIP_REG_VALUE{pair.sub, pair.value});
    return table;
}
