// cardsetup.exe itself, run as a user runs it from the installation disk: the older installation's registry
// entries and files prepared as that driver left them, the suite's windows played by stand-ins, and the
// installer "setup.exe" a stand-in beside it that logs how it was started.
#include "standinkit.h"
#include "suite/wnddir.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;
using namespace standin;

namespace
{

const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Hal Vern.Exe";
const char kDevice0[] = "Enum\\PCI\\VEN_1131&DEV_7146&SUBSYS_00000000&REV_01";
const char kDeviceF[] = "Enum\\PCI\\VEN_1131&DEV_7146&SUBSYS_FFFFFFFF&REV_01";
const char kDeviceOther[] = "Enum\\PCI\\VEN_1131&DEV_7146&SUBSYS_12345678&REV_01";
const char kMedia[] = "System\\CurrentControlSet\\Services\\Class\\MEDIA";
const char kOemName[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name";
const char kOemValue[] = "C:\\WINDOWS\\INF\\OTHER\\Hal Vern Software Providerencdriver.inf";
const char kOemOther[] = "C:\\WINDOWS\\INF\\OTHER\\other.inf";

// Media class instances with their driver descriptions (null: no DriverDesc value) and whether the older
// driver's clean-up removes them: only a description that begins with the driver's name, and only the
// instances 0000 to 0063.
const struct {
    int instance;
    const char* desc;
    bool removed;
} kMediaInstances[] = {
    {0, "Hal Vern PCI MiniDriver", true},
    {1, "Hal Vern PCI MiniDriver for the MPEG encoder card", true},
    // Longer than the 64 bytes the description is first read in.
    {2, "Hal Vern PCI MiniDriver, MPEG-2 capture with hardware encoder, version 2.10 for Windows 98 SE",
     true},
    {3, "Other Hal Vern PCI MiniDriver", false},
    {4, "", false},
    {5, nullptr, false},
    {6, "Hal Vern PCI", false},
    {63, "Hal Vern PCI MiniDriver", true},
    {64, "Hal Vern PCI MiniDriver", false},
};

std::string MediaKey(int instance)
{
    char name[16];
    snprintf(name, sizeof(name), "\\%04d", instance);
    return std::string(kMedia) + name;
}

bool KeyExists(const std::string& subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(const char* subkey, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

void SetString(const std::string& subkey, const char* name, const char* text)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (name)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)strlen(text) + 1);
    RegCloseKey(key);
}

// A key the test's keys are made under: removed with everything in it at the end when the test made it.
class ParentKey
{
  public:
    explicit ParentKey(const char* subkey) : subkey_(subkey), existed_(KeyExists(subkey)) {}
    ~ParentKey()
    {
        if (!existed_)
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, subkey_);
    }

  private:
    const char* subkey_;
    bool existed_;
};

class CardSetup : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(HostPathToWin(CARDSETUP_EXE_PATH).c_str(), exe_.c_str(), FALSE));
        ASSERT_NE("", CopyAs(folder_, "setup.exe"));
        DeleteFileA(installerLog_.c_str());
        log_ = FreshLog("cardsetup.log");
        if (!FileExists(infFolder_))
            madeInfFolder_ = CreateDirectoryA(infFolder_.c_str(), nullptr);
    }
    void TearDown() override
    {
        standins_.clear();
        RemoveWhenFree(exe_);
        RemoveWhenFree(folder_ + "\\setup.exe");
        DeleteFileA(installerLog_.c_str());
        RemoveDirectoryA(folder_.c_str());
        if (madeInfFolder_) {
            // Nothing was there before the test made the folder.
            RemoveFile(inf_.path());
            RemoveFile(infNeighbour_.path());
            RemoveDirectoryA(infFolder_.c_str());
        }
    }

    // The registry and files as the older driver's installation left them.
    void PrepareOlderDriver(bool appPathsKey, bool pathValue)
    {
        if (appPathsKey)
            SetString(kAppPaths, pathValue ? "Path" : nullptr, "C:\\Program Files\\Hal Vern");
        for (const char* device : {kDevice0, kDeviceF, kDeviceOther}) {
            SetString(device, nullptr, "");
            SetString(std::string(device) + "\\1&2&3&4", "DeviceDesc", "Hal Vern PCI MiniDriver");
            SetString(std::string(device) + "\\1&2&3&4\\Control", "ActiveService", "encdriver");
        }
        for (const auto& m : kMediaInstances) {
            SetString(MediaKey(m.instance), m.desc ? "DriverDesc" : nullptr, m.desc ? m.desc : "");
            SetString(MediaKey(m.instance) + "\\Drivers", "SubClasses", "wave,mixer");
        }
        SetString(kOemName, kOemValue, "Hal Vern Software Provider");
        SetString(kOemName, kOemOther, "Other Provider");
        WriteFileBytes(inf_.path(), "[Version]\r\n");
        WriteFileBytes(sys_.path(), "MZ");
        WriteFileBytes(infNeighbour_.path(), "[Version]\r\n");
    }

    Standin& Run(const char* role, const char* options = "")
    {
        standins_.push_back(std::make_unique<Standin>());
        Standin& s = *standins_.back();
        EXPECT_TRUE(s.Start(log_, role, options));
        EXPECT_NE(nullptr, s.WaitReady()) << role;
        return s;
    }

    // Runs the launcher to its end; the time it took.
    DWORD RunCardSetup()
    {
        const DWORD start = GetTickCount();
        EXPECT_NE(-1, RunProgram(exe_, "", 30000));
        return GetTickCount() - start;
    }

    // The installer's start as its stand-in logged it: shown, from the folder of the disk.
    void ExpectInstallerStarted()
    {
        ASSERT_GE(WaitLine(installerLog_, "start args", 10000), 0);
        const std::vector<std::string> lines = ReadLog(installerLog_);
        EXPECT_EQ(1, (int)std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("start ", 0) == 0; }));
        const int start = FindLine(lines, "start args");
        EXPECT_NE(std::string::npos, lines[start].find(" show=5 ")) << lines[start];
    }

    void ExpectOlderDriverKept()
    {
        EXPECT_TRUE(KeyExists(kDevice0));
        EXPECT_TRUE(KeyExists(kDeviceF));
        for (const auto& m : kMediaInstances)
            EXPECT_TRUE(KeyExists(MediaKey(m.instance))) << m.instance;
        EXPECT_TRUE(ValueExists(kOemName, kOemValue));
        EXPECT_TRUE(FileExists(inf_.path()));
        EXPECT_TRUE(FileExists(sys_.path()));
    }

    const std::string folder_ = ExeDir() + "\\cardsetup_disk";
    const std::string exe_ = folder_ + "\\cardsetup.exe";
    const std::string installerLog_ = folder_ + "\\standin.log";
    const std::string infFolder_ = WinDir() + "\\INF\\Other";
    bool madeInfFolder_ = false;
    std::string log_;
    ScopedFile directory_{WinDirFile("IFOLDER.INI")};
    ParentKey enum_{"Enum"};
    ParentKey classes_{"System\\CurrentControlSet\\Services\\Class"};
    ParentKey setupx_{"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX"};
    ScratchRegKey appPaths_{HKEY_LOCAL_MACHINE, kAppPaths};
    ScratchRegKey device0_{HKEY_LOCAL_MACHINE, kDevice0};
    ScratchRegKey deviceF_{HKEY_LOCAL_MACHINE, kDeviceF};
    ScratchRegKey deviceOther_{HKEY_LOCAL_MACHINE, kDeviceOther};
    ScratchRegKey media_{HKEY_LOCAL_MACHINE, kMedia};
    ScratchRegKey oemName_{HKEY_LOCAL_MACHINE, kOemName};
    ScopedFile inf_{WinDir() + "\\INF\\Other\\Hal Vern Software Providerencdriver.inf"};
    ScopedFile infNeighbour_{WinDir() + "\\INF\\Other\\keep.inf"};
    ScopedFile sys_{WinDir() + "\\SYSTEM32\\encdriver.sys"};
    std::vector<std::unique_ptr<Standin>> standins_;
};

// The whole run over an older installation with the suite running: each of the suite's windows is sent
// WM_DESTROY, exactly the older driver's keys, setup value and files go, and the installer starts.
TEST_F(CardSetup, RemovesTheOlderInstallationAfterClosingTheSuiteAndStartsTheInstaller)
{
    PrepareOlderDriver(true, true);
    // The TV stand-in ends on Power Off only, so its window stays and the launcher waits for it in full.
    Run("tv");
    Run("trayagent");
    Run("scheduler");

    const DWORD took = RunCardSetup();

    for (const char* role : {"tv", "trayagent", "scheduler"}) {
        const std::vector<LogMsg> got = Messages(log_, role, WM_DESTROY);
        ASSERT_EQ(1u, got.size()) << role;
        EXPECT_EQ("sent", got[0].origin) << role;
        EXPECT_EQ("main", got[0].window) << role;
    }
    // Ten looks at the TV program's window 100 ms apart before anything is deleted.
    EXPECT_GE(took, 950u);

    EXPECT_FALSE(KeyExists(kDevice0));
    EXPECT_FALSE(KeyExists(kDeviceF));
    EXPECT_TRUE(KeyExists(std::string(kDeviceOther) + "\\1&2&3&4\\Control"));
    for (const auto& m : kMediaInstances)
        EXPECT_EQ(!m.removed, KeyExists(MediaKey(m.instance))) << m.instance;
    EXPECT_FALSE(ValueExists(kOemName, kOemValue));
    EXPECT_TRUE(ValueExists(kOemName, kOemOther));
    EXPECT_FALSE(FileExists(inf_.path()));
    EXPECT_FALSE(FileExists(sys_.path()));
    EXPECT_TRUE(FileExists(infNeighbour_.path()));
    EXPECT_TRUE(ValueExists(kAppPaths, "Path")) << "the App Paths entry is the installer's to replace";
    ExpectInstallerStarted();
}

// Without the older installation's App Paths Path value nothing is deleted; the installer still starts.
TEST_F(CardSetup, WithoutTheAppPathsEntryDeletesNothing)
{
    const struct {
        const char* name;
        bool key;
    } cases[] = {{"no App Paths entry", false}, {"entry without Path", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppPaths);
        PrepareOlderDriver(c.key, false);
        DeleteFileA(installerLog_.c_str());
        RunCardSetup();
        ExpectOlderDriverKept();
        ExpectInstallerStarted();
    }
}

// A handle under hWndVFW that went stale and now names an unrelated program's window: that program is sent
// nothing and the launcher does not wait for it.
TEST_F(CardSetup, AStaleTvHandleOfAnotherProgramGetsNothing)
{
    Standin& foreign = Run("foreign");
    ASSERT_TRUE(WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, foreign.window()));
    RunCardSetup();
    EXPECT_TRUE(Messages(log_, "foreign", WM_DESTROY).empty());
    EXPECT_TRUE(foreign.Running());
    ExpectInstallerStarted();
}

} // namespace
