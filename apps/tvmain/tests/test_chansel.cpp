// The channel selection and mapping dialogs as real dialogs in this process (their templates are linked into
// this test program), each driven from a second thread the way a user does: rows picked in the list, the
// buttons pressed, the close box. Checked through the rows shown and the channel table's maps and records.
#include "suite/dialog.h"
#include "suite/tvcommands.h"
#include "tuning/chansel.h"
#include "tuningfixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

using namespace testsupport;

namespace
{

const int N = TV_AIR_CHANNELS;

// The dialog once its list is filled: the dialogs show themselves before they fill their list, and select
// a row last.
HWND WaitDialog(const char* title)
{
    for (int i = 0; i < 500; i++) {
        HWND d = FindWindowA("#32770", title);
        HWND list = d ? GetDlgItem(d, IDC_SEL_LIST) : nullptr;
        if (list && IsWindowVisible(d) && SendMessageA(list, LB_GETCURSEL, 0, 0) >= 0)
            return d;
        Sleep(20);
    }
    return nullptr;
}

std::vector<std::string> Rows(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_SEL_LIST);
    std::vector<std::string> rows;
    const int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[128] = "";
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        rows.push_back(text);
    }
    return rows;
}

// Selects the row that begins with the number's three digits, as the user's click does: the selection, then
// the list's notification.
bool Pick(HWND dialog, int number)
{
    const std::vector<std::string> rows = Rows(dialog);
    char prefix[8];
    snprintf(prefix, sizeof(prefix), "%03d", number);
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].compare(0, 3, prefix) == 0) {
            HWND list = GetDlgItem(dialog, IDC_SEL_LIST);
            SendMessageA(list, LB_SETCURSEL, i, 0);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SEL_LIST, LBN_SELCHANGE), (LPARAM)list);
            return true;
        }
    }
    return false;
}

bool HasRow(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Waits until the list holds count rows again (a row taken out comes back after the mapping dialog).
bool WaitRows(HWND dialog, size_t count)
{
    for (int i = 0; i < 500; i++) {
        if (Rows(dialog).size() == count)
            return true;
        Sleep(20);
    }
    return false;
}

class ChanSel : public tvtest::TuningFixture
{
  protected:
    void SetUp() override
    {
        TuningFixture::SetUp();
        // The air band in logical numbering: position 1 -> channel 7, 2 -> 69, 3 -> 2, 4 empty.
        Source(TV_SOURCE_TUNER_ANTENNA);
        tvLogical = 1;
        for (int p = 0; p <= N; p++)
            tvLogMap[p] = N;
        tvLogMap[0] = 6;
        tvLogMap[1] = 68;
        tvLogMap[2] = 1;
        lstrcpyA(tvCHinfo[6].name, "Seven");
        lstrcpyA(tvCHinfo[1].name, "Two");
        tvCHinfo[68].listed = 0;
        TVconfigureRenumber();
    }
    void TearDown() override
    {
        SuiteSetInstance(nullptr);
        TuningFixture::TearDown();
    }
    // Runs the template with the procedure in this thread while drive works it from another thread; the
    // dialog is closed in any case once drive returns.
    INT_PTR Run(DLGPROC proc, const std::function<void(HWND)>& drive)
    {
        std::thread driver([&] {
            HWND d = WaitDialog("Channel Selection");
            if (d) {
                drive(d);
                if (IsWindow(d))
                    PostMessageA(d, WM_CLOSE, 0, 0);
            }
        });
        const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "TV_SELOGIC", nullptr, proc, 0);
        driver.join();
        return result;
    }
    // User Defined on the position's row; the mapping dialog is then worked by answer.
    void UserDefined(HWND d, int position, const std::function<void(HWND)>& answer)
    {
        ASSERT_TRUE(Pick(d, position + 1));
        PostMessageA(d, WM_COMMAND, IDC_SEL_USERDEF, 0);
        HWND u = WaitDialog("User Defined Channel");
        ASSERT_NE(nullptr, u);
        answer(u);
        EXPECT_TRUE(WaitForWindowGone(u));
        EXPECT_TRUE(WaitRows(d, N));
    }
};

// The panel's form: physical numbering lists every listed channel, named or not; logical numbering only the
// positions whose channel is listed and named. A pick tunes at once; OK ends with 1, the close box with 0.
TEST_F(ChanSel, PanelFormListsAndTunesAtOnce)
{
    tvLogical = 0;
    for (int i = 0; i < N; i++)
        tvCHinfo[i].listed = i == 1 || i == 2 || i == 6;
    tvSelStart = 2;
    std::vector<std::string> rows;
    int tunedBeforeOk = -1;
    EXPECT_EQ(1, Run(DlgTVselogicProc, [&](HWND d) {
        rows = Rows(d);
        char label[32] = "";
        GetDlgItemTextA(d, IDC_SEL_LABEL_NUMBER, label, sizeof(label));
        EXPECT_STREQ("CH.No", label);
        EXPECT_EQ(1, (int)SendMessageA(GetDlgItem(d, IDC_SEL_LIST), LB_GETCURSEL, 0, 0)); // tvSelStart's row
        Pick(d, 7);
        tunedBeforeOk = tvChannel;
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }));
    EXPECT_EQ((std::vector<std::string>{"002\tTwo", "003\t", "007\tSeven"}), rows);
    EXPECT_EQ(6, tunedBeforeOk);
    EXPECT_EQ(6, tuningState.tvAirChannel);

    tvLogical = 1;
    tvSelStart = 0;
    EXPECT_EQ(0, Run(DlgTVselogicProc, [&](HWND d) {
        rows = Rows(d);
        PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        WaitForWindowGone(d);
    }));
    EXPECT_EQ((std::vector<std::string>{"001\tSeven", "003\tTwo"}), rows);
}

// The setup form lists every position with its mark and name; User Defined attaches the channel picked in
// the mapping dialog, Unlink empties the position, and the close box gives the old channel back.
TEST_F(ChanSel, SetupFormAttachesUnlinksAndKeeps)
{
    tvSelStart = 2;
    std::vector<std::string> first, after;
    EXPECT_EQ(1, Run(DlgTVselogicSetupProc, [&](HWND d) {
        first = Rows(d);
        // Position 4 (empty) gets channel 3.
        UserDefined(d, 3, [](HWND u) {
            Pick(u, 3);
            SendMessageA(u, WM_COMMAND, IDOK, 0);
        });
        // Position 1 (channel 7) is unlinked.
        UserDefined(d, 0, [](HWND u) { SendMessageA(u, WM_COMMAND, IDCANCEL, 0); });
        // Position 3 (channel 2): the mapping dialog's close box.
        UserDefined(d, 2, [](HWND u) { PostMessageA(u, WM_SYSCOMMAND, SC_CLOSE, 0); });
        after = Rows(d);
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }));
    ASSERT_EQ((size_t)N, first.size());
    EXPECT_EQ("001  *\tSeven", first[0]);
    EXPECT_EQ("002   \t", first[1]); // channel 69, unlisted
    EXPECT_EQ("003  *\tTwo", first[2]);
    EXPECT_EQ("004   \t", first[3]); // the spare record: no channel
    EXPECT_EQ(2u, tvLogMap[3]);
    EXPECT_EQ(3, tvCHinfo[2].logical);
    EXPECT_TRUE(HasRow(after, "004  *\t"));
    EXPECT_EQ((uint32_t)N, tvLogMap[0]);
    EXPECT_EQ(N, tvCHinfo[6].logical);
    EXPECT_TRUE(HasRow(after, "001"));
    EXPECT_EQ(1u, tvLogMap[2]);
    EXPECT_EQ(2, tvCHinfo[1].logical);
    EXPECT_TRUE(HasRow(after, "003  *\tTwo"));
}

// A channel attached at a second position: both map entries name it, its record names the new position.
TEST_F(ChanSel, ChannelAttachedTwiceKeepsBothEntries)
{
    tvSelStart = 0;
    EXPECT_EQ(1, Run(DlgTVselogicSetupProc, [&](HWND d) {
        UserDefined(d, 3, [](HWND u) {
            Pick(u, 7);
            SendMessageA(u, WM_COMMAND, IDOK, 0);
        });
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }));
    EXPECT_EQ(6u, tvLogMap[0]);
    EXPECT_EQ(6u, tvLogMap[3]);
    EXPECT_EQ(3, tvCHinfo[6].logical);
    EXPECT_EQ(3, tvChannel); // the new position is tuned
}

// When the mapping dialog cannot run, the position keeps its channel, the channel its position, and the row
// is shown again.
TEST_F(ChanSel, MappingDialogThatCannotRunChangesNothing)
{
    tvSelStart = 0;
    std::vector<std::string> before, after;
    EXPECT_EQ(1, Run(DlgTVselogicSetupProc, [&](HWND d) {
        before = Rows(d);
        // Templates are looked up in a module that has none.
        SuiteSetInstance(GetModuleHandleA("kernel32.dll"));
        ASSERT_TRUE(Pick(d, 1));
        SendMessageA(d, WM_COMMAND, IDC_SEL_USERDEF, 0);
        after = Rows(d);
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }));
    EXPECT_EQ(6u, tvLogMap[0]);
    EXPECT_EQ(0, tvCHinfo[6].logical);
    EXPECT_EQ(before, after);
}

// The mapping dialog's lists: with ShowPhyicalAll every channel with its mark, else only the listed ones.
TEST_F(ChanSel, MappingDialogListsPhysicalChannels)
{
    std::vector<std::string> all, listed;
    for (int showAll : {1, 0}) {
        WriteFileBytes(tv_.path(), std::string("[TV]\r\nShowPhyicalAll=") + std::to_string(showAll) + "\r\n");
        tvSelStart = 6;
        std::thread driver([&] {
            HWND u = WaitDialog("User Defined Channel");
            if (!u)
                return;
            (showAll ? all : listed) = Rows(u);
            EXPECT_EQ(6, (int)SendMessageA(GetDlgItem(u, IDC_SEL_LIST), LB_GETCURSEL, 0, 0));
            SendMessageA(u, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(6, DialogBoxParamA(GetModuleHandleA(nullptr), "TV_USERDEF", nullptr, DlgTVuserdefProc, 0));
        driver.join();
    }
    ASSERT_EQ((size_t)N, all.size());
    EXPECT_EQ("002  *\tTwo", all[1]);
    EXPECT_EQ("069   \t", all[68]);
    EXPECT_EQ((size_t)N - 1, listed.size());
    EXPECT_EQ("007\tSeven", listed[6]);
}

// In physical numbering a pick of a position without a channel makes the band count the channel, which the
// channel change takes as the band's last channel.
TEST_F(ChanSel, EmptyPositionInPhysicalNumberingTunesTheLastChannel)
{
    tvLogical = 0;
    tvSelStart = 0;
    EXPECT_EQ(1, Run(DlgTVselogicSetupProc, [&](HWND d) {
        Pick(d, 4);
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }));
    EXPECT_EQ(N - 1, tvChannel);
    EXPECT_EQ(N - 1, tuningState.tvAirChannel);
}

} // namespace
