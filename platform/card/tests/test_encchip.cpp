// The encoder chip's encoding half: the settings it takes from its words (the built-in ones worked out by
// hand from the word layouts), the built-in values it puts in place of words it cannot code, and the stream
// it makes of the card's pictures, read back by the suite's independent decoder.
#include "card/cardpicture.h"
#include "card/encchip.h"

#include "decodetest.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

std::vector<Decoded> Decode(const std::vector<BYTE>& stream, mpvdec::Counters* counters = nullptr)
{
    return ::Decode(stream.data(), stream.size(), counters);
}

std::vector<WORD> BuiltInHeader()
{
    return std::vector<WORD>(kEncChipBuiltInHeader, kEncChipBuiltInHeader + ENCCHIP_BUILTIN_HEADER_WORDS);
}
std::vector<WORD> BuiltInParam()
{
    return std::vector<WORD>(kEncChipBuiltInParam, kEncChipBuiltInParam + ENCCHIP_BUILTIN_PARAM_WORDS);
}

// The card's colour bars with their name, as the composite input shows them.
CARD_VIDEO_SIGNAL Bars()
{
    CARD_VIDEO_SIGNAL s;
    memset(&s, 0, sizeof(s));
    s.input = CARD_INPUT_COMPOSITE;
    s.locked = true;
    s.lines = 525;
    s.sourceId = -2;
    strcpy(s.source.name, "Camera");
    s.source.picture = CARD_PICTURE_BARS;
    s.brightness = 0x80;
    s.contrast = 0x40;
    s.saturation = 0x40;
    return s;
}

// Feeds count pictures of the signal; returns the luma planes fed and the whole stream (ended).
std::vector<BYTE> Code(EncoderChip& chip, const CARD_VIDEO_SIGNAL& signal, int count,
                      std::vector<std::vector<BYTE>>* sources = nullptr)
{
    MpvEncoderConfig c = chip.Config();
    PictureMaker maker;
    std::vector<BYTE> planes((size_t)c.width * c.height * 3 / 2);
    BYTE* y = planes.data();
    BYTE* cb = y + (size_t)c.width * c.height;
    BYTE* cr = cb + (size_t)c.width * c.height / 4;
    std::vector<BYTE> stream;
    for (int n = 0; n < count; ++n) {
        maker.FrameYuv420(signal, n, c.width, c.height, y, cb, cr, c.width, c.width / 2);
        EXPECT_TRUE(chip.FeedPicture(y, cb, cr, c.width, c.width / 2));
        if (sources)
            sources->push_back(std::vector<BYTE>(y, y + (size_t)c.width * c.height));
        std::vector<BYTE> block(ENCCHIP_TRANSFER_BYTES);
        while (chip.BytesReady() >= ENCCHIP_TRANSFER_BYTES) {
            EXPECT_EQ((size_t)ENCCHIP_TRANSFER_BYTES, chip.TakeBytes(block.data(), block.size()));
            stream.insert(stream.end(), block.begin(), block.end());
        }
    }
    chip.Finish();
    std::vector<BYTE> rest(chip.BytesReady());
    chip.TakeBytes(rest.data(), rest.size());
    stream.insert(stream.end(), rest.begin(), rest.end());
    return stream;
}

TEST(EncoderChipSettings, TheBuiltInWordsAsWorkedOutByHand)
{
    MpvEncoderConfig c;
    std::vector<std::string> lines;
    std::vector<WORD> h = BuiltInHeader(), p = BuiltInParam();
    EXPECT_EQ(0, EncChipSettings(h.data(), h.size(), p.data(), p.size(), &c, &lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(c.mpeg1);
    EXPECT_EQ(704, c.width);
    EXPECT_EQ(480, c.height);
    EXPECT_EQ(2, c.aspectRatio);
    EXPECT_EQ(4, c.frameRateCode);
    EXPECT_EQ(3998800u, c.bitRate); // bit rate value 9997 x 400
    EXPECT_FALSE(c.variableRate);
    EXPECT_EQ(112, c.vbvBufferSize);
    EXPECT_EQ(0x48, c.profileLevel);
    EXPECT_FALSE(c.progressiveSequence);
    EXPECT_EQ(15, c.gopSize);
    EXPECT_EQ(3, c.anchorDistance);
    // 0x84C7 / 0x84CB / 0x84CF: top field first, non-linear scale, alternate scan, intra table one.
    EXPECT_TRUE(c.topFieldFirst);
    EXPECT_EQ(0, c.intraDcPrecision);
    for (int t = 0; t < 3; ++t) {
        EXPECT_TRUE(c.flags[t].qScaleType) << t;
        EXPECT_TRUE(c.flags[t].alternateScan) << t;
        EXPECT_TRUE(c.flags[t].intraVlcFormat) << t;
        EXPECT_FALSE(c.flags[t].framePredFrameDct) << t;
        EXPECT_FALSE(c.flags[t].concealmentMotionVectors) << t;
    }
    // 0x3333 / 0xFF44 for P pictures, 0x2222 / 0x3333 for both B pictures.
    EXPECT_EQ(4, c.forward[0].horFCode);
    EXPECT_EQ(4, c.forward[0].vertFCode);
    EXPECT_EQ(63, c.forward[0].searchWidth);
    EXPECT_EQ(3, c.forward[2].horFCode);
    EXPECT_EQ(3, c.backward[2].vertFCode);
    EXPECT_EQ(31, c.backward[1].searchHeight);
    EXPECT_FALSE(c.progressiveFrame);
    EXPECT_FALSE(c.repeatFirstField);
    // Raster entries of the standard intra matrix (8 at the top left, 83 at the bottom right, 22 at row 3
    // column 0) and a flat non-intra matrix.
    EXPECT_EQ(8, c.intraMatrix[0]);
    EXPECT_EQ(83, c.intraMatrix[63]);
    EXPECT_EQ(22, c.intraMatrix[24]);
    EXPECT_EQ(16, c.nonIntraMatrix[37]);
    EXPECT_TRUE(c.displayExtension);
    EXPECT_EQ(704, c.displayWidth);
    EXPECT_EQ(std::string("QL5840 MPEG Encoder Video Sequence"),
              std::string(c.userData.begin(), c.userData.end()));
}

// Words the chip cannot code: each takes the built-in value and leaves a line naming it.
TEST(EncoderChipSettings, UncodableWordsTakeBuiltInValues)
{
    struct Case {
        const char* what;
        void (*change)(std::vector<WORD>& h, std::vector<WORD>& p);
        const char* line; // part of the trace line
        bool (*check)(const MpvEncoderConfig& c);
    } cases[] = {
        {"size 0 x 0", [](std::vector<WORD>& h, std::vector<WORD>&) { h[2] = 0; h[3] &= 0x00FF; },
         "picture size 0 x 0", [](const MpvEncoderConfig& c) { return c.width == 704 && c.height == 480; }},
        {"size 768 x 576", [](std::vector<WORD>& h, std::vector<WORD>&) { h[2] = 0x3002; h[3] = (WORD)(0x4000 | (h[3] & 0xFF)); },
         "picture size 768 x 576", [](const MpvEncoderConfig& c) { return c.width == 704 && c.height == 480; }},
        {"frame rate code 0", [](std::vector<WORD>& h, std::vector<WORD>&) { h[3] &= 0xFFF0; },
         "frame rate code 0", [](const MpvEncoderConfig& c) { return c.frameRateCode == 4; }},
        {"frame rate code 12", [](std::vector<WORD>& h, std::vector<WORD>&) { h[3] = (WORD)((h[3] & 0xFFF0) | 12); },
         "frame rate code 12", [](const MpvEncoderConfig& c) { return c.frameRateCode == 4; }},
        {"bit rate 0", [](std::vector<WORD>& h, std::vector<WORD>&) { h[4] = 0; h[5] &= 0x3FFF; },
         "bit rate 0", [](const MpvEncoderConfig& c) { return c.bitRate == 3998800u; }},
        {"N 0", [](std::vector<WORD>&, std::vector<WORD>& p) { p[6] = 0; }, "N 0",
         [](const MpvEncoderConfig& c) { return c.gopSize == 15; }},
        {"M 0", [](std::vector<WORD>&, std::vector<WORD>& p) { p[7] = 0; }, "M 0",
         [](const MpvEncoderConfig& c) { return c.anchorDistance == 3 && c.gopSize == 15; }},
        {"a zero in the intra matrix", [](std::vector<WORD>&, std::vector<WORD>& p) { p[32 + 18 + 5] = 0x0016; },
         "intra matrix", [](const MpvEncoderConfig& c) { return c.intraMatrix[63] == 83 && c.intraMatrix[0] == 8; }},
        {"f_code 0", [](std::vector<WORD>&, std::vector<WORD>& p) { p[27] = 0xFF00; }, "motion f_codes",
         [](const MpvEncoderConfig& c) { return c.forward[0].horFCode == 4; }},
        {"frame rate extension", [](std::vector<WORD>& h, std::vector<WORD>&) { h[10] = 0x0003; },
         "frame rate extension 0/3", [](const MpvEncoderConfig& c) { return !c.mpeg1 && c.width == 704; }},
        {"4:2:2", [](std::vector<WORD>& h, std::vector<WORD>&) { h[8] = 0x1484; }, "chroma format 2",
         [](const MpvEncoderConfig& c) { return !c.mpeg1 && c.profileLevel == 0x48; }},
        {"no sequence header", [](std::vector<WORD>& h, std::vector<WORD>&) { h.assign(8, 0x1234); },
         "no readable sequence header", [](const MpvEncoderConfig& c) { return c.width == 704 && !c.mpeg1; }},
        {"parameter words cut short", [](std::vector<WORD>&, std::vector<WORD>& p) { p.resize(20); },
         "parameter words 20 of 121", [](const MpvEncoderConfig& c) { return c.gopSize == 15 && c.intraMatrix[63] == 83; }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<WORD> h = BuiltInHeader(), p = BuiltInParam();
        t.change(h, p);
        MpvEncoderConfig c;
        std::vector<std::string> lines;
        int replaced = EncChipSettings(h.data(), h.size(), p.data(), p.size(), &c, &lines);
        EXPECT_GE(replaced, 1);
        EXPECT_EQ((size_t)replaced, lines.size());
        bool named = false;
        for (const std::string& l : lines)
            named = named || l.find(t.line) != std::string::npos;
        EXPECT_TRUE(named) << (lines.empty() ? std::string("no line") : lines[0]);
        EXPECT_TRUE(t.check(c));
        EXPECT_EQ(MPV_OK, MpvCheckConfig(c, nullptr));
    }
}

TEST(EncoderChip, CountsWhatItReplacedAndStillCodes)
{
    EncoderChip chip;
    std::vector<WORD> h = BuiltInHeader(), p = BuiltInParam();
    h[2] = 0; // no picture size
    p[6] = 0; // N 0
    ASSERT_TRUE(chip.Configure(h.data(), h.size(), p.data(), p.size()));
    EXPECT_EQ(2u, chip.Counters().wordsReplaced);
    EXPECT_EQ(2u, chip.Replacements().size());
    std::vector<BYTE> stream = Code(chip, Bars(), 16);
    std::vector<Decoded> pictures = Decode(stream);
    ASSERT_EQ(16u, pictures.size());
    EXPECT_EQ(704, pictures[0].width);
    EXPECT_EQ(480, pictures[0].height);
    // Loading the chip's own words again counts nothing more.
    ASSERT_TRUE(chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                               ENCCHIP_BUILTIN_PARAM_WORDS));
    EXPECT_EQ(2u, chip.Counters().wordsReplaced);
    EXPECT_EQ(2u, chip.Counters().configurations);
    EXPECT_TRUE(chip.Replacements().empty());
}

// The built-in words code the bars as a group of I, B and P pictures that an independent decoder reads back
// close to what went in, in display order; what did not move is skipped.
TEST(EncoderChip, BuiltInWordsCodeTheCardsPicture)
{
    EncoderChip chip;
    ASSERT_TRUE(chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                               ENCCHIP_BUILTIN_PARAM_WORDS));
    std::vector<std::vector<BYTE>> sources;
    std::vector<BYTE> stream = Code(chip, Bars(), 31, &sources);
    // The header words travel before every group, user data included.
    const BYTE head[] = {0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0, 0x24};
    ASSERT_GT(stream.size(), sizeof(head));
    EXPECT_EQ(0, memcmp(stream.data(), head, sizeof(head)));
    EXPECT_NE(std::string::npos,
              std::string(stream.begin(), stream.end()).find("QL5840 MPEG Encoder Video Sequence"));
    mpvdec::Counters counters;
    std::vector<Decoded> pictures = Decode(stream, &counters);
    EXPECT_EQ(0u, counters.errors);
    ASSERT_EQ(31u, pictures.size());
    std::string pattern;
    for (size_t i = 0; i < pictures.size(); ++i) {
        pattern += "?IPB"[pictures[i].type & 3];
        EXPECT_TRUE(pictures[i].mpeg2);
        EXPECT_GT(Psnr(sources[i], pictures[i].y), 35.0) << i;
    }
    // N 15, M 3: picture 30 opens the third group.
    EXPECT_EQ("IBBPBBPBBPBBPBBIBBPBBPBBPBBPBBI", pattern);
    ENCCHIP_COUNTERS c = chip.Counters();
    EXPECT_EQ(31u, c.picturesFed);
    EXPECT_EQ(3u, c.picturesCoded[0]);
    EXPECT_EQ(c.bytesCoded, c.bytesTaken);
    EXPECT_GT(c.skippedMacroblocks, 1000u);
}

// A loaded matrix cannot travel in the header words (their load flags are 0): the chip puts it into the
// sequence header it writes, so a decoder dequantises as the chip quantised.
TEST(EncoderChip, ALoadedMatrixTravelsInTheSequenceHeader)
{
    std::vector<WORD> p = BuiltInParam();
    for (int j = 0; j < 32; ++j)
        p[32 + 50 + j] = 0x1820; // non-intra entries 24 and 32 in zigzag order
    EncoderChip chip;
    ASSERT_TRUE(chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, p.data(), p.size()));
    EXPECT_EQ(0u, chip.Counters().wordsReplaced);
    std::vector<std::vector<BYTE>> sources;
    std::vector<BYTE> stream = Code(chip, Bars(), 6, &sources);
    // Byte 11 of the sequence header: load_intra 0 in bit 1, load_non_intra in bit 0, then the 64 entries.
    ASSERT_GT(stream.size(), 80u);
    EXPECT_EQ(1, stream[11] & 3);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(i % 2 ? 0x20 : 0x18, stream[12 + i]) << i;
    std::vector<Decoded> pictures = Decode(stream);
    ASSERT_EQ(6u, pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_GT(Psnr(sources[i], pictures[i].y), 35.0) << i;
}

// At constant rate the still bars are stuffed up to the rate; at variable rate the stream stays under it.
TEST(EncoderChip, ConstantRateCarriesTheRateVariableStaysUnder)
{
    const int pictures = 60; // four groups, two seconds at 29.97 pictures a second
    const double seconds = pictures * 1001.0 / 30000.0;
    EncoderChip cbr;
    ASSERT_TRUE(cbr.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                              ENCCHIP_BUILTIN_PARAM_WORDS));
    double bits = Code(cbr, Bars(), pictures).size() * 8.0;
    // The rate over the pictures' time, plus at most the decoder's buffer that fills before the first one.
    EXPECT_GT(bits, 0.97 * 3998800.0 * seconds);
    EXPECT_LT(bits, 3998800.0 * seconds + 112 * 16384.0);

    // Word 19's variable-rate bit and the six words after R + 101: the rate as a ceiling and the quantisers
    // 0x3C00 | q aimed at for I, P and B pictures.
    std::vector<WORD> p = BuiltInParam();
    p[19] |= 0x0800;
    p.resize(32 + 108);
    p[1] = (WORD)(p.size() - 2);
    const WORD tail[] = {0x5000, 0x003D, 0x0440, 0x3C08, 0x3C0A, 0x3C0C, 0x001D};
    for (int i = 0; i < 7; ++i)
        p[32 + 101 + i] = tail[i];
    EncoderChip vbr;
    ASSERT_TRUE(vbr.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, p.data(), p.size()));
    EXPECT_EQ(0u, vbr.Counters().wordsReplaced);
    EXPECT_TRUE(vbr.Config().variableRate);
    EXPECT_EQ(10, vbr.Config().vbrQuantiser[1]);
    double vbrBits = Code(vbr, Bars(), pictures).size() * 8.0;
    EXPECT_LT(vbrBits, 3998800.0 * seconds);
    EXPECT_LT(vbrBits, bits / 2); // nothing is stuffed: the still picture costs little
}

// Snow at the built-in rate: the picture changes everywhere every frame, and the stream still decodes whole.
TEST(EncoderChip, SnowStaysDecodable)
{
    EncoderChip chip;
    ASSERT_TRUE(chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                               ENCCHIP_BUILTIN_PARAM_WORDS));
    CARD_VIDEO_SIGNAL snow;
    memset(&snow, 0, sizeof(snow));
    snow.input = CARD_INPUT_TUNER;
    snow.noise = true;
    std::vector<BYTE> stream = Code(chip, snow, 10);
    mpvdec::Counters counters;
    EXPECT_EQ(10u, Decode(stream, &counters).size());
    EXPECT_EQ(0u, counters.errors);
}

TEST(EncoderChip, NothingComesOutBeforeItIsConfiguredOrAfterAReset)
{
    EncoderChip chip;
    BYTE plane[64] = {0};
    EXPECT_FALSE(chip.FeedPicture(plane, plane, plane, 8, 4));
    EXPECT_EQ(0u, chip.BytesReady());
    ASSERT_TRUE(chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                               ENCCHIP_BUILTIN_PARAM_WORDS));
    Code(chip, Bars(), 1);
    chip.Reset();
    EXPECT_FALSE(chip.IsConfigured());
    EXPECT_EQ(0u, chip.BytesReady());
}

} // namespace
