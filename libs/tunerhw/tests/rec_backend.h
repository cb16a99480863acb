// A recording back-end for the command-interface tests: one row per driver type with the operations that
// type has (the GPIO, tuning and sound functions of each chipset), each operation logged with the interlock
// flags seen at that moment to ".\TVREC.<process id>.LOG" in the current folder, and answered from
// ".\TVREC.INI" [Answer] (the operation name as key; init answers by "init<driver type>"). With [Card]
// Read = 1 an init that answers success then runs the card-record steps of a driver load (card key read,
// copied to the active-card key, mirrored where the driver type does so) and fails when the card is not
// configured.
//
// A process can be made to stop inside one operation: with the environment variable TVREC_BLOCK naming it,
// the operation signals the named event "TVREC.ENTERED" and waits (at most 30 s) for "TVREC.RELEASE". Tests
// create both events (manual reset) and so hold another process inside a channel change, a remote read...
#pragma once

#include <string>
#include <vector>

// Called on entry of every operation of this process, before it is logged (in-process tests only).
void RecBackendSetHook(void (*hook)(const char* op));
// Called after an operation of this process is logged, with its arguments as logged ("1616,36512"); returns
// the answer to give instead of the one of TVREC.INI (passed in). In-process tests only.
void RecBackendSetAnswerHook(int (*hook)(const char* op, const char* args, int answer));

// The log of a process as lines "op(args) flags=d,c,i,r,x,s,m" (the seven [NVWDM] values in their order).
std::string RecLogPath(unsigned long pid);
std::vector<std::string> RecLogLines(unsigned long pid);
// The lines that begin with the operation name followed by "(".
std::vector<std::string> RecCalls(unsigned long pid, const char* op);
