/*
 * Gives a filter seeking interfaces by handing each request to the pin connected upstream of its
 * input. A seek or position call enters through IMediaSeeking or IMediaPosition, Peer finds the
 * same interface on the upstream pin, and DS_FORWARD makes the call there and passes its result
 * back. The upstream pin is looked up afresh for each forwarded call, so there is no cached peer
 * to refresh after a reconnect. Only the IDispatch part of IMediaPosition is answered locally.
 */
#include "dsbase/posthru.h"

// A null input is accepted: Peer then fails and the forwarded methods return E_NOTIMPL.
DsPosPassThru::DsPosPassThru(const char* name, IUnknown* outer, IPin* input)
    : DsUnknown(name, outer), input_(input)
{
}

// Both interfaces are offered even while the input is unconnected, so a successful query does not
// mean that seeking works; the caller learns that from the first call.
STDMETHODIMP DsPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The cast matters: IMediaSeeking and IMediaPosition are separate bases with their own
    // vtables, so the pointer handed out has to be that of the requested one.
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return DsGetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaPosition))
        return DsGetInterface(static_cast<IMediaPosition*>(this), ppv);
    return DsUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Finds the requested interface on the upstream pin. On S_OK the caller owns one reference in *ppv
// and must release it.
HRESULT DsPosPassThru::Peer(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    IPin* upstream = nullptr;
    // No input, no connection and a null peer are treated alike: there is nobody to ask, so the
    // feature counts as not implemented.
    if (!input_ || FAILED(input_->ConnectedTo(&upstream)) || !upstream)
        return E_NOTIMPL;
    HRESULT hr = upstream->QueryInterface(riid, ppv);
    // ConnectedTo returned a counted reference. It can go now because a successful query holds its
    // own reference on the peer.
    upstream->Release();
    // Query errors are folded into one code, so an upstream pin answering E_NOINTERFACE is
    // reported as E_NOTIMPL. Errors from the forwarded call itself are not changed.
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Each call goes to the same interface of the upstream pin.
#define DS_FORWARD(Interface, call)                                                                          \
    do {                                                                                                     \
        Interface* peer = nullptr;                                                                           \
        HRESULT hr_ = Peer(IID_##Interface, (void**)&peer);                                                  \
        if (FAILED(hr_))                                                                                     \
            return hr_;                                                                                      \
        hr_ = peer->call;                                                                                    \
        peer->Release();                                                                                     \
        return hr_;                                                                                          \
    } while (0)

STDMETHODIMP DsPosPassThru::GetCapabilities(DWORD* caps)
{
    // The macro returns on every path, so a statement placed after it would not run. Its locals
    // are named peer and hr_, and arguments with those names would bind to them instead of the
    // method's parameters.
    DS_FORWARD(IMediaSeeking, GetCapabilities(caps));
}
STDMETHODIMP DsPosPassThru::CheckCapabilities(DWORD* caps)
{
    DS_FORWARD(IMediaSeeking, CheckCapabilities(caps));
}
STDMETHODIMP DsPosPassThru::IsFormatSupported(const GUID* f)
{
    DS_FORWARD(IMediaSeeking, IsFormatSupported(f));
}
STDMETHODIMP DsPosPassThru::QueryPreferredFormat(GUID* f)
{
    DS_FORWARD(IMediaSeeking, QueryPreferredFormat(f));
}
STDMETHODIMP DsPosPassThru::GetTimeFormat(GUID* f)
{
    DS_FORWARD(IMediaSeeking, GetTimeFormat(f));
}
STDMETHODIMP DsPosPassThru::IsUsingTimeFormat(const GUID* f)
{
    DS_FORWARD(IMediaSeeking, IsUsingTimeFormat(f));
}
STDMETHODIMP DsPosPassThru::SetTimeFormat(const GUID* f)
{
    DS_FORWARD(IMediaSeeking, SetTimeFormat(f));
}
STDMETHODIMP DsPosPassThru::GetDuration(LONGLONG* d)
{
    DS_FORWARD(IMediaSeeking, GetDuration(d));
}
STDMETHODIMP DsPosPassThru::GetStopPosition(LONGLONG* s)
{
    DS_FORWARD(IMediaSeeking, GetStopPosition(s));
}
STDMETHODIMP DsPosPassThru::GetCurrentPosition(LONGLONG* c)
{
    DS_FORWARD(IMediaSeeking, GetCurrentPosition(c));
}
STDMETHODIMP DsPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat)
{
    DS_FORWARD(IMediaSeeking, ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
STDMETHODIMP DsPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                         DWORD stopFlags)
{
    // Both position pointers go upstream untouched, so whatever the peer writes back through them
    // lands directly in the caller's variables.
    DS_FORWARD(IMediaSeeking, SetPositions(current, currentFlags, stop, stopFlags));
}
STDMETHODIMP DsPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s)
{
    DS_FORWARD(IMediaSeeking, GetPositions(c, s));
}
STDMETHODIMP DsPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l)
{
    DS_FORWARD(IMediaSeeking, GetAvailable(e, l));
}
STDMETHODIMP DsPosPassThru::SetRate(double rate)
{
    DS_FORWARD(IMediaSeeking, SetRate(rate));
}
STDMETHODIMP DsPosPassThru::GetRate(double* rate)
{
    DS_FORWARD(IMediaSeeking, GetRate(rate));
}
STDMETHODIMP DsPosPassThru::GetPreroll(LONGLONG* p)
{
    DS_FORWARD(IMediaSeeking, GetPreroll(p));
}

// Zero type descriptions agrees with GetTypeInfo, which has none to give. This is answered here
// whether or not an upstream pin exists.
STDMETHODIMP DsPosPassThru::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP DsPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}
// Names cannot be turned into dispatch ids and Invoke runs none, so IMediaPosition is usable
// through its vtable but not by late binding.
STDMETHODIMP DsPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}
STDMETHODIMP DsPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}
// From here on the peer is asked for IMediaPosition rather than IMediaSeeking. An upstream pin may
// support one and not the other, so get_Duration can fail where GetDuration succeeds.
STDMETHODIMP DsPosPassThru::get_Duration(REFTIME* t)
{
    DS_FORWARD(IMediaPosition, get_Duration(t));
}
STDMETHODIMP DsPosPassThru::put_CurrentPosition(REFTIME t)
{
    DS_FORWARD(IMediaPosition, put_CurrentPosition(t));
}
STDMETHODIMP DsPosPassThru::get_CurrentPosition(REFTIME* t)
{
    DS_FORWARD(IMediaPosition, get_CurrentPosition(t));
}
STDMETHODIMP DsPosPassThru::get_StopTime(REFTIME* t)
{
    DS_FORWARD(IMediaPosition, get_StopTime(t));
}
STDMETHODIMP DsPosPassThru::put_StopTime(REFTIME t)
{
    DS_FORWARD(IMediaPosition, put_StopTime(t));
}
STDMETHODIMP DsPosPassThru::get_PrerollTime(REFTIME* t)
{
    DS_FORWARD(IMediaPosition, get_PrerollTime(t));
}
STDMETHODIMP DsPosPassThru::put_PrerollTime(REFTIME t)
{
    DS_FORWARD(IMediaPosition, put_PrerollTime(t));
}
STDMETHODIMP DsPosPassThru::put_Rate(double r)
{
    DS_FORWARD(IMediaPosition, put_Rate(r));
}
STDMETHODIMP DsPosPassThru::get_Rate(double* r)
{
    DS_FORWARD(IMediaPosition, get_Rate(r));
}
STDMETHODIMP DsPosPassThru::CanSeekForward(LONG* c)
{
    DS_FORWARD(IMediaPosition, CanSeekForward(c));
}
STDMETHODIMP DsPosPassThru::CanSeekBackward(LONG* c)
{
    DS_FORWARD(IMediaPosition, CanSeekBackward(c));
}
