/*
 * Tests the lookup of message texts, their use in windows and message boxes, and a numbered log
 * file. A text is sought in the current folder's file, then in the Windows folder's, then in the
 * .BAK copy, and at last the key itself is used. The fixture therefore changes the current folder,
 * which holds for the whole process, and puts it back afterwards. The log sequence test counts
 * from the first LogWrite of the process, so no other test may call it earlier.
 */
#include "suite/log.h"
#include "suite/msgtext.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <process.h>
#include <string.h>

using namespace testsupport;

namespace {

// Runs the test in a scratch current folder, so ".\MVNTVMSG.INI" is the test's own.
class MsgTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
        dir_ = ExeDir() + "\\msgtext.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        SetCurrentDirectoryA(dir_.c_str());
        RemoveFile(dir_ + "\\MVNTVMSG.INI");
    }
    void TearDown() override
    {
        RemoveFile(dir_ + "\\MVNTVMSG.INI");
        // Windows does not remove a folder that is the current one of a process, so the old one is
        // set first.
        SetCurrentDirectoryA(oldDir_);
        RemoveDirectoryA(dir_.c_str());
    }
    void WriteLocal(const char* body) { WriteFileBytes(dir_ + "\\MVNTVMSG.INI", body); }

    char oldDir_[MAX_PATH];
    std::string dir_;
    // As members these two cover the whole test, SetUp and TearDown included.
    ScopedFile winMsg_{WinDirFile("MVNTVMSG.INI")};
    ScopedFile winBak_{WinDirFile("MVNTVMSG.BAK")};
};

TEST_F(MsgTextTest, LookupOrderAndFallbackToKey)
{
    WriteLocal("[TV.ControlPanel]\r\nMute=Ton aus\r\nEmptyHere=\r\n");
    WriteFileBytes(winMsg_.path(), "[TV.ControlPanel]\r\nMute=Stumm\r\nEmptyHere=From Windows\r\nOnlyWin=Win\r\n"
                                   "EmptyAll=\r\n");
    WriteFileBytes(winBak_.path(), "[TV.ControlPanel]\r\nOnlyBak=Bak\r\nEmptyAll=\r\n");

    // The result is the length of the text found, as 7 for "Ton aus". 0 means that no file had
    // one, though the buffer then holds the key.
    struct {
        const char* key;
        const char* text;
        int result;
    } cases[] = {
        {"Mute", "Ton aus", 7},              // the current folder's file wins
        {"EmptyHere", "From Windows", 12},   // present but empty locally: the Windows folder's text
        {"OnlyWin", "Win", 3},
        {"OnlyBak", "Bak", 3},               // last the .BAK copy
        {"EmptyAll", "EmptyAll", 0},         // empty everywhere: the key itself
        {"Power Off", "Power Off", 0},       // nowhere: the key itself
    };
    for (auto& c : cases) {
        char buf[64];
        EXPECT_EQ(c.result, MsgGetText("TV.ControlPanel", c.key, buf, sizeof(buf))) << c.key;
        EXPECT_STREQ(c.text, buf) << c.key;
    }
}

TEST_F(MsgTextTest, NoLocalFileUsesTheWindowsFolderAndKeyIsCutToTheBuffer)
{
    WriteFileBytes(winMsg_.path(), "[ErrorCode]\r\nFile not found !=Datei fehlt\r\n");
    char buf[64];
    EXPECT_EQ(11, MsgGetText("ErrorCode", "File not found !", buf, sizeof(buf)));
    EXPECT_STREQ("Datei fehlt", buf);

    // Five bytes hold four characters and the terminating zero, so "Restart PC" is cut to "Rest".
    // The fill with 'x' shows that the zero comes from the call.
    char small[5];
    memset(small, 'x', sizeof(small));
    EXPECT_EQ(0, MsgGetText("ErrorCode", "Restart PC", small, sizeof(small)));
    EXPECT_STREQ("Rest", small);
}

TEST_F(MsgTextTest, WindowAndControlTextsComeFromTheFile)
{
    WriteLocal("[Dlg.Common]\r\nOK=Gut\r\n[TV.Setup]\r\nVideo Quality=Bild\r\n");
    HWND wnd = CreateWindowA("STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // The child's id 77 is what MsgSetDlgItemText finds it by; the parent need not be a dialog.
    HWND ctl = CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 50, 20, wnd, (HMENU)77, nullptr, nullptr);
    ASSERT_TRUE(wnd && ctl);
    char text[64];
    MsgSetWindowText(wnd, "TV.Setup", "Video Quality");
    GetWindowTextA(wnd, text, sizeof(text));
    EXPECT_STREQ("Bild", text);
    MsgSetDlgItemText(wnd, "Dlg.Common", 77, "OK");
    GetWindowTextA(ctl, text, sizeof(text));
    EXPECT_STREQ("Gut", text);
    // The file has no "Cancel", so the key is shown, replacing the "Gut" set before.
    MsgSetDlgItemText(wnd, "Dlg.Common", 77, "Cancel");
    GetWindowTextA(ctl, text, sizeof(text));
    EXPECT_STREQ("Cancel", text);
    EXPECT_STREQ("Cancel", MsgTextBuffer());
    DestroyWindow(wnd);
}

// Thread body: closes the box from outside, as the thread that opened it is blocked until then.
// The SeenBox belongs to the caller and must outlive the thread.
unsigned __stdcall DismissLater(void* arg)
{
    DismissMessageBox(static_cast<SeenBox*>(arg), 10000);
    return 0;
}

TEST_F(MsgTextTest, ErrorBoxShowsTheErrorCodeTextWithTheDefaultCaption)
{
    WriteLocal("[ErrorCode]\r\nFile Empty !=Die Datei ist leer\r\n");
    SeenBox seen;
    // Started before the box opens, because MsgErrorBox returns only after the box is closed.
    HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, DismissLater, &seen, 0, nullptr);
    MsgErrorBox(nullptr, "File Empty !");
    // The thread may still be filling in what it saw, so it must end before seen is read.
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    EXPECT_EQ("Die Datei ist leer", seen.text);
    EXPECT_EQ("Error", seen.caption);
}

// The log state is per process, so its life is one sequence: first call, lines, roll-over.
TEST(LogWrite, FirstCallClearsThenLinesAreNumberedAndRollOverAfterM1000)
{
    std::string log = ExeDir() + "\\ERRMSG.INI";
    // An old log is planted so that its deletion can be seen.
    WriteFileBytes(log, "M0000=left from an earlier run\r\n");

    LogWrite("INIT CLEAR");
    EXPECT_FALSE(FileExists(log)) << "the first call deletes the old log";

    // The text of the first call was not logged, so this line gets number 0.
    LogWrite("first");
    LogWrite("second");
    auto lines = ReadLines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("M0000=first", lines[0]);
    EXPECT_EQ("M0001=second", lines[1]);
    // Checks the raw bytes for the CR LF between the lines.
    EXPECT_NE(std::string::npos, ReadFileBytes(log).find("first\r\nM0001"));

    char text[32];
    // Two lines are there already; 2 to 999 adds 998 more, which makes 1000 lines, M0000 to M0999.
    for (int i = 2; i < 1000; i++) {
        sprintf(text, "line %d", i);
        LogWrite(text);
    }
    lines = ReadLines(log);
    ASSERT_EQ(1000u, lines.size());
    EXPECT_EQ("M0999=line 999", lines.back());

    // This is line number 1000: the file goes with it, and the count starts again at M0000.
    LogWrite("last of the file");
    EXPECT_FALSE(FileExists(log)) << "after M1000 the log is deleted";
    LogWrite("fresh");
    lines = ReadLines(log);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("M0000=fresh", lines[0]);
    RemoveFile(log);
}

TEST(LogAppendLine, ReportsAFileThatCannotBeOpened)
{
    EXPECT_FALSE(LogAppendLine("Q:\\no\\such\\folder\\LOG.INI", 3, "lost"));
    std::string path = ExeDir() + "\\APPEND.INI";
    // The call appends, so a file left from before would spoil the exact comparison below.
    RemoveFile(path);
    // Here the caller gives the number, which is padded to four digits: 42 becomes M0042.
    EXPECT_TRUE(LogAppendLine(path.c_str(), 42, "x"));
    EXPECT_EQ("M0042=x\r\n", ReadFileBytes(path));
    RemoveFile(path);
}

} // namespace
