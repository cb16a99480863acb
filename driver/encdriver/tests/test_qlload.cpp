// Loading the encoder chip under kshost on the bridge model: the built-in words, header and parameter files by
// the loader's text rule, the picture class of a header, files refused for the built-in words, read-back and
// boot failures retried after a new reset pulse, the decoder's parameter blocks, the ready poll of a download.
#include "qltest.h"

#include "card/decchip.h"
#include "card/encchip.h"

namespace {

const unsigned long kEncode = 1, kDecode = 0;
const unsigned long kUnset = 7; // a video type the loader never gives: left alone when it is still 7

// The NTSC D1 header of the TV application's header writer (704 x 480, code 4, 3,998,800 bit/s).
const std::vector<WORD> kD1 = {0x0000, 0x01b3, 0x2c01, 0xe024, 0x09c3, 0x6380, 0x0000, 0x01b5, 0x1482, 0x0001,
                               0x0000, 0x0000, 0x01b5, 0x2505, 0x0504, 0x0b02, 0x0f00, 0x0000, 0x0000, 0x0000};

std::vector<WORD> WithSize(WORD word2, WORD word3)
{
    std::vector<WORD> words = kD1;
    words[2] = word2;
    words[3] = word3;
    return words;
}

std::vector<WORD> Padded(std::vector<WORD> words, size_t to)
{
    words.resize(to, 0);
    return words;
}

std::vector<WORD> BuiltInHeader()
{
    return Padded(std::vector<WORD>(kEncChipBuiltInHeader, kEncChipBuiltInHeader + ENCCHIP_BUILTIN_HEADER_WORDS),
                  48);
}

std::vector<WORD> BuiltInParam()
{
    return std::vector<WORD>(kEncChipBuiltInParam, kEncChipBuiltInParam + ENCCHIP_BUILTIN_PARAM_WORDS);
}

class QlLoadTest : public QlTest
{
  protected:
    QlTestResult Load(unsigned long mode, unsigned long type = kUnset) { return Ql(QL_OP_LOAD, {mode, type}); }
};

TEST_F(QlLoadTest, WithoutPathsTheChipTakesTheBuiltInWords)
{
    QlTestResult r = Load(kEncode);
    EXPECT_EQ(1u, r.r[0]);
    EXPECT_EQ(kUnset, r.r[1]) << "no header file: the video type stays as the caller set it";
    EXPECT_EQ(BuiltInHeader(), ChipHeader()) << "40 header words padded with zeros to 48";
    std::vector<WORD> params = ChipParams();
    ASSERT_EQ(133u, params.size());
    EXPECT_EQ((std::vector<WORD>{0x2001, 0x0083, 0x0300}), std::vector<WORD>(params.begin(), params.begin() + 3));
    EXPECT_EQ(BuiltInParam(), params);
    EXPECT_EQ(QLCHIP_LOADED, chip_->Stage());
    EXPECT_EQ((std::vector<WORD>{0x6001}), chip_->Commands());
    ASSERT_EQ(1u, chip_->Resets().size());
    EXPECT_TRUE(chip_->Resets()[0].encode);
    EXPECT_GE(chip_->Resets()[0].releasedAt - chip_->Resets()[0].heldAt, 500000) << "reset held 50 ms";
    EXPECT_EQ(0x00505020u, bridge_->Peek(saa7146::GPIO_CTRL));
    ASSERT_TRUE(card_->Encoder().IsConfigured());
    EXPECT_EQ(704, card_->Encoder().Config().width);
    EXPECT_EQ(480, card_->Encoder().Config().height);
    // The boot answers were all taken: nothing is left for the message parser.
    EXPECT_EQ(0, chip_->Status() & 0x0002);
    EXPECT_EQ(0u, chip_->Counters().imagesRefused);
}

TEST_F(QlLoadTest, HeaderFilesGiveThePictureClass)
{
    struct {
        const char* size;
        WORD word2, word3;
        unsigned long type;
    } cases[] = {
        {"352 x 240", 0x1600, 0xf024, 1}, {"352 x 288", 0x1601, 0x2023, 1}, {"480 x 480", 0x1e01, 0xe024, 2},
        {"480 x 576", 0x1e02, 0x4023, 2}, {"720 x 480", 0x2d01, 0xe024, 3}, {"704 x 480", 0x2c01, 0xe024, 3},
    };
    for (const auto& c : cases) {
        std::vector<WORD> header = WithSize(c.word2, c.word3);
        SetPath("HdrFilePath", WriteFile(WordsText(header)));
        QlTestResult r = Load(kEncode);
        EXPECT_EQ(1u, r.r[0]) << c.size;
        EXPECT_EQ(c.type, r.r[1]) << c.size;
        EXPECT_EQ(Padded(header, 32), ChipHeader()) << c.size << ": 20 words rounded up to 32";
    }
}

TEST_F(QlLoadTest, FilesAreReadByTheLoadersTextRule)
{
    // Any non-digit separates, either case is a digit, the low 16 bits count; a file that ends right after a
    // digit loses its last word.
    std::string header = "0000 01B3\t2c01,e024;;09c3\n6380\r\n0000\r\n01b5\r\n1482\r\n10001\r\n" +
                         WordsText(std::vector<WORD>(kD1.begin() + 10, kD1.end())) + "abcd";
    SetPath("HdrFilePath", WriteFile(header));
    std::vector<WORD> param = BuiltInParam();
    param[6] = 0x000c; // N 12
    std::string paramText = WordsText(param);
    SetPath("ParFilePath", WriteFile(paramText));
    QlTestResult r = Load(kEncode);
    EXPECT_EQ(1u, r.r[0]);
    EXPECT_EQ(3u, r.r[1]);
    EXPECT_EQ(Padded(kD1, 32), ChipHeader()) << "0x10001 gives 0001; the unterminated abcd is dropped";
    EXPECT_EQ(param, ChipParams());
    EXPECT_EQ(12, card_->Encoder().Config().gopSize);
}

TEST_F(QlLoadTest, FilesThatGiveNoUsableBlockLoadTheBuiltInWords)
{
    std::vector<WORD> words47 = Padded(kD1, 47), words48 = Padded(kD1, 48);
    std::string oversize = WordsText(kD1) + std::string(32001 - WordsText(kD1).size(), ' ');
    struct {
        const char* name;
        std::string text;
    } headers[] = {
        {"empty", ""},
        {"over 32,000 bytes", oversize},
        {"only separators", "\r\n\r\n--\r\n"},
        {"shorter than a sequence header", WordsText({0x0000, 0x01b3, 0x2c01, 0xe024})},
        {"48 words: more than the buffer's 47", WordsText(words48)},
    };
    for (const auto& c : headers) {
        SetPath("HdrFilePath", WriteFile(c.text));
        QlTestResult r = Load(kEncode);
        EXPECT_EQ(1u, r.r[0]) << c.name;
        EXPECT_EQ(kUnset, r.r[1]) << c.name << ": the video type stays";
        EXPECT_EQ(BuiltInHeader(), ChipHeader()) << c.name;
    }
    SetPath("HdrFilePath", WriteFile(WordsText(words47)));
    EXPECT_EQ(1u, Load(kEncode).r[0]);
    EXPECT_EQ(Padded(kD1, 48), ChipHeader()) << "47 words fit";
    SetPath("HdrFilePath", "");

    std::vector<WORD> cut = BuiltInParam();
    cut.resize(100); // its count word still says 131
    std::vector<WORD> noStart = BuiltInParam();
    noStart[0] = 0x2002;
    std::vector<WORD> longest = BuiltInParam(), tooLong = BuiltInParam();
    longest.resize(159, 0x0000);
    longest[1] = 157;
    tooLong.resize(160, 0x0000);
    tooLong[1] = 158;
    struct {
        const char* name;
        std::vector<WORD> words;
        bool taken;
    } params[] = {
        {"fewer words than its count", cut, false},
        {"not a parameter block", noStart, false},
        {"160 words: more than the buffer's 159", tooLong, false},
        {"159 words fit", longest, true},
    };
    for (const auto& c : params) {
        SetPath("ParFilePath", WriteFile(WordsText(c.words)));
        EXPECT_EQ(1u, Load(kEncode).r[0]) << c.name;
        EXPECT_EQ(c.taken ? c.words : BuiltInParam(), ChipParams()) << c.name;
    }
}

TEST_F(QlLoadTest, AWrongReadBackFailsTheAttemptAndFiveFailuresGiveUp)
{
    chip_->FailReadBack(5, 1);
    EXPECT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, kUnset}).r[0]) << "the second attempt reads back right";
    EXPECT_EQ(2u, chip_->Resets().size());

    chip_->FailReadBack(5, -1);
    LONGLONG before = clock_.Now();
    EXPECT_EQ(0u, Ql(QL_OP_LOAD, {kEncode, kUnset}).r[0]);
    // The chip's GPIO log: five more pulses of GPIO1, each held low 50 ms, GPIO2 high (encoding).
    std::vector<QLCHIP_RESET> resets = chip_->Resets();
    ASSERT_EQ(2u + 5u, resets.size());
    for (size_t i = 2; i < resets.size(); ++i) {
        EXPECT_TRUE(resets[i].encode);
        EXPECT_GE(resets[i].releasedAt - resets[i].heldAt, 500000) << "reset held 50 ms";
    }
    // Each attempt: 50 + 50 ms of reset, 100 + 50 + 50 ms of boot waits and 2 ms after every fourth of the
    // 48 header words written and read back.
    EXPECT_GE(clock_.Now() - before, 5 * (3000000 + 2 * 12 * 20000LL));
}

TEST_F(QlLoadTest, ABootStageThatNeverAnswersFailsTheAttempt)
{
    for (int stage = 1; stage <= 3; ++stage) {
        size_t resets = chip_->Resets().size();
        chip_->FailBootStage(stage, 1);
        EXPECT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, kUnset}).r[0]) << "stage " << stage;
        EXPECT_EQ(resets + 2, chip_->Resets().size()) << "stage " << stage;
    }
    chip_->FailBootStage(1, -1);
    size_t resets = chip_->Resets().size();
    EXPECT_EQ(0u, Ql(QL_OP_LOAD, {kEncode, kUnset}).r[0]);
    EXPECT_EQ(resets + 5, chip_->Resets().size());
}

TEST_F(QlLoadTest, DecodingLoadsTheParameterBlockOfTheStandard)
{
    struct {
        unsigned long standard; // KS analog video standard, low byte
        const WORD* block;
    } cases[] = {
        {0x01, kDecChipParam525}, // NTSC M
        {0x04, kDecChipParam525}, // NTSC 4.43
        {0x10, kDecChipParam625}, // PAL B
        {0x00, kDecChipParam625},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(kSuccess, CallStatus(QL_OP_SETUP, {122880, c.standard}));
        bridge_->ClearLog();
        EXPECT_EQ(1u, Ql(QL_OP_LOAD, {kDecode, kUnset}).r[0]);
        std::vector<WORD> block(c.block, c.block + DECCHIP_PARAM_WORDS);
        EXPECT_EQ(block, ChipParams()) << "standard " << c.standard;
        EXPECT_EQ(block, card_->MpegDecoder().Parameters());
        QLCHIP_RESET reset = chip_->Resets().back();
        EXPECT_FALSE(reset.encode);
        EXPECT_GE(reset.releasedAt - reset.heldAt, 2000000) << "reset held 200 ms";
        EXPECT_EQ(0x00405020u, bridge_->Peek(saa7146::GPIO_CTRL));
        EXPECT_EQ(0x0A01, chip_->InterruptEnable());
        EXPECT_EQ(QLCHIP_LOADED, chip_->Stage());
        EXPECT_TRUE(ChipHeader().empty()) << "no header words for decoding";
    }
}

TEST_F(QlLoadTest, DownloadsWaitForTheChipEveryFourWords)
{
    // A chip that is busy 1.5 ms after each word: every group's first poll finds it busy and waits 2 ms.
    ResetAs(kEncode);
    chip_->SetWordTime(15000);
    debi_->ClearLog();
    LONGLONG before = clock_.Now();
    EXPECT_EQ(1u, Ql(QL_OP_ARRAY, {28, 9, 0xFFFFFFFF}).r[0]);
    EXPECT_GE(clock_.Now() - before, 3 * 20000) << "three groups, each waited for";
    int statusReads = 0;
    for (const Saa7146DebiLogEntry& e : debi_->Log())
        statusReads += e.read && e.address == 12;
    EXPECT_EQ(6, statusReads) << "two polls for each of the three groups";

    // One that never gets ready: eleven polls, then the download fails.
    ResetAs(kEncode);
    chip_->SetWordTime(10000000000LL);
    debi_->ClearLog();
    EXPECT_EQ(0u, Ql(QL_OP_ARRAY, {28, 9, 0xFFFFFFFF}).r[0]);
    statusReads = 0;
    for (const Saa7146DebiLogEntry& e : debi_->Log())
        statusReads += e.read && e.address == 12;
    EXPECT_EQ(11, statusReads);
}

TEST_F(QlLoadTest, TheChipRefusesADamagedImage)
{
    ResetAs(kEncode);
    EXPECT_EQ(1u, Ql(QL_OP_ARRAY, {28, 1275, 700}).r[0]) << "the download itself goes through";
    Ql(QL_OP_SLEEP_MS, {100});
    EXPECT_EQ(QLCHIP_HALTED, chip_->Stage());
    EXPECT_EQ(1u, chip_->Counters().imagesRefused);
    EXPECT_EQ(0u, Ql(QL_OP_INPORT, {12}).r[0] & 0x0002) << "no boot word";

    ResetAs(kEncode);
    EXPECT_EQ(1u, Ql(QL_OP_ARRAY, {28, 1275, 0xFFFFFFFF}).r[0]);
    Ql(QL_OP_SLEEP_MS, {100});
    EXPECT_EQ(QLCHIP_PARAMETERS, chip_->Stage());
    EXPECT_EQ(0x5A01u, Ql(QL_OP_INPORT, {6}).r[0]);
    EXPECT_EQ(0x5840u, Ql(QL_OP_INPORT, {6}).r[0]);
}

} // namespace
