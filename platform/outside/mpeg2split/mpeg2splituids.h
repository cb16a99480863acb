// The MPEG-2 program-stream splitter the software playback creates by class.
// Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {3AE86B20-7BE8-11D1-ABE6-00A0C905F375}
DEFINE_GUID(CLSID_Mpeg2Splitter, 0x3ae86b20, 0x7be8, 0x11d1, 0xab, 0xe6, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);

#define MPEG2SPLIT_FILTER_NAME L"MPEG-2 Splitter"
