// The test program that plays a file through the splitter in a graph of the platform's graph manager: File
// Source (Async.), "Quar Lon Experimental Splitter" and a recording sink on each output. It writes what each
// sink received (the bytes, and one line per sample with its times and flags) and prints one line about the
// run for the host-side check.
#include "splitgraph.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static void Usage()
{
    fprintf(stderr, "usage: pesdemux_splitrun --in FILE --out PREFIX [--pes-audio] [--video-delay N]\n"
                    "       [--audio-delay N] [--timeout MS]\n"
                    "writes PREFIX.video, PREFIX.audio and PREFIX.samples\n");
}

static bool WriteSamples(FILE* f, const char* stream, const SinkRecord& r)
{
    for (const SinkSample& s : r.samples)
        if (fprintf(f, "%s %ld %d %lld %lld %d %d\n", stream, s.length, s.timed ? 1 : 0, (long long)s.start,
                    (long long)s.stop, s.syncPoint ? 1 : 0, s.discontinuity ? 1 : 0) < 0)
            return false;
    return true;
}

int main(int argc, char** argv)
{
    std::string in, out;
    SplitGraphOptions options;
    options.videoDelay = options.audioDelay = 180000;
    DWORD timeoutMs = 60000;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--pes-audio") {
            options.audioMajor = MEDIATYPE_MPEG2_PES;
            continue;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* v = argv[++i];
        if (a == "--in")
            in = v;
        else if (a == "--out")
            out = v;
        else if (a == "--video-delay")
            options.videoDelay = atol(v);
        else if (a == "--audio-delay")
            options.audioDelay = atol(v);
        else if (a == "--timeout")
            timeoutMs = strtoul(v, nullptr, 10);
        else {
            Usage();
            return 2;
        }
    }
    if (in.empty() || out.empty()) {
        Usage();
        return 2;
    }

    ComScope com(COINIT_MULTITHREADED);
    int result = 0;
    {
        SplitGraph g;
        HRESULT hr = g.BuildPull(in, options);
        if (FAILED(hr)) {
            fprintf(stderr, "pesdemux_splitrun: %s: 0x%08lx\n", g.FailedStep(), hr);
            return 1;
        }
        int rate = g.OfferedAudioRate();
        hr = g.Control()->Run();
        // A file ends both outputs when it has been read.
        bool ended = SUCCEEDED(hr) && g.VideoSink()->WaitEndOfStreams(1, timeoutMs) &&
                     g.AudioSink()->WaitEndOfStreams(1, timeoutMs);
        HRESULT stop = g.Control()->Stop();
        SinkRecord v = g.VideoSink()->Record(), a = g.AudioSink()->Record();
        FILE* samples = fopen((out + ".samples").c_str(), "w");
        bool written = samples && WriteSamples(samples, "v", v) && WriteSamples(samples, "a", a);
        if (samples && fclose(samples) != 0)
            written = false;
        written = written && WriteBytes(out + ".video", v.bytes) && WriteBytes(out + ".audio", a.bytes);
        printf("run=0x%08lx ended=%d stop=0x%08lx audio_rate=%d video_samples=%u audio_samples=%u "
               "video_eos=%ld audio_eos=%ld video_segments=%ld audio_segments=%ld written=%d\n",
               hr, ended ? 1 : 0, stop, rate, (unsigned)v.samples.size(), (unsigned)a.samples.size(),
               v.endOfStreams, a.endOfStreams, v.newSegments, a.newSegments, written ? 1 : 0);
        if (FAILED(hr) || FAILED(stop) || !ended || !written)
            result = 1;
    }
    return result;
}
