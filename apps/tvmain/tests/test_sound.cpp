// The TV program's sound in this process: the volume step and its level bar, the mute sequence and the
// exit's sound step over a scripted mixer (line input, which Wine's mixer has not), and the master mode on
// Wine's own mixer.
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "scriptedmixer.h"
#include "settings/appstate.h"
#include "sound/tvsound.h"
#include "suite/mixer.h"
#include "suite/tvcommands.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace
{

// The expected steps treat 255 as 256 before subtracting: 255 - 8 gives 248 and 255 - 16 gives
// 240, so stepping down from the top lands on a multiple of 8. Results outside the range are held
// at 0 and 255, as 4 - 8 and 248 + 8 show. The rows with step 0 leave the volume alone and probe
// the bar, which has (volume + 1) / 16 marks: 14 gives none, 15 the first, 255 all sixteen.
TEST(TvSound, VolumeStepAndLevelBar)
{
    const struct {
        int volume, step, after;
        const char* bar;
    } cases[] = {
        {255, -8, 248, "IIIIIIIIIIIIIII."}, // (248 + 1) / 16 = 15
        {248, -8, 240, "IIIIIIIIIIIIIII."},
        {248, 8, 255, "IIIIIIIIIIIIIIII"},
        {255, -16, 240, "IIIIIIIIIIIIIII."},
        {255, 8, 255, "IIIIIIIIIIIIIIII"},
        {4, -8, 0, "................"},
        {14, 0, 14, "................"},
        {15, 0, 15, "I..............."},
        {112, 0, 112, "IIIIIII........."},
    };
    for (const auto& c : cases) {
        const int after = SoundVolumeStep(c.volume, c.step);
        EXPECT_EQ(c.after, after) << c.volume << " " << c.step;
        // Sixteen marks and the terminating null, which EXPECT_STREQ relies on.
        char bar[17];
        SoundLevelBar(after, bar);
        EXPECT_STREQ(c.bar, bar) << after;
    }
}

// The speakers destination is 1 of the typical scripted mixer; its sources 0 Wave, 2 Line In.
enum { SPK = 1, WAVE = 0, LINE_IN = 2 };
const DWORD kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;
const DWORD kMute = MIXERCONTROL_CONTROLTYPE_MUTE;

// Each test starts unmuted, with the scripted mixer filled and the source already chosen by
// MixerInitSource. The fixture owns the window; mute_ only points at the program's own button
// record.
class TvSoundMixer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppStateReset();
        ScriptedMixer::Typical(&mixer_);
        WriteFileBytes(fm_.path(), "[AV]\r\nMuteDelayPrev=0\r\nMuteDelayZero=0\r\nMuteDelayPost=0\r\n");
        window_ = CreateWindowA("STATIC", "tv", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The window has to be in place here for commands the sound code sends to the main window;
        // VolumeStepWhileMutedFirstUnmutes depends on it.
        panelState.hWndMain = window_;
        MixerInitSource(window_);
        mute_ = SkinButtonFind(IDM_MUTE);
        // A fatal failure leaves SetUp at this point, so a missing button is not dereferenced
        // below.
        ASSERT_NE(nullptr, mute_);
        mute_->state = 0;
    }
    void TearDown() override
    {
        // The global is cleared first so that it does not keep the handle of a destroyed window.
        panelState.hWndMain = nullptr;
        DestroyWindow(window_);
    }
    // Returns the scripted control itself, so tests can preset values through it as well as read
    // them. The control must exist in the script, since the result of Find is dereferenced
    // unchecked.
    ScriptedControl& Line(int source, DWORD type) { return *mixer_.Find(SPK, source, type); }

    ScopedFile fm_{WinDirFile("MVNTVFM.INI")};
    ScriptedMixer mixer_;
    HWND window_ = nullptr;
    SKINBUTTON* mute_ = nullptr;
};

TEST_F(TvSoundMixer, MuteTogglesTheLineInputAndKeepsItsLevel)
{
    ASSERT_EQ((DWORD)MIXERLINE_COMPONENTTYPE_SRC_LINE, tvMixSrcType);
    // The return value is 1 for muting and for unmuting alike, so it does not tell the new state;
    // SoundMuted does.
    EXPECT_EQ(1, TVaudioMute());
    EXPECT_EQ(1, SoundMuted());
    EXPECT_EQ(1u, Line(LINE_IN, kMute).values[0]);
    EXPECT_EQ(1000u, Line(LINE_IN, kVolume).values[0]) << "line mode leaves the level";
    EXPECT_EQ(1, TVaudioMute());
    EXPECT_EQ(0, SoundMuted());
    EXPECT_EQ(0u, Line(LINE_IN, kMute).values[0]);
    EXPECT_EQ(1000u, Line(LINE_IN, kVolume).values[0]);
    // During a tuning the state flips all the same.
    soundTuning = 1;
    TVaudioMute();
    soundTuning = 0;
    EXPECT_EQ(1, SoundMuted());
    EXPECT_EQ(1u, Line(LINE_IN, kMute).values[0]);
}

TEST_F(TvSoundMixer, VolumeGoesToTheLineWithoutAProcessor)
{
    soundState.avVolume = 255;
    CapEditVolume(IDM_VOLUME_DOWN, -8);
    EXPECT_EQ(248, soundState.avVolume);
    // The volume of 0 to 255 is multiplied by 255 for the line, so 248 becomes 63240. The top is a
    // special case: 255 * 255 would be only 65025, and the full 65535 is expected instead.
    EXPECT_EQ(248u * 255, Line(LINE_IN, kVolume).values[0]);
    CapEditVolume(IDM_VOLUME_UP, 8);
    EXPECT_EQ(65535u, Line(LINE_IN, kVolume).values[1]) << "255 is the control's maximum";
    // With the audio processor the mixer is left alone (the library is not attached here).
    soundState.avProcessor = 1;
    CapEditVolume(IDM_VOLUME_DOWN, -8);
    // The program's own volume still steps down, while the line keeps 65535 from the step before.
    EXPECT_EQ(248, soundState.avVolume);
    EXPECT_EQ(65535u, Line(LINE_IN, kVolume).values[0]);
}

TEST_F(TvSoundMixer, VolumeStepWhileMutedFirstUnmutes)
{
    // The Mute command reaches the program's window procedure; here a window that runs it.
    struct Proc {
        static LRESULT CALLBACK Run(HWND w, UINT m, WPARAM wp, LPARAM lp)
        {
            if (m == WM_COMMAND && LOWORD(wp) == IDM_MUTE)
                TVaudioMute();
            return DefWindowProcA(w, m, wp, lp);
        }
    };
    SetWindowLongPtrA(window_, GWLP_WNDPROC, (LONG_PTR)Proc::Run);
    TVaudioMute();
    ASSERT_EQ(1u, Line(LINE_IN, kMute).values[0]);
    soundState.avVolume = 100;
    // No message loop runs here, so the mute command must be handled before this call returns. The
    // same call then applies the step: 100 + 8 = 108, which is 27540 on the line.
    CapEditVolume(IDM_VOLUME_UP, 8);
    EXPECT_EQ(0, SoundMuted());
    EXPECT_EQ(0u, Line(LINE_IN, kMute).values[0]);
    EXPECT_EQ(108u * 255, Line(LINE_IN, kVolume).values[0]);
}

TEST_F(TvSoundMixer, ExitMutesOrRestoresTheLine)
{
    const struct {
        const char* muteOnExit;
        int processor;
        DWORD mute, volume;
    } cases[] = {
        {"1", 0, 1, 1000},      // muted, level kept
        {"0", 0, 0, 200 * 255}, // on again at the program's volume
        {nullptr, 1, 0, 1000},  // the processor holds the volume: on again, level kept
    };
    for (const auto& c : cases) {
        // A null value deletes the key, so the last case runs with no MuteOnExit entry at all.
        WritePrivateProfileStringA("AV", "MuteOnExit", c.muteOnExit, "MVNTVFM.INI");
        soundState.avProcessor = c.processor;
        soundState.avVolume = 200;
        // The mute starts as the opposite of what is expected, so an exit step that does nothing
        // fails in every case.
        Line(LINE_IN, kMute).values = {1 - c.mute, 1 - c.mute};
        Line(LINE_IN, kVolume).values = {1000, 1000};
        Line(WAVE, kMute).values = {1, 1};
        SoundOnExit();
        EXPECT_EQ(c.mute, Line(LINE_IN, kMute).values[0]) << c.muteOnExit;
        EXPECT_EQ(c.volume, Line(LINE_IN, kVolume).values[0]) << c.muteOnExit;
        EXPECT_EQ(0u, Line(WAVE, kMute).values[0]) << "wave out is on again";
    }
}

// Master mode ([AV] MasterCtrl 1) on Wine's mixer: the speakers' own volume and mute follow.
TEST(TvSoundWine, MasterModeFollowsTheCommandsAndTheExit)
{
    if (mixerGetNumDevs() == 0)
        GTEST_SKIP() << "no mixer device under this Wine";
    AppStateReset();
    ScopedFile fm(WinDirFile("MVNTVFM.INI"));
    WriteFileBytes(fm.path(), "[AV]\r\nMasterCtrl=1\r\nMuteDelayPrev=0\r\nMuteDelayZero=0\r\nMuteDelayPost=0\r\n"
                              "MuteOnExit=1\r\n");
    HWND window = CreateWindowA("STATIC", "tv", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    panelState.hWndMain = window;
    MixerInitSource(window);
    ASSERT_EQ(MIXER_MASTER_SOURCE, tvMixSrcType);
    // The file was written without these entries, so reading them back shows that MixerInitSource
    // stored the chosen control there.
    EXPECT_EQ("1342373889", IniFileValue(fm.path(), "MixerID", "Pin01"));
    EXPECT_EQ("Master Volume", IniFileValue(fm.path(), "Mixer", "Pin01"));
    EXPECT_EQ("2", IniFileValue(fm.path(), "Mixer", "PinMax"));
    SkinButtonFind(IDM_MUTE)->state = 0;
    soundState.avVolume = 112;

    // Starting at -1 keeps an output that was not filled in from passing as a real value.
    int mute = -1, volume = -1;
    TVaudioMute();
    ASSERT_EQ(0, MixerGetControlMasterValue(window, &mute, &volume, kVolume));
    EXPECT_EQ(1, mute);
    EXPECT_EQ(112, volume);
    TVaudioMute();
    MixerGetControlMasterValue(window, &mute, &volume, kVolume);
    EXPECT_EQ(0, mute);
    EXPECT_EQ(112, volume);
    CapEditVolume(IDM_VOLUME_DOWN, -8);
    MixerGetControlMasterValue(window, &mute, &volume, kVolume);
    EXPECT_EQ(0, mute);
    // The volume is read back in the program's own scale: 112 - 8 = 104, with no factor of 255.
    EXPECT_EQ(104, volume);
    SoundOnExit();
    MixerGetControlMasterValue(window, &mute, &volume, kVolume);
    EXPECT_EQ(1, mute) << "MuteOnExit";
    EXPECT_EQ(104, volume);
    panelState.hWndMain = nullptr;
    DestroyWindow(window);
}

} // namespace
