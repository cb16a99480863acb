// The start-up sequence's rules that need no window: the TV format of a "Video System" text, the standard
// name the capture side is told for a format, and the video frame's first rectangle.
#pragma once

#include "settings/appstate.h"

// The code of MVNTVFM.INI [TV] System that asks for the format of the [Pixel] "Video System" text.
enum { TV_FORMAT_FROM_VIDEO_SYSTEM = 144 };

// The TV format of a "Video System" text, compared exactly (letter case included); 144 for any other text.
int TVformatOfVideoSystem(const char* text);
// MVNTVFM.INI [TV] System as the start-up takes it: the stored code, or for 144 the code of the text.
int TVformatResolve(int system, const char* videoSystem);
// MVNTV.INI [VFW] StandardSet for a TV format, or null for the formats that leave the key alone.
const char* TVformatStandardSet(int format);

// The frame's first rectangle: outside full-screen-only mode the stored one with its width limited to
// 160 .. screen width and its height to 120 .. screen height (the fixed rectangle is taken as it is).
// *fullScreen is 1 when the width reaches the screen width less twice the sizing-frame width.
FRAMEPOS StartFramePos(const FRAMEPOS& stored, int fullScreenOnly, int screenWidth, int screenHeight,
                       int sizingFrameWidth, int* fullScreen);

// The sound-mode values the source command of the start-up keeps; any other becomes 2.
int StartMtsKeep(int mode);
