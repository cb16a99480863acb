#include "jpeghuff.h"
#include "jpegtables.h"

#include <string.h>

namespace
{

// The bit count of each value from -2048 to 2047 (every DC difference and AC value of 8-bit samples), plus 16
// when it is negative.
struct Categories {
    uint8_t of[4096];
};

constexpr Categories MakeCategories()
{
    Categories t{};
    for (int v = -2048; v < 2048; v++) {
        unsigned mag = (unsigned)(v < 0 ? -v : v);
        int bits = 0;
        while (mag >> bits)
            bits++;
        t.of[v + 2048] = (uint8_t)(bits + (v < 0 ? 16 : 0));
    }
    return t;
}
constexpr Categories kCategories = MakeCategories();

// Negative values are sent as value - 1 in their bit count (their one's complement); the word holds
// 2^bits - 1 for it, so that word + value has those bits below the code.
uint32_t Word(uint32_t code, int length, int bits, bool negative)
{
    return ((uint32_t)(length + bits) << 27) | ((code << bits) + (negative ? (1u << bits) - 1 : 0));
}

} // namespace

void JpegHuffWordsInit(JpegHuffWords* words, int table)
{
    memset(words, 0, sizeof(*words));
    for (int cls = 0; cls < 2; cls++) {
        // Canonical codes: consecutive values within one length, doubled when the length grows.
        const JpegHuffSpec& spec = kJpegHuffSpecs[cls][table];
        unsigned code = 0;
        int k = 0;
        for (int len = 1; len <= 16; len++) {
            for (int i = 0; i < spec.counts[len - 1]; i++, k++, code++) {
                int symbol = spec.symbols[k], bits = symbol & 15;
                for (int negative = 0; negative < 2; negative++) {
                    if (cls == 0)
                        words->dc[16 * negative + symbol] = Word(code, len, symbol, negative);
                    else
                        words->ac[32 * (symbol >> 4) + 16 * negative + bits] = Word(code, len, bits, negative);
                }
            }
            code <<= 1;
        }
    }
}

namespace
{

// The coder's bits in locals, so that they stay in registers. Codes enter a 32-bit buffer below the pending
// bits; each time it fills its four bytes leave together, and a 0xFF byte is followed by a stuffed 0x00 so
// that it is not read as a marker.
struct Bits {
    uint32_t buffer;
    int free;
    uint8_t* p;

    void Emit4(uint32_t x)
    {
        // Some byte is 0xFF exactly when some byte of ~x is 0.
        if (__builtin_expect((((~x) - 0x01010101u) & x & 0x80808080u) == 0, 1)) {
            uint32_t bigEndian = __builtin_bswap32(x);
            memcpy(p, &bigEndian, 4);
            p += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            uint8_t b = (uint8_t)(x >> shift);
            *p++ = b;
            if (b == 0xFF)
                *p++ = 0;
        }
    }

    // A word of the tables plus its value: the size in the top 5 bits, the bits below.
    void Put(uint32_t word)
    {
        int size = (int)(word >> 27);
        uint32_t code = word & 0x07FFFFFFu;
        free -= size;
        if (free > 0) {
            buffer = (buffer << size) | code;
        } else {
            // The buffer's free bits take the top of the code; the rest stays for the next four bytes.
            Emit4((buffer << (size + free)) | (code >> -free));
            free += 32;
            buffer = code;
        }
    }
};

inline uint32_t Category(int v)
{
    return kCategories.of[v + 2048];
}

} // namespace

uint8_t* JpegCodeMcus(JpegScanState* state, const JpegCoefBlock* blocks, int mcus, const JpegMcuLayout& layout,
                      uint8_t* out)
{
    Bits w = {state->buffer, state->free, out};
    for (int m = 0; m < mcus; m++) {
        for (int i = 0; i < layout.blocks; i++, blocks++) {
            const JpegHuffWords& h = *layout.words[i];
            int& pred = state->pred[layout.comp[i]];
            int diff = blocks->zz[0] - pred;
            pred = blocks->zz[0];
            w.Put(h.dc[Category(diff)] + diff);

            // The non-zero AC coefficients found by bit scans; ZRL (run 15, size 0) for each sixteen zeros
            // before one of them, EOB (run 0, size 0) when the block ends in zeros.
            int next = 1; // the zigzag index after the last one coded, less 32 in the second half
            const int16_t* zz = blocks->zz;
            for (int half = 0; half < 2; half++, zz += 32, next -= 32) {
                uint32_t mask = blocks->nonZero[half] & (half ? ~0u : ~1u);
                while (mask) {
                    int k = __builtin_ctz(mask);
                    mask &= mask - 1;
                    int run = k - next;
                    next = k + 1;
                    for (; __builtin_expect(run > 15, 0); run -= 16)
                        w.Put(h.ac[32 * 15]);
                    int v = zz[k];
                    w.Put(h.ac[32 * run + Category(v)] + v);
                }
            }
            if (next != 0) // not ended on coefficient 63
                w.Put(h.ac[0]);
        }
    }
    state->buffer = w.buffer;
    state->free = w.free;
    return w.p;
}

uint8_t* JpegCodeFinish(JpegScanState* state, uint8_t* out)
{
    // Seven 1-bits complete the last byte; what does not make a whole byte is dropped.
    Bits w = {state->buffer, state->free, out};
    w.Put((7u << 27) | 0x7F);
    int pending = 32 - w.free;
    uint32_t left = pending ? w.buffer << w.free : 0; // the pending bits at the top
    for (int i = 0; i < pending / 8; i++, left <<= 8) {
        uint8_t b = (uint8_t)(left >> 24);
        *w.p++ = b;
        if (b == 0xFF)
            *w.p++ = 0;
    }
    state->buffer = 0;
    state->free = 32;
    return w.p;
}
