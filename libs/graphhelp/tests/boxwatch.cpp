/*
 * Collects message boxes on a worker thread that runs from construction until Stop joins it, with
 * the list guarded by a lock.
 */
#include "boxwatch.h"

BoxWatch::BoxWatch() : thread_(nullptr), stop_(false)
{
    // The lock must exist before the thread starts, as Run may enter it at once.
    InitializeCriticalSection(&lock_);
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &id);
}

BoxWatch::~BoxWatch()
{
    Stop();
    DeleteCriticalSection(&lock_);
}

DWORD WINAPI BoxWatch::Run(LPVOID self)
{
    BoxWatch* w = static_cast<BoxWatch*>(self);
    while (!w->stop_) {
        testsupport::SeenBox box;
        if (testsupport::DismissMessageBox(&box, 50)) {
            EnterCriticalSection(&w->lock_);
            w->seen_.push_back(box);
            LeaveCriticalSection(&w->lock_);
        }
    }
    return 0;
}

std::vector<testsupport::SeenBox> BoxWatch::Stop()
{
    // A later call, such as the destructor's, skips the join.
    if (thread_) {
        stop_ = true;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    EnterCriticalSection(&lock_);
    std::vector<testsupport::SeenBox> out = seen_;
    LeaveCriticalSection(&lock_);
    return out;
}
