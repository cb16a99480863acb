// The command interface of the TV hardware library: one space of small command numbers, each carrying one
// 32-bit value, through SetTVParam (do or set) and GetTVParam (read). tvmain links the library and calls the
// two functions directly; tvremote and trayagent load tunerhw.dll at run time and take the exports by name
// (GetTVParam ordinal 1, SetTVParam ordinal 2, TVCFG_SetCountry ordinal 3).
#pragma once

#include <windows.h>

// Calling convention of every export of tunerhw.dll. Programs that take the exports with GetProcAddress
// declare their pointers with the typedefs below, so both sides agree on it.
#define TVAPI __stdcall

// Command numbers (Set below 35, Get below 33). Where one number has two names, the first is the Set
// command and the second the Get command.
enum {
    TVP_SOURCE = 1,
    TVP_CHANNEL = 2,
    TVP_BRIGHTNESS = 3,
    TVP_CONTRAST = 4,
    TVP_HUE = 5,
    TVP_SATURATION = 6,
    TVP_DECODER_REFRESH = 7,
    TVP_AUDIO_ENABLE = 16,
    TVP_FINE_TUNE = 17,
    TVP_REMOTE_KEY = 17,
    TVP_AUDIO_MODE = 18,
    TVP_AUDIO_STATUS = 18,
    TVP_GPIO_ENABLE = 19,
    TVP_GPIO_DATA = 20,
    TVP_NOP_21 = 21,
    TVP_FM_FREQUENCY = 22,
    TVP_TUNER_STATUS = 22,
    TVP_AUDIO_LEVEL = 23,
    TVP_TUNER_PLL = 24,
    TVP_SCAN_ABORT = 28,
    TVP_LOAD_DRIVER = 32,
    TVP_DRIVER_TYPE = 32,
    TVP_SCAN_WINDOW = 33,
    TVP_NOP_34 = 34,
    TVP_SET_COUNT = 35,
    TVP_GET_COUNT = 33,
};

// Results of the Set commands (a Get command returns its value, or one of the negative codes).
enum {
    TV_OK = 0,
    TV_ERR_UNSUPPORTED = -2, // unknown command, empty slot, no driver loaded, or no such back-end function
    TV_ERR_RANGE = -3,       // value out of range
    TV_ERR_NO_CARRIER = -4,  // tuning failed: no table entry, divider 0, or no carrier found
    TV_ERR_NOT_TUNER = -5,   // the current source is not a tuner source
    TV_ERR_NO_FUNCTION = -6, // the driver type does not offer it, or a sound-mode change is running
    TV_ERR_BUSY = -7,        // re-entered, an interlock is held, or the back-end failed to start
    TV_ERR_SOURCE = -253,    // the stored source number is not a valid TV_SOURCE
};

// Video sources (TVP_SOURCE, MVNTV.INI [VFW] Source, the scheduler's entries). 4 and 5 are the tuner.
enum {
    TV_SOURCE_COMPOSITE = 0,
    TV_SOURCE_SVIDEO = 1,
    TV_SOURCE_CAMERA = 2,
    TV_SOURCE_FM = 3, // FM radio; never stored as [VFW] Source
    TV_SOURCE_TUNER_CABLE = 4,
    TV_SOURCE_TUNER_ANTENNA = 5,
};

// Driver types: the low 16 bits of the TVP_LOAD_DRIVER value (the high 16 bits pick the video-input device).
enum {
    TV_DRV_NONE = 0,
    TV_DRV_BT878 = 878,     // Bt878 through an outside driver reached by registry values
    TV_DRV_BT4NT = 879,     // Bt848/Bt878 through the outside window "BT4NT"
    TV_DRV_CX2388X = 880,   // Conexant CX2388x
    TV_DRV_SUNPLUS = 506,   // SunPlus USB video device
    TV_DRV_WINBOND = 9967,  // Winbond USB video device
    TV_DRV_NOGATECH = 1004, // Nogatech USB video device
    TV_DRV_NVIDIA = 7108,   // nVidia video-in device
    TV_DRV_SAA7134 = 7134,  // Philips SAA7134
    TV_DRV_QL5840 = 5840,   // the encoder card
    TV_DRV_GENERIC = 2098,  // any DirectShow capture device, through the standard interfaces
};

extern "C" {
int TVAPI SetTVParam(DWORD command, int value);
int TVAPI GetTVParam(DWORD command);
}

typedef int(TVAPI* PFN_SETTVPARAM)(DWORD command, int value);
typedef int(TVAPI* PFN_GETTVPARAM)(DWORD command);
typedef int(TVAPI* PFN_TVCFG_SETCOUNTRY)(const char* country);
