// Writes MPEG-2 elementary streams that use the syntax ffmpeg's encoder never writes: field pictures (I/P and
// P/P field pairs, B field pairs, either field first), field, 16x8 and dual-prime prediction, skipped
// macroblocks in field pictures, concealment motion vectors, loaded matrices, and frame pictures whose
// macroblocks mix frame, field and dual-prime prediction with field DCT. The content is synthetic
// (coefficients and vectors from a seeded generator, every prediction inside the picture): what matters is
// that each decoder of the stream must show the same pictures, which the host check compares with ffmpeg's
// decode. Quantiser scales and levels stay small enough that no coefficient reaches the saturation limits,
// where decoders that skip the saturation step would disagree.
//
//   mpvdec_fieldstream OUT [--size WxH] [--frames N] [--bottom-first] [--frame-pictures] [--alternate-scan]
//                          [--intra-vlc] [--q-scale-type] [--dc-precision P] [--concealment] [--matrices]
//                          [--seed S]
#include "mpvtables/mpvtables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using namespace mpv;

// The coding switches go into the headers as they are, so dcPrecision has to lie in 0..3: it fills
// a two-bit field and selects DC values of 8 to 11 bits.
struct Options {
    int width = 720, height = 576, frames = 12;
    bool bottomFirst = false, framePictures = false, alternateScan = false, intraVlc = false,
         qScaleType = false;
    bool concealment = false, matrices = false;
    int dcPrecision = 0;
    unsigned seed = 1;
};

// Packs bits most significant first. fill_ counts the bits used in the last byte, and 0 means that
// the next bit opens a new byte, which starts as zero so that just the 1 bits need setting.
class BitWriter
{
  public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (fill_ == 0)
                out_.push_back(0);
            if ((value >> i) & 1)
                out_.back() |= uint8_t(0x80 >> fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    void StartCode(uint8_t code)
    {
        // A start code must begin on a byte boundary. Giving up the rest of the last byte pads it
        // with the zero bits it already holds.
        fill_ = 0;
        const uint8_t b[4] = {0, 0, 1, code};
        out_.insert(out_.end(), b, b + 4);
    }
    const std::vector<uint8_t>& bytes() const { return out_; }

  private:
    std::vector<uint8_t> out_;
    int fill_ = 0;
};

// A linear congruential generator, so a seed gives the same stream on each run. Every draw moves
// the state, so adding, removing or reordering one changes all the content drawn after it.
class Random
{
  public:
    explicit Random(unsigned seed) : s_(seed * 2654435761u + 1) {}
    int Below(int n)
    {
        s_ = s_ * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so eight of them are dropped
        // before the modulo. n must be positive.
        return int((s_ >> 8) % unsigned(n));
    }
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < percent; }

  private:
    unsigned s_;
};

// Searches a table by value, the reverse of a decoder's lookup. A value without a code ends the
// program with status 3, because leaving the code out would make the rest of the stream
// unreadable.
void PutVlc(BitWriter& w, const VlcRow* rows, size_t count, int value)
{
    for (size_t i = 0; i < count; ++i)
        if (rows[i].value == value) {
            w.Put(rows[i].code, rows[i].length);
            return;
        }
    std::fprintf(stderr, "no code for value %d\n", value);
    std::exit(3);
}

constexpr int kFCode = 3; // vectors within -64..63 half samples
// One step of the motion code covers kF = 4 half samples, and the position within the step takes
// kFCode - 1 = 2 more bits.
constexpr int kF = 1 << (kFCode - 1);

// Picture() writes these structure values and the type values below straight into the headers, so
// they cannot be renumbered.
constexpr int kTop = 1, kBottom = 2, kFrame = 3;
constexpr int kI = 1, kP = 2, kB = 3;

// One prediction block: w x h luminance at (x, y) of a plane (frame, or one field) with a vector.
struct Block {
    int x, y, w, h;
    bool field;
    // In half samples: the arithmetic shift by one gives the whole-sample offset, and the low bit
    // asks for interpolation with the next sample.
    int dx, dy;
};

// Draws each choice and writes it at once, so nothing can be taken back after a Put. It therefore
// tracks the predictors a decoder would hold at the same point, and tests vectors before it writes
// them. Run() emits the headers and pictures in coded order, Picture() resets the state for each
// slice, and Macroblock() updates it; an update missed here would make the decoder rebuild
// different vectors or DC values.
class Writer
{
  public:
    Writer(const Options& o) : o_(o), rng_(o.seed)
    {
        mbWidth_ = (o.width + 15) / 16;
        // The row count is rounded up to an even number so that each field has whole macroblock
        // rows: 576 lines give 36 rows, 18 per field.
        mbHeight_ = 2 * ((o.height + 31) / 32);
    }
    std::vector<uint8_t> Run();

  private:
    void SequenceHeader();
    void Picture(int tr, int type, int structure, bool secondField, bool haveOlderReference);
    void Macroblock(int mbx, int mby, int* pendingSkips, bool lastInRow);
    bool Inside(const Block& b) const;
    bool Fits(const Block* blocks, int n) const;
    void WriteVector(int r, int s, const int v[2], bool fieldOfFrame, const int* dmv);
    void IntraBlock(int cc);
    void NonIntraBlock();
    void Coefficient(int run, int level, bool intraTable, bool first);
    int RandomVector() { return rng_.Range(-12, 12); }
    // Scales a vector by m / 2 and rounds halves away from zero: with m = 1, 5 becomes 3 and -5
    // becomes -3. The added 1 is for positive values, because the arithmetic shift already rounds
    // negative ones down.
    int DualPrimeScaled(int v, int m) const { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

    Options o_;
    Random rng_;
    BitWriter w_;
    int mbWidth_, mbHeight_;
    // The current picture.
    int type_ = kI, structure_ = kFrame;
    bool secondField_ = false, olderRef_ = false;
    bool topFieldFirst_ = true;
    int mbRows_ = 0;
    // Slice state, mirrored from what a decoder keeps.
    int pmv_[2][2][2];
    int dcPred_[3];
    // What a skipped B macroblock repeats. prevUsable_ is false at the start of a slice and after
    // an intra macroblock, where there is no prediction to repeat.
    int prevFlags_ = 0;
    bool prevUsable_ = false;
};

// Tells whether the samples a prediction reads, luminance and chrominance, lie in the reference
// plane. Its size comes from whole macroblocks, so it can exceed the displayed picture.
bool Writer::Inside(const Block& b) const
{
    const int planeH = b.field ? mbHeight_ * 8 : mbHeight_ * 16;
    const int planeW = mbWidth_ * 16;
    int ix = b.x + (b.dx >> 1), iy = b.y + (b.dy >> 1);
    // A half-sample vector reads one more column or row. At x = 704 in a 720 wide plane, dx = 1
    // needs 704 + 16 + 1 = 721 columns and is refused.
    if (ix < 0 || iy < 0 || ix + b.w + (b.dx & 1) > planeW || iy + b.h + (b.dy & 1) > planeH)
        return false;
    // The 4:2:0 chrominance vector is the luminance one divided by two towards zero, hence the
    // division where the sample offsets use a shift. With dx = -3, cdx is -1: one sample to the
    // left, with interpolation.
    int cdx = b.dx / 2, cdy = b.dy / 2;
    int cx = b.x / 2 + (cdx >> 1), cy = b.y / 2 + (cdy >> 1);
    return cx >= 0 && cy >= 0 && cx + b.w / 2 + (cdx & 1) <= planeW / 2 &&
           cy + b.h / 2 + (cdy & 1) <= planeH / 2;
}

bool Writer::Fits(const Block* blocks, int n) const
{
    for (int i = 0; i < n; ++i)
        if (!Inside(blocks[i]))
            return false;
    return true;
}

void Writer::SequenceHeader()
{
    w_.StartCode(0xB3);
    w_.Put(o_.width, 12);
    w_.Put(o_.height, 12);
    w_.Put(2, 4); // 4:3
    w_.Put(3, 4); // 25 Hz
    w_.Put(0x3FFFF, 18);
    w_.Put(1, 1);
    w_.Put(112, 10);
    w_.Put(0, 1);
    if (o_.matrices) {
        w_.Put(1, 1);
        // Entries are sent in scan order. The first intra entry is 8, as MPEG-2 requires, and the
        // formula keeps the others within 10..59, so no entry is the forbidden 0.
        for (int i = 0; i < 64; ++i)
            w_.Put(i == 0 ? 8 : 10 + (i * 11) % 50, 8);
        w_.Put(1, 1);
        for (int i = 0; i < 64; ++i)
            w_.Put(14 + (i * 7) % 40, 8);
    } else {
        w_.Put(0, 2);
    }
    w_.StartCode(0xB5);
    w_.Put(1, 4);    // sequence extension
    w_.Put(0x48, 8); // main profile, main level
    w_.Put(0, 1);    // interlaced sequence
    w_.Put(1, 2);    // 4:2:0
    // The upper bits of width and height, left at zero, so each dimension has to fit the 12 bits
    // written above.
    w_.Put(0, 4);
    w_.Put(0, 12);
    w_.Put(1, 1);
    w_.Put(0, 8);
    // low_delay is 0 because B pictures make the coded order differ from the display order.
    w_.Put(0, 1);
    w_.Put(0, 7);
}

std::vector<uint8_t> Writer::Run()
{
    SequenceHeader();
    w_.StartCode(0xB8);
    w_.Put(0, 25);
    w_.Put(2, 2); // closed group
    topFieldFirst_ = !o_.bottomFirst;
    const int first = o_.bottomFirst ? kBottom : kTop, second = o_.bottomFirst ? kTop : kBottom;
    // Display order I B B P B B P ... with a last P closing the run; coded order I P B B P B B ...
    struct Coded {
        int tr, type;
    };
    std::vector<Coded> order;
    order.push_back({0, kI});
    // Each round codes the next anchor and then the B frames before it. With 12 frames the anchors
    // are 0, 3, 6, 9 and 11, so the last round writes P11 and then B10. Run() needs at least two
    // frames to produce a P frame, which main() ensures.
    for (int anchor = 0; anchor < o_.frames - 1;) {
        int next = anchor + 3 < o_.frames ? anchor + 3 : o_.frames - 1;
        order.push_back({next, kP});
        for (int b = anchor + 1; b < next; ++b)
            order.push_back({b, kB});
        anchor = next;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const Coded& c = order[i];
        // Only the first frame has no older reference frame.
        const bool haveOlder = i > 0;
        if (o_.framePictures) {
            Picture(c.tr, c.type, kFrame, false, haveOlder);
        } else {
            // An I field is followed by a P field predicted from it (and from the older frame when there is
            // one).
            Picture(c.tr, c.type, first, false, haveOlder);
            Picture(c.tr, c.type == kI ? kP : c.type, second, true, haveOlder);
        }
    }
    w_.StartCode(0xB7);
    return w_.bytes();
}

// Writes the picture header, its coding extension and one slice per macroblock row. The members
// set first are what Macroblock() consults for the rest of the picture.
void Writer::Picture(int tr, int type, int structure, bool secondField, bool haveOlderReference)
{
    type_ = type;
    structure_ = structure;
    secondField_ = secondField;
    olderRef_ = haveOlderReference;
    mbRows_ = structure == kFrame ? mbHeight_ : mbHeight_ / 2;
    w_.StartCode(0x00);
    w_.Put(tr, 10);
    w_.Put(type, 3);
    w_.Put(0xFFFF, 16);
    if (type >= kP)
        w_.Put(0x7, 4); // full_pel 0, f_code 111 (MPEG-2 carries them in the extension)
    if (type == kB)
        w_.Put(0x7, 4);
    w_.Put(0, 1);
    w_.StartCode(0xB5);
    w_.Put(8, 4); // picture coding extension
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t)
            w_.Put((type == kB || (s == 0 && (type == kP || o_.concealment))) ? kFCode : 15, 4);
    w_.Put(o_.dcPrecision, 2);
    w_.Put(structure, 2);
    // MPEG-2 wants this flag at 0 in field pictures, where the order of the two pictures already
    // tells which field comes first.
    w_.Put(topFieldFirst_ && structure == kFrame ? 1 : 0, 1);
    // At 0, each macroblock carries its own motion type, and in frame pictures its own DCT type;
    // Macroblock() writes those bits on that basis.
    w_.Put(0, 1); // frame_pred_frame_dct
    w_.Put(o_.concealment, 1);
    w_.Put(o_.qScaleType, 1);
    w_.Put(o_.intraVlc, 1);
    w_.Put(o_.alternateScan, 1);
    w_.Put(0, 1); // repeat_first_field
    w_.Put(1, 1); // chroma_420_type
    w_.Put(0, 1); // progressive_frame
    w_.Put(0, 1); // composite_display_flag
    // A P field pair gets one new matrix, sent with its top field. With the bottom field first,
    // that is the second picture, so the two fields use different matrices. The values depend on
    // tr, so they vary between P frames.
    if (o_.matrices && type == kP && structure != kBottom) {
        // A quantiser matrix extension replaces the non-intra matrix from here on.
        w_.StartCode(0xB5);
        w_.Put(3, 4);
        w_.Put(0, 1);
        w_.Put(1, 1);
        for (int i = 0; i < 64; ++i)
            w_.Put(16 + (i * 13 + tr) % 30, 8);
        w_.Put(0, 2);
    }
    for (int row = 0; row < mbRows_; ++row) {
        w_.StartCode(uint8_t(row + 1));
        w_.Put(rng_.Range(2, 8), 5);
        w_.Put(0, 1);
        // A decoder resets its vector and DC predictors at each slice, so these must start afresh
        // as well. The DC reset is half the range: 128 at precision 0 and 1024 at precision 3.
        std::memset(pmv_, 0, sizeof(pmv_));
        dcPred_[0] = dcPred_[1] = dcPred_[2] = 1 << (o_.dcPrecision + 7);
        prevUsable_ = false;
        int pendingSkips = 0;
        for (int mbx = 0; mbx < mbWidth_; ++mbx)
            Macroblock(mbx, row, &pendingSkips, mbx == mbWidth_ - 1);
    }
}

// Codes a vector as its difference from pmv_[r][s], where r is the first or second vector, s
// forward or backward, and t horizontal or vertical, then stores it as the next predictor. dmv is
// null unless the macroblock uses dual prime.
void Writer::WriteVector(int r, int s, const int v[2], bool fieldOfFrame, const int* dmv)
{
    for (int t = 0; t < 2; ++t) {
        const bool halve = fieldOfFrame && t == 1;
        // Predictors are kept in frame units, so the vertical part of a field vector in a frame
        // picture is predicted from half the stored value and stored doubled: v = 5 leaves 10.
        const int pred = halve ? pmv_[r][s][t] >> 1 : pmv_[r][s][t];
        int delta = v[t] - pred;
        // Brings the difference into -64..63 by a step of 128, which the decoder undoes. Vectors
        // of at most 12 and predictors of at most 24 keep it within 36, so this matters just for a
        // wider RandomVector().
        if (delta > 16 * kF - 1)
            delta -= 32 * kF;
        else if (delta < -16 * kF)
            delta += 32 * kF;
        if (delta == 0) {
            PutVlc(w_, kMotionCode, kMotionCodeCount, 0);
        } else {
            // A difference of -14 gives a = 13, so motion code 13 / 4 + 1 = 4, sign 1 and
            // remainder 1. Zero has a code of its own, without sign or remainder.
            int a = (delta < 0 ? -delta : delta) - 1;
            PutVlc(w_, kMotionCode, kMotionCodeCount, a / kF + 1);
            w_.Put(delta < 0, 1);
            w_.Put(a % kF, kFCode - 1);
        }
        // The dual-prime correction follows its own component, so the order is horizontal, its
        // correction, vertical, its correction.
        if (dmv)
            PutVlc(w_, kDmVector, kDmVectorCount, dmv[t]);
        pmv_[r][s][t] = halve ? v[t] * 2 : v[t];
    }
}

// Writes one run and level pair in the shortest form available. intraTable selects kDctTableOne,
// and first may be true just for the first coefficient of a non-intra block, where the short code
// cannot be taken for an end of block.
void Writer::Coefficient(int run, int level, bool intraTable, bool first)
{
    const int magnitude = level < 0 ? -level : level;
    if (first && run == 0 && magnitude == 1) {
        w_.Put(1, 1); // a non-intra block's first coefficient: "1s"
        w_.Put(level < 0, 1);
        return;
    }
    const DctVlcRow* rows = intraTable ? kDctTableOne : kDctTableZero;
    const size_t count = intraTable ? kDctTableOneCount : kDctTableZeroCount;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].run == run && rows[i].level == magnitude) {
            w_.Put(rows[i].code, rows[i].length);
            w_.Put(level < 0, 1);
            return;
        }
    // Pairs outside the table use the escape: six bits of run, then the level as 12-bit two's
    // complement, so -20 becomes 0xFEC.
    w_.Put(1, kDctEscapeCodeLength); // 000001
    w_.Put(run, 6);
    w_.Put(uint32_t(level) & 0xFFF, 12);
}

// Writes the DC difference, up to six AC coefficients and the end of block. cc is 0 for luminance
// and 1 or 2 for chrominance, each with its own DC predictor.
void Writer::IntraBlock(int cc)
{
    const int top = (1 << (8 + o_.dcPrecision)) - 1;
    // Staying an eighth away from both ends leaves room for the AC coefficients: at precision 0
    // the target lies in 31..224.
    int target = rng_.Range(top / 8, top - top / 8);
    int diff = target - dcPred_[cc];
    int size = 0;
    for (int a = diff < 0 ? -diff : diff; a; a >>= 1)
        ++size;
    PutVlc(w_, cc ? kDcSizeChroma : kDcSizeLuma, cc ? kDcSizeChromaCount : kDcSizeLumaCount, size);
    if (size)
        w_.Put(diff > 0 ? diff : diff + (1 << size) - 1, size);
    dcPred_[cc] = target;
    // Position 0 belongs to the DC value, so the first AC coefficient lands at 1 or later, and a
    // run that would pass 63 ends the block.
    int pos = 0;
    const int coefficients = rng_.Range(0, 6);
    for (int k = 0; k < coefficients; ++k) {
        int run = rng_.Chance(15) ? rng_.Range(0, 20) : rng_.Range(0, 3);
        if (pos + run + 1 > 63)
            break;
        pos += run + 1;
        int level = rng_.Chance(10) ? rng_.Range(13, 24) : rng_.Range(1, 12);
        Coefficient(run, rng_.Chance(50) ? -level : level, o_.intraVlc, false);
    }
    // The end of block code depends on the table in use and has to match the one passed to
    // Coefficient().
    if (o_.intraVlc)
        w_.Put(0b0110, 4);
    else
        w_.Put(0b10, 2);
}

void Writer::NonIntraBlock()
{
    // Starting at -1 lets the first coefficient land at 0. Its run is at most 30, so the loop
    // cannot stop before writing one; that matters because an opening 10 would be read as a
    // coefficient of 1, not as an end of block.
    int pos = -1;
    const int coefficients = rng_.Range(1, 5);
    for (int k = 0; k < coefficients; ++k) {
        int run = rng_.Chance(20) ? rng_.Range(0, 30) : rng_.Range(0, 2);
        if (pos + run + 1 > 63)
            break;
        pos += run + 1;
        int level = rng_.Chance(8) ? rng_.Range(7, 20) : rng_.Range(1, 6);
        Coefficient(run, rng_.Chance(50) ? -level : level, false, k == 0);
    }
    w_.Put(0b10, 2);
}

// Either skips the macroblock, which just counts it in pendingSkips, or writes it in syntax order:
// address, type, motion type, DCT type, quantiser, vectors, pattern and blocks. Vectors are chosen
// before the type is written, because the fallback may change the motion type.
void Writer::Macroblock(int mbx, int mby, int* pendingSkips, bool lastInRow)
{
    const bool frame = structure_ == kFrame;
    const int parity = structure_ == kBottom ? 1 : 0;
    const int x = mbx * 16;
    // Same-parity prediction of a P field reaches into the older frame, which the first frame lacks.
    const bool sameParityOk = type_ != kP || frame || olderRef_;

    // Skipped macroblocks: never the first or the last of a slice.
    if (mbx > 0 && !lastInRow && type_ != kI && rng_.Chance(15)) {
        bool ok = false;
        if (type_ == kP) {
            // A skipped P macroblock copies with a zero vector, from the same-parity field in a
            // field picture.
            ok = sameParityOk;
        } else if (prevUsable_) {
            ok = true;
            for (int s = 0; s < 2; ++s) {
                if (!(prevFlags_ & (s ? kMbMotionBackward : kMbMotionForward)))
                    continue;
                // A skipped B macroblock reuses the previous directions with the stored
                // predictors, now 16 samples further right, so a vector that fitted there may not
                // fit here.
                Block b = frame ? Block{x, mby * 16, 16, 16, false, pmv_[0][s][0], pmv_[0][s][1]}
                                : Block{x, mby * 16, 16, 16, true, pmv_[0][s][0], pmv_[0][s][1]};
                ok = ok && Inside(b);
            }
        }
        if (ok) {
            ++*pendingSkips;
            // The decoder resets the DC predictors on a skip, and in P pictures the vector
            // predictors too; B pictures keep theirs, so that a run of skips repeats the same
            // vectors.
            dcPred_[0] = dcPred_[1] = dcPred_[2] = 1 << (o_.dcPrecision + 7);
            if (type_ == kP)
                std::memset(pmv_, 0, sizeof(pmv_));
            return;
        }
    }
    int increment = *pendingSkips + 1;
    *pendingSkips = 0;
    // The table ends at 33, and each escape adds 33: after 40 skips the increment 41 is written as
    // one escape and 8.
    while (increment > 33) {
        w_.Put(0b00000001000, 11);
        increment -= 33;
    }
    PutVlc(w_, kMbAddressIncrement, kMbAddressIncrementCount, increment);

    // The macroblock's kind.
    int flags;
    // Motion type 1 is field prediction and 3 dual prime in both kinds of picture, but 2 means
    // frame prediction in frame pictures and 16x8 in field pictures. The default is the plain
    // single-vector form.
    int motionType = frame ? 2 : 1;
    int v[2][2][2] = {};
    int fs[2][2] = {};
    int dmv[2] = {0, 0};
    const int roll = rng_.Below(100);
    if (type_ == kI || roll < 12) {
        flags = kMbIntra;
    } else if (type_ == kP) {
        flags = kMbMotionForward;
        // Without motion compensation the zero vector reads the same-parity field, so this form
        // too needs sameParityOk.
        if (roll < 20 && sameParityOk)
            flags = kMbPattern; // no motion compensation
        else
            motionType = rng_.Range(1, 3);
    } else {
        const int dir = rng_.Range(0, 2);
        flags = dir == 0 ? kMbMotionForward
                         : (dir == 1 ? kMbMotionBackward : kMbMotionForward | kMbMotionBackward);
        motionType = rng_.Range(1, 2);
    }
    if (flags != kMbIntra && rng_.Chance(70))
        flags |= kMbPattern;
    if (!(flags & (kMbMotionForward | kMbMotionBackward)) && !(flags & kMbIntra))
        flags |= kMbPattern;

    // Vectors that keep every prediction inside its reference.
    for (int s = 0; s < 2; ++s) {
        if (!(flags & (s ? kMbMotionBackward : kMbMotionForward)))
            continue;
        bool found = false;
        // The twelfth try uses zero vectors, which fit for motion types 1 and 2. Just dual prime
        // can fail all tries, because its derived vectors carry further offsets.
        for (int attempt = 0; attempt < 12 && !found; ++attempt) {
            const bool last = attempt == 11;
            int a[2] = {last ? 0 : RandomVector(), last ? 0 : RandomVector()};
            int b[2] = {last ? 0 : RandomVector(), last ? 0 : RandomVector()};
            int f0 = rng_.Below(2), f1 = rng_.Below(2);
            if (!sameParityOk && s == 0) {
                f0 = f1 = 1 - parity; // only the first field of this frame exists
            }
            if (frame && motionType == 2) {
                Block blk{x, mby * 16, 16, 16, false, a[0], a[1]};
                found = Inside(blk);
            } else if (frame && motionType == 1) {
                // The two vectors of field prediction cover the same 16x8 area, which lies at mby
                // * 8 because lines are counted within one field.
                Block blk[2] = {{x, mby * 8, 16, 8, true, a[0], a[1]}, {x, mby * 8, 16, 8, true, b[0], b[1]}};
                found = Fits(blk, 2);
            } else if (!frame && motionType == 1) {
                Block blk{x, mby * 16, 16, 16, true, a[0], a[1]};
                found = Inside(blk);
            } else if (!frame && motionType == 2) {
                Block blk[2] = {{x, mby * 16, 16, 8, true, a[0], a[1]},
                                {x, mby * 16 + 8, 16, 8, true, b[0], b[1]}};
                found = Fits(blk, 2);
            } else {
                // Dual prime (P only): the derived opposite-parity vectors must fit too.
                int d[2] = {rng_.Range(-1, 1), rng_.Range(-1, 1)};
                // Dual prime reads fields of both parities, so no further try could help, and
                // leaving the loop goes to the fallback below.
                if (!sameParityOk)
                    break;
                if (frame) {
                    // The multiplier is the distance in fields to the opposite-parity reference.
                    // With the top field first, it is 1 for the top field and 3 for the bottom
                    // one. The vertical -1 and +1 make up for the half-line offset between the
                    // parities.
                    const int mt = topFieldFirst_ ? 1 : 3, mb = topFieldFirst_ ? 3 : 1;
                    Block blk[3] = {{x, mby * 8, 16, 8, true, a[0], a[1]},
                                    {x, mby * 8, 16, 8, true, DualPrimeScaled(a[0], mt) + d[0],
                                     DualPrimeScaled(a[1], mt) + d[1] - 1},
                                    {x, mby * 8, 16, 8, true, DualPrimeScaled(a[0], mb) + d[0],
                                     DualPrimeScaled(a[1], mb) + d[1] + 1}};
                    found = Fits(blk, 3);
                } else {
                    Block blk[2] = {{x, mby * 16, 16, 16, true, a[0], a[1]},
                                    {x, mby * 16, 16, 16, true, DualPrimeScaled(a[0], 1) + d[0],
                                     DualPrimeScaled(a[1], 1) + d[1] + (parity ? 1 : -1)}};
                    found = Fits(blk, 2);
                }
                dmv[0] = d[0];
                dmv[1] = d[1];
            }
            if (found) {
                v[0][s][0] = a[0];
                v[0][s][1] = a[1];
                v[1][s][0] = b[0];
                v[1][s][1] = b[1];
                fs[0][s] = f0;
                fs[1][s] = f1;
            }
        }
        if (!found) {
            // Nothing fits (dual prime at the picture's edge): fall back to a zero field or frame vector.
            motionType = frame ? 2 : 1;
            std::memset(v, 0, sizeof(v));
            // The field select has to name a field that exists: the same parity if possible,
            // otherwise the first field of this frame.
            fs[0][0] = fs[0][1] = sameParityOk ? parity : 1 - parity;
            dmv[0] = dmv[1] = 0;
        }
    }
    if (type_ == kP && (flags & kMbMotionForward) && motionType == 3 && !sameParityOk)
        motionType = frame ? 2 : 1;

    const bool quant = rng_.Chance(10);
    int typeValue = flags | (quant ? kMbQuant : 0);
    // Quantiser changes exist only for coded and intra macroblocks.
    if (quant && !(flags & (kMbPattern | kMbIntra)))
        typeValue = flags;
    if (type_ == kI)
        PutVlc(w_, kMbTypeI, kMbTypeICount, typeValue);
    else if (type_ == kP)
        PutVlc(w_, kMbTypeP, kMbTypePCount, typeValue);
    else
        PutVlc(w_, kMbTypeB, kMbTypeBCount, typeValue);
    if (flags & (kMbMotionForward | kMbMotionBackward))
        w_.Put(motionType, 2);
    if (frame && (flags & (kMbIntra | kMbPattern)))
        w_.Put(rng_.Below(2), 1); // dct_type
    if (typeValue & kMbQuant)
        w_.Put(rng_.Range(1, 8), 5);

    if (flags & kMbIntra) {
        // Concealment vectors are not tested with Inside(), since decoding an intact macroblock
        // does not read through them. They do become the predictors for later vectors, in both
        // slots; without them an intra macroblock clears the predictors.
        if (o_.concealment) {
            int c[2] = {RandomVector(), RandomVector()};
            if (!frame)
                w_.Put(rng_.Below(2), 1);
            WriteVector(0, 0, c, false, nullptr);
            pmv_[1][0][0] = pmv_[0][0][0];
            pmv_[1][0][1] = pmv_[0][0][1];
            w_.Put(1, 1); // marker
        } else {
            std::memset(pmv_, 0, sizeof(pmv_));
        }
        for (int b = 0; b < 6; ++b)
            IntraBlock(b < 4 ? 0 : b - 3);
        // The next B macroblock must not be skipped, as an intra macroblock leaves no prediction
        // to repeat.
        prevUsable_ = false;
        return;
    }
    // The decoder resets its DC predictors after each macroblock that is not intra.
    dcPred_[0] = dcPred_[1] = dcPred_[2] = 1 << (o_.dcPrecision + 7);
    for (int s = 0; s < 2; ++s) {
        if (!(flags & (s ? kMbMotionBackward : kMbMotionForward)))
            continue;
        // Field prediction in a frame picture and 16x8 in a field picture carry two vectors, each
        // after its own field select bit.
        const bool twoVectors = motionType == (frame ? 1 : 2);
        if (twoVectors) {
            w_.Put(fs[0][s], 1);
            WriteVector(0, s, v[0][s], frame, nullptr);
            w_.Put(fs[1][s], 1);
            WriteVector(1, s, v[1][s], frame, nullptr);
        } else {
            // Dual prime has no select bit, because it reads both parities in any case.
            if (!frame && motionType == 1)
                w_.Put(fs[0][s], 1);
            WriteVector(0, s, v[0][s], motionType == 3 && frame, motionType == 3 ? dmv : nullptr);
            // A single vector also fills the second predictor, which a later macroblock with two
            // vectors will use.
            pmv_[1][s][0] = pmv_[0][s][0];
            pmv_[1][s][1] = pmv_[0][s][1];
        }
    }
    // A P macroblock without a vector counts as zero motion, so the decoder clears its predictors
    // here.
    if (type_ == kP && !(flags & kMbMotionForward))
        std::memset(pmv_, 0, sizeof(pmv_));
    int cbp = 0;
    if (flags & kMbPattern) {
        // Zero is left out because a 4:2:0 pattern has no code for it. Bit 32 stands for the first
        // block, so 35 (100011) codes blocks 0, 4 and 5.
        cbp = rng_.Range(1, 63);
        PutVlc(w_, kCodedBlockPattern, kCodedBlockPatternCount, cbp);
        for (int b = 0; b < 6; ++b)
            if (cbp & (32 >> b))
                NonIntraBlock();
    }
    prevFlags_ = flags;
    prevUsable_ = true;
}

} // namespace

// Returns 2 for a missing output name and 1 for a failed write. Unknown options are ignored, as is
// an option whose value is missing.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpvdec_fieldstream OUT [options]\n");
        return 2;
    }
    Options o;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &o.width, &o.height);
        else if (!std::strcmp(a, "--frames") && i + 1 < argc)
            o.frames = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--dc-precision") && i + 1 < argc)
            o.dcPrecision = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--seed") && i + 1 < argc)
            o.seed = unsigned(std::atoi(argv[++i]));
        else if (!std::strcmp(a, "--bottom-first"))
            o.bottomFirst = true;
        else if (!std::strcmp(a, "--frame-pictures"))
            o.framePictures = true;
        else if (!std::strcmp(a, "--alternate-scan"))
            o.alternateScan = true;
        else if (!std::strcmp(a, "--intra-vlc"))
            o.intraVlc = true;
        else if (!std::strcmp(a, "--q-scale-type"))
            o.qScaleType = true;
        else if (!std::strcmp(a, "--concealment"))
            o.concealment = true;
        else if (!std::strcmp(a, "--matrices"))
            o.matrices = true;
    }
    if (o.frames < 2)
        o.frames = 2;
    Writer w(o);
    // The whole stream is built in memory before the output is opened, so a failure in PutVlc()
    // leaves an existing file as it was.
    std::vector<uint8_t> bytes = w.Run();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fclose(f);
    return 0;
}
