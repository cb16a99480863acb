/*
 * Queues samples and stream calls for a downstream input pin and delivers them in order, from a
 * worker thread or directly on the caller's thread. Entries go into queue_ under lock_, Pump
 * starts the delivery, TakeWork moves the next unit of work out, and Perform makes the downstream
 * call with the lock released. Delivery errors come back through lastResult_, which later Receive
 * calls return until EndFlush resets it. A flush needs BeginFlush before EndFlush, and EndFlush
 * waits for the worker to become idle.
 */
#include "dsbase/outputqueue.h"

#include "dsbase/unknown.h"

#include <vector>

DsOutputQueue::DsOutputQueue(IPin* inputPin, HRESULT* hr, const DsOutputQueueOptions& options)
    : pin_(inputPin), input_(nullptr), options_(options), thread_(nullptr), terminate_(false),
      flushing_(false), sendAnyway_(false), busy_(false), lastResult_(S_OK)
{
    if (options_.batchSize < 1)
        options_.batchSize = 1;
    idle_.Set();
    HRESULT result = S_OK;
    if (!pin_) {
        result = E_POINTER;
    } else {
        pin_->AddRef();
        if (FAILED(pin_->QueryInterface(IID_IMemInputPin, (void**)&input_)) || !input_) {
            input_ = nullptr;
            result = VFW_E_NO_TRANSPORT;
        }
    }
    if (SUCCEEDED(result)) {
        bool threaded = options_.useThread;
        // ReceiveCanBlock answers S_OK when the peer may block and S_FALSE when it does not, so
        // only a blocking peer gets a thread. With autoThread set, useThread has no effect.
        if (options_.autoThread)
            threaded = input_->ReceiveCanBlock() == S_OK;
        if (threaded) {
            DWORD id = 0;
            thread_ = CreateThread(nullptr, 0, ThreadStart, this, 0, &id);
            if (!thread_)
                result = E_OUTOFMEMORY;
            else
                SetThreadPriority(thread_, options_.priority);
        }
    }
    DsTrace("DsOutputQueue: created (%s), 0x%08lx", thread_ ? "thread" : "direct", result);
    // An error already stored by the caller is kept.
    if (hr && SUCCEEDED(*hr))
        *hr = result;
}

DsOutputQueue::~DsOutputQueue()
{
    if (thread_) {
        {
            DsAutoLock lock(&lock_);
            terminate_ = true;
        }
        wake_.Set();
        // The thread sees terminate_ only between deliveries, so this waits for a running
        // downstream call to return. Entries still queued are dropped, not delivered.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    DropQueued();
    if (input_)
        input_->Release();
    if (pin_)
        pin_->Release();
}

DWORD WINAPI DsOutputQueue::ThreadStart(LPVOID self)
{
    return static_cast<DsOutputQueue*>(self)->ThreadProc();
}

void DsOutputQueue::DropQueued()
{
    DsAutoLock lock(&lock_);
    for (Entry& e : queue_)
        if (e.sample)
            e.sample->Release();
    queue_.clear();
    // While a batch is being delivered, the worker itself reports idle afterwards.
    if (!busy_)
        idle_.Set();
}

// Moves one unit into work: a single control entry or a run of samples. With batchSize 4 and two
// samples before an end of stream, the first call takes both samples and the second the end of
// stream. With batchExact and no control entry behind them, the two samples stay queued unless
// force is set. The caller must hold lock_.
bool DsOutputQueue::TakeWork(std::deque<Entry>& work, bool force)
{
    if (queue_.empty())
        return false;
    if (queue_.front().kind != KindSample) {
        work.push_back(queue_.front());
        queue_.pop_front();
        return true;
    }
    // A batch: the samples at the head, up to the batch size.
    size_t samples = 0;
    bool controlBehind = false;
    for (const Entry& e : queue_) {
        if (e.kind != KindSample) {
            controlBehind = true;
            break;
        }
        if (++samples == (size_t)options_.batchSize)
            break;
    }
    if (options_.batchExact && samples < (size_t)options_.batchSize && !controlBehind && !force)
        return false;
    for (size_t i = 0; i < samples; ++i) {
        work.push_back(queue_.front());
        queue_.pop_front();
    }
    return true;
}

void DsOutputQueue::Perform(std::deque<Entry>& work)
{
    if (work.empty())
        return;
    if (work.front().kind == KindSample) {
        std::vector<IMediaSample*> batch;
        for (Entry& e : work)
            batch.push_back(e.sample);
        HRESULT hr;
        if (batch.size() == 1) {
            hr = input_->Receive(batch[0]);
        } else {
            long done = 0;
            hr = input_->ReceiveMultiple(batch.data(), (long)batch.size(), &done);
        }
        // The first failure sticks, and a success code other than S_OK is stored as S_FALSE, which
        // a later failure may still replace.
        if (hr != S_OK && SUCCEEDED(lastResult_))
            lastResult_ = FAILED(hr) ? hr : S_FALSE;
        // Gives back the references taken in ReceiveMultiple, whether or not the delivery
        // succeeded.
        for (IMediaSample* s : batch)
            s->Release();
    } else if (work.front().kind == KindEos) {
        pin_->EndOfStream();
    } else {
        const Entry& e = work.front();
        pin_->NewSegment(e.start, e.stop, e.rate);
    }
    work.clear();
}

DWORD DsOutputQueue::ThreadProc()
{
    std::deque<Entry> work;
    for (;;) {
        {
            DsAutoLock lock(&lock_);
            if (terminate_)
                break;
            bool force = sendAnyway_;
            if (!TakeWork(work, force)) {
                // Cleared only once nothing is left to take, so one SendAnyway drains the whole
                // queue, incomplete batches included.
                sendAnyway_ = false;
                busy_ = false;
                idle_.Set();
            } else {
                busy_ = true;
                idle_.Reset();
            }
        }
        if (work.empty()) {
            wake_.Wait();
            continue;
        }
        Perform(work);
    }
    return 0;
}

void DsOutputQueue::DeliverDirect(bool force)
{
    std::deque<Entry> work;
    for (;;) {
        {
            DsAutoLock lock(&lock_);
            if (!TakeWork(work, force))
                return;
        }
        Perform(work);
    }
}

HRESULT DsOutputQueue::Receive(IMediaSample* sample)
{
    long done = 0;
    return ReceiveMultiple(&sample, 1, &done);
}

// S_OK means queued, not delivered. Null samples are skipped and not counted in processed.
HRESULT DsOutputQueue::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    {
        DsAutoLock lock(&lock_);
        if (flushing_)
            return S_FALSE;
        if (lastResult_ != S_OK)
            return lastResult_;
        for (long i = 0; i < count; ++i) {
            if (!samples[i])
                continue;
            samples[i]->AddRef();
            queue_.push_back(Entry{KindSample, samples[i], 0, 0, 0.0});
            ++*processed;
        }
        idle_.Reset();
    }
    Pump(false);
    return S_OK;
}

// The force flag reaches only direct delivery; the worker goes by sendAnyway_ and by control
// entries behind the samples.
void DsOutputQueue::Pump(bool force)
{
    if (thread_)
        wake_.Set();
    else
        DeliverDirect(force);
}

void DsOutputQueue::QueueControl(const Entry& entry)
{
    {
        DsAutoLock lock(&lock_);
        if (flushing_)
            return;
        queue_.push_back(entry);
        idle_.Reset();
    }
    Pump(true);
}

void DsOutputQueue::EOS()
{
    QueueControl(Entry{KindEos, nullptr, 0, 0, 0.0});
}

void DsOutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    QueueControl(Entry{KindSegment, nullptr, start, stop, rate});
}

void DsOutputQueue::SendAnyway()
{
    {
        DsAutoLock lock(&lock_);
        sendAnyway_ = true;
    }
    Pump(true);
}

void DsOutputQueue::BeginFlush()
{
    {
        DsAutoLock lock(&lock_);
        // Set before the queue is emptied, so no new entry can slip in afterwards.
        flushing_ = true;
    }
    DropQueued();
    // Downstream first leaves a blocked Receive of our thread, so the queue becomes idle.
    pin_->BeginFlush();
}

void DsOutputQueue::EndFlush()
{
    // The wait comes before flushing_ is cleared, so no sample from before the flush is delivered
    // after the peer's EndFlush.
    if (thread_)
        idle_.Wait();
    {
        DsAutoLock lock(&lock_);
        flushing_ = false;
        lastResult_ = S_OK;
        sendAnyway_ = false;
    }
    pin_->EndFlush();
}

bool DsOutputQueue::IsIdle()
{
    DsAutoLock lock(&lock_);
    return queue_.empty() && !busy_;
}
