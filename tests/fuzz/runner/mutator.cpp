/*
 * Turns a seed, a reader's name and a case number into one generator state, picks a corpus input
 * with it and applies a few random edits. Every choice in Make and Apply draws from that one
 * generator in turn, so adding, dropping or reordering a draw, a table entry or a corpus input
 * changes the cases that follow. Apply may let the input grow; Make cuts it back after each edit.
 */
#include "mutator.h"

#include <string.h>

namespace
{

// The order is the mutation's number, drawn in Make, and must match kNames. A new kind changes
// what existing seeds produce.
enum Kind {
    kFlipBit,
    kSetByte,
    kByteRun,
    kInsertRun,
    kDeleteRange,
    kTruncate,
    kExtend,
    kSplice,
    kInterestingValue,
    kArithmetic,
    kCopyChunk,
    kToken,
    kKindCount
};

const char* const kNames[kKindCount + 1] = {
    "flip bit", "set byte", "byte run", "insert run", "delete range", "truncate", "extend",
    "splice",   "interesting value", "arithmetic", "copy chunk", "token", nullptr,
};

// Values at the edges of 8-, 16- and 32-bit fields, signed and unsigned.
const uint32_t kInteresting[] = {
    0,      1,      2,      3,          4,          7,          8,          15,         16,
    31,     32,     63,     64,         100,        127,        128,        255,        256,
    512,    1000,   1024,   4096,       0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF,
    0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFF80, 0xFFFF8000, 0x40000000, 0x00FFFFFF, 0x01000000,
};

// Texts that break number and line readers whatever the format.
const char* const kCommonTokens[] = {
    "0", "-1", "-0", "+", "-", "1e309", "-1e309", "nan", "inf", "0x", "0xFFFFFFFF", "2147483647", "2147483648",
    "-2147483648", "4294967295", "4294967296", "99999999999999999999999999", "0.000000000000000001", ".", "..",
    "\n", "\r\n", "\r", "=", "==", "[", "]", "[]", ";", ",", ",,", "\t", " ", "\"", "'", "%s%n%x", "\\",
    "\\\\?\\", "C:\\", "..\\..\\", nullptr,
};

// Gives each reader its own sequence of cases under the same seed.
uint64_t Hash(const char* text)
{
    uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (; *text; text++)
        h = (h ^ (uint8_t)*text) * 1099511628211ULL;
    return h;
}

size_t Length(FuzzRandom& rng, size_t limit)
{
    // Mostly short, sometimes long.
    size_t n = rng.OneIn(4) ? 1 + rng.Below(256) : 1 + rng.Below(8);
    return n < limit ? n : limit;
}

} // namespace

uint64_t FuzzRandom::Next()
{
    // The state moves by a fixed odd step and wraps at 64 bits, so a seed of 0 works like any
    // other; the lines below only mix the copy that is returned.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the corpus pointer without copying, so the corpus must outlive the mutator. Tokens are
// copied.
FuzzMutator::FuzzMutator(const std::vector<FuzzBytes>* corpus, const FuzzToken* tokens, size_t maxSize)
    : corpus_(corpus), maxSize_(maxSize)
{
    for (const char* const* t = kCommonTokens; *t; t++)
        tokens_.push_back(*t);
    // An entry with null bytes ends the list. The explicit size lets a token contain NUL bytes.
    for (const FuzzToken* t = tokens; t && t->bytes; t++)
        tokens_.push_back(std::string(t->bytes, t->size));
}

const char* const* FuzzMutator::Names()
{
    return kNames;
}

// Edits that need a byte to work on leave an empty input as it is.
void FuzzMutator::Apply(int kind, FuzzRandom& rng, FuzzBytes* b) const
{
    const size_t size = b->size();
    switch (kind) {
    case kFlipBit:
        if (size)
            (*b)[rng.Below(size)] ^= (uint8_t)(1u << rng.Below(8));
        break;
    case kSetByte:
        if (size)
            (*b)[rng.Below(size)] = (uint8_t)rng.Next();
        break;
    case kByteRun:
        if (size) {
            size_t at = rng.Below(size);
            size_t n = Length(rng, size - at);
            const uint8_t values[] = {0x00, 0xFF, 0x20, 0x7F, 0x80, (uint8_t)rng.Next()};
            memset(b->data() + at, values[rng.Below(sizeof(values))], n);
        }
        break;
    case kInsertRun: {
        // Below(size + 1) includes size itself, so the run may also go at the very end, or into an
        // empty input.
        size_t at = rng.Below(size + 1);
        size_t n = Length(rng, 4096);
        b->insert(b->begin() + at, n, rng.OneIn(2) ? 0 : (uint8_t)rng.Next());
        break;
    }
    case kDeleteRange:
        if (size) {
            size_t at = rng.Below(size);
            // Bounded by what follows at: with 10 bytes and at 8, no more than 2 go.
            size_t n = Length(rng, size - at);
            b->erase(b->begin() + at, b->begin() + at + n);
        }
        break;
    case kTruncate:
        // One time in eight empties the input outright; otherwise any length from 0 to the present
        // one is kept.
        b->resize(rng.OneIn(8) ? 0 : rng.Below(size + 1));
        break;
    case kExtend: {
        size_t n = Length(rng, 4096);
        if (size && rng.OneIn(2)) {
            // A repeat of a piece of the input itself: more records, frames or lines of the same shape.
            size_t at = rng.Below(size);
            size_t len = n < size - at ? n : size - at;
            // Copied out first, because inserting a vector's own range into itself is not allowed:
            // growth would move the bytes being read.
            FuzzBytes piece(b->begin() + at, b->begin() + at + len);
            b->insert(b->end(), piece.begin(), piece.end());
        } else {
            for (size_t i = 0; i < n; i++)
                b->push_back((uint8_t)rng.Next());
        }
        break;
    }
    case kSplice: {
        // A head of this input followed by a tail of another, or of the same one; either part may
        // be empty.
        const FuzzBytes& other = (*corpus_)[rng.Below(corpus_->size())];
        size_t keep = rng.Below(size + 1);
        size_t from = rng.Below(other.size() + 1);
        b->resize(keep);
        b->insert(b->end(), other.begin() + from, other.end());
        break;
    }
    case kInterestingValue:
        if (size) {
            const size_t widths[] = {1, 2, 4};
            size_t w = widths[rng.Below(3)];
            // A 3-byte input turns a width of 4 into 3, for which the mask below is no alignment,
            // but at is then 0 and stays so.
            if (w > size)
                w = size;
            size_t at = rng.Below(size - w + 1);
            // Rounding down cannot push the field past the end: width 4 at offset 7 moves to 4.
            if (rng.OneIn(2))
                at &= ~(w - 1); // on the field boundaries of a record
            uint32_t v = kInteresting[rng.Below(sizeof(kInteresting) / sizeof(kInteresting[0]))];
            bool bigEndian = rng.OneIn(3);
            // Writes the low w bytes of v, so 0x8000 in one byte is 0. In four bytes 0x10000 is 00
            // 00 01 00, or 00 01 00 00 with the high byte first.
            for (size_t i = 0; i < w; i++)
                (*b)[at + i] = (uint8_t)(v >> (8 * (bigEndian ? w - 1 - i : i)));
        }
        break;
    case kArithmetic:
        if (size) {
            size_t at = rng.Below(size);
            // From -17 to 17; the sum wraps within the byte, so 0xFF plus 2 is 0x01.
            int delta = (int)rng.Below(35) - 17;
            (*b)[at] = (uint8_t)((*b)[at] + delta);
        }
        break;
    case kCopyChunk:
        if (size > 1) {
            size_t from = rng.Below(size);
            size_t to = rng.Below(size);
            // The later of the two offsets sets the limit, which keeps both ranges inside: 10
            // bytes, from 2 and to 7 allow 3. They may overlap, hence memmove.
            size_t n = Length(rng, size - (from > to ? from : to));
            memmove(b->data() + to, b->data() + from, n);
        }
        break;
    case kToken: {
        const std::string& t = tokens_[rng.Below(tokens_.size())];
        size_t at = rng.Below(size + 1);
        // Overwrites in place half the time, but only where the whole token fits; otherwise it is
        // inserted.
        if (rng.OneIn(2) || at + t.size() > size)
            b->insert(b->begin() + at, t.begin(), t.end());
        else
            memcpy(b->data() + at, t.data(), t.size());
        break;
    }
    }
}

FuzzBytes FuzzMutator::Make(uint64_t seed, const char* reader, uint64_t n) const
{
    // n + 1 lets case 0 contribute a nonzero term as well. The large odd factors spread
    // neighbouring seeds and case numbers over the 64 bits.
    FuzzRandom rng(seed * 0x9E3779B97F4A7C15ULL ^ Hash(reader) ^ (n + 1) * 0xD1B54A32D192ED03ULL);
    FuzzBytes b = (*corpus_)[rng.Below(corpus_->size())];
    // Mostly one or two changes, which keep most of the structure; sometimes a pile of them.
    size_t count = rng.OneIn(4) ? 1 + rng.Below(8) : 1 + rng.Below(2);
    for (size_t i = 0; i < count; i++) {
        Apply((int)rng.Below(kKindCount), rng, &b);
        // Cut after each edit rather than once at the end, so growth does not pile up over eight
        // edits. A corpus input above the limit is cut here too.
        if (b.size() > maxSize_)
            b.resize(maxSize_);
    }
    return b;
}
