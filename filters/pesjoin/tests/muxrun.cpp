// The test driver of the multiplexing loops on real elementary streams: reads an MPEG video elementary stream
// and, optionally, MPEG audio frames, feeds them live to the loop the multiplexer would choose, writes the
// program stream and prints one line about the run for the host-side check.
#include "muxfeed.h"
#include "pesjoin/muxloops.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static void Usage()
{
    fprintf(stderr,
            "usage: pesjoin_muxrun --video FILE [--audio FILE] --out FILE [--dts N] [--apts N] [--no-audio]\n"
            "       [--pieces N] [--seed N] [--frames-per-sample N] [--capture-flag N] [--frozen-clock N]\n"
            "       [--video-bytes N]   (only the first N bytes of the video arrive: a recording stopped "
            "there)\n");
}

int main(int argc, char** argv)
{
    std::string videoPath, audioPath, outPath;
    MuxFeeder::Options opt;
    int pieces = 1;
    unsigned seed = 1;
    int framesPerSample = 1;
    size_t videoBytes = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--no-audio") {
            opt.audioDisabled = true;
            continue;
        }
        if (!v) {
            Usage();
            return 2;
        }
        i++;
        if (a == "--video")
            videoPath = v;
        else if (a == "--audio")
            audioPath = v;
        else if (a == "--out")
            outPath = v;
        else if (a == "--dts")
            opt.videoDtsStart = strtoul(v, nullptr, 10);
        else if (a == "--apts")
            opt.audioPtsStart = strtoul(v, nullptr, 10);
        else if (a == "--pieces")
            pieces = atoi(v);
        else if (a == "--seed")
            seed = strtoul(v, nullptr, 10);
        else if (a == "--frames-per-sample")
            framesPerSample = atoi(v);
        else if (a == "--capture-flag")
            opt.capturePinFlag = atoi(v);
        else if (a == "--frozen-clock")
            opt.clockFrozenAt = strtoll(v, nullptr, 10);
        else if (a == "--video-bytes")
            videoBytes = strtoul(v, nullptr, 10);
        else {
            Usage();
            return 2;
        }
    }
    if (videoPath.empty() || outPath.empty()) {
        Usage();
        return 2;
    }
    std::vector<BYTE> video, audio;
    if (!ReadWholeFile(videoPath, &video) || (!audioPath.empty() && !ReadWholeFile(audioPath, &audio))) {
        fprintf(stderr, "pesjoin_muxrun: cannot read the input\n");
        return 2;
    }
    if (audioPath.empty())
        opt.audioDisabled = true;
    if (videoBytes > 0 && videoBytes < video.size())
        video.resize(videoBytes);

    VIDEOTIMING t = {};
    int64_t period = 3600;
    if (video.size() >= 12 && ReadVideoTiming(video.data(), (int)video.size(), &t))
        period = t.framePeriod;
    MuxFeeder feeder(opt);
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), period, pieces, seed))
        feeder.AddVideo(s);
    if (!opt.audioDisabled)
        for (const FeedSample& s : SplitAudio(audio.data(), audio.size(), framesPerSample))
            feeder.AddAudio(s);
    DWORD status = feeder.Run();

    FILE* f = fopen(outPath.c_str(), "wb");
    if (!f || fwrite(feeder.Output().data(), 1, feeder.Output().size(), f) != feeder.Output().size()) {
        fprintf(stderr, "pesjoin_muxrun: cannot write %s\n", outPath.c_str());
        if (f)
            fclose(f);
        return 2;
    }
    fclose(f);
    printf("loop=%s profile=%lu status=0x%lx packs=%u bytes=%u buffers_in_flight=%d samples_unreleased=%d "
           "bad_releases=%d max_buffers=%d waits=%d\n",
           feeder.RanMpeg2() ? "MPEG2" : "MPEG1", (unsigned long)feeder.Profile(), (unsigned long)status,
           (unsigned)feeder.Packs().size(), (unsigned)feeder.Output().size(), feeder.BuffersInFlight(),
           feeder.SamplesNotReleased(), feeder.BadReleases(), feeder.MaxBuffersInFlight(), feeder.Waits());
    bool clean =
        feeder.BuffersInFlight() == 0 && feeder.SamplesNotReleased() == 0 && feeder.BadReleases() == 0;
    // The result is out and the file closed: end here. Under heavy load Wine has once held a finished run at
    // its process exit for minutes, long after everything above was written.
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), clean ? 0 : 1);
    return clean ? 0 : 1;
}
