/*
 * Wraps one Win32 auto-reset event; until Create has made it, Set, Pulse, Reset and Wait report 1.
 */
#include "filtercommon/autoevent.h"

int AutoEvent::Create()
{
    if (handle_)
        return 1;
    handle_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return handle_ ? 0 : 1;
}

int AutoEvent::Close()
{
    if (!handle_)
        return 0;
    BOOL ok = CloseHandle(handle_);
    // Cleared even when CloseHandle fails, so a later Create can make a new event.
    handle_ = nullptr;
    return ok ? 0 : 1;
}

int AutoEvent::Set()
{
    return handle_ && SetEvent(handle_) ? 0 : 1;
}

int AutoEvent::Pulse()
{
    return handle_ && PulseEvent(handle_) ? 0 : 1;
}

int AutoEvent::Reset()
{
    return handle_ && ResetEvent(handle_) ? 0 : 1;
}

int AutoEvent::Wait()
{
    if (!handle_)
        return 1;
    return WaitForSingleObject(handle_, INFINITE) == WAIT_FAILED ? 1 : 0;
}
