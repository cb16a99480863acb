/*
 * Runs a source filter whose output streams each produce samples on a worker thread of their own.
 * Streams add themselves to the filter's list when built and leave it when destroyed. Active
 * starts the thread and sends init, then pause; ThreadProc answers commands and enters
 * DoBufferProcessingLoop, which fills and delivers buffers until a command, the end of data or an
 * error. Inactive sends stop and exit, then waits for the thread.
 */
#include "dsbase/source.h"

#include <algorithm>
#include <evcode.h>

DsSourceFilter::DsSourceFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : DsFilter(name, outer, &stateLock_, clsid)
{
}

DsSourceFilter::~DsSourceFilter()
{
    // Each stream's destructor takes itself off the list.
    while (!streams_.empty())
        delete streams_.back();
}

int DsSourceFilter::GetPinCount()
{
    DsAutoLock lock(&stateLock_);
    return (int)streams_.size();
}

// An index outside the list gives null: with two streams, 0 and 1 are valid and 2 is not.
DsPin* DsSourceFilter::GetPin(int index)
{
    DsAutoLock lock(&stateLock_);
    if (index < 0 || index >= (int)streams_.size())
        return nullptr;
    return streams_[index];
}

HRESULT DsSourceFilter::AddStream(DsSourceStream* stream)
{
    DsAutoLock lock(&stateLock_);
    streams_.push_back(stream);
    // The pin version changes with the list so that pin enumerators can notice they are out of
    // date.
    IncrementPinVersion();
    return S_OK;
}

void DsSourceFilter::RemoveStream(DsSourceStream* stream)
{
    DsAutoLock lock(&stateLock_);
    auto it = std::find(streams_.begin(), streams_.end(), stream);
    if (it != streams_.end()) {
        streams_.erase(it);
        IncrementPinVersion();
    }
}

DsSourceStream::DsSourceStream(const char* objName, HRESULT* hr, DsSourceFilter* filter, LPCWSTR name)
    : DsOutputPin(objName, filter, filter->FilterLock(), hr, name), source_(filter)
{
    source_->AddStream(this);
}

DsSourceStream::~DsSourceStream()
{
    // The thread must be gone before the object is, since it calls the stream's own methods.
    if (ThreadExists()) {
        CallWorker(CmdExit);
        Close();
    }
    source_->RemoveStream(this);
}

HRESULT DsSourceStream::Active()
{
    DsAutoLock lock(lock_);
    if (ThreadExists())
        return S_OK; // already streaming
    HRESULT hr = DsOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create())
        return E_FAIL;
    // Sent before pause so that a failing OnThreadCreate is reported to the caller of Active and
    // no data flows.
    hr = (HRESULT)CallWorker(CmdInit);
    if (FAILED(hr)) {
        CallWorker(CmdExit);
        Close();
        return hr;
    }
    return (HRESULT)CallWorker(CmdPause);
}

HRESULT DsSourceStream::Inactive()
{
    DsAutoLock lock(lock_);
    // Decommitting first wakes a thread that waits for a buffer.
    HRESULT hr = DsOutputPin::Inactive();
    if (ThreadExists()) {
        // lock_ is held while waiting for the answer, so worker code that blocks on that same lock
        // would deadlock here.
        CallWorker(CmdStop);
        CallWorker(CmdExit);
        Close();
    }
    return hr;
}

DWORD DsSourceStream::ThreadProc()
{
    for (;;) {
        DWORD command = GetRequest();
        switch (command) {
        case CmdInit:
            Reply((DWORD)OnThreadCreate());
            break;
        case CmdPause:
        case CmdRun:
            // Answered before the loop starts; otherwise Active would block until the whole stream
            // had played.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CmdStop:
            Reply(S_OK);
            break;
        case CmdExit:
            // Cleanup comes before the reply, so the sender knows it is done. It also runs after a
            // failed OnThreadCreate.
            OnThreadDestroy();
            Reply(S_OK);
            return 0;
        default:
            Reply((DWORD)E_UNEXPECTED);
            break;
        }
    }
}

HRESULT DsSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    for (;;) {
        DWORD command = 0;
        // This only peeks. A stop or exit stays pending for GetRequest in ThreadProc, while pause
        // and run are consumed here because the loop is already running.
        if (CheckRequest(&command)) {
            if (command == CmdPause || command == CmdRun) {
                GetRequest();
                Reply(S_OK);
                continue;
            }
            return S_OK; // stop or exit: the thread loop answers it
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) {
            // Decommitted while stopping: the stop command is on its way.
            Sleep(1);
            continue;
        }
        // S_OK means a filled sample. Another success code such as S_FALSE ends the stream
        // normally, and a failure ends it and also aborts the graph.
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            // Downstream wants no more data, so no end of stream is sent. The thread goes back to
            // waiting for commands.
            if (hr != S_OK) {
                DsTrace("%s: delivery refused 0x%08lx, stream ends", objName_, hr);
                return S_OK;
            }
            continue;
        }
        sample->Release();
        DeliverEndOfStream();
        if (FAILED(hr)) {
            DsTrace("%s: FillBuffer failed 0x%08lx", objName_, hr);
            filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
        return hr;
    }
}
