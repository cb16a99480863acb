/*
 * Sends an IRP down and blocks until the completion routine has stored its result in the call
 * object. One object can serve several IRPs, one after the other.
 */
#include "kernel/syncirp.h"

CSyncIrpCall::CSyncIrpCall() : m_bDone(false), m_Status(STATUS_SUCCESS), m_Information(0)
{
    KeInitializeEvent(&m_Event, NotificationEvent, FALSE);
}

NTSTATUS CSyncIrpCall::Call(PDEVICE_OBJECT device, PIRP irp)
{
    KeClearEvent(&m_Event);
    m_bDone = false;
    // The three TRUE values run the routine on success, error and cancellation alike; without one
    // of them the wait could last forever.
    IoSetCompletionRoutine(irp, OnComplete, this, TRUE, TRUE, TRUE);
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&m_Event, Executive, KernelMode, FALSE, nullptr);
    return m_Status;
}

NTSTATUS NTAPI CSyncIrpCall::OnComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    CSyncIrpCall* call = (CSyncIrpCall*)context;
    if (!call->m_bDone) {
        call->m_Status = irp->IoStatus.Status;
        call->m_Information = irp->IoStatus.Information;
        call->m_bDone = true;
    }
    // The results must be stored before this, since the woken sender may return and destroy the
    // object.
    KeSetEvent(&call->m_Event, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
