// The video filters of this module as the suite's graphs name them. CLSID_OverlayMixer and CLSID_Colour (the
// colour space converter) come from the system headers; the second overlay mixer's class is defined here.
// Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

// {A0025E90-E45B-11D1-ABE9-00A0C905F375}
DEFINE_GUID(CLSID_OverlayMixer2, 0xa0025e90, 0xe45b, 0x11d1, 0xab, 0xe9, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);

#define VIDEOMIX_OVERLAY2_NAME L"Overlay Mixer2"
#define VIDEOMIX_OVERLAY_NAME L"Overlay Mixer"
#define VIDEOMIX_CONVERTER_NAME L"Color Space Converter"
