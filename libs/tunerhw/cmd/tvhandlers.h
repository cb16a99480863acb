// The library's driver loading, the command handlers that other parts of the library call directly, and the
// picture-control scaling of the DirectShow back-ends.
#pragma once

#include "tunerhw/tvlib.h"

#include <windows.h>

// TVP_LOAD_DRIVER (value = VdoDev << 16 | DevID): releases the previous back-end, starts the one of the
// driver type, falls back to the generic back-end when another fails. 0 loaded, -7 failed.
int ICastSetWdmDrv(DWORD value);
// Releases the back-end of the current DevID (the generic one's for an unknown type); 0.
int ICastFreeWdmDrv();
// Finds the capture device among the video-input devices; 1 when a capture filter was obtained.
int TVwdmInitFilters();
// Releases the objects of device detection and forgets them.
void TVwdmReleaseFilters();
// The friendly name of a device moniker (cut to size); 0 when it has none.
struct IMoniker;
int TVwdmMonikerName(IMoniker* moniker, char* out, size_t size);

// Clears the handlers' re-entry flags, the once-per-process FM preparation and the channel routines' state
// (TunerTuneReset), as at load.
void TVwdmHandlersReset();

// The handlers that the tuning routines call besides the command tables.
// The tuner's divider (16 bits) and control-and-band word (16 bits): the status byte, reduced to its lock and
// AFC bits 0-2 when the lock bit 0x40 is set; 255 when no tuner answered.
int TunerPllWrite(int divider, int control);
// TVP_DECODER_REFRESH: re-applies the video-decoder set-up where the back-end has one; 0.
int TVwdmDecoderRefresh();
// TVP_AUDIO_ENABLE.
int TVwdmAudioEnable(int on);
// TVP_TUNER_STATUS (Get 22).
int TVwdmTunerStatus();

// Picture controls through the capture filter's IAMVideoProcAmp (the Bt878 registry and Conexant
// back-ends): control 3 brightness, 4 contrast, 5 hue, 6 saturation, scaled between 0..255 and the
// filter's range. Nothing happens without a capture filter, an IAMVideoProcAmp or a usable range.
void TVwdmProcAmpSet(int control, int value);
void TVwdmProcAmpGet(int control, int* value);
// The capture filter's IAMVideoProcAmp as the capture graph builder finds it on the capture pin's side (one
// reference for the caller), null without a capture filter or the interface.
struct IAMVideoProcAmp;
IAMVideoProcAmp* TVwdmFindProcAmp();
// The scaling itself: a 0..255 value into the range min..max, and back.
long ProcAmpToDevice(int value, long min, long max);
int ProcAmpFromDevice(long current, long min, long max);

// TVP_AUDIO_LEVEL (selector << 24 | level) on the sound mixer: the control type, the destination and source
// component types and the pin of the mixer line, and the value to set. 0 for a selector the mixer does not
// take (only 1 volume, 2 bass and 3 treble exist).
struct TvMixerLevel {
    int value;
    DWORD controlType;
    DWORD destination;
    DWORD source;
    int pin;
};
int TVwdmMixerLevelFor(int value, TvMixerLevel* out);
