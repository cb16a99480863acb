// Input for the multiplexing loops read from elementary-stream files as the run goes, as the multiplexer is
// fed during a recording: in order, in samples of their own buffers, with bounded memory whatever the file
// sizes.
#pragma once

#include "muxfeed.h"

#include <windows.h>

#include <vector>

// A file read front to back in blocks, keeping only the bytes not yet handed out.
class FileWindow
{
  public:
    ~FileWindow();
    bool Open(const char* path);
    // Bytes from offset Base() to End() of the file are held at Data().
    const BYTE* Data() const { return buf_.data(); }
    int64_t Base() const { return base_; }
    int64_t End() const { return base_ + (int64_t)held_; }
    bool AtEnd() const { return eof_; }
    // Lets the bytes before offset keep go and reads the next block; false at the end of the file or on a
    // read error (Failed then tells which).
    bool ReadMore(int64_t keep);
    bool Failed() const { return failed_; }

  private:
    enum { kBlock = 1 << 20 };
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::vector<BYTE> buf_;
    size_t held_ = 0;
    int64_t base_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

// Samples cut from a file read as the run goes, each with a buffer of its own that Done frees.
class FileSource : public FeedSource
{
  public:
    void Done(const FeedSample& s) override;
    bool Failed() const { return file_.Failed(); }

  protected:
    // A sample of the bytes from offset from to offset to of the file (held in the window).
    void Take(int64_t from, int64_t to, int64_t arrival, FeedSample* s) const;

    FileWindow file_;
};

// An MPEG video elementary stream in samples of one unit each (a picture with the headers in front of it),
// unit k arriving at (k + 1) frame periods, as SplitVideo cuts it with one piece.
class VideoFileSource : public FileSource
{
  public:
    // False when the file cannot be read or does not begin with a sequence header that gives a frame rate.
    bool Open(const char* path);
    bool Next(FeedSample* s) override;

  private:
    UnitScanner scan_;
    int64_t framePeriod_ = 0;
    int64_t unitStart_ = 0;
    int64_t units_ = 0;
};

// MPEG audio in samples of one frame each, frame i arriving at (i + 1) frame durations, as SplitAudio cuts it
// with one frame per sample.
class AudioFileSource : public FileSource
{
  public:
    // False when the file cannot be read or its first frame header is refused.
    bool Open(const char* path);
    bool Next(FeedSample* s) override;

  private:
    int64_t frameDuration_ = 0;
    int64_t pos_ = 0;
    int64_t frames_ = 0;
};

// Runs another source on a thread of its own, a few batches of samples ahead, as the filters upstream
// deliver on their own streaming threads while the multiplexer works. Samples change hands a batch at a
// time, so the threads meet rarely.
class ThreadedSource : public FeedSource
{
  public:
    explicit ThreadedSource(FeedSource* inner) : inner_(inner) {}
    ~ThreadedSource() override;
    ThreadedSource(const ThreadedSource&) = delete;
    ThreadedSource& operator=(const ThreadedSource&) = delete;

    bool Start();
    bool Next(FeedSample* s) override;
    void Done(const FeedSample& s) override { inner_->Done(s); }

  private:
    enum { kBatches = 4, kBatchSize = 32 };
    struct Batch {
        FeedSample samples[kBatchSize];
        int count;
        bool last; // the stream ends after these
    };
    static DWORD WINAPI Thread(void* arg);

    FeedSource* inner_;
    Batch batches_[kBatches] = {};
    int reading_ = -1; // the batch the consumer takes from, -1 before the first
    int pos_ = 0;
    bool ended_ = false;
    volatile LONG stop_ = 0;
    HANDLE free_ = nullptr;  // semaphore: batches the producer may fill
    HANDLE ready_ = nullptr; // semaphore: batches the consumer may take
    HANDLE thread_ = nullptr;
};
