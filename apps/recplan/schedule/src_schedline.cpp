#include "schedule/schedrec.h"

#include "suite/ini.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Labels are compared over their first 7 characters at most: the line cuts its columns to that width.
const int kColumnWidth = 7;
const char kUnknown[] = "?";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void Skip(const char*& p, const char* set)
{
    while (*p && strchr(set, *p))
        p++;
}

void SkipDigits(const char*& p)
{
    while (IsDigit(*p))
        p++;
}

// A number as StrToIntLead reads it: blanks, a sign, digits.
void SkipNumber(const char*& p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '-' || *p == '+')
        p++;
    SkipDigits(p);
}

// The rest of a column: a label cut to the column's width, or a text that matched no label.
void SkipRest(const char*& p, const char* ends)
{
    while (*p && !strchr(ends, *p))
        p++;
}

// Moves at most n characters on, never past the end of the text.
void Advance(const char*& p, size_t n)
{
    while (n-- && *p)
        p++;
}

// A leading signed number of the date text, and the separator behind it.
int DateNumber(const char*& p)
{
    const int value = StrToIntLead(p);
    Skip(p, " \t");
    if (*p == '-' || *p == '+')
        p++;
    SkipDigits(p);
    if (*p == '-' || *p == '/')
        p++;
    return value;
}

int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// The index of the first label whose first n characters (n = its length, at most 7) begin the text, or -1.
// The compared length is returned through length.
int MatchLabel(const char* text, const char* (*label)(int), int count, size_t* length)
{
    for (int i = 0; i < count; i++) {
        const char* l = label(i);
        size_t n = l ? strlen(l) : 0;
        if (n > (size_t)kColumnWidth)
            n = kColumnWidth;
        if (n && strncmp(l, text, n) == 0) {
            *length = n;
            return i;
        }
    }
    *length = 0;
    return -1;
}

// The tuner entries and the FM presets show their 1-based channel behind the label.
bool HasChannel(int function)
{
    return function == SCHED_FN_AIR || function == SCHED_FN_CABLE || function == SCHED_FN_FM;
}

} // namespace

int SchedMinutesNonNegative(int minutes)
{
    if (minutes >= 0)
        return minutes;
    minutes %= 1440;
    return minutes < 0 ? minutes + 1440 : minutes;
}

void SchedRecNormalise(SCHEDREC* rec)
{
    if (rec->function == SCHED_FN_ALARM)
        rec->format = SCHED_FMT_NONE;
}

int SchedRecToLine(SCHEDREC* rec, char* line, int size)
{
    if (!line || size <= 0)
        return 0;
    SchedRecNormalise(rec);
    // The record may come from a damaged file: its texts are read only within their fields.
    char date[SCHED_DATE_SIZE], notes[SCHED_NOTES_SIZE];
    lstrcpynA(date, rec->date, sizeof(date));
    lstrcpynA(notes, rec->notes, sizeof(notes));

    // A value no label stands for (a damaged file) shows as "?", so that no column is empty and the columns
    // after it are still read as theirs.
    char source[48];
    const char* label = SchedFunctionLabel(rec->function);
    if (!label)
        strcpy(source, kUnknown);
    else if (HasChannel(rec->function))
        snprintf(source, sizeof(source), "%s%02lld", label, (long long)rec->channel + 1);
    else
        snprintf(source, sizeof(source), "%s", label);
    const char* format = SchedFormatLabel(rec->format);
    if (!format)
        format = kUnknown;

    char flags[5];
    int n = 0;
    if (rec->enabled)
        flags[n++] = 'E';
    if (rec->record)
        flags[n++] = 'R';
    if (rec->closeApp)
        flags[n++] = 'C';
    if (rec->shutdown)
        flags[n++] = 'S';
    if (!n)
        flags[n++] = 'X';
    flags[n] = 0;

    // Every entry shows a size, "0" for one that records nothing, so that the column is never empty: the
    // parser would otherwise take the first word of the notes for the size.
    char sizeText[32];
    snprintf(sizeText, sizeof(sizeText), "%4.0f", SchedSizeEstimate(rec));

    int len;
    if (date[0]) {
        const char* p = date;
        const int year = DateNumber(p);
        const int month = Clamp(DateNumber(p), 1, 12);
        const int day = Clamp(DateNumber(p), 1, 31);
        char when[40];
        snprintf(when, sizeof(when), "%04d%02d%02d", year, month, day);
        len = snprintf(line, size, "%-8s %02d:%02d\t%3d\t%.7s\t%.7s\t%s\t%s\t%s", when, rec->hour,
                       rec->minute, rec->minutes, source, format, flags, sizeText, notes);
    } else {
        const char* repeat = SchedRepeatLabel(rec->repeat);
        len =
            snprintf(line, size, "%.7s\t  %02d:%02d\t%3d\t%.7s\t%.7s\t%s\t%s\t%s", repeat ? repeat : kUnknown,
                     rec->hour, rec->minute, rec->minutes, source, format, flags, sizeText, notes);
    }
    if (len < 0)
        len = 0;
    return len < size ? len : size - 1;
}

void SchedLineToRec(SCHEDREC* rec, const char* line)
{
    memset(rec, 0, sizeof(*rec));
    if (!line)
        return;
    const char* p = line;
    size_t n;
    Skip(p, " ");

    // When: eight digits are a date (only years 2000 to 2099 survive the text form), anything else names the
    // repeat kind.
    int digits = 0;
    while (digits < 8 && IsDigit(p[digits]))
        digits++;
    if (digits == 8) {
        auto num = [p](int from, int count) {
            int v = 0;
            for (int i = from; i < from + count; i++)
                v = v * 10 + (p[i] - '0');
            return v;
        };
        snprintf(rec->date, sizeof(rec->date), "%04d-%02d-%02d", num(0, 4) % 100 + 2000, num(4, 2),
                 num(6, 2));
        Advance(p, 8);
    } else {
        const int repeat = MatchLabel(p, SchedRepeatLabel, SCHED_REPEAT_COUNT, &n);
        rec->repeat = repeat < 0 ? 0 : repeat;
        Advance(p, n);
        SkipRest(p, "\t ");
    }

    // Start time hh:mm. Each number is read to its last digit: a damaged record's hour or minute of more than
    // two digits must not shift the columns behind it, or every save would move a piece into the notes.
    Skip(p, "\t ");
    rec->hour = StrToIntLead(p);
    SkipNumber(p);
    if (*p == ':')
        p++;
    rec->minute = StrToIntLead(p);
    SkipNumber(p);

    // Length in minutes, brought to 0..1439 when negative.
    Skip(p, " \t");
    rec->minutes = SchedMinutesNonNegative(StrToIntLead(p));
    if (*p == '-' || *p == '+')
        p++;
    SkipDigits(p);
    Skip(p, " \t");

    // Source: the function label and, for the tuners and FM, the 1-based channel.
    const int function = MatchLabel(p, SchedFunctionLabel, SCHED_FN_COUNT, &n);
    rec->function = function < 0 ? SCHED_FN_ALARM : function;
    Advance(p, n);
    Skip(p, " ");
    const int channel = StrToIntLead(p); // 1-based
    rec->channel = HasChannel(rec->function) && channel > 1 ? channel - 1 : 0;
    SkipRest(p, "\t");
    Skip(p, " \t");

    // Format label.
    const int format = MatchLabel(p, SchedFormatLabel, SCHED_FMT_COUNT, &n);
    rec->format = format < 0 ? SCHED_FMT_DVD : format;
    Advance(p, n);
    SkipRest(p, "\t");
    Skip(p, " \t");
    if (IsDigit(*p)) {
        rec->reserved = (uint32_t)StrToIntLead(p);
        SkipDigits(p);
        Skip(p, " ");
    }

    // Flags, up to the next tab.
    for (; *p && *p != '\t'; p++) {
        if (*p == 'E')
            rec->enabled = 1;
        else if (*p == 'C')
            rec->closeApp = 1;
        else if (*p == 'S')
            rec->shutdown = 1;
        else if (*p == 'R')
            rec->record = 1;
    }

    // Size, then the notes. Two tabs in a row are an empty size column: the notes follow at once.
    int tabs = 0;
    while (*p == ' ' || *p == '\t')
        tabs += *p++ == '\t';
    if (tabs < 2) {
        while (*p && *p != '\t' && *p != ' ')
            p++;
        Skip(p, " \t");
    }
    lstrcpynA(rec->notes, p, sizeof(rec->notes));
}
