// A capture device for the tests of the generic DirectShow path: one filter class whose crossbar, TV
// tuner, video decoder and picture controls are set per friendly name, with a log of every call the library
// makes on them. Tests register devices of chosen friendly names in the video-input category, load the TV
// hardware library and read the log. The filter learns its friendly name from the device's property bag
// when the device enumerator binds it.
#pragma once

#include <windows.h>
#include <dshow.h>

#ifdef GENCAP_BUILD
#define GENCAP_API extern "C" __declspec(dllexport)
#else
#define GENCAP_API extern "C" __declspec(dllimport)
#endif

enum { GENCAP_MAX_PINS = 12, GENCAP_MAX_CARRIERS = 16 };

// The picture controls, in the order of the VideoProcAmp properties.
enum { GENCAP_BRIGHTNESS, GENCAP_CONTRAST, GENCAP_HUE, GENCAP_SATURATION, GENCAP_CONTROLS };

struct GenCapControl {
    int present; // GetRange, Get and Set answer for this control
    long min, max, step, def, caps;
    long value, flags; // current value and flags
};

struct GenCapConfig {
    // An input pin of the analog-video category: the library finds the crossbar through it.
    int analogIn;
    // IAMCrossbar with the pins' physical connector types. Video connectors (below 0x1000) route to video
    // outputs only, audio connectors to audio outputs only.
    int crossbar;
    int inputCount;
    long inputTypes[GENCAP_MAX_PINS];
    int outputCount;
    long outputTypes[GENCAP_MAX_PINS];
    // IAMTVTuner: channels minChannel..maxChannel are taken, others refused; get_Channel answers the
    // sub-channels below; SignalPresent answers strength on a carrier channel, else 0.
    int tuner;
    long minChannel, maxChannel;
    long videoSub, audioSub;
    long strength;
    int carrierCount;
    long carriers[GENCAP_MAX_CARRIERS];
    // IAMAnalogVideoDecoder: get_HorizontalLocked answers this.
    int decoder;
    long horizontalLocked;
    // IAMVideoProcAmp.
    int procAmp;
    GenCapControl controls[GENCAP_CONTROLS];
};

// A TV card's capture device: tuner, composite, S-Video and auxiliary video in, tuner and line audio in,
// video and audio decoder out; a tuner with carriers on channels 3 and 5; a locked decoder; picture controls
// on a range of 0..255 (value 128).
GENCAP_API void GenCapDefaultConfig(GenCapConfig* config);
// The set-up of every device of this friendly name bound from now on (others get the default).
GENCAP_API void GenCapSetConfig(const char* friendlyName, const GenCapConfig* config);
GENCAP_API void GenCapForgetConfigs();

// A video-input device of the friendly name under the instance key (devices are listed in the order of
// their instance keys). bindable 0 registers it for a class that does not exist, so binding it fails.
GENCAP_API HRESULT GenCapRegisterDevice(const char* instance, const char* friendlyName, int bindable);
GENCAP_API HRESULT GenCapUnregisterDevice(const char* instance);

// The calls made on the module's filters, one line each ("<friendly name>: <call>"), joined by '\n'.
// Returns the length the whole log needs (the text is cut to size - 1).
GENCAP_API int GenCapLogRead(char* out, int size);
GENCAP_API void GenCapLogClear();
// Filters and other objects of the module alive now.
GENCAP_API LONG GenCapLiveObjects();
