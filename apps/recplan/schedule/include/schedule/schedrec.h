// One entry of the recording scheduler: the 256-byte record SCHEDREC as it is stored in timerrec.BIN, and its
// one-line text form, which is what the schedule dialog's list box holds and what the scheduler's log shows.
// The dialog keeps the schedule only as those lines and rebuilds the records from them when it saves, so the
// two conversions must carry every field the scheduler acts on.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    SCHED_MAX_ENTRIES = 400,
    SCHED_DATE_SIZE = 16,
    SCHED_NOTES_SIZE = 204, // 203 characters and the terminator
    SCHED_LINE_SIZE = 512,  // room for the longest line of any record, however damaged
    SCHED_LABEL_SIZE = 12,  // a localised label: at most 11 characters
};

// What an entry does (SCHEDREC::function).
enum {
    SCHED_FN_ALARM = 0,     // plays the sound file of notes; no TV action
    SCHED_FN_AIR = 1,       // antenna tuner, TV_SOURCE 5
    SCHED_FN_CABLE = 2,     // cable tuner, TV_SOURCE 4
    SCHED_FN_COMPOSITE = 3, // TV_SOURCE 0
    SCHED_FN_SVHS = 4,      // TV_SOURCE 1
    SCHED_FN_CAMERA = 5,    // TV_SOURCE 2
    SCHED_FN_FM = 6,        // a preset of the outside FM program
    SCHED_FN_COUNT = 7,
};

// Recording formats (SCHEDREC::format).
enum {
    SCHED_FMT_DVD = 0,
    SCHED_FMT_SVCD = 1,
    SCHED_FMT_HALFD1 = 2,
    SCHED_FMT_VCD = 3,
    SCHED_FMT_MPEG1 = 4,
    SCHED_FMT_MPEG2 = 5,
    SCHED_FMT_NONE = 6, // no recording format; every alarm entry carries it
    SCHED_FMT_COUNT = 7,
};

// Repeat kinds of an undated entry (SCHEDREC::repeat): every day, one weekday, or one day of every month.
enum {
    SCHED_REPEAT_DAILY = 0,
    SCHED_REPEAT_SUNDAY = 1,   // to SCHED_REPEAT_SUNDAY + 6 for Saturday
    SCHED_REPEAT_MONTHDAY = 7, // day d of the month is SCHED_REPEAT_MONTHDAY + d, d = 1..31
    SCHED_REPEAT_COUNT = 39,
};

#pragma pack(push, 1)
// One entry as stored: little-endian, no padding.
struct SCHEDREC {
    uint32_t reserved;            // written 0
    char date[SCHED_DATE_SIZE];   // "YYYY-MM-DD"; empty makes the entry a repeating one
    int32_t repeat;               // only for an empty date
    int32_t hour;                 // 0..23
    int32_t minute;               // 0..59
    int32_t minutes;              // length; never negative in a written file
    uint8_t closeApp;             // power the TV program off after the entry ("C")
    uint8_t shutdown;             // shut the PC down after the entry ("S")
    uint8_t record;               // record, or only switch source and channel ("R")
    uint8_t enabled;              // takes part in the schedule ("E")
    int32_t function;             // SCHED_FN_*
    int32_t channel;              // 0-based tuner channel or FM preset; 0 otherwise
    int32_t format;               // SCHED_FMT_*
    char notes[SCHED_NOTES_SIZE]; // the recording file, a text beginning "Auto", or the alarm's sound file
};
#pragma pack(pop)

static_assert(sizeof(SCHEDREC) == 256, "timerrec.BIN holds 256-byte records");
static_assert(offsetof(SCHEDREC, date) == 4, "date");
static_assert(offsetof(SCHEDREC, repeat) == 20, "repeat");
static_assert(offsetof(SCHEDREC, minutes) == 32, "minutes");
static_assert(offsetof(SCHEDREC, closeApp) == 36, "flags");
static_assert(offsetof(SCHEDREC, function) == 40, "function");
static_assert(offsetof(SCHEDREC, format) == 48, "format");
static_assert(offsetof(SCHEDREC, notes) == 52, "notes");

// One recording format: its list label, its name in the recording hand-over, and the user's encoder settings
// for it in MVNTVFM.INI [QL5840] ("Bps" + name and so on) with the defaults used when they are missing.
struct SCHEDFORMAT {
    const char* label;        // list label ("HalfD1")
    const char* name;         // [QL5840.Param] Format and key suffix ("HALF"); null for "No"
    const char* audioBitrate; // ABs default
    const char* audioSamples; // AHz default
    const char* bitrate;      // Bps default, Mbit/s
    int vbr;                  // Vbr default
    double minMbps, maxMbps;  // the size estimate clamps the bit rate to this range
    double fixedMBPerMinute;  // non-zero: the size estimate ignores the bit rate (VCD's fixed rate)
};

// The row of a format, or null for a value outside 0..SCHED_FMT_COUNT-1 (a damaged record).
const SCHEDFORMAT* SchedFormatRow(int format);

// The labels of the text form, as the lists show them: function labels (camera and FM included, so that
// those entries survive the dialog's rebuilding of the records), the 39 repeat labels and the format labels.
// Null outside the range.
const char* SchedFunctionLabel(int function);
const char* SchedRepeatLabel(int repeat);
const char* SchedFormatLabel(int format);

// Reads the function and day labels from MVNTVMSG.INI [recplan.Message] of the current folder (the English
// word being the key and the default) and cuts them: 11 characters, 4 for "Air", "Cab" and "FM", which carry
// a channel number behind them. Done when the schedule dialog opens; lines made before use the English words.
void SchedLabelsLocalise();

// The header line of the list: the localised column titles joined by tabs.
void SchedHeaderLine(char* line, int size);

// A length that is negative, raised by whole days (1440 minutes) until it is not.
int SchedMinutesNonNegative(int minutes);

// Normalises a record as every conversion to a line does: an alarm entry carries format SCHED_FMT_NONE.
void SchedRecNormalise(SCHEDREC* rec);

// Formats the entry's text line (tab-separated: when and start time, length, source, format, flags, size in
// MB, notes) and normalises the record. Returns the line's length.
int SchedRecToLine(SCHEDREC* rec, char* line, int size);

// Parses a line back into a cleared record. Any text is accepted: what does not parse gives the field's zero
// value, and nothing is read past the end of the text.
void SchedLineToRec(SCHEDREC* rec, const char* line);

// The recording's expected size in MB from the format's bit rate in MVNTVFM.INI [QL5840]; 0 for "No" and
// for a format outside the table.
double SchedSizeEstimate(const SCHEDREC* rec);
