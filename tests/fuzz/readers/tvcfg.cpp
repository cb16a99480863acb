// The channel table TVCFG.BIN: loaded as the TV programs load it, then every channel's name and numbering
// asked for in both bands, the numbering switched both ways, and the text dump CHINFO.TXT written of it (to
// the null device, for one input in eight: the save itself writes through to the disk, which would cost the run
// its speed).
#include "fuzz.h"

#include "chantable/tvcfg.h"
#include "tvcfg_internal.h"

#include <string.h>

namespace
{

FILE* g_dump;

void NoBox(const char*) {}

bool SetUp()
{
    TVCFG_HOOKS hooks = {};
    hooks.messageBox = NoBox;
    TVconfigureSetHooks(&hooks);
    g_dump = fopen("NUL", "w");
    return g_dump != nullptr;
}

// Tables saved by the suite's own writer: a fresh one, and one with names, a logical map, lists and unlisted
// channels.
void Seeds(std::vector<FuzzBytes>* out)
{
    TVCFG_HOOKS hooks = {};
    hooks.messageBox = NoBox;
    TVconfigureSetHooks(&hooks);
    DeleteFileA("TVCFG.BIN");
    TVconfigureRead();
    TVconfigureWrite();
    out->push_back(FuzzReadFile("TVCFG.BIN"));
    for (int air = 0; air < 2; air++) {
        TVconfigureSelectBand(air ? 5 : 4);
        for (int i = 0; i < tvChannelCount; i += 3) {
            snprintf(tvCHinfo[i].name, TV_NAME_SIZE, "Station %d of band %d", i + 1, air);
            tvCHinfo[i].fineTune = (uint8_t)(120 + i % 16);
            tvCHinfo[i].listed = i % 2;
        }
        for (int k = 0; k < TV_CHLIST_SIZE; k++)
            tvChList[k] = (uint32_t)(k * 7 % tvChannelCount);
        for (int k = 0; k < TV_PREVIEW_LIST_SIZE; k++)
            tvPreviewList[k] = (uint32_t)(k % tvChannelCount);
        tvLogMap[0] = 4;
        tvLogMap[4] = 0;
    }
    TVconfigureRenumber();
    TVconfigureWrite();
    out->push_back(FuzzReadFile("TVCFG.BIN"));
    TVconfigureFree();
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x45\x00\x00\x00"), FUZZ_TOKEN("\x7D\x00\x00\x00"), FUZZ_TOKEN("\x7E\x00\x00\x00"),
    FUZZ_TOKEN("\x80\x01\x01\x00"), {nullptr, 0},
};

void CheckBand(bool air)
{
    const int n = air ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
    const TVCHINFO* rec = air ? tvCfg->air : tvCfg->cable;
    const uint32_t* map = air ? tvCfg->airLogMap : tvCfg->cableLogMap;
    for (int i = 0; i <= n; i++) {
        FUZZ_CHECK(rec[i].name[TV_NAME_SIZE - 1] == 0, "record %d of the %s band has no terminated name", i,
                   air ? "air" : "cable");
        // The spare map entry behind the positions belongs to no channel and is kept as stored.
        FUZZ_CHECK(i == n || map[i] <= (uint32_t)n, "position %d of the %s band maps to record %u", i,
                   air ? "air" : "cable", map[i]);
    }
    char name[TV_NAME_SIZE];
    for (int i = -1; i <= n + 1; i++)
        TVchannelName(air, i, name);
}

void Run(const uint8_t* data, size_t size)
{
    // Which band the program shows comes from MVNTV.INI; the input's length decides it.
    FuzzIniServeText("MVNTV.INI", size % 2 ? "[VFW]\r\nTVtype=5\r\n" : "[VFW]\r\nTVtype=4\r\n");
    if (!FuzzWriteFile("TVCFG.BIN", data, size))
        return FuzzFail("the table file could not be written");
    TVconfigureRead();
    FUZZ_CHECK(tvCfg && tvCHinfo && tvLogMap && tvChList && tvPreviewList, "no table after loading");
    if (!tvCfg)
        return;
    CheckBand(true);
    CheckBand(false);
    for (int logical = 0; logical < 2; logical++) {
        tvLogical = logical;
        for (int i = -1; i <= tvChannelCount; i++) {
            int p = TVchannelL2P(i);
            int l = TVchannelP2L(i);
            FUZZ_CHECK(p >= 0 && p <= tvChannelCount && l >= 0 && l <= tvChannelCount,
                       "channel %d converts to %d and %d of %d", i, p, l, tvChannelCount);
        }
        char name[TV_NAME_SIZE];
        TVchannelName(1, 0, name);
    }
    tvLogical = 0;
    tvChannel = size ? data[size / 2] : 0;
    TVlogicalSwitch();
    TVlogicalSwitch();
    // The dump formats some two hundred lines through the C library, which costs ten times the rest of the
    // case: it runs on one input in eight (by a hash of it), enough to meet every kind of damaged table.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619u;
    if (hash % 8 == 0) {
        TvDumpTable(g_dump, tvCfg);
        fflush(g_dump);
    }
    TVconfigureFree();
    tvLogical = 0;
    tvChannel = 0;
}

const FuzzReader kReader = {
    "tvcfg", "the channel table TVCFG.BIN (apps/tvmain/chantable)", Seeds, kTokens, 20000, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
