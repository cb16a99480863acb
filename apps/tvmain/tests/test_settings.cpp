/*
 * Checks how the tuner program's settings travel between two INI files, the program's MVNTV.INI
 * and the shared MVNTVFM.INI, and the global state structures. The fixture gives a test both files
 * and a reset state; a test then writes file bodies with Tv and Fm, runs DesktopIni(1) to load or
 * DesktopIni(2) to save, and compares the globals or reads the keys back with TvKey and FmKey.
 * Where both files hold a setting, the program's own value generally wins and the shared one
 * serves as its default, while some shared keys act as switches that overrule it. The state is
 * global, so tests that load several bodies call AppStateReset before the next one.
 */
#include "panel/panel.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "settings/settings.h"
#include "suite/ini.h"
#include "suite/tvcommands.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace testsupport;

namespace
{

// The two settings files of the Windows folder, emptied for each test and put back afterwards.
class SettingsTest : public ::testing::Test
{
  protected:
    // The file members are constructed before SetUp runs, so both settings files are already
    // prepared when the state is reset here.
    void SetUp() override
    {
        // The settings live in globals that outlast the fixture object; without the reset a value
        // set by one test would show up in the next, because a missing key can leave a setting as
        // it is.
        AppStateReset();
        // The default snapshot names are built from the current directory, so the expected paths
        // have to be taken at run time.
        GetCurrentDirectoryA(sizeof(curDir_), curDir_);
    }
    // An empty body stands for a file without keys, which is how the tables below express that a
    // file contributes nothing.
    void Tv(const std::string& body) { WriteFileBytes(tv_.path(), body); }
    void Fm(const std::string& body) { WriteFileBytes(fm_.path(), body); }
    static std::string Key(const char* file, const char* section, const char* key)
    {
        char buf[512] = "";
        GetPrivateProfileStringA(section, key, "<none>", buf, sizeof(buf), file);
        return buf;
    }
    static std::string TvKey(const char* section, const char* key) { return Key("MVNTV.INI", section, key); }
    static std::string FmKey(const char* section, const char* key)
    {
        return Key("MVNTVFM.INI", section, key);
    }
    // Counts the log lines whose text matches exactly. The text starts after the first equals
    // sign, so whatever key stands before it is ignored and the text may itself contain equals
    // signs: in "3=MTS State = 0" the compared part is "MTS State = 0".
    static int LogCount(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : ReadLines(ExeDir() + "\\ERRMSG.INI")) {
            size_t eq = line.find('=');
            if (eq != std::string::npos && line.substr(eq + 1) == text)
                n++;
        }
        return n;
    }

    // Held as members so that their destructors run at the end of the test even when an assertion
    // has failed.
    ScopedFile tv_{WinDirFile("MVNTV.INI")};
    ScopedFile fm_{WinDirFile("MVNTVFM.INI")};
    char curDir_[MAX_PATH];
};

// Loads from empty files, checks the state, then saves and checks the text of the keys. The keys
// that the load itself writes are checked before the save, since afterwards it could not be told
// which of the two had written them.
TEST_F(SettingsTest, NoFilesGiveTheDefaultsAndTheSaveWritesThemAnew)
{
    DesktopIni(1);
    EXPECT_EQ(4, sourceState.tvSource);
    EXPECT_EQ(4, sourceState.tvType);
    EXPECT_EQ(1, panelState.remoteOn);
    EXPECT_EQ(112, soundState.avVolume);
    EXPECT_EQ(8, soundState.avTreble);
    EXPECT_EQ(8, soundState.avBass);
    EXPECT_EQ(1, videoState.vfwOSD);
    EXPECT_EQ(160, pictureState.vfwBrightness);
    EXPECT_EQ(160, pictureState.vfwContrast);
    EXPECT_EQ(128, pictureState.vfwSaturation);
    EXPECT_EQ(128, pictureState.vfwHue);
    EXPECT_EQ(1, videoState.vfwForceRatio);
    EXPECT_EQ(0, videoState.vfwForceFullScreen);
    EXPECT_EQ(0, videoState.vfwPictureMode);
    EXPECT_EQ(3, videoState.vfwRedraw);
    EXPECT_EQ(1, videoState.tvFrame);
    EXPECT_EQ(17, pictureState.tvColor);
    EXPECT_EQ(1, panelState.tvOnTop);
    EXPECT_EQ(160, videoState.framePos.x);
    EXPECT_EQ(120, videoState.framePos.y);
    EXPECT_EQ(320, videoState.framePos.width);
    EXPECT_EQ(240, videoState.framePos.height);
    EXPECT_EQ(4061, videoState.tvSlideMode);
    EXPECT_STREQ("C:\\ZI2000.AVI", captureFiles.vfwAVIfile);
    EXPECT_EQ(std::string(curDir_) + "\\KS001.BMP", captureFiles.vfwBMPfile);
    EXPECT_EQ(std::string(curDir_) + "\\KS001.JPG", captureFiles.vfwJPGfile);
    EXPECT_EQ(2, captureFiles.snapEditMode);
    EXPECT_EQ(1, recordState.vfwRecordingTimer);
    EXPECT_EQ(1, recordState.vfwPlayOnTheFly);
    EXPECT_EQ(1, recordState.vfwRecordOnTheFly);
    EXPECT_EQ(0, soundState.tvMtsMode);
    EXPECT_EQ(1, panelState.tvMiniRemote);
    EXPECT_EQ(0, tvLogical);
    EXPECT_EQ(9, tuningState.tvAirChannel);
    EXPECT_EQ(10, tuningState.tvCableChannelPrev);
    EXPECT_EQ(1, tuningState.tvCableLogical);
    // With source 4 and logical numbering off, the current channel comes from the cable band's
    // plain channel, not from its logical channel 1.
    EXPECT_EQ(9, tvChannel); // the cable band's channel
    EXPECT_EQ(27, tuningState.tvDualBand2CH);
    // Keys the load writes back.
    EXPECT_EQ("4", TvKey("VFW", "Source"));
    EXPECT_EQ("4", TvKey("VFW", "InitSource"));
    EXPECT_EQ("4", TvKey("VFW", "TVtype"));
    EXPECT_EQ("3", TvKey("VFW", "Redraw"));
    // Three defaults go to the shared file, not to the program's own.
    EXPECT_EQ("0", FmKey("TV", "SortSignal"));
    EXPECT_EQ("1", FmKey("TV", "SetStandardLLBG"));
    EXPECT_EQ("27", FmKey("TV", "DualBand2CH"));

    // Nothing has been changed since the load, so the table lists what a save writes for pure
    // defaults, including keys that no file held before.
    DesktopIni(2);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } saved[] = {
        {"VFW", "OSD", "1"},
        {"VFW", "Brightness", "160"},
        {"VFW", "Contrast", "160"},
        {"VFW", "Saturation", "128"},
        {"VFW", "Hue", "128"},
        {"VFW", "ForceFullScreen", "0"},
        {"VFW", "ForceRatio", "1"},
        {"VFW", "AVIinc", "0"},
        {"VFW", "BMPinc", "0"},
        {"VFW", "Preview", "0"},
        {"VFW", "AVIfile", "C:\\ZI2000.AVI"},
        {"VFW", "Bmp2Jpeg", "0"},
        {"TV", "SlideMode", "4061"},
        {"AV", "Volume", "112"},
        {"AV", "Treble", "8"},
        {"AV", "Bass", "8"},
        {"TV", "OnTop", "1"},
        {"TV", "Logical", "0"},
        {"TV", "Channel", "9"},
        {"TV", "Remote", "1"},
        {"TV", "Frame", "1"},
        {"TV", "Color", "17"},
        {"TV", "AirChannel", "9"},
        {"TV", "AirChannelPrev", "10"},
        {"TV", "AirLogical", "1"},
        {"TV", "CableChannel", "9"},
        {"TV", "CableChannelPrev", "10"},
        {"TV", "CableLogical", "1"},
        {"TV", "MTS", "0"},
        {"VFW", "Source", "4"},
        {"VFW", "RecordingTimer", "1"},
        {"VFW", "RecordingRemote", "0"},
        {"VFW", "PlaybackRemote", "0"},
        {"VFW", "PlaybackTimer", "0"},
        {"VFW", "ShowMTS", "0"},
    };
    for (auto& s : saved)
        EXPECT_EQ(s.value, TvKey(s.section, s.key)) << s.section << " " << s.key;
    // Kept out of the table because its value depends on the current directory.
    EXPECT_EQ(std::string(curDir_) + "\\KS001.BMP", TvKey("VFW", "BMPfile"));
    EXPECT_EQ("0", FmKey("VFW", "BetterQuality"));
}

// Source 4 is the cable tuner and 5 the air tuner. With Cable=0 in the shared file the load turns
// 4 into 5 for both the source and the type, and writes the result back to all three keys at once,
// without waiting for a save.
TEST_F(SettingsTest, RefusedCableTunerFallsBackToAirAndIsLoggedOnce)
{
    Tv("[VFW]\r\nSource=4\r\nTVtype=4\r\n");
    Fm("[Source]\r\nCable=0\r\nAir=1\r\n");
    // This is the logged text, compared character by character, so it must stay as it is even
    // though it reads like code.
    const std::string line = "vfwSource == TV_SOURCE_TUNER_CABLE && vfwCable == 0";
    // The fixture does not empty the log, so the test compares the count before and after the load
    // instead of expecting exactly one line.
    const int before = LogCount(line);
    DesktopIni(1);
    EXPECT_EQ(5, sourceState.tvSource);
    EXPECT_EQ(5, sourceState.tvType);
    EXPECT_EQ("5", TvKey("VFW", "Source"));
    EXPECT_EQ("5", TvKey("VFW", "InitSource"));
    EXPECT_EQ("5", TvKey("VFW", "TVtype"));
    EXPECT_EQ(before + 1, LogCount(line));
}

// Source 1 is no tuner and names no band. The type therefore stays at the stored 5 instead of
// following the source or falling back to the default 4.
TEST_F(SettingsTest, NonTunerSourceKeepsTheBand)
{
    Tv("[VFW]\r\nSource=1\r\nTVtype=5\r\n");
    DesktopIni(1);
    EXPECT_EQ(1, sourceState.tvSource);
    EXPECT_EQ(5, sourceState.tvType);
    EXPECT_EQ("5", TvKey("VFW", "TVtype"));
}

// Volume ends at 255, treble and bass at 15. A negative number also lands on the upper limit, not
// on 0: Bass=-1 gives 15 and Volume=-5 gives 255. In the second row the program's Volume=50 beats
// the shared 300, and bass, found in neither file, takes its default 8.
TEST_F(SettingsTest, SoundValuesAreLimited)
{
    struct {
        const char* fm;
        const char* tv;
        int volume, treble, bass;
    } cases[] = {
        {"Volume=300\r\nTreble=20\r\nBass=-1\r\n", "", 255, 15, 15}, // the program takes the FM values
        {"Volume=300\r\n", "[AV]\r\nVolume=50\r\nTreble=3\r\n", 50, 3, 8},
        {"", "[AV]\r\nVolume=-5\r\nBass=16\r\n", 255, 8, 15},
        {"Volume=99999999999\r\n", "", 255, 8, 8}, // beyond 32 bits: saturated, then limited
        {"Volume=abc\r\n", "", 0, 8, 8},           // not a number reads as 0, as the profile functions do
    };
    // Both files are rewritten for each row, also with an empty body, so that no key of the
    // previous row can supply a value.
    for (auto& c : cases) {
        AppStateReset();
        Fm(std::string("[AV]\r\n") + c.fm);
        Tv(c.tv);
        DesktopIni(1);
        EXPECT_EQ(c.volume, soundState.avVolume) << c.fm << "|" << c.tv;
        EXPECT_EQ(c.treble, soundState.avTreble) << c.fm << "|" << c.tv;
        EXPECT_EQ(c.bass, soundState.avBass) << c.fm << "|" << c.tv;
    }
}

// The Def values are not clamped as the sound values are: one outside the range is replaced by
// 128, so both 300 and -1 give 128 while 200 stands. A missing one, here the saturation, is 128
// too.
TEST_F(SettingsTest, PictureValuesAndTheirDefaults)
{
    Fm("[VFW]\r\nDefContrast=300\r\nDefBrightness=-1\r\nDefHue=200\r\n");
    Tv("[VFW]\r\nBrightness=77\r\n");
    pictureState.vfwContrast = 99; // a key that is missing keeps the value the setting has
    DesktopIni(1);
    EXPECT_EQ(128, pictureState.vfwDefContrast);
    EXPECT_EQ(128, pictureState.vfwDefBrightness);
    EXPECT_EQ(200, pictureState.vfwDefHue);
    EXPECT_EQ(128, pictureState.vfwDefSaturation);
    EXPECT_EQ(77, pictureState.vfwBrightness);
    EXPECT_EQ(99, pictureState.vfwContrast);
}

// The mode is stored as a menu command number from 4061 to 4064. Numbers beyond either end go to
// the nearer end, so 5000 becomes 4064, and a negative one becomes 4061, unlike the sound values,
// where it gives the maximum.
TEST_F(SettingsTest, SlideModeIsLimitedToItsMenuCommands)
{
    struct {
        const char* value;
        int mode;
    } cases[] = {{"5000", 4064}, {"0", 4061}, {"4062", 4062}, {"-4062", 4061}};
    for (auto& c : cases) {
        AppStateReset();
        Tv(std::string("[TV]\r\nSlideMode=") + c.value + "\r\n");
        DesktopIni(1);
        EXPECT_EQ(c.mode, videoState.tvSlideMode) << c.value;
    }
}

// The shared MTS key says whether the card can switch sound modes; the program's MTS key holds the
// mode. With the switch at 0 or missing the mode is 0 whatever was stored. With it at 1 a stored 9
// is kept, while 5 or no value at all becomes 2.
TEST_F(SettingsTest, SoundModeNeedsTheCardsSwitch)
{
    struct {
        const char* fmMts;
        const char* tvMts;
        int mode;
        int mtsButtonDy; // the load leaves the button where it is: the start-up moves it, once
    } cases[] = {
        {"1", "5", 2, 0}, {"1", "9", 9, 0}, {"1", nullptr, 2, 0}, {"0", "9", 0, 0}, {nullptr, "4", 0, 0},
    };
    for (auto& c : cases) {
        AppStateReset();
        Fm(c.fmMts ? std::string("[TV]\r\nMTS=") + c.fmMts + "\r\n" : "");
        Tv(c.tvMts ? std::string("[TV]\r\nMTS=") + c.tvMts + "\r\n" : "");
        DesktopIni(1);
        EXPECT_EQ(c.mode, soundState.tvMtsMode)
            << (c.fmMts ? c.fmMts : "-") << "/" << (c.tvMts ? c.tvMts : "-");
        // The button's resting row is 88, and a load must not shift it, however often it runs.
        EXPECT_EQ(88 + c.mtsButtonDy, SkinButtonFind(IDM_MTS)->y);
        // The save writes the mode in use, not the one read: with the switch off, a stored 9 is
        // replaced by 0 in the file.
        DesktopIni(2);
        EXPECT_EQ(std::to_string(c.mode), TvKey("TV", "MTS"));
    }
    // A lower bound is enough, as the log may already hold such lines from earlier runs.
    EXPECT_GE(LogCount("MTS State = 0"), 1);
}

// NoVideo=1 in the shared file makes the save skip the picture, capture file and slide keys.
// Existing ones keep their text, and missing ones such as BMPfile and Preview are not created.
TEST_F(SettingsTest, WithoutVideoTheSaveLeavesPictureFileAndSlideKeysAlone)
{
    const std::string before = "[VFW]\r\nOSD=0\r\nBrightness=11\r\nAVIfile=D:\\X.AVI\r\nBMPinc=7\r\n"
                               "[TV]\r\nSlideMode=4063\r\n";
    Fm("[VFW]\r\nNoVideo=1\r\n");
    Tv(before);
    DesktopIni(1);
    // Each value set here differs from the one in the file, so a key that was written after all
    // would show. The volume is the counter-check: it is not a video setting, and its 33 in the
    // file proves that the save did run.
    videoState.vfwOSD = 1;
    pictureState.vfwBrightness = 200;
    lstrcpyA(captureFiles.vfwAVIfile, "E:\\OTHER.AVI");
    captureFiles.vfwBMPinc = 9;
    videoState.tvSlideMode = 4061;
    soundState.avVolume = 33;
    DesktopIni(2);
    EXPECT_EQ("0", TvKey("VFW", "OSD"));
    EXPECT_EQ("11", TvKey("VFW", "Brightness"));
    EXPECT_EQ("D:\\X.AVI", TvKey("VFW", "AVIfile"));
    EXPECT_EQ("7", TvKey("VFW", "BMPinc"));
    EXPECT_EQ("<none>", TvKey("VFW", "BMPfile"));
    EXPECT_EQ("<none>", TvKey("VFW", "Preview"));
    EXPECT_EQ("4063", TvKey("TV", "SlideMode"));
    EXPECT_EQ("33", TvKey("AV", "Volume"));
}

// The JPG name is the BMP name with its extension exchanged, in the same folder; it has no key of
// its own here.
TEST_F(SettingsTest, SnapshotFileNames)
{
    Tv("[VFW]\r\nBMPfile=D:\\PICS\\SNAP.BMP\r\nAVIfile=D:\\CAP.AVI\r\n");
    Fm("[VFW]\r\nBmp2Jpeg=1\r\n");
    DesktopIni(1);
    EXPECT_STREQ("D:\\PICS\\SNAP.BMP", captureFiles.vfwBMPfile);
    EXPECT_STREQ("D:\\PICS\\SNAP.JPG", captureFiles.vfwJPGfile);
    EXPECT_STREQ("D:\\CAP.AVI", captureFiles.vfwAVIfile);
    EXPECT_EQ(1, captureFiles.vfwBmp2Jpeg); // the program's own key defaults to the shared one

    AppStateReset();
    // Only the program's file is rewritten, so the shared Bmp2Jpeg=1 is still there and the 0 read
    // below shows that the program's own key wins over it.
    Tv("[VFW]\r\nBmp2Jpeg=0\r\nBMPfile=" + std::string(300, 'x') + "\r\n");
    DesktopIni(1);
    EXPECT_EQ(0, captureFiles.vfwBmp2Jpeg);
    EXPECT_EQ(255u, strlen(captureFiles.vfwBMPfile)); // a longer name is cut to its 255 characters
    EXPECT_EQ(255u, strlen(captureFiles.vfwJPGfile));
}

// The chip name is compared as a whole without regard to case: "s3 prosavage" forces full screen
// over the user's 0, the longer name with DDR does not. The driver version is compared with case,
// so V3.08 switches the preview copy on and v3.08 does not. BetterQuality gives picture mode 1, or
// 2 together with full screen, and PreviewOnly turns both off.
TEST_F(SettingsTest, DisplayChoices)
{
    struct {
        const char* fm;
        const char* tv;
        int forceFullScreen, pictureMode, copyPreview;
        const char* driverGet;
    } cases[] = {
        {"[AP]\r\nVGA=s3 prosavage\r\n", "[VFW]\r\nForceFullScreen=0\r\n", 1, 0, 0, "<none>"},
        {"[AP]\r\nVGA=S3 ProSavage DDR\r\n", "[VFW]\r\nForceFullScreen=0\r\n", 0, 0, 0, "<none>"},
        {"[VFW]\r\nPreviewOnly=1\r\nForceFullScreen=1\r\nBetterQuality=1\r\n", "", 0, 0, 0, "<none>"},
        {"[VFW]\r\nForceFullScreen=1\r\nBetterQuality=1\r\n", "[VFW]\r\nForceFullScreen=1\r\n", 1, 2, 0,
         "<none>"},
        {"[VFW]\r\nBetterQuality=1\r\n", "", 0, 1, 0, "<none>"},
        {"[Brooktree]\r\nDriver=V3.08\r\n", "[VFW]\r\nCopyPreview=0\r\n", 0, 0, 1, "V3.08"},
        {"[Brooktree]\r\nDriver=v3.08\r\n", "[VFW]\r\nCopyPreview=0\r\n", 0, 0, 0, "v3.08"},
    };
    for (auto& c : cases) {
        AppStateReset();
        videoState.previewModeSaved = 1;
        Fm(c.fm);
        Tv(c.tv);
        DesktopIni(1);
        EXPECT_EQ(c.forceFullScreen, videoState.vfwForceFullScreen) << c.fm;
        EXPECT_EQ(c.pictureMode, videoState.vfwPictureMode) << c.fm;
        EXPECT_EQ(c.copyPreview, videoState.vfwCopyPreview) << c.fm;
        // The load copies the Driver value to DriverGet as it was read, whether or not it is the
        // version that matters; without a Driver key nothing is written.
        EXPECT_EQ(c.driverGet, FmKey("Brooktree", "DriverGet")) << c.fm;
    }
    // The S3 chip also forgets the saved preview mode.
    AppStateReset();
    videoState.previewModeSaved = 1;
    Fm("[AP]\r\nVGA=S3 PROSAVAGE\r\n");
    DesktopIni(1);
    EXPECT_EQ(0, videoState.previewModeSaved);
}

// Two loads with opposite switches in the shared file. Redraw=0 is replaced by 3 and 5 is kept.
// Logical numbering needs a 1 in both files, and DisablePlaybackTimer=1 overrules the user's
// PlaybackTimer=1.
TEST_F(SettingsTest, RedrawRemoteLogicalAndPlaybackTimer)
{
    Tv("[VFW]\r\nRedraw=0\r\nPlaybackTimer=1\r\n[TV]\r\nRemote=0\r\nLogical=1\r\nAirLogical="
       "30\r\nCableLogical=40\r\n");
    DesktopIni(1);
    EXPECT_EQ("3", TvKey("VFW", "Redraw"));
    EXPECT_EQ(0, panelState.remoteOn);  // the user's switch, read because the card polls
    EXPECT_EQ(0, tvLogical); // the shared file does not offer logical numbering
    EXPECT_EQ(1, recordState.vfwPlaybackTimer);

    AppStateReset();
    Fm("[Remote]\r\nRemote=0\r\n[TV]\r\nLogical=1\r\n[QL5840]\r\nDisablePlaybackTimer=1\r\n");
    Tv("[VFW]\r\nRedraw=5\r\nPlaybackTimer=1\r\nSource=5\r\n[TV]\r\nRemote=1\r\nLogical=1\r\nAirLogical="
       "30\r\n"
       "CableLogical=40\r\n");
    DesktopIni(1);
    EXPECT_EQ("5", TvKey("VFW", "Redraw"));
    EXPECT_EQ(0, panelState.remoteOn); // no polling card: the user's switch is not read
    EXPECT_EQ(1, tvLogical);
    // The two bands have different logical channels, 30 and 40, so the result shows that source 5
    // selected the air band.
    EXPECT_EQ(30, tvChannel); // the air band's logical channel
    EXPECT_EQ(0, recordState.vfwPlaybackTimer);
}

// Loads the same two files twice, once with the full-screen flag and once without, so that the
// differences can come only from the flag.
TEST_F(SettingsTest, FullScreenOnlyUsesTheFixedFrameAndNoOverlays)
{
    Fm("[VFW]\r\nFixPos=1\r\nFixX=10\r\nFixY=20\r\nFixW=300\r\nFixH=200\r\n");
    Tv("[VFW]\r\nOSD=1\r\nForceRatio=2\r\nPosX=1\r\nPosY=2\r\nWidth=400\r\nHeight=300\r\n[TV]\r\nFrame="
       "1\r\n");
    // Has to be set before the load, which consults it while choosing the frame and the overlay
    // settings.
    videoState.fullScreenOnly = 1;
    DesktopIni(1);
    EXPECT_EQ(0, videoState.vfwOSD);
    EXPECT_EQ(0, videoState.vfwForceRatio);
    EXPECT_EQ(0, videoState.tvFrame);
    EXPECT_EQ(10, videoState.framePos.x);
    EXPECT_EQ(20, videoState.framePos.y);
    EXPECT_EQ(300, videoState.framePos.width);
    EXPECT_EQ(200, videoState.framePos.height);

    // The reset clears the flag. FixPos=1 is still in the shared file, yet the frame now comes
    // from PosX and Width, so the fixed frame depends on the flag as well.
    AppStateReset();
    DesktopIni(1);
    EXPECT_EQ(2, videoState.vfwForceRatio);
    EXPECT_EQ(1, videoState.framePos.x);
    EXPECT_EQ(400, videoState.framePos.width);
}

// The air band ends at channel 68 and the cable band at 124; a negative channel becomes 0. The
// first row takes its source from the shared file because the program's file has none. In the last
// row source 0 is no tuner, and the channel still comes from the cable band.
TEST_F(SettingsTest, SourceLoadClampsTheBandsChannel)
{
    struct {
        const char* fm;
        const char* tv;
        int source, channel;
    } cases[] = {
        {"[VFW]\r\nSource=5\r\n", "[TV]\r\nAirChannel=200\r\n", 5, 68},
        {"", "[TV]\r\nCableChannel=200\r\n", 4, 124},
        {"", "[VFW]\r\nSource=0\r\n[TV]\r\nCableChannel=-3\r\n", 0, 0},
    };
    for (auto& c : cases) {
        AppStateReset();
        Fm(c.fm);
        Tv(c.tv);
        // TVsourceIni is called on its own here and picks the current channel from these two
        // fields, so they must be filled first.
        tuningState.tvAirChannel = IniReadInt("TV", "AirChannel", 9, TV_INI);
        tuningState.tvCableChannel = IniReadInt("TV", "CableChannel", 9, TV_INI);
        TVsourceIni(1);
        EXPECT_EQ(c.source, sourceState.tvSource) << c.tv;
        EXPECT_EQ(c.channel, tvChannel) << c.tv;
    }
}

// The items all start checked, so an unchecked one proves that the load cleared it, and a checked
// one that the load left or set it.
TEST_F(SettingsTest, MenuChecksFollowTheSettings)
{
    HMENU menu = CreatePopupMenu();
    const int items[] = {
        IDM_FORCE_FULLSCREEN, IDM_OSD_ONOFF,    IDM_REMOTE_ONOFF, IDM_TV_FRAME, 4061, 4062, 4063, 4064,
        IDM_RATIO_MODE_1,     IDM_RATIO_MODE_2, IDM_MTS};
    for (int id : items)
        AppendMenuA(menu, MF_STRING | MF_CHECKED, id, "x");
    // The load reaches the menu only through this handle, so it must be in place beforehand. It is
    // cleared again before the menu is destroyed, because the global outlives this test.
    panelState.hMenuPopup = menu;
    Tv("[VFW]\r\nOSD=0\r\nForceRatio=2\r\n[TV]\r\nFrame=3\r\nSlideMode=4063\r\n");
    DesktopIni(1);
    // For an item that does not exist GetMenuState returns -1, which has the check bit set too.
    // The removed sound-mode item is therefore compared with -1 directly and not through this
    // helper.
    auto checked = [&](int id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    EXPECT_FALSE(checked(IDM_FORCE_FULLSCREEN));
    EXPECT_FALSE(checked(IDM_OSD_ONOFF));
    EXPECT_TRUE(checked(IDM_REMOTE_ONOFF));
    EXPECT_FALSE(checked(IDM_TV_FRAME)); // 3 counts as no border
    EXPECT_FALSE(checked(4061));
    EXPECT_TRUE(checked(4063));
    EXPECT_FALSE(checked(4064));
    EXPECT_FALSE(checked(IDM_RATIO_MODE_1));
    EXPECT_TRUE(checked(IDM_RATIO_MODE_2));
    EXPECT_EQ((UINT)-1, GetMenuState(menu, IDM_MTS, MF_BYCOMMAND)); // no sound-mode switch: item removed
    panelState.hMenuPopup = nullptr;
    DestroyMenu(menu);
}

// Puts binary junk in front of a real section, followed by a key without a value, a value without
// a key, a section header that is not closed and a last line without a line end. What can be read
// is used, Hue falls back to 128, and the save still adds the missing keys with their defaults.
TEST_F(SettingsTest, DamagedFileGivesDefaultsAndKeepsWhatWasReadable)
{
    std::string junk;
    // As 37 is odd, the formula runs through all 256 byte values before it repeats, zero and line
    // ends included, and 600 bytes cover them more than twice. An opening bracket is replaced by x
    // so that the junk cannot start a section.
    for (int i = 0; i < 600; i++)
        junk += (char)((i * 37 + 11) % 256 == '[' ? 'x' : (i * 37 + 11) % 256);
    Tv(junk +
       "\r\n[VFW]\r\nBrightness=77\r\nHue\r\n=5\r\n[TV\r\nOnTop=0\r\n[AV]\r\nVolume=90" /* cut short */);
    DesktopIni(1);
    EXPECT_EQ(77, pictureState.vfwBrightness);
    EXPECT_EQ(90, soundState.avVolume);
    EXPECT_EQ(128, pictureState.vfwHue);
    DesktopIni(2);
    EXPECT_EQ("77", TvKey("VFW", "Brightness"));
    EXPECT_EQ("90", TvKey("AV", "Volume"));
    EXPECT_EQ("4061", TvKey("TV", "SlideMode"));
    EXPECT_EQ("9", TvKey("TV", "AirChannel"));
}

// Loads and saves once and expects the same text back. The values differ from the defaults, so a
// setting that was dropped on the way and written as its default would be noticed.
TEST_F(SettingsTest, EverySavedValueSurvivesTheNextLoad)
{
    // Without these two switches the load would set the sound mode and logical numbering to 0, and
    // the save would write those zeros over the 8 and the 1.
    Fm("[TV]\r\nMTS=1\r\nLogical=1\r\n");
    Tv("[VFW]\r\nOSD=0\r\nBrightness=1\r\nContrast=2\r\nSaturation=3\r\nHue=4\r\nForceFullScreen=1\r\n"
       "ForceRatio=2\r\nAVIinc=5\r\nBMPinc=6\r\nAVIfile=D:\\A.AVI\r\nBMPfile=D:\\B.BMP\r\nBmp2Jpeg=1\r\n"
       "RecordingTimer=0\r\nRecordingRemote=1\r\nPlaybackRemote=1\r\nPlaybackTimer=1\r\nShowMTS=1\r\nSource="
       "5\r\n"
       "[TV]\r\nSlideMode=4062\r\nOnTop=0\r\nLogical=1\r\nRemote=0\r\nFrame=0\r\nColor=4\r\nAirChannel=11\r\n"
       "AirChannelPrev=12\r\nAirLogical=13\r\nCableChannel=14\r\nCableChannelPrev=15\r\nCableLogical=16\r\n"
       "MTS=8\r\n[AV]\r\nVolume=17\r\nTreble=3\r\nBass=2\r\n");
    DesktopIni(1);
    DesktopIni(2);
    // Channel is the one key here that the input does not contain. It is derived: source 5 selects
    // the air band and Logical=1 its logical channel, 13.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } kept[] = {
        {"VFW", "OSD", "0"},
        {"VFW", "Brightness", "1"},
        {"VFW", "Contrast", "2"},
        {"VFW", "Saturation", "3"},
        {"VFW", "Hue", "4"},
        {"VFW", "ForceFullScreen", "1"},
        {"VFW", "ForceRatio", "2"},
        {"VFW", "AVIinc", "5"},
        {"VFW", "BMPinc", "6"},
        {"VFW", "AVIfile", "D:\\A.AVI"},
        {"VFW", "BMPfile", "D:\\B.BMP"},
        {"VFW", "Bmp2Jpeg", "1"},
        {"VFW", "RecordingTimer", "0"},
        {"VFW", "RecordingRemote", "1"},
        {"VFW", "PlaybackRemote", "1"},
        {"VFW", "PlaybackTimer", "1"},
        {"VFW", "ShowMTS", "1"},
        {"VFW", "Source", "5"},
        {"TV", "SlideMode", "4062"},
        {"TV", "OnTop", "0"},
        {"TV", "Logical", "1"},
        {"TV", "Remote", "0"},
        {"TV", "Frame", "0"},
        {"TV", "Color", "4"},
        {"TV", "AirChannel", "11"},
        {"TV", "AirChannelPrev", "12"},
        {"TV", "AirLogical", "13"},
        {"TV", "CableChannel", "14"},
        {"TV", "CableChannelPrev", "15"},
        {"TV", "CableLogical", "16"},
        {"TV", "MTS", "8"},
        {"TV", "Channel", "13"},
        {"AV", "Volume", "17"},
        {"AV", "Treble", "3"},
        {"AV", "Bass", "2"},
    };
    for (auto& k : kept)
        EXPECT_EQ(k.value, TvKey(k.section, k.key)) << k.section << " " << k.key;
}

} // namespace
