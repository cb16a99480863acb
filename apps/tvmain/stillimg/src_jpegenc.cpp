#include "stillimg/jpegcore.h"

#include "jpegkernels.h"
#include "jpegtables.h"

#include <windows.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// ---- Block arithmetic, plain form -------------------------------------------------------------------------

static const int kConstBits = 13;
static const int kPass1Bits = 2;

static inline int32_t Descale(int32_t x, int n)
{
    return (x + (1 << (n - 1))) >> n;
}

void JpegDctPlain(const int16_t* samples, int16_t* coefs)
{
    int32_t data[64];
    for (int i = 0; i < 64; i++)
        data[i] = samples[i];

    // Pass 1 over the rows keeps kPass1Bits extra fraction bits; pass 2 over the columns removes them
    // together with the transform's factor of 8, so the results are the true coefficients.
    for (int pass = 1; pass <= 2; pass++) {
        const int step = pass == 1 ? 1 : 8;
        const int advance = pass == 1 ? 8 : 1;
        const int oddShift = pass == 1 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
        for (int line = 0; line < 8; line++) {
            int32_t* d = data + line * advance;
            int32_t tmp0 = d[0 * step] + d[7 * step];
            int32_t tmp7 = d[0 * step] - d[7 * step];
            int32_t tmp1 = d[1 * step] + d[6 * step];
            int32_t tmp6 = d[1 * step] - d[6 * step];
            int32_t tmp2 = d[2 * step] + d[5 * step];
            int32_t tmp5 = d[2 * step] - d[5 * step];
            int32_t tmp3 = d[3 * step] + d[4 * step];
            int32_t tmp4 = d[3 * step] - d[4 * step];

            int32_t tmp10 = tmp0 + tmp3;
            int32_t tmp13 = tmp0 - tmp3;
            int32_t tmp11 = tmp1 + tmp2;
            int32_t tmp12 = tmp1 - tmp2;

            if (pass == 1) {
                d[0 * step] = (tmp10 + tmp11) * 4;
                d[4 * step] = (tmp10 - tmp11) * 4;
            } else {
                d[0 * step] = Descale(tmp10 + tmp11, kPass1Bits + 3);
                d[4 * step] = Descale(tmp10 - tmp11, kPass1Bits + 3);
            }
            int32_t z1 = (tmp12 + tmp13) * 4433;
            d[2 * step] = Descale(z1 + tmp13 * 6270, oddShift);
            d[6 * step] = Descale(z1 + tmp12 * -15137, oddShift);

            z1 = tmp4 + tmp7;
            int32_t z2 = tmp5 + tmp6;
            int32_t z3 = tmp4 + tmp6;
            int32_t z4 = tmp5 + tmp7;
            int32_t z5 = (z3 + z4) * 9633;
            tmp4 *= 2446;
            tmp5 *= 16819;
            tmp6 *= 25172;
            tmp7 *= 12299;
            z1 *= -7373;
            z2 *= -20995;
            z3 *= -16069;
            z4 *= -3196;
            z3 += z5;
            z4 += z5;
            d[7 * step] = Descale(tmp4 + z1 + z3, oddShift);
            d[5 * step] = Descale(tmp5 + z2 + z4, oddShift);
            d[3 * step] = Descale(tmp6 + z2 + z3, oddShift);
            d[1 * step] = Descale(tmp7 + z1 + z4, oddShift);
        }
    }
    for (int i = 0; i < 64; i++)
        coefs[i] = (int16_t)data[i];
}

void JpegQuantizePlain(const int16_t* coefs, const uint16_t* quantNatural, int16_t* out)
{
    for (int i = 0; i < 64; i++) {
        int c = coefs[i];
        int q = quantNatural[i];
        out[i] = (int16_t)(c > 0 ? (c + q / 2) / q : (c - q / 2) / q); // division truncates towards zero
    }
}

void JpegBlockPlain(const uint8_t* plane, int stride, const uint16_t* quantNatural, int16_t* out)
{
    int16_t samples[64], coefs[64];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            samples[8 * y + x] = (int16_t)(plane[(ptrdiff_t)stride * y + x] - 128);
    JpegDctPlain(samples, coefs);
    JpegQuantizePlain(coefs, quantNatural, out);
}

bool JpegQuantDivisorsInit(JpegQuantDivisors* d, const uint16_t* quantNatural)
{
    for (int i = 0; i < 64; i++) {
        unsigned q = quantNatural[i];
        if (q < 3)
            return false;
        int s = 0;
        while ((2u << s) <= q)
            s++; // 2^s <= q < 2^(s+1)
        uint32_t recip = (uint32_t)(((1ull << (16 + s)) + q - 1) / q);
        if (recip > 0xFFFF) { // q a power of two: one bit less, and the division is exact
            s--;
            recip = (uint32_t)((1ull << (16 + s)) / q);
        }
        d->q[i] = (uint16_t)q;
        d->half[i] = (uint16_t)(q / 2);
        d->recip[i] = (uint16_t)recip;
        d->scale[i] = (uint16_t)(1u << (16 - s));
    }
    return true;
}

// ---- The encoder
// --------------------------------------------------------------------------------------------

namespace
{

struct HuffCodes {
    uint16_t code[256];
    uint8_t size[256];
};

struct Component {
    uint8_t id, h, v, quant, dcTable, acTable;
    int planeWidth; // samples of one plane row: padded width x h / largest h
    uint8_t* plane; // this strip's samples, 8 x v rows
    int pred;       // DC predictor
};

} // namespace

struct JpegEncoder {
    int width, height;
    bool grey;
    bool sse2;
    int compCount;
    Component comp[3];
    int maxH, maxV, mcuW, mcuH, paddedW, mcusPerRow;
    uint8_t quantZigzag[2][64];
    uint16_t quantNatural[2][64];
    JpegQuantDivisors div[2];
    HuffCodes dc[2], ac[2];
    uint32_t acc; // pending bits, the first at bit 23
    int accBits;
    uint8_t out[JPEG_OUTPUT_BUFFER];
    int fill;
    bool failed;
    JpegSinkFn sink;
    void* context;
    uint8_t* fullCb; // colour: full-resolution chroma rows of the strip before the reduction
    uint8_t* fullCr;
    void* memory;
};

static JpegKernels g_detected = JPEG_KERNELS_AUTO;

bool JpegSse2Available()
{
    if (g_detected == JPEG_KERNELS_AUTO) {
        // The processor and the operating system must both support SSE2 (the Windows 9x family before 98
        // does not save the XMM registers); the call itself is missing on the oldest systems.
        typedef BOOL(WINAPI * IsFeatureFn)(DWORD);
        IsFeatureFn isFeature =
            (IsFeatureFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsProcessorFeaturePresent");
        g_detected = (isFeature && isFeature(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) ? JPEG_KERNELS_SSE2
                                                                                : JPEG_KERNELS_PLAIN;
    }
    return g_detected == JPEG_KERNELS_SSE2;
}

static void BuildHuffCodes(const JpegHuffSpec& spec, HuffCodes* out)
{
    // Canonical codes: consecutive values within one length, doubled when the length grows.
    memset(out, 0, sizeof(*out));
    unsigned code = 0;
    int k = 0;
    for (int len = 1; len <= 16; len++) {
        for (int i = 0; i < spec.counts[len - 1]; i++, k++) {
            out->code[spec.symbols[k]] = (uint16_t)code++;
            out->size[spec.symbols[k]] = (uint8_t)len;
        }
        code <<= 1;
    }
}

int JpegStripRows(const JpegEncoder* enc)
{
    return enc->mcuH;
}

JpegEncoder* JpegCreate(int width, int height, bool grey, int samplingWord, JpegKernels kernels,
                        JpegSinkFn sink, void* context)
{
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || !sink)
        return nullptr;
    JpegEncoder* enc = (JpegEncoder*)calloc(1, sizeof(JpegEncoder));
    if (!enc)
        return nullptr;
    enc->width = width;
    enc->height = height;
    enc->grey = grey;
    enc->sink = sink;
    enc->context = context;
    if (grey) {
        enc->compCount = 1;
        enc->comp[0] = {1, 1, 1, 0, 0, 0, 0, nullptr, 0};
    } else {
        enc->compCount = 3;
        enc->comp[0] = {1, 2, (uint8_t)(samplingWord == 2 ? 2 : 1), 0, 0, 0, 0, nullptr, 0};
        enc->comp[1] = {2, 1, 1, 1, 1, 1, 0, nullptr, 0};
        enc->comp[2] = {3, 1, 1, 1, 1, 1, 0, nullptr, 0};
    }
    enc->maxH = enc->comp[0].h;
    enc->maxV = enc->comp[0].v;
    enc->mcuW = 8 * enc->maxH;
    enc->mcuH = 8 * enc->maxV;
    enc->mcusPerRow = (width + enc->mcuW - 1) / enc->mcuW;
    enc->paddedW = enc->mcusPerRow * enc->mcuW;

    // Strip planes: every component's rows of one MCU row, and for colour the full-resolution chroma.
    size_t full = (size_t)enc->paddedW * enc->mcuH;
    size_t total = grey ? full : 3 * full;
    for (int c = 1; c < enc->compCount; c++)
        total += (size_t)(enc->paddedW * enc->comp[c].h / enc->maxH) * 8 * enc->comp[c].v;
    uint8_t* mem = (uint8_t*)malloc(total + 16);
    if (!mem) {
        free(enc);
        return nullptr;
    }
    enc->memory = mem;
    for (int c = 0; c < enc->compCount; c++) {
        Component& k = enc->comp[c];
        k.planeWidth = enc->paddedW * k.h / enc->maxH;
        k.plane = mem;
        mem += (size_t)k.planeWidth * 8 * k.v;
    }
    if (!grey) {
        enc->fullCb = mem;
        enc->fullCr = mem + full;
    }

    // Quantisation: the example tables scaled by S = (int)(Q^0.6 + 0.5), each entry (entry x S) >> 3.
    const int scale = (int)(pow((double)JPEG_QUALITY_WORD, 0.6) + 0.5);
    for (int t = 0; t < 2; t++) {
        for (int k = 0; k < 64; k++) {
            int v = (kJpegBaseQuant[t][k] * scale) >> 3;
            v = v < 1 ? 1 : (v > 255 ? 255 : v);
            enc->quantZigzag[t][k] = (uint8_t)v;
            enc->quantNatural[t][kJpegNaturalOrder[k]] = (uint16_t)v;
        }
        for (int c = 0; c < 2; c++)
            BuildHuffCodes(kJpegHuffSpecs[c][t], c == 0 ? &enc->dc[t] : &enc->ac[t]);
    }
    bool wantSse2 = kernels == JPEG_KERNELS_SSE2 || (kernels == JPEG_KERNELS_AUTO && JpegSse2Available());
    enc->sse2 = wantSse2 && JpegQuantDivisorsInit(&enc->div[0], enc->quantNatural[0]) &&
                JpegQuantDivisorsInit(&enc->div[1], enc->quantNatural[1]);
    return enc;
}

void JpegDestroy(JpegEncoder* enc)
{
    if (!enc)
        return;
    free(enc->memory);
    free(enc);
}

// ---- Output
// ---------------------------------------------------------------------------------------------------

static void FlushOut(JpegEncoder* enc)
{
    if (enc->fill > 0 && !enc->failed && !enc->sink(enc->context, enc->out, (size_t)enc->fill))
        enc->failed = true;
    enc->fill = 0;
}

static inline void PutByte(JpegEncoder* enc, uint8_t b)
{
    enc->out[enc->fill++] = b;
    if (enc->fill == JPEG_OUTPUT_BUFFER)
        FlushOut(enc);
}

static void PutBytes(JpegEncoder* enc, const uint8_t* p, int n)
{
    for (int i = 0; i < n; i++)
        PutByte(enc, p[i]);
}

static void PutWord(JpegEncoder* enc, unsigned w)
{
    PutByte(enc, (uint8_t)(w >> 8));
    PutByte(enc, (uint8_t)w);
}

static void PutMarker(JpegEncoder* enc, uint8_t marker)
{
    PutByte(enc, 0xFF);
    PutByte(enc, marker);
}

// Adds size bits (at most 17) of code below the pending ones; whole bytes leave from bits 16 to 23, and a
// 0xFF byte is followed by a stuffed 0x00 so that it is not read as a marker.
static inline void EmitBits(JpegEncoder* enc, uint32_t code, int size)
{
    int bits = enc->accBits + size;
    uint32_t put = enc->acc | ((code & ((1u << size) - 1)) << (24 - bits));
    while (bits >= 8) {
        uint8_t c = (uint8_t)(put >> 16);
        PutByte(enc, c);
        if (c == 0xFF)
            PutByte(enc, 0);
        put = (put << 8) & 0xFFFFFF;
        bits -= 8;
    }
    enc->acc = put;
    enc->accBits = bits;
}

// A Huffman code followed by the value's low bits.
static inline void EmitCoded(JpegEncoder* enc, const HuffCodes& h, int symbol, uint32_t bits, int nbits)
{
    int len = h.size[symbol];
    if (len + nbits <= 17) {
        EmitBits(enc, ((uint32_t)h.code[symbol] << nbits) | (bits & ((1u << nbits) - 1)), len + nbits);
    } else {
        EmitBits(enc, h.code[symbol], len);
        EmitBits(enc, bits, nbits);
    }
}

static inline int BitLength(unsigned v)
{
    return v ? 32 - __builtin_clz(v) : 0;
}

// Codes one block of quantised coefficients in zigzag order; nonZero has bit k set when zz[k] != 0.
static void EncodeBlock(JpegEncoder* enc, Component& comp, const int16_t* zz, uint64_t nonZero)
{
    const HuffCodes& dc = enc->dc[comp.dcTable];
    const HuffCodes& ac = enc->ac[comp.acTable];
    int diff = zz[0] - comp.pred;
    comp.pred = zz[0];
    unsigned mag = diff < 0 ? (unsigned)-diff : (unsigned)diff;
    int nbits = BitLength(mag);
    // Negative values are sent as value - 1 in nbits bits (their one's complement).
    EmitCoded(enc, dc, nbits, (uint32_t)(diff < 0 ? diff - 1 : diff), nbits);

    nonZero &= ~1ull;
    int last = 0;
    while (nonZero) {
        int k = __builtin_ctzll(nonZero);
        nonZero &= nonZero - 1;
        int run = k - last - 1;
        last = k;
        while (run > 15) {
            EmitBits(enc, ac.code[0xF0], ac.size[0xF0]); // ZRL: sixteen zeros
            run -= 16;
        }
        int v = zz[k];
        mag = v < 0 ? (unsigned)-v : (unsigned)v;
        nbits = BitLength(mag);
        EmitCoded(enc, ac, (run << 4) | nbits, (uint32_t)(v < 0 ? v - 1 : v), nbits);
    }
    if (last != 63)
        EmitBits(enc, ac.code[0x00], ac.size[0x00]); // EOB
}

static void CodeBlockAt(JpegEncoder* enc, Component& comp, const uint8_t* at)
{
    alignas(16) int16_t natural[64];
    alignas(16) int16_t zz[64];
    uint64_t mask = 0;
    if (enc->sse2) {
        JpegBlockSse2(at, comp.planeWidth, &enc->div[comp.quant], natural);
        for (int k = 0; k < 64; k++)
            zz[k] = natural[kJpegNaturalOrder[k]];
        mask = JpegNonZeroMaskSse2(zz);
    } else {
        JpegBlockPlain(at, comp.planeWidth, enc->quantNatural[comp.quant], natural);
        for (int k = 0; k < 64; k++) {
            zz[k] = natural[kJpegNaturalOrder[k]];
            if (zz[k])
                mask |= 1ull << k;
        }
    }
    EncodeBlock(enc, comp, zz, mask);
}

// ---- Headers
// ---------------------------------------------------------------------------------------------------

bool JpegWriteHeaders(JpegEncoder* enc)
{
    static const uint8_t kApp0[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    PutMarker(enc, 0xD8); // SOI
    PutMarker(enc, 0xE0); // APP0: JFIF 1.01, no density unit, 1:1, no thumbnail
    PutWord(enc, 2 + sizeof(kApp0));
    PutBytes(enc, kApp0, sizeof(kApp0));

    const int tables = enc->grey ? 1 : 2; // table 0 luminance, table 1 both chrominance components
    PutMarker(enc, 0xDB);                 // DQT, 8-bit precision
    PutWord(enc, 2 + 65 * tables);
    for (int t = 0; t < tables; t++) {
        PutByte(enc, (uint8_t)t);
        PutBytes(enc, enc->quantZigzag[t], 64);
    }

    PutMarker(enc, 0xC0); // SOF0
    PutWord(enc, 8 + 3 * enc->compCount);
    PutByte(enc, 8);
    PutWord(enc, (unsigned)enc->height);
    PutWord(enc, (unsigned)enc->width);
    PutByte(enc, (uint8_t)enc->compCount);
    for (int c = 0; c < enc->compCount; c++) {
        const Component& k = enc->comp[c];
        PutByte(enc, k.id);
        PutByte(enc, (uint8_t)((k.h << 4) | k.v));
        PutByte(enc, k.quant);
    }

    int length = 2;
    for (int t = 0; t < tables; t++)
        for (int cls = 0; cls < 2; cls++)
            length += 17 + kJpegHuffSpecs[cls][t].symbolCount;
    PutMarker(enc, 0xC4); // DHT
    PutWord(enc, (unsigned)length);
    for (int t = 0; t < tables; t++) {
        for (int cls = 0; cls < 2; cls++) {
            const JpegHuffSpec& h = kJpegHuffSpecs[cls][t];
            PutByte(enc, (uint8_t)((cls << 4) | t));
            PutBytes(enc, h.counts, 16);
            PutBytes(enc, h.symbols, h.symbolCount);
        }
    }

    PutMarker(enc, 0xDA); // SOS: all components, spectral selection 0 to 63, no successive approximation
    PutWord(enc, 6 + 2 * enc->compCount);
    PutByte(enc, (uint8_t)enc->compCount);
    for (int c = 0; c < enc->compCount; c++) {
        PutByte(enc, enc->comp[c].id);
        PutByte(enc, (uint8_t)((enc->comp[c].dcTable << 4) | enc->comp[c].acTable));
    }
    PutByte(enc, 0);
    PutByte(enc, 63);
    PutByte(enc, 0);
    return !enc->failed;
}

// ---- Strips
// ----------------------------------------------------------------------------------------------------

// Integer colour conversion with flooring shifts; every result stays within 0..255.
static inline void ConvertPixel(const uint8_t* bgr, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    int b = bgr[0], g = bgr[1], r = bgr[2];
    *y = (uint8_t)((15 * b + 75 * g + 38 * r) >> 7);
    *cb = (uint8_t)(((64 * b - 42 * g - 22 * r) >> 7) + 128);
    *cr = (uint8_t)(((64 * r - 54 * g - 10 * b) >> 7) + 128);
}

static void PrepareColourStrip(JpegEncoder* enc, const uint8_t* const* rows, int count)
{
    const int w = enc->width, pw = enc->paddedW;
    Component& Y = enc->comp[0];
    for (int i = 0; i < enc->mcuH; i++) {
        const uint8_t* src = rows[i < count ? i : count - 1]; // the last row repeated below the picture
        uint8_t* y = Y.plane + (size_t)pw * i;
        uint8_t* cb = enc->fullCb + (size_t)pw * i;
        uint8_t* cr = enc->fullCr + (size_t)pw * i;
        for (int x = 0; x < w; x++)
            ConvertPixel(src + 3 * x, y + x, cb + x, cr + x);
        // The last column repeated up to the MCU width.
        memset(y + w, y[w - 1], (size_t)(pw - w));
        memset(cb + w, cb[w - 1], (size_t)(pw - w));
        memset(cr + w, cr[w - 1], (size_t)(pw - w));
    }
    // Chroma reduction: the rounded mean of the samples each output sample covers.
    const int hf = enc->maxH, vf = enc->maxV, count2 = hf * vf;
    for (int c = 1; c < 3; c++) {
        Component& k = enc->comp[c];
        const uint8_t* full = c == 1 ? enc->fullCb : enc->fullCr;
        for (int r = 0; r < 8; r++) {
            uint8_t* out = k.plane + (size_t)k.planeWidth * r;
            const uint8_t* top = full + (size_t)pw * (r * vf);
            const uint8_t* bottom = vf == 2 ? top + pw : nullptr;
            for (int x = 0; x < k.planeWidth; x++) {
                int sum = top[2 * x] + top[2 * x + 1];
                if (bottom)
                    sum += bottom[2 * x] + bottom[2 * x + 1];
                out[x] = (uint8_t)((sum + count2 / 2) / count2);
            }
        }
    }
}

static void PrepareGreyStrip(JpegEncoder* enc, const uint8_t* const* rows, int count)
{
    const int w = enc->width, pw = enc->paddedW;
    Component& Y = enc->comp[0];
    for (int i = 0; i < 8; i++) {
        const uint8_t* src = rows[i < count ? i : count - 1];
        uint8_t* y = Y.plane + (size_t)pw * i;
        memcpy(y, src, (size_t)w);
        memset(y + w, y[w - 1], (size_t)(pw - w));
    }
}

bool JpegEncodeStrip(JpegEncoder* enc, const uint8_t* const* rows, int count)
{
    if (count < 1 || count > enc->mcuH)
        return false;
    if (enc->grey)
        PrepareGreyStrip(enc, rows, count);
    else
        PrepareColourStrip(enc, rows, count);
    for (int m = 0; m < enc->mcusPerRow; m++) {
        for (int c = 0; c < enc->compCount; c++) {
            Component& k = enc->comp[c];
            for (int by = 0; by < k.v; by++)
                for (int bx = 0; bx < k.h; bx++)
                    CodeBlockAt(enc, k, k.plane + (size_t)k.planeWidth * 8 * by + (size_t)8 * (m * k.h + bx));
        }
    }
    return !enc->failed;
}

bool JpegFinish(JpegEncoder* enc)
{
    EmitBits(enc, 0x7F, 7); // fill the last byte with 1-bits; what does not make a whole byte is dropped
    enc->acc = 0;
    enc->accBits = 0;
    PutMarker(enc, 0xD9); // EOI
    FlushOut(enc);
    return !enc->failed;
}

// ---- Whole pictures in memory and the single kernels
// ---------------------------------------------------------

static bool AppendToString(void* context, const uint8_t* bytes, size_t count)
{
    ((std::string*)context)->append((const char*)bytes, count);
    return true;
}

bool JpegEncodeMemory(const uint8_t* pixels, int width, int height, int stride, bool grey, int samplingWord,
                      JpegKernels kernels, std::string* out)
{
    out->clear();
    JpegEncoder* enc = JpegCreate(width, height, grey, samplingWord, kernels, AppendToString, out);
    if (!enc)
        return false;
    bool ok = JpegWriteHeaders(enc);
    const int strip = JpegStripRows(enc);
    const uint8_t* rows[16];
    for (int top = 0; ok && top < height; top += strip) {
        int n = height - top < strip ? height - top : strip;
        for (int i = 0; i < n; i++)
            rows[i] = pixels + (size_t)stride * (top + i);
        ok = JpegEncodeStrip(enc, rows, n);
    }
    ok = ok && JpegFinish(enc);
    JpegDestroy(enc);
    return ok;
}

const uint8_t* JpegQuantTableZigzag(int table)
{
    static uint8_t tables[2][64];
    const int scale = (int)(pow((double)JPEG_QUALITY_WORD, 0.6) + 0.5);
    for (int k = 0; k < 64; k++)
        tables[table][k] = (uint8_t)((kJpegBaseQuant[table][k] * scale) >> 3);
    return tables[table];
}

const uint8_t* JpegHuffCounts(int tableClass, int table)
{
    return kJpegHuffSpecs[tableClass][table].counts;
}

const uint8_t* JpegHuffSymbols(int tableClass, int table, int* count)
{
    *count = kJpegHuffSpecs[tableClass][table].symbolCount;
    return kJpegHuffSpecs[tableClass][table].symbols;
}

void JpegForwardDct(const int16_t* samples, int16_t* coefs, JpegKernels kernels)
{
    if (kernels == JPEG_KERNELS_SSE2)
        JpegDctSse2(samples, coefs);
    else
        JpegDctPlain(samples, coefs);
}

void JpegQuantize(const int16_t* coefs, const uint16_t* quantNatural, int16_t* out, JpegKernels kernels)
{
    JpegQuantDivisors d;
    if (kernels == JPEG_KERNELS_SSE2 && JpegQuantDivisorsInit(&d, quantNatural))
        JpegQuantizeSse2(coefs, &d, out);
    else
        JpegQuantizePlain(coefs, quantNatural, out);
}
