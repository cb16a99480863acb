/*
 * Reads MPEG video and audio files block by block and cuts them into timed samples, if wanted on a
 * separate thread. A source looks in the window for the end of its next unit or frame, asks for
 * another block while that end is not held yet, and copies the bytes out so that the sample
 * outlives the window. The threaded source fills a ring of batches from an inner source, and two
 * semaphores pass each batch between producer and consumer. Done may run on the consumer's thread
 * while the producer is inside the inner source's Next.
 */
#include "feedfile.h"

#include "pesjoin/audioframe.h"
#include "pesjoin/muxloops.h"

#include <stdlib.h>
#include <string.h>

FileWindow::~FileWindow()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

bool FileWindow::Open(const char* path)
{
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        failed_ = true;
        return false;
    }
    // An empty file still opens: the first read only sets eof_, and just a read error fails here.
    return ReadMore(0) || !failed_;
}

bool FileWindow::ReadMore(int64_t keep)
{
    if (eof_ || failed_)
        return false;
    // A keep beyond End() drops only what is held, so base_ stays the file offset of buf_[0].
    size_t drop = keep > base_ ? (size_t)(keep - base_) : 0;
    if (drop > held_)
        drop = held_;
    memmove(buf_.data(), buf_.data() + drop, held_ - drop);
    held_ -= drop;
    base_ += (int64_t)drop;
    // The buffer grows only when the kept bytes leave no room for a whole block, so its size
    // follows the longest unit. Moving or resizing makes earlier Data() pointers stale.
    if (buf_.size() < held_ + kBlock)
        buf_.resize(held_ + kBlock);
    DWORD got = 0;
    if (!ReadFile(file_, buf_.data() + held_, kBlock, &got, nullptr)) {
        failed_ = true;
        return false;
    }
    held_ += got;
    if (got == 0)
        eof_ = true;
    return got > 0;
}

void FileSource::Take(int64_t from, int64_t to, int64_t arrival, FeedSample* s) const
{
    // The range must lie inside the window, since from - Base() indexes straight into it.
    int len = (int)(to - from);
    BYTE* buf = static_cast<BYTE*>(malloc(len));
    memcpy(buf, file_.Data() + (from - file_.Base()), len);
    *s = FeedSample{buf, len, arrival};
}

void FileSource::Done(const FeedSample& s)
{
    free(const_cast<BYTE*>(s.data));
}

bool VideoFileSource::Open(const char* path)
{
    VIDEOTIMING timing = {};
    if (!file_.Open(path) || !ReadVideoTiming(file_.Data(), (int)(file_.End() - file_.Base()), &timing))
        return false;
    framePeriod_ = timing.framePeriod;
    return true;
}

bool VideoFileSource::Next(FeedSample* s)
{
    for (;;) {
        int64_t start;
        if (!scan_.Next(file_.Data(), file_.Base(), file_.End(), &start)) {
            // Keeping from unitStart_ holds the whole unfinished unit, while the scanner resumes
            // from its own file offset and does not search it again.
            if (file_.ReadMore(unitStart_))
                continue;
            // The end of the file: what is left is the last unit.
            start = file_.End();
            if (start == unitStart_)
                return false;
        }
        Take(unitStart_, start, ++units_ * framePeriod_, s);
        unitStart_ = start;
        return true;
    }
}

bool AudioFileSource::Open(const char* path)
{
    AUDIOHEADERINFO info = {};
    int held = 0;
    if (file_.Open(path))
        held = (int)(file_.End() - file_.Base());
    if (held < 4 || AudioHeaderParse(file_.Data(), held, &info) != 0)
        return false;
    // In 90 kHz ticks: 1152 samples at 48000 Hz give 2160.
    frameDuration_ = (int64_t)info.samplesPerFrame * 90000 / info.sampleRate;
    return true;
}

bool AudioFileSource::Next(FeedSample* s)
{
    for (;;) {
        int64_t left = file_.End() - pos_;
        int n = left >= 4 ? AudioFrameLength(file_.Data() + (pos_ - file_.Base())) : 0;
        int64_t end = -1;
        if (n > 0 && left >= n)
            end = pos_ + n;
        else if (n == 0 && left >= 4)
            end = file_.End(); // no usable header here: what is held goes as one sample, as the loops skip it
        else if (file_.ReadMore(pos_))
            continue;
        else if (left > 0)
            end = file_.End(); // the end of the file cuts the last frame
        if (end < 0)
            return false;
        Take(pos_, end, ++frames_ * frameDuration_, s);
        pos_ = end;
        return true;
    }
}

ThreadedSource::~ThreadedSource()
{
    if (thread_) {
        // The flag is set before the semaphore is released, so a producer woken from its wait sees
        // it. The batches may be touched only once the thread has ended, and inner_ must still
        // exist to take the samples back.
        InterlockedExchange(&stop_, 1);
        ReleaseSemaphore(free_, 1, nullptr);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        // What the consumer had not taken yet.
        if (reading_ >= 0)
            for (int i = pos_; i < batches_[reading_].count; i++)
                inner_->Done(batches_[reading_].samples[i]);
        while (WaitForSingleObject(ready_, 0) == WAIT_OBJECT_0) {
            reading_ = (reading_ + 1) % kBatches;
            for (int i = 0; i < batches_[reading_].count; i++)
                inner_->Done(batches_[reading_].samples[i]);
        }
    }
    if (free_)
        CloseHandle(free_);
    if (ready_)
        CloseHandle(ready_);
}

bool ThreadedSource::Start()
{
    // All batches start out free, so the producer can run four batches ahead before the consumer
    // takes one.
    free_ = CreateSemaphoreA(nullptr, kBatches, kBatches, nullptr);
    ready_ = CreateSemaphoreA(nullptr, 0, kBatches, nullptr);
    if (!free_ || !ready_)
        return false;
    thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
    return thread_ != nullptr;
}

DWORD WINAPI ThreadedSource::Thread(void* arg)
{
    ThreadedSource* t = static_cast<ThreadedSource*>(arg);
    for (int b = 0;; b = (b + 1) % kBatches) {
        // Both sides walk the ring in the same order and a batch belongs to one side at a time, so
        // its contents need no lock.
        WaitForSingleObject(t->free_, INFINITE);
        if (t->stop_)
            return 0;
        Batch& batch = t->batches_[b];
        batch.count = 0;
        batch.last = false;
        while (batch.count < kBatchSize && !batch.last) {
            if (t->inner_->Next(&batch.samples[batch.count]))
                batch.count++;
            else
                batch.last = true;
        }
        ReleaseSemaphore(t->ready_, 1, nullptr);
        // With 64 samples the third batch is empty and carries only the end mark.
        if (batch.last)
            return 0;
    }
}

bool ThreadedSource::Next(FeedSample* s)
{
    while (!ended_) {
        if (reading_ >= 0 && pos_ < batches_[reading_].count) {
            *s = batches_[reading_].samples[pos_++];
            return true;
        }
        if (reading_ >= 0) {
            if (batches_[reading_].last) {
                ended_ = true;
                break;
            }
            ReleaseSemaphore(free_, 1, nullptr); // the batch is used up: the producer may fill it again
        }
        WaitForSingleObject(ready_, INFINITE);
        // The first call goes from -1 to batch 0. The loop then tests the new batch, which may be
        // empty.
        reading_ = (reading_ + 1) % kBatches;
        pos_ = 0;
    }
    return false;
}
