/*
 * Converts channel numbers between record indexes and positions in the logical map, and switches
 * the program from one numbering to the other. Both conversions work on the band chosen by
 * TVconfigureSelectBand and return its channel count for "none". They are more than lookups: where
 * map and records disagree, they may rewrite entries on the way.
 */
#include "tvcfg_internal.h"

#include <string.h>

namespace
{

bool HaveView()
{
    return tvCfg && tvCHinfo && tvLogMap && tvChList && tvPreviewList;
}

} // namespace

void TvCopyName(const TVCHINFO& rec, char* buffer)
{
    size_t n = strnlen(rec.name, TV_NAME_SIZE - 1);
    memcpy(buffer, rec.name, n);
    buffer[n] = 0;
}

char* TVchannelName(int air, int index, char* buffer)
{
    if (!buffer)
        return nullptr;
    buffer[0] = 0;
    if (!tvCfg)
        return nullptr;
    // Taken from the block, not the selected view, so either band can be asked for whatever the
    // source.
    TvBand band = air ? TvAirBand(tvCfg) : TvCableBand(tvCfg);
    // Indexes reach the spare record at most (the setup dialog's empty positions do).
    if (index < 0 || index > band.count)
        return nullptr;
    uint32_t record = (uint32_t)index;
    if (tvLogical) {
        record = band.map[index];
        if (record > (uint32_t)band.count)
            record = (uint32_t)band.count;
    }
    TvCopyName(band.rec[record], buffer);
    // An empty name also gives null, with "" left in the buffer.
    return buffer[0] ? buffer : nullptr;
}

int TVchannelL2P(int position)
{
    const int n = tvChannelCount;
    if (!HaveView() || position < 0 || position >= n)
        return n;
    const uint32_t p = tvLogMap[position];
    // The entry counts only if its record carries the matching number: entry 4 needs physical 5.
    if (p <= (uint32_t)n && tvCHinfo[p].physical == p + 1)
        return (int)p;
    for (int i = 0; i < n; i++) {
        if (tvCHinfo[i].logical == position) {
            tvLogMap[position] = (uint32_t)i;
            return i;
        }
    }
    tvLogMap[position] = (uint32_t)n;
    return n;
}

// Asking can assign: a record found nowhere in the map takes the first free position, and a valid
// index yields n only when none is free.
int TVchannelP2L(int index)
{
    const int n = tvChannelCount;
    if (!HaveView() || index < 0 || index >= n)
        return n;
    TVCHINFO& rec = tvCHinfo[index];
    const uint32_t physical = (uint32_t)index + 1;

    const int l = rec.logical;
    if (l < n && tvLogMap[l] <= (uint32_t)n && tvCHinfo[tvLogMap[l]].physical == physical)
        return l;
    for (int k = 0; k < n; k++) {
        const uint32_t m = tvLogMap[k];
        if (m <= (uint32_t)n && tvCHinfo[m].physical == physical) {
            tvLogMap[k] = (uint32_t)index;
            rec.logical = (uint8_t)k;
            return k;
        }
    }
    // A free position: an empty entry, or one out of range (unsigned, so a negative value counts too).
    for (int k = 0; k < n; k++) {
        if (tvLogMap[k] >= (uint32_t)n) {
            tvLogMap[k] = (uint32_t)index;
            rec.logical = (uint8_t)k;
            return k;
        }
    }
    return n;
}

void TVlogicalSwitch()
{
    if (!HaveView())
        return;
    const int n = tvChannelCount;
    tvLogical = tvLogical ? 0 : 1;

    // Direct lookup, so a channel without a counterpart keeps its number, where convert could
    // return n.
    const bool channelInTable = tvChannel >= 0 && tvChannel <= n;
    int (*convert)(int) = tvLogical ? TVchannelP2L : TVchannelL2P;
    if (!tvLogical) {
        if (channelInTable && tvLogMap[tvChannel] < (uint32_t)n)
            tvChannel = (int)tvLogMap[tvChannel];
    } else {
        if (channelInTable && tvCHinfo[tvChannel].logical < n)
            tvChannel = tvCHinfo[tvChannel].logical;
    }
    // An entry that becomes n stays n when switching back.
    for (int i = 0; i < TV_CHLIST_SIZE; i++)
        tvChList[i] = (uint32_t)convert((int)tvChList[i]);
    for (int i = 0; i < TV_PREVIEW_CONVERTED; i++)
        tvPreviewList[i] = (uint32_t)convert((int)tvPreviewList[i]);

    // The conversions may have changed the map, so the records' positions are rebuilt from it.
    TVconfigureRenumber();
    // The tuner is not touched: the same station stays on air under its number in the new mode.
    TvHookDrawChannel();
    TvHookDrawStatus();
    TvHookOsdChannelNumberShow(tvChannel, 0);
}
