/*
 * Tests the scheduler's helpers for localised texts, free disk space and the numbered log against
 * real windows, drives and files. Message texts are set first and then fetched into a window, a
 * button or a buffer, to show what is replaced and what stays. The disk test needs a C: drive with
 * free space and no Q: drive. The log keeps its line number between calls, so its test begins each
 * run with the clear command.
 */
#include "schedtest.h"

#include "schedule/schedhelp.h"

#include <string.h>

using namespace schedtest;
using namespace testsupport;

namespace
{

class HelperTest : public SchedTest
{
};

// The buffer starts empty, so a failed query reads as an empty text; anything past 255 characters
// is cut.
std::string TextOf(HWND window)
{
    char text[256] = "";
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

TEST_F(HelperTest, MessageTextsComeFromTheOwnFolderOnly)
{
    // The Windows folder's message file is the TV programs' fallback, never the scheduler's.
    ScopedFile shared(WinDirFile("MVNTVMSG.INI"));
    // A bare file name makes the profile call write to the Windows folder, which sets up the texts
    // that must be ignored.
    WritePrivateProfileStringA("recplan.Message", "Exit", "Beenden", "MVNTVMSG.INI");
    WritePrivateProfileStringA("recplan.Message", "OK", "Gut", "MVNTVMSG.INI");

    HWND window = CreateWindowA("STATIC", "Template title", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    // For a child window the menu argument is its control id, and 4468 is how SchedDlgItemMsgText
    // finds this button.
    HWND button =
        CreateWindowA("BUTTON", "Template", WS_CHILD, 0, 0, 50, 20, window, (HMENU)4468, nullptr, nullptr);
    ASSERT_NE(nullptr, button);

    char label[SCHED_LABEL_SIZE];
    SchedDlgItemMsgText(window, "recplan.Message", 4468, "OK");
    SchedWindowMsgText(window, "recplan.Message", "Scheduler");
    // A window keeps its old text when no message exists, but a buffer has none to keep, so the
    // key itself is the fallback.
    SchedMsgLabel("Exit", label, sizeof(label));
    EXPECT_EQ("Template", TextOf(button));
    EXPECT_EQ("Template title", TextOf(window));
    EXPECT_STREQ("Exit", label);

    SetMsg("recplan.Message", "OK", "Jawohl");
    SetMsg("recplan.Message", "Scheduler", "Zeitplan");
    SetMsg("recplan.Message", "Exit", "");
    SetMsg("Other", "Exit", "Ende");
    SchedDlgItemMsgText(window, "recplan.Message", 4468, "OK");
    SchedWindowMsgText(window, "recplan.Message", "Scheduler");
    SchedMsgLabel("Exit", label, sizeof(label)); // an empty text is no text
    EXPECT_EQ("Jawohl", TextOf(button));
    EXPECT_EQ("Zeitplan", TextOf(window));
    EXPECT_STREQ("Exit", label);
    // The same key has an empty text in the other section, so this shows that the section argument
    // is honoured.
    SchedDlgItemMsgText(window, "Other", 4468, "Exit");
    EXPECT_EQ("Ende", TextOf(button));
    SchedDlgItemMsgText(window, "recplan.Message", 4468, "Remove All"); // none: the text stays
    EXPECT_EQ("Ende", TextOf(button));

    // Both a text and the key standing in for it are cut to the buffer.
    SchedMsgLabel("Scheduler", label, 5);
    // The size counts the terminator: 5 leaves four characters of the text, and 4 below leaves
    // three of the key.
    EXPECT_STREQ("Zeit", label);
    SchedMsgLabel("Remove All", label, 4);
    EXPECT_STREQ("Rem", label);
    DestroyWindow(window);
}

TEST_F(HelperTest, DiskFreeSpace)
{
    // The drive of a path, its root, a relative path (the current drive) all answer alike.
    const LONGLONG c = SchedDiskFreeKB("C:\\");
    ASSERT_GT(c, 0);
    // In KB, so 256 MB either way.
    const LONGLONG tolerance = 256 * 1024; // other tests write meanwhile
    // The folder does not exist, so the answer has to come from the drive letter alone, in either
    // case.
    EXPECT_NEAR((double)c, (double)SchedDiskFreeKB("c:\\no such folder\\file.MPG"), (double)tolerance);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    // Takes the current folder to be on a lettered drive; a network folder would give no usable
    // root here.
    const char root[] = {cwd[0], ':', '\\', 0};
    EXPECT_NEAR((double)SchedDiskFreeKB(root), (double)SchedDiskFreeKB("relative\\file.MPG"),
                (double)tolerance);

    // What cannot be asked gives -1.
    for (const char* path : {"\\\\", "\\\\server", "\\\\server\\", "\\\\\\share",
                             "\\\\noserver\\noshare\\a.MPG", "Q:\\file.MPG"})
        EXPECT_EQ(-1, SchedDiskFreeKB(path)) << path;

    // The text: MB in 64 bits, a failed query as 0 MB.
    const struct {
        // KB are divided by 1024 and rounded down: 1023 gives 0, and 2^53 + 7 gives 2^43 with the
        // 7 dropped.
        LONGLONG kb;
        const char* text;
    } texts[] = {{-1, "D: 0 MB"},
                 {0, "D: 0 MB"},
                 {1023, "D: 0 MB"},
                 {2048, "D: 2 MB"},
                 {3LL << 31, "D: 6291456 MB"}, // 6 TB: past what 32 bits of KB hold
                 {(1LL << 53) + 7, "D: 8796093022208 MB"}};
    for (const auto& t : texts) {
        char text[40];
        SchedDiskFreeText('D', t.kb, text, sizeof(text));
        EXPECT_STREQ(t.text, text) << t.kb;
    }
}

TEST_F(HelperTest, LogNumbersItsLinesAndWrapsAfterTwoThousand)
{
    const std::string log = ExeDir() + "\\recplan.INI";
    // Stands for the log of an earlier run; the clear command must delete it without logging a
    // line of its own.
    WriteFileBytes(log, "M0007=old run\n");
    SchedLogWrite("init clear");
    EXPECT_FALSE(FileExists(log));
    SchedLogWrite("20030331 23:30\t 60\tAir08\tDVD\tE\t2700\tC:\\a.MPG");
    SchedLogWrite("second");
    std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("M0000=20030331 23:30\t 60\tAir08\tDVD\tE\t2700\tC:\\a.MPG", lines[0]);
    EXPECT_EQ("M0001=second", lines[1]);
    // Checked on the raw bytes, so nothing, not even a section line, may come before the first
    // entry.
    EXPECT_EQ(std::string("M0000=20030331"), ReadFileBytes(log).substr(0, 14));

    SchedLogWrite("INIT CLEAR");
    for (int i = 0; i <= 2000; i++)
        SchedLogWrite(("line " + std::to_string(i)).c_str());
    SchedLogWrite("after");
    SchedLogWrite("and on");
    lines = ReadLines(log);
    ASSERT_EQ(2003u, lines.size()); // the file is kept
    EXPECT_EQ("M0000=line 0", lines[0]);
    EXPECT_EQ("M2000=line 2000", lines[2000]);
    // Numbers run from 0 to 2000 and then go on at 1, not 0. The 2001 lines of the loop and these
    // two make 2003, because wrapping appends and does not overwrite.
    EXPECT_EQ("M0001=after", lines[2001]);
    EXPECT_EQ("M0002=and on", lines[2002]);
    SchedLogWrite("INIT CLEAR");
    EXPECT_FALSE(FileExists(log));
}

} // namespace
