#include "bmptestutil.h"
#include "jpegstdtables.h"
#include "stillimg/jpegcore.h"
#include "stillimg/jpegenc.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <math.h>
#include <process.h>

using namespace bmptest;
using namespace testsupport;
using namespace jpegstd;

namespace
{

const double kPi = 3.14159265358979323846;

struct Segment {
    uint8_t marker;
    std::string body; // without the length word
};

// The marker segments from SOI up to and including SOS, and the entropy-coded rest after SOS.
std::vector<Segment> ParseHeaders(const std::string& j, std::string* scan)
{
    std::vector<Segment> out;
    EXPECT_GE(j.size(), 4u);
    EXPECT_EQ(0xFF, (uint8_t)j[0]);
    EXPECT_EQ(0xD8, (uint8_t)j[1]);
    size_t at = 2;
    while (at + 4 <= j.size()) {
        EXPECT_EQ(0xFF, (uint8_t)j[at]);
        uint8_t m = (uint8_t)j[at + 1];
        size_t len = ((uint8_t)j[at + 2] << 8) | (uint8_t)j[at + 3];
        out.push_back({m, j.substr(at + 4, len - 2)});
        at += 2 + len;
        if (m == 0xDA)
            break;
    }
    if (scan)
        *scan = j.substr(at);
    return out;
}

std::string Encode(const std::vector<uint8_t>& pixels, int w, int h, int stride, bool grey, JpegKernels k,
                   int sampling = JPEG_SAMPLING_WORD)
{
    std::string out;
    EXPECT_TRUE(JpegEncodeMemory(pixels.data(), w, h, stride, grey, sampling, k, &out));
    return out;
}

// The vector kernel levels this processor can run.
std::vector<JpegKernels> VectorKernels()
{
    std::vector<JpegKernels> out;
    for (JpegKernels k : {JPEG_KERNELS_SSE2, JPEG_KERNELS_AVX2})
        if (JpegKernelsAvailable(k))
            out.push_back(k);
    return out;
}

std::string Dir()
{
    std::string d = ExeDir() + "\\jpegtest.tmp";
    CreateDirectoryA(d.c_str(), nullptr);
    return d;
}

TEST(JpegTables, QuantisationIsHalfTheExampleTablesRoundedDown)
{
    const uint8_t* lum = JpegQuantTableZigzag(0);
    const uint8_t* chrom = JpegQuantTableZigzag(1);
    EXPECT_EQ(8, lum[0]);
    EXPECT_EQ(8, chrom[0]);
    for (int k = 0; k < 64; k++) {
        EXPECT_EQ(kExampleLumZigzag[k] / 2, lum[k]) << k;
        EXPECT_EQ(kExampleChromZigzag[k] / 2, chrom[k]) << k;
    }
    EXPECT_EQ(49, chrom[63]); // 99 halved
}

TEST(JpegKernels, DctGivesTheTrueCoefficients)
{
    // Against the defining sum: F(u,v) = 1/4 C(u) C(v) sum f(x,y) cos((2x+1)u pi/16) cos((2y+1)v pi/16).
    Lcg r(7);
    for (int n = 0; n < 200; n++) {
        int16_t s[64], c[64];
        for (int i = 0; i < 64; i++)
            s[i] = (int16_t)((int)(r.Next() % 256) - 128);
        JpegForwardDct(s, c, JPEG_KERNELS_PLAIN);
        for (int v = 0; v < 8; v++)
            for (int u = 0; u < 8; u++) {
                double sum = 0;
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++)
                        sum +=
                            s[8 * y + x] * cos((2 * x + 1) * u * kPi / 16) * cos((2 * y + 1) * v * kPi / 16);
                double f = 0.25 * (u ? 1 : sqrt(0.5)) * (v ? 1 : sqrt(0.5)) * sum;
                EXPECT_NEAR(f, c[8 * v + u], 1.0) << "block " << n << " (" << u << "," << v << ")";
            }
    }
    int16_t flat[64], c[64];
    for (int i = 0; i < 64; i++)
        flat[i] = 127;
    JpegForwardDct(flat, c, JPEG_KERNELS_PLAIN);
    EXPECT_EQ(1016, c[0]);
    for (int i = 1; i < 64; i++)
        EXPECT_EQ(0, c[i]);
}

TEST(JpegKernels, VectorDctEqualsPlainDct)
{
    if (VectorKernels().empty())
        GTEST_SKIP() << "no vector kernels here";
    Lcg r(11);
    for (int n = 0; n < 50000; n++) {
        int16_t s[64], a[64], b[64];
        int mode = n % 5;
        for (int i = 0; i < 64; i++) {
            int v = (int)(r.Next() % 256) - 128;
            if (mode == 1) // the extremes, where the 16-bit sums are tightest
                v = (r.Next() & 1) ? 127 : -128;
            if (mode == 2)
                v = ((i / 8 + i % 8) % 2) ? 127 : -128;
            if (mode == 3)
                v = (n & 64) ? -128 : 127;
            s[i] = (int16_t)v;
        }
        JpegForwardDct(s, a, JPEG_KERNELS_PLAIN);
        for (JpegKernels k : VectorKernels()) {
            JpegForwardDct(s, b, k);
            ASSERT_EQ(0, memcmp(a, b, sizeof(a))) << "kernels " << k << " block " << n;
        }
    }
}

TEST(JpegKernels, QuantisationRoundsHalfAwayFromZero)
{
    uint16_t q[64];
    for (int i = 0; i < 64; i++)
        q[i] = 8;
    int16_t c[64] = {12, -12, 4, -4, 3, -3, 0, 11, -11, 1016, -1024, 20, -20};
    int16_t expect[13] = {2, -2, 1, -1, 0, 0, 0, 1, -1, 127, -128, 3, -3};
    for (JpegKernels k : {JPEG_KERNELS_PLAIN, JPEG_KERNELS_SSE2, JPEG_KERNELS_AVX2}) {
        if (!JpegKernelsAvailable(k))
            continue;
        int16_t out[64];
        JpegQuantize(c, q, out, k);
        for (int i = 0; i < 13; i++)
            EXPECT_EQ(expect[i], out[i]) << "kernels " << k << " value " << c[i];
    }
}

TEST(JpegKernels, VectorQuantisationEqualsDivisionForEveryDivisor)
{
    if (VectorKernels().empty())
        GTEST_SKIP() << "no vector kernels here";
    for (int q = 3; q <= 255; q++) {
        uint16_t table[64];
        for (int i = 0; i < 64; i++)
            table[i] = (uint16_t)q;
        for (int base = -32000; base < 32000; base += 64) {
            int16_t c[64], a[64], b[64];
            for (int i = 0; i < 64; i++)
                c[i] = (int16_t)(base + i);
            JpegQuantize(c, table, a, JPEG_KERNELS_PLAIN);
            for (JpegKernels k : VectorKernels()) {
                JpegQuantize(c, table, b, k);
                ASSERT_EQ(0, memcmp(a, b, sizeof(a))) << "kernels " << k << " q " << q << " from " << base;
            }
        }
    }
}

TEST(JpegFile, ColourHeadersOf768x576)
{
    std::vector<uint8_t> pic = TestPicture(768, 576, 3);
    std::string scan;
    std::string j = Encode(pic, 768, 576, 768 * 3, false, JPEG_KERNELS_AUTO);
    std::vector<Segment> segs = ParseHeaders(j, &scan);
    ASSERT_EQ(5u, segs.size()); // APP0, one DQT, SOF0, one DHT, SOS: no DRI
    EXPECT_EQ(0xE0, segs[0].marker);
    EXPECT_EQ(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14), segs[0].body);

    // The standard's example tables halved (rounded down), luminance as table 0, chrominance as table 1.
    EXPECT_EQ(0xDB, segs[1].marker);
    std::string dqt;
    for (int t = 0; t < 2; t++) {
        dqt += (char)t;
        for (int k = 0; k < 64; k++)
            dqt += (char)((t ? kExampleChromZigzag[k] : kExampleLumZigzag[k]) / 2);
    }
    EXPECT_EQ(dqt, segs[1].body);

    EXPECT_EQ(0xC0, segs[2].marker);
    EXPECT_EQ(std::string("\x08\x02\x40\x03\x00\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 15), segs[2].body);

    // The standard's four Huffman tables.
    EXPECT_EQ(0xC4, segs[3].marker);
    std::string dht;
    for (const HuffTable& t : kHuffTables) {
        dht += (char)t.classAndId;
        dht.append((const char*)t.counts, 16);
        dht.append((const char*)t.symbols, (size_t)t.symbolCount);
    }
    EXPECT_EQ(416u, dht.size());
    EXPECT_EQ(dht, segs[3].body);

    EXPECT_EQ(0xDA, segs[4].marker);
    EXPECT_EQ(std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10), segs[4].body);
    ASSERT_GE(scan.size(), 2u);
    EXPECT_EQ(std::string("\xFF\xD9"), scan.substr(scan.size() - 2));
    // Inside the scan a 0xFF is always followed by a stuffed zero.
    for (size_t i = 0; i + 3 < scan.size(); i++) {
        if ((uint8_t)scan[i] == 0xFF) {
            ASSERT_EQ(0, scan[i + 1]) << "at " << i;
        }
    }
}

// Reads the entropy-coded data of a scan with the standard's tables: bits across the stuffed zero bytes, and
// Huffman codes made from their tables' code-length counts.
class ScanReader
{
  public:
    explicit ScanReader(const std::string& scan) : scan_(scan) {}
    // The next symbol of the table, or -1 when no code matches.
    int Symbol(const HuffTable& t)
    {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 16; len++) {
            code = (code << 1) | Bit();
            const int count = t.counts[len - 1];
            if (code - first < count)
                return t.symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
        }
        return -1;
    }
    // A coefficient of `size` bits: the value, or the negative one when its first bit is 0.
    int Value(int size)
    {
        int v = 0;
        for (int i = 0; i < size; i++)
            v = (v << 1) | Bit();
        return size && v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
    }

  private:
    int Bit()
    {
        if (bits_ == 0) {
            byte_ = at_ < scan_.size() ? (uint8_t)scan_[at_] : 0xFF;
            at_ += (byte_ == 0xFF) ? 2 : 1; // a 0xFF in the data is followed by a stuffed zero
            bits_ = 8;
        }
        return (byte_ >> --bits_) & 1;
    }
    const std::string& scan_;
    size_t at_ = 0;
    uint8_t byte_ = 0;
    int bits_ = 0;
};

// The colour conversion and the chroma reduction, held by one 16 x 16 block worked by hand: a grey, with a
// blue of equal luminance at the bottom right of every 2 x 2 square.
//   grey (97, 97, 97):   Y = 97, Cb = Cr = 128
//   blue (R 2, G 123, B 214):  Y = 0.299 x 2 + 0.587 x 123 + 0.114 x 214 = 97.2 -> 97
//                              Cb = 128 - 0.1687 x 2 - 0.3313 x 123 + 0.5 x 214 = 193.9 -> 194
//                              Cr = 128 + 0.5 x 2 - 0.4187 x 123 - 0.0813 x 214 = 60.1 -> 60
// The luminance blocks are flat at 97. Each chroma sample is the rounded mean of its square, three greys and
// a blue: Cb (3 x 128 + 194) / 4 = 144.5 -> 145, Cr (3 x 128 + 60) / 4 = 111; the chroma blocks are flat
// too. A flat block's DC is 8 times its level less 128, quantised by 8 (both tables start with 16 and 17
// halved): Y 97 - 128 = -31 for the first block and differences of 0 for the other three, Cb 145 - 128 = 17,
// Cr 111 - 128 = -17, and every block ends at once.
TEST(JpegColour, GreyAndBlueBlockGivesTheWorkedDcValues)
{
    std::vector<uint8_t> bgr(16 * 16 * 3);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint8_t* p = &bgr[(size_t)3 * (16 * y + x)];
            const bool blue = x % 2 && y % 2;
            p[0] = blue ? 214 : 97; // blue, green, red, as a BMP row holds them
            p[1] = blue ? 123 : 97;
            p[2] = blue ? 2 : 97;
        }
    for (JpegKernels k : {JPEG_KERNELS_PLAIN, JPEG_KERNELS_SSE2}) {
        if (k == JPEG_KERNELS_SSE2 && !JpegSse2Available())
            continue;
        SCOPED_TRACE(k);
        std::string scan;
        std::vector<Segment> segs = ParseHeaders(Encode(bgr, 16, 16, 48, false, k), &scan);
        ASSERT_EQ(5u, segs.size());
        ScanReader r(scan);
        const struct {
            const char* block;
            int table; // 0 luminance, 1 chrominance
            int dc;    // as coded: the first luminance block's value, then differences
        } blocks[] = {{"Y0", 0, -31}, {"Y1", 0, 0}, {"Y2", 0, 0}, {"Y3", 0, 0}, {"Cb", 1, 17}, {"Cr", 1, -17}};
        for (const auto& b : blocks) {
            const int size = r.Symbol(kHuffTables[2 * b.table]);
            ASSERT_GE(size, 0) << b.block;
            EXPECT_EQ(b.dc, r.Value(size)) << b.block;
            EXPECT_EQ(0x00, r.Symbol(kHuffTables[2 * b.table + 1])) << b.block << ": no end of block";
        }
    }
}

TEST(JpegFile, PaddingRepeatsTheLastColumnAndRow)
{
    // A 100 x 10 picture codes exactly like the 112 x 16 picture that repeats its last column and row.
    const int w = 100, h = 10, pw = 112, ph = 16;
    std::vector<uint8_t> pic = TestPicture(w, h, 5);
    std::vector<uint8_t> padded((size_t)3 * pw * ph);
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++)
            memcpy(&padded[(size_t)3 * (pw * y + x)],
                   &pic[(size_t)3 * (w * (y < h ? y : h - 1) + (x < w ? x : w - 1))], 3);
    for (bool grey : {false, true}) {
        const int gw = 104; // grey MCUs are 8 x 8
        std::vector<uint8_t> g(pic.begin(), pic.begin() + (size_t)w * h), gp((size_t)gw * ph);
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < gw; x++)
                gp[(size_t)gw * y + x] = g[(size_t)w * (y < h ? y : h - 1) + (x < w ? x : w - 1)];
        std::string s1, s2;
        if (grey) {
            ParseHeaders(Encode(g, w, h, w, true, JPEG_KERNELS_AUTO), &s1);
            ParseHeaders(Encode(gp, gw, ph, gw, true, JPEG_KERNELS_AUTO), &s2);
        } else {
            ParseHeaders(Encode(pic, w, h, 3 * w, false, JPEG_KERNELS_AUTO), &s1);
            ParseHeaders(Encode(padded, pw, ph, 3 * pw, false, JPEG_KERNELS_AUTO), &s2);
        }
        EXPECT_FALSE(s1.empty());
        EXPECT_EQ(s1, s2) << (grey ? "grey" : "colour");
    }
}

TEST(JpegFile, VectorAndPlainKernelsWriteTheSameFile)
{
    if (VectorKernels().empty())
        GTEST_SKIP() << "no vector kernels here";
    struct {
        int w, h, sampling;
        bool grey;
    } cases[] = {{768, 576, 2, false}, {33, 17, 2, false}, {1, 1, 2, false},
                 {200, 120, 1, false}, {61, 45, 2, true},  {768, 576, 2, true}};
    for (auto& c : cases) {
        std::vector<uint8_t> pic = TestPicture(c.w, c.h, 9);
        Lcg r(c.w);
        for (size_t i = 0; i < pic.size(); i += 7) // some full-range noise for long codes and stuffing
            pic[i] = (uint8_t)r.Next();
        int stride = c.grey ? c.w : 3 * c.w;
        std::string a = Encode(pic, c.w, c.h, stride, c.grey, JPEG_KERNELS_PLAIN, c.sampling);
        EXPECT_GT(a.size(), 100u);
        for (JpegKernels k : VectorKernels()) {
            std::string b = Encode(pic, c.w, c.h, stride, c.grey, k, c.sampling);
            EXPECT_TRUE(a == b) << "kernels " << k << " " << c.w << "x" << c.h << (c.grey ? " grey" : " colour");
        }
    }
}

// FNV-1a of the bytes.
uint32_t Fnv(const std::string& d)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : d) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A generated picture: 0 gradient, 1 noise, 2 a coarse check of black and white, 3 rings with some noise.
std::vector<uint8_t> Pattern(int w, int h, int stride, int bytesPerPixel, int pattern, uint32_t seed)
{
    std::vector<uint8_t> p((size_t)stride * h);
    Lcg r(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * bytesPerPixel; x++) {
            int v;
            switch (pattern) {
            case 0:
                v = (x * 3 + y * 5) & 255;
                break;
            case 1:
                v = (int)(r.Next() & 255);
                break;
            case 2:
                v = ((x / 4 + y / 3) & 1) ? 255 : 0;
                break;
            default:
                v = 128 + 100 * ((x * x + y * y) % 37) / 37 + (int)(r.Next() % 9) - 4;
                break;
            }
            p[(size_t)stride * y + x] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

// The encoder's output, byte for byte, as the first form of the encoder wrote it for these pictures: the
// fast paths must not change one bit of any file.
TEST(JpegFile, EveryKernelWritesTheKnownBytes)
{
    struct {
        int w, h, sampling, pattern;
        bool grey;
        size_t size;
        uint32_t fnv;
    } cases[] = {
        {768, 576, 2, 1, false, 269299, 0x066d2a01u}, {768, 576, 1, 3, false, 195107, 0x28bbafbfu},
        {768, 576, 2, 1, true, 246549, 0x48c3c3acu},  {1, 1, 2, 0, false, 615, 0x4b835021u},
        {17, 9, 2, 1, false, 779, 0x71eee200u},       {100, 10, 2, 2, false, 1774, 0x066e4b92u},
        {15, 31, 1, 1, false, 1029, 0x9d3b7c0fu},     {1364, 40, 2, 3, false, 21831, 0x1982f6c1u},
        {65, 3, 2, 2, true, 422, 0xced80b38u},        {7, 100, 2, 3, true, 643, 0x344aa84du},
    };
    for (auto& c : cases) {
        int stride = ((c.grey ? c.w : 3 * c.w) + 3) & ~3;
        std::vector<uint8_t> pic = Pattern(c.w, c.h, stride, c.grey ? 1 : 3, c.pattern, c.w * 131 + c.h);
        for (JpegKernels k : {JPEG_KERNELS_PLAIN, JPEG_KERNELS_SSE2, JPEG_KERNELS_AVX2}) {
            if (!JpegKernelsAvailable(k))
                continue;
            std::string j = Encode(pic, c.w, c.h, stride, c.grey, k, c.sampling);
            EXPECT_EQ(c.size, j.size()) << "kernels " << k << " " << c.w << "x" << c.h;
            EXPECT_EQ(c.fnv, Fnv(j)) << "kernels " << k << " " << c.w << "x" << c.h;
        }
    }
}

// The sink gets whole 32 KB pieces and then the rest, which together are the file.
TEST(JpegFile, OutputLeavesInWholePieces)
{
    struct Pieces {
        std::vector<size_t> sizes;
        std::string bytes;
    } got;
    auto sink = [](void* context, const uint8_t* bytes, size_t count) {
        Pieces* p = (Pieces*)context;
        p->sizes.push_back(count);
        p->bytes.append((const char*)bytes, count);
        return true;
    };
    const int w = 400, h = 300;
    std::vector<uint8_t> pic = Pattern(w, h, 3 * w, 3, 1, 5);
    JpegEncoder* enc = JpegCreate(w, h, false, JPEG_SAMPLING_WORD, JPEG_KERNELS_AUTO, sink, &got);
    ASSERT_TRUE(enc != nullptr);
    bool ok = JpegWriteHeaders(enc);
    const uint8_t* rows[16];
    for (int top = 0; ok && top < h; top += 16) {
        int n = h - top < 16 ? h - top : 16;
        for (int i = 0; i < n; i++)
            rows[i] = &pic[(size_t)3 * w * (top + i)];
        ok = JpegEncodeStrip(enc, rows, n);
    }
    EXPECT_TRUE(ok && JpegFinish(enc));
    JpegDestroy(enc);
    EXPECT_EQ(Encode(pic, w, h, 3 * w, false, JPEG_KERNELS_PLAIN), got.bytes);
    ASSERT_GE(got.sizes.size(), 3u);
    for (size_t i = 0; i + 1 < got.sizes.size(); i++)
        EXPECT_EQ((size_t)JPEG_OUTPUT_BUFFER, got.sizes[i]) << "piece " << i;
    EXPECT_GT(got.sizes.back(), 0u);
    EXPECT_LE(got.sizes.back(), (size_t)JPEG_OUTPUT_BUFFER);
}

// A sink that refuses stops the encoding, whose calls then report the failure.
TEST(JpegFile, RefusingSinkFailsTheEncoding)
{
    int calls = 0;
    auto refuse = [](void* context, const uint8_t*, size_t) {
        ++*(int*)context;
        return false;
    };
    const int w = 400, h = 300;
    std::vector<uint8_t> pic = Pattern(w, h, 3 * w, 3, 1, 6);
    JpegEncoder* enc = JpegCreate(w, h, false, JPEG_SAMPLING_WORD, JPEG_KERNELS_AUTO, refuse, &calls);
    ASSERT_TRUE(enc != nullptr);
    EXPECT_TRUE(JpegWriteHeaders(enc)); // the headers fit the first piece
    const uint8_t* rows[16];
    bool ok = true;
    for (int top = 0; ok && top < h; top += 16) {
        for (int i = 0; i < 16; i++)
            rows[i] = &pic[(size_t)3 * w * (top + i < h ? top + i : h - 1)];
        ok = JpegEncodeStrip(enc, rows, h - top < 16 ? h - top : 16);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(JpegFinish(enc));
    EXPECT_EQ(1, calls);
    JpegDestroy(enc);
}

TEST(JpegKernels, MissingLevelsFallToTheBestBelow)
{
    EXPECT_EQ(JPEG_KERNELS_PLAIN, JpegKernelsUsed(JPEG_KERNELS_PLAIN));
    JpegKernels best = JpegKernelsAvailable(JPEG_KERNELS_AVX2)   ? JPEG_KERNELS_AVX2
                       : JpegKernelsAvailable(JPEG_KERNELS_SSE2) ? JPEG_KERNELS_SSE2
                                                                 : JPEG_KERNELS_PLAIN;
    EXPECT_EQ(best, JpegKernelsUsed(JPEG_KERNELS_AUTO));
    EXPECT_EQ(best, JpegKernelsUsed(JPEG_KERNELS_AVX2));
    EXPECT_EQ(JpegSse2Available() ? JPEG_KERNELS_SSE2 : JPEG_KERNELS_PLAIN, JpegKernelsUsed(JPEG_KERNELS_SSE2));
    EXPECT_TRUE(!JpegKernelsAvailable(JPEG_KERNELS_AVX2) || JpegSse2Available());
}

TEST(JpegFile, OtherSamplingWordGivesTwoByOne)
{
    std::vector<uint8_t> pic = TestPicture(40, 20, 1);
    std::vector<Segment> segs = ParseHeaders(Encode(pic, 40, 20, 120, false, JPEG_KERNELS_AUTO, 1), nullptr);
    ASSERT_EQ(5u, segs.size());
    EXPECT_EQ(0x21, (uint8_t)segs[2].body[7]);
}

// ---- BmpToJpeg on files
// ------------------------------------------------------------------------------------

TEST(BmpToJpeg, FileGivesTheSameJpegAsThePictureInMemory)
{
    std::string dir = Dir();
    for (int size : {0, 1}) {
        int w = size ? 37 : 768, h = size ? 29 : 576;
        std::vector<uint8_t> pic = TestPicture(w, h, 21);
        std::string bmp = dir + "\\mem.bmp", jpg = dir + "\\mem.jpg";
        ASSERT_TRUE(WriteFileBytes(bmp, MakeBmp(24, w, h, {}, Rows24(pic, w, h))));
        EXPECT_EQ(BMPJPEG_DONE, BmpToJpeg(bmp.c_str(), jpg.c_str()));
        EXPECT_EQ(Encode(pic, w, h, 3 * w, false, JPEG_KERNELS_AUTO), ReadFileBytes(jpg)) << w << "x" << h;
        RemoveFile(bmp);
        RemoveFile(jpg);
    }
}

TEST(BmpToJpeg, EightBitPictureIsGreyOfItsIndices)
{
    std::string dir = Dir();
    const int w = 50, h = 20;
    std::vector<RGBQUAD> pal(256);
    for (int i = 0; i < 256; i++)
        pal[i] = RGBQUAD{(BYTE)(255 - i), 0, (BYTE)i, 0}; // a colour palette the encoder must ignore
    std::vector<uint8_t> idx((size_t)w * h);
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = (uint8_t)(i * 5 + i / w);
    int stride = DibRowStride(8, w);
    std::vector<uint8_t> rows((size_t)stride * h);
    for (int y = 0; y < h; y++)
        memcpy(&rows[(size_t)stride * y], &idx[(size_t)w * y], (size_t)w);
    std::string bmp = dir + "\\grey.bmp", jpg = dir + "\\grey.jpg";
    ASSERT_TRUE(WriteFileBytes(bmp, MakeBmp(8, w, h, pal, rows)));
    EXPECT_EQ(BMPJPEG_DONE, BmpToJpeg(bmp.c_str(), jpg.c_str()));
    std::string j = ReadFileBytes(jpg);
    std::vector<Segment> segs = ParseHeaders(j, nullptr);
    ASSERT_EQ(5u, segs.size());
    EXPECT_EQ(65u, segs[1].body.size()); // one quantisation table
    EXPECT_EQ(1, segs[2].body[5]);       // one component
    EXPECT_EQ(0x11, segs[2].body[7]);
    EXPECT_EQ(Encode(idx, w, h, w, true, JPEG_KERNELS_AUTO), j);
    RemoveFile(bmp);
    RemoveFile(jpg);
}

unsigned __stdcall DismissThread(void* arg)
{
    DismissMessageBox((SeenBox*)arg, 15000);
    return 0;
}

TEST(BmpToJpeg, NotABmpShowsTheMessageAndWritesNothing)
{
    std::string dir = Dir();
    std::string src = dir + "\\prog.exe.bmp", jpg = dir + "\\prog.jpg";
    ASSERT_TRUE(WriteFileBytes(src, std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\0')));
    RemoveFile(jpg);
    SeenBox seen;
    HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, DismissThread, &seen, 0, nullptr);
    EXPECT_EQ(BMPJPEG_NOT_BMP, BmpToJpeg(src.c_str(), jpg.c_str()));
    WaitForSingleObject(t, 20000);
    CloseHandle(t);
    EXPECT_EQ(src + " is not a BMP file [5a4d].", seen.text);
    EXPECT_EQ("Error", seen.caption);
    EXPECT_FALSE(FileExists(jpg));
    RemoveFile(src);
}

TEST(BmpToJpeg, DamagedOrForeignBmpsAreRefusedAndTheOldJpegStays)
{
    std::string dir = Dir();
    std::string good = MakeBmp(24, 20, 10, {}, Rows24(TestPicture(20, 10, 2), 20, 10));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width; // 16 or 32 for a patch of that many bits
    } cases[] = {
        {"zero height", 22, 0, 32},
        {"top-down height", 22, (uint32_t)-10, 32},
        {"oversized height", 22, 70000, 32},
        {"height beyond the file", 22, 11, 32},
        {"zero width", 18, 0, 32},
        {"32 bits per pixel", 28, 32, 16},
        {"run-length compressed", 30, 1, 32},
        {"longer header", 14, 108, 32},
        {"colour count past the file", 46, 0x40000000, 32},
    };
    std::string src = dir + "\\bad.bmp", jpg = dir + "\\bad.jpg";
    for (auto& c : cases) {
        std::string b = good;
        if (c.width == 16)
            Put16(b, c.at, c.value);
        else
            Put32(b, c.at, c.value);
        ASSERT_TRUE(WriteFileBytes(src, b));
        ASSERT_TRUE(WriteFileBytes(jpg, "previous"));
        EXPECT_EQ(BMPJPEG_UNREADABLE, BmpToJpeg(src.c_str(), jpg.c_str())) << c.what;
        EXPECT_EQ("previous", ReadFileBytes(jpg)) << c.what;
    }
    for (size_t cut : {good.size() - 1, (size_t)60, (size_t)53, (size_t)2}) {
        ASSERT_TRUE(WriteFileBytes(src, good.substr(0, cut)));
        EXPECT_EQ(BMPJPEG_UNREADABLE, BmpToJpeg(src.c_str(), jpg.c_str())) << "cut at " << cut;
    }
    RemoveFile(src);
    EXPECT_EQ(BMPJPEG_NO_SOURCE, BmpToJpeg(src.c_str(), jpg.c_str()));
    ASSERT_TRUE(WriteFileBytes(src, good));
    EXPECT_EQ(BMPJPEG_WRITE_FAILED, BmpToJpeg(src.c_str(), (dir + "\\no such folder\\x.jpg").c_str()));
    RemoveFile(src);
    RemoveFile(jpg);
}

} // namespace

namespace
{

// Damaged headers and cut files, many of them: every reader answers with one of its results and never reads
// or writes outside its buffers (a fault would end the test program).
TEST(BmpReaders, SurviveDamagedHeaders)
{
    std::string dir = Dir();
    std::string src = dir + "\\fuzz.bmp", dst = dir + "\\fuzz.out";
    HWND wnd = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    std::vector<RGBQUAD> pal(256, RGBQUAD{1, 2, 3, 0});
    std::string bases[] = {
        MakeBmp(24, 21, 13, {}, Rows24(TestPicture(21, 13, 4), 21, 13)),
        MakeBmp(8, 19, 7, pal, std::vector<uint8_t>(20 * 7, 9)),
        MakeBmp(4, 9, 5, pal, std::vector<uint8_t>(20, 0x37)),
    };
    static const size_t kFields[] = {2, 10, 14, 18, 22, 26, 28, 30, 34, 46};
    Lcg r(2024);
    for (int n = 0; n < 600; n++) {
        std::string b = bases[n % 3];
        for (int k = 0; k < 1 + (int)(r.Next() % 3); k++) {
            size_t at = kFields[r.Next() % 10];
            uint32_t v;
            switch (r.Next() % 4) {
            case 0:
                v = r.Next() % 64;
                break;
            case 1:
                v = 0xFFFFFFFFu - r.Next() % 16;
                break;
            case 2:
                v = 0x7FFFFFFFu;
                break;
            default:
                v = r.Next() << 8;
                break;
            }
            Put32(b, at, v);
        }
        if (r.Next() % 3 == 0)
            b.resize(2 + r.Next() % (b.size() - 2));
        b[0] = 'B'; // always "BM": a foreign file would stop at the message box
        b[1] = 'M';
        ASSERT_TRUE(WriteFileBytes(src, b));
        int j = BmpToJpeg(src.c_str(), dst.c_str());
        EXPECT_TRUE(j == BMPJPEG_DONE || j == BMPJPEG_UNREADABLE) << n;
        int c = BmpTo24Bit(src.c_str(), dst.c_str());
        EXPECT_TRUE(c == 0 || c == 1) << n;
        EXPECT_EQ(1, BmpPaintFile(wnd, src.c_str(), 0, 0, 64, 64, n % 2));
    }
    DestroyWindow(wnd);
    RemoveFile(src);
    RemoveFile(dst);
}

} // namespace
