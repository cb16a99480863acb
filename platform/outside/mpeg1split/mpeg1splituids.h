// The MPEG-1 stream splitter the software playback's MPEG-1 graphs and audio graph create by class.
// Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {336475D0-942A-11CE-A870-00AA002FEAB5}
DEFINE_GUID(CLSID_MpegISplitter, 0x336475d0, 0x942a, 0x11ce, 0xa8, 0x70, 0x00, 0xaa, 0x00, 0x2f, 0xea, 0xb5);

#define MPEG1SPLIT_FILTER_NAME L"MPEG-I Stream Splitter"
