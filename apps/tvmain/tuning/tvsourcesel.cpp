#include "tuning/tvtuning.h"

#include "chantable/tvcfg.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

namespace
{

int sourceSelectBusy;
// The source command switches the line standard: the source and the picture are sent again at its end.
int settlePending;

// The panel menu's source entries in the order of their commands: air, cable, S-Video, composite.
int SourceMenuIndex(int source)
{
    switch (source) {
    case TV_SOURCE_TUNER_ANTENNA:
        return 0;
    case TV_SOURCE_TUNER_CABLE:
        return 1;
    case TV_SOURCE_SVIDEO:
        return 2;
    default:
        return 3;
    }
}

void SourceMenuCheck(int previous, int source)
{
    HMENU menu = panelState.hMenuPopup;
    if (!menu)
        return;
    CheckMenuItem(menu, IDM_SRC_AIR + SourceMenuIndex(previous), MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(menu, IDM_SRC_AIR + SourceMenuIndex(source), MF_BYCOMMAND | MF_CHECKED);
}

} // namespace

void TVsourceSelect(int source)
{
    ReentryGuard busy(sourceSelectBusy);
    if (!busy)
        return;
    const int previous = sourceState.tvSource;
    TVsourceIni(2);
    // The other TV programs see that a source change is under way until the number replaces "EXEC".
    WritePrivateProfileStringA("VFW", "SetTVParamSource", "EXEC", TV_INI);
    if (source != TV_SOURCE_COMPOSITE && source != TV_SOURCE_SVIDEO && source != TV_SOURCE_TUNER_CABLE)
        source = TV_SOURCE_TUNER_ANTENNA;
    sourceState.tvSource = source;
    TvCtlSet(TVP_SOURCE, source);
    IniWriteInt("VFW", "SetTVParamSource", source, TV_INI);
    IniWriteInt("VFW", "Source", source, TV_INI);

    if (TVsourceIsTuner(source) && IniReadInt("VFW", "TVtype", source, TV_INI) != source) {
        IniWriteInt("VFW", "TVtype", source, TV_INI);
        TVconfigureSelectBand(source);
        const bool air = source == TV_SOURCE_TUNER_ANTENNA;
        if (tvLogical)
            tvChannel = air ? tuningState.tvAirLogical : tuningState.tvCableLogical;
        else
            tvChannel = air ? tuningState.tvAirChannel : tuningState.tvCableChannel;
    }
    TVsourceIni(1);
    SourceMenuCheck(previous, sourceState.tvSource);
}

int TVsourceSelectRunning()
{
    return sourceSelectBusy;
}

void TVsourceChangeBegin(int source)
{
    if (MPGenSourceIsPal(source) == MPGenSourceIsPal(sourceState.tvSource)) {
        settlePending = 0;
        return;
    }
    // The card's decoder and encoder change their line standard: the preview graph cannot live through it.
    settlePending = 1;
    SkinButtonSet(SkinButtonFind(IDM_PREVIEW), 1);
    TVsourceSelect(source);
    MPGenSourceSet(source);
    MPGenOnPreviewExit();
    DelaySleep(100);
}

void TVsourceChangeEnd()
{
    if (!settlePending)
        return;
    TvCtlSet(TVP_BRIGHTNESS, pictureState.vfwBrightness);
    TvCtlSet(TVP_SOURCE, sourceState.tvSource);
    const DWORD delay = (DWORD)IniReadInt("QL5840", "SourceDelay", 1000, FM_INI);
    const DWORD deadline = GetTickCount() + delay;
    // 0 means no deadline; a deadline that falls on it is taken one tick later.
    panelState.sourceSettleDeadline = deadline ? deadline : 1;
    settlePending = 0;
}

void TVchannelRemember()
{
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        tuningState.tvAirChannelPrev = tvChannel;
    else
        tuningState.tvCableChannelPrev = tvChannel;
}
