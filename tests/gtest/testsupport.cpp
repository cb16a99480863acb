#include "testsupport.h"

#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace testsupport {

std::string WinDir()
{
    char buf[MAX_PATH] = "";
    GetWindowsDirectoryA(buf, sizeof(buf));
    return buf;
}

std::string WinDirFile(const char* name)
{
    return WinDir() + "\\" + name;
}

std::string ExeDir()
{
    char buf[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, buf, sizeof(buf));
    char* slash = strrchr(buf, '\\');
    if (slash)
        *slash = 0;
    return buf;
}

std::string HostPathToWin(const std::string& hostPath)
{
    std::string out = "Z:";
    for (char c : hostPath)
        out += (c == '/') ? '\\' : c;
    return out;
}

std::string DataDir()
{
    const char* src = getenv("SUITE_SOURCE_DIR");
    if (!src || !*src)
        return ExeDir() + "\\..\\..\\..\\data";
    return HostPathToWin(std::string(src) + "/data");
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void RemoveFile(const std::string& path)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string all = ReadFileBytes(path);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

ScopedFile::ScopedFile(std::string path) : path_(std::move(path)), had_(FileExists(path_))
{
    if (had_)
        saved_ = ReadFileBytes(path_);
    RemoveFile(path_);
}

ScopedFile::~ScopedFile()
{
    RemoveFile(path_);
    if (had_)
        WriteFileBytes(path_, saved_);
}

ScratchRegKey::ScratchRegKey(HKEY root, std::string subkey) : root_(root), subkey_(std::move(subkey))
{
    SHDeleteKeyA(root_, subkey_.c_str());
    HKEY k;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(k);
}

ScratchRegKey::~ScratchRegKey()
{
    SHDeleteKeyA(root_, subkey_.c_str());
}

namespace {

void RegTreeRead(HKEY key, ScopedRegTree::Node* node)
{
    for (DWORD i = 0;; i++) {
        char name[16384];
        DWORD nameLen = sizeof(name), type = 0, size = 0;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        nameLen = sizeof(name);
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, size ? (BYTE*)&data[0] : nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        data.resize(size);
        node->values.push_back({std::string(name, nameLen), type, data});
    }
    for (DWORD i = 0;; i++) {
        char name[256];
        DWORD nameLen = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub;
        node->subkeys.emplace_back(std::string(name, nameLen), ScopedRegTree::Node());
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            RegTreeRead(sub, &node->subkeys.back().second);
            RegCloseKey(sub);
        }
    }
}

void RegTreeWrite(HKEY parent, const std::string& subkey, const ScopedRegTree::Node& node)
{
    HKEY key;
    if (RegCreateKeyExA(parent, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const ScopedRegTree::Value& v : node.values)
        RegSetValueExA(key, v.name.c_str(), 0, v.type, (const BYTE*)v.data.data(), (DWORD)v.data.size());
    for (const auto& sub : node.subkeys)
        RegTreeWrite(key, sub.first, sub.second);
    RegCloseKey(key);
}

} // namespace

ScopedRegTree::ScopedRegTree(HKEY root, std::string subkey) : root_(root), subkey_(std::move(subkey)), had_(false)
{
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        had_ = true;
        RegTreeRead(key, &saved_);
        RegCloseKey(key);
    }
}

ScopedRegTree::~ScopedRegTree()
{
    SHDeleteKeyA(root_, subkey_.c_str());
    if (had_)
        RegTreeWrite(root_, subkey_, saved_);
}

bool StartProgram(const std::string& exe, const std::string& args, PROCESS_INFORMATION* pi)
{
    std::string cmd = "\"" + exe + "\"";
    if (!args.empty())
        cmd += " " + args;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    ZeroMemory(pi, sizeof(*pi));
    return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi) != 0;
}

int RunProgram(const std::string& exe, const std::string& args, DWORD timeoutMs)
{
    PROCESS_INFORMATION pi;
    if (!StartProgram(exe, args, &pi))
        return -1;
    int rc = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        rc = (int)code;
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
}

HWND WaitForWindow(const char* cls, const char* title, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND h = FindWindowA(cls, title);
        if (h)
            return h;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        PumpFor(20);
    }
}

bool WaitForWindowGone(HWND hwnd, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (IsWindow(hwnd)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

namespace {
struct BoxSearch {
    HWND found;
};

BOOL CALLBACK FindBox(HWND h, LPARAM lp)
{
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof(cls));
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(h)) {
        reinterpret_cast<BoxSearch*>(lp)->found = h;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStatic(HWND h, LPARAM lp)
{
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof(cls));
    if (_stricmp(cls, "Static") == 0) {
        char text[1024] = "";
        SendMessageTimeoutA(h, WM_GETTEXT, sizeof(text), (LPARAM)text, SMTO_ABORTIFHUNG, 2000, nullptr);
        auto* out = reinterpret_cast<std::string*>(lp);
        if (text[0]) {
            if (!out->empty())
                *out += "\n";
            *out += text;
        }
    }
    return TRUE;
}
} // namespace

bool DismissMessageBox(SeenBox* seen, DWORD timeoutMs, int buttonId)
{
    DWORD start = GetTickCount();
    for (;;) {
        BoxSearch s{nullptr};
        EnumWindows(FindBox, (LPARAM)&s);
        if (s.found) {
            char cap[256] = "";
            SendMessageTimeoutA(s.found, WM_GETTEXT, sizeof(cap), (LPARAM)cap, SMTO_ABORTIFHUNG, 2000, nullptr);
            std::string text;
            EnumChildWindows(s.found, CollectStatic, (LPARAM)&text);
            if (seen) {
                seen->caption = cap;
                seen->text = text;
            }
            HWND button = GetDlgItem(s.found, buttonId);
            if (button)
                PostMessageA(s.found, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), (LPARAM)button);
            else
                PostMessageA(s.found, WM_CLOSE, 0, 0);
            WaitForWindowGone(s.found, 5000);
            return true;
        }
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
}

std::string IniFileValue(const std::string& path, const char* section, const char* key)
{
    bool inSection = false;
    for (std::string line : ReadLines(path)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos)
            continue;
        line = line.substr(lead);
        if (line[0] == '[') {
            size_t end = line.find(']');
            inSection = end != std::string::npos && _stricmp(line.substr(1, end - 1).c_str(), section) == 0;
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\t'))
            k.pop_back();
        if (_stricmp(k.c_str(), key) == 0) {
            std::string v = line.substr(eq + 1);
            size_t vlead = v.find_first_not_of(" \t");
            return vlead == std::string::npos ? "" : v.substr(vlead);
        }
    }
    return "<none>";
}

std::vector<HWND> TrayIconWindows()
{
    std::vector<HWND> icons;
    HWND tray = FindWindowA("__winex11_standalone_tray", nullptr);
    for (HWND c = tray ? GetWindow(tray, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
        icons.push_back(c);
    return icons;
}

namespace
{
struct MenuSearch {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<MenuSearch*>(param);
    char cls[16] = "";
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (GetClassNameA(window, cls, sizeof(cls)) && strcmp(cls, "#32768") == 0 && IsWindowVisible(window) &&
        (!search->pid || search->pid == pid)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND WaitPopupMenu(DWORD pid, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MenuSearch search = {pid, nullptr};
        EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        PumpFor(20);
    }
}

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

} // namespace testsupport
