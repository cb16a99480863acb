// The TV hardware library's own waits. Hardware waits sleep without dispatching messages, so no command can
// enter the library meanwhile; the waits that give other commands room dispatch one message at a time.
#pragma once

#include <windows.h>

// Sleeps without dispatching messages; returns 0.
int SleepMs(DWORD ms);
// Sleeps without dispatching messages. Linked also into recplan and trayagent.
void DelayMs(DWORD ms);
// Dispatches waiting messages one at a time until more than ms milliseconds have passed and returns the
// time that passed (so more than asked for); 0 returns 0 at once without dispatching anything.
DWORD DelayPumpElapsed(DWORD ms);
// The time the library gives the tuner module to settle after a divider write: ms, or the shorter time that
// the environment variable SUITE_TUNER_SETTLE_MS names (decimal milliseconds; no installation sets it). The
// simulated card's tuner settles at once: tests that search a whole band on it set the variable, so that the
// search takes seconds instead of minutes. A longer time or a value that does not parse leaves ms.
DWORD TunerSettleMs(DWORD ms);
// The variable's name.
static const char TUNER_SETTLE_ENV[] = "SUITE_TUNER_SETTLE_MS";
