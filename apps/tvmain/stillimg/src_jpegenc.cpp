#include "stillimg/jpegcore.h"

#include "jpeghuff.h"
#include "jpegkernels.h"
#include "jpegtables.h"

#include <windows.h>
#include <cpuid.h>
#include <stdlib.h>
#include <string.h>

// ---- Kernel choice ----------------------------------------------------------------------------------------

bool JpegSse2Available()
{
    static int detected = -1;
    if (detected < 0) {
        // The processor and the operating system must both support SSE2 (the Windows 9x family before 98
        // does not save the XMM registers); the call itself is missing on the oldest systems.
        typedef BOOL(WINAPI * IsFeatureFn)(DWORD);
        IsFeatureFn isFeature =
            (IsFeatureFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsProcessorFeaturePresent");
        detected = isFeature && isFeature(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
    }
    return detected != 0;
}

static bool Avx2Available()
{
    static int detected = -1;
    if (detected < 0) {
        // AVX2 in the processor, and the AVX state enabled by the system (XCR0 bits 1 and 2); systems before
        // Windows 7 SP1 do not enable it, and then the instructions fault.
        unsigned a, b, c, d;
        bool ok = JpegSse2Available() && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) && (c & bit_AVX);
        if (ok) {
            unsigned xcr0, xcr0High;
            __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
            ok = (xcr0 & 6) == 6 && __get_cpuid_max(0, nullptr) >= 7;
        }
        if (ok) {
            __cpuid_count(7, 0, a, b, c, d);
            ok = (b & bit_AVX2) != 0;
        }
        detected = ok;
    }
    return detected != 0;
}

bool JpegKernelsAvailable(JpegKernels kernels)
{
    switch (kernels) {
    case JPEG_KERNELS_SSE2:
        return JpegSse2Available();
    case JPEG_KERNELS_AVX2:
        return Avx2Available();
    default:
        return true;
    }
}

JpegKernels JpegKernelsUsed(JpegKernels requested)
{
    // A level the processor lacks gives the best one below it, never an instruction that would fault; AUTO
    // (or a value that names no level) starts from the top.
    int level = requested >= JPEG_KERNELS_PLAIN && requested <= JPEG_KERNELS_AVX2 ? requested : JPEG_KERNELS_AVX2;
    while (level > JPEG_KERNELS_PLAIN && !JpegKernelsAvailable((JpegKernels)level))
        level--;
    return (JpegKernels)level;
}

static const JpegKernelSet* KernelSet(JpegKernels used)
{
    return used == JPEG_KERNELS_AVX2 ? &kJpegKernelsAvx2
                                     : (used == JPEG_KERNELS_SSE2 ? &kJpegKernelsSse2 : &kJpegKernelsPlain);
}

// ---- The encoder ------------------------------------------------------------------------------------------

namespace
{

// MCUs whose blocks are transformed together before they are coded: their coefficients stay in the cache.
const int kGroupMcus = 8;
const int kMaxBlocksPerMcu = 6;
// Room behind a full output piece for what one group can add.
const int kOutputSlack = kGroupMcus * kMaxBlocksPerMcu * JPEG_MAX_BLOCK_BYTES;

struct Component {
    uint8_t id, h, v, quant, table;
    int planeWidth; // samples of one plane row: padded width x h / largest h
    uint8_t* plane; // this strip's samples, 8 x v rows
};

} // namespace

struct JpegEncoder {
    int width, height;
    bool grey;
    int compCount;
    Component comp[3];
    int maxH, maxV, mcuW, mcuH, paddedW, mcusPerRow;
    JpegMcuLayout layout;              // component and tables of each block of an MCU, in coding order
    int blockOffset[kMaxBlocksPerMcu]; // its place in the component's plane, in the MCU's first column
    const JpegKernelSet* kernels;
    uint8_t quantZigzag[2][64];
    JpegQuantDivisors div[2];
    JpegHuffWords words[2];
    JpegScanState scan;
    int fill;
    bool failed;
    JpegSinkFn sink;
    void* context;
    JpegBlockJob jobs[kGroupMcus * kMaxBlocksPerMcu];
    JpegCoefBlock* coefs; // kGroupMcus x layout.blocks
    uint8_t* out;         // JPEG_OUTPUT_BUFFER + kOutputSlack
    void* memory;
};

int JpegStripRows(const JpegEncoder* enc)
{
    return enc->mcuH;
}

// The planes start on 32-byte bounds, so that the vector loads of a block row do not straddle cache lines.
static uint8_t* Align32(uint8_t* p)
{
    return (uint8_t*)(((uintptr_t)p + 31) & ~(uintptr_t)31);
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
    enc->scan.free = 32;
    if (grey) {
        enc->compCount = 1;
        enc->comp[0] = {1, 1, 1, 0, 0, 0, nullptr};
    } else {
        enc->compCount = 3;
        enc->comp[0] = {1, 2, (uint8_t)(samplingWord == 2 ? 2 : 1), 0, 0, 0, nullptr};
        enc->comp[1] = {2, 1, 1, 1, 1, 0, nullptr};
        enc->comp[2] = {3, 1, 1, 1, 1, 0, nullptr};
    }
    enc->maxH = enc->comp[0].h;
    enc->maxV = enc->comp[0].v;
    enc->mcuW = 8 * enc->maxH;
    enc->mcuH = 8 * enc->maxV;
    enc->mcusPerRow = (width + enc->mcuW - 1) / enc->mcuW;
    enc->paddedW = enc->mcusPerRow * enc->mcuW;

    // Strip planes (every component's rows of one MCU row), the coefficients of one group and the output.
    size_t planes = 0;
    for (int c = 0; c < enc->compCount; c++) {
        Component& k = enc->comp[c];
        k.planeWidth = enc->paddedW * k.h / enc->maxH;
        planes += ((size_t)k.planeWidth * 8 * k.v + 31) & ~(size_t)31;
    }
    size_t coefBytes = sizeof(JpegCoefBlock) * kGroupMcus * kMaxBlocksPerMcu;
    uint8_t* mem = (uint8_t*)malloc(planes + coefBytes + JPEG_OUTPUT_BUFFER + kOutputSlack + 32);
    if (!mem) {
        free(enc);
        return nullptr;
    }
    enc->memory = mem;
    mem = Align32(mem);
    for (int c = 0; c < enc->compCount; c++) {
        Component& k = enc->comp[c];
        k.plane = mem;
        mem += ((size_t)k.planeWidth * 8 * k.v + 31) & ~(size_t)31;
    }
    enc->coefs = (JpegCoefBlock*)mem;
    enc->out = mem + coefBytes;

    JpegMcuLayout& mcu = enc->layout;
    for (int c = 0; c < enc->compCount; c++) {
        const Component& k = enc->comp[c];
        for (int by = 0; by < k.v; by++)
            for (int bx = 0; bx < k.h; bx++) {
                mcu.comp[mcu.blocks] = (uint8_t)c;
                mcu.words[mcu.blocks] = &enc->words[k.table];
                enc->blockOffset[mcu.blocks++] = k.planeWidth * 8 * by + 8 * bx;
            }
    }

    bool divisible = true;
    for (int t = 0; t < 2; t++) {
        uint16_t natural[64];
        JpegFixedQuantZigzag(t, enc->quantZigzag[t]);
        for (int k = 0; k < 64; k++)
            natural[kJpegNaturalOrder[k]] = enc->quantZigzag[t][k];
        divisible = JpegQuantDivisorsInit(&enc->div[t], natural) && divisible;
        JpegHuffWordsInit(&enc->words[t], t);
    }
    enc->kernels = KernelSet(divisible ? JpegKernelsUsed(kernels) : JPEG_KERNELS_PLAIN);
    return enc;
}

void JpegDestroy(JpegEncoder* enc)
{
    if (!enc)
        return;
    free(enc->memory);
    free(enc);
}

// ---- Output -----------------------------------------------------------------------------------------------

// Hands a full piece to the sink and keeps what lies behind it.
static void FlushPiece(JpegEncoder* enc)
{
    if (!enc->failed && !enc->sink(enc->context, enc->out, JPEG_OUTPUT_BUFFER))
        enc->failed = true;
    enc->fill -= JPEG_OUTPUT_BUFFER;
    memmove(enc->out, enc->out + JPEG_OUTPUT_BUFFER, (size_t)enc->fill);
}

static void PutByte(JpegEncoder* enc, uint8_t b)
{
    enc->out[enc->fill++] = b;
    if (enc->fill >= JPEG_OUTPUT_BUFFER)
        FlushPiece(enc);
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

// ---- Headers ----------------------------------------------------------------------------------------------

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
        PutByte(enc, (uint8_t)((enc->comp[c].table << 4) | enc->comp[c].table));
    }
    PutByte(enc, 0);
    PutByte(enc, 63);
    PutByte(enc, 0);
    return !enc->failed;
}

// ---- Strips -----------------------------------------------------------------------------------------------

// The colour kernels take whole runs of 16 pixels; a last partial run is taken from a copy that repeats the
// row's last pixel, which is the padding the plane rows need up to the MCU width.
static const uint8_t* TailRun(const uint8_t* row, int width, uint8_t* copy)
{
    const int start = width & ~15;
    memcpy(copy, row + 3 * start, (size_t)3 * (width - start));
    for (int x = width - start; x < 16; x++)
        memcpy(copy + 3 * x, row + 3 * (width - 1), 3);
    return copy;
}

static void PrepareColourStrip(JpegEncoder* enc, const uint8_t* const* rows, int count)
{
    const int w = enc->width, whole = w & ~15, vf = enc->maxV;
    Component &Y = enc->comp[0], &Cb = enc->comp[1], &Cr = enc->comp[2];
    uint8_t copies[2][48];
    for (int r = 0; r < 8; r++) {
        // The last row repeated below the picture.
        const uint8_t* top = rows[vf * r < count ? vf * r : count - 1];
        const uint8_t* bottom = rows[vf * r + 1 < count ? vf * r + 1 : count - 1];
        uint8_t* yTop = Y.plane + (size_t)Y.planeWidth * vf * r;
        uint8_t* cb = Cb.plane + (size_t)Cb.planeWidth * r;
        uint8_t* cr = Cr.plane + (size_t)Cr.planeWidth * r;
        if (vf == 2) {
            uint8_t* yBottom = yTop + Y.planeWidth;
            enc->kernels->colour2x2(top, bottom, whole, yTop, yBottom, cb, cr);
            if (whole < w)
                enc->kernels->colour2x2(TailRun(top, w, copies[0]), TailRun(bottom, w, copies[1]), 16,
                                        yTop + whole, yBottom + whole, cb + whole / 2, cr + whole / 2);
        } else {
            enc->kernels->colour2x1(top, whole, yTop, cb, cr);
            if (whole < w)
                enc->kernels->colour2x1(TailRun(top, w, copies[0]), 16, yTop + whole, cb + whole / 2,
                                        cr + whole / 2);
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
        memset(y + w, y[w - 1], (size_t)(pw - w)); // the last column repeated up to the MCU width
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
    for (int first = 0; first < enc->mcusPerRow; first += kGroupMcus) {
        int n = enc->mcusPerRow - first < kGroupMcus ? enc->mcusPerRow - first : kGroupMcus;
        JpegBlockJob* job = enc->jobs;
        for (int m = first; m < first + n; m++) {
            for (int i = 0; i < enc->layout.blocks; i++, job++) {
                const Component& k = enc->comp[enc->layout.comp[i]];
                job->at = k.plane + enc->blockOffset[i] + 8 * k.h * m;
                job->stride = k.planeWidth;
                job->quant = &enc->div[k.quant];
            }
        }
        enc->kernels->blocks(enc->jobs, (int)(job - enc->jobs), enc->coefs);
        enc->fill = (int)(JpegCodeMcus(&enc->scan, enc->coefs, n, enc->layout, enc->out + enc->fill) - enc->out);
        if (enc->fill >= JPEG_OUTPUT_BUFFER)
            FlushPiece(enc);
    }
    return !enc->failed;
}

bool JpegFinish(JpegEncoder* enc)
{
    enc->fill = (int)(JpegCodeFinish(&enc->scan, enc->out + enc->fill) - enc->out);
    if (enc->fill >= JPEG_OUTPUT_BUFFER)
        FlushPiece(enc);
    PutMarker(enc, 0xD9); // EOI
    if (enc->fill > 0 && !enc->failed && !enc->sink(enc->context, enc->out, (size_t)enc->fill))
        enc->failed = true;
    enc->fill = 0;
    return !enc->failed;
}

// ---- Whole pictures in memory and the single kernels ------------------------------------------------------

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
    JpegFixedQuantZigzag(table, tables[table]);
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
    KernelSet(JpegKernelsUsed(kernels))->dct(samples, coefs);
}

void JpegQuantize(const int16_t* coefs, const uint16_t* quantNatural, int16_t* out, JpegKernels kernels)
{
    JpegQuantDivisors d;
    bool divisible = JpegQuantDivisorsInit(&d, quantNatural);
    KernelSet(divisible ? JpegKernelsUsed(kernels) : JPEG_KERNELS_PLAIN)->quantize(coefs, &d, out);
}
