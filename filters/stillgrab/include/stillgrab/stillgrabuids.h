// The snapshot and effects filter as its users see it: its class identifiers and name. Include <initguid.h>
// first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {09F2C86B-DCCF-4A42-89A8-87E18AAA1826}: "Morvane Snapshot".
DEFINE_GUID(CLSID_SnapFilter, 0x09f2c86b, 0xdccf, 0x4a42, 0x89, 0xa8, 0x87, 0xe1, 0x8a, 0xaa, 0x18, 0x26);
// {09F2C86C-DCCF-4A42-89A8-87E18AAA1826}: its property page.
DEFINE_GUID(CLSID_SnapPage, 0x09f2c86c, 0xdccf, 0x4a42, 0x89, 0xa8, 0x87, 0xe1, 0x8a, 0xaa, 0x18, 0x26);

#define STILLGRAB_FILTER_NAME L"Morvane Snapshot"
