#include "standinkit.h"
#include "suite/progrun.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{

TEST(ProgramCommandLine, ProgramAndArgumentAreEachOneQuotedItem)
{
    const struct {
        const char* program;
        const char* argument;
        const char* line; // null: refused
    } cases[] = {
        {"timerrec.EXE", nullptr, "\"timerrec.EXE\""},
        {"timerrec.EXE", "", "\"timerrec.EXE\""},
        {"C:\\Program Files\\Accessories\\Mspaint.exe", "C:\\my snaps\\ZI2000.BMP",
         "\"C:\\Program Files\\Accessories\\Mspaint.exe\" \"C:\\my snaps\\ZI2000.BMP\""},
        // A trailing backslash would escape the closing quote for the started program's runtime.
        {"a.exe", "C:\\dir\\", "\"a.exe\" \"C:\\dir\\\\\""},
        {"a.exe", "x & y | %PATH%", "\"a.exe\" \"x & y | %PATH%\""},
        // A quote or a line break would end the item and let the rest become arguments of their own.
        {"a.exe\" /evil", nullptr, nullptr},
        {"a.exe", "file\" /evil \"", nullptr},
        {"a.exe", "file\r\nnext", nullptr},
        {"", "x", nullptr},
        {nullptr, "x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program ? c.program : "(null)");
        // The "?" lets a refused case show that the call itself empties the buffer, as "" is
        // expected afterwards.
        char line[512] = "?";
        const BOOL ok = ProgramCommandLine(c.program, c.argument, line, sizeof(line));
        if (c.line) {
            EXPECT_TRUE(ok);
            EXPECT_STREQ(c.line, line);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_STREQ("", line);
        }
    }
    // With its quotes and the ending zero the line needs 11 + 2 + 1 = 14 bytes, so 8 must give a
    // refusal and not a cut command line.
    char small[8];
    EXPECT_FALSE(ProgramCommandLine("program.exe", nullptr, small, sizeof(small)));
}

class ProgramStartTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        base_ = ExeDir() + "\\progrun.tmp";
        // The blank after "prog" matters: CreateProcess tries an unquoted path up to each blank
        // and adds .exe, so it would try progrun.tmp\prog.exe before the real program.
        dir_ = base_ + "\\prog run dir";
        CreateDirectoryA(base_.c_str(), nullptr);
        CreateDirectoryA(dir_.c_str(), nullptr);
        Clean();
        program_ = dir_ + "\\echo prog.exe";
        ASSERT_TRUE(CopyFileA(standin::Exe().c_str(), program_.c_str(), FALSE)) << standin::Exe();
        // Started without quotes, the path would run this program first, with the rest as its arguments.
        ASSERT_TRUE(CopyFileA(standin::Exe().c_str(), (base_ + "\\prog.exe").c_str(), FALSE));
    }
    void TearDown() override
    {
        Clean();
        // RemoveDirectoryA takes only empty folders, so the files go first, then the inner folder,
        // then the outer one.
        RemoveDirectoryA(dir_.c_str());
        RemoveDirectoryA(base_.c_str());
    }
    void Clean()
    {
        for (const std::string& f : {dir_ + "\\echo prog.exe", dir_ + "\\standin.log", base_ + "\\prog.exe",
                                     base_ + "\\standin.log"})
            standin::RemoveWhenFree(f);
    }

    std::string base_, dir_, program_;
};

TEST_F(ProgramStartTest, PathWithBlanksAndOneArgumentArriveWhole)
{
    const char* const arguments[] = {"C:\\my snaps\\ZI 2000.BMP", "C:\\a dir\\", "x & y | %PATH% ^"};
    for (const char* argument : arguments) {
        SCOPED_TRACE(argument);
        // Without this, the wait below would be met at once by the "exit args" line of the
        // previous argument.
        DeleteFileA((dir_ + "\\standin.log").c_str());
        // The result follows the WinExec convention: values above 31 mean started, lower ones are
        // error codes.
        EXPECT_GT(ProgramStart(program_.c_str(), argument, SW_SHOWMINNOACTIVE), 31u);
        const std::string log = dir_ + "\\standin.log";
        ASSERT_GE(standin::WaitLine(log, "exit args"), 0);
        const std::vector<std::string> lines = standin::ReadLog(log);
        EXPECT_GE(standin::FindLine(lines, "start args pid="), 0);
        const int start = standin::FindLine(lines, "start args");
        EXPECT_NE(std::string::npos, lines[start].find(" show=7 ")); // SW_SHOWMINNOACTIVE
        // Windows paths ignore case, so the program's path is compared that way; the argument
        // below must match exactly.
        EXPECT_EQ(0,
                  _stricmp(("arg 0=" + program_).c_str(), lines[standin::FindLine(lines, "arg 0=")].c_str()));
        EXPECT_EQ(std::string("arg 1=") + argument, lines[standin::FindLine(lines, "arg 1=")]);
        // A second argument would mean that a blank had split the first.
        EXPECT_EQ(-1, standin::FindLine(lines, "arg 2="));
    }
    EXPECT_FALSE(FileExists(base_ + "\\standin.log"));
}

TEST_F(ProgramStartTest, TextsThatCannotBeQuotedStartNothing)
{
    // ERROR_BAD_FORMAT is 11, so callers that only test for more than 31 see these refusals as
    // failures too.
    EXPECT_EQ((UINT)ERROR_BAD_FORMAT, ProgramStart(program_.c_str(), "a\" \"b", SW_SHOWNORMAL));
    EXPECT_EQ((UINT)ERROR_BAD_FORMAT, ProgramStart((program_ + "\" x").c_str(), nullptr, SW_SHOWNORMAL));
    EXPECT_LE(ProgramStart((dir_ + "\\missing.exe").c_str(), nullptr, SW_SHOWNORMAL), 31u);
    // A process started by mistake needs time to write its log; checked at once, the missing files
    // would prove nothing.
    PumpFor(500);
    EXPECT_FALSE(FileExists(dir_ + "\\standin.log"));
    EXPECT_FALSE(FileExists(base_ + "\\standin.log"));
}

} // namespace
