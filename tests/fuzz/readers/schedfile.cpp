// The schedule file timerrec.BIN: loaded as the scheduler loads it, and every entry turned into its list line
// and back, as the schedule dialog does.
#include "fuzz.h"

#include "schedule/schedfile.h"
#include "schedule/schedrec.h"

#include <string.h>

namespace
{

char g_path[MAX_PATH];

// Every function but the alarm records, so record follows from function. lstrcpynA cuts an
// overlong text and still terminates it, as Run demands of loaded entries.
SCHEDREC Rec(const char* date, int repeat, int hour, int minute, int minutes, int function, int channel,
             int format, bool enabled, const char* notes)
{
    SCHEDREC r = {};
    lstrcpynA(r.date, date, sizeof(r.date));
    r.repeat = repeat;
    r.hour = hour;
    r.minute = minute;
    r.minutes = minutes;
    r.function = function;
    r.channel = channel;
    r.format = format;
    r.enabled = enabled;
    r.record = function != SCHED_FN_ALARM;
    lstrcpynA(r.notes, notes, sizeof(r.notes));
    return r;
}

bool SetUp()
{
    GetFullPathNameA("timerrec.BIN", sizeof(g_path), g_path, nullptr);
    return SchedFileSetPath(g_path) != FALSE;
}

// Schedules written by the suite's own writer.
void Seeds(std::vector<FuzzBytes>* out)
{
    // The writer needs the path that SetUp gives it, so Seeds makes that call itself and does not
    // depend on the runner having done so.
    SetUp();
    const SCHEDREC recs[] = {
        Rec("2003-02-28", 0, 20, 0, 60, SCHED_FN_AIR, 7, SCHED_FMT_DVD, true, "C:\\rec\\news.MPG"),
        Rec("", SCHED_REPEAT_DAILY, 7, 5, 15, SCHED_FN_ALARM, 0, SCHED_FMT_NONE, true, "C:\\sounds\\wake.wav"),
        Rec("", SCHED_REPEAT_MONTHDAY + 31, 1, 2, 1440, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG2, false, "D:\\x.mpg"),
        Rec("", SCHED_REPEAT_SUNDAY + 6, 6, 0, 60, SCHED_FN_FM, 4, SCHED_FMT_NONE, true, ""),
        Rec("2010-01-05", 0, 8, 0, 90, SCHED_FN_CABLE, 124, SCHED_FMT_SVCD, true, "Auto 20100105_0800.MPG"),
    };
    // Each count takes the first n records, so none may exceed the five in recs.
    const int counts[] = {1, 2, 5};
    for (int n : counts) {
        if (SchedFileWriteRecs(recs, n))
            out->push_back(FuzzReadFile(g_path));
    }
}

void Run(const uint8_t* data, size_t size)
{
    if (!FuzzWriteFile("timerrec.BIN", data, size))
        return FuzzFail("the schedule file could not be written");
    const int count = SchedFileLoad();
    int listed = 0;
    const SCHEDREC* recs = SchedFileEntries(&listed);
    // An entry has to be backed by at least 256 bytes of file: 600 bytes allow 2 entries, 255
    // allow none. count >= 0 stands before the cast to size_t, which would turn a negative count
    // into a huge one.
    FUZZ_CHECK(count == listed && count >= 0 && count <= SCHED_MAX_ENTRIES && (size_t)count <= size / 256,
               "%d entries loaded from %u bytes", count, (unsigned)size);
    // Each entry as the dialog lists it and rebuilds it.
    for (int i = 0; i < listed; i++) {
        SCHEDREC r = recs[i];
        FUZZ_CHECK(r.date[SCHED_DATE_SIZE - 1] == 0 && r.notes[SCHED_NOTES_SIZE - 1] == 0,
                   "entry %d's text is not terminated", i);
        char line[SCHED_LINE_SIZE];
        SchedRecToLine(&r, line, sizeof(line));
        SCHEDREC back;
        // The rebuilt record is not compared here; the schedline reader checks that the round trip
        // settles.
        SchedLineToRec(&back, line);
    }
    // The entries are released only after the loop has read the last of them, and before the next
    // input is loaded.
    SchedFileFree();
}

const FuzzReader kReader = {
    "schedfile", "the schedule file timerrec.BIN (apps/recplan/schedule)", Seeds, nullptr, 120 * 1024, SetUp, Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
