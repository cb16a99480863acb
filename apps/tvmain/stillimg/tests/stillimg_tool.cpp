// Runs the still-image converters on files given on the command line, for checks by the host's own readers:
//   to24 SRC DST                   BmpTo24Bit, prints its result
//   tojpeg SRC DST                 BmpToJpeg, prints its result
//   kernels plain|sse2|avx2 SRC DST  encodes a 24- or 8-bit BMP in memory with the chosen kernels (3 when
//                                  the processor lacks them)
//   writebmp BITS W H DST          writes a generated packed DIB with BmpWriteFile (ratio 1)
#include "stillimg/bmpfile.h"
#include "stillimg/jpegcore.h"
#include "stillimg/jpegenc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

static int Kernels(const char* which, const char* src, const char* dst)
{
    FILE* f = fopen(src, "rb");
    BmpHeader h;
    if (!f || !BmpReadHeader(f, &h))
        return 2;
    const int w = h.info.biWidth, ht = h.info.biHeight, bits = h.info.biBitCount;
    const int stride = DibRowStride(bits, w);
    std::vector<uint8_t> rows((size_t)stride * ht);
    std::vector<uint8_t> top((size_t)stride * ht);
    fseek(f, (long)h.file.bfOffBits, SEEK_SET);
    size_t got = fread(rows.data(), 1, rows.size(), f);
    fclose(f);
    if (got != rows.size())
        return 2;
    for (int y = 0; y < ht; y++) // the file is bottom-up
        memcpy(&top[(size_t)stride * y], &rows[(size_t)stride * (ht - 1 - y)], (size_t)stride);
    std::string out;
    JpegKernels k = strcmp(which, "avx2") == 0   ? JPEG_KERNELS_AVX2
                    : strcmp(which, "sse2") == 0 ? JPEG_KERNELS_SSE2
                                                 : JPEG_KERNELS_PLAIN;
    if (!JpegKernelsAvailable(k))
        return 3;
    if (!JpegEncodeMemory(top.data(), w, ht, stride, bits == 8, JPEG_SAMPLING_WORD, k, &out))
        return 2;
    FILE* o = fopen(dst, "wb");
    if (!o || fwrite(out.data(), 1, out.size(), o) != out.size())
        return 2;
    fclose(o);
    return 0;
}

static int WriteGenerated(int bits, int w, int h, const char* dst)
{
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 1024);
    BITMAPINFOHEADER* bi = (BITMAPINFOHEADER*)block.data();
    bi->biSize = sizeof(*bi);
    bi->biWidth = w;
    bi->biHeight = h;
    bi->biPlanes = 1;
    bi->biBitCount = (WORD)bits;
    RGBQUAD* pal = (RGBQUAD*)(block.data() + sizeof(*bi));
    for (int i = 0; i < 256; i++) {
        pal[i].rgbRed = (BYTE)i;
        pal[i].rgbGreen = (BYTE)(255 - i);
        pal[i].rgbBlue = (BYTE)(i * 7);
    }
    const int stride = DibRowStride(bits, w);
    std::vector<uint8_t> rows((size_t)stride * h);
    for (size_t i = 0; i < rows.size(); i++)
        rows[i] = (uint8_t)(i * 37 + i / 7);
    return BmpWriteFile(bi, rows.data(), dst, 1) == -1 ? 2 : 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "to24") == 0) {
        int r = BmpTo24Bit(argv[2], argv[3]);
        printf("%d\n", r);
        return r == 1 ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "tojpeg") == 0) {
        int r = BmpToJpeg(argv[2], argv[3]);
        printf("%d\n", r);
        return r == BMPJPEG_DONE ? 0 : 1;
    }
    if (argc == 5 && strcmp(argv[1], "kernels") == 0)
        return Kernels(argv[2], argv[3], argv[4]);
    if (argc == 6 && strcmp(argv[1], "writebmp") == 0)
        return WriteGenerated(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argv[5]);
    fprintf(stderr, "usage: stillimg_tool to24|tojpeg|kernels|writebmp ...\n");
    return 2;
}
