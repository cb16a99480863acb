// The world of the command-interface tests: besides the settings world of the tuning tests, the TV
// program's settings, the interlock file and the window directory of the Windows folder, the registry keys
// that the library attach deletes or writes, and the recording back-end's files in the scratch folder.
#pragma once

#include "rec_backend.h"
#include "regsnapshot.h"
#include "tunerhw_testenv.h"

#include "tunerhw/tvparam.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tunerhw_test
{

class LibWorld : public TunerWorld
{
  protected:
    void SetUp() override
    {
        TunerWorld::SetUp();
        RemoveScratch();
    }
    void TearDown() override
    {
        RemoveScratch();
        TunerWorld::TearDown();
    }

    void RemoveScratch()
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "\\*.*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    testsupport::RemoveFile(dir_ + "\\" + fd.cFileName);
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
    }

    // A published interlock flag, "<missing>" when the key is not there.
    std::string Flag(const char* name) const { return IniGet("NVWDM", name, interlock_.path()); }
    void SetFlag(const char* name, const char* value)
    {
        WritePrivateProfileStringA("NVWDM", name, value, interlock_.c_str());
    }
    std::string Holders(const char* name) const { return IniGet("NVWDM.Holders", name, interlock_.path()); }

    // The recording back-end's answer for an operation (shared by every process in the scratch folder).
    void Answer(const char* op, int value)
    {
        char text[16];
        wsprintfA(text, "%d", value);
        WritePrivateProfileStringA("Answer", op, text, Local("TVREC.INI").c_str());
    }

    void SetTvIni(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, tv_.c_str());
    }
    std::string TvIni(const char* section, const char* key) const { return IniGet(section, key, tv_.path()); }
    void SetFolder(const char* key, const std::string& value)
    {
        WritePrivateProfileStringA("VFW", key, value.c_str(), folder_.c_str());
    }

    std::vector<std::string> LogLines() const { return testsupport::ReadLines(Local("ERRWDM.INI")); }

    testsupport::ScopedFile tv_{testsupport::WinDirFile("MVNTV.INI")};
    testsupport::ScopedFile interlock_{testsupport::WinDirFile("MVNV_I2C.INI")};
    testsupport::ScopedFile folder_{testsupport::WinDirFile("IFOLDER.INI")};
    ScratchRegPath wdmtv_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\WDMTV"};
    ScratchRegPath err_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\ERR"};
    ScratchRegPath vfw_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\VFW"};
    // The restore monitor's value starts absent whatever other programs of the run left there, and comes
    // back as it was.
    RegKeySnapshot vxd_{HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\VxDMon"};
    bool vxdCleared_ = ClearRegValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\VxDMon",
                                     "SystemRestore");
};

// A top-level window of this thread that counts the messages it receives, for the window directory.
class CountingWindow
{
  public:
    CountingWindow();
    ~CountingWindow();
    HWND hwnd() const { return hwnd_; }
    std::string Decimal() const { return std::to_string((INT_PTR)hwnd_); }
    int Count(UINT message) const;

  private:
    HWND hwnd_;
};

// The library loaded into this process at run time, its exports taken by name, as tvremote and trayagent
// take them; freed at the end of the scope or by Free().
struct DllLibrary {
    HMODULE module = nullptr;
    PFN_SETTVPARAM set = nullptr;
    PFN_GETTVPARAM get = nullptr;
    explicit DllLibrary(const std::string& path)
    {
        module = LoadLibraryA(path.c_str());
        if (module) {
            set = reinterpret_cast<PFN_SETTVPARAM>(
                reinterpret_cast<void*>(GetProcAddress(module, "SetTVParam")));
            get = reinterpret_cast<PFN_GETTVPARAM>(
                reinterpret_cast<void*>(GetProcAddress(module, "GetTVParam")));
        }
    }
    DllLibrary(const DllLibrary&) = delete;
    DllLibrary& operator=(const DllLibrary&) = delete;
    void Free()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }
    ~DllLibrary() { Free(); }
};

// A process of the peer program (the second holder of the library).
struct Peer {
    PROCESS_INFORMATION pi{};
    std::string results;
    // The peer program of the build, or a copy of it at exe.
    bool Start(const std::string& dll, const std::string& name, const std::string& commands,
               const std::string& exe = std::string());
    bool WaitExit(DWORD ms = 30000);
    DWORD ExitCode() const;
    void Kill();
    std::vector<std::string> Results() const;
    ~Peer();
};

// A named manual-reset event of the tests.
class TestEvent
{
  public:
    explicit TestEvent(const char* name) : h_(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~TestEvent()
    {
        if (h_)
            CloseHandle(h_);
    }
    bool Wait(DWORD ms = 15000) const { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(h_); }
    void Reset() const { ResetEvent(h_); }

  private:
    HANDLE h_;
};

std::string PeerExe();

// The simulated card's bus log (a file of the Windows folder) after a byte mark, one transfer a line without
// its time: "C0 W 06 50 ok".
std::vector<std::string> BusLogSince(const std::string& path, size_t mark);

} // namespace tunerhw_test
