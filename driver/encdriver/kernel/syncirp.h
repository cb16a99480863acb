// Sending an IRP and waiting for it: the completion routine takes the IRP back, so the sender frees it.
#pragma once

#include "kernel/kmemory.h"

class CSyncIrpCall
{
  public:
    CSyncIrpCall();
    // Sends the IRP to the device and waits, without a time-out, for its completion (passive level only).
    NTSTATUS Call(PDEVICE_OBJECT device, PIRP irp);
    ULONG_PTR Information() const { return m_Information; }

  private:
    static NTSTATUS NTAPI OnComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

    KEVENT m_Event;
    bool m_bDone;
    NTSTATUS m_Status;
    ULONG_PTR m_Information;
};
