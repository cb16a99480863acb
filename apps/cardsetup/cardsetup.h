// Preparing the computer for a new installation of the suite: the suite's running programs are closed, an
// older installation of the capture driver is removed, and the installer is started.
#pragma once

#include <windows.h>

// The older driver's registry entries and files, and the installer.
extern const char SETUP_OLD_APP_PATHS[]; // App Paths entry whose Path value marks the older installation
extern const char SETUP_MEDIA_CLASS[];   // the media class instances, "%04d" appended
extern const char SETUP_MEDIA_DRIVER_DESC[];
extern const char SETUP_OEM_NAME_KEY[];
extern const char SETUP_OEM_NAME_VALUE[];
extern const char SETUP_INSTALLER[];

enum { SETUP_MEDIA_INSTANCES = 64 };

// Closes the TV program published as [VFW] hWndVFW, the tray program and the scheduler, each by WM_DESTROY,
// and waits a little for the TV program's window to go.
void SetupCloseSuite();
// Whether the older installation's App Paths entry holds a Path value.
BOOL SetupOlderInstallPresent();
// Deletes the older driver's device keys, media class instances, setup record and files.
void SetupRemoveOlderInstall();
// Starts "setup.exe" shown; the result of the start (above 31 when started).
UINT SetupStartInstaller();
