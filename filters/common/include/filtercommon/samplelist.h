// The input samples a worker-thread filter holds for its worker, in arrival order, each with a reference of
// its own: the input pin's streaming thread adds them, the worker thread looks at and takes them.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <deque>

class SampleList
{
  public:
    SampleList();
    ~SampleList();
    SampleList(const SampleList&) = delete;
    SampleList& operator=(const SampleList&) = delete;

    // Takes over the caller's reference.
    void Add(IMediaSample* sample);
    // The oldest sample, taken out of the list (the reference goes with it); null when empty.
    IMediaSample* Take();
    // The oldest sample, left in the list; null when empty. Only the worker thread takes samples out, so the
    // sample stays valid on that thread.
    IMediaSample* Peek();
    int Count();
    void ReleaseAll();

  private:
    CRITICAL_SECTION lock_;
    std::deque<IMediaSample*> samples_;
};
