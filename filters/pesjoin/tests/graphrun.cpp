// The test program that records through the multiplexer filter in a graph of the platform's graph manager:
// the elementary streams from a live source into the filter and its output into a recording sink, with the
// filter writing the program stream to a file. It prints one line about the run for the host-side check.
#include "psmuxgraph.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static void Usage()
{
    fprintf(stderr, "usage: pesjoin_graphrun --video FILE [--audio FILE] --out FILE.MPG [--pieces N]\n"
                    "       [--audio-disable]   (audio connected, multiplexed without it)\n");
}

int main(int argc, char** argv)
{
    std::string videoPath, audioPath, outPath;
    int pieces = 1;
    bool audioDisable = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--audio-disable") {
            audioDisable = true;
            continue;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* v = argv[++i];
        if (a == "--video")
            videoPath = v;
        else if (a == "--audio")
            audioPath = v;
        else if (a == "--out")
            outPath = v;
        else if (a == "--pieces")
            pieces = atoi(v);
        else {
            Usage();
            return 2;
        }
    }
    if (videoPath.empty() || outPath.empty()) {
        Usage();
        return 2;
    }
    MuxMedia media;
    if (!media.Load(videoPath, audioPath, pieces)) {
        fprintf(stderr, "pesjoin_graphrun: cannot read the streams\n");
        return 2;
    }

    ComScope com(COINIT_MULTITHREADED);
    int result = 0;
    {
        MuxGraph g;
        HRESULT hr = g.Build(media, MuxGraphOptions());
        if (FAILED(hr)) {
            fprintf(stderr, "pesjoin_graphrun: %s: 0x%08lx\n", g.FailedStep(), hr);
            return 1;
        }
        // Every setting is given here, whatever the registry holds.
        g.Mux()->SetDTSStart(19000);
        g.Mux()->SetAudioPtsStart(20000);
        g.Mux()->SetWriteVidFile(0);
        g.Mux()->SetWriteAudFile(0);
        g.Mux()->SetAudioDisable(audioDisable ? 1 : 0);
        g.Mux()->SetWritePSFile(1);
        g.Mux()->SetPSFileName(const_cast<char*>(outPath.c_str()));
        hr = g.Control()->Run();
        bool drained = SUCCEEDED(hr) && g.Source()->WaitDrained(120000);
        HRESULT stop = g.Control()->Stop();
        SinkRecord r = g.Sink()->Record();
        printf("run=0x%08lx stop=0x%08lx drained=%d delivered=%ld/%ld delivery_error=0x%08lx sink_packs=%u "
               "sink_bytes=%u end_of_streams=%ld new_segments=%ld\n",
               hr, stop, drained ? 1 : 0, g.Source()->Delivered(), g.Source()->Total(), g.Source()->DeliveryError(),
               (unsigned)r.lengths.size(), (unsigned)r.bytes.size(), r.endOfStreams, r.newSegments);
        if (FAILED(hr) || FAILED(stop) || !drained)
            result = 1;
    }
    return result;
}
