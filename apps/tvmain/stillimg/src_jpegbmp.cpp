/*
 * Turns an uncompressed 8-bit or 24-bit BMP into a JPEG file while holding only one strip of rows
 * in memory. The source header is checked first, then the output is created and the encoder is fed
 * strip by strip. Compressed bytes come back through a callback that writes them to the output
 * file. A failed read, write or close ends with the output deleted.
 */
#include "stillimg/bmpfile.h"
#include "stillimg/jpegcore.h"
#include "stillimg/jpegenc.h"

#include "suite/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

struct FileSink {
    HANDLE file;
};

// A short write counts as failure; the encoder remembers it and its next strip or finish call
// returns false.
bool WriteToFile(void* context, const uint8_t* bytes, size_t count)
{
    DWORD put = 0;
    return WriteFile(((FileSink*)context)->file, bytes, (DWORD)count, &put, nullptr) && put == count;
}

bool ReadAt(HANDLE f, uint64_t offset, void* out, DWORD size)
{
    LONG high = (LONG)(offset >> 32);
    DWORD got = 0;
    // 0xFFFFFFFF is also a valid low half of a position, so only the last error tells failure
    // apart.
    if (SetFilePointer(f, (LONG)(uint32_t)offset, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return false;
    return ReadFile(f, out, size, &got, nullptr) && got == size;
}

// The picture part of a BMP as the encoder reads it: rows begin right behind the 40-byte header and the
// palette of the colour count (2^bits when the header gives 0), whatever the file's own pixel-data offset
// says.
struct BmpLayout {
    int width, height, bits;
    DWORD stride;
    uint64_t rowsOffset;
};

bool ReadableLayout(HANDLE f, const BmpHeader& h, BmpLayout* out)
{
    const BITMAPINFOHEADER& bi = h.info;
    if (bi.biSize != sizeof(BITMAPINFOHEADER) || bi.biCompression != BI_RGB)
        return false;
    if (bi.biBitCount != 8 && bi.biBitCount != 24)
        return false;
    // Negative heights, which mark top-down rows, are refused here: the strip reader relies on
    // bottom-up order.
    if (bi.biWidth < 1 || bi.biWidth > 65535 || bi.biHeight < 1 || bi.biHeight > 65535)
        return false;
    uint64_t colors = bi.biClrUsed ? bi.biClrUsed : (bi.biBitCount <= 8 ? 1u << bi.biBitCount : 0);
    out->width = bi.biWidth;
    out->height = bi.biHeight;
    out->bits = bi.biBitCount;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits give (120 + 31) >> 3 = 18, masked to 16 for
    // 15 bytes of data.
    out->stride = (DWORD)(((bi.biBitCount * (uint32_t)bi.biWidth + 31) >> 3) & ~3u);
    out->rowsOffset = 54 + 4 * colors;
    DWORD high = 0;
    DWORD low = GetFileSize(f, &high);
    uint64_t size = ((uint64_t)high << 32) | low;
    return out->rowsOffset + (uint64_t)out->stride * (uint64_t)out->height <= size;
}

// Strip by strip: the rows of one MCU row lie together in the file (bottom-up), so each strip is one read.
bool EncodeFromFile(HANDLE src, const BmpLayout& bmp, JpegEncoder* enc)
{
    const int strip = JpegStripRows(enc);
    uint8_t* buffer = (uint8_t*)malloc((size_t)bmp.stride * strip);
    if (!buffer)
        return false;
    bool ok = JpegWriteHeaders(enc);
    const uint8_t* rows[16];
    for (int top = 0; ok && top < bmp.height; top += strip) {
        int n = bmp.height - top < strip ? bmp.height - top : strip;
        int lowest = top + n - 1; // the strip's last picture row is the first of its rows in the file
        // With 20 rows and strips of 16, the first strip (rows 0 to 15) starts 4 strides in, and
        // the second (16 to 19) at the first stored row.
        uint64_t at = bmp.rowsOffset + (uint64_t)(bmp.height - 1 - lowest) * bmp.stride;
        ok = ReadAt(src, at, buffer, bmp.stride * (DWORD)n);
        // Reverses the order through pointers alone: rows[0] points at the last row in the buffer.
        for (int i = 0; i < n; i++)
            rows[i] = buffer + (size_t)bmp.stride * (lowest - (top + i));
        ok = ok && JpegEncodeStrip(enc, rows, n);
    }
    ok = ok && JpegFinish(enc);
    free(buffer);
    return ok;
}

} // namespace

int BmpToJpeg(const char* bmpFile, const char* jpegFile)
{
    char line[2 * MAX_PATH + 32];
    _snprintf(line, sizeof(line) - 1, "BmpToJpeg %s -> %s", bmpFile ? bmpFile : "", jpegFile ? jpegFile : "");
    line[sizeof(line) - 1] = 0;
    LogWrite(line);

    HANDLE src = bmpFile ? CreateFileA(bmpFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    if (src == INVALID_HANDLE_VALUE)
        return BMPJPEG_NO_SOURCE;

    BmpHeader h;
    // A file too short to fill the header leaves zeros here, not stack contents, for the signature
    // test.
    memset(&h, 0, sizeof(h));
    DWORD got = 0;
    ReadFile(src, &h, sizeof(h), &got, nullptr);
    if (h.file.bfType != BMP_SIGNATURE) {
        CloseHandle(src);
        char text[MAX_PATH + 64];
        _snprintf(text, sizeof(text) - 1, "%s is not a BMP file [%04x].", bmpFile, h.file.bfType);
        text[sizeof(text) - 1] = 0;
        MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR);
        return BMPJPEG_NOT_BMP;
    }
    BmpLayout bmp;
    if (got != sizeof(h) || !ReadableLayout(src, h, &bmp)) {
        CloseHandle(src);
        return BMPJPEG_UNREADABLE;
    }

    FileSink sink;
    // CREATE_ALWAYS empties an existing file, so this comes after the source checks.
    sink.file = jpegFile ? CreateFileA(jpegFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    if (sink.file == INVALID_HANDLE_VALUE) {
        CloseHandle(src);
        return BMPJPEG_WRITE_FAILED;
    }
    // 8-bit pixels are passed on as grey levels; the palette is skipped, not applied. The sink
    // must outlive the encoder.
    JpegEncoder* enc = JpegCreate(bmp.width, bmp.height, bmp.bits == 8, JPEG_SAMPLING_WORD, JPEG_KERNELS_AUTO,
                                  WriteToFile, &sink);
    bool ok = enc && EncodeFromFile(src, bmp, enc);
    JpegDestroy(enc);
    // Closing comes first in the expression so that it also happens after a failure; the handle
    // shares nothing, so deletion needs it closed.
    ok = CloseHandle(sink.file) && ok;
    CloseHandle(src);
    if (!ok) {
        // A cut-off JPEG would pass for a snapshot; only whole files are left behind.
        DeleteFileA(jpegFile);
        return BMPJPEG_WRITE_FAILED;
    }
    return BMPJPEG_DONE;
}
