// The video source: its code, its settings keys and the panel title that names it.
#pragma once

// The video source codes (TV_SOURCE_*) belong to the TV hardware library; MVNTV.INI [VFW] Source holds them.
#include "tunerhw/tvparam.h"

inline bool TVsourceIsTuner(int source)
{
    return source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA;
}

// A channel index limited to a band of count channels (0 .. count - 1).
inline int TVbandChannelClamp(int channel, int count)
{
    return channel < 0 ? 0 : channel > count - 1 ? count - 1 : channel;
}

// Mode 1 loads the source and the band's last channel; any other mode saves the source.
void TVsourceIni(int mode);
// The panel title becomes the source's name.
void TVsourceTitle();
