// Loading and unloading drivers, the PCI bus driver whose device objects the drivers' devices stand on, and
// the requests the host sends down a device stack for its users.
#include "kface.h"

#include <stdio.h>
#include <string.h>

using namespace kshost;

namespace kshost {
NTSTATUS OpenKeyPath(const WCHAR* path, ACCESS_MASK access, bool create, PHANDLE handle, const void* caller,
                     bool* created);
// Takes the path below HKEY_LOCAL_MACHINE, as KsDriver::serviceKey holds it, while OpenKeyPath is
// given the full path that starts with \Registry\Machine.
void RegistryDeleteTree(const wchar_t* machineSubkey);
void RegistryEnsureKey(const char* machineSubkey);
} // namespace kshost

// One started device, a node in its driver's list. It exists from a successful KsHostStartDevice
// until KsHostStopDevice, which also deletes the pdo.
struct KsDevice {
    KsDriver* driver;
    PDEVICE_OBJECT pdo;
    KsDevice* next;
};

// One loaded driver. KsHostUnloadDriver frees it, the driver object and the module together, so no
// pointer to it may be used afterwards.
struct KsDriver {
    // Start of a larger block that also holds the driver extension and the text of the three names
    // made at load.
    PDRIVER_OBJECT object;
    void* module;
    // Start and size of the loaded image. At unload they tell which interrupts and DPCs belong to
    // this driver.
    const void* start;
    size_t size;
    // True when loading had to make the service key. Only then does unloading delete it, so the
    // key of an installed driver survives.
    bool createdServiceKey;
    WCHAR serviceKey[160]; // under HKEY_LOCAL_MACHINE
    // Newest first, because KsHostStartDevice inserts at the head; unloading therefore stops
    // devices in the reverse order of their start.
    KsDevice* devices;
};

namespace {

const ULONG kHostTag = 0x74736F48; // "Host": the host's own objects
const size_t kConfigSize = 256;

// The PCI function's identity when no bridge model answers the configuration space: the card's SAA7146.
const UCHAR kDefaultConfig[0x40] = {
    0x31, 0x11, 0x46, 0x71, // vendor 0x1131, device 0x7146
    0x06, 0x00, 0x80, 0x02, // command (memory, bus master), status
    0x01, 0x00, 0x80, 0x04, // revision 1, class multimedia (other)
    0x00, 0x20, 0x00, 0x00, // cache line, latency 32
    0x00, 0x00, 0xB0, 0xFE, // BAR 0: the register window
};

// Device extension of a bus device object. Check with BusIsPdo before casting to it, since other
// drivers' devices have extensions of their own layout.
struct PdoExtension {
    // Borrowed from the setup, not copied, so it must live as long as the device. When null,
    // ownConfig answers instead.
    KsPciConfigSpace* config;
    ULONG interruptVector;
    UCHAR ownConfig[kConfigSize];
    char driverKey[200];
};

// Made by the first BusCreatePdo and shared by all bus devices; BusIsPdo knows a bus device by
// this pointer.
PDRIVER_OBJECT g_busDriver;

// Initial handler of every major function, so a request the driver does not handle is still
// completed. It returns the constant because the IRP may be gone after IoCompleteRequest.
NTSTATUS NTAPI InvalidRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Returns the number of bytes transferred. Without a config model the range is clipped to the 256
// bytes: 16 bytes at offset 0xFC transfer 4, and an offset of 256 or more transfers 0.
ULONG ConfigTransfer(PdoExtension* pdo, bool read, PVOID buffer, ULONG offset, ULONG length)
{
    if (pdo->config) {
        return read ? pdo->config->Read(offset, buffer, length) : pdo->config->Write(offset, buffer, length);
    }
    // This test has to come first, or the subtraction below would wrap around for an offset past
    // the end.
    if (offset >= kConfigSize)
        return 0;
    if (length > kConfigSize - offset)
        length = kConfigSize - offset;
    if (read) {
        memcpy(buffer, pdo->ownConfig + offset, length);
    } else {
        for (ULONG i = 0; i < length; ++i) {
            ULONG at = offset + i;
            // The IDs, the revision with the class code, and the subsystem IDs are read-only.
            // Writes to them are dropped but still counted: 8 bytes written at 0x04 change 0x04 to
            // 0x07, leave 0x08 to 0x0B alone and return 8.
            bool identity = at < 0x04 || (at >= 0x08 && at < 0x0C) || (at >= 0x2C && at < 0x30);
            if (!identity)
                pdo->ownConfig[at] = ((const UCHAR*)buffer)[i];
        }
    }
    return length;
}

NTSTATUS NTAPI BusPnp(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PdoExtension* pdo = (PdoExtension*)device->DeviceExtension;
    // Starts from the status the request arrived with, so the default case returns it unchanged
    // and the sender can tell that nobody served the request.
    NTSTATUS status = irp->IoStatus.Status;
    switch (stack->MinorFunction) {
    case IRP_MN_READ_CONFIG:
    case IRP_MN_WRITE_CONFIG:
        if (stack->Parameters.ReadWriteConfig.WhichSpace != PCI_WHICHSPACE_CONFIG) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        irp->IoStatus.Information =
            ConfigTransfer(pdo, stack->MinorFunction == IRP_MN_READ_CONFIG, stack->Parameters.ReadWriteConfig.Buffer,
                           stack->Parameters.ReadWriteConfig.Offset, stack->Parameters.ReadWriteConfig.Length);
        // A clipped transfer is a success too; the caller has to compare Information with the
        // length it asked for.
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_START_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        // The bus has nothing to do for these. Even a remove leaves the device object in place;
        // BusDeletePdo deletes it after the request has come back.
        status = STATUS_SUCCESS;
        break;
    default: // a bus driver leaves requests it does not serve as they came
        break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Sets up a driver object as DriverEntry expects it. The extension must be separate memory; both
// callers place it right behind the object.
void FillDriverObject(PDRIVER_OBJECT object, PDRIVER_EXTENSION extension)
{
    memset(object, 0, sizeof(*object));
    memset(extension, 0, sizeof(*extension));
    object->Type = IO_TYPE_DRIVER;
    object->Size = sizeof(DRIVER_OBJECT);
    object->DriverExtension = extension;
    extension->DriverObject = object;
    // IRP_MJ_MAXIMUM_FUNCTION is the last valid index and not a count, hence the <=.
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i)
        object->MajorFunction[i] = InvalidRequest;
}

// Copies the text and points the string at the copy. The buffer must have room for the text with
// its terminator and must outlive the string.
void SetString(PUNICODE_STRING string, WCHAR* buffer, const WCHAR* text)
{
    wcscpy(buffer, text);
    string->Buffer = buffer;
    // Lengths are in bytes and Length leaves out the terminator: with 2-byte characters, a text of
    // 9 gives Length 18 and MaximumLength 20.
    string->Length = (USHORT)(wcslen(text) * sizeof(WCHAR));
    string->MaximumLength = string->Length + sizeof(WCHAR);
}

// Stops the completion at this point, so that the IRP still belongs to SendPnp, which reads its
// status and frees it.
NTSTATUS NTAPI SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A PnP request as the PnP manager sends it: status preset to "not supported", waited for. fill sets the
// request's parameters in its stack location.
NTSTATUS SendPnp(PDEVICE_OBJECT device, UCHAR minor, void (*fill)(PIO_STACK_LOCATION, void*) = nullptr,
                 void* context = nullptr)
{
    // Requests enter at the top of the stack, so the drivers above the bus see them first. The IRP
    // needs as many stack locations as the top device says.
    PDEVICE_OBJECT top = StackTop(device);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
    if (fill)
        fill(stack, context);
    // The three TRUE values ask for the routine on success, on error and on cancel; without one of
    // them that outcome would never set the event.
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    // The event is on this stack frame, so the function must not return while the request is
    // pending. After a direct completion there is nothing to wait for.
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // Taken from the IRP because IoCallDriver may have returned just STATUS_PENDING. It must be
    // read before IoFreeIrp.
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

// Handed to DpcPurge together with the image range, so that a queued DPC can be matched to a
// driver by the address of its routine.
void* RoutineOfDpc(void* dpc)
{
    return (void*)((PKDPC)dpc)->DeferredRoutine;
}

} // namespace

namespace kshost {

// The setup may be null; the device then has the default configuration, interrupt vector 0 and the
// default driver key. Returns null when the bus driver object or the device cannot be made.
PDEVICE_OBJECT BusCreatePdo(const KsDeviceSetup* setup)
{
    KsPciConfigSpace* config = setup ? setup->config : nullptr;
    const char* driverKey = setup ? setup->driverKey : nullptr;
    if (!g_busDriver) {
        g_busDriver = (PDRIVER_OBJECT)PoolAllocate(sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION), kHostTag, nullptr);
        if (!g_busDriver)
            return nullptr;
        // The extension occupies the rest of the same block, directly behind the driver object.
        FillDriverObject(g_busDriver, (PDRIVER_EXTENSION)(g_busDriver + 1));
        g_busDriver->MajorFunction[IRP_MJ_PNP] = BusPnp;
    }
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(g_busDriver, sizeof(PdoExtension), nullptr, FILE_DEVICE_CONTROLLER, 0, FALSE, &pdo)))
        return nullptr;
    // The device is ready as soon as this function returns, so the initializing flag is cleared
    // here; the bus flag marks it as the bottom of a stack.
    pdo->Flags = (pdo->Flags & ~DO_DEVICE_INITIALIZING) | DO_BUS_ENUMERATED_DEVICE;
    PdoExtension* extension = (PdoExtension*)pdo->DeviceExtension;
    extension->config = config;
    extension->interruptVector = setup ? setup->interruptVector : 0;
    memcpy(extension->ownConfig, kDefaultConfig, sizeof(kDefaultConfig));
    // A key longer than the array is cut off, always with a terminator.
    snprintf(extension->driverKey, sizeof(extension->driverKey), "%s",
             driverKey ? driverKey : "System\\CurrentControlSet\\Control\\Class\\"
                                     "{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000");
    // An installed device has its driver key, with every key above it.
    RegistryEnsureKey(extension->driverKey);
    return pdo;
}

void BusDeletePdo(PDEVICE_OBJECT pdo)
{
    IoDeleteDevice(pdo);
}

// Accepts null, and returns false for any device before the first bus device is made.
bool BusIsPdo(PDEVICE_OBJECT device)
{
    return device && g_busDriver && device->DriverObject == g_busDriver;
}

// The device must be a bus device, as there is no check here. The string lies in the device
// extension and goes away with the device.
const char* BusDriverKey(PDEVICE_OBJECT pdo)
{
    return ((PdoExtension*)pdo->DeviceExtension)->driverKey;
}

PDRIVER_OBJECT DriverObjectOf(KsDriver* driver)
{
    return driver ? driver->object : nullptr;
}

// Returns 0 bytes for a device that is not the bus's own, instead of reading a foreign extension
// as a PdoExtension.
ULONG BusReadConfig(PDEVICE_OBJECT pdo, ULONG offset, PVOID buffer, ULONG length)
{
    return BusIsPdo(pdo) ? ConfigTransfer((PdoExtension*)pdo->DeviceExtension, true, buffer, offset, length) : 0;
}

ULONG BusInterruptVector(PDEVICE_OBJECT pdo)
{
    return BusIsPdo(pdo) ? ((PdoExtension*)pdo->DeviceExtension)->interruptVector : 0;
}

} // namespace kshost

// Loads the image, builds the driver object with its names and calls DriverEntry. On failure
// everything made here is released again and the result stays null.
KSHOST_API long KsHostLoadDriver(const char* path, const char* serviceName, KsDriver** result)
{
    *result = nullptr;
    void* module = ModuleLoad(path);
    if (!module) {
        Trace("cannot load driver %s", path);
        return STATUS_DLL_NOT_FOUND;
    }
    typedef NTSTATUS(NTAPI * Entry)(PDRIVER_OBJECT, PUNICODE_STRING);
    Entry entry = (Entry)ModuleProc(module, "DriverEntry");
    // The second name is the decorated stdcall form on 32-bit x86: two pointer arguments of 4
    // bytes make @8.
    if (!entry)
        entry = (Entry)ModuleProc(module, "DriverEntry@8");
    KsDriver* driver = (KsDriver*)PoolAllocate(sizeof(KsDriver), kHostTag, nullptr);
    // One block for the object, its extension and three texts of 160 characters, at character
    // offsets 0, 160 and 320: the driver name, the service name and the registry path.
    size_t objectSize = sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION) + 3 * 160 * sizeof(WCHAR);
    PDRIVER_OBJECT object = (PDRIVER_OBJECT)PoolAllocate(objectSize, kHostTag, nullptr);
    if (!entry || !driver || !object) {
        ModuleFree(module);
        if (driver)
            PoolFree(driver, kHostTag, true, "KsHostLoadDriver", nullptr);
        if (object)
            PoolFree(object, kHostTag, true, "KsHostLoadDriver", nullptr);
        return entry ? STATUS_INSUFFICIENT_RESOURCES : STATUS_PROCEDURE_NOT_FOUND;
    }
    memset(driver, 0, sizeof(*driver));
    driver->module = module;
    driver->object = object;
    ModuleImage(module, &driver->start, &driver->size);
    // Comes before DriverEntry is called and is undone only after the leak reports at unload, so
    // the image is known all the time the driver's code can run.
    RegisterDriverImage(driver, driver->start, driver->size, path);

    PDRIVER_EXTENSION extension = (PDRIVER_EXTENSION)(object + 1);
    WCHAR* names = (WCHAR*)(extension + 1);
    FillDriverObject(object, extension);
    object->DriverStart = (PVOID)driver->start;
    object->DriverSize = (ULONG)driver->size;
    WCHAR text[160];
    swprintf(text, 160, L"\\Driver\\%hs", serviceName);
    SetString(&object->DriverName, names, text);
    swprintf(text, 160, L"%hs", serviceName);
    SetString(&extension->ServiceKeyName, names + 160, text);
    swprintf(driver->serviceKey, 160, L"System\\CurrentControlSet\\Services\\%hs", serviceName);
    swprintf(text, 160, L"\\Registry\\Machine\\%ls", driver->serviceKey);
    UNICODE_STRING registryPath;
    // Only the UNICODE_STRING itself is on this stack frame. Its text is in the driver object's
    // block and lasts until the unload.
    SetString(&registryPath, names + 320, text);

    // The driver's service key exists for an installed driver; made for the time it is loaded when missing.
    HANDLE key;
    // Only the existence of the key matters, so the handle is closed at once. The last argument
    // records whether the key was made here.
    if (NT_SUCCESS(OpenKeyPath(text, KEY_ALL_ACCESS, true, &key, nullptr, &driver->createdServiceKey)))
        ZwClose(key);

    RoutineGuard guard("DriverEntry", (const void*)entry);
    NTSTATUS status = entry(object, &registryPath);
    guard.Check();
    if (!NT_SUCCESS(status)) {
        Trace("DriverEntry of %s failed: 0x%08lx", path, (unsigned long)status);
        // The image goes without an unload call; what it left is still a leak.
        object->DriverUnload = nullptr;
        // Frees driver and object, so neither may be touched after this call. The status is a
        // local copy and can still be returned.
        KsHostUnloadDriver(driver);
        return status;
    }
    *result = driver;
    return STATUS_SUCCESS;
}

// Takes the driver down in a fixed order: devices, running routines, DriverUnload, the reports of
// what is left, and the memory last. Leftovers are reported but do not keep the driver loaded.
KSHOST_API long KsHostUnloadDriver(KsDriver* driver)
{
    if (!driver)
        return STATUS_INVALID_PARAMETER;
    // KsHostStopDevice unlinks the device even when its remove request fails, so the loop always
    // comes to an end.
    while (driver->devices)
        KsHostStopDevice(driver->devices);
    // A DPC or a service routine still running must finish before the image goes.
    KsHostWaitIdle(5000);
    PDRIVER_OBJECT object = driver->object;
    if (object->DriverUnload) {
        RoutineGuard guard("DriverUnload", (const void*)object->DriverUnload);
        object->DriverUnload(object);
        guard.Check();
    }
    const char* function = "driver unload";
    // These checks follow DriverUnload, which is the driver's last chance to disconnect and
    // cancel. They precede ModuleFree because what is still registered points into the image.
    if (int count = InterruptPurge(driver->start, driver->size))
        Stop(KS_STOP_LEAK_AT_UNLOAD, function, (const void*)object->DriverUnload, "%d interrupt(s) still connected",
             count);
    if (int count = DpcPurge(driver->start, driver->size, RoutineOfDpc))
        Stop(KS_STOP_LEAK_AT_UNLOAD, function, (const void*)object->DriverUnload, "%d DPC(s) still queued", count);
    for (PDEVICE_OBJECT device = object->DeviceObject; device; device = device->NextDevice) {
        Stop(KS_STOP_LEAK_AT_UNLOAD, function, (const void*)object->DriverUnload, "device object %p not deleted",
             device);
    }
    ClassForgetDriver(object);
    ReportHandleLeaks(driver, function);
    ReportLeaks(driver, function);
    if (driver->createdServiceKey)
        RegistryDeleteTree(driver->serviceKey);
    // The driver's fields are needed up to here, so the KsDriver goes last, after the module and
    // the object it points to.
    UnregisterDriverImage(driver);
    ModuleFree(driver->module);
    PoolFree(object, kHostTag, true, "KsHostUnloadDriver", nullptr);
    PoolFree(driver, kHostTag, true, "KsHostUnloadDriver", nullptr);
    return STATUS_SUCCESS;
}

// Does what the PnP manager does for a new device: makes the bus device, calls AddDevice and sends
// the start request. The driver must not be null. A device that fails to start is not added to the
// list.
KSHOST_API long KsHostStartDevice(KsDriver* driver, const KsDeviceSetup* setup, KsDevice** result)
{
    *result = nullptr;
    PDRIVER_ADD_DEVICE addDevice = driver->object->DriverExtension->AddDevice;
    if (!addDevice)
        return STATUS_NOT_SUPPORTED;
    PDEVICE_OBJECT pdo = BusCreatePdo(setup);
    KsDevice* device = (KsDevice*)PoolAllocate(sizeof(KsDevice), kHostTag, nullptr);
    // Either of the two may have succeeded alone, so each is released by itself.
    if (!pdo || !device) {
        if (pdo)
            BusDeletePdo(pdo);
        if (device)
            PoolFree(device, kHostTag, true, "KsHostStartDevice", nullptr);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    device->driver = driver;
    device->pdo = pdo;
    RoutineGuard guard("AddDevice", (const void*)addDevice);
    NTSTATUS status = addDevice(driver->object, pdo);
    guard.Check();
    if (NT_SUCCESS(status) && StackTop(pdo) == pdo)
        status = STATUS_UNSUCCESSFUL; // AddDevice succeeded without a device on the stack
    if (NT_SUCCESS(status)) {
        // After a failed start the drivers are still attached, so they get a remove request to
        // take their devices off the stack before the bus device is deleted. The start's status is
        // the one returned.
        status = SendPnp(pdo, IRP_MN_START_DEVICE);
        if (!NT_SUCCESS(status))
            SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
    }
    if (!NT_SUCCESS(status)) {
        BusDeletePdo(pdo);
        PoolFree(device, kHostTag, true, "KsHostStartDevice", nullptr);
        return status;
    }
    device->next = driver->devices;
    driver->devices = device;
    *result = device;
    return STATUS_SUCCESS;
}

// The device is unlinked and freed whatever the remove request returns, so the pointer is invalid
// afterwards even when the status is an error.
KSHOST_API long KsHostStopDevice(KsDevice* device)
{
    if (!device)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    // Without a device above the bus device there is nobody to remove, and the status stays
    // success.
    if (StackTop(device->pdo) != device->pdo)
        status = SendPnp(device->pdo, IRP_MN_REMOVE_DEVICE);
    // Walks the links rather than the nodes, so the head needs no case of its own. Stopping B in
    // A, B, C writes C into A's next.
    for (KsDevice** link = &device->driver->devices; *link; link = &(*link)->next) {
        if (*link == device) {
            *link = device->next;
            break;
        }
    }
    BusDeletePdo(device->pdo);
    PoolFree(device, kHostTag, true, "KsHostStopDevice", nullptr);
    return status;
}

KSHOST_API void* KsHostDevicePdo(KsDevice* device)
{
    return device ? device->pdo : nullptr;
}

KSHOST_API void* KsHostDeviceTop(KsDevice* device)
{
    return device ? StackTop(device->pdo) : nullptr;
}

// The driver that serves the interface fills interfaceBlock. When no driver does, the preset
// STATUS_NOT_SUPPORTED comes back through BusPnp.
KSHOST_API long KsHostQueryInterface(KsDevice* device, const void* interfaceType, unsigned short size,
                                     unsigned short version, void* interfaceBlock, void* specificData)
{
    // SendPnp takes a plain function pointer, so the lambda cannot capture and the arguments
    // travel in this struct. It may be a local because SendPnp waits for the request.
    struct Query {
        const GUID* type;
        USHORT size, version;
        PINTERFACE block;
        PVOID data;
    } query = {(const GUID*)interfaceType, size, version, (PINTERFACE)interfaceBlock, specificData};
    auto fill = [](PIO_STACK_LOCATION stack, void* context) {
        const Query& q = *(const Query*)context;
        stack->Parameters.QueryInterface.InterfaceType = q.type;
        stack->Parameters.QueryInterface.Size = q.size;
        stack->Parameters.QueryInterface.Version = q.version;
        stack->Parameters.QueryInterface.Interface = q.block;
        stack->Parameters.QueryInterface.InterfaceSpecificData = q.data;
    };
    return SendPnp(device->pdo, IRP_MN_QUERY_INTERFACE, fill, &query);
}

// The device must not be null, while returned may be. It is set to 0 first, so it holds a defined
// value even when no IRP can be made.
KSHOST_API long KsHostDeviceIoControl(KsDevice* device, unsigned long code, const void* input,
                                      unsigned long inputLength, void* output, unsigned long outputLength,
                                      unsigned long* returned)
{
    if (returned)
        *returned = 0;
    PDEVICE_OBJECT top = StackTop(device->pdo);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status = {};
    // FALSE makes it an ordinary device control and not an internal one. Unlike the IRP in
    // SendPnp, this one is freed by the I/O manager on completion, so there is no IoFreeIrp here.
    PIRP irp = IoBuildDeviceIoControlRequest(code, top, (PVOID)input, inputLength, output, outputLength, FALSE, &done,
                                             &status);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The event and the status block are locals that the completion writes to, so the request has
    // to be finished before this function returns.
    NTSTATUS result = CallAndWait(top, irp, &done, &status);
    if (returned)
        *returned = (unsigned long)status.Information;
    return result;
}
