// Times BmpToJpeg on one BMP file: jpegbench SRC.BMP DST.JPG [RUNS] [plain|sse2]
// Prints the median and the best time of the runs in milliseconds, and the JPEG's size. With a kernel name
// the picture is encoded from memory with those kernels instead (file reading and writing left out).
#include "stillimg/bmpfile.h"
#include "stillimg/jpegcore.h"
#include "stillimg/jpegenc.h"

#include <windows.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

static double NowMs()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)freq.QuadPart;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: jpegbench SRC.BMP DST.JPG [RUNS] [plain|sse2]\n");
        return 2;
    }
    int runs = argc > 3 ? atoi(argv[3]) : 21;
    if (runs < 1)
        runs = 1;
    const char* kernels = argc > 4 ? argv[4] : nullptr;

    std::vector<uint8_t> top;
    int w = 0, h = 0, stride = 0;
    bool grey = false;
    if (kernels) {
        FILE* f = fopen(argv[1], "rb");
        BmpHeader hdr;
        if (!f || !BmpReadHeader(f, &hdr))
            return 2;
        w = hdr.info.biWidth;
        h = hdr.info.biHeight;
        grey = hdr.info.biBitCount == 8;
        stride = DibRowStride(hdr.info.biBitCount, w);
        std::vector<uint8_t> rows((size_t)stride * h);
        fseek(f, (long)hdr.file.bfOffBits, SEEK_SET);
        if (fread(rows.data(), 1, rows.size(), f) != rows.size())
            return 2;
        fclose(f);
        top.resize(rows.size());
        for (int y = 0; y < h; y++)
            memcpy(&top[(size_t)stride * y], &rows[(size_t)stride * (h - 1 - y)], (size_t)stride);
    }

    std::vector<double> times;
    std::string mem;
    for (int i = 0; i < runs + 1; i++) { // the first run warms the caches and is not counted
        double t0 = NowMs();
        int r;
        if (kernels) {
            JpegKernels k = strcmp(kernels, "sse2") == 0 ? JPEG_KERNELS_SSE2 : JPEG_KERNELS_PLAIN;
            r = JpegEncodeMemory(top.data(), w, h, stride, grey, JPEG_SAMPLING_WORD, k, &mem) ? 0 : 1;
        } else {
            r = BmpToJpeg(argv[1], argv[2]);
        }
        double t1 = NowMs();
        if (r != 0) {
            fprintf(stderr, "encoding failed: %d\n", r);
            return 1;
        }
        if (i > 0)
            times.push_back(t1 - t0);
    }
    if (kernels) {
        FILE* o = fopen(argv[2], "wb");
        if (!o)
            return 1;
        fwrite(mem.data(), 1, mem.size(), o);
        fclose(o);
    }
    std::sort(times.begin(), times.end());
    HANDLE f = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD size = f != INVALID_HANDLE_VALUE ? GetFileSize(f, nullptr) : 0;
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    printf("suite encoder (%s): median %.3f ms, best %.3f ms over %d runs, %lu bytes\n",
           kernels ? kernels : (JpegSse2Available() ? "BmpToJpeg, sse2" : "BmpToJpeg, plain"),
           times[times.size() / 2], times[0], runs, (unsigned long)size);
    return 0;
}
