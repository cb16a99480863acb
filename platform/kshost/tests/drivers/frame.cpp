/*
 * Gives the test drivers their WDM plumbing. DriverEntry registers the routines, and AddDevice
 * puts a device object on top of the bus object's stack. PnP requests travel on to the device
 * below, and removal takes this device out of the stack afterwards. Device-control requests end
 * here: the linked driver's TestDeviceControl supplies status and byte count, and the frame
 * completes the IRP.
 */
#include "frame.h"

namespace {

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT self;
    NTSTATUS status = IoCreateDevice(driver, sizeof(TestDevice), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &self);
    if (!NT_SUCCESS(status))
        return status;
    TestDevice* device = (TestDevice*)self->DeviceExtension;
    device->self = self;
    device->pdo = pdo;
    device->lower = IoAttachDeviceToDeviceStack(self, pdo);
    if (!device->lower) {
        IoDeleteDevice(self);
        return STATUS_NO_SUCH_DEVICE;
    }
    // IoCreateDevice sets this flag; it is cleared last, once the extension is filled and the
    // device attached.
    self->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI Pnp(PDEVICE_OBJECT self, PIRP irp)
{
    TestDevice* device = (TestDevice*)self->DeviceExtension;
    // Read before the IRP is passed down, since it may be completed and gone when IoCallDriver
    // returns.
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(device->lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        // Detaching comes before deletion because device->lower lives in the extension that
        // IoDeleteDevice gives up.
        IoDetachDevice(device->lower);
        IoDeleteDevice(self);
    }
    return status;
}

NTSTATUS NTAPI DeviceControl(PDEVICE_OBJECT self, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG written = 0;
    NTSTATUS status = TestDeviceControl((TestDevice*)self->DeviceExtension,
                                        stack->Parameters.DeviceIoControl.IoControlCode, irp->AssociatedIrp.SystemBuffer,
                                        stack->Parameters.DeviceIoControl.InputBufferLength,
                                        stack->Parameters.DeviceIoControl.OutputBufferLength, &written);
    // The status is also kept in a local, because the IRP must not be touched after
    // IoCompleteRequest.
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = NT_SUCCESS(status) ? written : 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

VOID NTAPI Unload(PDRIVER_OBJECT)
{
    TestUnload();
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->DriverUnload = Unload;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = Pnp;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
    return STATUS_SUCCESS;
}
