#include "classes.h"
#include "testfilters.h"

#include <new>
#include <string.h>

namespace {

// The output pin delivers through an output queue while active, as the suite's worker-thread filters do.
class QueuedOutputPin : public DsTransformOutputPin {
public:
    QueuedOutputPin(DsTransformFilter* filter, HRESULT* hr)
        : DsTransformOutputPin("TestTransform.XForm Out", filter, hr, L"XForm Out")
    {
    }
    ~QueuedOutputPin() override { delete queue_; }

    HRESULT Active() override
    {
        HRESULT hr = DsTransformOutputPin::Active();
        if (FAILED(hr))
            return hr;
        if (!queue_) {
            DsOutputQueueOptions options;  // automatic threading, batches of 1, a list of 10
            queue_ = new (std::nothrow) DsOutputQueue(GetConnected(), &hr, options);
            if (!queue_)
                return E_OUTOFMEMORY;
        }
        return hr;
    }
    HRESULT Inactive() override
    {
        delete queue_;
        queue_ = nullptr;
        return DsTransformOutputPin::Inactive();
    }
    HRESULT Deliver(IMediaSample* sample) override { return queue_ ? queue_->Receive(sample) : S_FALSE; }
    HRESULT DeliverEndOfStream() override
    {
        if (queue_)
            queue_->EOS();
        return S_OK;
    }
    HRESULT DeliverBeginFlush() override
    {
        if (queue_)
            queue_->BeginFlush();
        return S_OK;
    }
    HRESULT DeliverEndFlush() override
    {
        if (queue_)
            queue_->EndFlush();
        return S_OK;
    }
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        if (queue_)
            queue_->NewSegment(start, stop, rate);
        return S_OK;
    }

private:
    DsOutputQueue* queue_ = nullptr;
};

class TestTransform : public DsTransformFilter {
public:
    TestTransform(IUnknown* outer) : DsTransformFilter("TestTransform", outer, CLSID_DsTestTransform) {}

    HRESULT CreatePins() override
    {
        HRESULT hr = S_OK;
        input_ = new (std::nothrow) DsTransformInputPin("TestTransform.XForm In", this, &hr, L"XForm In");
        output_ = new (std::nothrow) QueuedOutputPin(this, &hr);
        if (!input_ || !output_)
            return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT CheckInputType(const DsMediaType* in) override { return IsTestMediaType(in) ? S_OK : S_FALSE; }
    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override
    {
        return in->Equals(*out) ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, DsMediaType* out) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *out = InputPin()->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        ALLOCATOR_PROPERTIES want = {4, DSTEST_SAMPLE_BYTES, 1, 0}, got;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= DSTEST_SAMPLE_BYTES ? S_OK : E_FAIL;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)))
            return E_UNEXPECTED;
        long len = in->GetActualDataLength();
        if (len > out->GetSize())
            return S_FALSE;
        memcpy(dst, src, len);
        for (long i = 4; i < len; ++i)
            dst[i] ^= DSTEST_XOR;
        out->SetActualDataLength(len);
        return S_OK;
    }
};

} // namespace

DsUnknown* CreateTestTransform(IUnknown* outer, HRESULT* hr)
{
    TestTransform* f = new (std::nothrow) TestTransform(outer);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
