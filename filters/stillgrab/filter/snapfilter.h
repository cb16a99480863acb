// The snapshot and effects filter "Morvane Snapshot": a transform of 24-bit RGB video whose output type is
// its input type. Every frame goes on unchanged or with the chosen effect; on the way it serves the
// module's snapshot requests (shared frame, clipboard, BMP file) from the frame as it came in.
#pragma once

#include "dsbase/dsbase.h"
#include "stillgrab/stillgrabuids.h"

#include <ocidl.h>

class CSnapFilter : public DsTransformFilter,
                    public ISnapEffect,
                    public ISpecifyPropertyPages,
                    public DsPersistStream
{
  public:
    CSnapFilter(IUnknown* outer, HRESULT* hr);
    ~CSnapFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // One class identifier for IBaseFilter and IPersistStream.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return DsTransformFilter::GetClassID(clsid); }

    HRESULT CheckInputType(const DsMediaType* in) override;
    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override;
    HRESULT GetMediaType(int position, DsMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const DsMediaType* mt) override;

    // ISnapEffect
    STDMETHODIMP GetEffect(int* number, double* start, double* length) override;
    STDMETHODIMP SetEffect(int number, double start, double length) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // A graph file keeps the effect number (4 bytes), its start and its length (8 bytes each, 100 ns units).
    HRESULT ReadFromStream(IStream* stream) override;
    HRESULT WriteToStream(IStream* stream) override;
    DWORD SizeMax() override { return 20; }

  private:
    // The geometry of an accepted type's VIDEOINFOHEADER.
    bool TakeGeometry(const AM_MEDIA_TYPE* mt);

    DsCritSec effectLock_; // the effect values, against the page and ISnapEffect callers
    int effect_;
    LONGLONG effectStart_;  // 100 ns units
    LONGLONG effectLength_; // 100 ns units
    int width_;
    int height_; // negative for a picture whose first row is the top one
};

DsUnknown* CreateSnapFilter(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateSnapPage(IUnknown* outer, HRESULT* hr);
