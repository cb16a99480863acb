// Counters shared by the object base and the module's class factory.
#pragma once

#include <windows.h>

extern volatile LONG g_dsLiveObjects;
extern volatile LONG g_dsServerLocks;
