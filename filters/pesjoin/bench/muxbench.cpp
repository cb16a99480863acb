// Throughput of the multiplexing loops on a long recording: the video elementary stream and the MPEG audio
// are mapped from their files, handed to the loop live (picture by picture, frame by frame, on the virtual
// clock) and the program stream is written to a file, as the filter writes its program-stream copy.
#include "muxfeed.h"
#include "pesjoin/muxloops.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

struct MappedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const BYTE* data = nullptr;
    size_t size = 0;

    bool Open(const char* path)
    {
        file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD high = 0;
        DWORD low = GetFileSize(file, &high);
        if (high != 0 || low == 0 || low == INVALID_FILE_SIZE)
            return false;
        size = low;
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping)
            return false;
        data = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        return data != nullptr;
    }
    ~MappedFile()
    {
        if (data)
            UnmapViewOfFile(data);
        if (mapping)
            CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

// Delivered packs gathered into large blocks that a thread of their own writes, as the filter's output queue
// delivers on a thread of its own while the worker thread goes on multiplexing.
class Writer
{
  public:
    enum { kBlock = 4 << 20, kBlocks = 3 };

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
    LARGE_INTEGER freq, t0, t1, t2;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    MappedFile video, audio;
    if (!video.Open(argv[1]) || !audio.Open(argv[2])) {
        fprintf(stderr, "pesjoin_bench: cannot map the input\n");
        return 2;
    }
    Writer out;
    if (!out.Start(argv[3])) {
        fprintf(stderr, "pesjoin_bench: cannot create %s\n", argv[3]);
        return 2;
    }

    VIDEOTIMING timing = {};
    if (!ReadVideoTiming(video.data, (int)video.size, &timing)) {
        fprintf(stderr, "pesjoin_bench: the video does not begin with a sequence header\n");
        return 2;
    }
    MuxFeeder::Options opt;
    opt.keepOutput = false;
    opt.sink = Writer::Sink;
    opt.sinkUser = &out;
    MuxFeeder feeder(opt);
    for (const FeedSample& s : SplitVideo(video.data, video.size, timing.framePeriod, 1, 1))
        feeder.AddVideo(s);
    for (const FeedSample& s : SplitAudio(audio.data, audio.size, 1))
        feeder.AddAudio(s);
    QueryPerformanceCounter(&t1);
    DWORD status = feeder.Run();
    bool written = out.Finish();
    QueryPerformanceCounter(&t2);

    double mb = (double)(video.size + audio.size) / 1e6;
    double all = Seconds(t0, t2, freq);
    double loop = Seconds(t1, t2, freq);
    printf("pesjoin loops: %s, status 0x%lx, %.1f MB in, %.1f MB out\n",
           feeder.RanMpeg2() ? "MPEG-2" : "MPEG-1", (unsigned long)status, mb, feeder.DeliveredBytes() / 1e6);
    printf("pesjoin loops: %.3f s in the program (%.0f MB/s), %.3f s multiplexing and writing (%.0f MB/s)\n",
           all, mb / all, loop, mb / loop);
    return status == 0 && written ? 0 : 1;
}
