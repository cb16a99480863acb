#include "snapfilter.h"

#include "snapservice.h"

#include <math.h>
#include <olectl.h>
#include <stdlib.h>
#include <string.h>
#include <uuids.h>

#include <new>

namespace
{

const double kUnitsPerSecond = 10000000.0;
// Times beyond this many 100 ns units do not fit the 64-bit fields.
const double kMostUnits = 9.2e18;

// Seconds as 100 ns units, truncated; false when the value is no number or does not fit.
bool SecondsToUnits(double seconds, LONGLONG* units)
{
    const double v = seconds * kUnitsPerSecond;
    if (!isfinite(v) || fabs(v) >= kMostUnits)
        return false;
    *units = (LONGLONG)v;
    return true;
}

// WIN.INI [Quartz] <key> as seconds of decimal text; the default when the text is no usable number.
LONGLONG ProfileSeconds(const char* key, const char* def)
{
    char text[64] = "";
    GetProfileStringA("Quartz", key, def, text, sizeof(text));
    LONGLONG units = 0;
    char* end = nullptr;
    const double seconds = strtod(text, &end);
    if (end != text && SecondsToUnits(seconds, &units))
        return units;
    SecondsToUnits(atof(def), &units);
    return units;
}

const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* mt)
{
    if (!IsEqualGUID(mt->formattype, FORMAT_VideoInfo) || !mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

// The bytes of a frame of the type: its rows, each padded to 4 bytes; 0 when the size is beyond a sample.
long FrameBytes(int width, int height)
{
    const LONGLONG bytes = (LONGLONG)SnapStride(width) * (height < 0 ? -(LONGLONG)height : height);
    return bytes > 0 && bytes <= 0x7FFFFFFF ? (long)bytes : 0;
}

} // namespace

CSnapFilter::CSnapFilter(IUnknown* outer, HRESULT* hr)
    : DsTransformFilter("Morvane Snapshot", outer, CLSID_SnapFilter), effect_(SNAP_EFFECT_NONE), effectStart_(0),
      effectLength_(0), width_(0), height_(0)
{
    effectStart_ = ProfileSeconds("EffectStart", "0.0");
    effectLength_ = ProfileSeconds("EffectLength", "5.0");
    SnapServiceAttach();
}

CSnapFilter::~CSnapFilter()
{
    SnapServiceDetach();
}

STDMETHODIMP CSnapFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_ISnapEffect))
        return DsGetInterface(static_cast<ISnapEffect*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return DsGetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (IsEqualIID(riid, IID_IPersistStream))
        return DsGetInterface(static_cast<IPersistStream*>(this), ppv);
    if (IsEqualIID(riid, IID_IPicture)) {
        // Asking for the picture puts the next frame on the clipboard. The filter has no picture object:
        // handing out another interface under this identifier would have the caller use it as one.
        SnapServiceRequest(SNAP_PENDING_CLIPBOARD);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return DsTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSnapFilter::CheckInputType(const DsMediaType* in)
{
    const VIDEOINFOHEADER* vih = VideoInfo(in);
    if (!vih)
        return E_INVALIDARG;
    if (!IsEqualGUID(in->majortype, MEDIATYPE_Video) || !IsEqualGUID(in->subtype, MEDIASUBTYPE_RGB24) ||
        vih->bmiHeader.biBitCount != 24)
        return E_FAIL;
    // A picture the frame fields and a sample can hold.
    if (vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biWidth > 0xFFFF || vih->bmiHeader.biHeight == 0 ||
        FrameBytes(vih->bmiHeader.biWidth, vih->bmiHeader.biHeight) == 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CSnapFilter::CheckTransform(const DsMediaType* in, const DsMediaType* out)
{
    return in->Equals(*out) ? S_OK : E_FAIL;
}

HRESULT CSnapFilter::GetMediaType(int position, DsMediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return out->Set(InputPin()->CurrentMediaType());
}

HRESULT CSnapFilter::SetMediaType(PIN_DIRECTION direction, const DsMediaType* mt)
{
    if (direction == PINDIR_INPUT)
        TakeGeometry(mt);
    return S_OK;
}

bool CSnapFilter::TakeGeometry(const AM_MEDIA_TYPE* mt)
{
    const VIDEOINFOHEADER* vih = VideoInfo(mt);
    if (!vih)
        return false;
    width_ = vih->bmiHeader.biWidth;
    height_ = vih->bmiHeader.biHeight;
    return true;
}

HRESULT CSnapFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    const long frame = FrameBytes(width_, height_);
    if (!allocator || !props || frame == 0)
        return E_FAIL;
    props->cBuffers = 1;
    props->cbBuffer = frame;
    if (props->cbAlign <= 0)
        props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < 1 || actual.cbBuffer < frame)
        return E_FAIL;
    return S_OK;
}

HRESULT CSnapFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)) || !src || !dst)
        return E_UNEXPECTED;

    // A new type on the sample brings its own picture size from here on.
    AM_MEDIA_TYPE* changed = nullptr;
    if (in->GetMediaType(&changed) == S_OK && changed) {
        DsMediaType mt(*changed);
        if (CheckInputType(&mt) == S_OK)
            TakeGeometry(changed);
    }

    const long valid = in->GetActualDataLength();
    const bool topDown = height_ < 0;
    const int height = topDown ? -height_ : height_;
    // Requests are served from the frame as it came in, before any effect.
    SnapServiceServe(SnapFrameOf(src, valid, width_, height), topDown);

    HRESULT hr = S_OK;
    const HRESULT sync = in->IsSyncPoint(), preroll = in->IsPreroll(), gap = in->IsDiscontinuity();
    if (valid < 0 || valid > out->GetSize()) {
        hr = S_FALSE; // the output buffer cannot hold the frame: it is not passed on
    } else if (FAILED(sync) || FAILED(preroll) || FAILED(gap)) {
        hr = E_UNEXPECTED;
    } else {
        memcpy(dst, src, valid);
        out->SetSyncPoint(sync == S_OK);
        out->SetPreroll(preroll == S_OK);
        out->SetDiscontinuity(gap == S_OK);
        if (changed)
            out->SetMediaType(changed);
        out->SetActualDataLength(valid);
        int effect;
        {
            DsAutoLock lock(&effectLock_);
            effect = effect_;
        }
        const SNAPFRAME frame = SnapFrameOf(dst, valid, width_, height);
        SnapApplyEffect(effect, dst, frame.width, frame.rows, frame.stride);
    }
    if (changed)
        DsDeleteMediaType(changed);
    return hr;
}

STDMETHODIMP CSnapFilter::GetEffect(int* number, double* start, double* length)
{
    if (!number || !start || !length)
        return E_POINTER;
    DsAutoLock lock(&effectLock_);
    *number = effect_;
    *start = effectStart_ / kUnitsPerSecond;
    *length = effectLength_ / kUnitsPerSecond;
    return S_OK;
}

STDMETHODIMP CSnapFilter::SetEffect(int number, double start, double length)
{
    // A time that does not fit 64 bits is taken as the nearest that does (no number as 0).
    auto units = [](double seconds) -> LONGLONG {
        LONGLONG v = 0;
        if (SecondsToUnits(seconds, &v) || isnan(seconds))
            return v;
        return seconds < 0 ? -(LONGLONG)kMostUnits : (LONGLONG)kMostUnits;
    };
    DsAutoLock lock(&effectLock_);
    effect_ = number;
    effectStart_ = units(start);
    effectLength_ = units(length);
    SetPersistDirty(true);
    return S_OK;
}

STDMETHODIMP CSnapFilter::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_SnapPage;
    return S_OK;
}

HRESULT CSnapFilter::ReadFromStream(IStream* stream)
{
    int32_t number = 0;
    LONGLONG start = 0, length = 0;
    HRESULT hr = ReadExact(stream, &number, sizeof(number));
    if (SUCCEEDED(hr))
        hr = ReadExact(stream, &start, sizeof(start));
    if (SUCCEEDED(hr))
        hr = ReadExact(stream, &length, sizeof(length));
    if (FAILED(hr))
        return hr; // a short stream changes nothing
    DsAutoLock lock(&effectLock_);
    effect_ = number;
    effectStart_ = start;
    effectLength_ = length;
    return S_OK;
}

HRESULT CSnapFilter::WriteToStream(IStream* stream)
{
    int32_t number;
    LONGLONG start, length;
    {
        DsAutoLock lock(&effectLock_);
        number = effect_;
        start = effectStart_;
        length = effectLength_;
    }
    // What a load reads, in the same order: a graph file written here loads again.
    ULONG written = 0;
    HRESULT hr = stream->Write(&number, sizeof(number), &written);
    if (SUCCEEDED(hr))
        hr = stream->Write(&start, sizeof(start), &written);
    if (SUCCEEDED(hr))
        hr = stream->Write(&length, sizeof(length), &written);
    return hr;
}

DsUnknown* CreateSnapFilter(IUnknown* outer, HRESULT* hr)
{
    CSnapFilter* filter = new (std::nothrow) CSnapFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}
