/*
 * Checks the words of the HDR and PAR files and the functions that build them in memory. The usual
 * path is a preset or a direct change to encParamSet, then the check pass, the rate control set-up
 * and the two writers, and last a comparison with golden files or single words. encParamSet,
 * encHdrBuf and the motion table are shared by the whole process, so loops that need the defaults
 * for each case call SetUp again.
 */
#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"

#include "enctestsupport.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace enctest;

namespace
{

// The process's parameter set prepared as the encoder set-up does it, and written to a scratch folder.
class WordFileTest : public ::testing::Test
{
  public:
    // Also called by hand between cases, without TearDown. That is why it first removes the old
    // files and frees the motion table before allocating a new one.
    void SetUp() override
    {
        LogClear();
        dir_ = ExeDir() + "\\encparam_words.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        hdr_ = dir_ + "\\Test.HDR";
        par_ = dir_ + "\\Test.PAR";
        RemoveFile(hdr_);
        RemoveFile(par_);
        EncParamMotionFree();
        ASSERT_TRUE(EncParamMotionAlloc());
        EncParamRead(nullptr); // no file: the defaults, NTSC D1 at 4 Mbit/s
    }
    void TearDown() override
    {
        EncParamMotionFree();
        RemoveFile(hdr_);
        RemoveFile(par_);
        RemoveDirectoryA(dir_.c_str());
    }
    // Public because the lambdas in GoldenFiles call it through a WordFileTest pointer, which
    // protected access would not allow. The audio texts are already filled, so the preset leaves
    // them alone.
    void Preset(const char* format, const char* standard, double mbps, int vbr)
    {
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(format, standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
    }
    void Write()
    {
        // The order matters: the check pass settles the set before the rate control uses it, and
        // the header is written before the PAR block, which carries the header's length.
        EncParamCheck();
        EncRateControlInit();
        EncHdrWrite(hdr_.c_str());
        EncParWrite(par_.c_str());
    }

    std::string dir_, hdr_, par_;
};

TEST_F(WordFileTest, GoldenFiles)
{
    struct Case {
        const char* what;
        void (*prepare)(WordFileTest*);
        const char* hdrGolden;
        const char* parGolden;
    } cases[] = {
        {"NTSC D1 CBR", [](WordFileTest*) {}, "ntsc_d1.HDR", "ntsc_d1_cbr.PAR"},
        {"NTSC D1 VBR", [](WordFileTest*) { encParamSet.rate_control_vbr = 1; }, "ntsc_d1.HDR",
         "ntsc_d1_vbr.PAR"},
        {"PAL DVD 6 Mbit/s", [](WordFileTest* t) { t->Preset("704x480/704x576 DVD", "PAL", 6.0, 0); },
         "pal_d1_6m.HDR", "pal_d1_6m.PAR"},
        {"NTSC VCD", [](WordFileTest* t) { t->Preset("352x240/352x288 VCD", "NTSC", 4.0, 1); }, "vcd.HDR",
         "vcd.PAR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's preset or VBR flag is still in encParamSet, so each case goes back
        // to the defaults first.
        SetUp();
        c.prepare(this);
        Write();
        EXPECT_EQ(ReadFileBytes(GoldenPath(c.hdrGolden)), ReadFileBytes(hdr_));
        EXPECT_EQ(ReadFileBytes(GoldenPath(c.parGolden)), ReadFileBytes(par_));
    }
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(WordFileTest, HeaderLengthsReachTheParameterBlock)
{
    Write();
    EXPECT_EQ(40, encHdrBuf.headerLength);
    EXPECT_EQ(0, encHdrBuf.userDataLength);
    Preset("MPEG1", "NTSC", 1.15, 0);
    Write();
    EXPECT_EQ(16, encHdrBuf.headerLength);
    auto words = ReadWords(par_);
    ASSERT_EQ(134u, words.size());
    // The 16 header bytes appear in the block as 2, which is 16 / 8.
    EXPECT_EQ(2, words[32 + 92]);
    EXPECT_EQ(8u, ReadWords(hdr_).size());
}

TEST_F(WordFileTest, Mpeg1ReducedFrameRateCodes)
{
    // The rows with an extension follow 7 + 2 * extension, plus 1 for video format 1: format 1
    // with extension 3 gives 7 + 6 + 1 = 14. Extension 0 leaves the ordinary code 4.
    struct Case {
        int videoFormat;
        int extension;
        int code;
    } cases[] = {{2, 1, 9}, {1, 1, 10}, {2, 2, 11}, {1, 3, 14}, {2, 0, 4}};
    for (const auto& c : cases) {
        ENCPARAMSET s = encParamSet;
        s.mpeg1 = 1;
        s.video_format = c.videoFormat;
        s.frame_rate_extension_d = c.extension;
        ENCHDRBUF b;
        ASSERT_EQ(16, EncHdrBuild(&s, &b));
        EXPECT_EQ(c.code, b.bytes[7] & 15) << c.videoFormat << "/" << c.extension;
    }
}

TEST(HdrBits, PutAndAlign)
{
    ENCHDRBUF b = {};
    // The first eight bits complete byte 0 as 0xAB. The other four, 0xC, wait until HdrAlignByte
    // pads them with zeros to 0xC0.
    HdrPutBits(&b, 0xABC, 12);
    EXPECT_EQ(1, b.byteCount);
    EXPECT_EQ(4, b.bitCount);
    HdrPutBits(&b, 0xFFFF, 0); // nothing
    EXPECT_EQ(4, b.bitCount);
    HdrAlignByte(&b);
    EXPECT_EQ(2, b.byteCount);
    EXPECT_EQ(0xAB, b.bytes[0]);
    EXPECT_EQ(0xC0, b.bytes[1]);
    // Three bits holding 1 are 001, which padded on the right make 0x20. HdrAlign64 then fills up
    // with zeros to 8 bytes.
    HdrPutBits(&b, 1, 3);
    HdrAlign64(&b);
    EXPECT_EQ(8, b.byteCount);
    EXPECT_EQ(0, b.bitCount);
    EXPECT_EQ(0x20, b.bytes[2]);
    HdrAlign64(&b); // already aligned: nothing more
    EXPECT_EQ(8, b.byteCount);

    // The buffer never grows past its 1024 bytes.
    for (int i = 0; i < 2000; i++)
        HdrPutBits(&b, 0xFFFFFFFF, 32);
    EXPECT_EQ(ENC_HDR_BUFFER_BYTES, b.byteCount);
}

TEST_F(WordFileTest, OneBPictureDistanceHasNoBWords)
{
    encParamSet.N = 15;
    encParamSet.M = 1;
    Write();
    auto words = ReadWords(par_);
    // Each B picture accounts for two words: 130 with M 1, 132 with M 2 and 134 with M 3. Word 1
    // is 128, two less than the length.
    ASSERT_EQ(130u, words.size());
    EXPECT_EQ(128, words[1]);
    EXPECT_EQ(1, words[7]);
    EXPECT_EQ(0xFF44, words[27]);
    EXPECT_EQ((29 << 6) | 43, words[28]); // R follows the P words
}

// W8 saturates for every full and half D1 picture at 25 and 29.97 frames per second.
TEST_F(WordFileTest, W8IsSaturatedForD1AndHalfD1)
{
    const char* formats[] = {"DVD", "HALF", "MPEG2", "SVCD"};
    const char* standards[] = {"NTSC", "PAL"};
    for (const char* f : formats) {
        for (const char* st : standards) {
            SetUp();
            Preset(f, st, 4.0, 0);
            Write();
            auto words = ReadWords(par_);
            ASSERT_GT(words.size(), 8u);
            // 1023 is the largest value that fits in 10 bits.
            EXPECT_EQ(1023, words[8]) << f << " " << st;
        }
    }
}

// Words that depend on the picture class and the chip's memory part.
TEST_F(WordFileTest, ClassAndMemoryWords)
{
    // r15 holds the picture size in units of 16: 576 / 16 = 36 and 480 / 16 = 30 for SVCD, where
    // 0x03C0 is 30 << 5, and 30 and 22 for half D1. Bits 13-12 of r16 are 1 at 625 lines and 2 at
    // 525.
    struct Case {
        const char* format;
        const char* standard;
        int sdramSize;
        int hhr;
        int r15, r16, r17, r94, r100;
    } cases[] = {
        // 480 x 576 SVCD, two-thirds class, filter on; 4 MB part at 625 lines
        {"SVCD", "PAL", 1, 1, (36 << 10) | 0x03C0 | 6, (1 << 15) | (1 << 12) | (1 << 6), 1 << 14,
         0x8000 | (3 << 12) | 0x01F0, 0x0FE0},
        // 352 x 480 half D1 with decimation; 4 MB part at 525 lines
        {"HALF", "NTSC", 1, 0, (30 << 10) | (22 << 5) | 6 | 1, (1 << 15) | (2 << 12) | (1 << 6), 1 << 15,
         0x8000 | (3 << 12) | 0x01F2, 0x0FE0},
    };
    for (const auto& c : cases) {
        SetUp();
        Preset(c.format, c.standard, 4.0, 0);
        encParamSet.sdram_size = c.sdramSize;
        encParamSet.hhr_filter = c.hhr;
        Write();
        auto w = ReadWords(par_);
        const int r = 32;
        ASSERT_EQ(134u, w.size());
        EXPECT_EQ(c.r15, w[r + 15]) << c.format;
        EXPECT_EQ(c.r16, w[r + 16]) << c.format;
        EXPECT_EQ(c.r17, w[r + 17]) << c.format;
        EXPECT_EQ(6, w[r + 83]) << c.format;
        EXPECT_EQ(c.r94, w[r + 94]) << c.format;
        EXPECT_EQ(c.r100, w[r + 100]) << c.format;
    }
}

TEST_F(WordFileTest, NothingIsWrittenWithoutPathOrMotionTable)
{
    EncParamCheck();
    EncRateControlInit();
    // The motion table is still allocated here, so these two calls test the path alone; the third
    // has a good path and no table.
    EncParWrite("");
    EncParWrite(nullptr);
    EncParamMotionFree();
    EncParWrite(par_.c_str());
    EXPECT_FALSE(FileExists(par_));
}

TEST_F(WordFileTest, ReadOnlyFileIsReplacedAndMissingFolderSkipped)
{
    ASSERT_TRUE(WriteFileBytes(par_, "old\r\n"));
    ASSERT_TRUE(SetFileAttributesA(par_.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string noFolder = dir_ + "\\missing\\Test.HDR";
    EncParamCheck();
    EncRateControlInit();
    // The header writer does not create the missing folder, and its failure does not keep the PAR
    // block from being written in full.
    EncHdrWrite(noFolder.c_str());
    EncParWrite(par_.c_str());
    EXPECT_FALSE(FileExists(noFolder));
    EXPECT_EQ(134u, ReadWords(par_).size());
    // For a missing file GetFileAttributesA returns all bits set, so this fails as well if the
    // file is gone.
    EXPECT_EQ(0u, GetFileAttributesA(par_.c_str()) & FILE_ATTRIBUTE_READONLY);
}

// Values no file should hold still give a block of bounded size with every word in 16 bits.
TEST_F(WordFileTest, HostileSetStaysWithinTheBlock)
{
    // The copy gets a motion table of its own, so neither encParamSet nor the fixture's table is
    // touched by these values.
    ENCMOTION motion[ENC_MOTION_ENTRIES] = {};
    ENCPARAMSET s = encParamSet;
    s.motion_data = motion;
    s.N = 2147483647;
    s.M = 9;
    s.frame_rate_code = 2000000;
    s.bit_rate = 1e14;
    s.demodulator = 1000;
    s.yc_offset = -1;
    s.field1_line_offset = 99;
    s.frame_rate_extension_d = 2147483647;
    EncParamCheck(&s);
    EncRateControlInit(&s);
    uint16_t words[ENC_PAR_MAX_WORDS];
    // 40 and 0 are the header and user data lengths, the same as for an MPEG-2 header written to
    // disk.
    const int n = EncParBuild(&s, 40, 0, words, ENC_PAR_MAX_WORDS);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, ENC_PAR_MAX_WORDS);
    EXPECT_EQ(0, EncParBuild(&s, 40, 0, words, 10)); // too small a buffer: refused, not overrun
}

} // namespace
