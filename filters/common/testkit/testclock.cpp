/*
 * Keeps a reference clock whose time stands still until a caller moves it with Set, so advise
 * events fire at moments the caller picks. AdviseTime signals an event at once when it is already
 * due and queues it otherwise; Set then signals and drops what has come due. One lock guards both
 * the time and the queue.
 */
#include "filtertestkit.h"

#include <new>

TestClock* TestClock::Create()
{
    return new (std::nothrow) TestClock();
}

TestClock::TestClock() : ref_(1), now_(0), nextCookie_(1) {}

TestClock::~TestClock() = default;

STDMETHODIMP TestClock::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IReferenceClock)) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestClock::AddRef()
{
    return (ULONG)InterlockedIncrement(&ref_);
}

STDMETHODIMP_(ULONG) TestClock::Release()
{
    LONG n = InterlockedDecrement(&ref_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

STDMETHODIMP TestClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    DsAutoLock lock(&lock_);
    *time = now_;
    return S_OK;
}

STDMETHODIMP TestClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event, DWORD_PTR* cookie)
{
    if (!cookie)
        return E_POINTER;
    DsAutoLock lock(&lock_);
    // Cookies count up from 1. An advise that is already due gets one too but is not queued, so
    // Unadvise answers S_FALSE for it.
    Advise a = {nextCookie_++, base + offset, (HANDLE)event};
    *cookie = a.cookie;
    if (a.due <= now_)
        SetEvent(a.event);
    else
        advises_.push_back(a);
    return S_OK;
}

STDMETHODIMP TestClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                                       DWORD_PTR* cookie)
{
    return E_NOTIMPL;
}

STDMETHODIMP TestClock::Unadvise(DWORD_PTR cookie)
{
    DsAutoLock lock(&lock_);
    for (size_t i = 0; i < advises_.size(); ++i) {
        if (advises_[i].cookie == cookie) {
            advises_.erase(advises_.begin() + i);
            return S_OK;
        }
    }
    return S_FALSE;
}

void TestClock::Set(REFERENCE_TIME t)
{
    DsAutoLock lock(&lock_);
    // Time does not run backwards: an equal or earlier value is ignored.
    if (t <= now_)
        return;
    now_ = t;
    // The index moves on only when nothing was erased, because erase shifts the next entry into
    // slot i.
    for (size_t i = 0; i < advises_.size();) {
        if (advises_[i].due <= now_) {
            SetEvent(advises_[i].event);
            advises_.erase(advises_.begin() + i);
        } else {
            ++i;
        }
    }
}
