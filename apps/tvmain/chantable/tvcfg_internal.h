// What the files of the channel table share beside the public view.
#pragma once

#include "chantable/tvcfg.h"

#include <stdio.h>

// The records, map and lists of one band inside a block.
struct TvBand {
    TVCHINFO* rec;
    uint32_t* map;
    uint32_t* list;
    uint32_t* preview;
    int count; // channels; also the none value and the index of the spare record
};

TvBand TvAirBand(TVCFG* cfg);
TvBand TvCableBand(TVCFG* cfg);

// Copies a record's name into buffer (TV_NAME_SIZE bytes), cut and terminated even when the stored name
// lacks its terminator.
void TvCopyName(const TVCHINFO& rec, char* buffer);

// The readable dump of both bands (cable first), as CHINFO.TXT holds it.
void TvDumpTable(FILE* f, TVCFG* cfg);

// The screen calls of the numbering switch.
void TvHookDrawChannel();
void TvHookDrawStatus();
void TvHookOsdChannelNumberShow(int channel, int flag);
