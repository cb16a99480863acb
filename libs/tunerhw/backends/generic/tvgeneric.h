// The generic DirectShow back-end (driver type 2098): drives any WDM capture device through the standard
// interfaces its driver offers (crossbar, TV tuner, video decoder, picture controls) and reads no card
// record. The library falls back to it when no chipset rule recognises the capture device or a chipset
// back-end fails to start. Also here: the renaming of capture-device friendly names that detection and the
// Conexant back-end apply, and the decoder lock check of channel tuning.
#pragma once

#include "cmd/tvbackend.h"
#include "tunerhw/tvparam.h"

#include <stddef.h>

// The back-end's operations for the build tables.
extern const TVWDM_BACKEND tvwdmGenericBackend;

// Rewrites a capture device's friendly name in place: boards whose drivers carry only a model number are
// renamed to their chipset, and MVNTVFM.INI [DeviceName] <name> = <new name> renames any other device.
void TVwdmDeviceAlias(char* name, size_t size);

// After a tuning: waits 40 ms (dispatching messages) and, when MVNTVFM.INI [TV] LockFlag is set or the
// card's tuner is a micro tuner, asks the capture filter's video decoder for horizontal lock. 1 locked or
// not asked, 0 not locked (also when the capture filter has no video decoder interface).
int TVwdmDecoderLocked();

// TVP_SOURCE: routes the crossbar's video decoder and audio decoder outputs to the inputs of the source
// (TV_SOURCE 0..5); 0, or -3 for any other source. The crossbar's pins are looked up at the first call.
int TVwdmSetSource(int source);
// TVP_CHANNEL on the tuner sources: selects the antenna (air 1) or cable input of the capture driver's
// tuner and its channel. 66 when the tuner reports a signal, 0 otherwise or without a tuner.
int TVwdmTune(int air, int channel);
// TVP_TUNER_STATUS: 66 when the tuner reports a signal, 0 otherwise.
int TVwdmSignal();
// Picture controls 3 brightness, 4 contrast, 5 hue, 6 saturation, scaled between 0..255 and the range of
// the capture filter's IAMVideoProcAmp. The set answers 0; the get answers 0..255, or -2 when the filter
// has no such control or no usable range.
int TVwdmPictureSet(int control, int value);
int TVwdmPictureGet(int control);
// Routes crossbar output pin to input pin when the crossbar allows that pair; 1 when a crossbar was found.
int TVwdmCrossbarRoute(long output, long input);

// The back-end's state as at library load: the kept crossbar is released and its pins are looked up again
// at the next source command (the library detach, and tests).
void TVwdmGenericReset();
