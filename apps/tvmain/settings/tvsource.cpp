#include "settings/tvsource.h"

#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/msgtext.h"

enum { AIR_BAND_CHANNELS = 69, CABLE_BAND_CHANNELS = 125 };

void TVsourceIni(int mode)
{
    if (mode != 1) {
        IniWriteInt("VFW", "Source", sourceState.tvSource, TV_INI);
        return;
    }
    sourceState.tvSource =
        IniReadInt("VFW", "Source", IniReadInt("VFW", "Source", TV_SOURCE_TUNER_CABLE, FM_INI), TV_INI);
    int count;
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA) {
        tvChannel = tuningState.tvAirChannel;
        count = AIR_BAND_CHANNELS;
    } else {
        tvChannel = tuningState.tvCableChannel;
        count = CABLE_BAND_CHANNELS;
    }
    if (tvChannel < 0)
        tvChannel = 0;
    if (tvChannel > count - 1)
        tvChannel = count - 1;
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
    char title[65] = "";
    for (const SOURCE_NAME& n : kSourceNames) {
        if (n.source == sourceState.tvSource)
            MsgGetText("TV.ControlPanel", n.key, title, sizeof(title));
    }
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, title);
}
