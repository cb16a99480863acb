/*
 * Renderer that records the sequence number and start time of each sample it accepts and checks
 * the payload byte by byte. The input pin passes samples and end of stream to the filter, which
 * stores them and signals events. Tests wait on those events from another thread and then read the
 * results. The records are guarded by their own lock, separate from the filter's, so recording a
 * sample does not need the filter lock. Going from stopped to paused starts a new recording.
 */
#include "classes.h"
#include "testfilters.h"

#include <evcode.h>
#include <new>
#include <string.h>
#include <vector>

namespace
{

class TestSink;

class SinkInputPin : public DsInputPin
{
  public:
    SinkInputPin(TestSink* filter, DsCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const DsMediaType* mt) override { return IsTestMediaType(mt) ? S_OK : S_FALSE; }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

  private:
    // Plain back pointer; the pin is a member of the sink and cannot outlive it.
    TestSink* sink_;
};

class TestSink : public DsFilter, public ITestSink, public IAMFilterMiscFlags
{
  public:
    TestSink(IUnknown* outer, HRESULT* hr)
        : DsFilter("TestSink", outer, &lock_, CLSID_DsTestSink), pin_(this, &lock_, hr), arrived_(true),
          ended_(true)
    {
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_ITestSink))
            return DsGetInterface(static_cast<ITestSink*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
            return DsGetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

    STDMETHODIMP Pause() override
    {
        DsAutoLock lock(&lock_);
        // Only a start from stopped clears the records; pausing a running graph keeps them. This
        // happens before the base class's Pause, so a new run's samples find empty lists.
        if (state_ == State_Stopped) {
            // Taken inside lock_; code that needs both locks must keep this order.
            DsAutoLock records(&recordLock_);
            seqs_.clear();
            starts_.clear();
            bad_ = 0;
            eos_ = 0;
            ended_.Reset();
        }
        return DsFilter::Pause();
    }

    // IAMFilterMiscFlags: the graph waits for this filter's EC_COMPLETE.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // ITestSink
    STDMETHODIMP GetReceived(long* count) override
    {
        DsAutoLock records(&recordLock_);
        *count = (long)seqs_.size();
        return S_OK;
    }
    STDMETHODIMP GetSample(long index, long* sequence, LONGLONG* start) override
    {
        DsAutoLock records(&recordLock_);
        if (index < 0 || index >= (long)seqs_.size())
            return E_INVALIDARG;
        *sequence = seqs_[index];
        *start = starts_[index];
        return S_OK;
    }
    STDMETHODIMP GetBadPayloads(long* count) override
    {
        *count = bad_;
        return S_OK;
    }
    STDMETHODIMP GetEndOfStreamCount(long* count) override
    {
        *count = eos_;
        return S_OK;
    }
    STDMETHODIMP WaitEndOfStream(DWORD ms) override { return ended_.Wait(ms) ? S_OK : S_FALSE; }
    // Succeeds at once if enough samples are already there, even with a zero timeout.
    STDMETHODIMP WaitSamples(long count, DWORD ms) override
    {
        DWORD begin = GetTickCount();
        for (;;) {
            {
                // Held only for the check, since Record needs this lock to add the samples being
                // waited for.
                DsAutoLock records(&recordLock_);
                if ((long)seqs_.size() >= count)
                    return S_OK;
            }
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 is 0x20, or 32 ms.
            if (GetTickCount() - begin >= ms)
                return S_FALSE;
            // Short waits make the count and the timeout be checked again at least about every 20
            // ms.
            arrived_.Wait(20);
        }
    }
    STDMETHODIMP SetExpectTransformed(long on) override
    {
        // XOR with 0 changes nothing, so the sink can also check a source connected without the
        // transform.
        xor_ = on ? DSTEST_XOR : 0;
        return S_OK;
    }

    void Record(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        long len = sample->GetActualDataLength();
        // Stays -1 in the records when the sample has no pointer or the wrong length.
        long seq = -1;
        bool good = SUCCEEDED(sample->GetPointer(&data)) && len == DSTEST_SAMPLE_BYTES;
        if (good) {
            memcpy(&seq, data, 4);
            // The first four bytes hold the plain sequence number; only the rest is XORed. With
            // sequence 300 and xor_ 0, byte 4 must be the low byte of 304, which is 48.
            for (int i = 4; i < len && good; ++i)
                good = data[i] == (BYTE)((seq + i) ^ xor_);
        }
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        DsAutoLock records(&recordLock_);
        // Bad samples are recorded too, and both lists grow under one lock, so an index always
        // refers to the same sample in each.
        seqs_.push_back(seq);
        starts_.push_back(start);
        if (!good)
            ++bad_;
        arrived_.Set();
    }
    void Ended()
    {
        // Counted before the event is set, so a thread woken by WaitEndOfStream sees the new
        // count.
        ++eos_;
        ended_.Set();
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

  private:
    // Declared before pin_, which receives its address on construction.
    DsCritSec lock_;
    SinkInputPin pin_;
    DsCritSec recordLock_;
    std::vector<long> seqs_;
    std::vector<LONGLONG> starts_;
    volatile long bad_ = 0;
    volatile long eos_ = 0;
    BYTE xor_ = DSTEST_XOR;
    DsEvent arrived_;
    DsEvent ended_;
};

// Defined after TestSink because converting the pointer to the base filter needs the complete
// class.
SinkInputPin::SinkInputPin(TestSink* filter, DsCritSec* lock, HRESULT* hr)
    : DsInputPin("TestSink.Input", filter, lock, hr, L"Input"), sink_(filter)
{
}

STDMETHODIMP SinkInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = DsInputPin::Receive(sample);
    // Any result but S_OK, including success codes such as S_FALSE, means the base did not take
    // the sample, so it is not recorded.
    if (hr != S_OK)
        return hr;
    sink_->Record(sample);
    return S_OK;
}

STDMETHODIMP SinkInputPin::EndOfStream()
{
    HRESULT hr = DsInputPin::EndOfStream();
    if (hr != S_OK)
        return hr;
    sink_->Ended();
    return S_OK;
}

} // namespace

DsUnknown* CreateTestSink(IUnknown* outer, HRESULT* hr)
{
    TestSink* f = new (std::nothrow) TestSink(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
