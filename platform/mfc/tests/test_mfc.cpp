// The class-library subset run in the test's own process: the application object's start and end, a modal
// dialog's handlers fed by messages the dialog posts to itself, and a control taken over by an object.
#include "mfc/app.h"
#include "mfc/dialog.h"
#include "mfc/ownerbutton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const UINT kTemplate = 200;
const int kDrawnId = 300;
const UINT kSysAbout = 16;

std::vector<std::string> events;

class Drawn : public COwnerDrawButton
{
  public:
    UINT lastState = 0;
    int draws = 0;
    int clicksSeen = 0;

  protected:
    void DrawItem(const DRAWITEMSTRUCT* item) override
    {
        draws++;
        lastState = item->itemState;
        FillRect(item->hDC, &item->rcItem, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONUP)
            clicksSeen++;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Each step of the script is posted by the dialog to itself once the dialog exists.
struct STEP {
    UINT message;
    WPARAM wParam;
};

class ScriptDialog : public CDialog
{
  public:
    explicit ScriptDialog(std::vector<STEP> steps) : CDialog(kTemplate), steps_(std::move(steps)) {}
    Drawn drawn;
    BOOL subclassed = FALSE;
    LONG buttonStyle = 0;
    HWND window = nullptr;

  protected:
    BOOL OnInitDialog() override
    {
        events.push_back("init");
        window = m_hWnd;
        subclassed = drawn.SubclassDlgItem(kDrawnId, this);
        buttonStyle = drawn.GetStyle();
        for (const STEP& s : steps_)
            PostMessageA(m_hWnd, s.message, s.wParam, 0);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        events.push_back("command " + std::to_string(LOWORD(wParam)));
        if (LOWORD(wParam) == 77) {
            EndDialog(77);
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnOK() override
    {
        events.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        events.push_back("cancel");
        CDialog::OnCancel();
    }
    BOOL OnSysCommand(UINT id, LPARAM lParam) override
    {
        if ((id & 0xFFF0) != kSysAbout)
            return CDialog::OnSysCommand(id, lParam);
        events.push_back("about");
        return TRUE;
    }

  private:
    std::vector<STEP> steps_;
};

TEST(MfcDialog, HandlersRunInTheOrderTheMessagesArriveAndEndTheDialog)
{
    struct {
        std::vector<STEP> steps;
        INT_PTR result;
        std::vector<std::string> expected;
    } cases[] = {
        {{{WM_COMMAND, IDOK}}, IDOK, {"init", "command 1", "ok"}},
        {{{WM_COMMAND, IDCANCEL}}, IDCANCEL, {"init", "command 2", "cancel"}},
        // The window's close box is the dialog manager's Cancel.
        {{{WM_CLOSE, 0}}, IDCANCEL, {"init", "command 2", "cancel"}},
        {{{WM_SYSCOMMAND, kSysAbout}, {WM_COMMAND, 77}}, 77, {"init", "about", "command 77"}},
    };
    for (auto& c : cases) {
        events.clear();
        ScriptDialog dialog(c.steps);
        EXPECT_EQ(c.result, dialog.DoModal());
        EXPECT_EQ(c.expected, events);
        EXPECT_TRUE(dialog.subclassed);
        EXPECT_EQ((LONG)BS_OWNERDRAW, dialog.buttonStyle & BS_TYPEMASK);
        // The dialog and its control let go of their windows as these end.
        EXPECT_EQ(nullptr, dialog.m_hWnd);
        EXPECT_EQ(nullptr, dialog.drawn.m_hWnd);
        EXPECT_FALSE(IsWindow(dialog.window));
    }
}

// A click on the taken-over button: the object sees the mouse first, the button's own procedure still makes
// the click (its notification reaches the dialog's OnCommand), and the dialog's drawing requests for the
// button reach the object's DrawItem with the pressed state.
class ClickDialog : public ScriptDialog
{
  public:
    ClickDialog() : ScriptDialog({}) {}
    std::vector<UINT> drawStates;

  protected:
    BOOL OnInitDialog() override
    {
        ScriptDialog::OnInitDialog();
        SetTimer(m_hWnd, 1, 10, nullptr);
        return TRUE;
    }
    BOOL DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER) {
            // An owner-drawn button draws only while it is visible, and a busy machine may run the timer
            // before the dialog is shown.
            if (!IsWindowVisible(m_hWnd))
                return TRUE;
            KillTimer(m_hWnd, 1);
            HWND button = GetDlgItem(kDrawnId);
            ::SendMessageA(button, BM_SETSTATE, TRUE, 0);
            drawStates.push_back(drawn.lastState);
            ::SendMessageA(button, BM_SETSTATE, FALSE, 0);
            drawStates.push_back(drawn.lastState);
            ::SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
            ::SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
            return TRUE;
        }
        return CDialog::DialogProc(message, wParam, lParam);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) == kDrawnId && HIWORD(wParam) == BN_CLICKED) {
            EndDialog(kDrawnId);
            return TRUE;
        }
        return ScriptDialog::OnCommand(wParam, lParam);
    }
};

TEST(MfcDialog, ATakenOverButtonDrawsItselfAndStillClicks)
{
    ClickDialog dialog;
    EXPECT_EQ(kDrawnId, dialog.DoModal());
    EXPECT_EQ(1, dialog.drawn.clicksSeen);
    EXPECT_GT(dialog.drawn.draws, 0);
    ASSERT_EQ(2u, dialog.drawStates.size());
    EXPECT_TRUE(dialog.drawStates[0] & ODS_SELECTED);
    EXPECT_FALSE(dialog.drawStates[1] & ODS_SELECTED);
}

TEST(MfcWnd, UnsubclassGivesTheControlBackItsProcedure)
{
    HWND button = CreateWindowA("BUTTON", "b", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(button);
    const LONG_PTR own = GetWindowLongPtrA(button, GWLP_WNDPROC);
    {
        CWnd wnd;
        ASSERT_TRUE(wnd.SubclassWindow(button));
        EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(button));
        EXPECT_NE(own, GetWindowLongPtrA(button, GWLP_WNDPROC));
        CWnd second;
        EXPECT_FALSE(second.SubclassWindow(button)) << "one object per window";
        // The object goes before its window: the window keeps working on its own procedure.
    }
    EXPECT_EQ(own, GetWindowLongPtrA(button, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(button));
    CWnd none;
    EXPECT_FALSE(none.SubclassWindow(nullptr));
    DestroyWindow(button);
}

// The application object as the program's WinMain runs it.
class ScriptApp : public CWinApp
{
  public:
    BOOL initResult = FALSE;
    bool ran = false;
    BOOL InitInstance() override
    {
        if (initResult)
            PostQuitMessage(5);
        return initResult;
    }
    int Run() override
    {
        ran = true;
        return CWinApp::Run();
    }
    int ExitInstance() override { return 40 + CWinApp::ExitInstance(); }
};

TEST(MfcApp, AFailedInitInstanceEndsAtOnceAndASuccessfulOneRunsTheLoop)
{
    {
        ScriptApp app;
        EXPECT_EQ(&app, AfxGetApp());
        EXPECT_EQ(40, AfxWinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW));
        EXPECT_FALSE(app.ran);
    }
    {
        ScriptApp app;
        app.initResult = TRUE;
        EXPECT_EQ(45, AfxWinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "x", SW_SHOW));
        EXPECT_TRUE(app.ran);
        EXPECT_STREQ("x", app.m_lpCmdLine);
    }
    EXPECT_EQ(nullptr, AfxGetApp());
    EXPECT_EQ(-1, AfxWinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW));
}

} // namespace
