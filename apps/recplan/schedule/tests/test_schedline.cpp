/*
 * Tests the conversion between a schedule record and the tab-separated line that shows it,
 * together with the labels and the size estimate used in that line. A record goes through
 * SchedRecToLine and back through SchedLineToRec, and tables give the expected line and the
 * expected record, compared as text through Fields. The two directions share the labels, so once
 * SchedLabelsLocalise has changed them both must use the new ones. Message texts and encoder
 * settings are read from files that SetMsg and SetFm fill, and they must be set before the call
 * that depends on them.
 */
#include "schedtest.h"

#include <string.h>

using namespace schedtest;

namespace
{

class LineTest : public SchedTest
{
};

// The lines are worked out by hand from the column rules; sizes with the default bit rates (DVD and MPEG-2
// 6.00 Mbit/s = 45 MB a minute, SVCD 2.40 = 18, HalfD1 2.00 = 15, MPEG-1 1.20 = 9, VCD a fixed 8.64).
struct ROUND_TRIP {
    const char* why;
    SCHEDREC rec;
    // Columns are the day with the time, minutes, source and channel, format, flags, size in MB,
    // and notes. The last tab is there even when the notes are empty.
    const char* line;
    SCHEDREC back; // what the line parses to
};

// Channels count from 0 in a record and from 1 in a line, so 7 shows as Air08. Out-of-range dates
// are clamped: month 14 becomes 12 and day 0 becomes 1. Parsing keeps only the last two digits of
// the year, which turns 1999 into 2099. The source column holds seven characters, so the largest
// channel is cut to Air2147 and comes back as 2147 - 1 = 2146. Sizes are minutes times the rate:
// 60 x 45 = 2700 for DVD, and 10 x 8.64 = 86.4, shown as 86, for VCD.
const ROUND_TRIP kRoundTrips[] = {
    {"the 30th of February is only clamped, so it stays",
     Rec("2003-02-30", 0, 20, 0, 60, SCHED_FN_AIR, 7, SCHED_FMT_DVD, "ER", "C:\\rec\\news.MPG"),
     "20030230 20:00\t 60\tAir08\tDVD\tER\t2700\tC:\\rec\\news.MPG",
     Rec("2003-02-30", 0, 20, 0, 60, SCHED_FN_AIR, 7, SCHED_FMT_DVD, "ER", "C:\\rec\\news.MPG")},
    {"a year outside 2000-2099 comes back in that century",
     Rec("1999-12-31", 0, 23, 59, 30, SCHED_FN_CABLE, 124, SCHED_FMT_SVCD, "ERCS", "Auto 19991231_2359.MPG"),
     "19991231 23:59\t 30\tCab125\tSVCD\tERCS\t 540\tAuto 19991231_2359.MPG",
     Rec("2099-12-31", 0, 23, 59, 30, SCHED_FN_CABLE, 124, SCHED_FMT_SVCD, "ERCS", "Auto 19991231_2359.MPG")},
    {"an alarm carries no recording format; its size shows as 0, so its sound file survives",
     Rec("", SCHED_REPEAT_DAILY, 7, 5, 15, SCHED_FN_ALARM, 3, SCHED_FMT_VCD, "E", "C:\\sounds\\wake up.wav"),
     "Daily\t  07:05\t 15\tAlarm\tNo\tE\t   0\tC:\\sounds\\wake up.wav",
     Rec("", SCHED_REPEAT_DAILY, 7, 5, 15, SCHED_FN_ALARM, 0, SCHED_FMT_NONE, "E",
         "C:\\sounds\\wake up.wav")},
    {"no flag set shows X; long labels are cut to seven characters",
     Rec("", SCHED_REPEAT_SUNDAY + 3, 21, 30, 45, SCHED_FN_COMPOSITE, 0, SCHED_FMT_HALFD1, "", ""),
     "Wednesd\t  21:30\t 45\tComposi\tHalfD1\tX\t 675\t",
     Rec("", SCHED_REPEAT_SUNDAY + 3, 21, 30, 45, SCHED_FN_COMPOSITE, 0, SCHED_FMT_HALFD1, "", "")},
    {"a day of the month, a whole day long",
     Rec("", SCHED_REPEAT_MONTHDAY + 15, 0, 0, 1440, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG1, "E", "D:\\x.mpg"),
     "15\t  00:00\t1440\tSVHS\tMPEG-1\tE\t12960\tD:\\x.mpg",
     Rec("", SCHED_REPEAT_MONTHDAY + 15, 0, 0, 1440, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG1, "E", "D:\\x.mpg")},
    {"the last day of the month",
     Rec("", SCHED_REPEAT_MONTHDAY + 31, 1, 2, 3, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG2, "R", ""),
     "31\t  01:02\t  3\tSVHS\tMPEG-2\tR\t 135\t",
     Rec("", SCHED_REPEAT_MONTHDAY + 31, 1, 2, 3, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG2, "R", "")},
    {"a camera entry keeps its function", //
     Rec("2010-01-05", 0, 8, 0, 90, SCHED_FN_CAMERA, 0, SCHED_FMT_MPEG2, "ERC", ""),
     "20100105 08:00\t 90\tCamera\tMPEG-2\tERC\t4050\t",
     Rec("2010-01-05", 0, 8, 0, 90, SCHED_FN_CAMERA, 0, SCHED_FMT_MPEG2, "ERC", "")},
    {"an FM entry keeps its function and its preset",
     Rec("", SCHED_REPEAT_SUNDAY + 6, 6, 0, 60, SCHED_FN_FM, 4, SCHED_FMT_NONE, "E", ""),
     "Saturda\t  06:00\t 60\tFM05\tNo\tE\t   0\t",
     Rec("", SCHED_REPEAT_SUNDAY + 6, 6, 0, 60, SCHED_FN_FM, 4, SCHED_FMT_NONE, "E", "")},
    {"VCD's size follows the length alone; a leap day",
     Rec("2004-02-29", 0, 12, 0, 10, SCHED_FN_COMPOSITE, 0, SCHED_FMT_VCD, "ER", "E:\\v.MPG"),
     "20040229 12:00\t 10\tComposi\tVCD\tER\t  86\tE:\\v.MPG",
     Rec("2004-02-29", 0, 12, 0, 10, SCHED_FN_COMPOSITE, 0, SCHED_FMT_VCD, "ER", "E:\\v.MPG")},
    {"the first channel; a date written with slashes and a month past December",
     Rec("2005/14/0", 0, 9, 9, 1, SCHED_FN_AIR, 0, SCHED_FMT_DVD, "S", "x"),
     "20051201 09:09\t  1\tAir01\tDVD\tS\t  45\tx",
     Rec("2005-12-01", 0, 9, 9, 1, SCHED_FN_AIR, 0, SCHED_FMT_DVD, "S", "x")},
    {"a negative length from a damaged file comes back as a length within the day",
     Rec("", SCHED_REPEAT_DAILY, 5, 0, -30, SCHED_FN_COMPOSITE, 0, SCHED_FMT_NONE, "E", "n"),
     "Daily\t  05:00\t-30\tComposi\tNo\tE\t   0\tn",
     Rec("", SCHED_REPEAT_DAILY, 5, 0, 1410, SCHED_FN_COMPOSITE, 0, SCHED_FMT_NONE, "E", "n")},
    {"a channel no tuner has, from a damaged file, is cut with its column",
     Rec("", 0, 1, 0, 5, SCHED_FN_AIR, 2147483647, SCHED_FMT_DVD, "E", ""),
     "Daily\t  01:00\t  5\tAir2147\tDVD\tE\t 225\t",
     Rec("", 0, 1, 0, 5, SCHED_FN_AIR, 2146, SCHED_FMT_DVD, "E", "")},
    {"a negative preset comes back as the first",
     Rec("", 0, 1, 0, 5, SCHED_FN_FM, -5, SCHED_FMT_NONE, "E", ""),
     "Daily\t  01:00\t  5\tFM-4\tNo\tE\t   0\t",
     Rec("", 0, 1, 0, 5, SCHED_FN_FM, 0, SCHED_FMT_NONE, "E", "")},
    {"values no line can hold come back as the zero values, without harm",
     Rec("", 77, 5, 0, 10, 42, 3, 99, "E", "keep"), //
     "?\t  05:00\t 10\t?\t?\tE\t   0\tkeep",
     Rec("", SCHED_REPEAT_DAILY, 5, 0, 10, SCHED_FN_ALARM, 0, SCHED_FMT_DVD, "E", "keep")},
};

TEST_F(LineTest, RecordToLineToRecord)
{
    for (const ROUND_TRIP& c : kRoundTrips) {
        // A copy, because SchedRecToLine needs a record it can write to and the table is constant.
        SCHEDREC rec = c.rec;
        char line[SCHED_LINE_SIZE];
        const int len = SchedRecToLine(&rec, line, sizeof(line));
        EXPECT_STREQ(c.line, line) << c.why;
        // The result is the number of characters written, without the terminator.
        EXPECT_EQ((int)strlen(line), len) << c.why;
        SCHEDREC back;
        SchedLineToRec(&back, line);
        EXPECT_EQ(Fields(c.back), Fields(back)) << c.why;
        // From then on a line and its record stay as they are however often the list is saved and loaded.
        SCHEDREC again;
        SchedLineToRec(&again, Line(back).c_str());
        // Lines are compared here, not fields, because the parser does not normalise an alarm. The
        // row with unknown values parses to an alarm with format DVD; its line then says No, and
        // the second parse gives SCHED_FMT_NONE. The records differ while their lines agree.
        EXPECT_EQ(Line(back), Line(again)) << c.why;
    }
}

TEST_F(LineTest, ConvertingAnAlarmNormalisesTheRecordItself)
{
    SCHEDREC rec = Rec("", 0, 7, 0, 5, SCHED_FN_ALARM, 0, SCHED_FMT_VCD, "E", "a.wav");
    Line(rec); // a copy
    EXPECT_EQ(SCHED_FMT_VCD, rec.format);
    char line[SCHED_LINE_SIZE];
    // Conversion is not read-only: given a pointer, it stores SCHED_FMT_NONE in the caller's own
    // record.
    SchedRecToLine(&rec, line, sizeof(line));
    EXPECT_EQ(SCHED_FMT_NONE, rec.format);
}

TEST_F(LineTest, DamagedTextsAreReadOnlyWithinTheirFields)
{
    SCHEDREC rec = Rec("", 0, 1, 2, 3, SCHED_FN_COMPOSITE, 0, SCHED_FMT_NONE, "E", "");
    // Without a terminator, a careless read would run on from the date into the fields behind it.
    memset(rec.date, '2', sizeof(rec.date));   // no terminator: 16 digits
    memset(rec.notes, 'n', sizeof(rec.notes)); // no terminator
    const std::string line = Line(rec);
    // 203 of the 204 bytes appear, the last one being kept for the terminator.
    EXPECT_EQ(std::string(203, 'n'), line.substr(line.rfind('\t') + 1));
    // The whole run of digits is read as the year and stops at 2147483647. No month or day is
    // left, so both are raised to 01.
    EXPECT_EQ(0u, line.find("21474836470101 ")) << line; // a year beyond any number saturates
    char small[20];
    // Unlike snprintf, the return value is the length that fitted, not the length the full line
    // would need.
    EXPECT_EQ(19, SchedRecToLine(&rec, small, sizeof(small)));
    EXPECT_EQ(19u, strlen(small));
}

struct PARSE {
    const char* line;
    // Null when only the notes and the terminators are checked.
    const char* fields;
};

TEST_F(LineTest, AnyTextParsesWithoutReadingPastItsEnd)
{
    const std::string longNotes(300, 'q');
    // Has to outlive the table below, which keeps only a pointer to its text.
    const std::string longLine = "Daily\t  10:00\t 30\tAir\tDVD\tE\t   0\t" + longNotes;
    // Columns that are missing come back as zeros. In 2003010 the leading 20 is read as the day of
    // the month, stored as 7 + 20 = 27. Flags are found in any order and shown as E, R, C, S, so
    // RE gives 1100 and CS gives 0011; a number before them goes to reserved. Source labels match
    // whether written in full or cut, and digits after SVHS are ignored because it has no channel.
    // Tabs inside the notes are kept.
    const PARSE cases[] = {
        {"", "reserved=0 date= repeat=0 time=0:0 minutes=0 flags=0000 function=0 channel=0 format=0 notes="},
        {"Daily",
         "reserved=0 date= repeat=0 time=0:0 minutes=0 flags=0000 function=0 channel=0 format=0 notes="},
        {"20030105", "reserved=0 date=2003-01-05 repeat=0 time=0:0 minutes=0 flags=0000 function=0 channel=0 "
                     "format=0 notes="},
        {"2003010", // seven digits are no date: the first two are a day of the month
         "reserved=0 date= repeat=27 time=0:0 minutes=0 flags=0000 function=0 channel=0 format=0 notes="},
        {"Tuesday\t  2",
         "reserved=0 date= repeat=3 time=2:0 minutes=0 flags=0000 function=0 channel=0 format=0 notes="},
        {"  Monday\t  10:15\t 30\tCab12\tVCD\tRE\t 259\tnotes with\ttab",
         "reserved=0 date= repeat=2 time=10:15 minutes=30 flags=1100 function=2 channel=11 format=3 "
         "notes=notes with\ttab"},
        {"Daily\t  10:00\t 30\tComposite\tSVCD\tE\t\tC:\\a.wav", // an empty size column
         "reserved=0 date= repeat=0 time=10:0 minutes=30 flags=1000 function=3 channel=0 format=1 "
         "notes=C:\\a.wav"},
        {"Daily\t  10:00\t 30\tSVHS07\tDVD\t12 CS",
         "reserved=12 date= repeat=0 time=10:0 minutes=30 flags=0011 function=4 channel=0 format=0 notes="},
        {"Daily\t  00:125\t  5\tAlarm\tNo\tX\t   0\tn", // a minute of three digits keeps the columns in place
         "reserved=0 date= repeat=0 time=0:125 minutes=5 flags=0000 function=0 channel=0 format=6 notes=n"},
        {"Daily\t  10:00\t 30\tAir00\tDVD\tE", // channel 0 is no channel
         "reserved=0 date= repeat=0 time=10:0 minutes=30 flags=1000 function=1 channel=0 format=0 notes="},
        {longLine.c_str(), nullptr},
    };
    for (const PARSE& c : cases) {
        SCHEDREC rec;
        // Filled with a nonzero pattern so that a field the parser leaves unset shows up in the
        // comparison.
        memset(&rec, 0x5A, sizeof(rec));
        SchedLineToRec(&rec, c.line);
        if (c.fields) {
            EXPECT_EQ(c.fields, Fields(rec)) << c.line;
        } else {
            EXPECT_EQ(longNotes.substr(0, 203), rec.notes);
        }
        EXPECT_EQ(0, rec.date[15]) << c.line;
        EXPECT_EQ(0, rec.notes[203]) << c.line;
    }
}

TEST_F(LineTest, LabelsAndColumnTitlesFollowTheMessageFile)
{
    char header[SCHED_LINE_SIZE];
    SchedHeaderLine(header, sizeof(header));
    EXPECT_STREQ("Date\tTime\tMinutes\tSource\tDisplay\tFunctio\tSize\tNotes", header);

    // Four letters and a channel of up to three digits, such as 125, just fill the seven
    // characters of the source column.
    SetMsg("recplan.Message", "Air", "Antenne");              // 4 characters at most
    SetMsg("recplan.Message", "Composite", "FBAS-Eingang-1"); // 11, and 7 in the line
    SetMsg("recplan.Message", "Wednesday", "Mittwochabend");
    SetMsg("recplan.Message", "FM", "Radio");
    SetMsg("recplan.Message", "Date", "Datum");
    SetMsg("recplan.Message", "Function", "Funktionen");
    SetMsg("recplan.Message", "Notes", "Bemerkungen und mehr");
    SetMsg("recplan.Message", "Size", "");
    // Titles are fetched on each call, so they change without SchedLabelsLocalise. Each has its
    // own limit, 7 characters for Function and 11 for Notes, and the empty Size text falls back to
    // the key.
    SchedHeaderLine(header, sizeof(header));
    EXPECT_STREQ("Datum\tTime\tMinutes\tSource\tDisplay\tFunktio\tSize\tBemerkungen", header);

    // The list labels change only when the dialog localises them.
    EXPECT_STREQ("Air", SchedFunctionLabel(SCHED_FN_AIR));
    // Has to come after the texts are set, because the labels are taken over at this call.
    SchedLabelsLocalise();
    EXPECT_STREQ("Ante", SchedFunctionLabel(SCHED_FN_AIR));
    EXPECT_STREQ("FBAS-Eingan", SchedFunctionLabel(SCHED_FN_COMPOSITE));
    EXPECT_STREQ("Mittwochabe", SchedRepeatLabel(SCHED_REPEAT_SUNDAY + 3));
    EXPECT_STREQ("Radi", SchedFunctionLabel(SCHED_FN_FM));
    // No text was set for this one, so the built-in label stays.
    EXPECT_STREQ("Cab", SchedFunctionLabel(SCHED_FN_CABLE));
    EXPECT_STREQ("DVD", SchedFormatLabel(SCHED_FMT_DVD)); // format and day-of-month labels are fixed
    EXPECT_STREQ("07", SchedRepeatLabel(SCHED_REPEAT_MONTHDAY + 7));

    const ROUND_TRIP cases[] = {
        {"", Rec("2003-03-31", 0, 23, 30, 60, SCHED_FN_AIR, 68, SCHED_FMT_NONE, "E", ""),
         "20030331 23:30\t 60\tAnte69\tNo\tE\t   0\t",
         Rec("2003-03-31", 0, 23, 30, 60, SCHED_FN_AIR, 68, SCHED_FMT_NONE, "E", "")},
        {"", Rec("", SCHED_REPEAT_SUNDAY + 3, 1, 0, 5, SCHED_FN_COMPOSITE, 0, SCHED_FMT_NONE, "", ""),
         "Mittwoc\t  01:00\t  5\tFBAS-Ei\tNo\tX\t   0\t",
         Rec("", SCHED_REPEAT_SUNDAY + 3, 1, 0, 5, SCHED_FN_COMPOSITE, 0, SCHED_FMT_NONE, "", "")},
        {"", Rec("", 0, 1, 0, 5, SCHED_FN_FM, 19, SCHED_FMT_NONE, "E", ""),
         "Daily\t  01:00\t  5\tRadi20\tNo\tE\t   0\t",
         Rec("", 0, 1, 0, 5, SCHED_FN_FM, 19, SCHED_FMT_NONE, "E", "")},
    };
    for (const ROUND_TRIP& c : cases) {
        EXPECT_EQ(c.line, Line(c.rec));
        SCHEDREC back;
        // The parser has to know the localised labels in their cut form: Mittwoc must still give
        // Wednesday, and Ante69 must give Air with channel 68.
        SchedLineToRec(&back, c.line);
        EXPECT_EQ(Fields(c.back), Fields(back)) << c.line;
    }
}

TEST_F(LineTest, SizeEstimateFromTheEncoderSettings)
{
    // The estimate is Mbit/s x minutes x 7.5, since 60 seconds over 8 bits make 7.5 MB a minute
    // for each Mbit/s. The rate is first held to the bounds of its format: for MPEG-2, 15.5 is
    // lowered to 15, giving 15 x 60 x 7.5 = 6750, and nan is treated like text without a number
    // and takes the lower bound 2, giving 900. Formats that record nothing, or that do not exist,
    // give 0 whatever the key says.
    struct {
        int format;
        const char* key;
        const char* value; // null: key missing
        int minutes;
        double mb;
    } cases[] = {
        {SCHED_FMT_DVD, "BpsDVD", nullptr, 60, 2700.0},  // 6.00 x 60 x 7.5
        {SCHED_FMT_DVD, "BpsDVD", "20", 60, 4500.0},     // clamped to 10
        {SCHED_FMT_DVD, "BpsDVD", "10", 60, 4500.0},     // at the bound
        {SCHED_FMT_DVD, "BpsDVD", "2.99", 60, 1350.0},   // raised to 3
        {SCHED_FMT_SVCD, "BpsSVCD", "4", 60, 1800.0},    //
        {SCHED_FMT_HALFD1, "BpsHALF", "1.4", 60, 675.0}, // raised to 1.5
        {SCHED_FMT_VCD, "BpsVCD", "9", 60, 518.4},       // no key: 8.64 a minute
        {SCHED_FMT_MPEG1, "BpsMPEG1", "abc", 60, 225.0}, // no number: the lower bound 0.5
        {SCHED_FMT_MPEG1, "BpsMPEG1", "2.5", 10, 187.5}, //
        {SCHED_FMT_MPEG2, "BpsMPEG2", "15.5", 60, 6750.0},
        {SCHED_FMT_MPEG2, "BpsMPEG2", "nan", 60, 900.0},
        {SCHED_FMT_MPEG2, "BpsMPEG2", "8", 0, 0.0},
        {SCHED_FMT_NONE, "BpsNo", "8", 60, 0.0},
        {99, "Bps", "8", 60, 0.0},
        {-1, "Bps", "8", 60, 0.0},
    };
    for (const auto& c : cases) {
        SetFm("QL5840", c.key, c.value);
        SCHEDREC rec = Rec("", 0, 0, 0, c.minutes, SCHED_FN_COMPOSITE, 0, c.format, "E", "");
        // The tolerance is needed because rates such as 8.64 have no exact binary value.
        EXPECT_NEAR(c.mb, SchedSizeEstimate(&rec), 1e-9) << c.format << " " << (c.value ? c.value : "(none)");
        // Removes the key again, so a value cannot carry over into a later row or into the line
        // check below.
        SetFm("QL5840", c.key, nullptr);
    }

    // The line shows the estimate rounded to whole MB.
    SetFm("QL5840", "BpsSVCD", "3.33");
    // Rounding goes to the nearest MB: cutting 174.825 would show 174 here.
    EXPECT_EQ("Daily\t  00:00\t  7\tComposi\tSVCD\tE\t 175\t", // 3.33 x 7 x 7.5 = 174.8
              Line(Rec("", 0, 0, 0, 7, SCHED_FN_COMPOSITE, 0, SCHED_FMT_SVCD, "E", "")));
}

} // namespace
