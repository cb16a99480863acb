/*
 * Carries the utility from start to hand-over. CardConfigRun closes the programs holding the card,
 * leaves if another instance is running, and moves to the program folder, on which the log, the
 * file search and the rewritten file all depend. It then finds the description file and gives it
 * to the dialog with the model number. Once the dialog is over it clears the window entry and
 * installs a rewritten description file if there is one.
 */
#include "cardconfig.h"

#include "suite/ini.h"
#include "suite/wnddir.h"

#include <string.h>

const char CARD_INI_NAME[] = "cardconfig.INI";
const char CARD_RENEW_NAME[] = "cardconfig.INN";
const char CARD_WINDOW_KEY[] = "hWndCARD";
const char CARD_TITLE[] = "TV Card Configuration";

namespace
{

// The country set-up program, which the installer runs after this one; it is put back in front.
const char kCountrySetupClass[] = "TvCfgClass";

// A folder of that name does not count as the file.
bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string CurrentFolder()
{
    char folder[MAX_PATH] = "";
    const DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
    // For a buffer that is too small the call returns the size needed, so a count that does not
    // fit is treated as failure; CardFindDescription skips the empty result.
    return n && n < sizeof(folder) ? folder : "";
}

// Adds a backslash only where one is missing: "C:\" stays as it is, "C:\WINDOWS" gains one. An
// empty folder gives the bare name.
std::string Joined(std::string folder, const char* name)
{
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder + name;
}

void EnterProgramFolder()
{
    char folder[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(nullptr, folder, sizeof(folder));
    if (!n || n >= sizeof(folder))
        return;
    char* slash = strrchr(folder, '\\');
    if (slash) {
        // Keeps the backslash, so a program in a drive's root gives "C:\" and not "C:", which
        // would mean that drive's current folder.
        slash[1] = 0;
        SetCurrentDirectoryA(folder);
    }
}

// Whether the window directory names a running card configuration: its dialog, not a window that took the
// number of one that ended abnormally.
bool AlreadyRunning()
{
    HWND window = WndDirFind(WNDDIR_VFW, CARD_WINDOW_KEY);
    char cls[64] = "";
    return window && GetClassNameA(window, cls, sizeof(cls)) && lstrcmpiA(cls, CARDCONFIG_CLASS) == 0;
}

} // namespace

// The first folder holding the file wins, so a copy beside the program hides one in the Windows
// folders.
std::string CardFindDescription()
{
    std::vector<std::string> folders;
    folders.push_back(CurrentFolder());
    char windows[MAX_PATH] = "";
    const UINT nw = GetWindowsDirectoryA(windows, sizeof(windows));
    char system[MAX_PATH] = "";
    const UINT ns = GetSystemDirectoryA(system, sizeof(system));
    if (nw && nw < sizeof(windows))
        folders.push_back(windows);
    if (ns && ns < sizeof(system))
        folders.push_back(system);
    if (nw && nw < sizeof(windows)) {
        folders.push_back(Joined(windows, "SYSTEM"));
        folders.push_back(Joined(windows, "SYSTEM32"));
    }
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        const std::string path = Joined(folder, CARD_INI_NAME);
        if (FileExists(path))
            return path;
    }
    return std::string();
}

int CardConfigRun(HINSTANCE instance, const char* commandLine)
{
    const std::vector<std::string> stayed = CardCloseHolders(CARD_CLOSE_WAIT_MS);
    // Must come before the log is cleared, or a second start would delete the log of the running
    // instance.
    if (AlreadyRunning())
        return 0;

    EnterProgramFolder();
    CardLog("INIT CLEAR");
    const std::string here = CurrentFolder();
    CardLog(here.c_str());
    CardLog(here.c_str());
    // These lines were held back until now because the log is placed and cleared only after the
    // holders are closed.
    for (const std::string& line : stayed)
        CardLog(line.c_str());

    int model = 0;
    // An empty or blank command line leaves 0, which lets the file's DefExec value decide.
    if (commandLine && commandLine[strspn(commandLine, " \t")])
        model = StrToIntLead(commandLine);

    const std::string iniPath = CardFindDescription();
    if (iniPath.empty()) {
        CardLogf("File not found : %s", CARD_INI_NAME);
        MessageBoxA(nullptr, "File not found : cardconfig.INI", "cardconfig", MB_OK);
        return 0;
    }
    CardLogf("description: %s", iniPath.c_str());
    // The result is not looked at: a rewritten file is installed after Cancel too.
    CardDialogRun(instance, iniPath, model);

    // The rewritten description file takes the place of the one beside the program.
    WndDirWrite(WNDDIR_VFW, CARD_WINDOW_KEY, nullptr);
    const std::string renew = Joined(CurrentFolder(), CARD_RENEW_NAME);
    if (FileExists(renew)) {
        // FALSE lets the copy overwrite the old file. The source is deleted only after a
        // successful copy, so after a failure it remains and the next run tries again.
        if (CopyFileA(renew.c_str(), Joined(CurrentFolder(), CARD_INI_NAME).c_str(), FALSE))
            DeleteFileA(renew.c_str());
        else
            CardLogf("%s cannot replace %s", CARD_RENEW_NAME, CARD_INI_NAME);
    }
    HWND countrySetup = FindWindowA(kCountrySetupClass, nullptr);
    if (countrySetup)
        SetWindowPos(countrySetup, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return 0;
}
