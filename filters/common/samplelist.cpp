/*
 * Queues sample pointers under lock_; a reference comes in through Add and leaves through Take,
 * while Peek lends the pointer without adding one.
 */
#include "filtercommon/samplelist.h"

SampleList::SampleList()
{
    InitializeCriticalSection(&lock_);
}

SampleList::~SampleList()
{
    // Must come first, because it still enters lock_.
    ReleaseAll();
    DeleteCriticalSection(&lock_);
}

void SampleList::Add(IMediaSample* sample)
{
    EnterCriticalSection(&lock_);
    samples_.push_back(sample);
    LeaveCriticalSection(&lock_);
}

IMediaSample* SampleList::Take()
{
    EnterCriticalSection(&lock_);
    IMediaSample* s = nullptr;
    if (!samples_.empty()) {
        s = samples_.front();
        samples_.pop_front();
    }
    LeaveCriticalSection(&lock_);
    return s;
}

IMediaSample* SampleList::Peek()
{
    EnterCriticalSection(&lock_);
    IMediaSample* s = samples_.empty() ? nullptr : samples_.front();
    LeaveCriticalSection(&lock_);
    return s;
}

int SampleList::Count()
{
    EnterCriticalSection(&lock_);
    int n = (int)samples_.size();
    LeaveCriticalSection(&lock_);
    return n;
}

void SampleList::ReleaseAll()
{
    // Take has left lock_ before Release runs, so the sample's own code is not called under the
    // lock.
    while (IMediaSample* s = Take())
        s->Release();
}
