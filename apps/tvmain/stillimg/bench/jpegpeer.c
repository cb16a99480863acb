/* The benchmark's peer, built for the host by scripts/bench-jpeg.sh against the system's JPEG library: the
 * work of `cjpeg -baseline -quality 75` on a 24-bit BMP (4:2:0, the standard Huffman tables, the accurate
 * integer DCT), repeated in one process so that start-up does not count.
 *   jpegpeer file SRC.BMP DST.JPG RUNS    read the BMP file, write the JPEG file, RUNS times
 *   jpegpeer memory SRC.BMP DST.JPG RUNS  the picture in memory to a JPEG in memory, RUNS times
 * Prints the median and the best time of one encode in milliseconds, and the JPEG's size. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <jpeglib.h>

static double NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int Cmp(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static unsigned Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24);
}

/* The whole file into *data, which grows when the file does not fit; 0 on failure. */
static int ReadAll(const char* path, unsigned char** data, long* capacity)
{
    FILE* f = fopen(path, "rb");
    long size = 0;
    int ok = 0;
    if (!f)
        return 0;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 54 && fseek(f, 0, SEEK_SET) == 0) {
        if (size > *capacity) {
            free(*data);
            *data = malloc((size_t)size);
            *capacity = *data ? size : 0;
        }
        ok = *data && fread(*data, 1, (size_t)size, f) == (size_t)size;
    }
    fclose(f);
    return ok;
}

/* One encode of the bottom-up 24-bit BMP in file (its rows fed top first, as blue, green, red). */
static int Encode(const unsigned char* file, FILE* out, unsigned char** mem, unsigned long* memSize)
{
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr jerr;
    int w = (int)Le32(file + 18), h = (int)Le32(file + 22);
    long stride = ((24L * w + 31) >> 3) & ~3L;
    const unsigned char* rows = file + Le32(file + 10);
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    if (out)
        jpeg_stdio_dest(&cinfo, out);
    else
        jpeg_mem_dest(&cinfo, mem, memSize);
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(rows + (h - 1 - (long)cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5 || (strcmp(argv[1], "file") && strcmp(argv[1], "memory"))) {
        fprintf(stderr, "usage: jpegpeer file|memory SRC.BMP DST.JPG RUNS\n");
        return 2;
    }
    int fromFile = strcmp(argv[1], "file") == 0;
    int runs = atoi(argv[4]);
    if (runs < 1)
        runs = 1;
    double* times = malloc(sizeof(double) * (size_t)runs);
    long capacity = 0;
    unsigned char* picture = NULL; /* kept from run to run, as a program that converts many files would */
    unsigned char* mem = NULL;
    unsigned long memSize = 0;
    if (!times || !ReadAll(argv[2], &picture, &capacity))
        return 2;
    for (int i = 0; i < runs + 1; i++) { /* the first run warms the caches and is not counted */
        double t0 = NowMs();
        if (fromFile) {
            FILE* out = fopen(argv[3], "wb");
            if (!ReadAll(argv[2], &picture, &capacity) || !out)
                return 2;
            Encode(picture, out, NULL, NULL);
            fclose(out);
        } else {
            free(mem);
            mem = NULL;
            memSize = 0;
            Encode(picture, NULL, &mem, &memSize);
        }
        double t1 = NowMs();
        if (i > 0)
            times[i - 1] = t1 - t0;
    }
    if (!fromFile) {
        FILE* out = fopen(argv[3], "wb");
        if (!out || fwrite(mem, 1, memSize, out) != memSize)
            return 2;
        fclose(out);
    }
    FILE* f = fopen(argv[3], "rb");
    long bytes = 0;
    if (f && fseek(f, 0, SEEK_END) == 0)
        bytes = ftell(f);
    if (f)
        fclose(f);
    qsort(times, (size_t)runs, sizeof(double), Cmp);
    printf("peer (system JPEG library, quality 75, %s): median %.3f ms, best %.3f ms over %d runs, %ld bytes\n",
           fromFile ? "file to file" : "from memory", times[runs / 2], times[0], runs, bytes);
    return 0;
}
