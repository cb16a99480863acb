/*
 * Keeps the current source in step with its INI key, picks the channel that goes with it and shows
 * its name as the panel's title, working on the shared state records.
 */
#include "settings/tvsource.h"

#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/msgtext.h"

void TVsourceIni(int mode)
{
    if (mode != 1) {
        IniWriteInt("VFW", "Source", sourceState.tvSource, TV_INI);
        return;
    }
    // The inner read supplies the installation's source, or cable, when MVNTV.INI has none.
    sourceState.tvSource =
        IniReadInt("VFW", "Source", IniReadInt("VFW", "Source", TV_SOURCE_TUNER_CABLE, FM_INI), TV_INI);
    // Every source but the antenna takes the cable channel.
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        tvChannel = TVbandChannelClamp(tuningState.tvAirChannel, TV_AIR_CHANNELS);
    else
        tvChannel = TVbandChannelClamp(tuningState.tvCableChannel, TV_CABLE_CHANNELS);
}

namespace
{

// The message-text key naming each source on the panel's title.
struct SOURCE_NAME {
    int source;
    const char* key;
};
const SOURCE_NAME kSourceNames[] = {
    {TV_SOURCE_TUNER_ANTENNA, "Air Antenna"},
    {TV_SOURCE_TUNER_CABLE, "Cable TV"},
    {TV_SOURCE_SVIDEO, "Super VHS"},
    {TV_SOURCE_COMPOSITE, "Aux Composite"},
    {TV_SOURCE_CAMERA, "Camera"},
};

} // namespace

void TVsourceTitle()
{
    // A source without a row in kSourceNames gives an empty title.
    char title[65] = "";
    for (const SOURCE_NAME& n : kSourceNames) {
        if (n.source == sourceState.tvSource)
            MsgGetText("TV.ControlPanel", n.key, title, sizeof(title));
    }
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, title);
}
