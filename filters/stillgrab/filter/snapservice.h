// The module's snapshot service. The TV program asks for a picture through the command byte of the shared
// frame "Morvane Shared Memory" (which it creates; the filter only opens it), the property page and the
// picture query through the pending request. Every filter of the process shares the one shared frame, the
// pending request and the busy flags; requests are served on a filter's streaming thread from the frame it
// is passing.
#pragma once

#include "stillgrab/snapcore.h"

// A filter is made: opens the shared frame unless it is open already, takes the largest picture from its
// header, makes the pending request idle and starts a new log.
void SnapServiceAttach();
// A filter goes: the last filter of the module unmaps and closes the shared frame.
void SnapServiceDetach();

// Serves the request that waits, if any, from the frame; topDown tells that its first row is the top one.
// Nothing happens while another filter serves one.
void SnapServiceServe(const SNAPFRAME& frame, bool topDown);

// Asks for the clipboard (SNAP_PENDING_CLIPBOARD) or the BMP file (SNAP_PENDING_BMPFILE) at the next frame;
// false (nothing changed) unless the pending request is idle.
bool SnapServiceRequest(SNAP_PENDING request);
// True while no request is pending or being served.
bool SnapServiceIdle();

// The BMP file path the requests write: MVNTV.INI [VFW] BmpFile, or "C:\SNAP.BMP" when that is empty or
// shorter than minLength characters.
void SnapBmpPath(char* path, int size, int minLength);
void SnapSetBmpPath(const char* path);
