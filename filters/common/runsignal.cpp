/*
 * Hands run requests to a worker through state_ and woken_, both guarded by cs_; the event only
 * wakes the waiter, which then rereads them.
 */
#include "filtercommon/runsignal.h"

RunSignal::RunSignal()
{
    InitializeCriticalSection(&cs_);
}

RunSignal::~RunSignal()
{
    DeleteCriticalSection(&cs_);
}

int RunSignal::Create()
{
    return event_.Create();
}

int RunSignal::Wake()
{
    Lock lock(&cs_);
    woken_ = true;
    return event_.Set();
}

int RunSignal::Wait(DWORD ms)
{
    if (!event_.Handle())
        return 1;
    DWORD begin = GetTickCount();
    // The event can still be signalled for a request already taken without waiting, so each
    // wake-up checks the state again.
    for (;;) {
        {
            Lock lock(&cs_);
            // A pending run goes first; a wake set as well stays for the next Wait.
            if (state_ == Asked) {
                state_ = InProgress;
                return 0;
            }
            if (woken_) {
                woken_ = false;
                return 0;
            }
        }
        DWORD left = INFINITE;
        if (ms != INFINITE) {
            // Unsigned subtraction stays right when the tick count wraps.
            DWORD spent = GetTickCount() - begin;
            if (spent >= ms)
                return 2;
            left = ms - spent;
        }
        DWORD r = WaitForSingleObject(event_.Handle(), left);
        if (r == WAIT_TIMEOUT)
            return 2;
        if (r != WAIT_OBJECT_0)
            return 1;
    }
}

void RunSignal::RunEnded()
{
    Lock lock(&cs_);
    if (state_ == InProgress)
        state_ = Idle;
}

bool RunSignal::InRun() const
{
    Lock lock(&cs_);
    return state_ == InProgress;
}
