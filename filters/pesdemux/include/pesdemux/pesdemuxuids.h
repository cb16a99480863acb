// The program-stream splitter as its users see it: its class identifiers and name (its settings interface is
// in ipesdemux.h). Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {D14931C0-373F-11D5-98DE-00045A07EE0E}: "Quar Lon Experimental Splitter".
DEFINE_GUID(CLSID_PsSplit, 0xd14931c0, 0x373f, 0x11d5, 0x98, 0xde, 0x00, 0x04, 0x5a, 0x07, 0xee, 0x0e);
// {D14931C1-373F-11D5-98DE-00045A07EE0E}: its property page.
DEFINE_GUID(CLSID_PsSplitPage, 0xd14931c1, 0x373f, 0x11d5, 0x98, 0xde, 0x00, 0x04, 0x5a, 0x07, 0xee, 0x0e);

#define PESDEMUX_FILTER_NAME L"Quar Lon Experimental Splitter"
