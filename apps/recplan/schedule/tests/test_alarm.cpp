// The alarm sounds. Whether the prefix has a wave device decides whether a WAV alarm can play at all: the
// test runs once without one (the plain prefix) and once over a null ALSA device, and checks the windows and
// the commands they get, never the sound.
#include "schedule/alarm.h"

#include "standinkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <mmsystem.h>
#include <vfw.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{

int g_playsSent; // MCI_PLAY sent to the alarm window
int g_stopsSeen; // its "stopped" reports that reached the owner

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MCIWNDM_NOTIFYMODE) {
        if ((HWND)wParam == AlarmWindow() && lParam == MCI_MODE_STOP)
            g_stopsSeen++;
        AlarmOnNotifyMode((HWND)wParam, (LONG)lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK WatchSent(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == MCI_PLAY && sent->hwnd == AlarmWindow())
        g_playsSent++;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK CountMediaWindow(HWND window, LPARAM count)
{
    char cls[64] = "";
    GetClassNameA(window, cls, sizeof(cls));
    if (lstrcmpiA(cls, MCIWND_WINDOW_CLASS) == 0 && IsWindow(window))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// A mono 8-bit PCM file of a tenth of a second.
std::string WavBytes()
{
    const uint32_t rate = 8000, samples = 800;
    std::string b = "RIFF";
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b += (char)(v >> (8 * i));
    };
    auto u16 = [&b](uint16_t v) {
        b += (char)v;
        b += (char)(v >> 8);
    };
    u32(36 + samples);
    b += "WAVEfmt ";
    u32(16);
    u16(WAVE_FORMAT_PCM);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    b += "data";
    u32(samples);
    for (uint32_t i = 0; i < samples; i++)
        b += (char)(128 + ((i / 10) % 2 ? 40 : -40));
    return b;
}

class AlarmTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Once in a loaded run the program, every test passed, never ended: its media and wave DLLs held the
        // process at exit. The result is known once the tests have run.
        EndRightAfterTheTests();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "RecplanAlarmOwner";
        RegisterClassA(&wc);
        owner_ = CreateWindowA(wc.lpszClassName, "recplan", WS_OVERLAPPED, -400, 0, 240, 400, nullptr,
                               nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, owner_);
        AlarmSetOwner(owner_);
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, WatchSent, nullptr, GetCurrentThreadId());
        ASSERT_NE(nullptr, hook_);
        g_playsSent = g_stopsSeen = 0;
        // Named by the process: the test runs twice at once.
        const std::string base = ExeDir() + "\\alarm" + std::to_string(GetCurrentProcessId());
        for (const char* name : {"_one.wav", "_two.WAV"}) {
            files_.push_back(base + name);
            ASSERT_TRUE(WriteFileBytes(files_.back(), WavBytes()));
        }
    }
    void TearDown() override
    {
        AlarmStop();
        UnhookWindowsHookEx(hook_);
        DestroyWindow(owner_);
        AlarmSetOwner(nullptr);
        for (const std::string& f : files_)
            RemoveFile(f);
        EXPECT_EQ("", boxes_.Seen()) << "message boxes shown during the test";
    }

    int MediaWindows()
    {
        int count = 0;
        EnumThreadWindows(GetCurrentThreadId(), CountMediaWindow, (LPARAM)&count);
        return count;
    }
    // Waits, dispatching this thread's messages, until the condition holds.
    template <class F> bool WaitFor(F done, DWORD timeoutMs = 10000)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            PumpFor(20);
        }
        return true;
    }

    // The media window reports an error of its device in a modal box: one would hold the test until its
    // time-out, so it is dismissed and fails the test with its text.
    BoxWatch boxes_;
    HWND owner_ = nullptr;
    HHOOK hook_ = nullptr;
    std::vector<std::string> files_;
};

TEST_F(AlarmTest, OneMediaWindowAtATime)
{
    EXPECT_EQ(1, AlarmPlayWav(files_[0].c_str()));
    HWND first = AlarmWindow();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(owner_, GetWindow(first, GW_OWNER) ? GetWindow(first, GW_OWNER) : GetParent(first));
    EXPECT_EQ(1, MediaWindows());
    EXPECT_EQ(1, g_playsSent);

    EXPECT_EQ(1, AlarmPlayWav(files_[1].c_str()));
    HWND second = AlarmWindow();
    ASSERT_NE(nullptr, second);
    EXPECT_FALSE(IsWindow(first)); // closed before the next one was made
    EXPECT_EQ(1, MediaWindows());
    EXPECT_EQ(2, g_playsSent);

    // A missing file plays nothing and leaves no window; so does an empty name.
    EXPECT_EQ(1, AlarmPlayWav((ExeDir() + "\\no such alarm.wav").c_str()));
    EXPECT_EQ(nullptr, AlarmWindow());
    EXPECT_EQ(0, MediaWindows());
    EXPECT_EQ(1, AlarmPlayWav(ExeDir().c_str())); // a folder is no sound file
    EXPECT_EQ(0, MediaWindows());

    // The user closed the window: the next alarm still works.
    AlarmPlayWav(files_[0].c_str());
    DestroyWindow(AlarmWindow());
    EXPECT_EQ(0, MediaWindows());
    AlarmPlayWav(files_[1].c_str());
    EXPECT_EQ(1, MediaWindows());
    AlarmStop();
    EXPECT_EQ(nullptr, AlarmWindow());
    EXPECT_EQ(0, MediaWindows());
}

TEST_F(AlarmTest, StoppedAlarmStartsAgainOnlyWhenItCanPlay)
{
    const bool canPlay = waveOutGetNumDevs() > 0;
    AlarmPlayWav(files_[0].c_str());
    HWND alarm = AlarmWindow();
    ASSERT_NE(nullptr, alarm);
    ASSERT_EQ(1, g_playsSent);
    if (canPlay) {
        // The sound ends, the window reports it, the alarm starts again, and so on until it is stopped.
        EXPECT_TRUE(WaitFor([] { return g_playsSent >= 3; }))
            << g_playsSent << " starts, " << g_stopsSeen << " stops";
        EXPECT_GE(g_stopsSeen, 2);
    } else {
        // Its start is refused once the playing thread finds no device, and the window reports "stopped"
        // where it started: that must not start it again, or it would do so at every report.
        ASSERT_TRUE(WaitFor([] { return g_stopsSeen >= 1; }));
        for (int i = 0; i < 3; i++)
            SendMessageA(owner_, MCIWNDM_NOTIFYMODE, (WPARAM)alarm, MCI_MODE_STOP);
        EXPECT_EQ(4, g_stopsSeen);
        EXPECT_EQ(1, g_playsSent);
    }
    // Reports of other windows and of other modes start nothing.
    const int sent = g_playsSent;
    AlarmOnNotifyMode(owner_, MCI_MODE_STOP);
    AlarmOnNotifyMode(nullptr, MCI_MODE_STOP);
    AlarmStop();
    AlarmOnNotifyMode(alarm, MCI_MODE_STOP);
    EXPECT_EQ(sent, g_playsSent);
    EXPECT_EQ(0, MediaWindows());
    std::printf("wave devices: %u, starts: %d, stop reports: %d\n", waveOutGetNumDevs(), g_playsSent,
                g_stopsSeen);
}

TEST(AlarmMp3Test, CommandLineFromTheRegisteredOpenCommand)
{
    const char* file = "C:\\My Music\\wake up.mp3";
    struct {
        const char* command;
        const char* line; // null: refused
    } cases[] = {
        // The player in quotes, the quoted placeholder, a further switch that is dropped.
        {"\"C:\\Program Files\\Amp\\amp.exe\" \"%1\" /play",
         "\"C:\\Program Files\\Amp\\amp.exe\" \"C:\\My Music\\wake up.mp3\""},
        // An unquoted placeholder gets the quotes the file needs.
        {"C:\\amp.exe %1", "C:\\amp.exe \"C:\\My Music\\wake up.mp3\""},
        {"C:\\amp.exe /enqueue \"%L\" %*", "C:\\amp.exe /enqueue \"C:\\My Music\\wake up.mp3\""},
        {"C:\\amp.exe %", "C:\\amp.exe \"C:\\My Music\\wake up.mp3\""},
        // Without a placeholder the command is used as it is.
        {"C:\\amp.exe /play", "C:\\amp.exe /play"},
    };
    char line[400];
    for (const auto& c : cases) {
        EXPECT_TRUE(AlarmMp3CommandLine(c.command, file, line, sizeof(line))) << c.command;
        EXPECT_STREQ(c.line, line) << c.command;
    }

    // A name that could end the quoted argument or the line is refused, whatever the command.
    for (const char* bad : {"C:\\a\" & calc & \".mp3", "C:\\a.mp3\r\nC:\\b.exe", "C:\\a\n.mp3", "\""}) {
        strcpy(line, "x");
        EXPECT_FALSE(AlarmMp3CommandLine("C:\\amp.exe \"%1\"", bad, line, sizeof(line))) << bad;
        EXPECT_STREQ("", line);
    }
    // The line is bounded.
    EXPECT_TRUE(AlarmMp3CommandLine("amp %1", "a.mp3", line, 12)); // amp "a.mp3" and the terminator
    EXPECT_FALSE(AlarmMp3CommandLine("amp %1", "a.mp3", line, 11));
    EXPECT_STREQ("", line);
    EXPECT_FALSE(AlarmMp3CommandLine(nullptr, "a.mp3", line, sizeof(line)));
}

// The registered player is a copy of the stand-in that logs its command line, under a class of the test's
// own; the prefix's ".mp3" association is put back afterwards.
class AlarmMp3Player : public ::testing::Test
{
  protected:
    const char* kClass = "RecplanTest.mp3player";
    const std::string kClassKey = std::string("SOFTWARE\\Classes\\") + kClass;

    void SetUp() override
    {
        HKEY key;
        char old[256];
        DWORD size = sizeof(old), type = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.mp3", 0, KEY_QUERY_VALUE, &key) == 0) {
            hadKey_ = true;
            if (RegQueryValueExA(key, nullptr, nullptr, &type, (BYTE*)old, &size) == 0) {
                hadValue_ = true;
                oldType_ = type;
                oldValue_.assign(old, size);
            }
            RegCloseKey(key);
        }
        dir_ = ExeDir() + "\\mp3player";
        CreateDirectoryA(dir_.c_str(), nullptr);
        player_ = dir_ + "\\mp3play.EXE";
        log_ = dir_ + "\\standin.log";
        DeleteFileA(log_.c_str());
        ASSERT_TRUE(CopyFileA(standin::Exe().c_str(), player_.c_str(), FALSE)) << standin::Exe();
    }
    void TearDown() override
    {
        HKEY key;
        if (hadKey_ &&
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.mp3", 0, KEY_SET_VALUE, &key) == 0) {
            if (hadValue_)
                RegSetValueExA(key, nullptr, 0, oldType_, (const BYTE*)oldValue_.data(),
                               (DWORD)oldValue_.size());
            else
                RegDeleteValueA(key, nullptr);
            RegCloseKey(key);
        } else if (!hadKey_) {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.mp3");
        }
        for (const char* sub : {"\\shell\\open\\command", "\\shell\\open", "\\shell", ""})
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kClassKey + sub).c_str());
        standin::RemoveWhenFree(player_);
        standin::RemoveWhenFree(log_);
        RemoveDirectoryA(dir_.c_str());
    }
    void Register(const char* cls, const std::string& command)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.mp3", REG_SZ, cls, 0));
        if (!command.empty()) {
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueA(HKEY_LOCAL_MACHINE, (kClassKey + "\\shell\\open\\command").c_str(), REG_SZ,
                                   command.c_str(), 0));
        }
    }

    bool hadKey_ = false, hadValue_ = false;
    DWORD oldType_ = REG_SZ;
    std::string oldValue_, dir_, player_, log_;
};

TEST_F(AlarmMp3Player, StartsTheRegisteredPlayerWithTheFileAsOneArgument)
{
    const std::string song = dir_ + "\\my songs\\wake up now.mp3";

    // Nothing registered for the class, or no open command: nothing to start.
    Register("RecplanTest.nothing", "");
    EXPECT_FALSE(AlarmPlayMp3(song.c_str()));
    Register(kClass, "");
    EXPECT_FALSE(AlarmPlayMp3(song.c_str()));

    Register(kClass, "\"" + player_ + "\" \"%1\" /exit");
    // A name the notes could carry to break out of the argument starts nothing.
    EXPECT_FALSE(AlarmPlayMp3((dir_ + "\\x\" /evil \".mp3").c_str()));
    EXPECT_FALSE(AlarmPlayMp3((dir_ + "\\x.mp3\r\ncmd").c_str()));
    EXPECT_FALSE(AlarmPlayMp3(""));

    EXPECT_TRUE(AlarmPlayMp3(song.c_str()));
    ASSERT_GE(standin::WaitLine(log_, "exit args"), 0);
    const std::vector<std::string> lines = standin::ReadLog(log_);
    EXPECT_EQ(1, (int)std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("start ", 0) == 0; }));
    EXPECT_GE(standin::FindLine(lines, "arg 1=" + song), 0);
    EXPECT_LT(standin::FindLine(lines, "arg 2="), 0); // the switch after the placeholder is dropped
    EXPECT_GE(standin::FindLine(lines, "start args pid="), 0);
    const int shown = standin::FindLine(lines, "start args pid=");
    EXPECT_NE(std::string::npos, lines[shown].find(" show=1 ")) << lines[shown]; // SW_SHOWNORMAL
}

} // namespace
