// The tuning tests' fixture: a channel table from the Windows folder's settings and a scratch current folder
// without TVCFG.BIN (every channel listed, no names), the TV hardware library not attached, no mute delays,
// and a panel window that records the commands, keys and timer ticks it receives.
#pragma once

#include "chantable/tvcfg.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace tvtest
{

using testsupport::ExeDir;
using testsupport::PumpFor;
using testsupport::RemoveFile;
using testsupport::ScopedFile;
using testsupport::WinDirFile;
using testsupport::WriteFileBytes;

// The commands a panel receives, by message.
inline std::vector<MSG> g_panelMessages;
inline LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND || m == WM_KEYDOWN || m == WM_TIMER)
        g_panelMessages.push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProcA(h, m, w, l);
}

class TuningFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppStateReset();
        WriteFileBytes(fm_.path(), "[AV]\r\nMuteDelayPrev=0\r\nMuteDelayZero=0\r\nMuteDelayPost=0\r\n");
        WriteFileBytes(tv_.path(), "");
        GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
        dir_ = ExeDir() + "\\tvtuning.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        RemoveFile(dir_ + "\\TVCFG.BIN");
        SetCurrentDirectoryA(dir_.c_str());
        ASSERT_EQ(0, TVconfigureRead());
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PanelProc;
        wc.lpszClassName = "TvTuningPanel";
        RegisterClassA(&wc);
        panel_ = CreateWindowA("TvTuningPanel", "tv", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        panelState.hWndMain = panel_;
        DelaySetMainWindow(panel_);
        PumpFor(10);
        g_panelMessages.clear();
    }
    void TearDown() override
    {
        DelaySetMainWindow(nullptr);
        panelState.hWndMain = nullptr;
        DestroyWindow(panel_);
        SetCurrentDirectoryA(oldDir_);
        for (const char* file : {"ERRMSG.INI", "ERRWDM.INI", "TVCFG.BIN"})
            RemoveFile(dir_ + "\\" + file);
        RemoveDirectoryA(dir_.c_str());
    }
    void Source(int source)
    {
        sourceState.tvSource = source;
        TVconfigureSelectBand(source);
    }
    // Only these channels of the current band stay listed.
    void ListOnly(std::vector<int> channels)
    {
        for (int i = 0; i < tvChannelCount; i++)
            tvCHinfo[i].listed = 0;
        for (int c : channels)
            tvCHinfo[c].listed = 1;
    }
    std::string Title()
    {
        char text[64] = "";
        GetWindowTextA(panel_, text, sizeof(text));
        return text;
    }

    ScopedFile fm_{WinDirFile("MVNTVFM.INI")};
    ScopedFile tv_{WinDirFile("MVNTV.INI")};
    char oldDir_[MAX_PATH] = "";
    std::string dir_;
    HWND panel_ = nullptr;
};

} // namespace tvtest
