// Starting the stand-ins of outside programs from a test, and reading what they logged.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin
{

// The stand-in program (the build tree's standins folder).
std::string Exe();
// Deletes a copy of the stand-in, waiting for a copy that is still ending to let go of its file; true when
// the file is gone.
bool RemoveWhenFree(const std::string& path, DWORD timeoutMs = 10000);
// A log file for stand-ins beside the running test program, emptied.
std::string FreshLog(const char* name);
// A copy of the stand-in under another file name in the folder (created when missing), for the outside
// programs that are known by their program file; its path, or "" when it could not be made.
std::string CopyAs(const std::string& folder, const std::string& fileName);
// The program file a role must run as, copied into the folder once: the outside programs that the suite
// knows by their program files (the audio grabber, the FM radio program); "" for the other roles.
std::string ProgramOf(const std::string& role, const std::string& folder);
// Deletes those copies and the folder, once the stand-ins that ran them have ended.
void RemovePrograms(const std::string& folder);

// One stand-in process, ended in the destructor when it still runs.
class Standin
{
  public:
    Standin() = default;
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;
    // Starts the stand-in in a role ("tv", "winvcr", ...) with options ("stay", "hang"); program names a copy
    // of the stand-in to run instead (CopyAs).
    bool Start(const std::string& log, const std::string& role, const std::string& options = "",
               const std::string& program = "");
    // Its window once created and published, or null after the time-out.
    HWND WaitReady(DWORD timeoutMs = 15000);
    bool WaitExit(DWORD timeoutMs = 15000);
    bool Running() const;
    void Kill();
    HWND window() const { return window_; }

  private:
    PROCESS_INFORMATION pi_ = {};
    std::string log_, role_;
    HWND window_ = nullptr;
};

// A message line of the log.
struct LogMsg {
    int line;
    std::string role, window, origin;
    UINT message;
    unsigned long wParam;
    long lParam;
    DWORD tick;
};

std::vector<std::string> ReadLog(const std::string& path);
// The messages logged by a role (any role when empty), of one message number (any when 0).
std::vector<LogMsg> Messages(const std::string& path, const std::string& role = "", UINT message = 0);
// The index of the first line that begins with the text, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0);
// Waits until a line beginning with the text appears; its index, or -1.
int WaitLine(const std::string& path, const std::string& prefix, DWORD timeoutMs = 15000);

} // namespace standin
