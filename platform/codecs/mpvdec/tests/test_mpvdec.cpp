/*
 * Checks the MPEG video decoder from its arithmetic up to whole streams. The inverse DCT is
 * compared with a double-precision reference on pseudo-random blocks, once per kernel path, and
 * the code tables are searched for codes that begin other codes. The stream tests write tiny 16 x
 * 16 pictures bit by bit with Bits, feed them to a Decoder in various pieces and compare what
 * Collector received, along with the decoder's counters. The forced kernel path outlives a single
 * test, so the accuracy fixture sets it back afterwards. The pseudo-random sequences start from
 * fixed seeds, so a failure repeats exactly.
 */
#include "idct.h"
#include "mpvdec/mpvdec.h"
#include "mpvtables/mpvtables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// ---- Inverse DCT accuracy: the IEEE 1180 procedure
// --------------------------------------------------------------

// The procedure's own pseudo-random generator, giving integers in [-L, H].
class Ieee1180Random
{
  public:
    long Next(long L, long H)
    {
        static const double z = double(0x7fffffff);
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        randx_ = randx_ * 1103515245 + 12345;
        // Clearing the top bit keeps the value positive in a 32-bit long, and the result stays
        // below z, so x is below 1 and j never exceeds L + H. With L 256 and H 255 the first call
        // gives 1103527590 / z = 0.5139, times 512 = 263.1, cut to 263, returned as 7.
        long i = long(randx_ & 0x7ffffffe);
        double x = double(i) / z;
        x *= double(L + H + 1);
        long j = long(x);
        return j - L;
    }

  private:
    uint32_t randx_ = 1;
};

// c[u][x] = C(u)/2 cos((2x+1) u pi / 16).
struct Cosines {
    double c[8][8];
    Cosines()
    {
        const double pi = 3.14159265358979323846;
        // The rows are orthonormal, so the same table serves both directions: the inverse just
        // swaps the indices. Row 0 is the constant 0.3536, which makes the DC coefficient of a
        // flat block 8 times its sample value.
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * pi / 16.0);
    }
};
const Cosines kCos;

// Separable double-precision transforms: out[b][a] = sum over j, i of in[j][i] * m(i, a) * m(j, b).
template <typename In> void Separable(const In* in, double* out, bool forward)
{
    // Rows are transformed first into tmp, then columns into out, which takes 16 multiplications
    // per value instead of 64.
    double tmp[64];
    for (int j = 0; j < 8; ++j)
        for (int a = 0; a < 8; ++a) {
            double s = 0;
            for (int i = 0; i < 8; ++i)
                s += in[j * 8 + i] * (forward ? kCos.c[a][i] : kCos.c[i][a]);
            tmp[j * 8 + a] = s;
        }
    for (int b = 0; b < 8; ++b)
        for (int a = 0; a < 8; ++a) {
            double s = 0;
            for (int j = 0; j < 8; ++j)
                s += tmp[j * 8 + a] * (forward ? kCos.c[b][j] : kCos.c[j][b]);
            out[b * 8 + a] = s;
        }
}

void ForwardDct(const double in[64], double out[64])
{
    Separable(in, out, true);
}

// The exact answer the kernels are measured against: a double-precision inverse, rounded to
// nearest with halves going up (-2.5 becomes -2), then clamped to -256..255.
void ReferenceIdct(const int16_t in[64], int16_t out[64])
{
    double s[64];
    Separable(in, s, false);
    for (int i = 0; i < 64; ++i) {
        long r = long(std::floor(s[i] + 0.5));
        out[i] = int16_t(r < -256 ? -256 : (r > 255 ? 255 : r));
    }
}

// Samples are drawn from -low..high, so low is given as a positive number, and are then multiplied
// by sign. {256, 255, -1} therefore yields -255..256.
struct AccuracyCase {
    long low, high;
    int sign;
};

class IdctAccuracy : public ::testing::TestWithParam<mpvdec::KernelPath>
{
  protected:
    // Without this the path forced by the last parameter would stay in force for whatever test
    // runs next in the process.
    void TearDown() override { mpvdec::ForceKernelPath(mpvdec::KernelPath::kSse2); }
};

TEST_P(IdctAccuracy, MeetsIeee1180)
{
    mpvdec::ForceKernelPath(GetParam());
    const AccuracyCase cases[] = {{256, 255, 1},  {5, 5, 1},  {300, 300, 1},
                                  {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
    const int blocks = 10000;
    for (const AccuracyCase& c : cases) {
        // A fresh generator per case restarts the sequence, so a case with sign -1 sees exactly
        // the negated samples of its positive twin.
        Ieee1180Random rng;
        double errSum[64] = {}, errSq[64] = {};
        int peak = 0;
        for (int n = 0; n < blocks; ++n) {
            double pixels[64], coef[64];
            for (int i = 0; i < 64; ++i)
                pixels[i] = double(rng.Next(c.low, c.high) * c.sign);
            ForwardDct(pixels, coef);
            int16_t in[64], ref[64], got[64];
            for (int i = 0; i < 64; ++i) {
                long r = long(std::floor(coef[i] + 0.5));
                // Coefficients are held to 12 bits. The clamp does take effect: a flat block of
                // 300 has a DC of 2400, which becomes 2047.
                in[i] = int16_t(r < -2048 ? -2048 : (r > 2047 ? 2047 : r));
            }
            // The reference starts from the same rounded and clamped coefficients as the kernel,
            // so the forward transform's rounding does not count as kernel error.
            ReferenceIdct(in, ref);
            mpvdec::IdctTransform(in, got);
            for (int i = 0; i < 64; ++i) {
                int e = got[i] - ref[i];
                peak = std::max(peak, std::abs(e));
                errSum[i] += e;
                errSq[i] += e * e;
            }
        }
        double totalSq = 0, totalSum = 0, worstSq = 0, worstMean = 0;
        for (int i = 0; i < 64; ++i) {
            // Squares are judged per position as well as overall, so an error concentrated in one
            // of the 64 positions is not averaged away. Signed sums expose a bias that squares
            // alone would not show.
            worstSq = std::max(worstSq, errSq[i] / blocks);
            worstMean = std::max(worstMean, std::fabs(errSum[i] / blocks));
            totalSq += errSq[i];
            totalSum += errSum[i];
        }
        SCOPED_TRACE("range -" + std::to_string(c.low) + ".." + std::to_string(c.high) + " sign " +
                     std::to_string(c.sign));
        EXPECT_LE(peak, 1);
        // With errors of at most 1, this allows 600 wrong samples in 10000 at one position; the
        // overall limit below allows 12800 in 640000.
        EXPECT_LE(worstSq, 0.06);
        EXPECT_LE(totalSq / (64.0 * blocks), 0.02);
        EXPECT_LE(worstMean, 0.015);
        EXPECT_LE(std::fabs(totalSum) / (64.0 * blocks), 0.0015);
    }
    // out starts uninitialised, so this also shows that the transform writes all 64 values.
    int16_t zeros[64] = {}, out[64];
    mpvdec::IdctTransform(zeros, out);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, IdctAccuracy,
                         ::testing::Values(mpvdec::KernelPath::kPlain, mpvdec::KernelPath::kSse2));

// ---- Code tables
// ----------------------------------------------------------------------------------------------

template <typename Row> void ExpectPrefixFree(const Row* rows, size_t count, const char* name)
{
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j) {
            // Only a code no longer than the other can be its prefix. Equal lengths are still
            // compared, with a shift of 0, so duplicate codes are caught too.
            if (i == j || rows[i].length > rows[j].length)
                continue;
            // Codes are right-aligned, so the shift leaves the leading bits of the longer one: 101
            // against the two-bit code 10 gives 101 >> 1 = 10, a clash.
            uint32_t head = uint32_t(rows[j].code) >> (rows[j].length - rows[i].length);
            EXPECT_FALSE(head == rows[i].code) << name << ": row " << i << " is a prefix of row " << j;
        }
}

TEST(CodeTables, EveryTableIsPrefixFree)
{
    ExpectPrefixFree(mpv::kMbAddressIncrement, mpv::kMbAddressIncrementCount, "address increment");
    ExpectPrefixFree(mpv::kMbTypeP, mpv::kMbTypePCount, "P macroblock type");
    ExpectPrefixFree(mpv::kMbTypeB, mpv::kMbTypeBCount, "B macroblock type");
    ExpectPrefixFree(mpv::kCodedBlockPattern, mpv::kCodedBlockPatternCount, "coded block pattern");
    ExpectPrefixFree(mpv::kMotionCode, mpv::kMotionCodeCount, "motion code");
    ExpectPrefixFree(mpv::kDcSizeLuma, mpv::kDcSizeLumaCount, "luminance DC size");
    ExpectPrefixFree(mpv::kDcSizeChroma, mpv::kDcSizeChromaCount, "chrominance DC size");
    ExpectPrefixFree(mpv::kDctTableZero, mpv::kDctTableZeroCount, "coefficient table zero");
    ExpectPrefixFree(mpv::kDctTableOne, mpv::kDctTableOneCount, "coefficient table one");
    // Both coefficient tables code the same 111 (run, level) pairs.
    EXPECT_EQ(mpv::kDctTableZeroCount, 113u);
    // The two rows beyond the 111 pairs are end of block and escape.
    EXPECT_EQ(mpv::kDctTableOneCount, 113u);
    EXPECT_EQ(mpv::kCodedBlockPatternCount, 64u);
}

// ---- Hand-assembled streams
// ---------------------------------------------------------------------------------

class Bits
{
  public:
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            // A byte is added only when its first bit arrives, so a finished byte leaves no empty
            // one behind it.
            if (fill_ == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1)
                bytes_.back() |= uint8_t(0x80 >> fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    // Characters other than 0 and 1 are passed over, so spaces can separate the fields of a
    // literal.
    void Put(const char* bits)
    {
        for (const char* p = bits; *p; ++p)
            if (*p == '0' || *p == '1')
                Put(*p == '1', 1);
    }
    void StartCode(uint8_t code)
    {
        // Moving to a byte boundary needs no padding written: the unused low bits of the last byte
        // are already zero.
        fill_ = 0;
        bytes_.push_back(0);
        bytes_.push_back(0);
        bytes_.push_back(1);
        bytes_.push_back(code);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    // Bits used in the last byte, 0 to 7; 0 means the next bit opens a new byte.
    int fill_ = 0;
};

// An MPEG-1 sequence header of width x height at 25 pictures per second, default matrices.
void SequenceHeader(Bits& b, int width, int height)
{
    b.StartCode(0xB3);
    b.Put(width, 12);
    b.Put(height, 12);
    b.Put(1, 4); // square pixels
    b.Put(3, 4); // 25 Hz
    b.Put(0x3FFFF, 18);
    b.Put(1, 1);
    b.Put(20, 10);
    b.Put(0, 1);
    b.Put(0, 1); // no intra matrix
    b.Put(0, 1); // no non-intra matrix
}

void PictureHeader(Bits& b, int temporalReference, int type)
{
    b.StartCode(0x00);
    b.Put(temporalReference, 10);
    b.Put(type, 3);
    b.Put(0xFFFF, 16);
    if (type >= 2)
        b.Put("0 001"); // full_pel_forward_vector 0, forward_f_code 1
    // A B picture carries the same pair of fields again for its backward vectors.
    if (type == 3)
        b.Put("0 001");
    b.Put(0, 1); // extra_bit_picture
}

// One slice holding the single intra macroblock of a 16 x 16 picture. Its luminance DC differential is given
// as (size code, differential bits); chroma differentials are zero, so Cb and Cr are 128.
void IntraSlice(Bits& b, int type, const char* lumaDc)
{
    // The slice start code's value is the macroblock row, counted from 1; a 16 x 16 picture has
    // only this row.
    b.StartCode(0x01);
    b.Put(4, 5);                      // quantiser_scale
    b.Put(0, 1);                      // extra_bit_slice
    b.Put("1");                       // macroblock_address_increment 1
    b.Put(type == 1 ? "1" : "00011"); // intra macroblock type of an I, P or B picture
    // The predictor starts at 128 in sample terms, so "01 10" (size 2, then binary 10 = +2) gives
    // a flat block of 130.
    b.Put(lumaDc);
    b.Put("10"); // end of block
    for (int i = 0; i < 3; ++i)
        b.Put("100 10"); // luminance DC size 0, end of block: same value as the first block
    for (int i = 0; i < 2; ++i)
        b.Put("00 10"); // chrominance DC size 0, end of block
}

// Values copied out of a Picture for comparison after decoding. luma and cb are the top-left
// samples only; Collector::flat tells whether the rest of the luminance agrees.
struct Seen {
    int luma;
    int cb;
    int temporalReference;
    int type;
    uint32_t index;
    int64_t start;
    int64_t duration;
};

class Collector : public mpvdec::PictureSink
{
  public:
    void OnPicture(const mpvdec::Picture& p) override
    {
        // The hand-made pictures are flat: keep one sample, and whether all others match it.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.planes[0][y * p.strides[0] + x] != p.planes[0][0])
                    flat = false;
        seen.push_back(Seen{p.planes[0][0], p.planes[1][0], p.temporalReference, p.pictureType,
                            p.displayIndex, p.startTime100ns, p.duration100ns});
    }
    std::vector<Seen> seen;
    // Covers all pictures received: one uneven picture clears it for good.
    bool flat = true;
};

// I (tr 0), P (tr 3), B (tr 1), B (tr 2), each a single intra macroblock with its own brightness:
// 128 + 2, 128 + 12, 128 + 22, 128 + 32 (luminance DC differentials of sizes 2, 4, 5, 6).
std::vector<uint8_t> FourPictureStream()
{
    Bits b;
    SequenceHeader(b, 16, 16);
    b.StartCode(0xB8);
    b.Put(0, 25);
    b.Put("1 0"); // closed group, no broken link
    // Pictures are written in coding order: the P picture shown last comes before the two B
    // pictures, which may refer to it.
    PictureHeader(b, 0, 1);
    IntraSlice(b, 1, "01 10");
    PictureHeader(b, 3, 2);
    IntraSlice(b, 2, "110 1100");
    PictureHeader(b, 1, 3);
    IntraSlice(b, 3, "1110 10110");
    PictureHeader(b, 2, 3);
    IntraSlice(b, 3, "11110 100000");
    // The end code completes the last B picture and releases the P picture held back for display,
    // so no Flush is needed after it.
    b.StartCode(0xB7);
    return b.bytes();
}

TEST(DecoderStream, PicturesLeaveInDisplayOrderWithTheirTimes)
{
    const std::vector<uint8_t> stream = FourPictureStream();
    Collector sink;
    mpvdec::Decoder d(&sink);
    // One byte at a time: every split point of every unit is crossed.
    for (uint8_t byte : stream)
        d.Feed(&byte, 1);
    const mpvdec::Counters& c = d.GetCounters();
    ASSERT_EQ(sink.seen.size(), 4u) << "errors " << c.errors << ", skipped " << c.picturesSkipped;
    EXPECT_TRUE(sink.flat);
    // Display order, not coding order, so the brightnesses run 130, 150, 160, 140. At 25 Hz a
    // picture lasts 400000 units of 100 ns, and picture 3 starts at 3 x 400000.
    const Seen want[] = {
        {130, 128, 0, mpvdec::kPictureI, 0, 0, 400000},
        {150, 128, 1, mpvdec::kPictureB, 1, 400000, 400000},
        {160, 128, 2, mpvdec::kPictureB, 2, 800000, 400000},
        {140, 128, 3, mpvdec::kPictureP, 3, 1200000, 400000},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(sink.seen[i].luma, want[i].luma);
        EXPECT_EQ(sink.seen[i].cb, want[i].cb);
        EXPECT_EQ(sink.seen[i].temporalReference, want[i].temporalReference);
        EXPECT_EQ(sink.seen[i].type, want[i].type);
        EXPECT_EQ(sink.seen[i].index, want[i].index);
        EXPECT_EQ(sink.seen[i].start, want[i].start);
        EXPECT_EQ(sink.seen[i].duration, want[i].duration);
    }
    EXPECT_EQ(c.picturesDecoded, 4u);
    EXPECT_EQ(c.picturesOutput, 4u);
    EXPECT_EQ(c.errors, 0u);
    EXPECT_EQ(c.bytesFed, stream.size());
}

TEST(DecoderStream, FlushLetsTheLastReferenceOut)
{
    std::vector<uint8_t> stream = FourPictureStream();
    stream.resize(stream.size() - 4); // no sequence end code
    Collector sink;
    mpvdec::Decoder d(&sink);
    d.Feed(stream.data(), stream.size());
    // The last B picture is complete only when the next start code comes; the P picture waits for its
    // successor.
    EXPECT_EQ(sink.seen.size(), 2u);
    // Flush ends the unfinished unit and then lets the held reference out, in that order, so the P
    // picture still comes last.
    d.Flush();
    ASSERT_EQ(sink.seen.size(), 4u);
    EXPECT_EQ(sink.seen[3].luma, 140);
    EXPECT_EQ(d.GetCounters().bytesConsumed, stream.size());
    EXPECT_EQ(d.BufferedBytes(), 0u);
}

TEST(DecoderStream, OversizeSequenceIsRefusedWithNoPictures)
{
    struct Case {
        int width, height;
        bool refused;
    };
    // 720 x 576 is the largest accepted size; the next two cases exceed it by one in a single
    // dimension, so each limit is tested alone. The accepted picture holds just one coded
    // macroblock and still counts as decoded.
    const Case cases[] = {
        {720, 576, false}, {721, 576, true}, {720, 577, true}, {1280, 720, true}, {1920, 1080, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bits b;
        SequenceHeader(b, c.width, c.height);
        PictureHeader(b, 0, 1);
        IntraSlice(b, 1, "01 10");
        b.StartCode(0xB7);
        Collector sink;
        mpvdec::Decoder d(&sink);
        d.Feed(b.bytes().data(), b.bytes().size());
        d.Flush();
        EXPECT_EQ(d.GetCounters().sequencesRefused, c.refused ? 1u : 0u);
        EXPECT_EQ(d.GetCounters().picturesDecoded, c.refused ? 0u : 1u);
        EXPECT_EQ(sink.seen.size(), c.refused ? 0u : 1u);
    }
}

TEST(DecoderStream, UnitWithoutStartCodeForTooLongIsDroppedAndDecodingGoesOn)
{
    Bits junk;
    SequenceHeader(junk, 16, 16);
    std::vector<uint8_t> stream = junk.bytes();
    // These bytes contain no start code, so they extend the sequence header's unit. With 1000-byte
    // pieces the 4096-byte limit is passed during the fifth.
    stream.insert(stream.end(), 20000, 0xFF);
    const std::vector<uint8_t> good = FourPictureStream();
    stream.insert(stream.end(), good.begin(), good.end());
    mpvdec::Limits limits;
    limits.maxUnitBytes = 4096;
    Collector sink;
    mpvdec::Decoder d(&sink, limits);
    for (size_t at = 0; at < stream.size(); at += 1000)
        d.Feed(stream.data() + at, std::min<size_t>(1000, stream.size() - at));
    d.Flush();
    // Dropped bytes still count as consumed, and the good stream opens with its own sequence
    // header, so all four of its pictures appear.
    EXPECT_GE(d.GetCounters().errors, 1u);
    EXPECT_EQ(sink.seen.size(), 4u);
    EXPECT_EQ(d.GetCounters().bytesConsumed, stream.size());
}

TEST(DecoderStream, GarbageNeverCrashesAndIsAllConsumed)
{
    const std::vector<uint8_t> good = FourPictureStream();
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are discarded.
        return state >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> stream;
        // Real headers (cut anywhere) and then noise dense with start codes, or the good stream with bytes
        // hit.
        if (round % 2 == 0) {
            // The length is 0 to size - 1, so the cut stream is never the complete one.
            stream.assign(good.begin(), good.begin() + next() % good.size());
            size_t n = 1000 + next() % 20000;
            for (size_t i = 0; i < n; ++i)
                stream.push_back(uint8_t(next() % 7 == 0 ? 0 : next()));
            for (int k = 0; k < 30; ++k) {
                // At least 1000 noise bytes were appended, so the subtraction cannot wrap and at +
                // 3 stays inside the stream.
                size_t at = next() % (stream.size() - 4);
                static const uint8_t codes[] = {0x00, 0x01, 0x10, 0xAF, 0xB3, 0xB5, 0xB7, 0xB8};
                stream[at] = 0;
                stream[at + 1] = 0;
                stream[at + 2] = 1;
                stream[at + 3] = codes[next() % sizeof(codes)];
            }
        } else {
            stream = good;
            // Up to four single-bit errors; two hits on the same bit cancel out.
            for (int k = 0; k < 4; ++k)
                stream[next() % stream.size()] ^= uint8_t(1 << (next() % 8));
        }
        Collector sink;
        mpvdec::Decoder d(&sink);
        for (size_t at = 0; at < stream.size();) {
            size_t piece = 1 + next() % 300;
            piece = std::min(piece, stream.size() - at);
            d.Feed(stream.data() + at, piece);
            at += piece;
        }
        d.Flush();
        // Whatever the damage, each byte must be accounted for after Flush. ASSERT stops at the
        // first bad round, and its number is enough to repeat it.
        ASSERT_EQ(d.GetCounters().bytesConsumed, stream.size()) << "round " << round;
        EXPECT_EQ(d.GetCounters().picturesOutput, sink.seen.size());
    }
}

TEST(DecoderStream, ResetForgetsBufferedBytesAndReferences)
{
    const std::vector<uint8_t> stream = FourPictureStream();
    Collector sink;
    mpvdec::Decoder d(&sink);
    // Half a stream leaves the decoder in the middle of its work, with state for Reset to discard.
    d.Feed(stream.data(), stream.size() / 2);
    d.Reset();
    EXPECT_EQ(d.BufferedBytes(), 0u);
    // Pictures may already have come out of the first half, so the later checks count from here.
    const size_t before = sink.seen.size();
    d.Flush();
    EXPECT_EQ(sink.seen.size(), before); // nothing was left to come out
    // The same decoder must work again from a new sequence header, giving all four pictures and
    // nothing left over from the first half.
    d.Feed(stream.data(), stream.size());
    EXPECT_EQ(sink.seen.size(), before + 4);
}

} // namespace
