#include "kernel/pciregisters.h"

#include "kernel/syncirp.h"

NTSTATUS CPCIRegisterSet::SendIrp(bool read, PVOID buffer, ULONG offset, ULONG length)
{
    PIRP irp = IoAllocateIrp(m_pDevice->StackSize, FALSE);
    if (!irp)
        return STATUS_UNSUCCESSFUL;
    // A PnP request starts as "not supported": a driver that does not serve it passes that on unchanged.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = read ? IRP_MN_READ_CONFIG : IRP_MN_WRITE_CONFIG;
    stack->Parameters.ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
    stack->Parameters.ReadWriteConfig.Buffer = buffer;
    stack->Parameters.ReadWriteConfig.Offset = offset;
    stack->Parameters.ReadWriteConfig.Length = length;
    CSyncIrpCall call;
    NTSTATUS status = call.Call(m_pDevice, irp);
    IoFreeIrp(irp);
    return status;
}
