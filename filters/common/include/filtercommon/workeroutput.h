// What the output pins of the suite's worker-thread filters share: every pin delivers through an output
// queue made when it becomes active, and every run begins its output with a new segment that never ends.
// (Header only: the modules that include it link the DirectShow base classes.)
#pragma once

#include "dsbase/outputqueue.h"
#include "dsbase/pin.h"

#include <dshow.h>
#include <initializer_list>

// The stop of the segment each run begins with.
const REFERENCE_TIME kRunSegmentStop = 0x7F00000000000000LL;
const double kRunSegmentRate = 1.0;

// Automatic threading (a thread when the downstream pin may block), batches of one sample that need not be
// whole, a list of 10, normal priority.
inline DsOutputQueueOptions WorkerOutputQueueOptions()
{
    DsOutputQueueOptions queue;
    queue.autoThread = true;
    queue.batchSize = 1;
    queue.batchExact = false;
    queue.listSize = 10;
    queue.priority = THREAD_PRIORITY_NORMAL;
    return queue;
}

// A quality notice reaching an output pin: to the sink set on the pin when there is one, else to the pin
// upstream of the input the stream comes from (VFW_E_NOT_FOUND when there is none, or it takes no notices).
inline HRESULT PassQualityNotice(IBaseFilter* filter, IQualityControl* sink, IPin* upstream, Quality q)
{
    if (sink)
        return sink->Notify(filter, q);
    if (!upstream)
        return VFW_E_NOT_FOUND;
    IQualityControl* qc = nullptr;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, (void**)&qc)) || !qc)
        return VFW_E_NOT_FOUND;
    HRESULT hr = qc->Notify(filter, q);
    qc->Release();
    return hr;
}

// The end of a worker-thread filter's Stop, once its worker has stopped: each connected pin is made
// inactive in the order given (the outputs first, so that their queues go, then the inputs, as the base
// filter's stop handling would). The first failure, or S_OK.
inline HRESULT InactivateConnectedPins(std::initializer_list<DsPin*> pins)
{
    HRESULT result = S_OK;
    for (DsPin* pin : pins) {
        if (!pin->IsConnected())
            continue;
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
