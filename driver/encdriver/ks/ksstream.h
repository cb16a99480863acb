// The stream objects behind the pins. The stream class sends each open stream its data requests (reads and
// writes) and its control requests (state, properties, formats, clock). The minidriver runs with the class's
// synchronisation turned off, so a stream keeps its own queues: data requests wait in a locked FIFO for the
// hardware, and control requests run one at a time, in arrival order, whatever thread brings them.
#pragma once

#include "ks/ksformat.h"
#include "ks/kssrblist.h"

class CKSStream
{
  public:
    CKSStream();
    virtual ~CKSStream() {}

    // At open: the stream object gets the stream's routines and options.
    virtual void CompleteStreamObject(PHW_STREAM_REQUEST_BLOCK srb);
    // Accepts and keeps the format the pin is opened with.
    virtual NTSTATUS OnOpen(PHW_STREAM_REQUEST_BLOCK srb);
    virtual NTSTATUS OnClose(PHW_STREAM_REQUEST_BLOCK srb);
    // Completes a data request that still waits in the queue as cancelled.
    virtual void CancelRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnTimeout(PHW_STREAM_REQUEST_BLOCK srb);
    virtual NTSTATUS GetDataIntersection(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void StreamInfo(PHW_STREAM_INFORMATION info) = 0;
    // 1 for an output pin, 0 for an input pin.
    virtual int Direction() = 0;
    virtual void OnDataRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void SerializeControlRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnControlRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnProposeDataFormat(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnGetState(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnSetState(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnIndicateClock(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnGetDataFormat(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnRead(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnWrite(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                  PHW_STREAM_REQUEST_BLOCK srb) = 0;
    virtual CKSFormat* Format() = 0;
    // Completes every queued data request as cancelled, oldest first.
    virtual void ReleaseAllBuffers();

    // The ReceiveDataPacket and ReceiveControlPacket routines of every stream object.
    static VOID STREAMAPI DispatchDataRequest(PHW_STREAM_REQUEST_BLOCK srb);
    static VOID STREAMAPI DispatchControlRequest(PHW_STREAM_REQUEST_BLOCK srb);

    void CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status);
    void ReadyForNextDataRequest();
    // The oldest queued data request, taken out of the queue; null when there is none.
    PHW_STREAM_REQUEST_BLOCK NextQueuedSrb();
    bool IsEmpty();
    void Medium(KSIDENTIFIER* medium);
    // The master clock's stream time (and the system time it was read at). STATUS_INVALID_PARAMETER while
    // the pin has no master clock.
    NTSTATUS StreamTime(LONGLONG* time, LONGLONG* systemTime);

    KSSTATE State() const { return m_State; }
    // Between a successful open and the close: a second pin may not share the object.
    bool IsOpen() const { return m_pStreamObject != nullptr; }
    // Forgets the stream object of an open that failed.
    void ForgetStreamObject() { m_pStreamObject = nullptr; }

  protected:
    // The sample size of the format the pin is open with (0 before one is set).
    ULONG FormatSampleSize();
    // Zero DataUsed in every stream header of a data request and complete it cancelled.
    void CompleteCancelled(PHW_STREAM_REQUEST_BLOCK srb);

    PHW_STREAM_OBJECT m_pStreamObject;
    CKSSrbList m_ControlQueue;
    CKSSrbList m_DataQueue;
    KSSTATE m_State;
    HANDLE m_hMasterClock;
    bool m_bClassSync;

  private:
    CKSStream(const CKSStream&) = delete;
    CKSStream& operator=(const CKSStream&) = delete;
};

// A stream with the KS state transitions: stop, acquire (resources taken), pause, run.
class CKSDataStream : public CKSStream
{
  public:
    CKSDataStream() : m_bPausedFromRun(false) {}

    void OnSetState(PHW_STREAM_REQUEST_BLOCK srb) override;

    // Whether the stream takes a picture of these dimensions (the video formats ask).
    virtual bool AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info, PKS_VIDEOINFOHEADER2 info2);
    // Lets the stream adjust an intersected picture format.
    virtual void IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                    PKS_VIDEOINFOHEADER2 info2);
    // Takes what the stream needs to run (the port, the hardware).
    virtual NTSTATUS OnAcquire();
    virtual void OnRelease();
    virtual void StartStreaming();
    virtual void StopStreaming();
    virtual void PauseStreaming();
    virtual void ResumeStreaming();

  protected:
    // A close of a pin that was not stopped: the stream goes to stop, its queued requests are cancelled,
    // streaming stops when it paused or ran, and what the acquire took is released.
    void StopForClose();

    bool m_bPausedFromRun;
};
