// Command-line front end of the video encoder: raw 4:2:0 pictures (yuv420p) in, an elementary stream out, the
// encoder's counters and its own encoding time printed at the end. Used by the host-side checks and the
// benchmark.
//   mpvenc_tool IN.yuv OUT.m2v [--size WxH] [--rate-code N] [--bitrate BITS] [--vbr] [--mpeg1] [--gop N]
//               [--m M] [--vbv UNITS] [--kernels plain|sse2|auto] [--frames N] [--header WORDS.HDR]
//               [--intra-matrix FILE] [--non-intra-matrix FILE] [--progressive 0|1] [--frame-pred 0|1]
//               [--alt-scan 0|1] [--intra-vlc 0|1] [--qscale-type 0|1] [--concealment 0|1]
//               [--dc-precision N] [--vbr-q I,P,B]
#include "mpvenc/mpvenc.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Binary mode keeps the bytes as they are. An empty file succeeds with an empty string; if the
// file does not open, the string is left as it was.
bool ReadWholeFile(const char* path, std::string* out)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

// Hexadecimal words, one 16-bit word per number whatever separates them, high byte first: the layout of the
// header-word files the encoder chip loads.
bool ReadHeaderWords(const char* path, std::vector<uint8_t>* bytes)
{
    std::string text;
    if (!ReadWholeFile(path, &text))
        return false;
    bytes->clear();
    const char* p = text.c_str();
    while (*p) {
        char* end;
        unsigned long v = strtoul(p, &end, 16);
        // strtoul passes over blanks by itself but stops at other separators such as commas, which
        // are stepped over here one character at a time.
        if (end == p) {
            ++p;
            continue;
        }
        bytes->push_back((uint8_t)(v >> 8));
        bytes->push_back((uint8_t)v);
        p = end;
    }
    // A file without a single hexadecimal digit counts as a failure, so the caller never parses an
    // empty header.
    return !bytes->empty();
}

// 64 decimal numbers in raster order.
bool ReadMatrix(const char* path, uint8_t* m)
{
    std::string text;
    if (!ReadWholeFile(path, &text))
        return false;
    const char* p = text.c_str();
    for (int i = 0; i < 64; ++i) {
        char* end;
        long v = strtol(p, &end, 10);
        // Numbers may be separated by white space alone, since a comma converts to nothing and
        // fails here. Zero is refused because the standard forbids it as a weight. On failure m
        // may be partly filled, and main stops at that point.
        if (end == p || v < 1 || v > 255)
            return false;
        m[i] = (uint8_t)v;
        p = end;
    }
    return true;
}

int Usage()
{
    fprintf(stderr, "usage: mpvenc_tool IN.yuv OUT.m2v [options] (see the source for the list)\n");
    return 2;
}

} // namespace

// Reads the options, checks the configuration, encodes picture by picture, flushes and prints one
// line of results. The exit code tells the stage that failed: 2 for the command line, 3 for the
// configuration, 4 for the files, 5 for encoding.
int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    long maxFrames = -1;
    const char* reconPath = nullptr;
    // Options act from left to right on one configuration, so a later one wins. A --size before
    // --header is replaced by the header's size; after it, the option replaces the header's.
    for (int i = 3; i < argc; ++i) {
        std::string opt = argv[i];
        const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
        // Takes the next argument as a number, nonzero meaning true, and moves i past it. The
        // other options with a value advance i themselves.
        auto flag = [&](bool* target) {
            if (!val)
                return false;
            *target = atoi(val) != 0;
            ++i;
            return true;
        };
        bool ok = true;
        // The two options without a value come before the test for a missing one, so that they can
        // stand last on the command line.
        if (opt == "--mpeg1") {
            c.mpeg1 = true;
        } else if (opt == "--vbr") {
            c.variableRate = true;
        } else if (!val) {
            ok = false;
        } else if (opt == "--size") {
            ok = sscanf(val, "%dx%d", &c.width, &c.height) == 2;
            // The display size follows the picture size, so a display size loaded from an earlier
            // header does not survive a change of size.
            c.displayWidth = c.width;
            c.displayHeight = c.height;
            ++i;
        } else if (opt == "--rate-code") {
            c.frameRateCode = atoi(val);
            ++i;
        } else if (opt == "--bitrate") {
            c.bitRate = (uint32_t)strtoul(val, nullptr, 10);
            ++i;
        } else if (opt == "--gop") {
            c.gopSize = atoi(val);
            ++i;
        } else if (opt == "--m") {
            c.anchorDistance = atoi(val);
            ++i;
        } else if (opt == "--vbv") {
            c.vbvBufferSize = atoi(val);
            ++i;
        } else if (opt == "--recon") {
            reconPath = val;
            ++i;
        } else if (opt == "--frames") {
            maxFrames = atol(val);
            ++i;
        } else if (opt == "--dc-precision") {
            c.intraDcPrecision = atoi(val);
            ++i;
        } else if (opt == "--kernels") {
            std::string k = val;
            // Names other than plain and sse2 select the automatic choice.
            c.kernels = k == "plain" ? MPV_KERNELS_PLAIN : (k == "sse2" ? MPV_KERNELS_SSE2 : MPV_KERNELS_AUTO);
            ++i;
        } else if (opt == "--header") {
            std::vector<uint8_t> bytes;
            ok = ReadHeaderWords(val, &bytes) &&
                 MpvConfigFromSequenceHeader(bytes.data(), bytes.size(), &c) == MPV_OK;
            ++i;
        } else if (opt == "--intra-matrix") {
            ok = ReadMatrix(val, c.intraMatrix);
            ++i;
        } else if (opt == "--non-intra-matrix") {
            ok = ReadMatrix(val, c.nonIntraMatrix);
            ++i;
        } else if (opt == "--vbr-q") {
            ok = sscanf(val, "%d,%d,%d", &c.vbrQuantiser[0], &c.vbrQuantiser[1], &c.vbrQuantiser[2]) == 3;
            ++i;
        } else if (opt == "--progressive") {
            ok = flag(&c.progressiveSequence);
        } else {
            // What remains is a picture coding flag, set alike in all entries of c.flags. An
            // unknown name also lands here: it consumes a value, matches nothing in the loop and
            // is then refused.
            bool v = false;
            ok = flag(&v);
            for (MpvCodingFlags& f : c.flags) {
                if (opt == "--frame-pred")
                    f.framePredFrameDct = v;
                else if (opt == "--alt-scan")
                    f.alternateScan = v;
                else if (opt == "--intra-vlc")
                    f.intraVlcFormat = v;
                else if (opt == "--qscale-type")
                    f.qScaleType = v;
                else if (opt == "--concealment")
                    f.concealmentMotionVectors = v;
                else
                    ok = false;
            }
        }
        if (!ok) {
            fprintf(stderr, "mpvenc_tool: bad option %s\n", opt.c_str());
            return 2;
        }
    }
    const char* field = "";
    // Checked here as well as in Open because this call names the field at fault. It also comes
    // before the files are opened, so a refused configuration does not truncate an existing output
    // file.
    if (MpvCheckConfig(c, &field) != MPV_OK) {
        fprintf(stderr, "mpvenc_tool: configuration refused: %s\n", field);
        return 3;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (!in || !out) {
        fprintf(stderr, "mpvenc_tool: cannot open %s\n", !in ? argv[1] : argv[2]);
        return 4;
    }
    MpvEncoder enc;
    if (enc.Open(c) != MPV_OK) {
        fprintf(stderr, "mpvenc_tool: open failed\n");
        return 3;
    }
    // Chroma sizes round up, so a width of 705 has 353 chroma samples. A 704x480 picture takes
    // 337920 + 2 * 84480 = 506880 bytes.
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    const size_t frameBytes = (size_t)c.width * c.height + 2 * (size_t)cw * ch;
    std::vector<uint8_t> frame(frameBytes);
    std::vector<uint8_t> bytes;
    // With --recon, each new anchor's reconstruction at the real size, in coding order.
    FILE* recon = reconPath ? fopen(reconPath, "wb") : nullptr;
    int lastRecon = -1;
    auto writeRecon = [&]() {
        MpvPlanes rp;
        int display;
        // The display number identifies an anchor. After a call that produced no new one the
        // number is unchanged, and nothing is written a second time.
        if (!recon || !enc.LatestReconstruction(&rp, &display) || display == lastRecon)
            return;
        lastRecon = display;
        // Written row by row because the stride may be larger than the width; the padding must not
        // reach the file.
        for (int y = 0; y < c.height; ++y)
            fwrite(rp.y + y * rp.yStride, 1, (size_t)c.width, recon);
        for (const uint8_t* plane : {rp.cb, rp.cr})
            for (int y = 0; y < ch; ++y)
                fwrite(plane + y * rp.cStride, 1, (size_t)cw, recon);
    };
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    LONGLONG ticks = 0;
    long frames = 0;
    // The limit is tested before the read, and a negative one means no limit. An incomplete
    // picture at the end of the input stops the loop and is not encoded.
    while ((maxFrames < 0 || frames < maxFrames) && fread(frame.data(), 1, frameBytes, in) == frameBytes) {
        // The planes lie one after another in the frame buffer: at 704x480 Cb starts at byte
        // 337920 and Cr at 422400.
        MpvPlanes p = {frame.data(), frame.data() + c.width * c.height, frame.data() + c.width * c.height + cw * ch,
                       c.width, cw};
        bytes.clear();
        QueryPerformanceCounter(&t0);
        MpvResult r = enc.EncodePicture(p, &bytes);
        QueryPerformanceCounter(&t1);
        // Just the encoder calls are timed, so reading and writing files do not count towards the
        // speed.
        ticks += t1.QuadPart - t0.QuadPart;
        if (r != MPV_OK) {
            fprintf(stderr, "mpvenc_tool: encode failed (%d)\n", (int)r);
            return 5;
        }
        fwrite(bytes.data(), 1, bytes.size(), out);
        writeRecon();
        ++frames;
    }
    // The encoder may still hold pictures that wait for an anchor. Flushing codes them and ends
    // the stream, so this output has to be written too, and the last picture may bring one more
    // reconstruction.
    bytes.clear();
    QueryPerformanceCounter(&t0);
    enc.Flush(&bytes);
    QueryPerformanceCounter(&t1);
    ticks += t1.QuadPart - t0.QuadPart;
    fwrite(bytes.data(), 1, bytes.size(), out);
    writeRecon();
    if (recon)
        fclose(recon);
    fclose(in);
    // Closing writes out what is still buffered, so a full disk may show up only here.
    if (fclose(out) != 0)
        return 4;
    const MpvCounters& k = enc.Counters();
    // Ticks divided by the counter's frequency are seconds. At 10 MHz, 25000000 ticks are 2500 ms,
    // and 100 pictures in that time make 40 per second.
    double ms = (double)ticks * 1000.0 / (double)freq.QuadPart;
    // The two conditional values avoid a division by zero when the input held no complete picture
    // or the time was too short to measure.
    printf("frames=%ld I=%u P=%u B=%u groups=%u bytes=%llu stuffing=%llu skipped=%u intraP=%u recoded=%u "
           "underflows=%u vbvmin=%lld avgq=%.2f sse2=%d encode_ms=%.1f fps=%.1f\n",
           frames, k.pictures[0], k.pictures[1], k.pictures[2], k.groups, (unsigned long long)k.bytes,
           (unsigned long long)k.stuffingBytes, k.skippedMacroblocks, k.intraMacroblocksInP, k.recodedPictures,
           k.vbvUnderflows, (long long)k.vbvMinBits,
           k.codedMacroblocks ? (double)k.quantiserSum / k.codedMacroblocks : 0.0, enc.UsesSse2() ? 1 : 0, ms,
           ms > 0 ? frames * 1000.0 / ms : 0.0);
    return 0;
}
