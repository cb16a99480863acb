/*
 * Implements the helpers with which the command-interface tests watch windows, the bus log and a
 * second process. CountingProc tallies messages per window in one shared map, which CountingWindow
 * clears, queries and finally erases. Peer runs the helper program, whose results come back
 * through a file that can be read once it has written them.
 */
#include "tvcmd_testenv.h"

#include <map>
#include <sstream>

namespace tunerhw_test
{

namespace
{

std::map<HWND, std::map<UINT, int>>& Counts()
{
    static std::map<HWND, std::map<UINT, int>> counts;
    return counts;
}

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    Counts()[hwnd][msg]++;
    // A posted WM_DESTROY is only a message here: the window stays until the test destroys it.
    if (msg == WM_DESTROY)
        return 0;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

CountingWindow::CountingWindow()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CountingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TunerhwTestCounting";
        RegisterClassA(&wc);
        registered = true;
    }
    hwnd_ = CreateWindowA("TunerhwTestCounting", "counting", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
    // CreateWindowA already sends creation messages through CountingProc, so the tally is cleared
    // to start from zero.
    Counts()[hwnd_].clear();
}

CountingWindow::~CountingWindow()
{
    DestroyWindow(hwnd_);
    // Erased only after DestroyWindow, whose own messages would otherwise add the entry again.
    Counts().erase(hwnd_);
}

int CountingWindow::Count(UINT message) const
{
    // Uses find, since operator[] would insert an entry for a mere query.
    auto w = Counts().find(hwnd_);
    if (w == Counts().end())
        return 0;
    auto m = w->second.find(message);
    return m == w->second.end() ? 0 : m->second;
}

std::vector<std::string> BusLogSince(const std::string& path, size_t mark)
{
    const std::string text = testsupport::ReadFileBytes(path);
    std::vector<std::string> lines;
    std::istringstream in(mark < text.size() ? text.substr(mark) : std::string());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "12 ms C0 W 06 50 ok" has its mark at 2, so the text from 6 on, "C0 W 06 50 ok", is
        // kept.
        const size_t pos = line.find(" ms ");
        lines.push_back(pos == std::string::npos ? line : line.substr(pos + 4));
    }
    return lines;
}

std::string PeerExe()
{
    return testsupport::HostPathToWin(TUNERHW_PEER_PATH);
}

bool Peer::Start(const std::string& dll, const std::string& name, const std::string& commands,
                 const std::string& exe)
{
    results = name;
    // The peer appends to this file, so lines of an earlier run must go first.
    testsupport::RemoveFile(results);
    return testsupport::StartProgram(exe.empty() ? PeerExe() : exe, "\"" + dll + "\" " + name + " " + commands,
                                     &pi);
}

bool Peer::WaitExit(DWORD ms)
{
    return pi.hProcess && WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0;
}

DWORD Peer::ExitCode() const
{
    // 0xFFFF remains when no process was started; a running one gives STILL_ACTIVE (259).
    DWORD code = 0xFFFF;
    if (pi.hProcess)
        GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

void Peer::Kill()
{
    if (pi.hProcess) {
        TerminateProcess(pi.hProcess, 9);
        // TerminateProcess only begins the end, so wait until the process is gone.
        WaitForSingleObject(pi.hProcess, 10000);
    }
}

std::vector<std::string> Peer::Results() const
{
    return testsupport::ReadLines(results);
}

Peer::~Peer()
{
    if (pi.hProcess) {
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            Kill();
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

} // namespace tunerhw_test
