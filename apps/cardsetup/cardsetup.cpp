#include "cardsetup.h"

#include "suite/appkill.h"
#include "suite/delay.h"
#include "suite/progrun.h"
#include "suite/registry.h"
#include "suite/wnddir.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

const char SETUP_OLD_APP_PATHS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Hal Vern.Exe";
const char SETUP_MEDIA_CLASS[] = "System\\CurrentControlSet\\Services\\Class\\MEDIA\\";
const char SETUP_MEDIA_DRIVER_DESC[] = "Hal Vern PCI MiniDriver";
const char SETUP_OEM_NAME_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name";
const char SETUP_OEM_NAME_VALUE[] = "C:\\WINDOWS\\INF\\OTHER\\Hal Vern Software Providerencdriver.inf";
const char SETUP_INSTALLER[] = "setup.exe";

namespace
{

// The classes of the suite's windows that hold the card or the remote receiver, besides the TV program.
const char* const kSuiteClasses[] = {"trayagent", "MVN_SCHEDULE"};

// The older driver's device keys under HKLM: they hold instance subkeys.
const char* const kOldDeviceKeys[] = {
    "Enum\\PCI\\VEN_1131&DEV_7146&SUBSYS_00000000&REV_01",
    "Enum\\PCI\\VEN_1131&DEV_7146&SUBSYS_FFFFFFFF&REV_01",
};

// The older driver's files, under the Windows folder.
const char* const kOldFiles[] = {
    "\\INF\\Other\\Hal Vern Software Providerencdriver.inf",
    "\\SYSTEM32\\encdriver.sys",
};

// The TV program ends from its WM_DESTROY handler: up to ten looks at its window, 100 ms apart, while this
// thread's messages are served, so its driver files are not deleted while it is still closing.
const int kTvGoneChecks = 10;
const DWORD kTvGoneStepMs = 100;

const DWORD kPathBytes = 260;
const DWORD kDriverDescBytes = 64;

// Whether the instance's driver description begins with the older driver's name. The description is read
// in 64 bytes; a longer one is read whole, so that the name is still found at its start.
bool MediaInstanceIsOlderDriver(HKEY instance)
{
    std::vector<char> desc(kDriverDescBytes + 1, 0);
    DWORD type = 0;
    DWORD size = kDriverDescBytes;
    LONG rc =
        RegQueryValueExA(instance, "DriverDesc", nullptr, &type, reinterpret_cast<BYTE*>(&desc[0]), &size);
    if (rc == ERROR_MORE_DATA) {
        desc.assign(size + 1, 0);
        rc = RegQueryValueExA(instance, "DriverDesc", nullptr, &type, reinterpret_cast<BYTE*>(&desc[0]),
                              &size);
    }
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !desc[0])
        return false;
    return strncmp(&desc[0], SETUP_MEDIA_DRIVER_DESC, strlen(SETUP_MEDIA_DRIVER_DESC)) == 0;
}

void RemoveOlderMediaInstances()
{
    for (int n = 0; n < SETUP_MEDIA_INSTANCES; n++) {
        char name[128];
        snprintf(name, sizeof(name), "%s%04d", SETUP_MEDIA_CLASS, n);
        HKEY instance;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_QUERY_VALUE, &instance) != ERROR_SUCCESS)
            continue;
        const bool older = MediaInstanceIsOlderDriver(instance);
        RegCloseKey(instance);
        if (older)
            RegDeleteKeyTree(HKEY_LOCAL_MACHINE, name);
    }
}

// The setup record of the older driver's INF file, when it holds a name.
void RemoveOemName()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_OEM_NAME_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    char data[kPathBytes] = "";
    DWORD size = sizeof(data);
    const LONG rc =
        RegQueryValueExA(key, SETUP_OEM_NAME_VALUE, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    if ((rc == ERROR_SUCCESS && size > 0 && data[0]) || rc == ERROR_MORE_DATA)
        RegDeleteValueA(key, SETUP_OEM_NAME_VALUE);
    RegCloseKey(key);
}

void RemoveOlderFiles()
{
    char windows[MAX_PATH] = "";
    const UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
    if (length == 0 || length >= sizeof(windows))
        return;
    for (const char* tail : kOldFiles)
        DeleteFileA((std::string(windows) + tail).c_str());
}

} // namespace

void SetupCloseSuite()
{
    // A stale handle that now names another program's window counts as gone.
    HWND tv = WndDirFindOwner(WNDDIR_VFW, WNDDIR_HWND_VFW);
    if (tv) {
        AppKillSend(tv, WM_DESTROY, 0, 0);
        for (int i = 0; i < kTvGoneChecks && IsWindow(tv) && !PumpQuitWaiting(); i++)
            DelayPump(kTvGoneStepMs);
    }
    for (const char* cls : kSuiteClasses) {
        HWND window = FindWindowA(cls, nullptr);
        if (window)
            AppKillSend(window, WM_DESTROY, 0, 0);
    }
}

BOOL SetupOlderInstallPresent()
{
    char path[kPathBytes];
    return RegReadString(HKEY_LOCAL_MACHINE, SETUP_OLD_APP_PATHS, "Path", path, sizeof(path)) != nullptr;
}

void SetupRemoveOlderInstall()
{
    for (const char* key : kOldDeviceKeys)
        RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    RemoveOlderMediaInstances();
    RemoveOemName();
    RemoveOlderFiles();
}

UINT SetupStartInstaller()
{
    return ProgramStart(SETUP_INSTALLER, nullptr, SW_SHOW);
}
