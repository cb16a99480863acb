#include "tvcfg_internal.h"

#include "suite/filesave.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

TVCFG* tvCfg = nullptr;
TVCHINFO* tvCHinfo = nullptr;
uint32_t* tvLogMap = nullptr;
uint32_t* tvChList = nullptr;
uint32_t* tvPreviewList = nullptr;
int tvChannelCount = TV_CABLE_CHANNELS;
int tvChannel = 0;
int tvLogical = 0;

namespace
{

// The video source code of the tuner with the air channel table; every other source uses the cable table.
const int kSourceTunerAntenna = 5;
const int kDefaultTvType = 4;

const char kTableFile[] = "TVCFG.BIN";
// The new table is written here first and then moved over TVCFG.BIN, so an interrupted or short write never
// replaces the channels the user has set up.
const char kTableTempFile[] = "TVCFG.TMP";
const char kDumpFile[] = "CHINFO.TXT";

TVCFG_HOOKS g_hooks = {};

void DefaultMessageBox(const char* text)
{
    // No caption: the system's default one.
    MessageBoxA(DelayGetMainWindow(), text, nullptr, MB_OK);
}

int DefaultDebugOn()
{
    return IniReadInt("DATA", "Debug", 0, "MVNTV.INI") != 0;
}

void* DefaultAlloc(size_t size)
{
    return calloc(1, size);
}

void ClearView()
{
    tvCHinfo = nullptr;
    tvLogMap = nullptr;
    tvChList = nullptr;
    tvPreviewList = nullptr;
}

void SetDefaults(const TvBand& band)
{
    for (int i = 0; i < band.count; i++) {
        TVCHINFO& r = band.rec[i];
        r.fineTune = 128;
        r.physical = (uint8_t)(i + 1);
        r.listed = 1;
        r.logical = 0;
        memset(r.name, 0, sizeof(r.name));
    }
    memset(band.list, 0, TV_CHLIST_SIZE * sizeof(uint32_t));
}

// A band whose first record carries no number, or the number of its second, comes from a table written before
// the logical map existed (or a damaged one): the map is rebuilt from the listed channels in record order.
void RepairBand(const TvBand& band)
{
    if (band.rec[0].physical != 0 && band.rec[0].physical != band.rec[1].physical)
        return;
    int position = 0;
    for (int i = 0; i < band.count; i++) {
        TVCHINFO& r = band.rec[i];
        r.physical = (uint8_t)(i + 1);
        if (r.listed) {
            band.map[position] = (uint32_t)i;
            r.logical = (uint8_t)position;
            position++;
        }
    }
}

void RenumberBand(const TvBand& band)
{
    const uint32_t none = (uint32_t)band.count;
    for (int i = 0; i < band.count; i++) {
        band.rec[i].physical = (uint8_t)(i + 1);
        band.rec[i].logical = (uint8_t)none;
    }
    // Entries are unsigned, so a negative value from a damaged file is above the count and becomes none too.
    for (int k = 0; k < band.count; k++) {
        if (band.map[k] > none)
            band.map[k] = none;
        if (band.map[k] != none)
            band.rec[band.map[k]].logical = (uint8_t)k;
    }
}

// Every user of the table copies names with string functions; a name that filled its field in a damaged file
// is cut to keep them inside the record.
void TerminateNames(TVCFG* cfg)
{
    for (TVCHINFO& r : cfg->air)
        r.name[TV_NAME_SIZE - 1] = 0;
    for (TVCHINFO& r : cfg->cable)
        r.name[TV_NAME_SIZE - 1] = 0;
}

// Reads the stored block over the defaults. A shorter file replaces only the beginning; bytes after the block
// are ignored. 1 when the file was opened and read without error.
int ReadTableFile(TVCFG* cfg)
{
    FILE* f = fopen(kTableFile, "rb");
    if (!f)
        return 0;
    static unsigned char buffer[sizeof(TVCFG)];
    size_t got = fread(buffer, 1, sizeof(buffer), f);
    int ok = !ferror(f);
    fclose(f);
    if (!ok)
        return 0;
    memcpy(cfg, buffer, got);
    return 1;
}

// The whole block goes through the temporary file, so a failed save leaves the old table file untouched.
BOOL SaveTableFile(const TVCFG* cfg)
{
    return FileSaveWhole(kTableFile, kTableTempFile, cfg, sizeof(*cfg));
}

} // namespace

TvBand TvAirBand(TVCFG* cfg)
{
    return {cfg->air, cfg->airLogMap, cfg->airList, cfg->airPreview, TV_AIR_CHANNELS};
}

TvBand TvCableBand(TVCFG* cfg)
{
    return {cfg->cable, cfg->cableLogMap, cfg->cableList, cfg->cablePreview, TV_CABLE_CHANNELS};
}

void TVconfigureSetHooks(const TVCFG_HOOKS* hooks)
{
    if (hooks)
        g_hooks = *hooks;
    else
        g_hooks = TVCFG_HOOKS{};
}

void TvHookDrawChannel()
{
    if (g_hooks.drawChannel)
        g_hooks.drawChannel();
}

void TvHookDrawStatus()
{
    if (g_hooks.drawStatus)
        g_hooks.drawStatus();
}

void TvHookOsdChannelNumberShow(int channel, int flag)
{
    if (g_hooks.osdChannelNumberShow)
        g_hooks.osdChannelNumberShow(channel, flag);
}

void TVconfigureSelectBand(int source)
{
    const bool air = source == kSourceTunerAntenna;
    tvChannelCount = air ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
    if (!tvCfg) {
        ClearView();
        return;
    }
    TvBand band = air ? TvAirBand(tvCfg) : TvCableBand(tvCfg);
    tvCHinfo = band.rec;
    tvLogMap = band.map;
    tvChList = band.list;
    tvPreviewList = band.preview;
}

void TVconfigureRenumber()
{
    if (!tvCfg)
        return;
    RenumberBand(TvCableBand(tvCfg));
    RenumberBand(TvAirBand(tvCfg));
}

int TVconfigureRead()
{
    LogWrite("TVconfigureRead");
    if (!tvCfg) {
        void* block = (g_hooks.alloc ? g_hooks.alloc : DefaultAlloc)(sizeof(TVCFG));
        if (!block) {
            ClearView();
            (g_hooks.messageBox ? g_hooks.messageBox
                                : DefaultMessageBox)("Cannot allocate space for TVCFG structure (1)");
            return 0;
        }
        tvCfg = (TVCFG*)block;
    }

    SetDefaults(TvAirBand(tvCfg));
    SetDefaults(TvCableBand(tvCfg));

    int result = ReadTableFile(tvCfg);
    TerminateNames(tvCfg);

    RepairBand(TvAirBand(tvCfg));
    RepairBand(TvCableBand(tvCfg));
    TVconfigureRenumber();

    TVconfigureSelectBand(IniReadInt("VFW", "TVtype", kDefaultTvType, "MVNTV.INI"));
    return result;
}

int TVconfigureWrite()
{
    if (!tvCfg)
        return 0;
    if ((g_hooks.debugOn ? g_hooks.debugOn : DefaultDebugOn)()) {
        FILE* f = fopen(kDumpFile, "wt");
        if (f) {
            TvDumpTable(f, tvCfg);
            fclose(f);
        }
    }
    return SaveTableFile(tvCfg) ? 1 : 0;
}

void TVconfigureFree()
{
    free(tvCfg);
    tvCfg = nullptr;
    ClearView();
}
