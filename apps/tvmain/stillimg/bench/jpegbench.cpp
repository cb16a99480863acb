// Times the JPEG encoder on one BMP file, many encodes in one process:
//   jpegbench SRC.BMP DST.JPG [RUNS] [auto|plain|sse2|avx2]
// Without a kernel name each run is a whole BmpToJpeg, file to file. With one the picture is read once and
// encoded from memory with those kernels (file reading and writing left out), and the last JPEG is written.
// Prints the median and the best time of one encode in milliseconds, and the JPEG's size.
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

static const char* const kKernelNames[] = {"auto", "plain", "sse2", "avx2"};

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: jpegbench SRC.BMP DST.JPG [RUNS] [auto|plain|sse2|avx2]\n");
        return 2;
    }
    int runs = argc > 3 ? atoi(argv[3]) : 21;
    if (runs < 1)
        runs = 1;
    int kernels = -1;
    for (int k = 0; argc > 4 && k < 4; k++)
        if (strcmp(argv[4], kKernelNames[k]) == 0)
            kernels = k;
    if (argc > 4 && kernels < 0) {
        fprintf(stderr, "unknown kernels %s\n", argv[4]);
        return 2;
    }

    std::vector<uint8_t> top;
    int w = 0, h = 0, stride = 0;
    bool grey = false;
    if (kernels >= 0) {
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
    mem.reserve(4u << 20);
    for (int i = 0; i < runs + 1; i++) { // the first run warms the caches and is not counted
        double t0 = NowMs();
        int r;
        if (kernels >= 0)
            r = JpegEncodeMemory(top.data(), w, h, stride, grey, JPEG_SAMPLING_WORD, (JpegKernels)kernels, &mem) ? 0
                                                                                                            : 1;
        else
            r = BmpToJpeg(argv[1], argv[2]);
        double t1 = NowMs();
        if (r != 0) {
            fprintf(stderr, "encoding failed: %d\n", r);
            return 1;
        }
        if (i > 0)
            times.push_back(t1 - t0);
    }
    if (kernels >= 0) {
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
    const char* used = kKernelNames[JpegKernelsUsed(kernels >= 0 ? (JpegKernels)kernels : JPEG_KERNELS_AUTO)];
    printf("suite encoder (%s, %s kernels): median %.3f ms, best %.3f ms over %d runs, %lu bytes\n",
           kernels >= 0 ? "from memory" : "BmpToJpeg file to file", used, times[times.size() / 2], times[0], runs,
           (unsigned long)size);
    return 0;
}
