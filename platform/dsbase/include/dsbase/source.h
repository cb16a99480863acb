// The push source: a filter of output streams, each with a worker thread that fills buffers of its
// allocator and delivers them from the moment the filter pauses until it stops. A derived stream gives the
// media types, the buffer sizes and FillBuffer.
#pragma once

#include "dsbase/filter.h"
#include "dsbase/pin.h"

#include <vector>

class DsSourceStream;

class DsSourceFilter : public DsFilter
{
  public:
    DsSourceFilter(const char* name, IUnknown* outer, REFCLSID clsid);
    ~DsSourceFilter() override;

    int GetPinCount() override;
    DsPin* GetPin(int index) override;

    // Streams add and remove themselves when they are made and destroyed; the filter deletes the
    // streams still present when it goes.
    HRESULT AddStream(DsSourceStream* stream);
    void RemoveStream(DsSourceStream* stream);

  protected:
    DsCritSec stateLock_;
    std::vector<DsSourceStream*> streams_;
};

class DsSourceStream : public DsOutputPin, protected DsWorkerThread
{
  public:
    DsSourceStream(const char* objName, HRESULT* hr, DsSourceFilter* filter, LPCWSTR name);
    ~DsSourceStream() override;

    // Fills the sample (data, length, times): S_OK delivers it, S_FALSE ends the stream (end-of-stream
    // goes downstream), an error ends it too and tells the graph (EC_ERRORABORT).
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // On the worker thread: when it starts, before each run of deliveries, and when it ends.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }

    // Starts the worker thread (after committing the allocator) and stops it again.
    HRESULT Active() override;
    HRESULT Inactive() override;

  protected:
    enum Command { CmdInit, CmdPause, CmdRun, CmdStop, CmdExit };
    DWORD ThreadProc() override;
    // Fills and delivers until a command arrives or the stream ends.
    virtual HRESULT DoBufferProcessingLoop();

    DsSourceFilter* source_;
};
