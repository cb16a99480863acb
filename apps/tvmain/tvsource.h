// The video source: its code, its settings keys and the panel title that names it.
#pragma once

// The video source code, shared with the TV hardware library and with MVNTV.INI [VFW] Source.
enum TV_SOURCE {
    TV_SOURCE_COMPOSITE = 0,
    TV_SOURCE_SVIDEO = 1,
    TV_SOURCE_CAMERA = 2,
    TV_SOURCE_FM = 3,
    TV_SOURCE_TUNER_CABLE = 4,
    TV_SOURCE_TUNER_ANTENNA = 5,
};

inline bool TVsourceIsTuner(int source)
{
    return source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA;
}

// Mode 1 loads the source and the band's last channel; any other mode saves the source.
void TVsourceIni(int mode);
// The panel title becomes the source's name.
void TVsourceTitle();
