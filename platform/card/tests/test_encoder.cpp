// The direct device's "Capture" pin with the MPEG-2 type: the encoder chip loaded at the stream's acquire from
// the word files the registry names (written by the TV program's own writers) or from its built-in words, and
// the chip's stream handed out in whole 30,720-byte blocks, read back by the suite's decoder.
#include "devtest.h"
#include "encfiles.h"
#include "testsupport.h"

#include "card/cardpicture.h"
#include "decodetest.h"

#include "../direct/encload.h"

#include <string.h>

using namespace testsupport;

namespace
{

const GUID kMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

class EncoderStreamTest : public DeviceTest
{
  public:
    void SetUp() override
    {
        DeviceTest::SetUp();
        dir_ = ExeDir() + "\\card_encoder.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        hdr_ = dir_ + "\\Test.HDR";
        par_ = dir_ + "\\Test.PAR";
    }
    void TearDown() override
    {
        if (stream_)
            stream_->Release();
        stream_ = nullptr;
        RemoveFile(hdr_);
        RemoveFile(par_);
        RemoveDirectoryA(dir_.c_str());
        DeviceTest::TearDown();
    }
    void UseFiles()
    {
        registry->WriteText("HdrFilePath", hdr_);
        registry->WriteText("ParFilePath", par_);
    }
    // Opens "Capture" with the pin's MPEG-2 type and runs it.
    void OpenAndRun()
    {
        AM_MEDIA_TYPE type;
        memset(&type, 0, sizeof(type));
        ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 1, 0, &type));
        ASSERT_TRUE(IsEqualGUID(kMpeg2, type.subtype));
        HRESULT hr = device->StreamOpen(1, &type, &stream_);
        CoTaskMemFree(type.pbFormat);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_ACQUIRE));
        ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_PAUSE));
        ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_RUN));
    }
    // Reads count blocks; each must be whole.
    std::vector<BYTE> ReadBlocks(int count)
    {
        std::vector<BYTE> all, block(ENCCHIP_TRANSFER_BYTES + 100, 0xEE);
        for (int i = 0; i < count; ++i) {
            QL_SAMPLE s;
            memset(&s, 0, sizeof(s));
            s.data = block.data();
            s.size = (LONG)block.size();
            EXPECT_EQ(S_OK, stream_->Read(&s, 5000)) << i;
            EXPECT_EQ(ENCCHIP_TRANSFER_BYTES, s.used) << i;
            EXPECT_EQ(0u, s.flags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) << i;
            all.insert(all.end(), block.begin(), block.begin() + s.used);
        }
        return all;
    }
    // Decodes the stream and holds every picture against the card's own picture of that frame.
    std::vector<Decoded> CheckPictures(const std::vector<BYTE>& stream, int width, int height, double floor)
    {
        mpvdec::Counters counters;
        std::vector<Decoded> pictures = Decode(stream.data(), stream.size(), &counters);
        // The end of the last block may cut a picture: that one damage at most.
        EXPECT_LE(counters.errors, 1u);
        PictureMaker maker;
        std::vector<BYTE> planes((size_t)width * height * 3 / 2);
        BYTE* y = planes.data();
        CARD_VIDEO_SIGNAL signal = card->VideoSignal();
        // The last picture may be cut by the end of the last block; the decoder conceals what is missing.
        for (size_t n = 0; n + 1 < pictures.size(); ++n) {
            const Decoded& d = pictures[n];
            EXPECT_EQ(width, d.width);
            EXPECT_EQ(height, d.height);
            maker.FrameYuv420(signal, (LONGLONG)n, width, height, y, y + (size_t)width * height,
                              y + (size_t)width * height * 5 / 4, width, width / 2);
            EXPECT_GT(Psnr(std::vector<BYTE>(y, y + (size_t)width * height), d.y), floor) << n;
        }
        return pictures;
    }
    // Lets the stream, the device and the card go (a case of a loop starts them again).
    void Finish()
    {
        stream_->Release();
        stream_ = nullptr;
        Discard();
    }

    std::string dir_, hdr_, par_;
    IQlStream* stream_ = nullptr;
};

TEST(EncoderWordFiles, TheLoadersTextRule)
{
    struct Case {
        const char* text;
        size_t capacity;
        std::vector<WORD> words;
    } cases[] = {
        {"0000\r\n01b3\r\n", 48, {0x0000, 0x01B3}},
        {"2C01\ne024\n", 48, {0x2C01, 0xE024}},
        {"0000\r\n01b3", 48, {0x0000}},             // no line end after the last word: it is lost
        {"12, 34;zz56\n", 48, {0x12, 0x34, 0x56}}, // anything but a hex digit separates
        {"0x1F\n", 48, {0x0, 0x1F}},                // "0x" is a zero and a separator
        {"123456789\n", 48, {0x6789}},             // the low 16 bits of a long number
        {"", 48, {}},
        {"\r\n\r\n", 48, {}},
        {"1 2 3 4 5 6\n", 4, {1, 2, 3}}, // storing stops at the capacity, which the empty element shares
    };
    for (const Case& c : cases) {
        std::vector<WORD> words;
        EncWordsParse(c.text, strlen(c.text), c.capacity, &words);
        EXPECT_EQ(c.words, words) << c.text;
    }
}

TEST(EncoderWordFiles, PictureClassOfTheHeader)
{
    EXPECT_EQ(1, EncVideoType({0, 0x01B3, 0x1600, 0xF024}, 3)); // 352 x 240
    EXPECT_EQ(1, EncVideoType({0, 0x01B3, 0x1601, 0x2023}, 3)); // 352 x 288
    EXPECT_EQ(2, EncVideoType({0, 0x01B3, 0x1E01, 0xE024}, 3)); // 480 x 480
    EXPECT_EQ(3, EncVideoType({0, 0x01B3, 0x2D01, 0xE024}, 3)); // 720 x 480
    EXPECT_EQ(3, EncVideoType({0, 0x01B3, 0x2D0}, 3));          // too short: unchanged
}

// Each recording format's files, as the TV program writes them, load the chip at the acquire and give a
// stream of the card's picture at the header's size.
TEST_F(EncoderStreamTest, TheWritersFilesLoadTheChip)
{
    for (const ENC_FILE_CASE& c : kEncFileCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteEncoderFiles(c, hdr_, par_));
        UseFiles();
        Start();
        OpenAndRun();
        EXPECT_EQ(1u, card->Encoder().Counters().configurations);
        EXPECT_EQ(0u, card->Encoder().Counters().wordsReplaced);
        MpvEncoderConfig cfg = card->Encoder().Config();
        EXPECT_EQ(c.mpeg1, cfg.mpeg1);
        EXPECT_EQ(c.height, cfg.height);
        EXPECT_EQ(c.frameRateCode, cfg.frameRateCode);
        EXPECT_EQ(15, cfg.gopSize);
        EXPECT_EQ(3, cfg.anchorDistance);
        // Enough blocks for about ten pictures at the rate.
        std::vector<BYTE> stream = ReadBlocks((int)(c.mbps * 1e6 / 8 / 25 * 10 / ENCCHIP_TRANSFER_BYTES) + 1);
        std::vector<Decoded> pictures = CheckPictures(stream, cfg.width, cfg.height, 30.0);
        ASSERT_GE(pictures.size(), 5u);
        EXPECT_EQ(!c.mpeg1, pictures[0].mpeg2);
        EXPECT_EQ(c.width ? c.width : cfg.width, pictures[0].width);
        EXPECT_EQ(mpvdec::kPictureI, pictures[0].type);
        Finish();
    }
}

// Without the registry's paths, and with files the loader cannot use, the chip runs on its own words.
TEST_F(EncoderStreamTest, WithoutUsableFilesTheChipsOwnWords)
{
    struct Case {
        const char* what;
        void (*prepare)(EncoderStreamTest* t);
    } cases[] = {
        {"no registry values", [](EncoderStreamTest*) {}},
        {"missing files",
         [](EncoderStreamTest* t) {
             RemoveFile(t->hdr_);
             RemoveFile(t->par_);
             t->UseFiles();
         }},
        {"files over 32,000 bytes",
         [](EncoderStreamTest* t) {
             std::string big;
             while (big.size() <= 32000)
                 big += "0000\r\n";
             WriteFileBytes(t->hdr_, big);
             WriteFileBytes(t->par_, big);
             t->UseFiles();
         }},
        {"files without a word",
         [](EncoderStreamTest* t) {
             WriteFileBytes(t->hdr_, "\r\n");
             WriteFileBytes(t->par_, "");
             t->UseFiles();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(this);
        Start();
        OpenAndRun();
        MpvEncoderConfig cfg = card->Encoder().Config();
        EXPECT_EQ(704, cfg.width);
        EXPECT_EQ(480, cfg.height);
        EXPECT_EQ(0u, card->Encoder().Counters().wordsReplaced);
        std::vector<BYTE> stream = ReadBlocks(4);
        EXPECT_NE(std::string::npos, std::string(stream.begin(), stream.end()).find("QL5840 MPEG Encoder"));
        CheckPictures(stream, 704, 480, 30.0);
        Finish();
    }
}

// A header file whose size the chip cannot code: the built-in size, a count, and still a stream.
TEST_F(EncoderStreamTest, UncodableWordsAreCountedAndReplaced)
{
    ASSERT_TRUE(WriteEncoderFiles(kEncFileCases[0], hdr_, par_));
    std::vector<std::string> lines = ReadLines(hdr_);
    ASSERT_GE(lines.size(), 4u);
    lines[2] = "0000"; // horizontal size 0
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    WriteFileBytes(hdr_, text);
    UseFiles();
    Start();
    OpenAndRun();
    EXPECT_EQ(1u, card->Encoder().Counters().wordsReplaced);
    EXPECT_EQ(704, card->Encoder().Config().width);
    CheckPictures(ReadBlocks(4), 704, 480, 30.0);
}

// Blocks follow each other without a gap: a stream read in blocks equals the chip's stream; a stop drops
// what the chip held and the next acquire loads it again.
TEST_F(EncoderStreamTest, BlocksAreWholeAndInOrderAcrossAStop)
{
    Start();
    OpenAndRun();
    std::vector<BYTE> first = ReadBlocks(5);
    std::vector<Decoded> pictures = CheckPictures(first, 704, 480, 30.0);
    ENCCHIP_COUNTERS c = card->Encoder().Counters();
    EXPECT_EQ((ULONGLONG)5 * ENCCHIP_TRANSFER_BYTES, c.bytesTaken);
    EXPECT_EQ(0u, c.picturesSkipped);
    EXPECT_GE(c.picturesFed, (DWORD)pictures.size());
    // Paused, a read waits and gives nothing.
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_PAUSE));
    std::vector<BYTE> block(ENCCHIP_TRANSFER_BYTES);
    QL_SAMPLE s;
    memset(&s, 0, sizeof(s));
    s.data = block.data();
    s.size = (LONG)block.size();
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), stream_->Read(&s, 50));
    // Too small a buffer for a block.
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_RUN));
    s.size = ENCCHIP_TRANSFER_BYTES - 1;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), stream_->Read(&s, 50));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_PAUSE));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_STOP));
    EXPECT_FALSE(card->Encoder().IsConfigured());
    s.size = (LONG)block.size();
    EXPECT_EQ(S_FALSE, stream_->Read(&s, 50));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_PAUSE));
    ASSERT_EQ(S_OK, stream_->SetState(KSSTATE_RUN));
    EXPECT_EQ(2u, card->Encoder().Counters().configurations);
    std::vector<BYTE> again = ReadBlocks(3);
    // A new stream: it starts with the sequence header again.
    EXPECT_EQ(0, memcmp(first.data(), again.data(), 8));
}

} // namespace
