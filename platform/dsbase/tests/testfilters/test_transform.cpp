/*
 * Implements a transform filter that copies each sample from input to output, leaving the first 4
 * bytes alone and XORing the rest with DSTEST_XOR. The media type methods hold the output to the
 * input's type, so Transform has only bytes to change. CreateTestTransform makes the filter;
 * CreatePins then adds its two pins.
 */
#include "classes.h"
#include "testfilters.h"

#include <new>
#include <string.h>

namespace
{

class TestTransform : public DsTransformFilter
{
  public:
    TestTransform(IUnknown* outer) : DsTransformFilter("TestTransform", outer, CLSID_DsTestTransform) {}

    HRESULT CreatePins() override
    {
        HRESULT hr = S_OK;
        // Both pin constructors get the address of hr, which is how a failure inside them can
        // reach the return value.
        input_ = new (std::nothrow) DsTransformInputPin("TestTransform.XForm In", this, &hr, L"XForm In");
        output_ = new (std::nothrow) DsTransformOutputPin("TestTransform.XForm Out", this, &hr, L"XForm Out");
        if (!input_ || !output_)
            return E_OUTOFMEMORY;
        // Deliveries go through an output queue, as the suite's worker-thread filters do (automatic
        // threading, batches of 1, a list of 10).
        output_->UseOutputQueue(DsOutputQueueOptions());
        // Seeking is the source's business.
        output_->PassPositionUpstream(input_);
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
        return DecideTestBuffers(allocator);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)))
            return E_UNEXPECTED;
        long len = in->GetActualDataLength();
        // Tested before the copy, so memcpy cannot run past the output buffer.
        if (len > out->GetSize())
            return S_FALSE;
        memcpy(dst, src, len);
        // Starting at 4 keeps the sequence number readable. A payload byte 0x01 becomes 0x5B, and
        // a second XOR would give 0x01 back.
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
    // On success *hr stays as the caller set it.
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
