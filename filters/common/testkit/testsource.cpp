/*
 * Plays prepared samples through one output pin per spec, from a worker thread that walks a single
 * list merged by arrival. Pause or Run starts the thread and Stop ends it; the gate, the filter
 * state and the optional pacing hold it back, and wake_ makes it look at them again. It reports
 * through delivered_, drained_ and progress_, which the wait functions poll. The merged list
 * points into the pins' own specs, so the thread must be over before the pins are deleted.
 */
#include "filtertestkit.h"

#include <algorithm>
#include <new>
#include <string.h>

class TestSourceOutputPin : public DsOutputPin
{
  public:
    // Bases are built before members, so spec.name is still intact here when the base class gets
    // it; spec_ takes over the contents afterwards.
    TestSourceOutputPin(DsFilter* filter, DsCritSec* lock, HRESULT* hr, SourcePinSpec spec)
        : DsOutputPin("TestSource.Output", filter, lock, hr, spec.name.c_str()), spec_(std::move(spec))
    {
        // The longest sample sets the buffer size: lengths 188 and 2048 give 2048. A pin without
        // samples still asks for 1 byte.
        for (const TimedSample& s : spec_.samples)
            bufferSize_ = std::max(bufferSize_, (long)s.len);
        if (spec_.extra)
            spec_.extra->AddRef();
    }
    ~TestSourceOutputPin() override
    {
        if (spec_.extra)
            spec_.extra->Release();
    }

    HRESULT CheckMediaType(const DsMediaType* mt) override { return spec_.type.Equals(*mt) ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, DsMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        return mt->Set(spec_.type);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        ALLOCATOR_PROPERTIES want = {spec_.buffers, bufferSize_, 1, 0}, got;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        // The buffer count must match exactly because WaitBuffersBack counts on it: with spare
        // buffers it could succeed while the peer still held some.
        return got.cbBuffer >= bufferSize_ && got.cBuffers == spec_.buffers ? S_OK : E_FAIL;
    }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        // The extra object answers for its one interface in place of the pin.
        if (spec_.extra && spec_.extraIid && IsEqualIID(riid, *spec_.extraIid))
            return spec_.extra->QueryInterface(riid, ppv);
        return DsOutputPin::QueryPinInterface(riid, ppv);
    }

    const SourcePinSpec& Spec() const { return spec_; }

    // Takes every buffer but keptAtEnd, which is possible only once the peer has let go of the others, and
    // gives them back. False when the allocator goes away first (the graph stopped).
    bool WaitBuffersBack()
    {
        std::vector<IMediaSample*> taken;
        bool ok = true;
        // With 4 buffers and keptAtEnd 1, three are held at the same time. Releasing each one
        // before asking for the next could yield the same buffer three times and prove nothing.
        for (long i = 0; i < spec_.buffers - spec_.keptAtEnd && ok; ++i) {
            IMediaSample* s = nullptr;
            ok = SUCCEEDED(GetDeliveryBuffer(&s, nullptr, nullptr, 0)) && s;
            if (ok)
                taken.push_back(s);
        }
        for (IMediaSample* s : taken)
            s->Release();
        return ok;
    }

  private:
    SourcePinSpec spec_;
    long bufferSize_ = 1;
};

TestSource* TestSource::Create(std::vector<SourcePinSpec> pins, const Options& options)
{
    HRESULT hr = S_OK;
    TestSource* source = new (std::nothrow) TestSource(options, &hr);
    if (!source)
        return nullptr;
    for (SourcePinSpec& spec : pins) {
        // The spec is moved into the pin, so the merged list below has to point at the pin's copy.
        TestSourceOutputPin* pin = new (std::nothrow) TestSourceOutputPin(source, &source->lock_, &hr, std::move(spec));
        if (!pin) {
            hr = E_OUTOFMEMORY;
            break;
        }
        source->pins_.push_back(pin);
    }
    // Every pin's samples in the order of their arrival, the first pin first on a tie.
    for (size_t p = 0; p < source->pins_.size(); ++p)
        for (const TimedSample& s : source->pins_[p]->Spec().samples)
            source->order_.push_back(Item{(int)p, &s});
    // Stability keeps equal arrivals in the order they were appended: pin 0 with arrivals 0 and 90
    // and pin 1 with 0 and 45 give the pin sequence 0, 1, 1, 0.
    std::stable_sort(source->order_.begin(), source->order_.end(),
                     [](const Item& a, const Item& b) { return a.sample->arrival < b.sample->arrival; });
    source->total_ = (long)source->order_.size();
    source->NonDelegatingAddRef();
    if (FAILED(hr)) {
        source->NonDelegatingRelease();
        return nullptr;
    }
    return source;
}

TestSource::TestSource(const Options& options, HRESULT* hr)
    : DsFilter("TestSource", nullptr, &lock_, GUID_NULL), options_(options), thread_(nullptr), ending_(false),
      gate_(-1), delivered_(0), total_(0), drained_(false), error_(S_OK), paceStart_(0), paceOrigin_(0)
{
    if (options_.clock)
        options_.clock->AddRef();
}

TestSource::~TestSource()
{
    // The thread uses the pins and the clock, so it has to finish before either is let go.
    EndThread();
    for (TestSourceOutputPin* pin : pins_)
        delete pin;
    if (options_.clock)
        options_.clock->Release();
}

int TestSource::GetPinCount()
{
    return (int)pins_.size();
}

DsPin* TestSource::GetPin(int index)
{
    return index >= 0 && index < (int)pins_.size() ? pins_[index] : nullptr;
}

STDMETHODIMP TestSource::Pause()
{
    HRESULT hr = DsFilter::Pause();
    // StartThread does nothing while a thread handle exists, so going from pause to run continues
    // the same pass. The wake makes the thread look at the new state without waiting out its
    // timeout.
    if (SUCCEEDED(hr))
        StartThread();
    wake_.Set();
    return hr;
}

STDMETHODIMP TestSource::Run(REFERENCE_TIME start)
{
    HRESULT hr = DsFilter::Run(start);
    if (SUCCEEDED(hr))
        StartThread();
    wake_.Set();
    return hr;
}

STDMETHODIMP TestSource::Stop()
{
    // Set before the pins stop, so a thread whose last delivery returns during the stop sends no
    // end of stream.
    ending_ = true;
    wake_.Set();
    // The pins go inactive first: their allocators are decommitted, which frees a delivery waiting for a
    // buffer.
    HRESULT hr = DsFilter::Stop();
    EndThread();
    return hr;
}

void TestSource::SetGate(long count)
{
    // A gate of 3 lets the merged indexes 0 to 2 through, counted over all pins together; a
    // negative value removes the gate.
    gate_ = count;
    wake_.Set();
}

bool TestSource::WaitDelivered(long count, DWORD ms)
{
    DWORD begin = GetTickCount();
    while (delivered_ < count) {
        if (GetTickCount() - begin >= ms)
            return false;
        progress_.Wait(20);
    }
    return true;
}

bool TestSource::WaitDrained(DWORD ms)
{
    DWORD begin = GetTickCount();
    while (!drained_) {
        if (GetTickCount() - begin >= ms)
            return false;
        progress_.Wait(20);
    }
    return true;
}

void TestSource::StartThread()
{
    DsAutoLock lock(&lock_);
    // The handle stays set after the thread has run to its end, so another Run does not replay the
    // samples until Stop has cleared it. A new thread begins again at the first sample with its
    // counters reset.
    if (thread_)
        return;
    ending_ = false;
    delivered_ = 0;
    drained_ = false;
    error_ = S_OK;
    thread_ = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
}

void TestSource::EndThread()
{
    HANDLE t;
    {
        // The lock covers only taking the handle. Waiting with it held would hang if the thread
        // needed the same lock on its way out.
        DsAutoLock lock(&lock_);
        t = thread_;
        thread_ = nullptr;
    }
    if (!t)
        return;
    ending_ = true;
    wake_.Set();
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

DWORD WINAPI TestSource::ThreadStart(LPVOID self)
{
    static_cast<TestSource*>(self)->ThreadProc();
    return 0;
}

bool TestSource::MayDeliver(long index)
{
    if (gate_ >= 0 && index >= gate_)
        return false;
    return State() == State_Running || (State() == State_Paused && options_.deliverWhilePaused);
}

bool TestSource::WaitDue(const TimedSample& s)
{
    if (options_.speed <= 0)
        return !ending_;
    // At 90 ticks per millisecond, an arrival 180000 ticks after the origin is due after 2000 ms
    // at speed 1 and after 1000 ms at speed 2. A speed of 0 or less turns pacing off.
    DWORD due = (DWORD)((s.arrival - paceOrigin_) / 90.0 / options_.speed);
    for (;;) {
        if (ending_)
            return false;
        DWORD spent = GetTickCount() - paceStart_;
        if (spent >= due)
            return true;
        // A gate or state change can end this wait early; the loop then works out the remaining
        // time afresh.
        wake_.Wait(due - spent);
    }
}

void TestSource::ThreadProc()
{
    bool paced = false;
    for (long i = 0; i < total_ && !ending_; ++i) {
        while (!ending_ && !MayDeliver(i))
            wake_.Wait(50);
        if (ending_)
            break;
        TestSourceOutputPin* pin = pins_[order_[i].pin];
        const TimedSample& s = *order_[i].sample;
        // A pin that is not connected has nowhere to send its samples: they count as delivered.
        if (!pin->IsConnected()) {
            InterlockedIncrement(&delivered_);
            continue;
        }
        // Pacing counts from the first sample that is let through to a connected pin, so time
        // spent held back before it delays nothing. A later pause is not subtracted: samples that
        // fell due meanwhile follow at once.
        if (!paced) {
            paced = true;
            paceStart_ = GetTickCount();
            paceOrigin_ = s.arrival;
        }
        if (!WaitDue(s))
            break;
        IMediaSample* sample = nullptr;
        HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample)
            break; // the pin went inactive
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The copy relies on DecideBufferSize having refused buffers shorter than the longest
        // sample.
        memcpy(data, s.data, (size_t)s.len);
        sample->SetActualDataLength(s.len);
        sample->SetSyncPoint(TRUE);
        // A negative start leaves the sample without times, and a stop before the start sets the
        // start alone.
        if (s.start >= 0) {
            REFERENCE_TIME start = s.start, stop = s.stop;
            sample->SetTime(&start, stop >= start ? &stop : nullptr);
        }
        // The clock moves before delivery, so the peer already sees this sample's arrival time
        // while it receives it.
        if (options_.clock)
            options_.clock->Set(TicksToRefTime(s.arrival));
        hr = pin->Deliver(sample);
        sample->Release();
        // S_FALSE ends the pass as well, so error_ may hold a success code. delivered_ then stays
        // below total_, which also holds back the end of stream.
        if (hr != S_OK) {
            if (error_ == S_OK)
                error_ = hr;
            break;
        }
        InterlockedIncrement(&delivered_);
        progress_.Set();
    }
    // Reached with all samples counted, or at once when there are none.
    if (delivered_ == total_ && !ending_) {
        if (options_.endOfStream)
            for (TestSourceOutputPin* pin : pins_)
                if (pin->IsConnected())
                    pin->DeliverEndOfStream();
        bool back = true;
        // WaitBuffersBack stands first in the condition so that each connected pin is waited for
        // even after an earlier one failed.
        for (TestSourceOutputPin* pin : pins_)
            if (pin->IsConnected())
                back = pin->WaitBuffersBack() && back;
        drained_ = back;
    }
    progress_.Set();
}
