// The header reader on the header words the card's driver loads, the configuration rules, and the encoder's
// calling rules and picture order.
#include "mpvenc/mpvenc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Reads hexadecimal numbers until the terminator and stores two bytes for each, high byte first:
// "01b3" gives 0x01, 0xB3. Where strtoul converts nothing it leaves end at p, so the loop steps
// one character itself; without that, trailing blanks would hold it forever.
std::vector<uint8_t> FromWords(const char* words)
{
    std::vector<uint8_t> out;
    for (const char* p = words; *p;) {
        char* end;
        unsigned long v = strtoul(p, &end, 16);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back((uint8_t)(v >> 8));
        out.push_back((uint8_t)v);
        p = end;
    }
    return out;
}

// NTSC D1 header words (sequence header, sequence extension, display extension, zero padding).
const char kNtscD1Words[] =
    "0000 01b3 2c01 e024 09c3 6380 0000 01b5 1482 0001 0000 0000 01b5 2505 0504 0b02 0f00 0000 0000 0000";
// MPEG-1 SIF header words.
const char kSifWords[] = "0000 01b3 1600 f024 02d0 2380 0000 0000";

// The expected values can be traced in the bytes. 2c 01 e0 holds two 12-bit sizes, 0x2C0 = 704 and
// 0x1E0 = 480, and 0x24 is aspect ratio 2 with rate code 4. The 18 bits from 09 c3 63 are 2499 * 4
// + 1 = 9997 units of 400 bits per second.
TEST(MpvHeader, ReadsTheHeaderWordsOfAnMpeg2Sequence)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    std::vector<uint8_t> b = FromWords(kNtscD1Words);
    ASSERT_EQ(MPV_OK, MpvConfigFromSequenceHeader(b.data(), b.size(), &c));
    EXPECT_FALSE(c.mpeg1);
    EXPECT_EQ(704, c.width);
    EXPECT_EQ(480, c.height);
    EXPECT_EQ(2, c.aspectRatio);
    EXPECT_EQ(4, c.frameRateCode);
    EXPECT_EQ(9997u * 400u, c.bitRate);
    EXPECT_EQ(112, c.vbvBufferSize);
    EXPECT_EQ(0x48, c.profileLevel);
    EXPECT_FALSE(c.progressiveSequence);
    EXPECT_TRUE(c.displayExtension);
    EXPECT_EQ(2, c.videoFormat);
    EXPECT_EQ(5, c.colourPrimaries);
    EXPECT_EQ(5, c.transferCharacteristics);
    EXPECT_EQ(4, c.matrixCoefficients);
    EXPECT_EQ(704, c.displayWidth);
    EXPECT_EQ(480, c.displayHeight);
    EXPECT_TRUE(c.userData.empty());
    EXPECT_EQ(MPV_OK, MpvCheckConfig(c, nullptr));
}

// No sequence extension follows this header, which is what marks it as MPEG-1; such a stream is
// progressive by definition.
TEST(MpvHeader, ReadsAnMpeg1SequenceAndItsMatrices)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    std::vector<uint8_t> b = FromWords(kSifWords);
    ASSERT_EQ(MPV_OK, MpvConfigFromSequenceHeader(b.data(), b.size(), &c));
    EXPECT_TRUE(c.mpeg1);
    EXPECT_EQ(352, c.width);
    EXPECT_EQ(240, c.height);
    EXPECT_EQ(2880u * 400u, c.bitRate);
    EXPECT_TRUE(c.progressiveSequence);

    // The same header loading a non-intra matrix of 20s: the flag is the last bit of byte 11, the matrix
    // follows bit-aligned.
    b.resize(12);
    // The intra matrix flag, bit 0x02 of the same byte, stays clear, so the intra matrix must keep
    // its default and begin with 8. Cutting the padding first puts the matrix right behind byte
    // 11.
    b[11] |= 0x01;
    for (int i = 0; i < 64; ++i)
        b.push_back(20);
    b.push_back(0);
    ASSERT_EQ(MPV_OK, MpvConfigFromSequenceHeader(b.data(), b.size(), &c));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(20, c.nonIntraMatrix[i]);
    EXPECT_EQ(8, c.intraMatrix[0]);
}

// Covers a stream that starts with a group header, a sequence header cut after 8 bytes, and two
// extensions asking for what the encoder does not code.
TEST(MpvHeader, RefusesWhatIsNoUsableSequenceHeader)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    std::vector<uint8_t> d1 = FromWords(kNtscD1Words);
    std::vector<uint8_t> noHeader = FromWords("0000 01b8 0008 0000");
    std::vector<uint8_t> cut(d1.begin(), d1.begin() + 8);
    std::vector<uint8_t> chroma422 = d1;
    // Byte 17 is 0x82: the low half of the profile and level, the progressive bit, two bits of
    // chroma format (mask 0x06) and one size bit. Replacing 01 by 10 asks for 4:2:2.
    chroma422[17] = (uint8_t)((chroma422[17] & ~0x06) | 0x04); // chroma_format 2
    std::vector<uint8_t> halfRate = d1;
    // The low five bits of byte 21 are the rate's denominator extension. The rate is multiplied by
    // (n + 1) / (d + 1), so d = 1 halves 29.97.
    halfRate[21] |= 0x01; // frame_rate_extension_d 1
    const std::vector<uint8_t>* bad[] = {&noHeader, &cut, &chroma422, &halfRate};
    for (const std::vector<uint8_t>* b : bad) {
        MpvEncoderConfig before = c;
        EXPECT_EQ(MPV_ERR_HEADER, MpvConfigFromSequenceHeader(b->data(), b->size(), &c));
        EXPECT_EQ(before.width, c.width); // nothing taken from a header that is refused
    }
    EXPECT_EQ(MPV_ERR_ARG, MpvConfigFromSequenceHeader(nullptr, 4, &c));
}

// Each case spoils one field of an otherwise default configuration, and its name is also the field
// name MpvCheckConfig must report. The user data case holds 00 00 01 B3, which a decoder would
// take for a new sequence header. Open must refuse the same configurations and leave the encoder
// closed.
TEST(MpvConfig, RefusesWhatTheEncoderCannotCode)
{
    struct Case {
        const char* field;
        void (*spoil)(MpvEncoderConfig*);
    } cases[] = {
        {"width", [](MpvEncoderConfig* c) { c->width = 736; }},
        {"width", [](MpvEncoderConfig* c) { c->width = 0; }},
        {"height", [](MpvEncoderConfig* c) { c->height = 578; }},
        {"frameRateCode", [](MpvEncoderConfig* c) { c->frameRateCode = 9; }},
        {"bitRate", [](MpvEncoderConfig* c) { c->bitRate = 0; }},
        {"vbvBufferSize", [](MpvEncoderConfig* c) { c->vbvBufferSize = 2; }},
        {"gopSize", [](MpvEncoderConfig* c) { c->gopSize = 0; }},
        {"anchorDistance", [](MpvEncoderConfig* c) { c->anchorDistance = 4; }},
        {"intraMatrix", [](MpvEncoderConfig* c) { c->intraMatrix[9] = 0; }},
        {"nonIntraMatrix", [](MpvEncoderConfig* c) { c->nonIntraMatrix[63] = 0; }},
        {"fCode", [](MpvEncoderConfig* c) { c->forward[0].horFCode = 10; }},
        {"userData", [](MpvEncoderConfig* c) { c->userData = {'a', 0, 0, 1, 0xB3}; }},
        {"aspectRatio", [](MpvEncoderConfig* c) { c->aspectRatio = 5; }},
    };
    for (const Case& k : cases) {
        MpvEncoderConfig c;
        MpvDefaultConfig(&c);
        k.spoil(&c);
        const char* field = nullptr;
        EXPECT_EQ(MPV_ERR_CONFIG, MpvCheckConfig(c, &field)) << k.field;
        EXPECT_STREQ(k.field, field);
        MpvEncoder enc;
        EXPECT_EQ(MPV_ERR_CONFIG, enc.Open(c)) << k.field;
        EXPECT_FALSE(enc.IsOpen());
    }
}

// A small picture with a gradient that moves a sample per picture.
struct Picture {
    int w, h;
    std::vector<uint8_t> y, cb, cr;
    // cr takes its size from cb, so cb has to stay declared before cr: members are initialised in
    // declaration order. A 64x48 picture has 768 samples in each chroma plane.
    Picture(int w_, int h_, int n) : w(w_), h(h_), y((size_t)w_ * h_), cb((size_t)w_ * h_ / 4), cr(cb.size())
    {
        // Column c of picture n + 1 equals column c + 1 of picture n, a pure horizontal shift that
        // motion search can follow. The sum wraps at 256 in the cast.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[(size_t)r * w + c] = (uint8_t)((c + n) * 3 + r * 2);
        memset(cb.data(), 100, cb.size());
        memset(cr.data(), 150, cr.size());
    }
    // The pointers lead into this object's vectors, so the Picture must outlive their use.
    MpvPlanes Planes() const { return {y.data(), cb.data(), cr.data(), w, w / 2}; }
};

// Counts start codes by testing for 00 00 01 and the code at each position. Writing the bound as i
// + 3 < size keeps it right for streams under four bytes, where size - 3 would wrap around.
size_t Count(const std::vector<uint8_t>& s, uint8_t code)
{
    size_t n = 0;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        n += s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code;
    return n;
}

TEST(MpvEncoder, CodesGroupsOfIPAndBPicturesInCodingOrder)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    c.width = 64;
    c.height = 48;
    // At 29.97 pictures per second, ten pictures at this rate last for 400000 * 10 * 1001 / 30000,
    // about 133467 bits, which is the floor checked at the end.
    c.bitRate = 400000;
    c.vbvBufferSize = 20;
    c.gopSize = 4;
    c.anchorDistance = 3;
    MpvEncoder enc;
    ASSERT_EQ(MPV_OK, enc.Open(c));
    std::vector<uint8_t> stream;
    // Display order I B B P | I B B P | I B: the B pictures wait for the anchor after them.
    const size_t waiting[] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0};
    for (int n = 0; n < 10; ++n) {
        Picture p(64, 48, n);
        std::vector<uint8_t> out;
        ASSERT_EQ(MPV_OK, enc.EncodePicture(p.Planes(), &out));
        // A 1 in the table marks a call that must return bytes, a 0 one whose picture is held
        // back. Picture 3, for example, brings out itself and then pictures 1 and 2.
        EXPECT_EQ(waiting[n] == 0, out.empty()) << "picture " << n;
        stream.insert(stream.end(), out.begin(), out.end());
    }
    // Flush adds to what the vector already holds, which the byte count and the first four bytes
    // checked below depend on.
    ASSERT_EQ(MPV_OK, enc.Flush(&stream));
    const MpvCounters& k = enc.Counters();
    EXPECT_EQ(3u, k.pictures[MPV_PICTURE_I]);
    EXPECT_EQ(3u, k.pictures[MPV_PICTURE_P]); // 3, 7 and the last picture, which no anchor follows
    EXPECT_EQ(4u, k.pictures[MPV_PICTURE_B]);
    EXPECT_EQ(3u, k.groups);
    EXPECT_EQ(3u, Count(stream, 0xB3));
    EXPECT_EQ(3u, Count(stream, 0xB8));
    EXPECT_EQ(10u, Count(stream, 0x00));
    EXPECT_EQ(1u, Count(stream, 0xB7));
    EXPECT_EQ(0u, k.vbvUnderflows);
    EXPECT_EQ(k.bytes, stream.size());
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(0, memcmp(stream.data(), "\x00\x00\x01\xB3", 4));
    EXPECT_EQ(0, memcmp(stream.data() + stream.size() - 4, "\x00\x00\x01\xB7", 4));
    // Constant rate: never less than the rate carries over the pictures' time (29.97 per second).
    EXPECT_GE((double)stream.size() * 8, 400000.0 * 10 * 1001 / 30000 - 8);
}

// Walks one encoder through its states: not open, open, flushed, open again. The refused arguments
// in the middle must not disturb it, since the next proper call has to succeed.
TEST(MpvEncoder, RefusesCallsOutOfTurn)
{
    MpvEncoder enc;
    Picture p(64, 48, 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(MPV_ERR_STATE, enc.EncodePicture(p.Planes(), &out));
    EXPECT_EQ(MPV_ERR_STATE, enc.Flush(&out));
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    c.width = 64;
    c.height = 48;
    c.vbvBufferSize = 20;
    ASSERT_EQ(MPV_OK, enc.Open(c));
    MpvPlanes none = p.Planes();
    none.cb = nullptr;
    EXPECT_EQ(MPV_ERR_ARG, enc.EncodePicture(none, &out));
    EXPECT_EQ(MPV_ERR_ARG, enc.EncodePicture(p.Planes(), nullptr));
    EXPECT_EQ(MPV_OK, enc.EncodePicture(p.Planes(), &out));
    EXPECT_EQ(MPV_OK, enc.Flush(&out));
    EXPECT_EQ(MPV_ERR_STATE, enc.EncodePicture(p.Planes(), &out));
    EXPECT_EQ(MPV_ERR_STATE, enc.Flush(&out));
    // Opened again, it starts a new stream.
    ASSERT_EQ(MPV_OK, enc.Open(c));
    out.clear();
    EXPECT_EQ(MPV_OK, enc.EncodePicture(p.Planes(), &out));
    EXPECT_EQ(1u, Count(out, 0xB3));
}

} // namespace
