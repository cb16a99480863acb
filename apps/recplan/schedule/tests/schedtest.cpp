/*
 * Builds records, turns them into comparable text and isolates each test from state that outlives
 * it: the current folder, the profile reader's cache, the schedule path, the loaded entries and
 * the label tables. SetUp enters the scratch folder before it resets the rest, because the message
 * file is named relative to the current folder. TearDown resets the labels while still there and
 * leaves the folder last.
 */
#include "schedtest.h"

#include "schedule/schedfile.h"

#include <sstream>
#include <string.h>

using namespace testsupport;

namespace schedtest
{

namespace
{

// The profile reader keeps the files it has read and goes on answering from a file deleted under it; the
// flush call drops its copy, so each test starts from what is on disk.
void ForgetIniFiles()
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ".\\MVNTVMSG.INI");
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, "MVNTVFM.INI");
}

} // namespace

SCHEDREC Rec(const char* date, int repeat, int hour, int minute, int minutes, int function, int channel,
             int format, const char* flags, const char* notes)
{
    SCHEDREC r;
    memset(&r, 0, sizeof(r));
    lstrcpynA(r.date, date, sizeof(r.date));
    r.repeat = repeat;
    r.hour = hour;
    r.minute = minute;
    r.minutes = minutes;
    r.function = function;
    r.channel = channel;
    r.format = format;
    // Only the presence of a letter counts, so "RE" equals "ER", and "" or "X" sets no flag.
    r.enabled = strchr(flags, 'E') != nullptr;
    r.record = strchr(flags, 'R') != nullptr;
    r.closeApp = strchr(flags, 'C') != nullptr;
    r.shutdown = strchr(flags, 'S') != nullptr;
    lstrcpynA(r.notes, notes, sizeof(r.notes));
    return r;
}

// Takes a copy because SchedRecToLine changes its record: an alarm's format becomes
// SCHED_FMT_NONE.
std::string Line(SCHEDREC rec)
{
    char line[SCHED_LINE_SIZE];
    SchedRecToLine(&rec, line, sizeof(line));
    return line;
}

std::string Fields(const SCHEDREC& r)
{
    std::ostringstream s;
    // strnlen keeps the read inside the field even when a text has no terminator.
    s << "reserved=" << r.reserved << " date=" << std::string(r.date, strnlen(r.date, sizeof(r.date)))
      << " repeat=" << r.repeat << " time=" << r.hour << ":" << r.minute << " minutes=" << r.minutes
      << " flags=" << int(r.enabled) << int(r.record) << int(r.closeApp) << int(r.shutdown)
      << " function=" << r.function << " channel=" << r.channel << " format=" << r.format
      << " notes=" << std::string(r.notes, strnlen(r.notes, sizeof(r.notes)));
    return s.str();
}

void SchedTest::SetUp()
{
    GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    dir_ = ExeDir() + "\\" + test + ".tmp";
    // The folder may remain from an earlier run, so a failure here is ignored; entering it is what
    // must succeed.
    CreateDirectoryA(dir_.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    for (const char* f : {"timerrec.BIN", "timerrec.TMP", "MVNTVMSG.INI"})
        RemoveFile(Path(f));
    ForgetIniFiles();
    ASSERT_TRUE(SchedFileSetPath(Path("timerrec.BIN").c_str()));
    SchedFileFree();
    // Without a message file the labels are the English words.
    SchedLabelsLocalise();
}

void SchedTest::TearDown()
{
    SchedFileFree();
    ForgetIniFiles();
    for (const char* f : {"timerrec.BIN", "timerrec.TMP", "MVNTVMSG.INI"}) {
        // Clears a folder standing under one of these names; on a plain file this fails and
        // RemoveFile does the work.
        RemoveDirectoryA(Path(f).c_str());
        RemoveFile(Path(f));
    }
    ForgetIniFiles();
    SchedLabelsLocalise();
    // Windows does not remove a process's current folder, so it is left first.
    SetCurrentDirectoryA(oldDir_);
    RemoveDirectoryA(dir_.c_str());
}

// Function and repeat labels already fetched keep their text until SchedLabelsLocalise runs again.
void SchedTest::SetMsg(const char* section, const char* key, const char* value)
{
    ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, ".\\MVNTVMSG.INI"));
}

// SchedSizeEstimate reads its bitrate at each call, so a change shows in the next estimate.
void SchedTest::SetFm(const char* section, const char* key, const char* value)
{
    WritePrivateProfileStringA(section, key, value, "MVNTVFM.INI");
}

} // namespace schedtest
