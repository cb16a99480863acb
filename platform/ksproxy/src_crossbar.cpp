/*
 * Answers IAMCrossbar by turning its calls into requests on the driver's crossbar property set. A
 * method zeroes a record, fills in the pin indexes and hands it to RecordGet or RecordSet of
 * KsFilter, which write the KSPROPERTY header at its start and send the rest along as instance
 * data; an answer comes back in the same record. No count or route is cached here, so a caller
 * reads what the device says at that moment. Route asks CanRoute first.
 */
#include "face.h"

#include "ksproxy/ksproxy.h"

#include <new>
#include <string.h>

namespace
{

const GUID kCrossbarSet = {STATIC_PROPSETID_VIDCAP_CROSSBAR};

// The crossbar filter: the video and audio inputs of the card and the decoder outputs they are routed to.
// Input and output pins are counted separately, as the driver counts them.
class CrossbarFilter : public KsFilter, public IAMCrossbar
{
  public:
    CrossbarFilter(IUnknown* outer, HRESULT* hr)
        : KsFilter("QlCrossbar", outer, CLSID_QlCrossbarFilter, QL_FILTER_CROSSBAR, CLSID_QlCrossbarPage, hr)
    {
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The cast picks the IAMCrossbar base within the object; a plain this would hand out the
        // wrong method table.
        if (IsEqualIID(riid, IID_IAMCrossbar))
            return DsGetInterface(static_cast<IAMCrossbar*>(this), ppv);
        return KsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP get_PinCounts(LONG* outputs, LONG* inputs) override
    {
        if (!outputs || !inputs)
            return E_POINTER;
        KSPROPERTY_CROSSBAR_CAPS_S s;
        // The trace below prints from the record even when the request fails, so its fields need
        // defined values.
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kCrossbarSet, KSPROPERTY_CROSSBAR_CAPS, &s, sizeof(s));
        // RecordGet fails an answer shorter than the record, so both counts are filled here. On
        // failure the caller's variables stay untouched.
        if (SUCCEEDED(hr)) {
            *outputs = (LONG)s.NumberOfOutputs;
            *inputs = (LONG)s.NumberOfInputs;
            hr = S_OK;
        }
        DsTrace("crossbar: get_PinCounts -> %lu out %lu in 0x%08lx", s.NumberOfOutputs, s.NumberOfInputs, hr);
        return hr;
    }

    STDMETHODIMP CanRoute(LONG output, LONG input) override
    {
        KSPROPERTY_CROSSBAR_ROUTE_S s;
        memset(&s, 0, sizeof(s));
        // The index is not checked here: -1 goes out as 0xFFFFFFFF and the device has to judge it.
        s.IndexOutputPin = (ULONG)output;
        s.IndexInputPin = (ULONG)input;
        HRESULT hr = RecordGet(kCrossbarSet, KSPROPERTY_CROSSBAR_CAN_ROUTE, &s, sizeof(s));
        // S_FALSE is a success code too, so a caller must compare with S_OK; SUCCEEDED would
        // accept an impossible route.
        if (SUCCEEDED(hr))
            hr = s.CanRoute ? S_OK : S_FALSE;
        DsTrace("crossbar: CanRoute %ld <- %ld 0x%08lx", output, input, hr);
        return hr;
    }

    // The driver answers an impossible route with success and leaves the old one, so the route is asked
    // first and refused here.
    STDMETHODIMP Route(LONG output, LONG input) override
    {
        HRESULT hr = CanRoute(output, input);
        // A failure of the query itself passes through unchanged, and no set request is sent.
        if (hr == S_FALSE)
            hr = E_INVALIDARG;
        if (hr == S_OK) {
            KSPROPERTY_CROSSBAR_ROUTE_S s;
            memset(&s, 0, sizeof(s));
            s.IndexOutputPin = (ULONG)output;
            s.IndexInputPin = (ULONG)input;
            hr = RecordSet(kCrossbarSet, KSPROPERTY_CROSSBAR_ROUTE, &s, sizeof(s));
            if (SUCCEEDED(hr))
                hr = S_OK;
        }
        DsTrace("crossbar: Route %ld <- %ld 0x%08lx", output, input, hr);
        return hr;
    }

    STDMETHODIMP get_IsRoutedTo(LONG output, LONG* input) override
    {
        if (!input)
            return E_POINTER;
        KSPROPERTY_CROSSBAR_ROUTE_S s;
        memset(&s, 0, sizeof(s));
        // Only the output is given; the input index is the answer.
        s.IndexOutputPin = (ULONG)output;
        HRESULT hr = RecordGet(kCrossbarSet, KSPROPERTY_CROSSBAR_ROUTE, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            // -1: the output has no input routed to it.
            *input = (LONG)s.IndexInputPin;
            hr = S_OK;
        }
        DsTrace("crossbar: get_IsRoutedTo %ld -> %ld 0x%08lx", output, (LONG)s.IndexInputPin, hr);
        return hr;
    }

    STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override
    {
        if (!related || !type)
            return E_POINTER;
        KSPROPERTY_CROSSBAR_PININFO_S s;
        memset(&s, 0, sizeof(s));
        // The direction selects which of the two countings the index belongs to: index 0 names one
        // pin as an input and another as an output.
        s.Direction = isInput ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
        s.Index = (ULONG)index;
        HRESULT hr = RecordGet(kCrossbarSet, KSPROPERTY_CROSSBAR_PININFO, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *related = (LONG)s.RelatedPinIndex;
            *type = (LONG)s.PinType;
            hr = S_OK;
        }
        DsTrace("crossbar: get_CrossbarPinInfo %s %ld -> type 0x%lx related %ld 0x%08lx",
                isInput ? "in" : "out", index, s.PinType, (LONG)s.RelatedPinIndex, hr);
        return hr;
    }
};

} // namespace

DsUnknown* CreateQlCrossbar(IUnknown* outer, HRESULT* hr)
{
    // The constructor reports a failure through hr and the object is returned all the same, so the
    // caller must look at hr as well as the pointer.
    CrossbarFilter* f = new (std::nothrow) CrossbarFilter(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
