/*
 * Drives the encoder set-up through EncParamInit, EncParamApply and EncParamPreset and checks what
 * reaches the disk, the registry and the process-wide variables. Input goes into the settings file
 * through IniPut or straight into EncParamPreset. Results come back as words of the HDR and PAR
 * files, as registry values and as fields of encParamSet. The TV format source, the MPEG-2 maximum
 * and the motion allocator outlive a single test, so a test that changes one of them relies on the
 * fixture or on its own last lines to put it back.
 */
#include "encparam/encparam.h"
#include "encparam/encsections.h"
#include "encparam/encsettings.h"

#include "enctestsupport.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <process.h>

using namespace testsupport;
using namespace enctest;

namespace
{

// CurrentTVFormat reads this at the moment of the call, so a test picks the format by assigning
// here before EncParamInit. In the start-up test 1 gives 480 lines and 32 gives 576.
int g_tvFormat = 1;
int CurrentTVFormat()
{
    return g_tvFormat;
}

const char* const kThreeKeys[] = {ENC_KEY_KESTRAL, ENC_KEY_QUARLON, ENC_KEY_QUAR_LON};
// The fixture restores only the names listed here. A further value written under the vendor keys
// has to be added, or it would stay in the registry after the tests.
const std::vector<std::string> kVendorValues = {"ParFileName",     "ParFilePath",   "HdrFilePath",
                                                "ApplicationRoot", "ParameterPath", "VideoStandard",
                                                "Audio SampleFreq"};
// Used for the saved audio keys and also for the deletion loop in NoRoomForTheMotionTable, so a
// name added here is covered by both.
const std::vector<std::string> kAudioValues = {"Audio Bitrate", "SamplingFrequency", "SampleFrequency"};

// The fixed parameter folder, its files, the three vendor keys, the audio keys and MVNTVFM.INI as they were
// before the test, put back afterwards.
class EncSettingsTest : public ::testing::Test
{
  protected:
    // Runs after the Scoped members are constructed, so the earlier state is already held when the
    // hooks change. The maximum of 15.0 is what the 20.0 Mbit/s case of the apply test counts on.
    void SetUp() override
    {
        LogClear();
        g_tvFormat = 1;
        EncParamSetTVFormatSource(CurrentTVFormat);
        EncParamSetMpeg2Max(15.0);
        EncParamSetMotionAllocator(nullptr);
        GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
    }
    // Runs before the Scoped members are destroyed. It also covers a test that stopped at a failed
    // ASSERT while its scratch folder was the current directory or its own allocator was set.
    void TearDown() override
    {
        SetCurrentDirectoryA(oldDir_);
        EncParamSetTVFormatSource(nullptr);
        EncParamSetMotionAllocator(nullptr);
        EncParamMotionFree();
    }
    // Leaves File, AudioBitrate and AudioSamples as they are, so the tests about those write them
    // separately.
    void SetParam(const char* format, const char* standard, const char* bitrate, const char* vbr)
    {
        IniPut(ENC_SECTION_PARAM, "Format", format);
        IniPut(ENC_SECTION_PARAM, "Standard", standard);
        IniPut(ENC_SECTION_PARAM, "Bitrate", bitrate);
        IniPut(ENC_SECTION_PARAM, "VBR", vbr);
    }

    char oldDir_[MAX_PATH];
    // Members are destroyed in reverse order of declaration: registry and file objects first, then
    // the folders from the inside out. The order matters because Windows does not remove a folder
    // that still holds something.
    ScopedFolder quarLon_{"C:\\Program Files\\Quar Lon"};
    ScopedFolder root_{ENC_APPLICATION_ROOT};
    ScopedFolder params_{ENC_PARAMETER_FOLDER};
    ScopedFile par_{ENC_PAR_FILE_PATH};
    ScopedFile hdr_{ENC_HDR_FILE_PATH};
    ScopedFile master_{ENC_MASTER_FILE_PATH};
    ScopedFile ini_{WinDirFile("MVNTVFM.INI")};
    ScopedRegValues kestral_{HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, kVendorValues};
    ScopedRegValues quarlon_{HKEY_LOCAL_MACHINE, ENC_KEY_QUARLON, kVendorValues};
    ScopedRegValues quarLonKey_{HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, kVendorValues};
    ScopedRegValues audioApp_{HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, kAudioValues};
    ScopedRegValues audioFilterLM_{HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, kAudioValues};
    ScopedRegValues audioFilterCU_{HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, kAudioValues};
};

// Runs EncParamInit without the two files for each line count, then once more over short marker
// texts. The markers differ from anything the set-up writes, so finding them unchanged shows that
// the files were left alone.
TEST_F(EncSettingsTest, StartUpWritesDefaultFilesAndPublishesTheLocations)
{
    struct Case {
        int tvFormat;
        // 480 is 0x1E0, so its low byte gives 0xe024; 576 is 0x240 and gives 0x4024.
        int heightWord;      // word 3: low 8 bits of the height, aspect 2, frame rate code 4
        int videoFormatBits; // PAR word R+16 bits 13-12
    } cases[] = {
        {1, 0xe024, 2}, {32, 0x4024, 1}, // 576 lines, still at the 29.97 frames of MasterParameters
    };
    for (const auto& c : cases) {
        // Both files have to go before each case, because a PAR file left by the previous one
        // would keep EncParamInit from writing.
        RemoveFile(ENC_PAR_FILE_PATH);
        RemoveFile(ENC_HDR_FILE_PATH);
        g_tvFormat = c.tvFormat;
        EncParamInit();
        auto hdr = ReadWords(ENC_HDR_FILE_PATH);
        ASSERT_EQ(20u, hdr.size()) << c.tvFormat;
        // The word holds the 12-bit width and the top 4 bits of the height. 704 is 0x2C0 and
        // becomes 0x2C00; the height adds 1 for 480 lines or 2 for 576.
        EXPECT_EQ(0x2c00 | (c.videoFormatBits == 1 ? 0x02 : 0x01), hdr[2]) << c.tvFormat;
        EXPECT_EQ(c.heightWord, hdr[3]) << c.tvFormat;
        // 6000000 at 29.97 frames per second becomes 5998176: 14996 units of 400 bit/s
        EXPECT_EQ(14996 >> 2, hdr[4]) << c.tvFormat;
        auto par = ReadWords(ENC_PAR_FILE_PATH);
        ASSERT_EQ(134u, par.size());
        // R begins at word 32 in a block of 134 words, so this is file word 48. The start moves
        // with the number of B entries.
        EXPECT_EQ(c.videoFormatBits, (par[32 + 16] >> 12) & 3);
        EXPECT_EQ(nullptr, encParamSet.motion_data) << "the motion table lives only while the files are made";
    }
    EXPECT_EQ(ReadFileBytes(GoldenPath("MasterParameters")), ReadFileBytes(ENC_MASTER_FILE_PATH));

    for (const char* key : kThreeKeys) {
        SCOPED_TRACE(key);
        EXPECT_EQ("Default", RegString(HKEY_LOCAL_MACHINE, key, "ParFileName"));
        EXPECT_EQ(ENC_PAR_FILE_PATH, RegString(HKEY_LOCAL_MACHINE, key, "ParFilePath"));
        EXPECT_EQ(ENC_HDR_FILE_PATH, RegString(HKEY_LOCAL_MACHINE, key, "HdrFilePath"));
        EXPECT_EQ(ENC_APPLICATION_ROOT, RegString(HKEY_LOCAL_MACHINE, key, "ApplicationRoot"));
        EXPECT_EQ(ENC_APPLICATION_ROOT "\\Parameters\\", RegString(HKEY_LOCAL_MACHINE, key, "ParameterPath"));
    }

    // With the parameter-word file present nothing is rewritten at start-up.
    WriteFileBytes(ENC_PAR_FILE_PATH, "kept\r\n");
    WriteFileBytes(ENC_HDR_FILE_PATH, "kept too\r\n");
    EncParamInit();
    EXPECT_EQ("kept\r\n", ReadFileBytes(ENC_PAR_FILE_PATH));
    EXPECT_EQ("kept too\r\n", ReadFileBytes(ENC_HDR_FILE_PATH));
}

TEST_F(EncSettingsTest, ExistingMasterParametersIsReadAndKept)
{
    // CreateDirectoryA makes only the last level of a path, so the folders are created from the
    // outside in. For a folder that already exists the call just fails, and the result is ignored.
    CreateDirectoryA("C:\\Program Files\\Quar Lon", nullptr);
    CreateDirectoryA(ENC_APPLICATION_ROOT, nullptr);
    CreateDirectoryA(ENC_PARAMETER_FOLDER, nullptr);
    // The second and third lines come back as PAR words 6 and 7, which shows that the values were
    // taken from this file and not from the defaults.
    const std::string mine = "9000\r\n12\r\n2\r\n";
    WriteFileBytes(ENC_MASTER_FILE_PATH, mine);
    SetParam("DVD", "NTSC", "4.00", "0");
    ASSERT_EQ(1, EncParamApply());
    EXPECT_EQ(mine, ReadFileBytes(ENC_MASTER_FILE_PATH));
    auto par = ReadWords(ENC_PAR_FILE_PATH);
    ASSERT_EQ(132u, par.size()); // M 2: one B entry
    EXPECT_EQ(12, par[6]);
    EXPECT_EQ(2, par[7]);
}

// [QL5840.Param] as the encoder set-up reads it, through to the files.
TEST_F(EncSettingsTest, ApplyTurnsTheRecordingSectionIntoTheFiles)
{
    // Each case goes through text parsing, the limits of the format, the check pass and the
    // rounding. DVD at 12.0 with VBR is cut to 10.0 Mbit/s and then rounded down to 9998848, while
    // the PAL cases keep round values. A bit rate of nan ends at the MPEG-2 floor of 2.6, and a
    // VBR text of 7 counts as 1.
    struct Case {
        const char* format;
        const char* standard;
        const char* bitrate;
        const char* vbr;
        int width, height;
        double bitRate; // in the set after the check pass and rounding
        int vbrOut, mpeg2;
        const char* why;
    } cases[] = {
        {"352x480/352x576 HalfD1", "NTSC", "4.00", "0", 352, 480, 3998784.0, 0, 1,
         "half D1 by its dialog text"},
        {"HALF", "PAL", "8.0", "0", 352, 576, 5000000.0, 0, 1, "half D1 by the scheduler's word"},
        {"480x480/480x576 SVCD", "NTSC", "4.00", "0", 480, 480, 2599776.0, 0, 1, "SVCD limit 2.6"},
        {"352x240/352x288 VCD", "NTSC", "4.00", "1", 352, 240, 1151680.0, 0, 0, "VCD: 1.152, VBR off"},
        {"DVD", "NTSC", "12.0", "1", 704, 480, 9998848.0, 1, 1, "the VBR limit"},
        {"DVD", "PAL", "2.0", "0", 704, 576, 3000000.0, 0, 1, "the DVD floor"},
        {"704x480/704x576 MPEG2", "PAL", "20.0", "0", 704, 576, 15000000.0, 0, 1, "MPEG-2 maximum 15"},
        {"DVD", "pal_m", "6.00", "0", 704, 576, 6000000.0, 0, 1, "pal_m is not PAL_M"},
        {"DVD", "ntsc_443", "6.00", "0", 704, 480, 5998176.0, 0, 1, "NTSC in any case"},
        {"DVD", "PAL_M", "6.00", "0", 704, 480, 5998176.0, 0, 1, "PAL_M is 525-line"},
        {"", "SECAM", "nan", "7", 704, 576, 2600000.0, 1, 1, "unknown texts: MPEG-2 D1, 625 lines"},
        {"SIF", "NTSC", "-5", "1", 352, 240, 1151680.0, 0, 0, "SIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetParam(c.format, c.standard, c.bitrate, c.vbr);
        ASSERT_EQ(1, EncParamApply());
        // An exact comparison works here because the rounded rates are whole numbers that a double
        // holds without error.
        EXPECT_EQ(c.bitRate, encParamSet.bit_rate);
        EXPECT_EQ(c.vbrOut, encParamSet.rate_control_vbr);
        EXPECT_EQ(c.mpeg2, mpgenMpeg2);
        auto hdr = ReadWords(ENC_HDR_FILE_PATH);
        ASSERT_GE(hdr.size(), 8u);
        EXPECT_EQ(c.width, (hdr[2] >> 4) & 0xFFF);
        // The height is split over two words, 4 bits and then 8: 576 is read back as (2 << 8) |
        // 0x40.
        EXPECT_EQ(c.height, ((hdr[2] & 15) << 8) | (hdr[3] >> 8));
        // 20 words are the 40 bytes of an MPEG-2 header; the MPEG-1 header has no extensions and
        // takes 16 bytes.
        EXPECT_EQ(c.mpeg2 ? 20u : 8u, hdr.size());
        auto par = ReadWords(ENC_PAR_FILE_PATH);
        ASSERT_GE(par.size(), 20u);
        EXPECT_EQ(c.vbrOut, (par[19] >> 11) & 1);
        // VBR shows up twice in the block: as bit 11 of word 19 and as six more words, 140 instead
        // of 134.
        EXPECT_EQ(c.vbrOut ? 140u : 134u, par.size());
    }
}

TEST_F(EncSettingsTest, AudioSettingsOfTheNextRecording)
{
    // sampleFreq is a code and not a rate: 0 for 44100, 1 for 48000 and 2 for 32000. A bit rate of
    // 32 is replaced by 224 and 22.05K Hz by 44100, while a number too large for an int ends at
    // 2147483647.
    struct Case {
        const char* audioBitrate;
        const char* audioSamples;
        const char* format;
        int kbps, hz;
        DWORD sampleFreq;
    } cases[] = {
        {"384", "48.0K Hz", "DVD", 384, 48000, 1},
        {"32", "32.0K Hz", "DVD", 224, 32000, 2},
        {"256", "22.05K Hz", "DVD", 256, 44100, 0},
        {"", "", "SIF", 224, 48000, 1},   // empty texts filled by the SIF preset
        {"", "", "MPEG1", 224, 44100, 0}, // and by the MPEG-1 preset
        {"", "", "DVD", 224, 44100, 0},   // empty texts of other formats stay empty
        {"99999999999999", "48", "DVD", 2147483647, 48000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.audioBitrate + " " + c.audioSamples);
        SetParam(c.format, "NTSC", "6.00", "0");
        IniPut(ENC_SECTION_PARAM, "AudioBitrate", c.audioBitrate);
        IniPut(ENC_SECTION_PARAM, "AudioSamples", c.audioSamples);
        ASSERT_EQ(1, EncParamApply());
        EXPECT_EQ(c.kbps, mpgenAudioBitrate);
        EXPECT_EQ(c.hz, mpgenSampleRate);
        EXPECT_EQ((DWORD)c.kbps, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, "Audio Bitrate"));
        EXPECT_EQ((DWORD)c.kbps, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "Audio Bitrate"));
        EXPECT_EQ((DWORD)c.kbps, RegDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "Audio Bitrate"));
        EXPECT_EQ((DWORD)c.hz, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, "SamplingFrequency"));
        EXPECT_EQ((DWORD)c.hz, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "SamplingFrequency"));
        EXPECT_EQ((DWORD)c.hz, RegDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "SamplingFrequency"));
        EXPECT_EQ((DWORD)c.hz, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "SampleFrequency"));
        EXPECT_EQ((DWORD)c.hz, RegDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "SampleFrequency"));
        bool present = false;
        RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, "SampleFrequency", &present);
        EXPECT_FALSE(present) << "the application key has no SampleFrequency";
        EXPECT_EQ(c.sampleFreq, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "Audio SampleFreq"));
    }
}

TEST_F(EncSettingsTest, RecordingFileName)
{
    const std::string folder = ExeDir() + "\\encparam_cwd.tmp";
    CreateDirectoryA(folder.c_str(), nullptr);
    SetCurrentDirectoryA(folder.c_str());
    // 3 + 252 makes 255 characters, and 259 with .MPG. The table keeps only the c_str() pointer,
    // so this string has to outlive it.
    const std::string longName = "C:\\" + std::string(252, 'a');
    struct Case {
        const char* file;
        std::string expected;
    } cases[] = {
        {"", folder + "\\ZU2000.MPG"},
        {"D:\\rec\\show", "D:\\rec\\show.MPG"},
        {"D:\\rec\\show.m2v", "D:\\rec\\show.MPG"},
        {"E:\\x.mpg", "E:\\x.mpg"},
        {longName.c_str(), ENC_DEFAULT_RECORD_FILE}, // would not fit with its extension
    };
    for (const auto& c : cases) {
        IniPut(ENC_SECTION_PARAM, "File", c.file);
        // Cleared in each pass, so the count after the loop belongs to the last case alone, the
        // name that is too long.
        LogClear();
        ASSERT_EQ(1, EncParamApply());
        EXPECT_EQ(c.expected, mpgenRecordFile);
        // The chosen name is also written back, but under ENC_SECTION and not under
        // ENC_SECTION_PARAM, where the test put the input.
        EXPECT_EQ(c.expected, IniText(ENC_SECTION, "File"));
    }
    EXPECT_EQ(1u, LogMessages().size());
    // Windows does not remove a folder that is the current directory of a process, so the old one
    // is set before RemoveDirectoryA.
    SetCurrentDirectoryA(oldDir_);
    RemoveDirectoryA(folder.c_str());
}

// Runs on a second thread because EncParamApply does not return while its message box is open. The
// signature is the one _beginthreadex needs.
unsigned __stdcall DismissLater(void* arg)
{
    DismissMessageBox(static_cast<SeenBox*>(arg), 10000);
    return 0;
}

// Fails for every size, which sends EncParamApply down its path without a motion table.
void* NoMemory(size_t)
{
    return nullptr;
}

TEST_F(EncSettingsTest, NoRoomForTheMotionTable)
{
    // Start without the user's audio values (a program run by another test may have left them; the fixture puts
    // back whatever was there).
    HKEY user;
    // RegDeleteValueA needs the KEY_SET_VALUE right. If the key does not exist the open fails, and
    // there is nothing to delete.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, 0, KEY_SET_VALUE, &user) == ERROR_SUCCESS) {
        for (const std::string& name : kAudioValues)
            RegDeleteValueA(user, name.c_str());
        RegCloseKey(user);
    }
    // Drops a table that may still be allocated, so that EncParamApply has to ask the allocator
    // set next.
    EncParamMotionFree();
    EncParamSetMotionAllocator(NoMemory);
    SeenBox seen;
    HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, DismissLater, &seen, 0, nullptr);
    EXPECT_EQ(0, EncParamApply());
    // The thread fills in seen, so it has to end before the text and caption are read and before
    // seen goes out of scope.
    WaitForSingleObject(t, 15000);
    CloseHandle(t);
    EXPECT_EQ("Sorry, there is no room to allocate motion_data buffer!", seen.text);
    EXPECT_EQ("Error", seen.caption);
    EXPECT_FALSE(FileExists(ENC_PAR_FILE_PATH));
    EXPECT_FALSE(FileExists(ENC_HDR_FILE_PATH));
    // Starts as true, so the check below passes only if RegDword reports the value as missing.
    bool present = true;
    RegDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "Audio Bitrate", &present);
    EXPECT_FALSE(present) << "no audio values without the files";
    // The locations are published all the same.
    EXPECT_EQ(ENC_PAR_FILE_PATH, RegString(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "ParFilePath"));
}

// The format preset alone: the caller's bit rate and VBR flag, the picture and the audio texts it fills.
TEST(EncParamPreset, FormatRules)
{
    // The bitrate pairs show the limits in Mbit/s. SVCD is held to 2.0 and 2.6, DVD to 3.0 and
    // 10.0. MPEG2 has a floor of 2.6 and a top of 10.0 with VBR, or of the settable maximum, here
    // 15.0, without it. VCD and SIF end at 1.152 and clear the VBR flag.
    struct Case {
        const char* format;
        const char* standard;
        double bitrate;
        int vbr;
        double bitrateOut;
        int vbrOut;
        int width, height, mpeg1, sizeClass;
        double scale;
        const char* abr;
        const char* ahz;
    } cases[] = {
        {"480x480/480x576 SVCD", "NTSC", 4.0, 1, 2.6, 1, 480, 480, 0, 2, 1.5, "", ""},
        {"SVCD", "PAL", 1.0, 0, 2.0, 0, 480, 576, 0, 2, 1.5, "", ""},
        {"352x240/352x288 VCD", "NTSC", 4.0, 1, 1.152, 0, 352, 240, 1, 1, 4.0, "", ""},
        {"sif", "PAL", 9.0, 1, 1.152, 0, 352, 288, 1, 1, 4.0, "224", "48.0K Hz"},
        {"352x240/352x288 MPEG1", "NTSC", 4.0, 0, 1.15, 0, 352, 240, 1, 1, 4.0, "224", "44.1K Hz"},
        {"DVD", "NTSC", 12.0, 1, 10.0, 1, 704, 480, 0, 0, 1.0, "", ""},
        {"DVD", "NTSC", 12.0, 0, 10.0, 0, 704, 480, 0, 0, 1.0, "", ""},
        {"DVD", "NTSC", 2.0, 0, 3.0, 0, 704, 480, 0, 0, 1.0, "", ""},
        {"halfd1", "NTSC", 0.5, 0, 1.5, 0, 352, 480, 0, 1, 2.0, "", ""},
        {"MPEG2", "NTSC", 20.0, 0, 15.0, 0, 704, 480, 0, 0, 1.0, "", ""},
        {"MPEG2", "NTSC", 20.0, 1, 10.0, 1, 704, 480, 0, 0, 1.0, "", ""},
        {"MPEG2", "NTSC", 1.0, 0, 2.6, 0, 704, 480, 0, 0, 1.0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.bitrate));
        double bitrate = c.bitrate;
        int vbr = c.vbr;
        // Four bytes hold 224 and its terminator exactly. Both texts start empty because the
        // preset fills only empty ones.
        char abr[4] = "", ahz[32] = "";
        EncParamPreset(c.format, c.standard, &bitrate, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EXPECT_DOUBLE_EQ(c.bitrateOut, bitrate);
        EXPECT_EQ(c.vbrOut, vbr);
        EXPECT_EQ(c.width, encParamSet.horizontal_size);
        EXPECT_EQ(c.height, encParamSet.vertical_size);
        EXPECT_EQ(c.width, encParamSet.display_horizontal_size);
        EXPECT_EQ(c.height, encParamSet.display_vertical_size);
        EXPECT_EQ(c.mpeg1, encParamSet.mpeg1);
        EXPECT_EQ(c.sizeClass, encParamSet.size_class);
        EXPECT_EQ(c.scale, encParamSet.picture_scale);
        // The std::string makes this a comparison of contents; two char pointers would be compared
        // by address.
        EXPECT_EQ(c.abr, std::string(abr));
        EXPECT_EQ(c.ahz, std::string(ahz));
        EXPECT_EQ(c.vbrOut, encParamSet.rate_control_vbr);
    }

    // Filled texts never exceed their buffers; texts that hold something are kept.
    double bitrate = 1.0;
    int vbr = 0;
    // Two bytes leave room for one character and the terminator, so 224 is cut to 2.
    char tiny[2] = "", kept[32] = "160";
    EncParamPreset("MPEG1", "NTSC", &bitrate, &vbr, tiny, sizeof(tiny), kept, sizeof(kept));
    EXPECT_STREQ("2", tiny);
    EXPECT_STREQ("160", kept);
}

TEST(EncParamPreset, Mpeg2MaximumFromTheSettings)
{
    ScopedFile ini(WinDirFile("MVNTVFM.INI"));
    // A null text is the case without the setting and gives 15.0. The others are held between 10.0
    // and 15.0: 9 rises to 10.0, 20 falls to 15.0, and text that is no usable number ends at 10.0.
    struct Case {
        const char* text;
        double top;
    } cases[] = {{nullptr, 15.0}, {"12.5", 12.5}, {"9", 10.0}, {"20", 15.0}, {"abc", 10.0}, {"nan", 10.0}};
    for (const auto& c : cases) {
        IniPut(ENC_SECTION, "MPEG2_MAX_BPS", c.text);
        EXPECT_DOUBLE_EQ(c.top, EncParamMpeg2MaxFromIni()) << (c.text ? c.text : "(none)");
        // 99.0 lies above every limit in the table, so the preset returns the maximum in force. No
        // setter is called in between, so EncParamMpeg2MaxFromIni has to store the value as well
        // as return it.
        double bitrate = 99.0;
        int vbr = 0;
        EncParamPreset("MPEG2", "NTSC", &bitrate, &vbr, nullptr, 0, nullptr, 0);
        EXPECT_DOUBLE_EQ(c.top, bitrate);
    }
    // The last case leaves 10.0 in force, and FormatRules expects MPEG2 at 20.0 without VBR to end
    // at 15.0.
    EncParamSetMpeg2Max(15.0);
}

} // namespace
