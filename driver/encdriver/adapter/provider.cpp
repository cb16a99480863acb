// The I2C and GPIO provider interfaces other kernel drivers call, and the leases behind them.
#include "adapter/hardware.h"

namespace {

// A lease idle for longer than this (100-ns units) may be taken over.
const ULONG kLeaseIdle = 10000000;
const ULONG kPendingWriteMax = 64;
// ReadPartSeq's marks: a byte in the middle of a read sequence, and its last one.
const int kReadMore = 1;
const int kReadLast = 2;

const ULONG kI2cWriteFlags = I2C_FLAGS_START | I2C_FLAGS_STOP | I2C_FLAGS_DATACHAINING | I2C_FLAGS_ACK;
const ULONG kI2cReadFlags = I2C_FLAGS_STOP | I2C_FLAGS_ACK;

// A cookie is the low half of the system time of the opening; 0 would read as "no lease", so it is never one.
ULONG CookieOf(const LARGE_INTEGER& now)
{
    return now.LowPart ? now.LowPart : 1;
}

} // namespace

bool C7146Hardware::OpenLease(tLease& lease)
{
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    if (lease.cookie && (ULONG)(now.LowPart - lease.lastAccess.LowPart) <= kLeaseIdle)
        return false;
    if (lease.cookie)
        lease.takenOver = lease.cookie;
    lease.cookie = CookieOf(now);
    lease.lastAccess = now;
    return true;
}

NTSTATUS C7146Hardware::CloseLease(tLease& lease, ULONG* recordCookie, ULONG* recordStatus, ULONG errorStatus)
{
    if (*recordCookie && *recordCookie == lease.cookie) {
        lease.cookie = 0;
        *recordCookie = 0;
        return STATUS_SUCCESS;
    }
    if (*recordCookie && *recordCookie == lease.takenOver) {
        *recordStatus = errorStatus;
        return STATUS_INVALID_HANDLE;
    }
    *recordCookie = 0;
    return STATUS_INVALID_HANDLE;
}

NTSTATUS C7146Hardware::CheckLease(tLease& lease, ULONG recordCookie, ULONG* recordStatus, ULONG errorStatus)
{
    if (!recordCookie || recordCookie != lease.cookie) {
        // A client whose lease was taken over learns it from the error status.
        if (recordCookie && recordCookie == lease.takenOver)
            *recordStatus = errorStatus;
        return STATUS_INVALID_HANDLE;
    }
    KeQuerySystemTime(&lease.lastAccess);
    return STATUS_SUCCESS;
}

bool C7146Hardware::LockProvider(tLease& lease, ULONG* ownCookie)
{
    bool taken = OpenLease(lease);
    if (taken)
        *ownCookie = lease.cookie;
    KeQuerySystemTime(&lease.lastAccess);
    return taken;
}

void C7146Hardware::ReleaseProvider(tLease& lease, ULONG* ownCookie)
{
    if (*ownCookie && *ownCookie == lease.cookie)
        lease.cookie = 0;
    if (*ownCookie != lease.takenOver)
        *ownCookie = 0;
}

NTSTATUS NTAPI C7146Hardware::I2COpen(PDEVICE_OBJECT, ULONG open, I2CControl* control)
{
    return Serve(control, [open](C7146Hardware& hardware, I2CControl& record) {
        return hardware.OnI2COpen(open, record);
    });
}

NTSTATUS NTAPI C7146Hardware::I2CAccess(PDEVICE_OBJECT, I2CControl* control)
{
    return Serve(control, [](C7146Hardware& hardware, I2CControl& record) { return hardware.OnI2CAccess(record); });
}

NTSTATUS NTAPI C7146Hardware::GpioOpen(PDEVICE_OBJECT, ULONG open, GPIOControl* control)
{
    return Serve(control, [open](C7146Hardware& hardware, GPIOControl& record) {
        return hardware.OnGpioOpen(open, record);
    });
}

NTSTATUS NTAPI C7146Hardware::GpioAccess(PDEVICE_OBJECT, GPIOControl* control)
{
    return Serve(control, [](C7146Hardware& hardware, GPIOControl& record) { return hardware.OnGpioAccess(record); });
}

NTSTATUS C7146Hardware::OnI2COpen(ULONG open, I2CControl& control)
{
    if (!m_pI2c) {
        control.Status = I2C_RESULT_ERROR;
        return STATUS_UNSUCCESSFUL;
    }
    CMutexHold hold(m_I2cLease.mutex);
    control.Status = I2C_RESULT_NOERROR;
    if (!open)
        return CloseLease(m_I2cLease, &control.dwCookie, &control.Status, I2C_RESULT_ERROR);
    if (!OpenLease(m_I2cLease)) {
        control.dwCookie = 0;
        return STATUS_INVALID_HANDLE;
    }
    m_PendingCount = 0;
    m_bAddressSent = 0;
    control.dwCookie = m_I2cLease.cookie;
    control.ClockRate = m_pI2c->GetBitRate() * 1000UL;
    return STATUS_SUCCESS;
}

// The bus is held for the whole call: whatever the call sends goes out without another user's word inside it.
NTSTATUS C7146Hardware::OnI2CAccess(I2CControl& control)
{
    if (!m_pI2c) {
        control.Status = I2C_RESULT_ERROR;
        return STATUS_UNSUCCESSFUL;
    }
    CMutexHold hold(m_I2cLease.mutex);
    control.Status = I2C_RESULT_NOERROR;
    NTSTATUS status = CheckLease(m_I2cLease, control.dwCookie, &control.Status, I2C_RESULT_ERROR);
    if (!NT_SUCCESS(status))
        return status;
    switch (control.Command) {
    case I2C_COMMAND_NULL:
        return STATUS_NOT_SUPPORTED;
    case I2C_COMMAND_WRITE:
        if (control.Flags & ~kI2cWriteFlags)
            return STATUS_INVALID_PARAMETER;
        OutsideWrite(control);
        return STATUS_SUCCESS;
    case I2C_COMMAND_READ:
        if (control.Flags & ~kI2cReadFlags)
            return STATUS_INVALID_PARAMETER;
        OutsideRead(control);
        return STATUS_SUCCESS;
    case I2C_COMMAND_STATUS:
        if (m_pI2c->GetErrNo())
            control.Status = I2C_RESULT_ERROR;
        return STATUS_SUCCESS;
    case I2C_COMMAND_RESET:
        // The clock it had, not the rounded-down rate it reads as (which would select the next slower divider).
        m_pI2c->Reclock();
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

// A start names the device (its 8-bit address in the data byte) and the clock; the data bytes after it are
// held and go out as one sequence at the stop, or when 64 are held.
void C7146Hardware::OutsideWrite(I2CControl& control)
{
    if (control.Flags & I2C_FLAGS_START) {
        m_OutsideSlave = control.Data >> 1;
        m_pI2c->SetBitRate(kPciClockMHz, control.ClockRate / 1000);
        m_PendingCount = 0;
        return;
    }
    m_PendingWrite[m_PendingCount++] = control.Data;
    if (m_PendingCount < kPendingWriteMax && !(control.Flags & I2C_FLAGS_STOP))
        return;
    // The driver's own transfers name their devices on the same master: this client's goes back to its own.
    m_pI2c->SetSlave(m_OutsideSlave);
    if (m_pI2c->WriteSeq(m_PendingWrite, m_PendingCount))
        control.Status = I2C_RESULT_ERROR;
    m_PendingCount = 0;
}

// With bytes held from a write, one combined transfer sends them and reads one byte after a repeated start.
// Otherwise the read goes on byte by byte in a sequence that the first read addresses and a stop ends.
void C7146Hardware::OutsideRead(I2CControl& control)
{
    m_pI2c->SetSlave(m_OutsideSlave);
    ULONG word = 0;
    if (m_PendingCount) {
        if (m_pI2c->CombinedSeq(m_PendingWrite, m_PendingCount, &word, 1))
            control.Status = I2C_RESULT_ERROR;
        m_PendingCount = 0;
    } else {
        if (!m_bAddressSent) {
            if (m_pI2c->SetDevAddr())
                control.Status = I2C_RESULT_ERROR;
            else
                m_bAddressSent = 1;
        }
        // After a failed address there is no sequence to read from: the bridge ended it.
        if (control.Status == I2C_RESULT_NOERROR &&
            m_pI2c->ReadPartSeq(&word, (control.Flags & I2C_FLAGS_STOP) ? kReadLast : kReadMore))
            control.Status = I2C_RESULT_ERROR;
        if ((control.Flags & I2C_FLAGS_STOP) || control.Status != I2C_RESULT_NOERROR)
            m_bAddressSent = 0;
    }
    if (control.Status == I2C_RESULT_NOERROR)
        control.Data = (UCHAR)word;
}

NTSTATUS C7146Hardware::OnGpioOpen(ULONG open, GPIOControl& control)
{
    CMutexHold hold(m_GpioLease.mutex);
    control.Status = GPIO_RESULT_ERROR;
    if (!m_pIo)
        return STATUS_UNSUCCESSFUL;
    if (control.Command == GPIO_COMMAND_QUERY)
        return STATUS_NOT_SUPPORTED;
    bool opening = control.Command == GPIO_COMMAND_OPEN && open;
    bool closing = control.Command == GPIO_COMMAND_CLOSE && !open;
    if (!opening && !closing)
        return STATUS_INVALID_PARAMETER;
    control.Status = GPIO_RESULT_NOERROR;
    if (closing)
        return CloseLease(m_GpioLease, &control.dwCookie, &control.Status, GPIO_RESULT_ERROR);
    if (!OpenLease(m_GpioLease)) {
        control.dwCookie = 0;
        return STATUS_INVALID_HANDLE;
    }
    control.dwCookie = m_GpioLease.cookie;
    control.nPins = kGpioPins;
    return STATUS_SUCCESS;
}

NTSTATUS C7146Hardware::OnGpioAccess(GPIOControl& control)
{
    CMutexHold hold(m_GpioLease.mutex);
    control.Status = GPIO_RESULT_ERROR;
    if (!m_pIo)
        return STATUS_UNSUCCESSFUL;
    if (control.Flags != kGpioFlagsMaskedByte || control.nBytes != 1)
        return STATUS_NOT_SUPPORTED;
    // The mask and the levels are the client's memory: a record without them is refused, not followed.
    if (!control.Pins || !control.Buffer)
        return STATUS_INVALID_PARAMETER;
    control.Status = GPIO_RESULT_NOERROR;
    NTSTATUS status = CheckLease(m_GpioLease, control.dwCookie, &control.Status, GPIO_RESULT_ERROR);
    if (!NT_SUCCESS(status))
        return status;
    if (control.AsyncCompletionRoutine)
        control.Status = GPIO_RESULT_PENDING;
    ULONG pins = *control.Pins & kGpioPinMask;
    ULONG ctrl = m_pIo->GetReg(CSpciIo::GPIO_CTRL);
    switch (control.Command) {
    case GPIO_COMMAND_READ_BUFFER:
        m_pIo->SetReg(CSpciIo::GPIO_CTRL, WithPinModes(ctrl, pins, 0, false), 1);
        *control.Buffer = (UCHAR)SampledLevels(pins);
        return STATUS_SUCCESS;
    case GPIO_COMMAND_WRITE_BUFFER:
        m_pIo->SetReg(CSpciIo::GPIO_CTRL, WithPinModes(ctrl, pins, *control.Buffer, true), 1);
        return STATUS_SUCCESS;
    default:
        return STATUS_NOT_SUPPORTED;
    }
}
