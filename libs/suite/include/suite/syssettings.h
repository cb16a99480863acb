// System settings that the TV program writes at start-up so that the capture keeps running: no display or
// monitor power saving, and the system-restore monitor's switch. Also the system's version in the log.
#pragma once

#include <windows.h>

// Instances 0000 to 0063 of the display and monitor classes: for each one whose key exists, the display's
// DEFAULT subkey gets ResumeReset = "0" and the monitor's key DPMS = "0". Keys are opened, never created.
void SystemSuspendOff();
// The system-restore monitor's switch: "Y" when on, else "N"; its key is created when missing.
void SystemRestoreSet(int on);
// Logs the Windows version and the system default language, and keeps the platform identifier.
void SystemVersionLog();
// The platform identifier of the version query (VER_PLATFORM_WIN32_WINDOWS on the Windows 9x family).
DWORD SystemPlatformId();

// The log lines of SystemVersionLog, built from the given values.
void SystemVersionText(const OSVERSIONINFOA* version, char* text, int size);
void SystemLangText(LANGID lang, char* text, int size);

// The keys, for the instance number.
static const char SYSTEM_DISPLAY_KEY[] = "System\\CurrentControlSet\\Services\\Class\\Display\\%04d\\DEFAULT";
static const char SYSTEM_MONITOR_KEY[] = "System\\CurrentControlSet\\Services\\Class\\Monitor\\%04d";
static const char SYSTEM_RESTORE_KEY[] = "System\\CurrentControlSet\\Services\\VxD\\VxDMon";
enum { SYSTEM_CLASS_INSTANCES = 64 };
