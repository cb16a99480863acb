// Throughput of the multiplexing loops on a long recording: the video elementary stream and the MPEG audio
// are read from their files as the run goes, each on a thread of its own as the upstream filters deliver,
// and handed to the loop live (picture by picture, frame by frame, on the virtual clock); the program stream
// is written to a file, as the filter writes its program-stream copy. Memory stays bounded whatever the
// input's size.
#include "feedfile.h"
#include "muxfeed.h"
#include "pesjoin/muxloops.h"

#include <psapi.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Delivered packs gathered into large blocks that a thread of their own writes, as the filter's output queue
// delivers on a thread of its own while the worker thread goes on multiplexing.
class Writer
{
  public:
    enum { kBlock = 1 << 20, kBlocks = 3 };

    bool Start(const char* path)
    {
        file_ = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE)
            return false;
        for (int i = 0; i < kBlocks; i++) {
            blocks_[i].resize(kBlock);
            free_[i] = CreateEventA(nullptr, FALSE, TRUE, nullptr);
            full_[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        }
        thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
        WaitForSingleObject(free_[0], INFINITE);
        return thread_ != nullptr;
    }
    static void Sink(void* user, const BYTE* data, int len)
    {
        Writer* w = static_cast<Writer*>(user);
        if (w->used_ + len > kBlock)
            w->Hand();
        memcpy(w->blocks_[w->current_].data() + w->used_, data, len);
        w->used_ += len;
    }
    // Hands over the last block, waits for the writes and closes the file; false when a write failed.
    bool Finish()
    {
        Hand();
        lengths_[current_] = 0; // an empty block ends the thread
        SetEvent(full_[current_]);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(file_);
        for (int i = 0; i < kBlocks; i++) {
            CloseHandle(free_[i]);
            CloseHandle(full_[i]);
        }
        return !failed_;
    }

  private:
    void Hand()
    {
        if (used_ == 0)
            return;
        lengths_[current_] = used_;
        SetEvent(full_[current_]);
        current_ = (current_ + 1) % kBlocks;
        WaitForSingleObject(free_[current_], INFINITE);
        used_ = 0;
    }
    static DWORD WINAPI Thread(void* arg)
    {
        Writer* w = static_cast<Writer*>(arg);
        for (int i = 0;; i = (i + 1) % kBlocks) {
            WaitForSingleObject(w->full_[i], INFINITE);
            if (w->lengths_[i] == 0)
                return 0;
            DWORD written = 0;
            if (!WriteFile(w->file_, w->blocks_[i].data(), (DWORD)w->lengths_[i], &written, nullptr) ||
                written != w->lengths_[i])
                w->failed_ = true;
            SetEvent(w->free_[i]);
        }
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE thread_ = nullptr;
    std::vector<BYTE> blocks_[kBlocks];
    size_t lengths_[kBlocks] = {};
    HANDLE free_[kBlocks] = {};
    HANDLE full_[kBlocks] = {};
    int current_ = 0;
    size_t used_ = 0;
    volatile bool failed_ = false;
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER freq)
{
    return (double)(b.QuadPart - a.QuadPart) / (double)freq.QuadPart;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: pesjoin_bench VIDEO.m2v AUDIO.mp2 OUT.mpg\n");
        return 2;
    }
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    VideoFileSource videoFile;
    AudioFileSource audioFile;
    if (!videoFile.Open(argv[1]) || !audioFile.Open(argv[2])) {
        fprintf(stderr,
                "pesjoin_bench: cannot read the input (a sequence header and an audio frame first)\n");
        return 2;
    }
    ThreadedSource video(&videoFile);
    ThreadedSource audio(&audioFile);
    Writer out;
    if (!video.Start() || !audio.Start() || !out.Start(argv[3])) {
        fprintf(stderr, "pesjoin_bench: cannot start the run to %s\n", argv[3]);
        return 2;
    }
    MuxFeeder::Options opt;
    opt.keepOutput = false;
    opt.sink = Writer::Sink;
    opt.sinkUser = &out;
    MuxFeeder feeder(opt);
    feeder.SetSources(&video, &audio);
    DWORD status = feeder.Run();
    bool written = out.Finish();
    QueryPerformanceCounter(&t1);

    PROCESS_MEMORY_COUNTERS mem = {};
    mem.cb = sizeof(mem);
    GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof(mem));
    bool readOk = !videoFile.Failed() && !audioFile.Failed();
    double mb = (double)feeder.InputBytes() / 1e6;
    double secs = Seconds(t0, t1, freq);
    printf(
        "pesjoin loops: %s, status 0x%lx, %.1f MB in, %.1f MB out, %.3f s reading, multiplexing and writing "
        "(%.0f MB/s), peak working set %.1f MiB\n",
        feeder.RanMpeg2() ? "MPEG-2" : "MPEG-1", (unsigned long)status, mb, feeder.DeliveredBytes() / 1e6,
        secs, mb / secs, mem.PeakWorkingSetSize / 1048576.0);
    return status == 0 && written && readOk ? 0 : 1;
}
