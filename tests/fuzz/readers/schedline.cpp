// The scheduler's entry lines: the schedule dialog keeps the schedule only as these lines and rebuilds the
// records of timerrec.BIN from them when it saves, so any text a list line can hold is read back.
#include "fuzz.h"

#include "schedule/schedrec.h"

#include <string.h>

namespace
{

// Each letter of flags sets one switch, in any order: E enabled, R record, C closeApp, S shutdown.
// Letters are case-sensitive and a missing one leaves its switch off, so "" clears all four.
SCHEDREC Rec(const char* date, int repeat, int hour, int minute, int minutes, int function, int channel, int format,
             const char* flags, const char* notes)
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
    r.enabled = strchr(flags, 'E') != nullptr;
    r.record = strchr(flags, 'R') != nullptr;
    r.closeApp = strchr(flags, 'C') != nullptr;
    r.shutdown = strchr(flags, 'S') != nullptr;
    lstrcpynA(r.notes, notes, sizeof(r.notes));
    return r;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    const SCHEDREC recs[] = {
        Rec("2003-02-28", 0, 20, 0, 60, SCHED_FN_AIR, 7, SCHED_FMT_DVD, "ER", "C:\\rec\\news.MPG"),
        Rec("", SCHED_REPEAT_DAILY, 7, 5, 15, SCHED_FN_ALARM, 0, SCHED_FMT_NONE, "E", "C:\\sounds\\wake up.wav"),
        Rec("", SCHED_REPEAT_SUNDAY + 3, 21, 30, 45, SCHED_FN_COMPOSITE, 0, SCHED_FMT_HALFD1, "", ""),
        Rec("", SCHED_REPEAT_MONTHDAY + 31, 1, 2, 1440, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG2, "RCS", "D:\\x.mpg"),
        Rec("2010-01-05", 0, 8, 0, 90, SCHED_FN_CABLE, 124, SCHED_FMT_SVCD, "ERCS", "Auto 20100105_0800.MPG"),
        Rec("", SCHED_REPEAT_SUNDAY + 6, 6, 0, 60, SCHED_FN_FM, 4, SCHED_FMT_NONE, "E", ""),
        Rec("2004-02-29", 0, 12, 0, 10, SCHED_FN_CAMERA, 0, SCHED_FMT_VCD, "ER", "E:\\v.MPG"),
    };
    for (SCHEDREC r : recs) {
        char line[SCHED_LINE_SIZE];
        int n = SchedRecToLine(&r, line, sizeof(line));
        // n excludes the closing null, so a seed is the bare line; Run adds the null itself.
        out->push_back(FuzzBytes(line, line + n));
    }
}

// Saturda and Composi stop short of the full word, and 99999999 and 99:99 have the shape of a date
// and a time but no valid value.
const FuzzToken kTokens[] = {
    FUZZ_TOKEN("Daily"), FUZZ_TOKEN("Sunday"), FUZZ_TOKEN("Saturda"), FUZZ_TOKEN("Air"), FUZZ_TOKEN("Cab"),
    FUZZ_TOKEN("FM"), FUZZ_TOKEN("Alarm"), FUZZ_TOKEN("Composi"), FUZZ_TOKEN("DVD"), FUZZ_TOKEN("SVCD"),
    FUZZ_TOKEN("HalfD1"), FUZZ_TOKEN("VCD"), FUZZ_TOKEN("MPEG-1"), FUZZ_TOKEN("No"), FUZZ_TOKEN("ERCS"),
    FUZZ_TOKEN("X"), FUZZ_TOKEN("20991231"), FUZZ_TOKEN("99999999"), FUZZ_TOKEN("00:00"), FUZZ_TOKEN("99:99"),
    FUZZ_TOKEN("\t\t"), FUZZ_TOKEN("Auto "), {nullptr, 0},
};

// Formats a record and checks the result: n below the buffer size leaves room for the null, and
// strlen equal to n rules out a null inside the line. rec is a copy, so the caller's record stays
// as it was.
std::string LineOf(SCHEDREC rec)
{
    char line[SCHED_LINE_SIZE];
    int n = SchedRecToLine(&rec, line, sizeof(line));
    FUZZ_CHECK(n >= 0 && n < (int)sizeof(line) && (int)strlen(line) == n, "a line of %d characters", n);
    return line;
}

void Run(const uint8_t* data, size_t size)
{
    // The input has no terminator, so a null is added to a copy. An empty input becomes "", and a
    // zero byte inside the input ends the text there.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    // Left uninitialised, so the parser has to fill each field itself; one it skipped would carry
    // stray bytes into the checks and the line.
    SCHEDREC rec;
    SchedLineToRec(&rec, text.data());
    FUZZ_CHECK(rec.date[SCHED_DATE_SIZE - 1] == 0 && rec.notes[SCHED_NOTES_SIZE - 1] == 0,
               "a text field of the record is not terminated");
    FUZZ_CHECK(rec.minutes >= 0, "a negative length %d", (int)rec.minutes);
    // Whatever the first reading made of the text, saving the list again must not change the entry further.
    std::string once = LineOf(rec);
    SCHEDREC again;
    SchedLineToRec(&again, once.c_str());
    std::string twice = LineOf(again);
    // The input itself is not compared, since the first reading may drop or correct parts of it.
    // From then on, turning a line into a record and back must give the same line.
    FUZZ_CHECK(once == twice, "the entry changes each time it is saved: \"%s\" became \"%s\"", once.c_str(),
               twice.c_str());
}

const FuzzReader kReader = {
    "schedline", "the scheduler's entry-line parser and formatter (apps/recplan/schedule)", Seeds, kTokens, 4096,
    nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
