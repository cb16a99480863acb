// What the audio encoder decides without DirectShow: the bit-rate index of its header word, the frequency it
// chooses at every Run from the header-word files the TV program writes for each recording format (and the
// frequency code it stores), and the drift accounting that asks for dropped and inserted frames.
#include "mpaudioenc/audioenccore.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "filtercommon/regsettings.h"
#include "encparam/encwords.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace
{

DWORD MachineDword(const char* name, DWORD def)
{
    return RegSettings(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY).GetDword(name, def);
}

void SetMachineDword(const char* name, DWORD value)
{
    RegSettings(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY).SetDword(name, value);
}

void SetMachineString(const char* name, const std::string& text)
{
    RegSettings(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY).SetString(name, text.c_str());
}

// The registry values the choice reads and writes, put back afterwards.
class FrequencyChoice : public ::testing::Test
{
  protected:
    ScopedRegTree machine_{HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY};
    std::string dir_ = ExeDir() + "\\mpaudioenc_core.tmp";

    void SetUp() override { CreateDirectoryA(dir_.c_str(), nullptr); }
    void TearDown() override { RemoveDirectoryA(dir_.c_str()); }

    // The header-word file the TV program writes for a recording format, as its encoder set-up makes it.
    std::string WriteHdr(const char* format, const char* standard)
    {
        EncParamMotionFree();
        EXPECT_TRUE(EncParamMotionAlloc());
        EncParamRead(nullptr);
        double mbps = 4.0;
        int vbr = 0;
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(format, standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EncParamCheck();
        EncRateControlInit();
        const std::string path = dir_ + "\\Default.HDR";
        EncHdrWrite(path.c_str());
        EncParamMotionFree();
        return path;
    }
};

} // namespace

// The bit rates of the table keep their index; any other is replaced by 224 (index 11).
TEST(AudioBitrate, TableAndReplacement)
{
    const struct {
        long kbps;
        long taken;
        int index;
    } cases[] = {{64, 64, 4},    {80, 80, 5},    {96, 96, 6},    {112, 112, 7},  {128, 128, 8},
                 {160, 160, 9},  {192, 192, 10}, {224, 224, 11}, {256, 256, 12}, {320, 320, 13},
                 {384, 384, 14}, {100, 224, 11}, {0, 224, 11},   {32, 224, 11},  {448, 224, 11},
                 {-64, 224, 11}, {65, 224, 11}};
    for (const auto& c : cases) {
        long kbps = c.kbps;
        EXPECT_EQ(c.index, AudioBitrateIndex(&kbps)) << c.kbps;
        EXPECT_EQ(c.taken, kbps) << c.kbps;
    }
}

TEST(AudioBitrate, HeaderWord)
{
    EXPECT_EQ(0xDBu, AudioHeaderWord(11, 44100));
    EXPECT_EQ(0xDBu | 0x4000u, AudioHeaderWord(11, 48000));
    EXPECT_EQ(0xD4u | 0x8000u, AudioHeaderWord(4, 32000));
    EXPECT_EQ(0xDEu | 0x8000u, AudioHeaderWord(14, 22050)); // any other frequency has code 2
}

TEST(AudioFrequency, StoredCodes)
{
    const struct {
        DWORD code;
        long hz;
    } codes[] = {{0, 44100}, {1, 48000}, {2, 32000}, {3, 44100}, {0xFFFFFFFF, 44100}};
    for (const auto& c : codes)
        EXPECT_EQ(c.hz, AudioFrequencyOfCode(c.code)) << c.code;
    EXPECT_EQ(0u, AudioCodeOfFrequency(44100));
    EXPECT_EQ(1u, AudioCodeOfFrequency(48000));
    EXPECT_EQ(2u, AudioCodeOfFrequency(32000));
    EXPECT_EQ(2u, AudioCodeOfFrequency(11025));
}

// Each recording format's header-word file, written by the TV program's encoder set-up, selects the
// frequency of its picture and stores its code: the small pictures of 240 and 288 lines and the 480-pixel
// SVCD picture 44.1 kHz, the others 48 kHz.
TEST_F(FrequencyChoice, FromEachFormatsHeaderFile)
{
    const struct {
        const char* format;
        const char* standard;
        long hz;
    } presets[] = {
        {"VCD", "NTSC", 44100},  {"VCD", "PAL", 44100},  {"SIF", "PAL", 44100},    {"MPEG1", "NTSC", 44100},
        {"SVCD", "NTSC", 44100}, {"SVCD", "PAL", 44100}, {"DVD", "NTSC", 48000},   {"DVD", "PAL", 48000},
        {"HALF", "NTSC", 48000}, {"HALF", "PAL", 48000}, {"MPEG2", "NTSC", 48000}, {"MPEG2", "PAL", 48000},
    };
    SetMachineDword(AUDIOENC_AUTO_VALUE, 1);
    for (const auto& p : presets) {
        const std::string hdr = WriteHdr(p.format, p.standard);
        SetMachineString(AUDIOENC_HDR_VALUE, hdr);
        SetMachineDword(AUDIOENC_FREQ_VALUE, 2); // neither of the two the choice writes
        EXPECT_EQ(p.hz, AudioSelectFrequency()) << p.format << " " << p.standard;
        EXPECT_EQ(p.hz == 48000 ? 1u : 0u, MachineDword(AUDIOENC_FREQ_VALUE, 99))
            << p.format << " " << p.standard;
        EXPECT_EQ(p.hz, AudioHdrFileFrequency(hdr.c_str()));
        RemoveFile(hdr);
    }
}

// Without the automatic choice, or without a file to read, the stored code decides and is left alone; a
// file of fewer than four words gives 44.1 kHz.
TEST_F(FrequencyChoice, StoredCodeAndShortFiles)
{
    const std::string shortFile = dir_ + "\\Short.HDR";
    ASSERT_TRUE(WriteFileBytes(shortFile, "0000\r\n01b3\r\n2d01\r\n"));
    const std::string d1 = WriteHdr("DVD", "PAL");
    const struct {
        const char* what;
        DWORD autoSetup;
        std::string hdr;
        DWORD storedCode;
        long hz;
        DWORD codeAfter;
    } cases[] = {
        {"automatic off, D1 file, code 2", 0, d1, 2, 32000, 2},
        {"automatic off, code 1", 0, d1, 1, 48000, 1},
        {"automatic on, file missing, code 2", 1, dir_ + "\\none.HDR", 2, 32000, 2},
        {"automatic on, empty path, code 1", 1, "", 1, 48000, 1},
        {"automatic on, three words", 1, shortFile, 1, 44100, 0},
        {"automatic on, D1 file, code 7", 1, d1, 7, 48000, 1},
    };
    for (const auto& c : cases) {
        SetMachineDword(AUDIOENC_AUTO_VALUE, c.autoSetup);
        SetMachineString(AUDIOENC_HDR_VALUE, c.hdr);
        SetMachineDword(AUDIOENC_FREQ_VALUE, c.storedCode);
        EXPECT_EQ(c.hz, AudioSelectFrequency()) << c.what;
        EXPECT_EQ(c.codeAfter, MachineDword(AUDIOENC_FREQ_VALUE, 99)) << c.what;
    }
    RemoveFile(shortFile);
    RemoveFile(d1);
}

// The picture size is the sequence header's: 12 bits of width, then 12 of height.
TEST(AudioFrequency, WordsOfTheSequenceHeader)
{
    const struct {
        int width, height;
        long hz;
    } pictures[] = {{352, 240, 44100}, {352, 288, 44100}, {480, 480, 44100}, {480, 576, 44100},
                    {720, 576, 48000}, {704, 480, 48000}, {352, 576, 48000}, {720, 288, 44100}};
    for (const auto& p : pictures) {
        const uint16_t words[4] = {0x0000, 0x01B3, (uint16_t)((p.width << 4) | (p.height >> 8)),
                                   (uint16_t)(((p.height & 0xFF) << 8) | 0x23)};
        EXPECT_EQ(p.hz, AudioHdrWordsFrequency(words, 4)) << p.width << "x" << p.height;
    }
}

namespace
{

const long kSecond = 44100 * 4;
const long kFrame = 1152 * 4;
const long kBlock = 44100; // the card's sound block: a quarter of a second

// Feeds blocks arriving every `spacing` of 100 ns units, returns the drift object afterwards.
AudioDrift Feed(int blocks, int64_t spacing)
{
    AudioDrift d;
    d.Start(kSecond, kFrame);
    for (int i = 0; i < blocks; i++)
        d.Account(kBlock, (i + 1) * spacing, 10000000);
    return d;
}

} // namespace

// PCM in step with the clock asks for nothing; a clock 5 % fast (sound lagging) asks for insertions, 5 %
// slow for drops, once a check period (a second of blocks) at most, while the difference is over two frames.
TEST(AudioDrift, DropsAndInsertions)
{
    const int64_t quarter = 2500000;
    AudioDrift steady = Feed(200, quarter);
    EXPECT_EQ(4, steady.CheckPeriod());
    EXPECT_EQ(0, steady.DropsRequested());
    EXPECT_EQ(0, steady.InsertsRequested());

    // 50 s: 2.5 s of difference, about 480 frames; at most one a check, 47 checks.
    AudioDrift fast = Feed(200, quarter * 105 / 100);
    EXPECT_EQ(0, fast.DropsRequested());
    EXPECT_GE(fast.InsertsRequested(), 40);
    EXPECT_LE(fast.InsertsRequested(), 48);

    AudioDrift slow = Feed(200, quarter * 95 / 100);
    EXPECT_EQ(0, slow.InsertsRequested());
    EXPECT_GE(slow.DropsRequested(), 40);
    EXPECT_LE(slow.DropsRequested(), 48);

    // A small drift within two frames asks for nothing: 0.1 % over 50 s is 50 ms, under 2 x 26 ms.
    AudioDrift small = Feed(200, quarter * 1001 / 1000);
    EXPECT_EQ(0, small.InsertsRequested());
    EXPECT_EQ(0, small.DropsRequested());
}

// The worker takes what was asked for, once each.
TEST(AudioDrift, TakenOnce)
{
    AudioDrift fast = Feed(40, 2500000 * 110 / 100);
    const long asked = fast.InsertsRequested();
    ASSERT_GT(asked, 0);
    long taken = 0;
    while (fast.TakeInsert())
        taken++;
    EXPECT_EQ(asked, taken);
    EXPECT_EQ(asked, fast.InsertsDone());
    EXPECT_FALSE(fast.TakeDrop());
}

// A sample longer than a second of PCM, or an empty one, checks every sample; the counter's own frequency
// is used for its time.
TEST(AudioDrift, CheckPeriodAndCounterTime)
{
    AudioDrift d;
    d.Start(kSecond, kFrame);
    d.Account(kSecond * 2, 0, 1000);
    EXPECT_EQ(1, d.CheckPeriod());
    d.Account(0, 0, 1000);
    EXPECT_EQ(1, d.CheckPeriod());
    d.Start(kSecond, kFrame);
    for (int i = 0; i < 10; i++)
        d.Account(kSecond / 10, i * 100, 1000); // a tenth of a second at 1000 counts a second
    EXPECT_EQ(10, d.CheckPeriod());
    // 20 more tenths arriving over 3 s: a second of sound short, checked at samples 20 and 30.
    for (int i = 0; i < 20; i++)
        d.Account(kSecond / 10, 900 + (i + 1) * 150, 1000);
    EXPECT_EQ(1, d.InsertsRequested());
    EXPECT_EQ(0, d.DropsRequested());
}
