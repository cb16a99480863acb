// IPersistStream for a filter that saves settings in a graph file: the derived filter reads and writes its
// own data; the base keeps the dirty flag. The filter routes IID_IPersistStream here from its
// NonDelegatingQueryInterface and supplies GetClassID (IPersist) once for both bases.
#pragma once

#include <objidl.h>

class DsPersistStream : public IPersistStream
{
  public:
    DsPersistStream() : dirty_(false) {}
    virtual ~DsPersistStream() {}

    STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // The filter's own data: read on Load, written on Save; SizeMax bounds what WriteToStream writes.
    virtual HRESULT ReadFromStream(IStream* stream) { return S_OK; }
    virtual HRESULT WriteToStream(IStream* stream) { return S_OK; }
    virtual DWORD SizeMax() { return 0; }

    void SetPersistDirty(bool dirty) { dirty_ = dirty; }

    // Reads exactly size bytes (a short read is an error: STG_E_READFAULT).
    static HRESULT ReadExact(IStream* stream, void* data, ULONG size);

  private:
    bool dirty_;
};
