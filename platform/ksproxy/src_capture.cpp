/*
 * Turns the picture-control and video-decoder calls of a capture filter into property requests
 * that the KsFilter base sends to the device. Calls on IAMVideoProcAmp use one property set and
 * calls on IAMAnalogVideoDecoder the other; the class keeps no values of its own, so each read
 * asks the device again. A record is zeroed, given its value if there is one, passed to RecordGet
 * or RecordSet, and copied out only on success. GetRange also sends a basic-support request, whose
 * variable-length answer KsParseRange decodes with bounds checks.
 */
#include "face.h"

#include "ksproxy/ksproxy.h"

#include <new>
#include <string.h>

namespace
{

const GUID kProcAmpSet = {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP};
const GUID kDecoderSet = {STATIC_PROPSETID_VIDCAP_VIDEODECODER};

// The capture filter: the driver's eight streams as pins, its picture controls and its video decoder.
class CaptureFilter : public KsFilter, public IAMVideoProcAmp, public IAMAnalogVideoDecoder
{
  public:
    CaptureFilter(IUnknown* outer, HRESULT* hr)
        : KsFilter("QlCapture", outer, CLSID_QlCaptureFilter, QL_FILTER_CAPTURE, CLSID_QlCapturePage, hr)
    {
    }

    // The two added interfaces bring their own IUnknown bases, which the overrides inherited from
    // KsFilter do not cover, so the class has to declare them again.
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The cast selects the base whose method table belongs to the interface asked for; a plain
        // this would be ambiguous or point at the wrong table.
        if (IsEqualIID(riid, IID_IAMVideoProcAmp))
            return DsGetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMAnalogVideoDecoder))
            return DsGetInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
        return KsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // IAMVideoProcAmp: the property numbers are the driver's proc-amp ids.
    STDMETHODIMP GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* def, LONG* caps) override
    {
        if (!min || !max || !step || !def || !caps)
            return E_POINTER;
        // The ranges come with the driver's basic support; the capabilities with the value.
        KSPROPERTY_VIDEOPROCAMP_S request;
        // Zeroed whole, because everything after the header is sent to the device as instance
        // data.
        memset(&request, 0, sizeof(request));
        BYTE answer[512];
        ULONG got = 0;
        // Request takes the set and id separately, so only the part behind the KSPROPERTY header
        // is passed: 40 - 24 = 16 bytes.
        HRESULT hr = Request(KSPROPERTY_TYPE_BASICSUPPORT, kProcAmpSet, (ULONG)property,
                             (BYTE*)&request + sizeof(KSPROPERTY), sizeof(request) - sizeof(KSPROPERTY),
                             answer, sizeof(answer), &got);
        // Stays all zero when the request or the parsing fails, which gives the trace below
        // defined values to print.
        KsRange range = {0, 0, 0, 0};
        if (SUCCEEDED(hr))
            hr = KsParseRange(answer, got, &range);
        KSPROPERTY_VIDEOPROCAMP_S value;
        memset(&value, 0, sizeof(value));
        if (SUCCEEDED(hr))
            hr = RecordGet(kProcAmpSet, (ULONG)property, &value, sizeof(value));
        // The outputs are written together and only after both requests succeeded, so a failed
        // call leaves the caller's variables as they were.
        if (SUCCEEDED(hr)) {
            *min = range.min;
            *max = range.max;
            *step = range.step;
            *def = range.def;
            *caps = (LONG)value.Capabilities;
            hr = S_OK;
        }
        DsTrace("capture: GetRange %ld -> %ld..%ld step %ld default %ld 0x%08lx", property, range.min,
                range.max, range.step, range.def, hr);
        return hr;
    }
    STDMETHODIMP Set(LONG property, LONG value, LONG flags) override
    {
        KSPROPERTY_VIDEOPROCAMP_S s;
        memset(&s, 0, sizeof(s));
        s.Value = value;
        s.Flags = (ULONG)flags;
        // The result is handed back as it comes; unlike in Get, a success code other than S_OK is
        // not folded into S_OK.
        HRESULT hr = RecordSet(kProcAmpSet, (ULONG)property, &s, sizeof(s));
        DsTrace("capture: ProcAmp Set %ld = %ld flags %ld 0x%08lx", property, value, flags, hr);
        return hr;
    }
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override
    {
        if (!value || !flags)
            return E_POINTER;
        KSPROPERTY_VIDEOPROCAMP_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kProcAmpSet, (ULONG)property, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *value = s.Value;
            *flags = (LONG)s.Flags;
            hr = S_OK;
        }
        DsTrace("capture: ProcAmp Get %ld -> %ld 0x%08lx", property, s.Value, hr);
        return hr;
    }

    // IAMAnalogVideoDecoder
    STDMETHODIMP get_AvailableTVFormats(LONG* standards) override
    {
        if (!standards)
            return E_POINTER;
        KSPROPERTY_VIDEODECODER_CAPS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kDecoderSet, KSPROPERTY_VIDEODECODER_CAPS, &s, sizeof(s));
        if (SUCCEEDED(hr))
            *standards = (LONG)s.StandardsSupported;
        return Done("get_AvailableTVFormats", hr);
    }
    STDMETHODIMP put_TVFormat(LONG standard) override
    {
        return Done("put_TVFormat", DecoderSet(KSPROPERTY_VIDEODECODER_STANDARD, standard));
    }
    STDMETHODIMP get_TVFormat(LONG* standard) override
    {
        // No null check is needed here, since DecoderGet refuses a null pointer before it sends
        // anything. The other getters built on it rely on the same check.
        return Done("get_TVFormat", DecoderGet(KSPROPERTY_VIDEODECODER_STANDARD, standard));
    }
    STDMETHODIMP get_HorizontalLocked(LONG* locked) override
    {
        if (!locked)
            return E_POINTER;
        KSPROPERTY_VIDEODECODER_STATUS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kDecoderSet, KSPROPERTY_VIDEODECODER_STATUS, &s, sizeof(s));
        // Whatever nonzero value the driver reports becomes 1.
        if (SUCCEEDED(hr))
            *locked = s.SignalLocked ? 1 : 0;
        return Done("get_HorizontalLocked", hr);
    }
    STDMETHODIMP put_VCRHorizontalLocking(LONG on) override
    {
        return Done("put_VCRHorizontalLocking", DecoderSet(KSPROPERTY_VIDEODECODER_VCR_TIMING, on));
    }
    STDMETHODIMP get_VCRHorizontalLocking(LONG* on) override
    {
        return Done("get_VCRHorizontalLocking", DecoderGet(KSPROPERTY_VIDEODECODER_VCR_TIMING, on));
    }
    STDMETHODIMP get_NumberOfLines(LONG* lines) override
    {
        if (!lines)
            return E_POINTER;
        KSPROPERTY_VIDEODECODER_STATUS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kDecoderSet, KSPROPERTY_VIDEODECODER_STATUS, &s, sizeof(s));
        if (SUCCEEDED(hr))
            *lines = (LONG)s.NumberOfLines;
        return Done("get_NumberOfLines", hr);
    }
    STDMETHODIMP put_OutputEnable(LONG on) override
    {
        return Done("put_OutputEnable", DecoderSet(KSPROPERTY_VIDEODECODER_OUTPUT_ENABLE, on));
    }
    STDMETHODIMP get_OutputEnable(LONG* on) override
    {
        return Done("get_OutputEnable", DecoderGet(KSPROPERTY_VIDEODECODER_OUTPUT_ENABLE, on));
    }

  private:
    HRESULT DecoderSet(ULONG id, LONG value)
    {
        KSPROPERTY_VIDEODECODER_S s;
        memset(&s, 0, sizeof(s));
        s.Value = (ULONG)value;
        return RecordSet(kDecoderSet, id, &s, sizeof(s));
    }
    HRESULT DecoderGet(ULONG id, LONG* value)
    {
        if (!value)
            return E_POINTER;
        KSPROPERTY_VIDEODECODER_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kDecoderSet, id, &s, sizeof(s));
        if (SUCCEEDED(hr))
            *value = (LONG)s.Value;
        return hr;
    }
    // Common exit of the decoder methods: folds other success codes such as S_FALSE into S_OK,
    // traces the result under the method's name and returns it.
    static HRESULT Done(const char* what, HRESULT hr)
    {
        if (SUCCEEDED(hr))
            hr = S_OK;
        DsTrace("capture: %s 0x%08lx", what, hr);
        return hr;
    }
};

} // namespace

// Walks the member lists behind the description, keeping the first usable range and the first
// default. With a 40-byte description, a stepped range (16 header + 16 data) and a default (16 +
// 4), the offset goes 40, 56, 72, 88, 92. The caller's range is written only on success.
HRESULT KsParseRange(const BYTE* answer, ULONG size, KsRange* range)
{
    if (!answer || !range || size < sizeof(KSPROPERTY_DESCRIPTION))
        return E_FAIL;
    KSPROPERTY_DESCRIPTION d;
    memcpy(&d, answer, sizeof(d));
    if (d.DescriptionSize < sizeof(d))
        return E_FAIL;
    // The walk is held to the smaller of the size the driver claims and the bytes received: a
    // claim of 92 with 72 received ends at 72, and a second list then fails the header check.
    ULONG end = d.DescriptionSize < size ? d.DescriptionSize : size;
    ULONG at = sizeof(d);
    bool haveRange = false, haveDefault = false;
    KsRange r = {0, 0, 1, 0};
    for (ULONG list = 0; list < d.MembersListCount; ++list) {
        KSPROPERTY_MEMBERSHEADER h;
        // The offset never passes the end, so this unsigned subtraction cannot wrap: both sizes
        // were checked against the description above, and each later advance is checked first.
        if (end - at < sizeof(h))
            return E_FAIL;
        memcpy(&h, answer + at, sizeof(h));
        at += sizeof(h);
        // Multiplied in 64 bits, because 0x10000 members of 0x10000 bytes would come out as 0 in
        // 32 bits and pass the check below.
        ULONGLONG bytes = (ULONGLONG)h.MembersSize * h.MembersCount;
        if (bytes > end - at)
            return E_FAIL;
        const BYTE* member = answer + at;
        bool ranges =
            h.MembersFlags == KSPROPERTY_MEMBER_RANGES || h.MembersFlags == KSPROPERTY_MEMBER_STEPPEDRANGES;
        if (ranges && h.MembersCount >= 1 && !haveRange) {
            // Drivers publish a stepped range (delta, then the bounds) or the bare bounds.
            if (h.MembersSize >= sizeof(KSPROPERTY_STEPPING_LONG)) {
                // The member's size decides the layout, not the list's flag. This larger record
                // has to be tried first, as it would also satisfy the size test for bare bounds.
                KSPROPERTY_STEPPING_LONG s;
                memcpy(&s, member, sizeof(s));
                r.min = s.Bounds.SignedMinimum;
                r.max = s.Bounds.SignedMaximum;
                r.step = (LONG)s.SteppingDelta;
                haveRange = true;
            } else if (h.MembersSize >= sizeof(KSPROPERTY_BOUNDS_LONG)) {
                // Bare bounds carry no stepping, so the step keeps its initial value of 1.
                KSPROPERTY_BOUNDS_LONG b;
                memcpy(&b, member, sizeof(b));
                r.min = b.SignedMinimum;
                r.max = b.SignedMaximum;
                haveRange = true;
            }
        } else if (h.MembersFlags == KSPROPERTY_MEMBER_VALUES && (h.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT) &&
                   h.MembersCount >= 1 && h.MembersSize >= sizeof(LONG) && !haveDefault) {
            memcpy(&r.def, member, sizeof(LONG));
            haveDefault = true;
        }
        // Lists that were not used are stepped over too, by their declared size. The cast loses
        // nothing, since the count was just found to fit in what remains.
        at += (ULONG)bytes;
    }
    if (!haveRange || r.min > r.max)
        return E_FAIL;
    // Without a published default the minimum stands in: bounds of 0 to 255 give a default of 0.
    if (!haveDefault)
        r.def = r.min;
    *range = r;
    return S_OK;
}

// When the allocation fails the constructor never runs, so the error has to be stored here.
// Otherwise the constructor reports through hr, and a caller must check that as well as the
// pointer.
DsUnknown* CreateQlCapture(IUnknown* outer, HRESULT* hr)
{
    CaptureFilter* f = new (std::nothrow) CaptureFilter(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
