#include "schedule/schedhelp.h"
#include "schedule/schedrec.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const SCHEDFORMAT kFormats[SCHED_FMT_COUNT] = {
    {"DVD", "DVD", "224", "48.0K Hz", "6.00", 1, 3.0, 10.0, 0.0},
    {"SVCD", "SVCD", "224", "44.1K Hz", "2.40", 1, 2.0, 5.0, 0.0},
    {"HalfD1", "HALF", "224", "44.1K Hz", "2.00", 1, 1.5, 5.0, 0.0},
    // A VCD stream has a fixed total rate, so its size follows from the length alone.
    {"VCD", "VCD", "224", "44.1K Hz", "1.152", 0, 0.0, 0.0, 8.64},
    {"MPEG-1", "MPEG1", "224", "44.1K Hz", "1.20", 0, 0.5, 5.0, 0.0},
    {"MPEG-2", "MPEG2", "224", "48.0K Hz", "6.00", 1, 2.0, 15.0, 0.0},
    {"No", nullptr, nullptr, nullptr, nullptr, 0, 0.0, 0.0, 0.0},
};

// The English words are the keys of the message file. The tuner and FM labels are followed by a channel
// number in the same column, so their translations are kept shorter.
struct LABEL {
    const char* key;
    int maxLength;
};
const LABEL kFunctionKeys[SCHED_FN_COUNT] = {
    {"Alarm", 11}, {"Air", 4}, {"Cab", 4}, {"Composite", 11}, {"SVHS", 11}, {"Camera", 11}, {"FM", 4},
};
const char* const kDayKeys[SCHED_REPEAT_MONTHDAY + 1] = {"Daily",     "Sunday",   "Monday", "Tuesday",
                                                         "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthDays[31] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11",
                                    "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
                                    "23", "24", "25", "26", "27", "28", "29", "30", "31"};

// The column titles of the list's header line: Date, Time, Function (the flags) and Size are narrow columns.
const LABEL kColumnKeys[] = {{"Date", 7},     {"Time", 7},     {"Minutes", 11}, {"Source", 11},
                             {"Display", 11}, {"Function", 7}, {"Size", 7},     {"Notes", 11}};

char g_functionLabels[SCHED_FN_COUNT][SCHED_LABEL_SIZE];
char g_dayLabels[SCHED_REPEAT_MONTHDAY + 1][SCHED_LABEL_SIZE];
bool g_labelsSet;

void SetEnglishOnce()
{
    if (g_labelsSet)
        return;
    g_labelsSet = true;
    for (int i = 0; i < SCHED_FN_COUNT; i++)
        lstrcpynA(g_functionLabels[i], kFunctionKeys[i].key, SCHED_LABEL_SIZE);
    for (int i = 0; i <= SCHED_REPEAT_MONTHDAY; i++)
        lstrcpynA(g_dayLabels[i], kDayKeys[i], SCHED_LABEL_SIZE);
}

} // namespace

const SCHEDFORMAT* SchedFormatRow(int format)
{
    return format >= 0 && format < SCHED_FMT_COUNT ? &kFormats[format] : nullptr;
}

const char* SchedFunctionLabel(int function)
{
    SetEnglishOnce();
    return function >= 0 && function < SCHED_FN_COUNT ? g_functionLabels[function] : nullptr;
}

const char* SchedRepeatLabel(int repeat)
{
    SetEnglishOnce();
    if (repeat < 0 || repeat >= SCHED_REPEAT_COUNT)
        return nullptr;
    return repeat <= SCHED_REPEAT_MONTHDAY ? g_dayLabels[repeat]
                                           : kMonthDays[repeat - SCHED_REPEAT_MONTHDAY - 1];
}

const char* SchedFormatLabel(int format)
{
    const SCHEDFORMAT* row = SchedFormatRow(format);
    return row ? row->label : nullptr;
}

void SchedLabelsLocalise()
{
    g_labelsSet = true;
    for (int i = 0; i < SCHED_FN_COUNT; i++)
        SchedMsgLabel(kFunctionKeys[i].key, g_functionLabels[i], kFunctionKeys[i].maxLength + 1);
    for (int i = 0; i <= SCHED_REPEAT_MONTHDAY; i++)
        SchedMsgLabel(kDayKeys[i], g_dayLabels[i], SCHED_LABEL_SIZE);
}

void SchedHeaderLine(char* line, int size)
{
    if (!line || size <= 0)
        return;
    line[0] = 0;
    int used = 0;
    for (size_t i = 0; i < sizeof(kColumnKeys) / sizeof(kColumnKeys[0]); i++) {
        char title[SCHED_LABEL_SIZE];
        SchedMsgLabel(kColumnKeys[i].key, title, kColumnKeys[i].maxLength + 1);
        int n = snprintf(line + used, size - used, "%s%s", i ? "\t" : "", title);
        if (n < 0 || n >= size - used)
            break;
        used += n;
    }
}

double SchedSizeEstimate(const SCHEDREC* rec)
{
    const SCHEDFORMAT* row = SchedFormatRow(rec->format);
    if (!row || !row->name)
        return 0.0;
    if (row->fixedMBPerMinute > 0.0)
        return rec->minutes * row->fixedMBPerMinute;
    char key[16], text[32];
    snprintf(key, sizeof(key), "Bps%s", row->name);
    GetPrivateProfileStringA("QL5840", key, row->bitrate, text, sizeof(text), "MVNTVFM.INI");
    double mbps = atof(text);
    // Written so that a text that is no number at all ("nan" included) takes the lower bound.
    if (!(mbps >= row->minMbps))
        mbps = row->minMbps;
    else if (mbps >= row->maxMbps)
        mbps = row->maxMbps;
    // Mbit/s for one minute is 60/8 = 7.5 MB.
    return mbps * rec->minutes * 7.5;
}
