// The transform filter: one input pin "XForm In" and one output pin "XForm Out"; every input sample is
// turned into one output sample of the output pin's allocator on the input's streaming thread.
// A derived filter gives the type checks, the output types, the buffer sizes and Transform.
#pragma once

#include "dsbase/filter.h"
#include "dsbase/pin.h"

class DsTransformFilter;

class DsTransformInputPin : public DsInputPin
{
  public:
    DsTransformInputPin(const char* objName, DsTransformFilter* filter, HRESULT* hr, LPCWSTR name);

    HRESULT CheckMediaType(const DsMediaType* mt) override;
    HRESULT SetMediaType(const DsMediaType* mt) override;
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  protected:
    DsTransformFilter* transform_;
};

class DsTransformOutputPin : public DsOutputPin
{
  public:
    DsTransformOutputPin(const char* objName, DsTransformFilter* filter, HRESULT* hr, LPCWSTR name);

    HRESULT CheckMediaType(const DsMediaType* mt) override;
    HRESULT GetMediaType(int position, DsMediaType* mt) override;
    HRESULT SetMediaType(const DsMediaType* mt) override;
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    // Quality notices go to the sink set on the pin, else to the pin upstream of the input.
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;

  protected:
    DsTransformFilter* transform_;
};

class DsTransformFilter : public DsFilter
{
  public:
    DsTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid);
    ~DsTransformFilter() override;

    int GetPinCount() override { return 2; }
    // Pin 0 is the input, 1 the output; both are made on first use through CreatePins.
    DsPin* GetPin(int index) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // --- what a derived filter gives ---
    virtual HRESULT CheckInputType(const DsMediaType* in) = 0;
    virtual HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) = 0;
    // The output types by position (the input is connected when asked).
    virtual HRESULT GetMediaType(int position, DsMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
    // Fills out from in; the times, media times and the sync-point, preroll and discontinuity flags are
    // copied before. S_FALSE skips the sample (nothing is delivered), an error stops the stream.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;

    // --- what a derived filter may change ---
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const DsMediaType* mt) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* peer) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* peer);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction) { return S_OK; }
    // Between stopped and paused, under the streaming lock.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // The input's streaming calls; the defaults pass them on downstream.
    virtual HRESULT Receive(IMediaSample* in);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Makes the two pins; a derived filter may make pins of its own classes (named "XForm In" and
    // "XForm Out" by convention).
    virtual HRESULT CreatePins();

    DsTransformInputPin* InputPin() { return input_; }
    DsTransformOutputPin* OutputPin() { return output_; }
    DsCritSec* StreamingLock() { return &streamLock_; }

  protected:
    // Makes the base classes' two pins under other names (for a CreatePins of a filter whose pins are named
    // otherwise).
    HRESULT MakePins(LPCWSTR inputName, LPCWSTR outputName);
    // Takes an output buffer and copies the input's times and flags onto it.
    HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

    DsCritSec filterLock_; // the state lock
    DsCritSec streamLock_; // held by the streaming thread while it works on a sample
    DsTransformInputPin* input_;
    DsTransformOutputPin* output_;
    bool eosDelivered_;
};
