/*
 * Provides a worker thread that takes one command at a time from its callers. CallWorker stores a
 * command, signals it and blocks until the thread calls Reply; the thread collects it with
 * GetRequest or peeks with CheckRequest.
 */
#include "dsbase/lock.h"

DsWorkerThread::DsWorkerThread() : thread_(nullptr), command_(0), result_(0) {}

DsWorkerThread::~DsWorkerThread()
{
    Close();
}

bool DsWorkerThread::Create()
{
    if (thread_)
        return false;
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, Start, this, 0, &id);
    return thread_ != nullptr;
}

void DsWorkerThread::Close()
{
    if (!thread_)
        return;
    // Waits without limit, so the thread must have been told to finish first.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI DsWorkerThread::Start(LPVOID self)
{
    return static_cast<DsWorkerThread*>(self)->ThreadProc();
}

DWORD DsWorkerThread::CallWorker(DWORD command)
{
    // Serializes callers, since command_ and result_ hold just one exchange.
    DsAutoLock lock(&callLock_);
    if (!thread_)
        return (DWORD)E_FAIL;
    command_ = command;
    request_.Set();
    // The thread may end instead of answering (a broken filter); do not wait for ever then.
    HANDLE waits[2] = {replied_.Handle(), thread_};
    // If both handles are signalled, the lower index wins, so a thread that replies and then exits
    // still counts as having answered.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        return (DWORD)E_FAIL;
    return result_;
}

DWORD DsWorkerThread::GetRequest()
{
    request_.Wait();
    // Reset before the reply: the next command cannot be sent until then, so none is lost.
    request_.Reset();
    return command_;
}

bool DsWorkerThread::CheckRequest(DWORD* command)
{
    if (WaitForSingleObject(request_.Handle(), 0) != WAIT_OBJECT_0)
        return false;
    if (command)
        *command = command_;
    return true;
}

void DsWorkerThread::Reply(DWORD result)
{
    result_ = result;
    replied_.Set();
}
