/*
 * Implements the stream part of COM persistence on top of the hooks ReadFromStream, WriteToStream
 * and SizeMax, and keeps the dirty flag in step with successful loads and saves.
 */
#include "dsbase/persist.h"

STDMETHODIMP DsPersistStream::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = ReadFromStream(stream);
    if (SUCCEEDED(hr))
        dirty_ = false;
    return hr;
}

STDMETHODIMP DsPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteToStream(stream);
    if (SUCCEEDED(hr) && clearDirty)
        dirty_ = false;
    return hr;
}

STDMETHODIMP DsPersistStream::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = SizeMax();
    return S_OK;
}

HRESULT DsPersistStream::ReadExact(IStream* stream, void* data, ULONG size)
{
    ULONG got = 0;
    HRESULT hr = stream->Read(data, size, &got);
    if (FAILED(hr))
        return hr;
    // Read may succeed with fewer bytes at the end of a stream: 5 of 8 gives STG_E_READFAULT.
    return got == size ? S_OK : STG_E_READFAULT;
}
