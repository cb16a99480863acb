// Decodes an MPEG-1/MPEG-2 video elementary stream into raw yuv420p (the displayed size, planes one after
// another per picture), for checks against ffmpeg's own decode on the host.
//
//   mpvdec_tool IN OUT [--chunk N | --random-chunks SEED] [--plain-idct] [--list] [--repeat N]
//
// Prints one summary line: pictures, decoded, skipped, errors, refused, bytes, path; with --list, one line
// per picture (display index, type, temporal reference, start and duration in 100 ns, damaged). With --repeat
// the stream is decoded N times by fresh decoders (OUT holds the last run; "NUL" writes nothing) and the
// decoding time inside the process is printed, for the benchmark.
#include "mpvdec/mpvdec.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

class FileSink : public mpvdec::PictureSink
{
  public:
    FileSink(FILE* out, bool list) : out_(out), list_(list) {}
    void OnPicture(const mpvdec::Picture& p) override
    {
        for (int c = 0; c < 3; ++c) {
            const int w = c ? (p.width + 1) / 2 : p.width;
            const int h = c ? (p.height + 1) / 2 : p.height;
            for (int y = 0; y < h; ++y)
                if (std::fwrite(p.planes[c] + size_t(y) * p.strides[c], 1, w, out_) != size_t(w))
                    failed_ = true;
        }
        if (list_)
            std::printf("picture %u type %d tr %d start %lld duration %lld damaged %d\n", p.displayIndex,
                        p.pictureType, p.temporalReference, (long long)p.startTime100ns,
                        (long long)p.duration100ns, p.damaged ? 1 : 0);
    }
    bool failed() const { return failed_; }

  private:
    FILE* out_;
    bool list_;
    bool failed_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mpvdec_tool IN OUT [--chunk N | --random-chunks SEED] [--plain-idct] "
                             "[--list] [--repeat N]\n");
        return 2;
    }
    size_t chunk = 65536;
    unsigned seed = 0;
    bool list = false;
    int repeat = 1;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc)
            chunk = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--random-chunks") && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--plain-idct"))
            mpvdec::ForceKernelPath(mpvdec::KernelPath::kPlain);
        else if (!std::strcmp(argv[i], "--list"))
            list = true;
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
    }
    if (chunk == 0)
        chunk = 1;
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> stream;
    std::vector<uint8_t> buf(1 << 20);
    for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
        stream.insert(stream.end(), buf.begin(), buf.begin() + got);
    std::fclose(in);
    if (repeat < 1)
        repeat = 1;
    bool writeFailed = false;
    double decodeMs = 0;
    for (int run = 0; run < repeat; ++run) {
        const bool last = run == repeat - 1;
        FILE* out = std::fopen(last ? argv[2] : "NUL", "wb");
        if (!out) {
            std::fprintf(stderr, "cannot create %s\n", argv[2]);
            return 1;
        }
        FileSink sink(out, list && last);
        mpvdec::Decoder decoder(&sink);
        unsigned state = seed;
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        for (size_t at = 0; at < stream.size();) {
            size_t want = chunk;
            if (seed) {
                state = state * 1103515245u + 12345u;
                want = 1 + (state >> 8) % 5000;
            }
            if (want > stream.size() - at)
                want = stream.size() - at;
            decoder.Feed(stream.data() + at, want);
            at += want;
        }
        decoder.Flush();
        QueryPerformanceCounter(&t1);
        decodeMs += double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(freq.QuadPart);
        writeFailed = std::fclose(out) != 0 || sink.failed();
        if (!last)
            continue;
        const mpvdec::Counters& c = decoder.GetCounters();
        std::printf(
            "pictures %u decoded %u skipped %u errors %u refused %u bytes %llu consumed %llu path %s\n",
            c.picturesOutput, c.picturesDecoded, c.picturesSkipped, c.errors, c.sequencesRefused,
            (unsigned long long)c.bytesFed, (unsigned long long)c.bytesConsumed,
            mpvdec::ActiveKernelPath() == mpvdec::KernelPath::kSse2 ? "sse2" : "plain");
        if (repeat > 1)
            std::printf("decoded %d times in %.1f ms: %.1f pictures per second\n", repeat, decodeMs,
                        c.picturesOutput * repeat * 1000.0 / decodeMs);
    }
    return writeFailed ? 1 : 0;
}
