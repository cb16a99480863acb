// The stand-ins' shared log: several stand-ins writing one file at once lose no line and tear none (the
// order of events across processes is read from it).
#include "standinkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace standin;

TEST(StandinLog, ProgramsWritingAtOnceLoseNoLine)
{
    const int kPrograms = 8, kArgs = 600;
    const std::string log = FreshLog("standinlog.log");
    std::string line = "\"" + Exe() + "\" \"" + log + "\" args";
    for (int i = 1; i <= kArgs; i++)
        line += " a" + std::to_string(i);
    // Started suspended and let go together, so that their writes overlap.
    std::vector<PROCESS_INFORMATION> programs;
    for (int p = 0; p < kPrograms; p++) {
        std::vector<char> cmd(line.begin(), line.end());
        cmd.push_back(0);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(Exe().c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                           nullptr, &si, &pi))
            programs.push_back(pi);
    }
    for (const PROCESS_INFORMATION& pi : programs)
        ResumeThread(pi.hThread);
    for (const PROCESS_INFORMATION& pi : programs) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 60000));
        TerminateProcess(pi.hProcess, 99); // only when it did not end in time
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    ASSERT_EQ(kPrograms, (int)programs.size());

    // Each program wrote its start, its arguments (its own log path and role among them), its folder and its
    // exit: every one of those lines whole, once.
    const std::vector<std::string> lines = ReadLog(log);
    testsupport::RemoveFile(log);
    EXPECT_EQ((size_t)kPrograms * (kArgs + 6), lines.size());
    int starts = 0, exits = 0;
    for (const std::string& l : lines) {
        starts += l.rfind("start args pid=", 0) == 0;
        exits += l.rfind("exit args t=", 0) == 0;
    }
    EXPECT_EQ(kPrograms, starts);
    EXPECT_EQ(kPrograms, exits);
    for (int i = 1; i <= kArgs; i++) {
        const std::string arg = "arg " + std::to_string(i + 2) + "=a" + std::to_string(i);
        int n = 0;
        for (const std::string& l : lines)
            n += l == arg;
        ASSERT_EQ(kPrograms, n) << arg;
    }
}
