// The outside program-stream splitter the hardware playback graph creates by class.
// Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {59B41165-F483-11CF-A66B-00AA00BF96AA}
DEFINE_GUID(CLSID_KestralSplitter, 0x59b41165, 0xf483, 0x11cf, 0xa6, 0x6b, 0x00, 0xaa, 0x00, 0xbf, 0x96, 0xaa);

#define KESTRAL_FILTER_NAME L"Kestral MPEG2 Splitter"
