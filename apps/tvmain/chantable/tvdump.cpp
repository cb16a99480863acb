#include "tvcfg_internal.h"

namespace
{

// One band: each row shows a record (its flag, numbers and name) beside the map entry at the same index, so
// a map and positions that disagree stand out through the L and P marks.
void DumpBand(FILE* f, const char* tag, const TvBand& band)
{
    const uint32_t none = (uint32_t)band.count;
    fprintf(f, "%s A Phy Log Channel Name   No. Log Channel Name  [LP] MFT\n", tag);
    fprintf(f, "--- - --- --- ------------   --- --- ------------   --  ---\n");
    for (int i = 0; i < band.count; i++) {
        const TVCHINFO& rec = band.rec[i];
        const uint32_t m = band.map[i];
        char name[TV_NAME_SIZE];
        char mapName[TV_NAME_SIZE] = "";
        TvCopyName(rec, name);
        if (m <= none)
            TvCopyName(band.rec[m], mapName);
        // L: the map names a record that does not point back at this position.
        const char lMark = (m != none && (m > none || band.rec[m].logical != (uint32_t)i)) ? 'L' : '-';
        // P: the record has a position whose map entry does not name it.
        const uint32_t p = rec.logical;
        const char pMark = (p != none && (p > none || band.map[p] != (uint32_t)i)) ? 'P' : '-';
        fprintf(f, "%3d %1c %3d %3d %-14s %3d %3d %-14s[%c%c] %3d\n", i, rec.listed ? '*' : ' ', rec.physical,
                rec.logical, name, i, (int)m, mapName, lMark, pMark, 128 - rec.fineTune);
    }
    fprintf(f, "\n\n");
}

} // namespace

void TvDumpTable(FILE* f, TVCFG* cfg)
{
    DumpBand(f, "CAB", TvCableBand(cfg));
    DumpBand(f, "AIR", TvAirBand(cfg));
}
