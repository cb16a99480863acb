/*
 * Implements the pins of a DirectShow filter: connecting, agreeing on a media type and an
 * allocator, and passing samples and stream calls downstream. In DsPin the negotiation runs from
 * Connect through AgreeMediaType and TryMediaTypes to AttemptConnection, while ReceiveConnection
 * answers for the other end. Both ends share BeginConnection and UndoConnection, and derived pins
 * hook in through CheckConnect, CompleteConnect and BreakConnect. DsInputPin adds an allocator and
 * the streaming flags; DsOutputPin chooses the allocator and delivers directly or through a
 * DsOutputQueue. Connect, ReceiveConnection and Disconnect refuse to work unless the pin is
 * stopped.
 */
#include "dsbase/pin.h"

#include "dsbase/enums.h"
#include "dsbase/posthru.h"

#include <evcode.h>
#include <new>
#include <string.h>
#include <wchar.h>

namespace
{

// A null name becomes an empty string, so a null result means out of memory. The caller frees the
// copy with delete[].
WCHAR* CopyName(LPCWSTR name)
{
    if (!name)
        name = L"";
    size_t len = wcslen(name);
    WCHAR* copy = new (std::nothrow) WCHAR[len + 1];
    if (copy)
        memcpy(copy, name, (len + 1) * sizeof(WCHAR));
    return copy;
}

} // namespace

HRESULT DsCreateMemoryAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            (void**)allocator);
}

DsPin::DsPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name,
             PIN_DIRECTION direction)
    : objName_(objName), filter_(filter), lock_(lock), name_(CopyName(name)), direction_(direction),
      connected_(nullptr), qualitySink_(nullptr), typesVersion_(1), segStart_(0), segStop_(MAX_TIME),
      segRate_(1.0)
{
    // An error already stored in hr is kept, so the first failure of a construction is the one
    // reported.
    if (!name_ && hr && SUCCEEDED(*hr))
        *hr = E_OUTOFMEMORY;
}

DsPin::~DsPin()
{
    if (connected_)
        connected_->Release();
    delete[] name_;
}

STDMETHODIMP DsPin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin))
        return DsGetInterface(static_cast<IPin*>(this), ppv);
    if (IsEqualIID(riid, IID_IQualityControl))
        return DsGetInterface(static_cast<IQualityControl*>(this), ppv);
    // Derived pins add their interfaces in QueryPinInterface, which can rely on ppv not being
    // null.
    return QueryPinInterface(riid, ppv);
}

HRESULT DsPin::QueryPinInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// A pin has no count of its own: a reference to it is a reference to the filter, and Release here
// does not delete the pin.
STDMETHODIMP_(ULONG) DsPin::AddRef()
{
    return filter_->AddRef();
}

STDMETHODIMP_(ULONG) DsPin::Release()
{
    return filter_->Release();
}

// The type may be null, partial or complete. After a failure BreakConnect can run a second time,
// because the failed attempt has already called it, so overrides must cope with having nothing to
// undo.
STDMETHODIMP DsPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    if (!receivePin)
        return E_POINTER;
    DsAutoLock lock(lock_);
    DsTrace("%s: Connect to %p", objName_, (void*)receivePin);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = AgreeMediaType(receivePin, mt);
    if (FAILED(hr)) {
        DsTrace("%s: Connect failed 0x%08lx", objName_, hr);
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT DsPin::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    // A fully given type is the only one tried.
    if (mt && !DsIsPartialType(mt))
        return AttemptConnection(receivePin, mt);

    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // Our own preferences first, then the peer's.
    for (int round = 0; round < 2; ++round) {
        IEnumMediaTypes* types = nullptr;
        HRESULT hr = round == 0 ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(receivePin, mt, types);
            types->Release();
            if (SUCCEEDED(hr))
                return hr;
            // A specific error is kept in preference to the general one. If our own types fail
            // with an allocator error and the peer offers no match, the allocator error is
            // returned.
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
                last = hr;
        }
    }
    return last;
}

// Tries each listed type that fits partial until one connects. If all attempts fail, the error of
// the last one is returned; if none was made, VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT DsPin::TryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types)
{
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next)
            break;
        DsMediaType candidate(*next);
        // The candidate holds its own deep copy, so the enumerator's structure can go at once.
        DsDeleteMediaType(next);
        if (!candidate.MatchesPartial(partial))
            continue;
        HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        last = hr;
    }
    return last;
}

// First half of a connection, used by both ends. On success connected_ holds a reference to the
// peer and the type has been passed to SetMediaType. On failure everything is undone already, so
// the caller must not call UndoConnection, which needs a non-null connected_.
HRESULT DsPin::BeginConnection(IPin* peer, const AM_MEDIA_TYPE* mt, DsMediaType* type)
{
    HRESULT hr = CheckConnect(peer);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    type->Set(*mt);
    hr = CheckMediaType(type);
    // S_FALSE from CheckMediaType is a refusal as well. It is turned into an error code because
    // the callers test with FAILED.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = peer;
    connected_->AddRef();
    hr = SetMediaType(type);
    if (FAILED(hr))
        UndoConnection();
    return hr;
}

void DsPin::UndoConnection()
{
    connected_->Release();
    connected_ = nullptr;
    mt_.Clear();
    BreakConnect();
}

HRESULT DsPin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    DsMediaType type;
    HRESULT hr = BeginConnection(receivePin, mt, &type);
    if (FAILED(hr))
        return hr;
    // connected_ and the media type are set by now, so the peer can query this pin from within
    // ReceiveConnection.
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), &type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr))
            return S_OK;
        // The peer has accepted by this point, so it must drop its half before ours is undone.
        receivePin->Disconnect();
    }
    UndoConnection();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP DsPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt)
{
    if (!connector || !mt)
        return E_POINTER;
    DsAutoLock lock(lock_);
    DsTrace("%s: ReceiveConnection from %p", objName_, (void*)connector);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    DsMediaType type;
    HRESULT hr = BeginConnection(connector, mt, &type);
    if (FAILED(hr))
        return hr;
    // Runs on the receiving end before the connecting pin gets its answer, thus before that pin's
    // own CompleteConnect.
    hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        UndoConnection();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP DsPin::Disconnect()
{
    DsAutoLock lock(lock_);
    DsTrace("%s: Disconnect", objName_);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!connected_)
        return S_FALSE;
    // Runs while connected_ is still set, so an override can still reach the peer. If it fails,
    // the connection stays as it is.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    connected_->Release();
    connected_ = nullptr;
    mt_.Clear();
    return S_OK;
}

STDMETHODIMP DsPin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    DsAutoLock lock(lock_);
    *pin = connected_;
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

STDMETHODIMP DsPin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return E_POINTER;
    DsAutoLock lock(lock_);
    if (!connected_) {
        // Zeroed so that a caller who frees the structure regardless of the result finds no stray
        // pointers.
        memset(mt, 0, sizeof(*mt));
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets a deep copy and has to free its format block and pUnk.
    return DsCopyMediaType(mt, &mt_);
}

STDMETHODIMP DsPin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(filter_);
    // The caller owns this reference and must release info->pFilter.
    filter_->AddRef();
    info->dir = direction_;
    // wcsncpy writes no terminator when the name is too long, so the last element is set by hand.
    wcsncpy(info->achName, name_, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = 0;
    return S_OK;
}

STDMETHODIMP DsPin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The pin's name serves as its id. The string belongs to the caller, who frees it with
// CoTaskMemFree; a name of two characters takes (2 + 1) * 2 = 6 bytes.
STDMETHODIMP DsPin::QueryId(LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    size_t bytes = (wcslen(name_) + 1) * sizeof(WCHAR);
    *id = (LPWSTR)CoTaskMemAlloc(bytes);
    if (!*id)
        return E_OUTOFMEMORY;
    memcpy(*id, name_, bytes);
    return S_OK;
}

STDMETHODIMP DsPin::QueryAccept(const AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return E_POINTER;
    DsMediaType type(*mt);
    // Any other result, errors included, is reported as S_FALSE.
    return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP DsPin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    *types = nullptr;
    DsEnumMediaTypes* e = new (std::nothrow) DsEnumMediaTypes(this);
    if (!e)
        return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, (void**)types);
}

STDMETHODIMP DsPin::QueryInternalConnections(IPin** pins, ULONG* count)
{
    return E_NOTIMPL;
}

// The stream calls of the base class do nothing but succeed; DsInputPin overrides this one and the
// two flush calls to keep its flags.
STDMETHODIMP DsPin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP DsPin::BeginFlush()
{
    return S_OK;
}

STDMETHODIMP DsPin::EndFlush()
{
    return S_OK;
}

STDMETHODIMP DsPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segStart_ = start;
    segStop_ = stop;
    segRate_ = rate;
    return S_OK;
}

STDMETHODIMP DsPin::Notify(IBaseFilter* self, Quality q)
{
    // The sink is told of this pin's filter, whatever was passed as self.
    if (qualitySink_)
        return qualitySink_->Notify(static_cast<IBaseFilter*>(filter_), q);
    return E_NOTIMPL;
}

STDMETHODIMP DsPin::SetSink(IQualityControl* sink)
{
    DsAutoLock lock(lock_);
    // Stored without AddRef, so the sink must stay alive until it is replaced. Null removes it.
    qualitySink_ = sink;
    return S_OK;
}

// The base class offers no types: position 0 gives VFW_S_NO_MORE_ITEMS and -1 gives E_INVALIDARG.
// The first is a success code, so callers have to compare with S_OK.
HRESULT DsPin::GetMediaType(int position, DsMediaType* mt)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT DsPin::SetMediaType(const DsMediaType* mt)
{
    return mt_.Set(*mt);
}

HRESULT DsPin::CheckConnect(IPin* peer)
{
    PIN_DIRECTION other;
    HRESULT hr = peer->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    // Two pins of the same direction can't be joined.
    return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

// ---------------------------------------------------------------------------------------------------------

DsInputPin::DsInputPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name)
    : DsPin(objName, filter, lock, hr, name, PINDIR_INPUT), allocator_(nullptr), readOnly_(false),
      flushing_(false), atEndOfStream_(false), runTimeError_(false)
{
}

DsInputPin::~DsInputPin()
{
    if (allocator_)
        allocator_->Release();
}

HRESULT DsInputPin::QueryPinInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IMemInputPin))
        return DsGetInterface(static_cast<IMemInputPin*>(this), ppv);
    return DsPin::QueryPinInterface(riid, ppv);
}

STDMETHODIMP DsInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    DsAutoLock lock(lock_);
    // The allocator is created on the first request and kept; the caller receives a reference of
    // its own.
    if (!allocator_) {
        HRESULT hr = DsCreateMemoryAllocator(&allocator_);
        if (FAILED(hr))
            return hr;
    }
    *allocator = allocator_;
    allocator_->AddRef();
    return S_OK;
}

STDMETHODIMP DsInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    DsAutoLock lock(lock_);
    // The new allocator may be the one already held, so its reference is taken before the old one
    // is given up.
    allocator->AddRef();
    if (allocator_)
        allocator_->Release();
    allocator_ = allocator;
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

STDMETHODIMP DsInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props)
{
    return E_NOTIMPL;
}

// Gate for samples and the end of stream. The order decides which code wins when several
// conditions hold, for example S_FALSE for a flush even after the end of stream. S_FALSE passes
// SUCCEEDED, so callers compare with S_OK.
HRESULT DsInputPin::CheckStreaming()
{
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (flushing_)
        return S_FALSE;
    if (atEndOfStream_)
        return VFW_E_SAMPLE_REJECTED_EOS;
    if (runTimeError_)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP DsInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // A sample may carry a new media type; take it only when the pin accepts it.
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        DsMediaType type(*changed);
        DsDeleteMediaType(changed);
        if (CheckMediaType(&type) != S_OK) {
            // From here on CheckStreaming refuses further samples until EndFlush, Active or
            // Inactive clears the flag.
            runTimeError_ = true;
            filter_->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        SetMediaType(&type);
    }
    return S_OK;
}

STDMETHODIMP DsInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *processed = 0;
    while (count-- > 0) {
        // processed doubles as the index: if the second of three samples is refused, it ends at 1
        // and the third is not tried.
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

STDMETHODIMP DsInputPin::ReceiveCanBlock()
{
    // S_OK means that Receive may block; a DsOutputQueue with autoThread then uses a thread for
    // this pin.
    return S_OK;
}

STDMETHODIMP DsInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    // Once set, later samples get VFW_E_SAMPLE_REJECTED_EOS until a flush ends or the pin changes
    // state.
    if (hr == S_OK)
        atEndOfStream_ = true;
    return hr;
}

STDMETHODIMP DsInputPin::BeginFlush()
{
    DsAutoLock lock(lock_);
    flushing_ = true;
    return S_OK;
}

STDMETHODIMP DsInputPin::EndFlush()
{
    DsAutoLock lock(lock_);
    flushing_ = false;
    atEndOfStream_ = false;
    runTimeError_ = false;
    return S_OK;
}

// Decommit comes first because other holders may keep the allocator alive after our Release.
HRESULT DsInputPin::BreakConnect()
{
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    return S_OK;
}

HRESULT DsInputPin::Active()
{
    atEndOfStream_ = false;
    runTimeError_ = false;
    flushing_ = false;
    return S_OK;
}

HRESULT DsInputPin::Inactive()
{
    atEndOfStream_ = false;
    runTimeError_ = false;
    flushing_ = false;
    // Releases an upstream thread that waits for one of the buffers.
    if (allocator_)
        allocator_->Decommit();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------

DsOutputPin::DsOutputPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name)
    : DsPin(objName, filter, lock, hr, name, PINDIR_OUTPUT), peerInput_(nullptr), allocator_(nullptr),
      ownSamples_(false), useQueue_(false), queue_(nullptr), positionInput_(nullptr), position_(nullptr)
{
}

DsOutputPin::~DsOutputPin()
{
    // Counted with NonDelegatingAddRef when it was created, so it is released the same way.
    if (position_)
        position_->NonDelegatingRelease();
    delete queue_;
    if (allocator_)
        allocator_->Release();
    if (peerInput_)
        peerInput_->Release();
}

HRESULT DsOutputPin::CheckConnect(IPin* peer)
{
    HRESULT hr = DsPin::CheckConnect(peer);
    if (FAILED(hr))
        return hr;
    // Negotiation can come through here once for each type tried, so an interface left from an
    // earlier attempt is dropped first.
    if (peerInput_) {
        peerInput_->Release();
        peerInput_ = nullptr;
    }
    hr = peer->QueryInterface(IID_IMemInputPin, (void**)&peerInput_);
    if (FAILED(hr) || !peerInput_) {
        peerInput_ = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT DsOutputPin::CompleteConnect(IPin* peer)
{
    if (allocator_) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return DecideAllocator(peerInput_, &allocator_);
}

// Tries the peer's allocator first and falls back to a new memory allocator when the peer has none
// or either step with it fails. NotifyAllocator comes after DecideBufferSize, so the peer is told
// only of an allocator whose buffers are settled. On success the caller owns the reference in
// allocator.
HRESULT DsOutputPin::DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator)
{
    if (!peer)
        return VFW_E_NO_TRANSPORT;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES wanted;
    memset(&wanted, 0, sizeof(wanted));
    // The result is not checked because peers may leave this out, as DsInputPin does with
    // E_NOTIMPL. The request then stays zero except for the alignment, which is raised to 1.
    peer->GetAllocatorRequirements(&wanted);
    if (wanted.cbAlign == 0)
        wanted.cbAlign = 1;

    IMemAllocator* candidate = nullptr;
    HRESULT hr = peer->GetAllocator(&candidate);
    if (SUCCEEDED(hr) && candidate) {
        ALLOCATOR_PROPERTIES props = wanted;
        hr = DecideBufferSize(candidate, &props);
        if (SUCCEEDED(hr))
            hr = peer->NotifyAllocator(candidate, FALSE);
        if (SUCCEEDED(hr)) {
            *allocator = candidate;
            return S_OK;
        }
        candidate->Release();
        candidate = nullptr;
    }

    hr = DsCreateMemoryAllocator(&candidate);
    if (FAILED(hr))
        return hr;
    // Starts again from the peer's request, since the first try may have changed its copy.
    ALLOCATOR_PROPERTIES props = wanted;
    hr = DecideBufferSize(candidate, &props);
    if (SUCCEEDED(hr))
        hr = peer->NotifyAllocator(candidate, FALSE);
    if (FAILED(hr)) {
        candidate->Release();
        return hr;
    }
    *allocator = candidate;
    return S_OK;
}

HRESULT DsOutputPin::BreakConnect()
{
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (peerInput_) {
        peerInput_->Release();
        peerInput_ = nullptr;
    }
    return S_OK;
}

HRESULT DsOutputPin::QueryPinInterface(REFIID riid, void** ppv)
{
    // Seeking is offered only once positionInput_ is set. The helper is created on the first
    // request and reused for later ones.
    if (positionInput_ && (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition))) {
        DsAutoLock lock(lock_);
        if (!position_) {
            position_ = new (std::nothrow) DsPosPassThru(objName_, static_cast<IPin*>(this), positionInput_);
            if (!position_)
                return E_OUTOFMEMORY;
            position_->NonDelegatingAddRef();
        }
        return position_->NonDelegatingQueryInterface(riid, ppv);
    }
    return DsPin::QueryPinInterface(riid, ppv);
}

// Takes effect when Active next creates a queue; an existing one keeps its options.
void DsOutputPin::UseOutputQueue(const DsOutputQueueOptions& options)
{
    useQueue_ = true;
    queueOptions_ = options;
}

// Commits the allocator before the queue is created, unless ownSamples_ says that the pin doesn't
// use one. Without an agreed allocator it fails with VFW_E_NO_ALLOCATOR.
HRESULT DsOutputPin::Active()
{
    HRESULT hr = S_OK;
    if (!ownSamples_)
        hr = allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR;
    if (FAILED(hr) || !useQueue_)
        return hr;
    DsAutoLock lock(&queueLock_);
    if (!queue_) {
        queue_ = new (std::nothrow) DsOutputQueue(connected_, &hr, queueOptions_);
        if (!queue_)
            return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // With no half-made queue left behind, Deliver reports VFW_E_WRONG_STATE.
            delete queue_;
            queue_ = nullptr;
        }
    }
    return hr;
}

HRESULT DsOutputPin::Inactive()
{
    {
        DsAutoLock lock(&queueLock_);
        // Deleting the queue joins its thread and releases the samples still waiting, so their
        // buffers are back before the allocator is decommitted.
        delete queue_;
        queue_ = nullptr;
    }
    if (ownSamples_ || !allocator_)
        return S_OK;
    return allocator_->Decommit();
}

HRESULT DsOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                       DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    IMemAllocator* allocator = allocator_;
    if (!allocator)
        return VFW_E_NO_ALLOCATOR;
    // May wait until a buffer is free, unless the flags contain AM_GBF_NOWAIT. Decommitting the
    // allocator ends the wait with an error.
    return allocator->GetBuffer(sample, start, stop, flags);
}

// The caller keeps its own reference to the sample. With a queue, an error returned here may stem
// from an earlier sample, because delivery can happen later.
HRESULT DsOutputPin::Deliver(IMediaSample* sample)
{
    if (useQueue_) {
        DsAutoLock lock(&queueLock_);
        return queue_ ? queue_->Receive(sample) : VFW_E_WRONG_STATE;
    }
    IMemInputPin* peer = peerInput_;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->Receive(sample);
}

// Sends a stream call to the queue or straight to the peer. In queue mode queueLock_ is held
// throughout, so Inactive can't delete the queue during the call, and the peer's own result is not
// passed back.
template <class ToQueue, class ToPeer> HRESULT DsOutputPin::PassStreamCall(ToQueue toQueue, ToPeer toPeer)
{
    if (useQueue_) {
        DsAutoLock lock(&queueLock_);
        if (!queue_)
            return VFW_E_WRONG_STATE;
        toQueue(queue_);
        return S_OK;
    }
    IPin* peer = connected_;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return toPeer(peer);
}

HRESULT DsOutputPin::DeliverEndOfStream()
{
    // In the queue the end of stream waits behind the samples already there, so it can't overtake
    // them.
    return PassStreamCall([](DsOutputQueue* q) { q->EOS(); }, [](IPin* peer) { return peer->EndOfStream(); });
}

HRESULT DsOutputPin::DeliverBeginFlush()
{
    return PassStreamCall([](DsOutputQueue* q) { q->BeginFlush(); },
                          [](IPin* peer) { return peer->BeginFlush(); });
}

HRESULT DsOutputPin::DeliverEndFlush()
{
    return PassStreamCall([](DsOutputQueue* q) { q->EndFlush(); },
                          [](IPin* peer) { return peer->EndFlush(); });
}

HRESULT DsOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Capturing by reference works because PassStreamCall runs the lambda before it returns, and
    // the queue stores the values in its entry.
    return PassStreamCall([&](DsOutputQueue* q) { q->NewSegment(start, stop, rate); },
                          [&](IPin* peer) { return peer->NewSegment(start, stop, rate); });
}
