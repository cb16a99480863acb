#include "face.h"

#include <evcode.h>
#include <new>
#include <string.h>
#include <vfwmsgs.h>

namespace
{

// Bounds on what the device may describe and what a caller may send along with a request; the largest real
// request, the I2C record of the peripheral set, carries 12,016 bytes of instance data.
const LONG kMaxPins = 64;
const ULONG kMaxInstanceBytes = 1u << 20;

} // namespace

KsFilter::KsFilter(const char* name, IUnknown* outer, REFCLSID clsid, QL_FILTER kind, REFCLSID page,
                   HRESULT* hr)
    : DsFilter(name, outer, &filterLock_, clsid), device_(nullptr), kind_(kind), page_(page), endedInputs_(0),
      completeOnRun_(false)
{
    if (FAILED(*hr))
        return;
    HRESULT opened = QlDeviceOpen(&device_);
    if (FAILED(opened) || !device_) {
        // No card: the device enumerator's moniker does not bind, so the programs see the device as absent.
        DsTrace("%s: no device 0x%08lx", name, opened);
        device_ = nullptr;
        *hr = FAILED(opened) ? opened : E_FAIL;
        return;
    }
    LONG count = device_->PinCount(kind);
    if (count < 0 || count > kMaxPins) {
        *hr = E_UNEXPECTED;
        return;
    }
    for (LONG i = 0; i < count && SUCCEEDED(*hr); ++i) {
        QL_PIN_INFO info;
        memset(&info, 0, sizeof(info));
        HRESULT got = device_->PinInfo(kind, i, &info);
        if (FAILED(got)) {
            *hr = got;
            break;
        }
        info.name[ARRAYSIZE(info.name) - 1] = 0;
        KsPinLink* link = nullptr;
        DsPin* pin = CreateKsPin(this, &filterLock_, i, info, hr, &link);
        if (!pin) {
            if (SUCCEEDED(*hr))
                *hr = E_OUTOFMEMORY;
            break;
        }
        pins_.push_back(pin);
        links_.push_back(link);
    }
    DsTrace("%s: %ld pins 0x%08lx", name, count, *hr);
}

KsFilter::~KsFilter()
{
    for (DsPin* pin : pins_)
        delete pin;
    if (device_)
        device_->Release();
}

STDMETHODIMP KsFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IKsPropertySet))
        return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
    if (IsEqualIID(riid, IID_IKsControl))
        return DsGetInterface(static_cast<IKsControl*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return DsGetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return DsFilter::NonDelegatingQueryInterface(riid, ppv);
}

int KsFilter::GetPinCount()
{
    return (int)pins_.size();
}

DsPin* KsFilter::GetPin(int index)
{
    if (index < 0 || index >= (int)pins_.size())
        return nullptr;
    return pins_[index];
}

STDMETHODIMP KsFilter::Stop()
{
    DsAutoLock lock(&filterLock_);
    {
        DsAutoLock complete(&completeLock_);
        completeOnRun_ = false;
    }
    return DsFilter::Stop();
}

STDMETHODIMP KsFilter::Run(REFERENCE_TIME start)
{
    DsAutoLock lock(&filterLock_);
    HRESULT hr = DsFilter::Run(start);
    if (FAILED(hr))
        return hr;
    DsAutoLock complete(&completeLock_);
    if (completeOnRun_) {
        completeOnRun_ = false;
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return hr;
}

STDMETHODIMP KsFilter::Pause()
{
    DsAutoLock lock(&filterLock_);
    FILTER_STATE old = state_;
    if (old == State_Stopped)
        endedInputs_ = 0;
    HRESULT hr = DsFilter::Pause();
    if (FAILED(hr)) {
        // The base stops at the first pin that refuses and stays stopped, so a later Stop would not reach
        // the pins that had opened their streams already.
        for (KsPinLink* link : links_)
            link->Deactivate();
        return hr;
    }
    if (old == State_Running) {
        for (KsPinLink* link : links_)
            link->PauseFromRun();
    }
    return hr;
}

STDMETHODIMP KsFilter::GetState(DWORD timeoutMs, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    // A live source produces nothing while paused; the graph must not wait for its data before running.
    if (state_ == State_Paused) {
        for (KsPinLink* link : links_) {
            if (link->DeliversData())
                return VFW_S_CANT_CUE;
        }
    }
    return S_OK;
}

HRESULT KsFilter::Request(ULONG flags, REFGUID set, ULONG id, const void* instance, ULONG instanceLen,
                          void* data, ULONG dataLen, ULONG* returned)
{
    if (returned)
        *returned = 0;
    if (!device_)
        return E_UNEXPECTED;
    if ((instanceLen && !instance) || (dataLen && !data))
        return E_POINTER;
    if (instanceLen > kMaxInstanceBytes)
        return E_INVALIDARG;
    ULONG total = (ULONG)sizeof(KSPROPERTY) + instanceLen;
    BYTE* request = new (std::nothrow) BYTE[total];
    if (!request)
        return E_OUTOFMEMORY;
    KSPROPERTY* property = reinterpret_cast<KSPROPERTY*>(request);
    memset(property, 0, sizeof(KSPROPERTY));
    property->Set = set;
    property->Id = id;
    property->Flags = flags;
    if (instanceLen)
        memcpy(request + sizeof(KSPROPERTY), instance, instanceLen);
    ULONG got = 0;
    HRESULT hr = device_->KsProperty(kind_, property, total, data, dataLen, &got);
    delete[] request;
    // A device that claims more than the buffer holds is not believed.
    if (SUCCEEDED(hr) && got > dataLen)
        got = dataLen;
    if (returned)
        *returned = got;
    return hr;
}

HRESULT KsFilter::RecordRequest(ULONG flags, REFGUID set, ULONG id, void* record, ULONG size, ULONG* returned)
{
    if (!record || size < sizeof(KSPROPERTY))
        return E_POINTER;
    KSPROPERTY* header = static_cast<KSPROPERTY*>(record);
    memset(header, 0, sizeof(KSPROPERTY));
    header->Set = set;
    header->Id = id;
    header->Flags = flags;
    return Request(flags, set, id, (BYTE*)record + sizeof(KSPROPERTY), size - (ULONG)sizeof(KSPROPERTY),
                   record, size, returned);
}

HRESULT KsFilter::RecordGet(REFGUID set, ULONG id, void* record, ULONG size)
{
    ULONG got = 0;
    HRESULT hr = RecordRequest(KSPROPERTY_TYPE_GET, set, id, record, size, &got);
    // The values lie behind the header: a shorter answer left them unset.
    if (SUCCEEDED(hr) && got < size)
        hr = E_FAIL;
    return hr;
}

HRESULT KsFilter::RecordSet(REFGUID set, ULONG id, void* record, ULONG size)
{
    return RecordRequest(KSPROPERTY_TYPE_SET, set, id, record, size, nullptr);
}

STDMETHODIMP KsFilter::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLen, LPVOID data,
                           DWORD dataLen)
{
    HRESULT hr = Request(KSPROPERTY_TYPE_SET, set, id, instance, instanceLen, data, dataLen, nullptr);
    DsTrace("%s: IKsPropertySet::Set id %lu instance %lu data %lu 0x%08lx", ObjectName(), id, instanceLen,
            dataLen, hr);
    return hr;
}

STDMETHODIMP KsFilter::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLen, LPVOID data,
                           DWORD dataLen, DWORD* returned)
{
    if (!returned)
        return E_POINTER;
    ULONG got = 0;
    HRESULT hr = Request(KSPROPERTY_TYPE_GET, set, id, instance, instanceLen, data, dataLen, &got);
    *returned = got;
    DsTrace("%s: IKsPropertySet::Get id %lu instance %lu data %lu -> %lu 0x%08lx", ObjectName(), id,
            instanceLen, dataLen, got, hr);
    return hr;
}

STDMETHODIMP KsFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support)
{
    if (!support)
        return E_POINTER;
    *support = 0;
    // A basic-support request with room for the access flags alone asks for just them.
    ULONG access = 0, got = 0;
    HRESULT hr = Request(KSPROPERTY_TYPE_BASICSUPPORT, set, id, nullptr, 0, &access, sizeof(access), &got);
    if (hr == HRESULT_FROM_WIN32(ERROR_MORE_DATA) && got >= sizeof(ULONG) && got <= 0x10000) {
        // The device answers with its whole description; the access flags lead it.
        BYTE* answer = new (std::nothrow) BYTE[got];
        if (!answer)
            return E_OUTOFMEMORY;
        ULONG size = got;
        hr = Request(KSPROPERTY_TYPE_BASICSUPPORT, set, id, nullptr, 0, answer, size, &got);
        if (SUCCEEDED(hr) && got >= sizeof(ULONG))
            memcpy(&access, answer, sizeof(access));
        delete[] answer;
    }
    if (SUCCEEDED(hr) && got < sizeof(ULONG))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        hr = S_OK;
        *support = access & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    }
    DsTrace("%s: QuerySupported id %lu -> %lu 0x%08lx", ObjectName(), id, *support, hr);
    return hr;
}

STDMETHODIMP KsFilter::KsProperty(PKSPROPERTY property, ULONG propertyLen, LPVOID data, ULONG dataLen,
                                  ULONG* returned)
{
    ULONG got = 0;
    HRESULT hr;
    if (!property || !returned)
        hr = E_POINTER;
    else if (propertyLen < sizeof(KSPROPERTY))
        hr = E_INVALIDARG;
    else if (dataLen && !data)
        hr = E_POINTER;
    else if (!device_)
        hr = E_UNEXPECTED;
    else
        hr = device_->KsProperty(kind_, property, propertyLen, data, dataLen, &got);
    if (SUCCEEDED(hr) && got > dataLen)
        got = dataLen;
    if (returned)
        *returned = got;
    DsTrace("%s: IKsControl::KsProperty id %lu flags 0x%lx -> %lu 0x%08lx", ObjectName(),
            property ? property->Id : 0, property ? property->Flags : 0, got, hr);
    return hr;
}

STDMETHODIMP KsFilter::KsMethod(PKSMETHOD method, ULONG methodLen, LPVOID data, ULONG dataLen,
                                ULONG* returned)
{
    if (returned)
        *returned = 0;
    return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

STDMETHODIMP KsFilter::KsEvent(PKSEVENT event, ULONG eventLen, LPVOID data, ULONG dataLen, ULONG* returned)
{
    if (returned)
        *returned = 0;
    return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

STDMETHODIMP KsFilter::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 0;
    pages->pElems = (GUID*)CoTaskMemAlloc(sizeof(GUID));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    pages->pElems[0] = page_;
    pages->cElems = 1;
    return S_OK;
}

void KsFilter::InputEnded()
{
    // Where the filter only takes data in (a playback graph without the decoded picture connected), it is
    // the graph's renderer: once every input has ended, the graph learns that the stream is complete.
    LONG taking = 0;
    for (KsPinLink* link : links_)
        if (link->TakesData())
            ++taking;
    for (DsPin* pin : pins_)
        if (pin->Direction() == PINDIR_OUTPUT && pin->IsConnected())
            return;
    if (InterlockedIncrement(&endedInputs_) != taking)
        return;
    // A renderer reports completion while the graph runs: the graph manager takes no EC_COMPLETE from a
    // paused graph (the sources may deliver everything before Run reaches this filter), so an end reached
    // while paused is reported by Run.
    DsAutoLock complete(&completeLock_);
    if (state_ == State_Running)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    else
        completeOnRun_ = true;
}
