// What ends a case from outside the reader: a fault (access violation, stack overflow, abort) or a case that
// runs past its time limit. Either way the input of the case is saved, a line says what happened, and the
// program ends with exit code 3 (fault) or 4 (time limit).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum { FUZZ_EXIT_OK = 0, FUZZ_EXIT_FAILED = 1, FUZZ_EXIT_USAGE = 2, FUZZ_EXIT_FAULT = 3, FUZZ_EXIT_TIMEOUT = 4 };

// The exception filter, the abort handler and the watchdog thread.
bool WatchdogStart(unsigned caseLimitMs);

// The case about to run: its input (kept by the caller until WatchdogCaseEnd), the name of the file it is saved
// under, and the line that names the case ("case 123 of seed 1").
void WatchdogCaseBegin(const uint8_t* data, size_t size, const std::string& savePath, const std::string& label);
void WatchdogCaseEnd();

// Saves bytes as a file (no allocation: also used from a fault). False when the file cannot be written.
bool WatchdogSave(const char* path, const uint8_t* data, size_t size);

// Writes a line to standard output at once (no allocation).
void WatchdogPrint(const char* format, ...);
