// The small dialogs' and the on-screen picture adjustment's rules in this process: the item cycle, the value
// steps, the level bar, the defaults, the about box's links, and a call of the adjustment from a message
// dispatched while it waits.
#include "dialogs/osdadjust.h"
#include "dialogs/smalldlg.h"
#include "settings/appstate.h"
#include "settings/tvsource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Each press feeds the item returned by the one before back in, so a row checks a whole run of the
// cycle and not a single step.
TEST(OsdAdjust, NextItemCyclesByModeAndSource)
{
    // With the tuner the cycle is 3, 4, 5, 6, 17 and back to 3; without it 6 goes straight to 3.
    // In full-screen-only mode 4, 5 and 6 drop out, so the tuner alternates between 3 and 17 and
    // another source stays on 3.
    const struct {
        bool tuner, fullScreenOnly;
        int from;
        std::vector<int> next; // the items of successive OSD Function presses
    } cases[] = {
        {true, false, OSD_ITEM_FREQUENCY, {3, 4, 5, 6, 17, 3}},
        {false, false, OSD_ITEM_FREQUENCY, {3, 4, 5, 6, 3, 4}},
        {true, true, OSD_ITEM_FREQUENCY, {3, 17, 3, 17}},
        {false, true, OSD_ITEM_FREQUENCY, {3, 3, 3}},
        {true, true, OSD_ITEM_HUE, {17, 3}},
        // An item number that is none of the adjustment's starts the cycle over.
        {true, false, 99, {17, 3}},
        {false, false, 0, {3}},
    };
    for (const auto& c : cases) {
        int item = c.from;
        std::vector<int> got;
        // The number of presses is the length of the expected list, so a row may stop anywhere in
        // the cycle.
        for (size_t i = 0; i < c.next.size(); i++) {
            item = OsdAdjustNextItem(item, c.tuner, c.fullScreenOnly);
            got.push_back(item);
        }
        EXPECT_EQ(c.next, got) << "tuner " << c.tuner << " full screen only " << c.fullScreenOnly << " from "
                               << c.from;
    }
}

// An up or down step lands on a multiple of 8 or on an end: 250 up would pass the top and gives
// 255, 255 down gives 248, 4 down gives 0. A step value that is no known step, such as 5, leaves
// 77 as it is, although 77 is not a multiple of 8.
TEST(OsdAdjust, PictureStepsStayOnTheMultiplesOfEightAnd255)
{
    const struct {
        int value, step, expected;
    } cases[] = {
        {250, OSD_STEP_UP, 255}, {255, OSD_STEP_DOWN, 248}, {248, OSD_STEP_DOWN, 240}, {255, OSD_STEP_UP, 255},
        {160, OSD_STEP_UP, 168}, {4, OSD_STEP_DOWN, 0},     {0, OSD_STEP_DOWN, 0},     {8, OSD_STEP_DOWN, 0},
        {247, OSD_STEP_UP, 255}, {77, 0, 77},               {77, 5, 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, OsdAdjustPictureStep(c.value, c.step)) << c.value << " step " << c.step;
}

// Unlike the picture values, this one moves by 1 and stops at 0 and 255. The default step ignores
// the present value and gives the centre, 128.
TEST(OsdAdjust, FrequencyStepsByOneAndCentres)
{
    const struct {
        int value, step, expected;
    } cases[] = {
        {128, OSD_STEP_UP, 129}, {255, OSD_STEP_UP, 255}, {0, OSD_STEP_DOWN, 0},
        {1, OSD_STEP_DOWN, 0},   {40, OSD_STEP_DEFAULT, 128}, {40, 0, 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, OsdAdjustFrequencyStep(c.value, c.step)) << c.value << " step " << c.step;
}

// The number of bars is (value + 1) / 16 rounded down: 14 gives 15 / 16 = 0, 15 gives 1, 238 gives
// 239 / 16 = 14 and 255 gives the full 16.
TEST(OsdAdjust, LevelBarFillsOneBarPerSixteen)
{
    const struct {
        int value;
        const char* pattern;
    } cases[] = {
        {0, "................"},   {14, "................"}, {15, "I..............."},
        {127, "IIIIIIII........"}, {248, "IIIIIIIIIIIIIII."}, {238, "IIIIIIIIIIIIII.."},
        {255, "IIIIIIIIIIIIIIII"},
    };
    for (const auto& c : cases) {
        // One character more than the pattern, for the terminating zero the string comparison
        // below needs.
        char pattern[OSD_LEVEL_PATTERN_SIZE + 1];
        OsdAdjustPattern(c.value, pattern);
        EXPECT_STREQ(c.pattern, pattern) << c.value;
    }
}

// The driver name is matched without regard to case and has to carry the 2388 as well: "Conexant
// Capture" still takes the settings' values. Those are limited to 0..255, so 300 becomes 255 and
// -4 becomes 0.
TEST(OsdAdjust, DefaultsComeFromTheSettingsExceptOnConexant2388Cards)
{
    SettingsStateReset();
    pictureState.vfwDefBrightness = 100;
    pictureState.vfwDefContrast = 300; // limited to 255
    pictureState.vfwDefSaturation = -4;
    pictureState.vfwDefHue = 90;
    const struct {
        const char* driver;
        int brightness, contrast, saturation, hue;
    } cases[] = {
        {"Brooktree", 100, 255, 0, 90},
        {"", 100, 255, 0, 90},
        {"conexant 2388x Video Capture", 128, 64, 152, 128},
        {"CONEXANT 2388", 128, 64, 152, 128},
        {"Conexant Capture", 100, 255, 0, 90},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.brightness, OsdAdjustPictureDefault(OSD_ITEM_BRIGHTNESS, c.driver)) << c.driver;
        EXPECT_EQ(c.contrast, OsdAdjustPictureDefault(OSD_ITEM_CONTRAST, c.driver)) << c.driver;
        EXPECT_EQ(c.saturation, OsdAdjustPictureDefault(OSD_ITEM_SATURATION, c.driver)) << c.driver;
        EXPECT_EQ(c.hue, OsdAdjustPictureDefault(OSD_ITEM_HUE, c.driver)) << c.driver;
    }
    // The picture state is global to the process, so the odd defaults set above must not reach the
    // tests that follow.
    SettingsStateReset();
}

// Messages dispatched during the adjustment's wait after a new item may press the buttons again: those calls
// do nothing. Without the TV hardware library the value starts from 128.
int innerResult = -1;
// Both results start at -1, a value the nested call does not leave, so a message that was never
// dispatched fails the test.
int innerBrightness = -1;
LRESULT CALLBACK Presser(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        // 7 is a marker. A nested step that took effect would move it, and the outer call
        // overwrites it with 128 later, so it has to be read back inside this handler.
        pictureState.vfwBrightness = 7;
        innerResult = OsdAdjustBusy();
        OsdAdjustStep(OSD_STEP_UP);
        innerBrightness = pictureState.vfwBrightness;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(OsdAdjust, CallDuringItsWaitDoesNothing)
{
    SettingsStateReset();
    OsdAdjustReset();
    sourceState.tvSource = TV_SOURCE_COMPOSITE;
    // Frequency on a composite source makes Brightness the next item, a change of item and so a
    // labelled one with a wait.
    pictureState.tvColor = OSD_ITEM_FREQUENCY;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Presser;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OsdAdjustPresser";
    RegisterClassA(&wc);
    // A message-only window is enough, since it just has to receive a message dispatched on this
    // thread.
    HWND presser = CreateWindowA("OsdAdjustPresser", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, presser);
    // Posted and not sent: the message stays queued until the wait inside the next call dispatches
    // it, which is what makes that call nested.
    PostMessageA(presser, WM_APP, 0, 0);
    const DWORD start = GetTickCount();
    OsdAdjustStep(OSD_STEP_NEXT_ITEM);
    EXPECT_GE(GetTickCount() - start, 250u) << "a new item is shown for a moment";
    EXPECT_EQ(1, innerResult);
    EXPECT_EQ(7, innerBrightness) << "the nested press changed the value";
    EXPECT_EQ(OSD_ITEM_BRIGHTNESS, pictureState.tvColor);
    EXPECT_EQ(128, pictureState.vfwBrightness) << "the item's value is kept as the library would give it";
    EXPECT_EQ(0, OsdAdjustBusy());

    // The same item again is not labelled again: no wait. Up and Down step from the library's value.
    const DWORD again = GetTickCount();
    OsdAdjustStep(OSD_STEP_UP);
    EXPECT_LT(GetTickCount() - again, 250u);
    EXPECT_EQ(136, pictureState.vfwBrightness);
    // The step starts again from 128, not from the 136 just stored, so the result is 128 - 8 =
    // 120.
    OsdAdjustStep(OSD_STEP_DOWN);
    EXPECT_EQ(120, pictureState.vfwBrightness);
    // Frequency away from the tuner stands for Brightness.
    pictureState.tvColor = OSD_ITEM_FREQUENCY;
    OsdAdjustStep(OSD_STEP_UP);
    EXPECT_EQ(OSD_ITEM_BRIGHTNESS, pictureState.tvColor);
    DestroyWindow(presser);
    SettingsStateReset();
}

TEST(AboutBox, LinksAreWebAndMailTargets)
{
    const struct {
        int id;
        const char* text;
        const char* target; // null: nothing to open
    } cases[] = {
        {IDC_ABOUT_WEB, "Web: www.quarlon.example", "http://www.quarlon.example"},
        {IDC_ABOUT_WEB, "Site wWw.a.example/x", "http://wWw.a.example/x"},
        {IDC_ABOUT_WEB, "no site here", nullptr},
        {IDC_ABOUT_WEB, "", nullptr},
        {IDC_ABOUT_MAIL, "Mail: a b:c@d.e", "mailto:c@d.e"},
        {IDC_ABOUT_MAIL, "x@y", "mailto:x@y"},
        {IDC_ABOUT_MAIL, "E-mail: support@quarlon.example", "mailto:support@quarlon.example"},
        {IDC_ABOUT_MAIL, "no address", nullptr},
        {IDC_ABOUT_LEGAL, "www.a@b", nullptr},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a failed search is seen to empty the buffer and not just
        // leave it alone.
        char target[64] = "x";
        const bool found = AboutLinkTarget(c.id, c.text, target, sizeof(target));
        EXPECT_EQ(c.target != nullptr, found) << c.text;
        EXPECT_EQ(std::string(c.target ? c.target : ""), target) << c.text;
    }
}

} // namespace
