// The encoder settings dialog: its lists, ranges and name rules as tables; the dialog itself run in this
// process and driven from a second thread (lists changed, buttons clicked, OK and Escape); and the dialog of
// the running program opened by its panel command, with the encoder files it rewrites.
#include "video/encsetup.h"
#include "video/videoparts.h"

#include "encparam/encsections.h"
#include "encparam/encsettings.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::ScopedFile;
using testsupport::ScopedRegTree;

namespace
{

// These texts are both what the list shows and what the settings file stores. They are compared
// whole and with case, so a changed character here makes the dialog fall back to the DVD format.
const char kDvd[] = "704x480/704x576 DVD";
const char kMpeg2[] = "704x480/704x576 MPEG2";
const char kSvcd[] = "480x480/480x576 SVCD";
const char kHalf[] = "352x480/352x576 HalfD1";
const char kVcd[] = "352x240/352x288 VCD";
const char kMpeg1[] = "352x240/352x288 MPEG1";
const char kCaption[] = "MPEG-II Parameters";

// Copies a list that ends with a null pointer. A null list gives an empty vector, so a failed
// lookup shows up as a mismatch and not as a crash.
std::vector<std::string> ListOf(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; list++)
        out.push_back(*list);
    return out;
}

// ---- the lists, ranges and names ----

TEST(EncSetupLists, BitRangeByFormat)
{
    struct Case {
        const char* format;
        double top, from, to, step;
    };
    // The top limit matters just for MPEG2 and for an empty or null format, which is treated like
    // it: 12.4 in gives 12.4 out. DVD ends at 10.0 even with a top of 15.0. VCD and "SIF" have one
    // rate, 1.152, while MPEG1 has 1.15.
    const Case cases[] = {
        {kDvd, 15.0, 3.0, 10.0, 0.2},     {kHalf, 15.0, 1.5, 5.0, 0.1},    {kSvcd, 15.0, 2.0, 2.6, 0.1},
        {kVcd, 15.0, 1.152, 1.152, 0.05}, {"SIF", 15.0, 1.152, 1.152, 0.05}, {kMpeg1, 15.0, 1.15, 1.15, 0.05},
        {kMpeg2, 12.4, 2.6, 12.4, 0.2},   {"", 10.0, 2.6, 10.0, 0.2},       {nullptr, 15.0, 2.6, 15.0, 0.2},
    };
    for (const Case& c : cases) {
        const ENCDLGRANGE r = EncDlgBitRange(c.format, c.top);
        // A null format must not be streamed as a C string, so the message names it instead.
        EXPECT_DOUBLE_EQ(c.from, r.from) << (c.format ? c.format : "null");
        EXPECT_DOUBLE_EQ(c.to, r.to) << (c.format ? c.format : "null");
        EXPECT_DOUBLE_EQ(c.step, r.step) << (c.format ? c.format : "null");
    }
}

TEST(EncSetupLists, SamplingByMakerAndAudioByFormat)
{
    struct Maker {
        const char* text;
        int with32k;
    };
    // The maker is searched for inside the text without regard to case, so extra words or a
    // trailing "2" do no harm. One space between "Hal" and "Vern" is optional, but two spaces or a
    // space inside the other name break the match.
    const Maker makers[] = {{"PENTRIX", 1},       {"the pentrix co.", 1}, {"Hal Vern", 1}, {"HALVERN Inc", 1},
                            {"hal vern", 1},      {"Halvern", 1},         {"HalVern2", 1}, {"Hal  Vern", 0},
                            {"Morvane", 0},       {"", 0},                {nullptr, 0},    {"PENTRI X", 0}};
    for (const Maker& m : makers)
        EXPECT_EQ(m.with32k, EncDlgMakerHas32k(m.text)) << (m.text ? m.text : "null");

    const std::vector<std::string> all = {"64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384"};
    const std::vector<std::string> two = {"44.1K Hz", "48.0K Hz"};
    const std::vector<std::string> three = {"44.1K Hz", "48.0K Hz", "32.0K Hz"};
    const std::vector<std::string> fixedRate = {"224"}, fixedSampling = {"44.1K Hz"};
    // Here the second argument decides whether 32.0K Hz is added, at the end of the list.
    for (const char* format : {kDvd, kMpeg2, kHalf, kMpeg1}) {
        EXPECT_EQ(0, EncDlgAudioFixed(format)) << format;
        EXPECT_EQ(all, ListOf(EncDlgAudioBitrates(format))) << format;
        EXPECT_EQ(two, ListOf(EncDlgAudioSamplings(format, 0))) << format;
        EXPECT_EQ(three, ListOf(EncDlgAudioSamplings(format, 1))) << format;
    }
    // The fixed formats ignore the maker: even with 32 kHz allowed the single sampling rate is
    // 44.1K Hz.
    for (const char* format : {kSvcd, kVcd, "SIF"}) {
        EXPECT_EQ(1, EncDlgAudioFixed(format)) << format;
        EXPECT_EQ(fixedRate, ListOf(EncDlgAudioBitrates(format))) << format;
        EXPECT_EQ(fixedSampling, ListOf(EncDlgAudioSamplings(format, 1))) << format;
    }
}

TEST(EncSetupLists, InputsFormatsAndStandards)
{
    struct Case {
        int air, cable, composite, svhs;
        std::vector<std::string> inputs;
    };
    // The antenna and cable tuners share one entry, so either flag alone is enough for "Tuner".
    // The order of the entries stays the same whichever are missing.
    const Case cases[] = {
        {1, 1, 1, 1, {"Tuner", "Composite", "SVideo"}},
        {0, 1, 0, 1, {"Tuner", "SVideo"}},
        {1, 0, 1, 0, {"Tuner", "Composite"}},
        {0, 0, 1, 1, {"Composite", "SVideo"}},
        {0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SOURCE_STATE s = {};
        s.vfwAir = c.air;
        s.vfwCable = c.cable;
        s.vfwComposite = c.composite;
        s.vfwSVHS = c.svhs;
        s.vfwCamera = 1; // never offered
        // Room for the three possible inputs and the null that ends the list. With no source
        // enabled the null comes first and the count is 0.
        const char* list[4];
        EXPECT_EQ((int)c.inputs.size(), EncDlgInputs(s, list));
        EXPECT_EQ(c.inputs, ListOf(list));
    }
    // The way back from a source to its list entry. Both tuner bands give "Tuner", and a source
    // the list cannot show gives null and not a default.
    EXPECT_STREQ("Composite", EncDlgInputOfSource(TV_SOURCE_COMPOSITE));
    EXPECT_STREQ("SVideo", EncDlgInputOfSource(TV_SOURCE_SVIDEO));
    EXPECT_STREQ("Tuner", EncDlgInputOfSource(TV_SOURCE_TUNER_CABLE));
    EXPECT_STREQ("Tuner", EncDlgInputOfSource(TV_SOURCE_TUNER_ANTENNA));
    EXPECT_EQ(nullptr, EncDlgInputOfSource(2)); // the camera
    EXPECT_EQ(nullptr, EncDlgInputOfSource(3));

    EXPECT_EQ((std::vector<std::string>{"NTSC", "NTSC_443", "PAL", "PAL_M", "PAL_N", "SECAM"}),
              ListOf(kEncDlgStandards));
    EXPECT_EQ((std::vector<std::string>{kDvd, kMpeg2, kSvcd, kHalf, kVcd, kMpeg1}), ListOf(kEncDlgFormats));
    for (const char* f : {kDvd, kMpeg2, kSvcd, kHalf, kVcd, kMpeg1})
        EXPECT_STREQ(f, EncDlgFormatShown(f));
    // A text that is not exactly one of the six shows DVD. A difference in case alone is enough,
    // as the lower-case "vcd" row shows.
    for (const char* f : {"DVD", "VCD", "", "352x240/352x288 vcd"})
        EXPECT_STREQ(kDvd, EncDlgFormatShown(f)) << f;
    EXPECT_STREQ(kDvd, EncDlgFormatShown(nullptr));
}

TEST(EncSetupNames, SnapshotNamesOnOpen)
{
    struct Case {
        const char *bmp, *jpg;
        int jpeg;
        const char *bmpOut, *jpgOut;
    };
    // An empty BMP name takes the default, and an empty JPEG name is made from the BMP name with
    // the extension changed. With JPEG off, a JPEG name that is already set stays, even in another
    // folder.
    const Case cases[] = {
        {"", "", 0, "KS001.BMP", "KS001.JPG"},
        {"C:\\A\\SHOT.BMP", "", 0, "C:\\A\\SHOT.BMP", "C:\\A\\SHOT.JPG"},
        {"C:\\A\\SHOT.BMP", "D:\\OTHER.JPG", 0, "C:\\A\\SHOT.BMP", "D:\\OTHER.JPG"},
        // With JPEG snapshots on the BMP name gets its extension and the JPEG name follows it.
        {"C:\\A\\SHOT.TXT", "D:\\OTHER.JPG", 1, "C:\\A\\SHOT.BMP", "C:\\A\\SHOT.JPG"},
        {"PIC", "X.JPG", 0, "PIC", "X.JPG"},
        {"PIC", "X.JPG", 1, "PIC", "X.JPG"}, // four characters or fewer: left alone
        {"PIC01", "X.JPG", 1, "PIC01.BMP", "PIC01.JPG"},
    };
    for (const Case& c : cases) {
        char bmp[FILE_TEXT_SIZE], jpg[FILE_TEXT_SIZE];
        strcpy(bmp, c.bmp);
        strcpy(jpg, c.jpg);
        // Both names are changed in place and share one size argument, so the two buffers must be
        // equally large.
        EncDlgSnapNamesOpen(bmp, jpg, sizeof(bmp), c.jpeg);
        EXPECT_STREQ(c.bmpOut, bmp) << c.bmp << " " << c.jpeg;
        EXPECT_STREQ(c.jpgOut, jpg) << c.bmp << " " << c.jpeg;
    }
}

TEST(EncSetupNames, SnapshotNameChosenAndRecordingName)
{
    struct Chosen {
        const char* name;
        int jpeg;
        const char *bmpOut, *jpgOut;
    };
    // The name chosen by the user belongs to the format in use, and the other name is derived from
    // it. An extension that does not fit is not replaced but added to: A.TXT becomes A.TXT.BMP.
    // When the dialog opens with JPEG on, SHOT.TXT becomes SHOT.BMP instead.
    const Chosen chosen[] = {
        {"C:\\P\\A", 0, "C:\\P\\A.BMP", "C:\\P\\A.JPG"},
        {"C:\\P\\A.bmp", 0, "C:\\P\\A.bmp", "C:\\P\\A.JPG"},
        {"C:\\P\\A.JPG", 1, "C:\\P\\A.BMP", "C:\\P\\A.JPG"},
        {"C:\\P\\A", 1, "C:\\P\\A.BMP", "C:\\P\\A.JPG"},
        {"C:\\P\\A.TXT", 0, "C:\\P\\A.TXT.BMP", "C:\\P\\A.TXT.JPG"},
    };
    for (const Chosen& c : chosen) {
        char bmp[FILE_TEXT_SIZE] = "OLD.BMP", jpg[FILE_TEXT_SIZE] = "OLD.JPG";
        // The choice goes into the buffer of the active format; the other keeps its OLD name,
        // which the call has to replace.
        strcpy(c.jpeg ? jpg : bmp, c.name);
        ASSERT_TRUE(EncDlgSnapNamesChosen(bmp, jpg, sizeof(bmp), c.jpeg)) << c.name;
        EXPECT_STREQ(c.bmpOut, bmp) << c.name;
        EXPECT_STREQ(c.jpgOut, jpg) << c.name;
    }
    // The eight letters and their zero fit in the 10 bytes, but with ".BMP" added 13 are needed,
    // so the call has to report failure.
    char small[10] = "ABCDEFGH", other[10] = "";
    EXPECT_FALSE(EncDlgSnapNamesChosen(small, other, sizeof(small), 0));

    struct Record {
        const char *in, *out;
    };
    // The extension is compared without regard to case, so ".mpg" stays as typed. Another
    // extension is replaced, whatever its length: REC.MPEG becomes REC.MPG. A name without one
    // gets it added.
    const Record records[] = {
        {"", ".\\ZU2000.MPG"},
        {".\\ZU2000.MPG", ".\\ZU2000.MPG"}, // relative to the current folder: the name stays
        {".\\REC.AVI", ".\\REC.MPG"},
        {"C:\\TV\\REC", "C:\\TV\\REC.MPG"},
        {"C:\\TV\\REC.mpg", "C:\\TV\\REC.mpg"},
        {"C:\\TV\\REC.MPEG", "C:\\TV\\REC.MPG"},
    };
    for (const Record& r : records) {
        char name[ENC_FILE_SIZE];
        strcpy(name, r.in);
        EncDlgRecordNameFix(name, sizeof(name));
        EXPECT_STREQ(r.out, name) << r.in;
    }
    char longName[ENC_FILE_SIZE];
    // The name fills the buffer to its last character and has no extension. There is no room to
    // add one, so the default name replaces it.
    memset(longName, 'A', sizeof(longName) - 1);
    longName[sizeof(longName) - 1] = 0;
    EncDlgRecordNameFix(longName, sizeof(longName));
    EXPECT_STREQ(".\\ZU2000.MPG", longName);
}

// The Custom program is looked for in the program folder only: one planted in the current folder is not
// taken.
TEST(EncSetupNames, CustomProgramOnlyFromTheProgramFolder)
{
    const std::string exeDir = testsupport::ExeDir();
    const std::string inExeDir = exeDir + "\\" ENC_CUSTOM_PROGRAM;
    ScopedFile planted(inExeDir);
    // Filled beforehand, so that a failed lookup must be seen to empty it.
    char path[MAX_PATH] = "x";
    EXPECT_FALSE(EncDlgCustomProgramPath(path, sizeof(path)));
    EXPECT_STREQ("", path);

    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    const std::string otherDir = std::string(temp) + "encsetup_cwd";
    CreateDirectoryA(otherDir.c_str(), nullptr);
    const std::string inOther = otherDir + "\\" ENC_CUSTOM_PROGRAM;
    testsupport::WriteFileBytes(inOther, "MZ");
    // From here a program of the right name lies in the current folder, where the usual Windows
    // search for a bare name could find it. The lookup has to fail all the same.
    SetCurrentDirectoryA(otherDir.c_str());
    EXPECT_FALSE(EncDlgCustomProgramPath(path, sizeof(path)));

    // Now both folders hold the program, and the path returned has to be the one in the program
    // folder.
    testsupport::WriteFileBytes(inExeDir, "MZ");
    ASSERT_TRUE(EncDlgCustomProgramPath(path, sizeof(path)));
    EXPECT_EQ(0, lstrcmpiA(inExeDir.c_str(), path)) << path;
    // Eight bytes cannot hold the full path, so the call has to fail and not return a shortened
    // one.
    char tiny[8];
    EXPECT_FALSE(EncDlgCustomProgramPath(tiny, sizeof(tiny)));
    // The current folder belongs to the whole process and Windows does not remove a folder in use
    // as one, so it is set back first. The file goes next, because only an empty folder can be
    // removed.
    SetCurrentDirectoryA(cwd);
    DeleteFileA(inOther.c_str());
    RemoveDirectoryA(otherDir.c_str());
}

// ---- the dialog in this process ----

std::string Text(HWND dialog, int id)
{
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

// An item's text, asked in wide characters: the only form Wine carries across processes intact.
std::string ItemText(HWND combo, LRESULT item)
{
    wchar_t wide[256] = L"";
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, item, 0);
    if (length == CB_ERR || length >= 256)
        return "<none>";
    SendMessageW(combo, CB_GETLBTEXT, item, (LPARAM)wide);
    // Twice the wide buffer's length, since a character may take two bytes in a double-byte code
    // page.
    char text[512] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
    return text;
}

// Reads the entries in the order shown. A combo box that is missing or reports an error gives a
// count of 0 or less and so an empty list, which is why callers that use front() or back() need
// the list to be there.
std::vector<std::string> Items(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::string> out;
    const int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++)
        out.push_back(ItemText(combo, i));
    return out;
}

std::string Selected(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT i = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR)
        return "<none>";
    return ItemText(combo, i);
}

// Chooses the item as the user does: the selection, then CBN_SELCHANGE to the dialog.
bool Pick(HWND dialog, int id, const char* text)
{
    HWND combo = GetDlgItem(dialog, id);
    const std::vector<std::string> items = Items(dialog, id);
    const auto found = std::find(items.begin(), items.end(), std::string(text));
    if (found == items.end())
        return false;
    const LRESULT i = found - items.begin();
    SendMessageA(combo, CB_SETCURSEL, i, 0);
    // Setting the selection by message does not notify the dialog, so the notification is sent by
    // hand. Without it the list would show the new entry while the rest of the dialog stayed on
    // the old one.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)combo);
    return true;
}

// BM_CLICK lets the button do what a mouse click does, including switching an automatic check box
// over and notifying the dialog. It is sent, so the dialog has dealt with the click on return and
// its fields can be read at once.
void Click(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

bool IsChecked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Carries the window found out of the enumeration callback, which can hand nothing back but
// whether to go on.
struct FindData {
    HWND found;
};

// Both the standard dialog class and the caption have to match. FALSE ends the enumeration at the
// first match; TRUE moves on to the next window.
BOOL CALLBACK FindCaption(HWND window, LPARAM lParam)
{
    char cls[32] = "", text[64] = "";
    GetClassNameA(window, cls, sizeof(cls));
    GetWindowTextA(window, text, sizeof(text));
    if (strcmp(cls, "#32770") == 0 && strcmp(text, kCaption) == 0) {
        ((FindData*)lParam)->found = window;
        return FALSE;
    }
    return TRUE;
}

// Looks every 10 ms for up to 10 seconds and returns null after that. Only the given thread's
// windows are searched, so a dialog of the same caption in another program is not taken. It must
// also be visible, since a dialog exists before it is shown.
HWND WaitDialogOfThread(DWORD thread)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 10000) {
        FindData data = {nullptr};
        EnumThreadWindows(thread, FindCaption, (LPARAM)&data);
        if (data.found && IsWindowVisible(data.found))
            return data.found;
        Sleep(10);
    }
    return nullptr;
}

// The keys of the encoder sections and [VFW] as the file holds them.
using IniKeys = std::map<std::string, std::string>;
// Gives one map for all five sections, keyed "section/key", such as "QL5840/Bitrate" with the
// value "6.00". Two such maps can be compared to find what a dialog wrote.
IniKeys ReadKeys()
{
    IniKeys keys;
    for (const char* section : {"QL5840", "QL5840.Param", "QL5840.Prdef", "QL5840.Schlr", "VFW"}) {
        std::vector<char> buffer(32768);
        const DWORD n = GetPrivateProfileSectionA(section, buffer.data(), (DWORD)buffer.size(), FM_INI);
        // The section comes back as lines each ended by a zero, with one more zero after the last.
        // A step is therefore the line's length plus 1, and an empty line ends the loop.
        for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += strlen(p) + 1) {
            const std::string line = p;
            const size_t eq = line.find('=');
            keys[std::string(section) + "/" + line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
        }
    }
    return keys;
}

std::string Key(const char* section, const char* key)
{
    char text[512] = "";
    GetPrivateProfileStringA(section, key, "<none>", text, sizeof(text), FM_INI);
    return text;
}

// A null text removes the key, which the tables below use for "nothing stored".
void Put(const char* section, const char* key, const char* text)
{
    WritePrivateProfileStringA(section, key, text, FM_INI);
}

// Reads one 16-bit word per line, written as four hexadecimal digits. A line of any other length
// becomes -1, so a damaged file fails the comparison but keeps its number of lines.
std::vector<int> Words(const std::string& path)
{
    std::vector<int> words;
    for (const std::string& line : testsupport::ReadLines(path))
        words.push_back(line.size() == 4 ? (int)strtol(line.c_str(), nullptr, 16) : -1);
    return words;
}

// Runs the dialog on the test's own thread against the real settings file, registry keys and
// encoder files, which the members hold for the length of a test. The settings state is global, so
// SetUp resets it and then enables the four inputs and sets the sound values the expected results
// are worked out from.
class EncSetup : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fm_ = std::make_unique<ScopedFile>(testsupport::WinDirFile("MVNTVFM.INI"));
        for (const char* key : {"Software\\Morvane", "Software\\KESTRAL", "Software\\Quarlon", "Software\\Quar Lon"})
            keys_.push_back(std::make_unique<ScopedRegTree>(HKEY_LOCAL_MACHINE, key));
        keys_.push_back(std::make_unique<ScopedRegTree>(HKEY_CURRENT_USER, "Software\\Quarlon")); // audio settings
        for (const char* file : {ENC_PAR_FILE_PATH, ENC_HDR_FILE_PATH, ENC_MASTER_FILE_PATH})
            files_.push_back(std::make_unique<ScopedFile>(file));
        // The reset has to come before the assignments below, which it would otherwise undo.
        SettingsStateReset();
        sourceState.vfwAir = 1;
        sourceState.vfwCable = 1;
        sourceState.vfwComposite = 1;
        sourceState.vfwSVHS = 1;
        sourceState.tvSource = TV_SOURCE_COMPOSITE;
        soundState.avVolume = 200;
        soundState.avTreble = 3;
        soundState.avBass = 12;
        // With the section, key and text all null, Windows drops its cached copy of the file, so
        // the test does not start from keys read earlier.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, FM_INI);
    }
    void TearDown() override
    {
        // The cache is flushed while the test's file is still held, so that nothing of it is left
        // over once the members below let go.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, FM_INI);
        files_.clear();
        keys_.clear();
        fm_.reset();
    }

    // Runs the dialog here while drive works it from a second thread; the dialog is ended by Escape if the
    // drive leaves it open. Returns the dialog's result (-2 when it never showed).
    INT_PTR Run(const std::function<void(HWND)>& drive, bool whole = false)
    {
        // Taken here because the dialog belongs to the thread that calls Run; inside the driver
        // the same call would name the wrong thread.
        const DWORD thread = GetCurrentThreadId();
        // Written by the driver and read after the join, so it needs no lock.
        bool seen = false;
        std::thread driver([&] {
            HWND dialog = WaitDialogOfThread(thread);
            if (!dialog)
                return;
            seen = true;
            drive(dialog);
            // Posted, so the driver can finish without waiting for the dialog. A drive that has
            // already closed the dialog skips this.
            if (IsWindow(dialog))
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        INT_PTR result = 0;
        // The whole form also does the work that follows the dialog but returns nothing, so the
        // result stays 0 even after OK.
        if (whole)
            EncSetupDialog(nullptr);
        else
            result = EncSetupDialogRun(nullptr);
        // The driver refers to this function's locals, so it has to end before they go out of
        // scope.
        driver.join();
        return seen ? result : -2;
    }

    std::unique_ptr<ScopedFile> fm_;
    std::vector<std::unique_ptr<ScopedRegTree>> keys_;
    std::vector<std::unique_ptr<ScopedFile>> files_;
};

TEST_F(EncSetup, OpensOnTheStoredFormatAndTheCurrentInput)
{
    struct Case {
        const char* stored;
        const char* shown;
        const char* edit;
    };
    const Case cases[] = {
        {"DVD", kDvd, nullptr}, // not one of the six texts
        {kVcd, kVcd, "1.15"},
        {kSvcd, kSvcd, nullptr},
        {nullptr, kDvd, nullptr},
    };
    for (const Case& c : cases) {
        // A null stored text removes the key, so the last row runs with no format in the file.
        Put("QL5840", "Format", c.stored);
        std::string format, title, edit, button, field, ok, standard, input;
        std::vector<std::string> inputs, bitrates, standards;
        int volume = -1, treble = -1, bass = -1;
        bool custom = true;
        // The driver just collects what it sees. Most of the checks follow after the dialog has
        // closed, so a failed one cannot leave it open.
        const INT_PTR r = Run([&](HWND d) {
            format = Selected(d, IDC_ENC_FORMAT);
            char text[64] = "";
            GetWindowTextA(d, text, sizeof(text));
            title = text;
            edit = Text(d, IDC_ENC_BITRATE);
            inputs = Items(d, IDC_ENC_INPUT);
            input = Selected(d, IDC_ENC_INPUT);
            standards = Items(d, IDC_ENC_STANDARD);
            standard = Selected(d, IDC_ENC_STANDARD);
            bitrates = Items(d, IDC_ENC_BITRATE_LIST);
            button = Text(d, IDC_ENC_SNAP_BUTTON);
            field = Text(d, IDC_ENC_SNAP_FILE);
            ok = Text(d, IDOK);
            volume = (int)SendDlgItemMessageA(d, IDC_ENC_VOLUME, TBM_GETPOS, 0, 0);
            treble = (int)SendDlgItemMessageA(d, IDC_ENC_TREBLE, TBM_GETPOS, 0, 0);
            bass = (int)SendDlgItemMessageA(d, IDC_ENC_BASS, TBM_GETPOS, 0, 0);
            custom = GetDlgItem(d, IDC_ENC_CUSTOM) != nullptr;
        });
        const char* name = c.stored ? c.stored : "null";
        // 0 is the result of Escape, which Run posts here, and -2 would mean the dialog never
        // showed. With either of them wrong, the values collected would mean nothing.
        ASSERT_EQ(0, r) << name;
        EXPECT_EQ(c.shown, format) << name;
        EXPECT_EQ(kCaption, title);
        EXPECT_EQ("OK", ok);
        // The field is checked where the format allows a single rate: VCD's 1.152 is shown as
        // "1.15".
        if (c.edit) {
            EXPECT_EQ(c.edit, edit) << name;
        }
        EXPECT_EQ((std::vector<std::string>{"Tuner", "Composite", "SVideo"}), inputs);
        EXPECT_EQ("Composite", input);
        EXPECT_EQ(6u, standards.size());
        // Opening the dialog already stores the input and standard it shows, so the file is
        // compared with the screen although Escape ended the dialog.
        EXPECT_EQ(Key("QL5840.Param", "Standard"), standard);
        EXPECT_EQ("Composite", Key("QL5840.Param", "Source"));
        EXPECT_EQ("Composite", Key("QL5840.Prdef", "Source"));
        EXPECT_FALSE(bitrates.empty());
        EXPECT_EQ("BMP", button);
        EXPECT_EQ("KS001.BMP", field);
        EXPECT_EQ(55, volume); // inverted: 255 - 200
        // The expected bars are 15 minus the stored values: treble 3 gives 12 and bass 12 gives 3.
        EXPECT_EQ(12, treble);
        EXPECT_EQ(3, bass);
        EXPECT_FALSE(custom) << "no " ENC_CUSTOM_PROGRAM " in the program folder";
    }
    // The tuner selected on the air band; the list follows the enabled sources.
    sourceState.tvSource = TV_SOURCE_TUNER_ANTENNA;
    // With composite off the list has to close up and not leave a gap. The tuner entry now comes
    // from the antenna source and is stored the same way.
    sourceState.vfwComposite = 0;
    std::vector<std::string> inputs;
    std::string input;
    Run([&](HWND d) {
        inputs = Items(d, IDC_ENC_INPUT);
        input = Selected(d, IDC_ENC_INPUT);
    });
    EXPECT_EQ((std::vector<std::string>{"Tuner", "SVideo"}), inputs);
    EXPECT_EQ("Tuner", input);
    EXPECT_EQ("Tuner", Key("QL5840.Param", "Source"));
}

TEST_F(EncSetup, Mpeg2ListEndsAtTheClampedTop)
{
    struct Case {
        const char* maxBps;
        const char* last;
    };
    // The stored maximum is kept within 10 to 15: 20 gives 15.00, 8 gives 10.00 and a missing key
    // 15.00. The list climbs from 2.60 in steps of 0.20, so with 12.5 it ends at 12.40, because
    // the next entry, 12.60, would be too high.
    const Case cases[] = {{"20", "15.00"}, {"8", "10.00"}, {"12.5", "12.40"}, {nullptr, "15.00"}};
    for (const Case& c : cases) {
        Put("QL5840", "Format", kMpeg2);
        Put("QL5840", "MPEG2_MAX_BPS", c.maxBps);
        std::vector<std::string> items;
        Run([&](HWND d) { items = Items(d, IDC_ENC_BITRATE_LIST); });
        ASSERT_FALSE(items.empty());
        EXPECT_EQ("2.60", items.front()) << (c.maxBps ? c.maxBps : "none");
        EXPECT_EQ(c.last, items.back()) << (c.maxBps ? c.maxBps : "none");
    }
}

// The maker text decides the sampling list; a VCD format leaves one entry in each audio list and a fixed bit
// rate.
TEST_F(EncSetup, VcdFixesRateAndAudio)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    // The size is the 12 characters of the text and its terminating zero, as a REG_SZ value needs.
    // The name inside it is what adds 32.0K Hz to the DVD list.
    RegSetValueExA(key, "Company", 0, REG_SZ, (const BYTE*)"Hal Vern Ltd", 13);
    RegCloseKey(key);
    Put("QL5840", "Format", kDvd);
    std::vector<std::string> samplingsDvd, ratesDvd, samplings, rates, list;
    std::string edit, rate, sampling;
    bool vbr = true;
    Run([&](HWND d) {
        samplingsDvd = Items(d, IDC_ENC_AUDIO_SAMPLES);
        ratesDvd = Items(d, IDC_ENC_AUDIO_BITRATE);
        // VBR is switched on first, so that the change to VCD has something to clear.
        Click(d, IDC_ENC_VBR);
        Pick(d, IDC_ENC_FORMAT, kVcd);
        samplings = Items(d, IDC_ENC_AUDIO_SAMPLES);
        rates = Items(d, IDC_ENC_AUDIO_BITRATE);
        list = Items(d, IDC_ENC_BITRATE_LIST);
        edit = Text(d, IDC_ENC_BITRATE);
        rate = Selected(d, IDC_ENC_AUDIO_BITRATE);
        sampling = Selected(d, IDC_ENC_AUDIO_SAMPLES);
        vbr = IsChecked(d, IDC_ENC_VBR);
    });
    EXPECT_EQ((std::vector<std::string>{"44.1K Hz", "48.0K Hz", "32.0K Hz"}), samplingsDvd);
    EXPECT_EQ(11u, ratesDvd.size());
    EXPECT_EQ((std::vector<std::string>{"44.1K Hz"}), samplings);
    EXPECT_EQ((std::vector<std::string>{"224"}), rates);
    // One entry is left because the range starts and ends at 1.152; two decimals make it "1.15".
    EXPECT_EQ((std::vector<std::string>{"1.15"}), list);
    EXPECT_EQ("1.15", edit);
    EXPECT_EQ("224", rate);
    EXPECT_EQ("44.1K Hz", sampling);
    EXPECT_FALSE(vbr) << "the VCD format clears VBR";
}

TEST_F(EncSetup, DvdToSvcdAndBackRestoresTheDvdValues)
{
    Put("QL5840", "Format", kDvd);
    std::string svcdEdit, edit, rate, sampling, listPick, afterList, afterRate;
    std::vector<std::string> svcdList;
    bool vbr = false, cbrAfter = false;
    Run([&](HWND d) {
        // These four settings differ from what SVCD allows or fixes, so finding them again after
        // the way back shows they were remembered and not just left in place.
        SetDlgItemTextA(d, IDC_ENC_BITRATE, "7.40");
        Click(d, IDC_ENC_VBR);
        Pick(d, IDC_ENC_AUDIO_BITRATE, "192");
        Pick(d, IDC_ENC_AUDIO_SAMPLES, "48.0K Hz");
        Pick(d, IDC_ENC_FORMAT, kSvcd);
        svcdEdit = Text(d, IDC_ENC_BITRATE);
        svcdList = Items(d, IDC_ENC_BITRATE_LIST);
        Pick(d, IDC_ENC_FORMAT, kDvd);
        edit = Text(d, IDC_ENC_BITRATE);
        vbr = IsChecked(d, IDC_ENC_VBR);
        rate = Selected(d, IDC_ENC_AUDIO_BITRATE);
        sampling = Selected(d, IDC_ENC_AUDIO_SAMPLES);
        listPick = Selected(d, IDC_ENC_BITRATE_LIST);
        // The list's pick goes through the limit into the field; VBR above 10 is cut to 10.
        Pick(d, IDC_ENC_BITRATE_LIST, "9.80");
        afterList = Text(d, IDC_ENC_BITRATE);
        // Typing into the field does not limit the value by itself; the click on VBR is what cuts
        // 12.00 to 10.00.
        SetDlgItemTextA(d, IDC_ENC_BITRATE, "12.00");
        Click(d, IDC_ENC_VBR);
        afterRate = Text(d, IDC_ENC_BITRATE);
        Click(d, IDC_ENC_CBR);
        cbrAfter = IsChecked(d, IDC_ENC_CBR);
    });
    EXPECT_EQ((std::vector<std::string>{"2.00", "2.10", "2.20", "2.30", "2.40", "2.50", "2.60"}), svcdList);
    // 7.40 lies above the SVCD range, so the field must have been changed. The test asks for a
    // value within the range and does not fix which one.
    const double svcd = atof(svcdEdit.c_str());
    EXPECT_TRUE(svcd >= 2.0 && svcd <= 2.6) << svcdEdit;
    EXPECT_EQ("7.40", edit);
    EXPECT_TRUE(vbr);
    EXPECT_EQ("192", rate);
    EXPECT_EQ("48.0K Hz", sampling);
    // The list follows the restored field: it starts at 3.00 and climbs by 0.20, so 7.40 is one of
    // its entries and can be selected.
    EXPECT_EQ("7.40", listPick);
    EXPECT_EQ("9.80", afterList);
    EXPECT_EQ("10.00", afterRate);
    EXPECT_TRUE(cbrAfter);
}

// Escape keeps the file as it was, but for the keys written while the dialog was open: the inputs' source and
// standard and the gain control switch. The sound keeps the bars' last positions.
TEST_F(EncSetup, EscapeWritesOnlyWhatActedAtOnce)
{
    Put("QL5840", "Format", kDvd);
    Put("QL5840", "Bitrate", "6.00");
    Put("QL5840", "File", "C:\\TV\\KEEP.MPG");
    Put("QL5840", "GainControlFix", "1");
    Put("QL5840.Param", "Format", kDvd);
    Put("QL5840.Prdef", "Format", kDvd);
    Put("VFW", "FullScreenInit", "0");
    // Read after the values above are stored, so whatever differs later was written while the
    // dialog ran.
    const IniKeys before = ReadKeys();
    const INT_PTR r = Run([&](HWND d) {
        Pick(d, IDC_ENC_INPUT, "SVideo");
        Pick(d, IDC_ENC_STANDARD, "PAL_N");
        // The switch was stored as 1, so one click turns it off and the file has to hold 0 at
        // once.
        Click(d, IDC_ENC_GAIN_FIX);
        // From here to the snapshot name, the changes are of the kind only OK stores. None of them
        // may be found in the file or in the settings afterwards.
        SetDlgItemTextA(d, IDC_ENC_BITRATE, "9.00");
        Click(d, IDC_ENC_START_FULL);
        Click(d, IDC_ENC_SW_DECODER);
        SetDlgItemTextA(d, IDC_ENC_SNAP_FILE, "C:\\SNAP\\NEW.BMP");
        SendDlgItemMessageA(d, IDC_ENC_VOLUME, TBM_SETPOS, TRUE, 100);
        // Moving the bar by message does not tell its parent, so the scroll message a user's drag
        // would cause is sent as well. Without it the volume would keep its old value.
        SendMessageA(d, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 100), (LPARAM)GetDlgItem(d, IDC_ENC_VOLUME));
        SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(0, r);
    const IniKeys after = ReadKeys();
    // Both standard keys are allowed because the dialog opens on Composite and is then moved to
    // SVideo, and the standard is kept separately for each input.
    const std::vector<std::string> allowed = {
        "QL5840.Param/Source", "QL5840.Param/Standard", "QL5840.Prdef/Source", "QL5840.Prdef/Standard",
        "QL5840/GainControlFix", "QL5840/StdComposite", "QL5840/StdSVideo"};
    std::map<std::string, std::string> changed;
    // The comparison runs both ways: this loop finds keys that are new or have another value, and
    // the next one finds keys that have gone.
    for (const auto& k : after) {
        auto b = before.find(k.first);
        if (b == before.end() || b->second != k.second)
            changed[k.first] = k.second;
    }
    for (const auto& k : before) {
        if (!after.count(k.first))
            changed[k.first] = "<removed>";
    }
    for (const auto& k : changed) {
        EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), k.first))
            << k.first << "=" << k.second << " written by Escape";
    }
    EXPECT_EQ("0", Key("QL5840", "GainControlFix"));
    EXPECT_EQ("SVideo", Key("QL5840.Param", "Source"));
    EXPECT_EQ("PAL_N", Key("QL5840.Param", "Standard"));
    EXPECT_EQ("PAL_N", Key("QL5840", "StdSVideo"));
    EXPECT_EQ(kDvd, Key("QL5840.Param", "Format"));
    // The bar is upside down, so its position 100 means a volume of 255 - 100 = 155.
    EXPECT_EQ(155, soundState.avVolume);
    EXPECT_EQ(0, recordState.qlDecoderSW);
    EXPECT_STREQ("KS001.BMP", captureFiles.vfwBMPfile);
}

// OK: the eight keys into both sections alike, [QL5840] without VBR, and the encoder files rewritten.
TEST_F(EncSetup, OkWritesTheEightKeysAndRewritesTheEncoderFiles)
{
    // The test starts from DVD and a recording name with the wrong extension, so the VCD values
    // and the ".MPG" name expected below can only come from the dialog.
    Put("QL5840", "Format", kDvd);
    Put("QL5840", "File", "C:\\TV\\REC.AVI");
    Run([&](HWND d) {
        Pick(d, IDC_ENC_FORMAT, kVcd);
        Pick(d, IDC_ENC_STANDARD, "NTSC");
        Click(d, IDC_ENC_SW_DECODER);
        Click(d, IDC_ENC_MPG_AUTOINC);
        Click(d, IDC_ENC_START_FULL);
        // The second argument runs the whole form, which is needed here because the encoder files
        // are checked as well as the keys.
        SendMessageA(d, WM_COMMAND, IDOK, 0);
    }, true);
    const std::map<std::string, std::string> expected = {
        {"Bitrate", "1.15"},     {"Format", kVcd},       {"Source", "Composite"},
        {"Standard", "NTSC"},    {"File", "C:\\TV\\REC.MPG"}, {"VBR", "0"},
        {"AudioBitrate", "224"}, {"AudioSamples", "44.1K Hz"}};
    for (const auto& k : expected) {
        EXPECT_EQ(k.second, Key("QL5840.Param", k.first.c_str())) << k.first;
        EXPECT_EQ(k.second, Key("QL5840.Prdef", k.first.c_str())) << k.first;
        // VBR is left out because [QL5840] does not get that key from OK; the other seven have to
        // match in all three sections.
        if (k.first != "VBR") {
            EXPECT_EQ(k.second, Key("QL5840", k.first.c_str())) << k.first;
        }
    }
    EXPECT_EQ("1", Key("QL5840", "DecoderSW"));
    EXPECT_EQ("1", Key("QL5840", "AutoInc"));
    EXPECT_EQ("0", Key("QL5840", "AVSplit"));
    EXPECT_EQ("1", Key("VFW", "FullScreenInit"));
    // The encoder files: a 352 x 240 sequence header, written after OK.
    const std::vector<int> words = Words(ENC_HDR_FILE_PATH);
    // Four words are needed to reach the height, so a shorter file stops the test before it reads
    // past the end.
    ASSERT_GE(words.size(), 4u);
    // The first two words are the MPEG sequence header's start code, 00 00 01 B3. A width and a
    // height of 12 bits each follow.
    EXPECT_EQ(0x0000, words[0]);
    EXPECT_EQ(0x01B3, words[1]);
    // 352 is 0x160 and 240 is 0x0F0, so the 24 bits are 16 00 F0. The width is the upper 12 bits
    // of the third word, 0x1600. The height joins that word's last 4 bits, 0, to the next word's
    // upper byte, 0xF0.
    EXPECT_EQ(352, words[2] >> 4);
    EXPECT_EQ(240, ((words[2] & 15) << 8) | (words[3] >> 8));
    EXPECT_TRUE(testsupport::FileExists(ENC_PAR_FILE_PATH));
}

// A snapshot name without its extension is shown corrected and the dialog stays; the second OK is taken.
TEST_F(EncSetup, SnapshotNameWithoutExtensionNeedsASecondOk)
{
    // Both flags start at the opposite of what is expected, so a drive that never ran fails the
    // test.
    bool openAfterFirst = false, openAfterSecond = true;
    std::string shown, jpegButton, jpegField;
    const INT_PTR r = Run([&](HWND d) {
        Click(d, IDC_ENC_SAVE_JPEG);
        jpegButton = Text(d, IDC_ENC_SNAP_BUTTON);
        jpegField = Text(d, IDC_ENC_SNAP_FILE);
        // The second click goes back to BMP, so the name typed next belongs to the BMP file.
        Click(d, IDC_ENC_SAVE_JPEG);
        SetDlgItemTextA(d, IDC_ENC_SNAP_FILE, "C:\\SNAP\\SHOT");
        SendMessageA(d, WM_COMMAND, IDOK, 0);
        // OK was sent and not posted, so the dialog has finished with it by now and the state read
        // here is final.
        openAfterFirst = IsWindow(d) && IsWindowVisible(d);
        shown = Text(d, IDC_ENC_SNAP_FILE);
        SendMessageA(d, WM_COMMAND, IDOK, 0);
        // The closing dialog is taken down by its own thread, which gets a moment to do so before
        // the window is looked at again.
        Sleep(50);
        openAfterSecond = IsWindow(d) && IsWindowVisible(d);
    });
    EXPECT_EQ("JPEG", jpegButton);
    EXPECT_EQ("KS001.JPG", jpegField);
    EXPECT_TRUE(openAfterFirst);
    EXPECT_EQ("C:\\SNAP\\SHOT.BMP", shown);
    EXPECT_FALSE(openAfterSecond);
    // 1 is the result of OK. The 0 of Escape would mean the second OK was not taken and Run had to
    // close the dialog.
    EXPECT_EQ(1, r);
    EXPECT_STREQ("C:\\SNAP\\SHOT.BMP", captureFiles.vfwBMPfile);
    // The JPEG name follows the BMP name even though JPEG snapshots are off, so switching over
    // later keeps the same folder and base name.
    EXPECT_STREQ("C:\\SNAP\\SHOT.JPG", captureFiles.vfwJPGfile);
    EXPECT_EQ(0, captureFiles.vfwBmp2Jpeg);
}

// ---- the running program ----

class EncSetupProgram : public tvtest::TvmainTest
{
};

TEST_F(EncSetupProgram, VideoSetupOpensTheDialogAndOkApplies)
{
    ScopedFile hdr(ENC_HDR_FILE_PATH);
    const std::string dir = MakeFolder("encsetup", true);
    auto tv = Launch(dir);
    ASSERT_TRUE(tv);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // Posted, because the command opens a modal dialog: a sent message could keep this test
    // waiting until the dialog closed, and nobody would be left to close it.
    PostMessageA(panel, WM_COMMAND, IDM_VIDEO_SETUP, 0);
    HWND dialog = testsupport::WaitForWindow("#32770", kCaption);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kDvd, Selected(dialog, IDC_ENC_FORMAT));
    // The dialog belongs to another process here. That works because the entries are read as wide
    // text and the selection is made by plain messages.
    ASSERT_TRUE(Pick(dialog, IDC_ENC_FORMAT, kHalf));
    // The list is rebuilt by the time Pick returns, since the notification is sent. Its ends are
    // HalfD1's own range and not DVD's 3.00 to 10.00.
    EXPECT_EQ("1.50", Items(dialog, IDC_ENC_BITRATE_LIST).front());
    EXPECT_EQ("5.00", Items(dialog, IDC_ENC_BITRATE_LIST).back());
    if (getenv("ENCSETUP_HOLD_MS")) // time for a screenshot of the open dialog
        Sleep((DWORD)atoi(getenv("ENCSETUP_HOLD_MS")));
    // Posted, so the wait below follows the closing of the window and not the return of a call
    // into the other process.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testsupport::WaitForWindowGone(dialog));
    const std::string fm = Win("MVNTVFM.INI");
    EXPECT_EQ(kHalf, testsupport::IniFileValue(fm, "QL5840.Param", "Format"));
    EXPECT_EQ(kHalf, testsupport::IniFileValue(fm, "QL5840.Prdef", "Format"));
    // The encoder files follow: 352 pixels wide.
    std::vector<int> words;
    const DWORD start = GetTickCount();
    // The other process writes the encoder files after its dialog has gone, so they are read again
    // every 50 ms for up to 10 seconds.
    while (GetTickCount() - start < 10000) {
        words = Words(ENC_HDR_FILE_PATH);
        // The size is tested first, because the file may be missing or half written when it is
        // read.
        if (words.size() >= 3 && (words[2] >> 4) == 352)
            break;
        Sleep(50);
    }
    // Checked again after the loop, which also ends when the time runs out; the index below would
    // otherwise go past the end.
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(352, words[2] >> 4);
    EXPECT_EQ(0, tv->PowerOff());
}

} // namespace
