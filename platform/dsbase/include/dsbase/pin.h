// Pins: the base pin with the connection protocol and media-type negotiation, the input pin with
// IMemInputPin, and the output pin that agrees an allocator with its peer and delivers to it.
// Pins live inside their filter; their references are the filter's.
#pragma once

#include "dsbase/filter.h"
#include "dsbase/mediatype.h"
#include "dsbase/outputqueue.h"
#include "dsbase/reftime.h"

#include <dshow.h>

class DsPosPassThru;

class DsPin : public IPin, public IQualityControl
{
  public:
    // name: the pin's name and id; lock: the filter's state lock.
    DsPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name,
          PIN_DIRECTION direction);
    virtual ~DsPin();
    DsPin(const DsPin&) = delete;
    DsPin& operator=(const DsPin&) = delete;

    // IUnknown: the pin's own interfaces, the filter's reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: by default a notification goes to the sink set on the pin (E_NOTIMPL without one).
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* sink) override;

    // --- what a derived pin overrides ---
    // S_OK when the pin takes the type; S_FALSE or an error refuses it.
    virtual HRESULT CheckMediaType(const DsMediaType* mt) = 0;
    // The pin's preferred types by position: S_OK, VFW_S_NO_MORE_ITEMS past the last, or an error.
    virtual HRESULT GetMediaType(int position, DsMediaType* mt);
    // Called with the agreed type before the peer is asked; the base keeps a copy.
    virtual HRESULT SetMediaType(const DsMediaType* mt);
    // A first look at the peer before any type is tried (the base refuses a peer of the same direction).
    virtual HRESULT CheckConnect(IPin* peer);
    // The connection is agreed; a failure here undoes it.
    virtual HRESULT CompleteConnect(IPin* peer) { return S_OK; }
    // The connection ends (also after a failed attempt); release what CheckConnect took.
    virtual HRESULT BreakConnect() { return S_OK; }
    // The filter leaves or enters the stopped state (called only for connected pins).
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    // The filter runs (after Active).
    virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }
    // Interfaces the derived pin adds; E_NOINTERFACE by default.
    virtual HRESULT QueryPinInterface(REFIID riid, void** ppv);
    // Bumped when the pin's list of preferred types changes (open type enumerators then go out of step).
    LONG TypesVersion() const { return typesVersion_; }
    void IncrementTypesVersion() { InterlockedIncrement(&typesVersion_); }

    bool IsConnected() const { return connected_ != nullptr; }
    IPin* GetConnected() const { return connected_; }
    const DsMediaType& CurrentMediaType() const { return mt_; }
    DsFilter* Filter() const { return filter_; }
    LPCWSTR Name() const { return name_; }
    PIN_DIRECTION Direction() const { return direction_; }
    bool IsStopped() const { return filter_->IsStopped(); }
    REFERENCE_TIME SegmentStart() const { return segStart_; }
    REFERENCE_TIME SegmentStop() const { return segStop_; }
    double SegmentRate() const { return segRate_; }

  protected:
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* mt);
    HRESULT TryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt);

    const char* objName_;
    DsFilter* filter_;
    DsCritSec* lock_;
    WCHAR* name_;
    PIN_DIRECTION direction_;
    IPin* connected_; // held with a reference
    DsMediaType mt_;
    IQualityControl* qualitySink_; // not held
    volatile LONG typesVersion_;
    REFERENCE_TIME segStart_;
    REFERENCE_TIME segStop_;
    double segRate_;

  private:
    // What both ends of a connection do first: accept the peer, copy mt into type and accept it, hold the
    // peer and take the type. A failure is undone here (BreakConnect included) and its result returned.
    HRESULT BeginConnection(IPin* peer, const AM_MEDIA_TYPE* mt, DsMediaType* type);
    // Lets go of the peer and the type after a later step failed, and calls BreakConnect.
    void UndoConnection();
};

class DsInputPin : public DsPin, public IMemInputPin
{
  public:
    DsInputPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name);
    ~DsInputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return DsPin::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return DsPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DsPin::Release(); }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    // Keeps the allocator the upstream pin chose (a derived pin may refuse or ignore it).
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // The checks every Receive starts with (CheckStreaming and a changed media type); a derived pin calls
    // this first and goes on only on S_OK.
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin: flushing and end of stream as the input side keeps them.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // S_OK when a sample may be taken now; S_FALSE while flushing; an error when unconnected, stopped,
    // after end of stream or after a run-time error.
    HRESULT CheckStreaming();
    bool IsFlushing() const { return flushing_; }
    bool IsReadOnly() const { return readOnly_; }
    IMemAllocator* Allocator() const { return allocator_; }
    // After an error the pin refuses samples until the next stop or flush.
    void SetRunTimeError() { runTimeError_ = true; }

  protected:
    IMemAllocator* allocator_; // held
    bool readOnly_;
    volatile bool flushing_;
    volatile bool atEndOfStream_;
    volatile bool runTimeError_;
};

class DsOutputPin : public DsPin
{
  public:
    DsOutputPin(const char* objName, DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name);
    ~DsOutputPin() override;

    // Sizes the buffers of the allocator under negotiation (props holds what the peer asked for);
    // SetProperties on it, or return S_OK to take it as it is.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
    // Tries the peer's allocator, then a new memory allocator of the platform.
    virtual HRESULT DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator);

    // A buffer of the agreed allocator.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags);
    // The downstream calls: through the output queue when the pin uses one (VFW_E_WRONG_STATE while
    // the pin is inactive then), else straight to the connected pin.
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // An output pin takes no stream calls from upstream.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    // Commit and decommit the agreed allocator (unless the pin delivers its own samples), and make and
    // delete the output queue when the pin uses one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemInputPin* PeerInput() const { return peerInput_; }
    IMemAllocator* Allocator() const { return allocator_; }
    // A pin that delivers samples of its own (never buffers of the agreed allocator) leaves that
    // allocator uncommitted.
    void SetDeliversOwnSamples(bool own) { ownSamples_ = own; }
    // Delivers through an output queue on the connected pin, made when the pin becomes active and
    // deleted when it becomes inactive (set before the filter first pauses).
    void UseOutputQueue(const DsOutputQueueOptions& options);
    // Answers IMediaSeeking and IMediaPosition by the pin upstream of input, through a pass-through
    // object made on first use (set before the pin is first queried).
    void PassPositionUpstream(IPin* input) { positionInput_ = input; }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override;

  protected:
    IMemInputPin* peerInput_;  // held
    IMemAllocator* allocator_; // held
    bool ownSamples_;
    bool useQueue_;
    DsOutputQueueOptions queueOptions_;
    DsCritSec queueLock_; // guards queue_ against its deletion while a delivery uses it
    DsOutputQueue* queue_;
    IPin* positionInput_;     // not held: a pin of the same filter
    DsPosPassThru* position_; // made on first use

  private:
    // A stream call (end of stream, flush, new segment): through the output queue, behind the samples it
    // holds, when the pin uses one; else to the connected pin at once.
    template <class ToQueue, class ToPeer> HRESULT PassStreamCall(ToQueue toQueue, ToPeer toPeer);
};

// A new memory allocator of the platform (the graph's standard one).
HRESULT DsCreateMemoryAllocator(IMemAllocator** allocator);
