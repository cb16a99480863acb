/*
 * Source filter that produces a numbered series of samples with a predictable payload, so a sink
 * can check order, timing and content. The filter holds the sample count, which the stream
 * consults for every buffer and for its duration. The property page sets that count through
 * ITestSource and finds its own class through the filter's ISpecifyPropertyPages. The stream
 * offers just one media type and answers seeking calls only as far as duration, format and rate
 * need.
 */
#include "classes.h"
#include "testfilters.h"

#include <new>
#include <string.h>

namespace
{

class TestSource;

// The stream tells its length in media time, so filters downstream can pass seeking requests up to it.
class TestStream : public DsSourceStream, public IMediaSeeking
{
  public:
    TestStream(HRESULT* hr, TestSource* filter);

    // Both base classes bring in IUnknown, so these three overrides send every call to the one
    // implementation in DsSourceStream.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return DsSourceStream::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DsSourceStream::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DsSourceStream::Release(); }
    // Adds seeking to the interfaces of the pin; the rest is left to the base.
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IMediaSeeking))
            return DsGetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return DsSourceStream::QueryPinInterface(riid, ppv);
    }

    // Duration is the only capability announced, which is why the positioning calls below return
    // E_NOTIMPL.
    STDMETHODIMP GetCapabilities(DWORD* caps) override { return (*caps = AM_SEEKING_CanGetDuration), S_OK; }
    STDMETHODIMP CheckCapabilities(DWORD* caps) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID* f) override
    {
        return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override { return (*f = TIME_FORMAT_MEDIA_TIME), S_OK; }
    STDMETHODIMP GetTimeFormat(GUID* f) override { return (*f = TIME_FORMAT_MEDIA_TIME), S_OK; }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    STDMETHODIMP SetTimeFormat(const GUID* f) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(LONGLONG* d) override;
    STDMETHODIMP GetStopPosition(LONGLONG* s) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double* r) override { return (*r = 1.0), S_OK; }
    STDMETHODIMP GetPreroll(LONGLONG* p) override { return (*p = 0), S_OK; }

    HRESULT CheckMediaType(const DsMediaType* mt) override { return IsTestMediaType(mt) ? S_OK : S_FALSE; }
    // Position 0 is the only type. Position 1 and above end the enumeration with a success code,
    // while a negative position is an error.
    HRESULT GetMediaType(int position, DsMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        MakeTestMediaType(mt);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        return DecideTestBuffers(allocator);
    }
    HRESULT OnThreadStartPlay() override
    {
        // Each play starts again at sequence 0, in line with the new segment that starts at time
        // 0.
        next_ = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override;

  private:
    TestSource* owner_;
    long next_ = 0;
};

class TestSource : public DsSourceFilter, public ITestSource
{
  public:
    TestSource(IUnknown* outer, HRESULT* hr) : DsSourceFilter("TestSource", outer, CLSID_DsTestSource)
    {
        pages_.owner = this;
        stream_ = new (std::nothrow) TestStream(hr, this);
        // An error already reported in hr is kept.
        if (!stream_ && SUCCEEDED(*hr))
            *hr = E_OUTOFMEMORY;
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_ITestSource))
            return DsGetInterface(static_cast<ITestSource*>(this), ppv);
        if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
            return DsGetInterface(static_cast<ISpecifyPropertyPages*>(&pages_), ppv);
        return DsSourceFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Takes effect during play, since FillBuffer reads the count again for each sample. A negative
    // count makes the stream endless.
    STDMETHODIMP SetCount(long count) override
    {
        count_ = count;
        return S_OK;
    }
    STDMETHODIMP GetCount(long* count) override
    {
        if (!count)
            return E_POINTER;
        *count = count_;
        return S_OK;
    }
    long Count() const { return count_; }

  private:
    // The one page of the source, as ISpecifyPropertyPages hands it to a property frame.
    struct Pages : public ISpecifyPropertyPages {
        TestSource* owner = nullptr;
        TestSource* Owner() { return owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return Owner()->GetOwner()->QueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->GetOwner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->GetOwner()->Release(); }
        STDMETHODIMP GetPages(CAUUID* pages) override
        {
            if (!pages)
                return E_POINTER;
            pages->cElems = 1;
            // The caller frees the array with CoTaskMemFree, so it must come from the COM
            // allocator.
            pages->pElems = (GUID*)CoTaskMemAlloc(sizeof(GUID));
            if (!pages->pElems)
                return E_OUTOFMEMORY;
            pages->pElems[0] = CLSID_DsTestPage;
            return S_OK;
        }
    };

    TestStream* stream_;
    Pages pages_;
    // Written by the page's or test's thread and read by the streaming thread. The initial 10 is
    // what the page shows for a new source.
    volatile long count_ = 10;
};

// Defined after TestSource because passing the filter to the base constructor needs the complete
// class.
TestStream::TestStream(HRESULT* hr, TestSource* filter)
    : DsSourceStream("TestSource.Output", hr, filter, L"Output"), owner_(filter)
{
}

// The count is widened to 64 bits before the multiplication, so a large count does not overflow a
// 32-bit long. A count of 10 gives ten time steps.
STDMETHODIMP TestStream::GetDuration(LONGLONG* d)
{
    if (!d)
        return E_POINTER;
    *d = (LONGLONG)owner_->Count() * DSTEST_TIME_STEP;
    return S_OK;
}

HRESULT TestStream::FillBuffer(IMediaSample* sample)
{
    long count = owner_->Count();
    // S_FALSE ends the stream. With a count of 10, samples 0 to 9 are sent and the call that finds
    // next_ at 10 stops; a count of 0 stops at once.
    if (count >= 0 && next_ >= count)
        return S_FALSE;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // Advanced only after the buffer pointer was obtained, so a failure does not skip a number.
    long seq = next_++;
    memcpy(data, &seq, 4);
    // Bytes 0 to 3 hold the sequence number, and each later byte is the low byte of sequence plus
    // position: sequence 254 at byte 4 gives 258, stored as 2. TestSink::Record expects this same
    // pattern, so both must change together.
    for (int i = 4; i < DSTEST_SAMPLE_BYTES; ++i)
        data[i] = (BYTE)(seq + i);
    sample->SetActualDataLength(DSTEST_SAMPLE_BYTES);
    // Each sample stops where the next one starts: sequence 3 runs from 3 to 4 time steps. The
    // cast keeps the product in 64 bits.
    REFERENCE_TIME start = (REFERENCE_TIME)seq * DSTEST_TIME_STEP, stop = start + DSTEST_TIME_STEP;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // Only the first sample of a play is marked as a break in the stream.
    sample->SetDiscontinuity(seq == 0);
    return S_OK;
}

} // namespace

// If the allocation fails, the result is null and hr carries the error; otherwise hr keeps what
// the constructors reported.
DsUnknown* CreateTestSource(IUnknown* outer, HRESULT* hr)
{
    TestSource* f = new (std::nothrow) TestSource(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
