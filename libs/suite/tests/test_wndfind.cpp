/*
 * Runs the window searches against live windows and compares the handles they return with handles
 * obtained another way. Some windows belong to a second process, which a HelperProcess starts and
 * ends; the others are made in the test itself, where the test controls their number, order and
 * behaviour. A test first waits until the windows exist, then searches, and then closes what it
 * opened. The classes registered here stay registered until the process ends, so tests that make
 * their own windows use different class names.
 */
#include "suite/wndfind.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{

// A second process that owns windows (suite_wndhelper); closed, or ended, when the test is done with it.
class HelperProcess
{
  public:
    // The helper reads its arguments in threes, so a title with spaces or an empty one needs
    // quotes. A failed start shows only in started(), which a test checks before it waits for
    // windows.
    explicit HelperProcess(const std::string& args)
    {
        started_ = StartProgram(ExeDir() + "\\suite_wndhelper.exe", args, &pi_);
    }
    ~HelperProcess()
    {
        // Without a started process there are no handles to wait on or close.
        if (!started_)
            return;
        // A wait of 0 ms only asks whether the helper has ended; after a successful Close()
        // nothing is left to terminate.
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi_.hProcess, 1);
        // TerminateProcess only begins the ending. The wait, at most 10 seconds, lets the helper's
        // windows go before the next test searches the desktop.
        WaitForSingleObject(pi_.hProcess, 10000);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    // Closes the helper's first window, which ends it; true when it ended on its own.
    bool Close(HWND first)
    {
        // Posted, not sent, so the test does not block on the helper. Default handling of WM_CLOSE
        // destroys the window, and for the first window the helper then quits its message loop and
        // returns 0.
        PostMessageA(first, WM_CLOSE, 0, 0);
        // Starts as a failure. A wrong command line ends the helper with 2, a window it could not
        // create with 3, and the destructor's TerminateProcess with 1.
        DWORD code = 1;
        return WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(pi_.hProcess, &code) && code == 0;
    }
    DWORD pid() const { return pi_.dwProcessId; }

  private:
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
};

std::string TitleOf(HWND h)
{
    // WM_GETTEXT is sent because GetWindowText does not read the text of a control in another
    // process. A window that does not answer within 2 seconds gives the same empty string as one
    // without a title.
    char text[256] = "";
    SendMessageTimeoutA(h, WM_GETTEXT, sizeof(text), (LPARAM)text, SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

DWORD OwnerPid(HWND h)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    // Default handling is enough: it stores the title given at creation and answers WM_GETTEXT
    // with it.
    return DefWindowProcA(h, m, w, l);
}

void RegisterPlain(const char* cls)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    // The result is not looked at: registering a name again, as in a repeated test run, fails and
    // leaves the first registration in use.
    RegisterClassA(&wc);
}

// A window that closes while it is asked for its title, as a program that ends during a search does.
LRESULT CALLBACK VanishingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_GETTEXT) {
        // Allowed because the search runs on the thread that created the window. When the search
        // gets its answer of length 0, the handle is already dead.
        DestroyWindow(h);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

} // namespace

TEST(WndFind, TopLevelWindowsOfAnotherProgramByClassAndTitle)
{
    // The first title contains "recplan" without being equal to it, which separates exact from
    // partial matching. The second window serves the searches by title alone.
    HelperProcess copy(
        "top SuiteTestSchedule \"recplan copy\" top SuiteTestTitled \"Quarlon unique title 7\"");
    ASSERT_TRUE(copy.started());
    HWND copyWnd = WaitForWindow("SuiteTestSchedule", "recplan copy");
    // The helper creates its windows one after the other, so the first being there does not mean
    // the second is.
    ASSERT_TRUE(WaitForWindow("SuiteTestTitled", nullptr));
    ASSERT_TRUE(copyWnd);

    // Only a window titled exactly "recplan" is the scheduler; a title that contains it matches with exact 0.
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestSchedule", "recplan", 1));
    EXPECT_EQ(copyWnd, WndFindTopLevel("SuiteTestSchedule", "recplan", 0));
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestSchedule", "RecPlan", 0))
        << "titles compare case-sensitively";
    EXPECT_EQ(nullptr, WndFindTopLevel("suitetestschedule", "recplan", 0)) << "classes compare exactly";

    HelperProcess real("top SuiteTestSchedule recplan");
    ASSERT_TRUE(real.started());
    HWND realWnd = WaitForWindow("SuiteTestSchedule", "recplan");
    ASSERT_TRUE(realWnd);
    // Both windows now fit the class and contain the text; only the exact comparison singles out
    // this one.
    EXPECT_EQ(realWnd, WndFindTopLevel("SuiteTestSchedule", "recplan", 1));
    EXPECT_EQ(real.pid(), OwnerPid(realWnd));
    // A partial match fits both windows, so either is a right answer.
    HWND any = WndFindTopLevel("SuiteTestSchedule", "recplan", 0);
    EXPECT_TRUE(any == realWnd || any == copyWnd);

    // A title alone finds a window of any class; neither class nor title finds nothing.
    HWND titled = WndFindTopLevel(nullptr, "Quarlon unique title 7", 1);
    ASSERT_TRUE(titled);
    EXPECT_EQ("Quarlon unique title 7", TitleOf(titled));
    // An empty class restricts as little as a null one.
    EXPECT_EQ(titled, WndFindTopLevel("", "unique title", 0));
    EXPECT_EQ(nullptr, WndFindTopLevel(nullptr, "", 0));
    EXPECT_EQ(nullptr, WndFindTopLevel("", nullptr, 0));

    // Closing a helper's first window ends the whole process, so its other windows go too.
    EXPECT_TRUE(real.Close(realWnd));
    EXPECT_TRUE(copy.Close(copyWnd));
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestSchedule", "recplan", 0));
}

TEST(WndFind, ChildWindowsOfAnotherProgram)
{
    // The quoted empty title still counts as an argument and keeps the groups of three aligned.
    HelperProcess helper("top SuiteTestHost host child SuiteTestKidA \"first kid\" child SuiteTestKidB \"\" "
                         "child SuiteTestKidB \"second B\"");
    ASSERT_TRUE(helper.started());
    HWND host = WaitForWindow("SuiteTestHost", "host");
    ASSERT_TRUE(host);
    // Top-level windows are the children of the desktop window.
    EXPECT_EQ(host, WndFindChildByClass(GetDesktopWindow(), "SuiteTestHost"));

    // The children in z-order, as the helper created them (just after its window: wait for all three).
    std::vector<HWND> kids;
    // Looks at once, then up to 499 more times with a pause before each. The list is rebuilt every
    // round, so no child is counted twice.
    for (int tries = 0; tries < 500 && kids.size() < 3; tries++) {
        if (tries)
            PumpFor(20);
        kids.clear();
        for (HWND c = GetWindow(host, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            kids.push_back(c);
    }
    // The tables below use positions in this list, so a wrong count or order has to stop the test
    // here.
    ASSERT_EQ(3u, kids.size());
    ASSERT_EQ("first kid", TitleOf(kids[0]));
    ASSERT_EQ("", TitleOf(kids[1]));
    ASSERT_EQ("second B", TitleOf(kids[2]));

    // An exact empty title asks for an untitled child: it finds child 1 in class B but nothing in
    // class A, whose only child is titled. "second" fails as an exact title because the whole
    // title is "second B".
    struct {
        const char* cls;
        const char* title;
        int exact;
        int expected; // index into kids, -1 for none
    } cases[] = {
        {"SuiteTestKidB", "", 0, 1},
        {"SuiteTestKidB", "", 1, 1},
        {"SuiteTestKidB", "second B", 1, 2},
        {"SuiteTestKidB", "cond", 0, 2},
        {"SuiteTestKidB", "first kid", 1, -1},
        {"SuiteTestKidA", "", 1, -1},
        {"suitetestkida", "first kid", 1, -1},
        {nullptr, "first kid", 1, 0},
        {"", "kid", 0, 0},
        {nullptr, "Kid", 0, -1},
        {nullptr, "second", 1, -1},
        {nullptr, nullptr, 0, -1},
    };
    for (auto& c : cases) {
        HWND expected = c.expected < 0 ? nullptr : kids[c.expected];
        EXPECT_EQ(expected, WndFindInParent(host, c.cls, c.title, c.exact))
            << (c.cls ? c.cls : "(null)") << " / " << (c.title ? c.title : "(null)") << " / " << c.exact;
    }

    // By class alone: the first child must match exactly, the following ones regardless of case.
    EXPECT_EQ(kids[0], WndFindChildByClass(host, "SuiteTestKidA"));
    EXPECT_EQ(nullptr, WndFindChildByClass(host, "suitetestkida"));
    // The first child is of class A, so this match falls under the looser rule for the following
    // ones.
    EXPECT_EQ(kids[1], WndFindChildByClass(host, "suitetestkidb"));
    EXPECT_EQ(nullptr, WndFindChildByClass(host, "SuiteTestKidC"));
    EXPECT_EQ(nullptr, WndFindChildByClass(nullptr, "SuiteTestKidA"));

    // The n-th child of a class: the whole name exactly, or a part of it regardless of case.
    struct {
        // Counting starts at 1 and takes in matching children only: "kidb" with 2 is the second B,
        // at index 2, while "TestKid" fits all three and needs 3 to get there. A count of 0 finds
        // nothing.
        const char* text;
        int n, exact;
        int expected;
    } nth[] = {
        {"SuiteTestKidB", 1, 1, 1}, {"SuiteTestKidB", 2, 1, 2}, {"SuiteTestKidB", 3, 1, -1},
        {"suitetestkidb", 1, 1, -1}, {"kidb", 2, 0, 2},          {"TESTKID", 1, 0, 0},
        {"TestKid", 3, 0, 2},       {"SuiteTestKid", 1, 1, -1}, {"SuiteTestKidA", 0, 1, -1},
    };
    for (auto& c : nth) {
        HWND expected = c.expected < 0 ? nullptr : kids[c.expected];
        EXPECT_EQ(expected, WndFindChildByClassNth(host, c.text, c.n, c.exact))
            << c.text << " / " << c.n << " / " << c.exact;
    }
    EXPECT_EQ(host, WndFindChildByClassNth(GetDesktopWindow(), "SuiteTestHost", 1, 1));

    EXPECT_TRUE(helper.Close(host));
}

TEST(WndFind, LooksAtNoMoreThanAThousandChildren)
{
    RegisterPlain("SuiteTestFiller");
    RegisterPlain("SuiteTestTarget");
    HWND parent = CreateWindowA("SuiteTestFiller", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(parent);
    std::vector<HWND> fillers;
    for (int i = 0; i < 1000; i++)
        fillers.push_back(CreateWindowA("SuiteTestFiller", "filler", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                        GetModuleHandleA(nullptr), nullptr));
    HWND target = CreateWindowA("SuiteTestTarget", "target", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(target);
    // Puts the target behind all 1000 fillers, wherever creation placed it among them.
    SetWindowPos(target, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The target is the 1001st child: not looked at.
    EXPECT_EQ(nullptr, WndFindInParent(parent, "SuiteTestTarget", "target", 1));
    // Without a class the limit still counts every child passed over.
    EXPECT_EQ(nullptr, WndFindInParent(parent, nullptr, "target", 1));
    // One filler fewer makes it the 1000th: found.
    DestroyWindow(fillers.back());
    EXPECT_EQ(target, WndFindInParent(parent, "SuiteTestTarget", "target", 1));
    EXPECT_EQ(target, WndFindInParent(parent, nullptr, "targ", 0));
    // Destroying the parent takes the remaining children with it.
    DestroyWindow(parent);
}

TEST(WndFind, AHungProgramDoesNotHangTheSearch)
{
    // The helper sleeps for 30 seconds after creating the window, so the window exists but answers
    // no message.
    HelperProcess helper("top SuiteTestHung \"hung one\" hang 30000");
    ASSERT_TRUE(helper.started());
    HWND hung = WaitForWindow("SuiteTestHung", nullptr);
    ASSERT_TRUE(hung);
    DWORD t0 = GetTickCount();
    // Class and title both fit, but the title cannot be read, so there is no match.
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestHung", "hung one", 1));
    // The bound lies below the helper's 30 seconds, so a search that simply waited for it to wake
    // would fail. The unsigned difference stays right when the tick count wraps.
    EXPECT_LT(GetTickCount() - t0, 20000u) << "the search gave up on the window that does not answer";
}

TEST(WndFind, TitlesAreReadUpTo255Characters)
{
    RegisterPlain("SuiteTestLongTitle");
    // 300 characters: the first 255 are the 250 x and "ABCDE". "xABCDE" therefore ends on the last
    // character read, while "ABCDEFG" needs two more.
    const std::string title = std::string(250, 'x') + "ABCDEFGHIJ" + std::string(40, 'y');
    HWND h = CreateWindowA("SuiteTestLongTitle", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(h, WndFindTopLevel("SuiteTestLongTitle", title.substr(0, 255).c_str(), 1));
    EXPECT_EQ(h, WndFindTopLevel("SuiteTestLongTitle", "xABCDE", 0));
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestLongTitle", title.c_str(), 1));
    EXPECT_EQ(nullptr, WndFindTopLevel("SuiteTestLongTitle", "ABCDEFG", 0)) << "beyond the characters read";
    DestroyWindow(h);
}

TEST(WndFind, AWindowClosingDuringTheSearchDoesNotEndIt)
{
    RegisterPlain("SuiteTestHolder");
    RegisterPlain("SuiteTestStays");
    WNDCLASSA wc = {};
    // Registered by hand because RegisterPlain would install the procedure that keeps the window
    // alive.
    wc.lpfnWndProc = VanishingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SuiteTestVanishing";
    RegisterClassA(&wc);
    HWND parent = CreateWindowA("SuiteTestHolder", "holder", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(parent);
    for (int round = 0; round < 2; round++) {
        HWND gone = CreateWindowA("SuiteTestVanishing", "", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        HWND stays = CreateWindowA("SuiteTestStays", "stays", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(gone && stays);
        // The closing window must come first: a search that then asked the dead handle for its
        // next sibling would never reach the other child.
        SetWindowPos(gone, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_EQ(gone, GetWindow(parent, GW_CHILD));
        // The first child closes when asked for its title; the search goes on to the next.
        EXPECT_EQ(stays, WndFindInParent(parent, nullptr, "stays", 1)) << round;
        // Proves that the search did ask for the title; otherwise the match above would show
        // nothing.
        EXPECT_FALSE(IsWindow(gone));
        // Leaves the parent empty for the next round.
        DestroyWindow(stays);
    }
    DestroyWindow(parent);
}
