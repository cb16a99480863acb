// The mixer helpers over a scripted mixer (the line-input paths, which Wine's mixer has not) and over Wine's
// own mixer (master volume and mute, which read back within one process).
#include "scriptedmixer.h"
#include "suite/mixer.h"
#include "testsupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{

const DWORD kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;
const DWORD kMute = MIXERCONTROL_CONTROLTYPE_MUTE;
const DWORD kBass = MIXERCONTROL_CONTROLTYPE_BASS;
const DWORD kSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
const DWORD kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;

// Speakers is destination 1 of the typical mixer; its sources: 0 Wave, 1 CD Audio, 2 Line In, 3 Aux Line.
enum { SPK = 1, WAVE = 0, CD = 1, LINE_IN = 2, AUX_LINE = 3 };

class Mixer : public ::testing::Test {
protected:
    ScopedFile fm_{WinDirFile("MVNTVFM.INI")};
    ScriptedMixer mixer_;
    HWND window_ = CreateWindowA("STATIC", "mixer owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    void SetUp() override { ScriptedMixer::Typical(&mixer_); }
    void TearDown() override { DestroyWindow(window_); }
    std::string Fm(const char* section, const char* key) { return IniFileValue(WinDirFile("MVNTVFM.INI"), section, key); }
    void SetFm(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, "MVNTVFM.INI");
    }
    DWORD Value(int source, DWORD type) { return mixer_.Find(SPK, source, type)->values[0]; }
};

TEST_F(Mixer, PinListHoldsTheSpeakersSourcesThenItsVolumeControl)
{
    EXPECT_EQ(5, MixerEnumSource(window_));
    const struct {
        const char* key;
        const char* name;
        const char* id;
    } pins[] = {
        {"Pin00", "Wave", "00004104"},     {"Pin01", "CD Audio", "00004101"},
        {"Pin02", "Line In", "00004098"},  {"Pin03", "Aux Line", "00004098"},
        {"Pin04", "Volume Control", "1342373889"},
    };
    for (const auto& p : pins) {
        EXPECT_EQ(p.name, Fm("Mixer", p.key)) << p.key;
        EXPECT_EQ(p.id, Fm("MixerID", p.key)) << p.key;
    }
    EXPECT_EQ("<none>", Fm("Mixer", "Pin05")) << "the recording destination has no entries";
    EXPECT_EQ("5", Fm("Mixer", "PinMax"));
    EXPECT_EQ(mixer_.opens, mixer_.closes);
}

TEST_F(Mixer, InitChoosesTheLineByMasterCtrlAndPinSet)
{
    const struct {
        const char* masterCtrl;
        const char* pinSet;
        DWORD source;
        int pin;
        const char* pinode;
    } cases[] = {
        {nullptr, nullptr, kLine, -1, "Pin-1 00001002 M1342373889 L4098"},
        {"1", nullptr, 0x50030001, -1, "Pin-1 50030001 M1342373889 L4098"},
        {nullptr, "3", kLine, 3, "Pin03 00001002 M1342373889 L4098"},
        {nullptr, "1", 0x1005, 1, "Pin01 00001005 M1342373889 L4098"},
        {nullptr, "4", 0x50030001, 4, "Pin04 50030001 M1342373889 L4098"}, // the speakers' own volume
        {"1", "9", 0x50030001, 9, "Pin09 50030001 M1342373889 L4098"},     // no such pin: step 2 stands
    };
    for (const auto& c : cases) {
        SetFm("AV", "MasterCtrl", c.masterCtrl);
        SetFm("Mixer", "PinSet", c.pinSet);
        mixer_.Find(SPK, WAVE, kMute)->values = {1, 1};
        MixerInitSource(window_);
        EXPECT_EQ(kSpeakers, tvMixDstType);
        EXPECT_EQ(c.source, tvMixSrcType) << c.pinode;
        EXPECT_EQ(c.pin, tvMixPin) << c.pinode;
        EXPECT_EQ(c.pinode, Fm("Mixer", "Pinode"));
        EXPECT_EQ(0u, Value(WAVE, kMute)) << "the wave-out line is unmuted";
    }
}

TEST_F(Mixer, LineModeSetsTheLineChosenByTypeOrByPin)
{
    // By type: the first line input, not the second.
    EXPECT_EQ(1, MixerSetControlSourceValue(window_, 1, 128, kVolume, kSpeakers, kLine, -1));
    EXPECT_EQ(1u, Value(LINE_IN, kMute));
    EXPECT_EQ(128u * (65535 >> 8), Value(LINE_IN, kVolume));
    EXPECT_EQ(0, mixer_.Find(SPK, AUX_LINE, kVolume)->writes);
    EXPECT_EQ(0, mixer_.Find(0, 0, kVolume)->writes) << "the recording destination is left alone";
    // By pin: that line whatever its type; -1 leaves a control as it is.
    EXPECT_EQ(1, MixerSetControlSourceValue(window_, -1, 64, kVolume, kSpeakers, kLine, CD));
    EXPECT_EQ(64u * 255, Value(CD, kVolume));
    EXPECT_EQ(0u, Value(CD, kMute));
    EXPECT_EQ(1, MixerSetControlSourceValue(window_, 0, -1, kVolume, kSpeakers, kLine, AUX_LINE));
    EXPECT_EQ(1000u, Value(AUX_LINE, kVolume));
    // No line of the type, no pin of the index, no destination of the type: nothing changes.
    EXPECT_EQ(0, MixerSetControlSourceValue(window_, 1, 10, kVolume, kSpeakers, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, -1));
    EXPECT_EQ(0, MixerSetControlSourceValue(window_, 1, 10, kVolume, kSpeakers, kLine, 7));
    EXPECT_EQ(0, MixerSetControlSourceValue(window_, 1, 10, kVolume, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, kLine, -1));
    EXPECT_EQ(0u, Value(AUX_LINE, kMute));
    EXPECT_EQ(mixer_.opens, mixer_.closes);
}

TEST_F(Mixer, Volume255IsTheMaximumExactly)
{
    // 1000 is no multiple of 256: the scaled step alone would give 3 x 255 = 765.
    mixer_.Find(SPK, LINE_IN, kVolume)->maximum = 1000;
    mixer_.Find(SPK, LINE_IN, kVolume)->minimum = 0;
    MixerSetControlSourceValue(window_, -1, 255, kVolume, kSpeakers, kLine, -1);
    EXPECT_EQ(1000u, Value(LINE_IN, kVolume));
    MixerSetControlSourceValue(window_, -1, 254, kVolume, kSpeakers, kLine, -1);
    EXPECT_EQ(762u, Value(LINE_IN, kVolume));
    const struct {
        DWORD minimum, maximum, type;
        int level;
        DWORD raw;
    } cases[] = {
        {0, 65535, kVolume, 255, 65535}, {0, 65535, kVolume, 0, 0},    {100, 356, kVolume, 1, 101},
        {0, 65535, kBass, 15, 61425},    {0, 65535, kBass, 8, 32760},  {16, 32, kBass, 15, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.raw, MixerLevelToRaw(c.minimum, c.maximum, c.type, c.level)) << c.level << " " << c.maximum;
}

TEST_F(Mixer, MasterModeSetsTheSpeakersOwnControls)
{
    EXPECT_EQ(1, MixerSetControlSourceValue(window_, 0, 15, kBass, kSpeakers, 0x50030001, -1));
    EXPECT_EQ(61425u, mixer_.Find(SPK, -1, kBass)->values[1]);
    EXPECT_EQ(0u, mixer_.Find(SPK, -1, kMute)->values[0]);
    EXPECT_EQ(1000u, mixer_.Find(SPK, -1, kVolume)->values[0]) << "a volume of -1 is unchanged";
    EXPECT_EQ(0, mixer_.Find(SPK, LINE_IN, kVolume)->writes);
    // The mute control after the volume control is set too.
    EXPECT_EQ(1, MixerSetControlSourceValue(window_, 1, 200, kVolume, kSpeakers, 0x50030001, -1));
    EXPECT_EQ(200u * 255, mixer_.Find(SPK, -1, kVolume)->values[0]);
    EXPECT_EQ(1u, mixer_.Find(SPK, -1, kMute)->values[0]);
    EXPECT_EQ(61425u, mixer_.Find(SPK, -1, kBass)->values[0]) << "bass is not of the type";

    int mute = -5, value = -5;
    EXPECT_EQ(0, MixerGetControlMasterValue(window_, &mute, &value, kVolume));
    EXPECT_EQ(1, mute);
    EXPECT_EQ(200, value);
    EXPECT_EQ(0, MixerGetControlMasterValue(window_, &mute, &value, kBass));
    EXPECT_EQ(15, value);
    EXPECT_EQ(-1, MixerGetControlMasterValue(window_, &mute, &value, MIXERCONTROL_CONTROLTYPE_EQUALIZER));
}

TEST_F(Mixer, ReaderWithoutWindowOrMixerAndOnASmallRange)
{
    int mute = 7, value = 7;
    EXPECT_EQ(-1, MixerGetControlMasterValue(nullptr, &mute, &value, kVolume));
    EXPECT_EQ(0, mixer_.opens) << "a null window does not open the mixer";
    EXPECT_EQ(7, value);

    // A range smaller than the scale: the scaling step is 0; the top reads the maximum level, else 0.
    ScriptedControl* volume = mixer_.Find(SPK, -1, kVolume);
    volume->minimum = 0;
    volume->maximum = 100;
    volume->values = {100, 100};
    EXPECT_EQ(0, MixerGetControlMasterValue(window_, &mute, &value, kVolume));
    EXPECT_EQ(255, value);
    volume->values = {99, 99};
    EXPECT_EQ(0, MixerGetControlMasterValue(window_, &mute, &value, kVolume));
    EXPECT_EQ(0, value);
    EXPECT_EQ(15, MixerRawToLevel(0, 10, kBass, 10));

    // Nearest level, at most the top: 65535 / 255 is 257; one unit short of a level's value is that level.
    const struct {
        DWORD minimum, maximum, type, raw;
        int level;
    } cases[] = {
        {0, 65535, kVolume, 65535, 255}, {0, 65535, kVolume, 200 * 255 - 1, 200}, {0, 65535, kVolume, 127, 0},
        {0, 65535, kVolume, 128, 1},     {0, 1000, kVolume, 1000, 255},           {0, 65535, kBass, 65535, 15},
        {100, 356, kVolume, 50, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, MixerRawToLevel(c.minimum, c.maximum, c.type, c.raw)) << c.raw << " of " << c.maximum;

    mixer_.present = false;
    EXPECT_EQ(-1, MixerGetControlMasterValue(window_, &mute, &value, kVolume));
    EXPECT_EQ(0, MixerSetControlSourceValue(window_, 1, 10, kVolume, kSpeakers, kLine, -1));
    EXPECT_EQ(0, MixerEnumSource(window_));
}

// A stand-in of the system's "Volume Control" window: a check box 2000 and a trackbar 2001 whose key
// messages are recorded.
std::vector<std::string> g_keys;
WNDPROC g_buttonProc, g_trackProc;

LRESULT CALLBACK KeyRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool button = GetDlgCtrlID(window) == MIXER_VC_MUTE_ID;
    if (message == WM_KEYDOWN)
        g_keys.push_back(std::string(button ? "check " : "slider ") +
                         (wParam == VK_UP ? "up" : wParam == VK_DOWN ? "down" : wParam == VK_SPACE ? "space" : "?"));
    return CallWindowProcA(button ? g_buttonProc : g_trackProc, window, message, wParam, lParam);
}

TEST(MixerVolumeControl, TheOpenWindowGetsTheKeys)
{
    EXPECT_EQ(0, MixerVolumeControlSync(1, 100)) << "no Volume Control window";
    InitCommonControls();
    HWND vc = CreateWindowA("STATIC", "Volume Control", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                            nullptr, nullptr);
    HWND check = CreateWindowA("BUTTON", "Mute", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 80, 20, vc,
                               (HMENU)MIXER_VC_MUTE_ID, nullptr, nullptr);
    HWND slider = CreateWindowA(TRACKBAR_CLASSA, "", WS_CHILD | TBS_VERT, 0, 30, 30, 150, vc,
                                (HMENU)MIXER_VC_SLIDER_ID, nullptr, nullptr);
    ASSERT_TRUE(vc && check && slider);
    g_buttonProc = (WNDPROC)SetWindowLongPtrA(check, GWLP_WNDPROC, (LONG_PTR)KeyRecorder);
    g_trackProc = (WNDPROC)SetWindowLongPtrA(slider, GWLP_WNDPROC, (LONG_PTR)KeyRecorder);
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 99));

    const struct {
        int checked, mute, value, ret;
        long thumb; // placed before the keys, -1: not moved
        std::vector<std::string> keys;
    } cases[] = {
        // (256 - 128) x 100 / 256 - 1 = 49: thumb at 47, two steps down.
        {0, 1, 128, 1, 47, {"check up", "check space", "slider down", "slider down"}},
        {1, 1, 255, 1, 2, {"slider up", "slider up"}}, // target 0 (below 2): thumb at 2, two steps up
        {1, 0, -1, 0, -1, {"check up", "check space"}},
        {0, -1, 0, 1, 97, {"slider down", "slider down"}}, // silent: target 99; -1 leaves the mute alone
        {0, 0, -1, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SendMessageA(check, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageA(slider, TBM_SETPOS, TRUE, 50);
        g_keys.clear();
        EXPECT_EQ(c.ret, MixerVolumeControlSync(c.mute, c.value));
        // Only the thumb placement is read here: the recorded keys are still queued.
        EXPECT_EQ(c.thumb == -1 ? 50 : c.thumb, (long)SendMessageA(slider, TBM_GETPOS, 0, 0)) << c.value;
        PumpFor(50);
        EXPECT_EQ(c.keys, g_keys) << "mute " << c.mute << " value " << c.value;
    }
    DestroyWindow(vc);
}

// Wine's mixer (ALSA's null device, which wine-run gives the tests): a master volume and mute that read back.
TEST(MixerWine, MasterVolumeAndMuteReadBack)
{
    if (mixerGetNumDevs() == 0)
        GTEST_SKIP() << "no mixer device under this Wine";
    HWND owner = CreateWindowA("STATIC", "mixer owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (int level : {200, 255, 0, 96}) {
        const int mute = level == 0 ? 0 : 1;
        EXPECT_EQ(1, MixerSetControlSourceValue(owner, mute, level, kVolume, kSpeakers, 0x50030001, -1));
        int m = -1, v = -1;
        ASSERT_EQ(0, MixerGetControlMasterValue(owner, &m, &v, kVolume));
        EXPECT_EQ(mute, m) << level;
        EXPECT_EQ(level, v);
    }
    // No line input on Wine's mixer: the line-mode setter finds no target.
    EXPECT_EQ(0, MixerSetControlSourceValue(owner, 1, 10, kVolume, kSpeakers, kLine, -1));
    DestroyWindow(owner);
}

} // namespace
