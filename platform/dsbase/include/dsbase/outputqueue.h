// An output queue between an output pin and the input pin it is connected to: samples, end-of-stream and
// new-segment calls go downstream in the order they were queued, either on a thread of the queue (so the
// filter's own thread never blocks on a slow peer) or directly on the caller's thread.
#pragma once

#include "dsbase/lock.h"

#include <dshow.h>

#include <deque>

struct DsOutputQueueOptions {
    // Decide the threading from the peer: a thread when its ReceiveCanBlock says S_OK.
    bool autoThread = true;
    // With autoThread off: true always uses a thread, false never.
    bool useThread = true;
    // Samples handed over in one ReceiveMultiple call.
    long batchSize = 1;
    // Hold samples back until a whole batch is queued (an end-of-stream, a new segment or SendAnyway
    // still lets a short batch go).
    bool batchExact = false;
    // Expected queue length; room for this many entries is kept ready.
    long listSize = 10;
    int priority = THREAD_PRIORITY_NORMAL;
};

class DsOutputQueue
{
  public:
    // inputPin: the connected downstream pin (held while the queue lives). hr receives a failure when the
    // pin has no IMemInputPin or the thread cannot start.
    DsOutputQueue(IPin* inputPin, HRESULT* hr, const DsOutputQueueOptions& options = DsOutputQueueOptions());
    // Ends the thread; queued entries not yet delivered are dropped (their samples released).
    ~DsOutputQueue();
    DsOutputQueue(const DsOutputQueue&) = delete;
    DsOutputQueue& operator=(const DsOutputQueue&) = delete;

    // Queues a sample; the queue takes its own reference, so the caller releases its one as usual.
    // S_FALSE while flushing; the failure of an earlier delivery is returned until the next flush.
    HRESULT Receive(IMediaSample* sample);
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed);
    void EOS();
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Drops what is queued and passes BeginFlush downstream at once; later samples are refused until
    // EndFlush, which waits until the queue is idle and then passes EndFlush downstream.
    void BeginFlush();
    void EndFlush();
    // Lets a short batch go now.
    void SendAnyway();

    bool IsThreaded() const { return thread_ != nullptr; }
    // True when nothing is queued or being delivered.
    bool IsIdle();
    // The result of the last delivery that failed since the last flush (S_OK when none).
    HRESULT LastResult() const { return lastResult_; }

  private:
    enum Kind { KindSample, KindEos, KindSegment };
    struct Entry {
        Kind kind;
        IMediaSample* sample;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        double rate;
    };

    static DWORD WINAPI ThreadStart(LPVOID self);
    DWORD ThreadProc();
    // Delivers queued entries on the caller's thread (direct mode); force lets a short batch go.
    void DeliverDirect(bool force);
    // Gets what is queued moving: wakes the thread, or in direct mode delivers it here.
    void Pump(bool force);
    // Queues end-of-stream or a new segment behind the samples, unless the queue is flushing.
    void QueueControl(const Entry& entry);
    // Takes the next unit of work under the lock: a batch of samples or one control entry.
    bool TakeWork(std::deque<Entry>& work, bool force);
    void Perform(std::deque<Entry>& work);
    void DropQueued();

    IPin* pin_;
    IMemInputPin* input_;
    DsOutputQueueOptions options_;
    DsCritSec lock_;
    std::deque<Entry> queue_;
    HANDLE thread_;
    DsEvent wake_;
    DsEvent idle_{true};
    volatile bool terminate_;
    volatile bool flushing_;
    volatile bool sendAnyway_;
    volatile bool busy_;
    volatile HRESULT lastResult_;
};
