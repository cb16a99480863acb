/*
 * Exercises the dialog helpers against real windows: filling combo boxes from lists and number
 * ranges, colouring, restyling and enabling controls, running modal dialogs, creating a font and
 * posting key strokes. The control tests share a fixture that creates a fresh modeless dialog per
 * test, calls a helper and reads the result back from the window itself. Repaint checks depend on
 * the dialog being shown and settled first, so that the pending update region can only come from
 * the helper. Helpers that block in a modal loop are ended from inside, by a posted command, or by
 * a second thread that finds and dismisses the box. Main window, module instance and dialog flag
 * are process-wide, so tests that change them put them back.
 */
#include "suite/delay.h"
#include "suite/dialog.h"
#include "test_dialog_ids.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <process.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{

// Answers TRUE to WM_INITDIALOG alone and leaves every other message to the dialog manager's
// default handling, so what the tests observe comes from the helpers and not from this procedure.
INT_PTR CALLBACK ModelessProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return m == WM_INITDIALOG;
}

// A real dialog from the test program's template for the control and combo helpers. It is shown only where
// painting is checked: under a display without a window manager, every shown window costs seconds to close.
class DialogTest : public ::testing::Test
{
  protected:
    // An ASSERT that fails here keeps the test body from running, so the tests may use dialog_ and
    // combo_ without checking them again.
    void SetUp() override
    {
        dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), "SUITE_TEST_DLG", nullptr, ModelessProc, 0);
        ASSERT_TRUE(dialog_);
        combo_ = GetDlgItem(dialog_, IDC_TEST_COMBO);
        ASSERT_TRUE(combo_);
        Settle();
    }
    void TearDown() override { DestroyWindow(dialog_); }

    void Show()
    {
        // SW_SHOWNA shows the dialog without activating it, so no focus change adds painting of
        // its own.
        ShowWindow(dialog_, SW_SHOWNA);
        Settle();
    }
    // Lets the dialog paint, so that only what a helper invalidates is left to paint afterwards.
    void Settle()
    {
        // Pending paints are carried out first, then whatever is still marked is validated.
        // ValidateRect on the dialog does not reach its children, which have update regions of
        // their own, hence the loop over each direct child.
        UpdateWindow(dialog_);
        PumpFor(30);
        RedrawWindow(dialog_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        ValidateRect(dialog_, nullptr);
        for (HWND c = GetWindow(dialog_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            ValidateRect(c, nullptr);
    }

    std::vector<std::string> Items()
    {
        std::vector<std::string> out;
        int n = (int)SendMessageA(combo_, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            char text[64] = "";
            // The reported length leaves out the terminating zero, so only texts of up to 63
            // characters fit the buffer. A longer one is not fetched and appears as an empty
            // string, which shows up as a mismatch instead of overrunning the buffer.
            if (SendMessageA(combo_, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof(text))
                SendMessageA(combo_, CB_GETLBTEXT, i, (LPARAM)text);
            out.push_back(text);
        }
        return out;
    }
    int Selected() { return (int)SendMessageA(combo_, CB_GETCURSEL, 0, 0); }
    // The combo box's text limit, held by its edit field.
    int TextLimit()
    {
        // The limit is read from the edit child because that is where the combo box keeps it. A
        // combo box without an edit field gives -1, which no case expects.
        HWND edit = FindWindowExA(combo_, nullptr, "Edit", nullptr);
        return edit ? (int)SendMessageA(edit, EM_GETLIMITTEXT, 0, 0) : -1;
    }

    HWND dialog_ = nullptr;
    HWND combo_ = nullptr;
};

// The lists end at a null pointer, as the helper takes no count.
const char* const kABC[] = {"A", "B", "C", nullptr};
// The entry after the empty text must not reach the box: an empty text ends the list just as the
// null pointer does.
const char* const kEmptyEnds[] = {"Ch 1", "Ch 22", "", "never", nullptr};
// Two equal entries show which one is chosen, and PAL-N after PAL shows that a shared prefix does
// not count as a match.
const char* const kTwins[] = {"NTSC", "PAL", "PAL", "PAL-N", nullptr};
const char* const kNone[] = {nullptr};

} // namespace

TEST_F(DialogTest, ComboFillSelectsTheExactTextElseTheFirst)
{
    // A limit of 0 or -1 stands for the length of the longest item: "Ch 22" gives 5. A given limit
    // of 3 is taken as it is and does not shorten the items, since "Ch 1" and "Ch 22" are still
    // listed whole. The match is exact in case too: "b" does not find "B", so item 0 is selected,
    // where the combo box's own case-blind prefix search would have found item 1.
    struct {
        const char* why;
        const char* const* list;
        int limit;
        const char* selection;
        std::vector<std::string> items;
        int selected;
        int textLimit;
    } cases[] = {
        {"exact text", kABC, 0, "B", {"A", "B", "C"}, 1, 1},
        {"no exact match, no prefix", kABC, 0, "BA", {"A", "B", "C"}, 0, 1},
        {"a prefix match loses to the first item", kABC, 0, "b", {"A", "B", "C"}, 0, 1},
        {"empty selection", kABC, 0, "", {"A", "B", "C"}, 0, 1},
        {"an empty text ends the list", kEmptyEnds, 0, "Ch 22", {"Ch 1", "Ch 22"}, 1, 5},
        {"given limit", kEmptyEnds, 3, "Ch 1", {"Ch 1", "Ch 22"}, 0, 3},
        {"the first of equal texts", kTwins, -1, "PAL", {"NTSC", "PAL", "PAL", "PAL-N"}, 1, 5},
        {"prefix PAL of PAL-N is not it", kTwins, 0, "PAL-N", {"NTSC", "PAL", "PAL", "PAL-N"}, 3, 5},
    };
    for (auto& c : cases) {
        EXPECT_EQ(1, DlgComboFill(dialog_, IDC_TEST_COMBO, c.limit, c.list, c.selection)) << c.why;
        EXPECT_EQ(c.items, Items()) << c.why;
        EXPECT_EQ(c.selected, Selected()) << c.why;
        EXPECT_EQ(c.textLimit, TextLimit()) << c.why;
    }

    // An empty list leaves an empty box; a null list clears it and reports 0.
    EXPECT_EQ(1, DlgComboFill(dialog_, IDC_TEST_COMBO, 0, kNone, "x"));
    EXPECT_TRUE(Items().empty());
    // Filled again so that the null list has something to clear; the box is already empty after
    // the previous step.
    DlgComboFill(dialog_, IDC_TEST_COMBO, 0, kABC, "A");
    EXPECT_EQ(0, DlgComboFill(dialog_, IDC_TEST_COMBO, 0, nullptr, "A"));
    EXPECT_TRUE(Items().empty());
}

namespace
{

// Written by the watcher thread and read by the test only after that thread has ended, so it needs
// no lock.
struct NullInitSeen {
    HWND owner = nullptr;
    SeenBox box;
    bool found = false;
};

// Looks through the top-level windows for a visible one of class #32770, the system's class for
// dialogs and message boxes. Returning FALSE stops the enumeration at the first hit; a class name
// longer than the buffer is cut short and cannot match.
BOOL CALLBACK FindVisibleBox(HWND h, LPARAM lp)
{
    char cls[16] = "";
    GetClassNameA(h, cls, sizeof(cls));
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(h)) {
        *reinterpret_cast<HWND*>(lp) = h;
        return FALSE;
    }
    return TRUE;
}

// Runs beside the test because the message box holds the test's thread inside DlgComboFill until
// someone closes it. It looks every 20 ms, up to 500 times, which is about 10 s, and then gives up
// with found still false.
unsigned __stdcall WatchNullInit(void* arg)
{
    auto* seen = static_cast<NullInitSeen*>(arg);
    for (int i = 0; i < 500; i++) {
        HWND box = nullptr;
        EnumWindows(FindVisibleBox, (LPARAM)&box);
        if (box) {
            // The owner has to be read before the box is dismissed, as its handle is no longer
            // valid afterwards.
            seen->owner = GetWindow(box, GW_OWNER);
            seen->found = DismissMessageBox(&seen->box, 5000);
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

} // namespace

TEST_F(DialogTest, ComboFillWithoutSelectionListsTheEntriesInABoxOwnedByThePanel)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SuiteTestPanel";
    RegisterClassA(&wc);
    // The panel is created without WS_VISIBLE and has a class of its own, so the watcher cannot
    // take it for the box.
    HWND panel = CreateWindowA("SuiteTestPanel", "panel", WS_OVERLAPPEDWINDOW, 300, 300, 80, 60, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(panel);
    DelaySetMainWindow(panel);
    // The dialog is a dialog-class window too: it stays out of sight, so the watcher sees only the box.

    const std::string hundredA(100, 'a'), hundredB(100, 'b'), hundredC(100, 'c'), long300(300, 'L');
    const char* const longList[] = {hundredA.c_str(), hundredB.c_str(), hundredC.c_str(), nullptr};
    // The first entry alone is too long. "short" would fit but is not listed either, so the
    // listing stops at the first entry that does not fit instead of skipping it.
    const char* const hugeList[] = {long300.c_str(), "short", nullptr};
    // Worked through for longList: the heading has 13 characters and each entry adds 103 (a space,
    // two brackets and 100 letters). Two entries make 219, a third would make 322, so it is left
    // out.
    struct {
        const char* const* list;
        std::string text;
    } cases[] = {
        {kABC, "[NullInit] -  [A] [B] [C]"},
        // Entries are added while the text stays below 250 characters.
        {longList, "[NullInit] -  [" + hundredA + "] [" + hundredB + "]"},
        {hugeList, "[NullInit] - "},
    };
    for (auto& c : cases) {
        NullInitSeen seen;
        HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, WatchNullInit, &seen, 0, nullptr);
        ASSERT_TRUE(t);
        EXPECT_EQ(1, DlgComboFill(dialog_, IDC_TEST_COMBO, 0, c.list, nullptr));
        // The thread writes to seen, which lives on this stack frame, so it must have ended before
        // the round does. The 15 s are longer than the roughly 10 s the watcher spends looking for
        // a box.
        WaitForSingleObject(t, 15000);
        CloseHandle(t);
        EXPECT_TRUE(seen.found);
        EXPECT_EQ(panel, seen.owner);
        EXPECT_EQ(c.text, seen.box.text);
        // Without a selection text the box is still filled and its first item selected, after the
        // message has been shown.
        EXPECT_EQ(0, Selected());
    }
    // The main window is process-wide, so it is cleared before the panel goes and a later test
    // does not find a destroyed window there.
    DelaySetMainWindow(nullptr);
    DestroyWindow(panel);
}

TEST_F(DialogTest, ComboIntRange)
{
    // The selected index is value minus from: 5 in 1..12 gives 4, and -1 in -2..2 gives 1. A value
    // outside the range, such as 13, falls back to the first item. The range that ends at the
    // largest int checks that counting stops there instead of overflowing, and a reversed range
    // leaves an empty box, for which CB_GETCURSEL answers -1.
    struct {
        int from, to, value;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {1, 12, 13, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 0},
        {1, 12, 5, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 4},
        {1, 12, 12, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 11},
        {-2, 2, -1, {"-2", "-1", "0", "1", "2"}, 1},
        {2147483646, 2147483647, 2147483647, {"2147483646", "2147483647"}, 1},
        {5, 4, 5, {}, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(1, DlgComboIntRange(dialog_, IDC_TEST_COMBO, c.from, c.to, c.value));
        EXPECT_EQ(c.items, Items()) << c.from << ".." << c.to;
        EXPECT_EQ(c.selected, Selected()) << c.from << ".." << c.to << " value " << c.value;
        // The limit is 6 for each of these ranges, whatever the items' length: the ten-digit items
        // are listed whole all the same, because the limit governs typing and not added strings.
        EXPECT_EQ(6, TextLimit());
    }
}

TEST_F(DialogTest, ComboFloatRange)
{
    // An item stands for the values from its own up to just below the next step: 1.1 lies between
    // 1.00 and 1.25 and selects index 2. The last item reaches one step further as well, so 2.1
    // selects 2.00 at index 6, while 2.5 lies beyond that and falls back to index 0, as does 0.2
    // below the start. The count is (to - from) / step + 1, for example 1.5 / 0.25 + 1 = 7.
    struct {
        double from, to, step, value;
        size_t count;
        const char* first;
        const char* last;
        int selected;
    } cases[] = {
        {0.5, 2.0, 0.25, 1.1, 7, "0.50", "2.00", 2},
        {0.5, 2.0, 0.25, 0.5, 7, "0.50", "2.00", 0},
        {0.5, 2.0, 0.25, 2.1, 7, "0.50", "2.00", 6},
        // Rounded to two decimals first: 1.249 counts as 1.25.
        {0.5, 2.0, 0.25, 1.249, 7, "0.50", "2.00", 3},
        {0.5, 2.0, 0.25, 0.2, 7, "0.50", "2.00", 0},
        {0.5, 2.0, 0.25, 2.5, 7, "0.50", "2.00", 0},
        // Steps that binary sums overshoot keep their last item and their boundaries.
        {2.0, 2.6, 0.1, 2.6, 7, "2.00", "2.60", 6},
        {3.0, 10.0, 0.2, 4.2, 36, "3.00", "10.00", 6},
        {3.0, 10.0, 0.2, 10.0, 36, "3.00", "10.00", 35},
        {1.5, 5.0, 0.1, 3.3, 36, "1.50", "5.00", 18},
        {1.152, 1.152, 0.05, 1.152, 1, "1.15", "1.15", 0},
        // A step that does not advance lists the first value once.
        {1.0, 3.0, 0.0, 1.0, 1, "1.00", "1.00", 0},
        {1.0, 3.0, -0.5, 1.0, 1, "1.00", "1.00", 0},
    };
    for (auto& c : cases) {
        // Unlike the other two combo fillers, which return 1 here, this one returns the selected
        // index.
        int got = DlgComboFloatRange(dialog_, IDC_TEST_COMBO, c.from, c.to, c.step, c.value);
        std::vector<std::string> items = Items();
        std::string what = std::to_string(c.from) + ".." + std::to_string(c.to) + " step " +
                           std::to_string(c.step) + " value " + std::to_string(c.value);
        // This has to be an ASSERT: front() and back() below are undefined on an empty vector.
        ASSERT_EQ(c.count, items.size()) << what;
        EXPECT_EQ(c.first, items.front()) << what;
        EXPECT_EQ(c.last, items.back()) << what;
        EXPECT_EQ(c.selected, got) << what;
        EXPECT_EQ(c.selected, Selected()) << what;
        EXPECT_EQ(8, TextLimit());
    }
    std::vector<std::string> expected = {"0.50", "0.75", "1.00", "1.25", "1.50", "1.75", "2.00"};
    DlgComboFloatRange(dialog_, IDC_TEST_COMBO, 0.5, 2.0, 0.25, 1.1);
    EXPECT_EQ(expected, Items());
    EXPECT_EQ("1.00", Items()[Selected()]);
}

TEST_F(DialogTest, CtlColorGrayColoursAllButEditsAndListBoxes)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(dc);
    struct {
        WORD type;
        bool gray;
    } cases[] = {
        {CTLCOLOR_MSGBOX, true}, {CTLCOLOR_EDIT, false},     {CTLCOLOR_LISTBOX, false}, {CTLCOLOR_BTN, true},
        {CTLCOLOR_DLG, true},    {CTLCOLOR_SCROLLBAR, true}, {CTLCOLOR_STATIC, true},
    };
    for (auto& c : cases) {
        // The colours are set to odd values before each round, so that gray left over from the
        // previous type cannot pass for the helper's work and an untouched DC can be recognised.
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        HWND label = GetDlgItem(dialog_, IDC_TEST_LABEL);
        // The argument packs the control's handle into the low word and the control type into the
        // high word, the layout of the 16-bit WM_CTLCOLOR message. Win32 sends a separate message
        // for each type instead, so a caller there has to build this value itself.
        HBRUSH brush = DlgCtlColorGray(dc, MAKELPARAM(LOWORD((ULONG_PTR)label), c.type));
        if (c.gray) {
            EXPECT_EQ(GetStockObject(LTGRAY_BRUSH), brush) << c.type;
            EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc)) << c.type;
            EXPECT_EQ(RGB(0xC0, 0xC0, 0xC0), GetBkColor(dc)) << c.type;
        } else {
            // A null brush tells that the helper did not handle the type; the DC's colours must
            // then be left as they were.
            EXPECT_EQ(nullptr, brush) << c.type;
            EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc)) << c.type;
            EXPECT_EQ(RGB(4, 5, 6), GetBkColor(dc)) << c.type;
        }
    }
    DeleteDC(dc);
}

TEST_F(DialogTest, StyleBitsSetAndClearedAndTheControlRepainted)
{
    Show();
    HWND label = GetDlgItem(dialog_, IDC_TEST_LABEL);
    RECT client, dirty;
    GetClientRect(label, &client);
    ASSERT_FALSE(IsRectEmpty(&client));
    // Nothing may be waiting to be painted at this point, otherwise the dirty rectangle read after
    // the call would prove nothing. Passing FALSE avoids erasing the background, and the query
    // leaves the region in place.
    ASSERT_FALSE(GetUpdateRect(label, &dirty, FALSE));

    DlgCtrlStyleSet(dialog_, IDC_TEST_LABEL, SS_SUNKEN | SS_NOPREFIX);
    DWORD style = (DWORD)GetWindowLongA(label, GWL_STYLE);
    EXPECT_EQ((DWORD)(SS_SUNKEN | SS_NOPREFIX), style & (SS_SUNKEN | SS_NOPREFIX));
    EXPECT_TRUE(style & WS_VISIBLE) << "other bits are kept";
    ASSERT_TRUE(GetUpdateRect(label, &dirty, FALSE));
    EXPECT_TRUE(EqualRect(&client, &dirty));

    // The first change left the whole label marked for painting. Without settling again, the check
    // after the clear would succeed even if that call invalidated nothing.
    Settle();
    DlgCtrlStyleClear(dialog_, IDC_TEST_LABEL, SS_SUNKEN);
    style = (DWORD)GetWindowLongA(label, GWL_STYLE);
    EXPECT_EQ(0u, style & SS_SUNKEN);
    EXPECT_EQ((DWORD)SS_NOPREFIX, style & SS_NOPREFIX);
    ASSERT_TRUE(GetUpdateRect(label, &dirty, FALSE));
    EXPECT_TRUE(EqualRect(&client, &dirty));

    // A control the dialog does not have changes nothing.
    DlgCtrlStyleSet(dialog_, 999, WS_DISABLED);
    DlgCtrlStyleClear(dialog_, 999, WS_VISIBLE);
}

TEST_F(DialogTest, EnableUsesTheStyleBitAndRepaintsTheControlAreaInTheDialog)
{
    Show();
    HWND button = GetDlgItem(dialog_, IDC_TEST_BUTTON);
    RECT outer, inner, area;
    GetWindowRect(dialog_, &outer);
    GetWindowRect(button, &inner);
    ASSERT_TRUE(DlgCtrlRectInDialog(dialog_, IDC_TEST_BUTTON, &area));
    EXPECT_EQ(inner.left - outer.left, area.left);
    // The rectangle is measured from the corner of the dialog's window, not of its client area,
    // and 18 is taken off vertically only. With the dialog's top at 100 and the button's at 150,
    // area.top is 150 - 100 - 18 = 32.
    EXPECT_EQ(inner.top - outer.top - 18, area.top);
    EXPECT_EQ(inner.right - outer.left, area.right);
    EXPECT_EQ(inner.bottom - outer.top - 18, area.bottom);

    RECT client, expected, dirty;
    GetClientRect(dialog_, &client);
    // Windows clips an update region to the client area, so the part of the control's rectangle
    // that lies outside cannot be expected back.
    IntersectRect(&expected, &area, &client);
    // 7 checks that any nonzero value enables, not just 1. From the second round on, each value
    // reverses the state the previous one left.
    for (int enable : {0, 1, 0, 7}) {
        Settle();
        DlgCtrlEnable(dialog_, IDC_TEST_BUTTON, enable);
        EXPECT_EQ(enable != 0, IsWindowEnabled(button) != 0) << enable;
        EXPECT_EQ(enable != 0, (GetWindowLongA(button, GWL_STYLE) & WS_DISABLED) == 0) << enable;
        ASSERT_TRUE(GetUpdateRect(dialog_, &dirty, FALSE)) << enable;
        EXPECT_TRUE(EqualRect(&expected, &dirty)) << enable;
    }

    // Filled with a non-empty rectangle first, to show that the helper empties it for a missing
    // control and does not merely leave it alone.
    RECT none = {1, 2, 3, 4};
    EXPECT_FALSE(DlgCtrlRectInDialog(dialog_, 999, &none));
    EXPECT_TRUE(IsRectEmpty(&none));
    DlgCtrlEnable(dialog_, 999, 0);
}

namespace
{

// The second-dialog flag as EndByOk saw it while its dialog was running; -1 means that no dialog
// got that far.
int g_flagInDialog = -1;
// Ends the dialog from its own message loop: OK is posted at start and handled by the running modal loop.
INT_PTR CALLBACK EndByOk(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG) {
        // Posted, not sent, so that the command is handled only once the modal loop runs and the
        // flag is read in the middle of a running dialog.
        PostMessageA(h, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
        g_flagInDialog = DlgBoxRunIdFlag();
        // 42 differs from IDOK and from the failure result -1, so a runner returning it must have
        // passed on the value given to EndDialog.
        EndDialog(h, 42);
        return TRUE;
    }
    return FALSE;
}

} // namespace

TEST(DialogRun, ByIdRaisesTheSecondDialogFlagWhileTheDialogRuns)
{
    g_flagInDialog = -1;
    EXPECT_EQ(0, DlgBoxRunIdFlag());
    EXPECT_EQ(42, DlgBoxRunId(nullptr, IDD_TEST_BY_ID, EndByOk));
    EXPECT_EQ(1, g_flagInDialog);
    EXPECT_EQ(0, DlgBoxRunIdFlag());

    // A template the program does not have: the system's failure result, and the flag is down again.
    EXPECT_EQ(-1, DlgBoxRunId(nullptr, 777, EndByOk));
    EXPECT_EQ(0, DlgBoxRunIdFlag());

    // The video frame raises and lowers the same flag around its own dialogs.
    DlgBoxRunIdFlagSet(1);
    EXPECT_EQ(1, DlgBoxRunIdFlag());
    DlgBoxRunIdFlagSet(0);
}

TEST(DialogRun, Arrow2SetsTheProgramCursorAfterTheDialog)
{
    HCURSOR wait = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT);
    HCURSOR arrow2 = LoadCursorA(GetModuleHandleA(nullptr), "ARROW2");
    ASSERT_TRUE(wait && arrow2);
    // The wait cursor is set beforehand so that finding ARROW2 afterwards can only be the runner's
    // doing.
    SetCursor(wait);
    g_flagInDialog = -1;
    EXPECT_EQ(42, DlgBoxRunArrow2(nullptr, "SUITE_TEST_DLG", EndByOk));
    EXPECT_EQ(0, g_flagInDialog) << "only the runner by id raises the flag";
    EXPECT_EQ(arrow2, GetCursor());

    // A program without the cursor keeps the one it has rather than losing the pointer. The helper program
    // carries the same templates but no cursor.
    HMODULE other =
        LoadLibraryExA((ExeDir() + "\\suite_wndhelper.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(other);
    // The runner takes templates and cursor from the suite's instance, so pointing it at the
    // helper program is enough to make the cursor missing while the template is still found.
    SuiteSetInstance(other);
    EXPECT_EQ((HINSTANCE)other, SuiteGetInstance());
    SetCursor(wait);
    EXPECT_EQ(42, DlgBoxRunArrow2(nullptr, "SUITE_TEST_DLG", EndByOk));
    EXPECT_EQ(wait, GetCursor());
    // Null makes the program's own module the instance again, as the last check shows. It must
    // come before FreeLibrary, or the suite would go on holding the handle of an unloaded module.
    SuiteSetInstance(nullptr);
    FreeLibrary(other);
    EXPECT_EQ(GetModuleHandleA(nullptr), SuiteGetInstance());
}

TEST(Font, CreatedWithTheCellSizeAndDefaultsElsewhere)
{
    HDC dc = GetDC(nullptr);
    // Width comes first and height second, the reverse of the order in CreateFont. The positive
    // lfHeight checked below means the height of the character cell; a negative one would mean the
    // height of the characters without internal leading.
    HFONT font = FontCreateSized(dc, 7, 14);
    ReleaseDC(nullptr, dc);
    ASSERT_TRUE(font);
    LOGFONTA lf;
    ASSERT_EQ((int)sizeof(lf), GetObjectA(font, sizeof(lf), &lf));
    EXPECT_EQ(14, lf.lfHeight);
    EXPECT_EQ(7, lf.lfWidth);
    EXPECT_EQ(0, lf.lfEscapement);
    EXPECT_EQ(0, lf.lfOrientation);
    EXPECT_EQ(0, lf.lfWeight);
    // Combining the fields with OR gives 0 only if each of them is 0, so one check covers them
    // all.
    EXPECT_EQ(0, lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut);
    EXPECT_EQ(0, lf.lfCharSet | lf.lfOutPrecision | lf.lfClipPrecision | lf.lfQuality | lf.lfPitchAndFamily);
    EXPECT_STREQ("", lf.lfFaceName);
    DeleteObject(font);
}

namespace
{

struct KeyMsg {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// Filled by KeyRecorder in order of arrival and emptied before each case.
std::vector<KeyMsg> g_keys;

LRESULT CALLBACK KeyRecorder(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_KEYUP)
        g_keys.push_back({m, w, l});
    return DefWindowProcA(h, m, w, l);
}

// Dispatches what was posted, untranslated, so the window sees exactly the posted messages.
void DispatchPosted()
{
    MSG msg;
    // TranslateMessage is left out on purpose: it would turn each WM_KEYDOWN into a further
    // WM_CHAR and upset the counts.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

} // namespace

TEST(KeyPost, KeyDownCharactersKeyUp)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = KeyRecorder;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SuiteTestKeys";
    RegisterClassA(&wc);
    HWND target = CreateWindowA("SuiteTestKeys", "keys", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(target);
    DispatchPosted();

    // Shift and Caps Lock cancel each other for letters, and Ctrl with A gives the control
    // character 0x01. Keys without a character must produce no WM_CHAR: VK_PRIOR has the value
    // 0x21, which is also the code of '!', so a helper that took key codes for characters would be
    // caught here.
    struct {
        UINT key;
        int modifiers;
        std::vector<WPARAM> chars;
    } cases[] = {
        {'A', KEY_MOD_SHIFT, {'A'}},    {'A', 0, {'a'}},
        {'A', KEY_MOD_CAPSLOCK, {'A'}}, {'A', KEY_MOD_CAPSLOCK | KEY_MOD_SHIFT, {'a'}},
        {'A', KEY_MOD_CTRL, {0x01}},    {'1', 0, {'1'}},
        {VK_RETURN, 0, {'\r'}},         {VK_F1, 0, {}},
        {VK_PRIOR, KEY_MOD_SHIFT, {}},
    };
    for (auto& c : cases) {
        g_keys.clear();
        EXPECT_EQ(1, KeyPostToWindow(target, c.key, c.modifiers));
        DispatchPosted();
        const UINT scan = MapVirtualKeyA(c.key, 0);
        // Bit 0 is the repeat count of 1, the scan code starts at bit 16 and the top bit marks a
        // release. For A, with scan code 0x1E, that makes 0x001E0001 for the press and its
        // characters, and 0x801E0001 for the release.
        const LPARAM down = (LPARAM)(scan << 16 | 1), up = (LPARAM)(0x80000000u | scan << 16 | 1);
        std::string what = std::to_string(c.key) + " with " + std::to_string(c.modifiers);
        // The 2 are the key down and the key up around the characters. It must be an ASSERT
        // because the checks below index into g_keys.
        ASSERT_EQ(c.chars.size() + 2, g_keys.size()) << what;
        EXPECT_EQ((UINT)WM_KEYDOWN, g_keys.front().msg) << what;
        EXPECT_EQ((WPARAM)c.key, g_keys.front().w) << what;
        EXPECT_EQ(down, g_keys.front().l) << what;
        for (size_t i = 0; i < c.chars.size(); i++) {
            EXPECT_EQ((UINT)WM_CHAR, g_keys[1 + i].msg) << what;
            EXPECT_EQ(c.chars[i], g_keys[1 + i].w) << what;
            EXPECT_EQ(down, g_keys[1 + i].l) << what;
        }
        EXPECT_EQ((UINT)WM_KEYUP, g_keys.back().msg) << what;
        EXPECT_EQ((WPARAM)c.key, g_keys.back().w) << what;
        EXPECT_EQ(up, g_keys.back().l) << what;
    }
    EXPECT_EQ(0x1Eu, MapVirtualKeyA('A', 0)) << "the A key's scan code travels in the messages";

    DestroyWindow(target);
    DispatchPosted();
    EXPECT_EQ(0, KeyPostToWindow(target, 'A', 0)) << "a window that is gone takes nothing";
}
