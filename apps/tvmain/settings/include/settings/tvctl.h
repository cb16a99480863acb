// The one way the shared code reaches the TV hardware library. tvmain links the library, so its build
// (tvctl_linked.cpp) calls it directly once the attach has run; tvremote binds tunerhw.dll at run time
// (apps/tvremote/tvctl.cpp) and, while it is not bound or lacks an entry point, makes no call at all and
// answers for the library. Every SetTVParam and GetTVParam of the shared code goes through this pair.
#pragma once

#include <windows.h>

// SetTVParam(command, value), or TV_ERR_UNSUPPORTED without making a call while the library cannot be
// called - the library's own answer before a driver is loaded.
int TvCtlSet(DWORD command, int value);
// GetTVParam(command), or the caller's fallback without making a call while the library cannot be called.
int TvCtlGet(DWORD command, int fallback);

// Attaches or binds the library; non-zero while it can be called. Once per run, by the start-up.
HMODULE TvCtlDllHandle(const char* libraryFile);
// Releases it; the library counts as unbound afterwards. Once per run, by the shutdown.
void TvCtlDllFree();
// MVNTVFM.INI [TV] Clasper as the binding read it (0: the library is left out on purpose, no error shown).
// Always 1 where the library is linked.
int TvCtlClasper();
