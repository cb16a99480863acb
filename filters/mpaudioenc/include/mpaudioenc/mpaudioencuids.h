// The MPEG audio encoder filter as its users see it: its class identifiers and name. Include <initguid.h>
// first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {1DC68880-46F1-11D4-823F-0080C8DE2703}: "Quarlon MPEG Audio Compressor".
DEFINE_GUID(CLSID_AudioEnc, 0x1dc68880, 0x46f1, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);
// {53DDE800-4B47-11D4-823F-0080C8DE2703}: its property page.
DEFINE_GUID(CLSID_AudioEncPage, 0x53dde800, 0x4b47, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);

#define MPAUDIOENC_FILTER_NAME L"Quarlon MPEG Audio Compressor"
