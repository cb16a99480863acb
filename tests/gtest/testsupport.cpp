/*
 * Lets a test touch real files, registry keys, programs and windows, then puts back or ends what
 * it disturbed. The scoped classes record or clear state in their constructor and undo the change
 * in their destructor, so their lifetime brackets the test body. Waits poll against a GetTickCount
 * deadline and mostly sleep in PumpFor, which keeps the calling thread's own windows answering
 * meanwhile. Box handling is shared: DismissMessageBox runs it on the caller's thread, BoxWatch on
 * a thread of its own that records text under a lock.
 */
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
    // Cutting at the last backslash leaves no trailing separator, so C:\a\t.exe gives C:\a and
    // callers add their own.
    char* slash = strrchr(buf, '\\');
    if (slash)
        *slash = 0;
    return buf;
}

// Expects an absolute Unix path, since Wine maps drive Z: to the root: /src/data becomes
// Z:\src\data.
std::string HostPathToWin(const std::string& hostPath)
{
    std::string out = "Z:";
    for (char c : hostPath)
        out += (c == '/') ? '\\' : c;
    return out;
}

// An unset or empty SUITE_SOURCE_DIR falls back to a path three levels above the program's
// directory.
std::string DataDir()
{
    const char* src = getenv("SUITE_SOURCE_DIR");
    if (!src || !*src)
        return ExeDir() + "\\..\\..\\..\\data";
    return HostPathToWin(std::string(src) + "/data");
}

// True for a directory as well, since only the presence of attributes is tested.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives the same empty string as an empty one; use FileExists to tell
// them apart. Binary mode keeps CR LF pairs as they are.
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
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may reach the disk only then.
    return fclose(f) == 0 && ok;
}

void RemoveFile(const std::string& path)
{
    // DeleteFile refuses a read-only file, so the attribute is cleared first. A missing file makes
    // both calls fail without effect.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// Accepts LF and CR LF endings. Empty lines inside the file are kept, but a final newline adds
// none: "a\r\n\r\nb\n" gives "a", "" and "b".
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

// The test starts without the file. had_ is computed from path_, not from the moved-from
// parameter, so path_ must be declared before had_ in the class.
ScopedFile::ScopedFile(std::string path) : path_(std::move(path)), had_(FileExists(path_))
{
    if (had_)
        saved_ = ReadFileBytes(path_);
    RemoveFile(path_);
}

ScopedFile::~ScopedFile()
{
    RemoveFile(path_);
    // Only the contents come back; attributes and times are those of a newly written file.
    if (had_)
        WriteFileBytes(path_, saved_);
}

// Deletes whatever the key held, so the subkey must be one that nothing else needs. Creating it
// also creates missing parents, which the destructor leaves behind; a KeyPathGuard built earlier
// removes those.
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

// Tries ever longer prefixes and returns the first that does not open, or "" when the whole path
// does. For Software\A\B with only Software present, the backslash at 8 gives Software, which
// opens, and the one at 10 gives Software\A, which is returned.
std::string FirstMissingKey(HKEY root, const std::string& subkey)
{
    size_t at = 0;
    for (;;) {
        at = subkey.find('\\', at + 1);
        const std::string part = subkey.substr(0, at);
        HKEY k;
        if (RegOpenKeyExA(root, part.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return part;
        RegCloseKey(k);
        if (at == std::string::npos)
            return "";
    }
}

// Must be built before the keys are created, because it remembers the topmost missing one.
// Deleting that one later takes everything made beneath it along.
KeyPathGuard::KeyPathGuard(HKEY root, const std::string& subkey)
    : root_(root), missing_(FirstMissingKey(root, subkey))
{
}

KeyPathGuard::~KeyPathGuard()
{
    if (!missing_.empty())
        SHDeleteKeyA(root_, missing_.c_str());
}

namespace {

void RegTreeRead(HKEY key, ScopedRegTree::Node* node)
{
    for (DWORD i = 0;; i++) {
        char name[16384];
        DWORD nameLen = sizeof(name), type = 0, size = 0;
        // The first call asks only for the data size, the second fetches the data. nameLen has to
        // be reset between them because the call overwrites it with the length found.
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
        // The node is added before the key is opened, so a subkey that cannot be read is still
        // recreated, though empty. The pointer to back() stays valid during the recursion, which
        // appends only to the child's own lists.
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
    // Data goes back as the raw bytes and type that were read, so string terminators are neither
    // added nor lost.
    for (const ScopedRegTree::Value& v : node.values)
        RegSetValueExA(key, v.name.c_str(), 0, v.type, (const BYTE*)v.data.data(), (DWORD)v.data.size());
    for (const auto& sub : node.subkeys)
        RegTreeWrite(key, sub.first, sub.second);
    RegCloseKey(key);
}

} // namespace

// Unlike ScopedFile, this leaves the present contents in place for the test to see and change.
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
    // Deleting the tree before writing it back removes values and subkeys added in the meantime. A
    // key that did not exist at the start simply stays deleted.
    SHDeleteKeyA(root_, subkey_.c_str());
    if (had_)
        RegTreeWrite(root_, subkey_, saved_);
}

namespace
{
// On success the caller owns both handles in pi and must close them. The program path is quoted so
// that one with spaces remains a single argument.
bool CreateProgram(const std::string& exe, const std::string& args, DWORD flags, PROCESS_INFORMATION* pi)
{
    std::string cmd = "\"" + exe + "\"";
    if (!args.empty())
        cmd += " " + args;
    // CreateProcess takes a non-const command line, hence the writable copy with its own
    // terminator.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    ZeroMemory(pi, sizeof(*pi));
    return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                          pi) != 0;
}
} // namespace

bool StartProgram(const std::string& exe, const std::string& args, PROCESS_INFORMATION* pi)
{
    return CreateProgram(exe, args, 0, pi);
}

// If the job cannot be created, Start fails and Running gives 0.
ProcessGroup::ProcessGroup() : job_(CreateJobObjectA(nullptr, nullptr)) {}

ProcessGroup::~ProcessGroup()
{
    // Closing the job handle would not end its processes, as no kill-on-close limit is set here,
    // so they are terminated first.
    EndAll();
    if (job_)
        CloseHandle(job_);
}

bool ProcessGroup::Start(const std::string& exe, const std::string& args, PROCESS_INFORMATION* pi)
{
    // Started suspended, so that whatever it starts first is in the group already.
    if (!job_ || !CreateProgram(exe, args, CREATE_SUSPENDED, pi))
        return false;
    if (!AssignProcessToJobObject(job_, pi->hProcess)) {
        // The process is still suspended here and would stay so forever. pi is zeroed so that the
        // caller holds no closed handles.
        TerminateProcess(pi->hProcess, 99);
        CloseHandle(pi->hThread);
        CloseHandle(pi->hProcess);
        ZeroMemory(pi, sizeof(*pi));
        return false;
    }
    ResumeThread(pi->hThread);
    return true;
}

int ProcessGroup::Running() const
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!job_ ||
        !QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr))
        return 0;
    return (int)info.ActiveProcesses;
}

// Termination is asynchronous, so the count is polled until it reaches 0. False means that
// processes were still active at the deadline.
bool ProcessGroup::EndAll(DWORD timeoutMs)
{
    if (!job_ || Running() == 0)
        return true;
    TerminateJobObject(job_, 99);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms.
    const DWORD start = GetTickCount();
    while (Running() > 0) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

// Gives -1 both when the program does not start and when it runs out of time. This wait pumps no
// messages, and a timeout ends only the program itself, not what it started; ProcessGroup covers
// that.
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

// Looks before checking the clock, so a timeout of 0 still makes one attempt.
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
    DWORD process; // only boxes of this process, or of any when 0
};

BOOL CALLBACK FindBox(HWND h, LPARAM lp)
{
    auto* search = reinterpret_cast<BoxSearch*>(lp);
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof(cls));
    DWORD pid = 0;
    // With process 0 the id is not fetched and pid stays 0, so the comparison below matches a box
    // of any process.
    if (search->process)
        GetWindowThreadProcessId(h, &pid);
    // #32770 is the window class of system dialogs, message boxes included. Returning FALSE stops
    // the enumeration at the first match.
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(h) && pid == search->process) {
        search->found = h;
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
        // WM_GETTEXT is sent because GetWindowText does not read controls of another process. The
        // timeout keeps a hung owner from blocking the caller.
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

void ReadBox(HWND box, SeenBox* seen)
{
    char cap[256] = "";
    SendMessageTimeoutA(box, WM_GETTEXT, sizeof(cap), (LPARAM)cap, SMTO_ABORTIFHUNG, 2000, nullptr);
    std::string text;
    EnumChildWindows(box, CollectStatic, (LPARAM)&text);
    seen->caption = cap;
    seen->text = text;
}

// Presses the box's button (closes it when it has none) and waits until it is gone.
void Dismiss(HWND box, int buttonId)
{
    // Messages are posted, not sent, so a busy owner cannot hold this thread; only the wait
    // afterwards takes time, at most about five seconds.
    HWND button = GetDlgItem(box, buttonId);
    if (button)
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), (LPARAM)button);
    else
        PostMessageA(box, WM_CLOSE, 0, 0);
    WaitForWindowGone(box, 5000);
}
} // namespace

// Takes the first visible dialog of any process. The text is read before the dismissal, since the
// controls are gone afterwards; seen may be null.
bool DismissMessageBox(SeenBox* seen, DWORD timeoutMs, int buttonId)
{
    DWORD start = GetTickCount();
    for (;;) {
        BoxSearch s{nullptr, 0};
        EnumWindows(FindBox, (LPARAM)&s);
        if (s.found) {
            SeenBox box;
            ReadBox(s.found, &box);
            if (seen)
                *seen = box;
            Dismiss(s.found, buttonId);
            return true;
        }
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
}

BoxWatch::BoxWatch() : thread_(nullptr), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    // The lock must exist before the thread starts, as the thread may use it at once.
    InitializeCriticalSection(&lock_);
    if (stop_)
        thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
}

BoxWatch::~BoxWatch()
{
    if (thread_) {
        SetEvent(stop_);
        // The thread works on this object, so it has to finish before the event and the lock go
        // away.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (stop_)
        CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

std::string BoxWatch::Seen()
{
    EnterCriticalSection(&lock_);
    std::string seen = seen_;
    LeaveCriticalSection(&lock_);
    return seen;
}

DWORD WINAPI BoxWatch::Watch(void* param)
{
    auto* self = static_cast<BoxWatch*>(param);
    // The wait on the stop event doubles as the 50 ms pause between looks, so the destructor is
    // noticed without a further delay.
    while (WaitForSingleObject(self->stop_, 50) == WAIT_TIMEOUT) {
        // Limited to this process, so that boxes of programs running alongside are left alone.
        BoxSearch s{nullptr, GetCurrentProcessId()};
        EnumWindows(FindBox, (LPARAM)&s);
        if (!s.found)
            continue;
        // Recorded before it goes, so that the code that showed it finds it recorded once the box returns.
        SeenBox box;
        ReadBox(s.found, &box);
        EnterCriticalSection(&self->lock_);
        self->seen_ += box.caption + ": " + box.text + "\n";
        LeaveCriticalSection(&self->lock_);
        Dismiss(s.found, IDOK);
    }
    return 0;
}

// Shown without taking the focus or activation from the window under test. The caller owns the
// window; null means it was not created.
HWND ShowPixelWindow(int x, int y, int width, int height)
{
    HWND w = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE, "STATIC", "", WS_POPUP, x, y, width, height,
                             nullptr, nullptr, nullptr, nullptr);
    if (w) {
        ShowWindow(w, SW_SHOWNA);
        UpdateWindow(w);
    }
    return w;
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
            // For "[main]" the bracket is at 5, so substr(1, 4) gives "main". A header without a
            // closing bracket ends the current section.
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
    // This class belongs to Wine's own tray window, whose children are the icons; without that
    // window the list is empty.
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
    // #32768 is the window class of popup menus. A pid of 0 accepts a menu of any process.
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

namespace
{
// Set by a test and read by main after the run, which then ends the process with the test result
// at once, skipping static destructors and exit handlers.
volatile bool g_endRightAfterTheTests;
}

void EndRightAfterTheTests()
{
    g_endRightAfterTheTests = true;
}

bool EndingRightAfterTheTests()
{
    return g_endRightAfterTheTests;
}

// Handles messages for the calling thread's windows only. The body runs at least once, so
// PumpFor(0) still empties the queue.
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
