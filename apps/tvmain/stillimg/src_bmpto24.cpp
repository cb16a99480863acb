/*
 * Converts BMP files to 24 bits per pixel and writes pictures held in memory out as BMP files.
 * BmpTo24Bit opens both files and passes them to BmpConvertOpen, which checks the header, loads
 * the whole pixel area and then converts and writes one row at a time. BmpWriteFile is a separate
 * path that keeps the depth of its input and takes its file name from BmpRatioName. Both share the
 * stride, palette and header arithmetic of the BMP helpers.
 */
#include "stillimg/bmpfile.h"

#include "suite/log.h"

#include <stdlib.h>
#include <string.h>

// Size of an open file, or -1.
static int64_t StreamSize(FILE* f)
{
    long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(f);
    // The caller's read position is put back after measuring.
    fseek(f, here, SEEK_SET);
    return end;
}

// Sixteen-bit pixels of captured frames are 5-6-5; each field is scaled up to 8 bits by a plain shift.
static inline void Rgb565ToBgr(unsigned p, BYTE* out)
{
    // The low bits stay 0, so the brightest pixel, 0xFFFF, becomes 248, 252, 248.
    out[0] = (BYTE)((p & 0x1F) * 8);
    out[1] = (BYTE)(((p >> 5) & 0x3F) * 4);
    out[2] = (BYTE)((p >> 11) * 8);
}

// One source row to width x 3 bytes of blue, green, red.
static void BmpRowTo24(int bits, int width, const BYTE* src, const RGBQUAD* palette, BYTE* dst)
{
    // Writes just width x 3 bytes and leaves the row's padding alone. An 8-bit index reaches 255,
    // so the palette must have 256 entries.
    for (int x = 0; x < width; x++, dst += 3) {
        int index;
        switch (bits) {
        case 1:
            index = (src[x / 8] >> (7 - x % 8)) & 1; // leftmost pixel in the most significant bit
            break;
        case 4:
            // The left pixel of a pair is in the high half: 0x3A gives 3, then 10.
            index = (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0x0F;
            break;
        case 8:
            index = src[x];
            break;
        case 16:
            Rgb565ToBgr((unsigned)src[2 * x] | ((unsigned)src[2 * x + 1] << 8), dst);
            // Skips the palette lookup below; the loop still advances dst.
            continue;
        case 24:
            memcpy(dst, src + 3 * x, 3);
            continue;
        default: // 32: the fourth byte of each pixel is dropped
            memcpy(dst, src + 4 * x, 3);
            continue;
        }
        dst[0] = palette[index].rgbBlue;
        dst[1] = palette[index].rgbGreen;
        dst[2] = palette[index].rgbRed;
    }
}

static int BmpConvertOpen(FILE* src, FILE* dst)
{
    BmpHeader in;
    if (!BmpReadHeader(src, &in))
        return 0;
    // A size that BmpReadHeader derived from these two fields agrees by construction, so this
    // tests sizes the header itself states.
    if (in.info.biSizeImage != 0 && in.file.bfSize != in.file.bfOffBits + in.info.biSizeImage)
        return 0;
    // The header's sizes are only believed when the file really holds that many pixel bytes.
    const int bits = in.info.biBitCount;
    // Two-bit pictures are turned away because BmpRowTo24 has no case for them and would read them
    // as 32-bit pixels.
    if (bits == 2 || !BmpLayoutSound(&in, (uint64_t)StreamSize(src)))
        return 0;
    DWORD comp = in.info.biCompression;
    if (comp != BI_RGB && !(comp == BI_BITFIELDS && (bits == 16 || bits == 32)))
        return 0;

    const int width = in.info.biWidth;
    const int height = in.info.biHeight;
    const DWORD size = in.info.biSizeImage;
    // Rows may be padded beyond the usual stride: a 24-bit picture of 5 x 2 with 40 image bytes
    // has rows of 20, not 16. The layout check ensures the quotient is at least the normal stride.
    int srcStride = bits >= 16 ? (int)(size / (DWORD)height) : DibRowStride(bits, width);

    BYTE* pixels = (BYTE*)malloc(size ? size : 1);
    BmpHeader out;
    BmpMakeHeader(24, width, height, &out);
    const int dstStride = DibRowStride(24, width);
    // Zeroed once, so the padding at the end of each written row is 0.
    BYTE* row = (BYTE*)calloc((size_t)dstStride, 1);
    int ok = 0;
    if (pixels && row && BmpReadBits(src, &in, pixels, size)) {
        RGBQUAD palette[256];
        int entries = BmpPaletteEntries(bits);
        memset(palette, 0, sizeof(palette));
        for (int i = 0; i < entries; i++)
            BmpReadPaletteEntry(src, i, &palette[i]); // entries the file lacks stay black
        ok = fseek(dst, 0, SEEK_SET) == 0 && fwrite(&out, 1, sizeof(out), dst) == sizeof(out);
        // Rows keep their order, since both headers have a positive height.
        for (int y = 0; ok && y < height; y++) {
            BmpRowTo24(bits, width, pixels + (size_t)y * (size_t)srcStride, palette, row);
            ok = fwrite(row, 1, (size_t)dstStride, dst) == (size_t)dstStride;
        }
    }
    free(row);
    free(pixels);
    return ok;
}

int BmpTo24Bit(const char* source, const char* target)
{
    char line[2 * MAX_PATH + 32];
    _snprintf(line, sizeof(line) - 1, "BmpTo24Bit %s -> %s", source ? source : "", target ? target : "");
    line[sizeof(line) - 1] = 0;
    LogWrite(line);

    FILE* src = source ? fopen(source, "rb") : nullptr;
    // The target is opened only once the source is open, so a missing source does not empty an
    // existing target.
    FILE* dst = (src && target) ? fopen(target, "wb") : nullptr;
    int result = 0;
    if (src && dst)
        result = BmpConvertOpen(src, dst);
    // Closing flushes buffered rows, so a failure here means the file is incomplete.
    if (dst && fclose(dst) != 0)
        result = 0;
    if (src)
        fclose(src);
    return result;
}

// The full palette for the depth must follow the header directly in memory, because both go out in
// one write: 40 + 1024 bytes at 8 bits. The header's biSizeImage is updated in place. Success
// returns the value of a handle that is already closed, so it is good only for comparing with -1.
int BmpWriteFile(BITMAPINFOHEADER* header, const void* bits, const char* name, int ratio)
{
    char path[MAX_PATH];
    if (!header || !bits || !BmpRatioName(name, path, sizeof(path), ratio))
        return -1;
    char line[MAX_PATH + 48];
    _snprintf(line, sizeof(line) - 1, "BmpWriteFile %s %ldx%ld", path, header->biWidth, header->biHeight);
    line[sizeof(line) - 1] = 0;
    LogWrite(line);

    const int bpp = header->biBitCount;
    const int stride = DibRowStride(bpp, header->biWidth);
    // A stride of 0 means the width was out of range.
    if (stride == 0 || header->biHeight <= 0 || header->biHeight > 32767)
        return -1;
    BmpHeader made;
    // Only the file header of this is written; its offset assumes a plain 40-byte info header, so
    // the caller's must be one.
    BmpMakeHeader(bpp, header->biWidth, header->biHeight, &made);
    header->biSizeImage = (DWORD)stride * (DWORD)header->biHeight;

    // CREATE_ALWAYS cannot replace a read-only file, so that attribute is cleared first.
    DWORD attr = GetFileAttributesA(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path, attr & ~FILE_ATTRIBUTE_READONLY);
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return -1;

    DWORD infoBytes = sizeof(BITMAPINFOHEADER) + 4 * (DWORD)BmpPaletteEntries(bpp);
    DWORD rowBytes = header->biSizeImage;
    DWORD put = 0;
    BOOL ok = WriteFile(f, &made.file, sizeof(made.file), &put, nullptr) && put == sizeof(made.file);
    ok = ok && WriteFile(f, header, infoBytes, &put, nullptr) && put == infoBytes;
    ok = ok && WriteFile(f, bits, rowBytes, &put, nullptr) && put == rowBytes;
    // CloseHandle comes first in the expression so that it runs even after a failed write.
    ok = CloseHandle(f) && ok;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (!ok) {
        // A half-written picture would be taken for a good one by the viewer and the JPEG converter.
        DeleteFileA(path);
        return -1;
    }
    return (int)(intptr_t)f;
}
