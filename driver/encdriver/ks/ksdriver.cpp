/*
 * Brings the driver up and routes the stream class's plain function calls to objects. The entry
 * point runs the static constructors, makes the one driver instance and initialises it; Register
 * hands the class the static Dispatch routines. These find their object through two pieces of
 * shared state: m_pDriver for requests, and the adapter pointer kept in each device extension for
 * cancels, timeouts and interrupts. That slot is filled on SRB_INITIALIZE_DEVICE and emptied on
 * SRB_UNINITIALIZE_DEVICE, so null there marks a device without an adapter.
 */
#include "ks/ksdriver.h"

#include "ks/ksadapter.h"

#include <string.h>

CKSDriver* CKSDriver::m_pDriver;
PDRIVER_UNLOAD CKSStreamDriver::s_ClassUnload;

namespace {

// The image's table of static constructors, which the linker brackets with a -1 and a 0 entry. A kernel
// image has no C runtime to walk it; the user-mode build's runtime walks it when the DLL loads. The mark
// tells them apart: its own constructor is in the table.
extern "C" void (*__CTOR_LIST__[])();
bool g_staticsConstructed;

struct StaticsMark {
    // The volatile write makes the store happen at run time; folded into the flag's initial value,
    // it would make the kernel build skip its table.
    StaticsMark() { *(volatile bool*)&g_staticsConstructed = true; }
} g_staticsMark;

void RunStaticConstructors()
{
    if (g_staticsConstructed)
        return;
    // Starts at index 1 to step over the -1, which is no address to call. The walk also runs
    // StaticsMark's constructor, so a second call returns early.
    for (void (**entry)() = __CTOR_LIST__ + 1; *entry; ++entry)
        (*entry)();
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    RunStaticConstructors();
    CKSDriver* instance = _Create_Driver_();
    if (!instance)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Init stores the instance in m_pDriver before anything in it can fail, so a failure has to
    // clear that pointer as well as delete the object.
    NTSTATUS status = instance->Init(driver, registryPath);
    if (!NT_SUCCESS(status)) {
        // The image is unloaded without an unload call after a failed entry: nothing may stay behind.
        CKSDriver::m_pDriver = nullptr;
        delete instance;
    }
    return status;
}

NTSTATUS CKSDriver::Init(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    m_pDriver = this;
    m_pDriverObject = driver;
    if (!m_RegistryPath.Assign(*registryPath))
        return STATUS_INSUFFICIENT_RESOURCES;
    return DriverEntry(&m_RegistryPath);
}

NTSTATUS CKSStreamDriver::Register(PUNICODE_STRING registryPath, bool hasInterrupt, ULONG requestExtensionSize,
                                   ULONG filterExtensionSize, bool busMaster, bool dma24Bit, ULONG bufferAlignment,
                                   bool turnOffSynchronization, ULONG dmaBufferSize)
{
    HW_INITIALIZATION_DATA data;
    memset(&data, 0, sizeof(data));
    data.HwInitializationDataSize = sizeof(data);
    data.HwInterrupt = hasInterrupt ? DispatchInterrupt : nullptr;
    data.HwReceivePacket = DispatchRequest;
    data.HwCancelPacket = DispatchCancel;
    data.HwRequestTimeoutHandler = DispatchTimeout;
    // The extension holds one pointer, the slot that OnCreateAdapter fills; the adapter object
    // itself comes from NewAdapter.
    data.DeviceExtensionSize = sizeof(CKSStreamAdapter*);
    data.PerRequestExtensionSize = requestExtensionSize;
    data.PerStreamExtensionSize = 0;
    data.FilterInstanceExtensionSize = filterExtensionSize;
    data.BusMasterDMA = busMaster;
    data.Dma24BitAddresses = dma24Bit;
    data.BufferAlignment = bufferAlignment;
    data.TurnOffSynchronization = turnOffSynchronization;
    data.DmaBufferSize = dmaBufferSize;
    // Recorded before the class learns of the driver, so requests it sends from then on see the
    // right value.
    m_bClassSync = !turnOffSynchronization;
    NTSTATUS status = StreamClassRegisterAdapter(DriverObject(), registryPath, &data);
    // The unload routine is replaced only once: after a second Register, s_ClassUnload would
    // otherwise hold DispatchUnload, which would then call itself without end.
    if (NT_SUCCESS(status) && DriverObject()->DriverUnload != DispatchUnload) {
        s_ClassUnload = DriverObject()->DriverUnload;
        DriverObject()->DriverUnload = DispatchUnload;
    }
    return status;
}

VOID NTAPI CKSStreamDriver::DispatchUnload(PDRIVER_OBJECT driver)
{
    delete m_pDriver;
    m_pDriver = nullptr;
    if (s_ClassUnload)
        s_ClassUnload(driver);
}

VOID STREAMAPI CKSStreamDriver::DispatchRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    Driver()->OnRequest(srb);
}

VOID STREAMAPI CKSStreamDriver::DispatchCancel(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (CKSStreamAdapter* adapter = Adapter(srb))
        adapter->OnCancel(srb);
}

VOID STREAMAPI CKSStreamDriver::DispatchTimeout(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (CKSStreamAdapter* adapter = Adapter(srb))
        adapter->OnTimeout(srb);
}

BOOLEAN STREAMAPI CKSStreamDriver::DispatchInterrupt(PVOID deviceExtension)
{
    CKSStreamAdapter* adapter = AdapterFromExtension(deviceExtension);
    // FALSE tells the system that the interrupt was not this device's, which is the answer while
    // the slot is empty.
    return adapter ? adapter->OnInterrupt() : FALSE;
}

CKSStreamAdapter* CKSStreamDriver::AdapterFromExtension(PVOID deviceExtension)
{
    return deviceExtension ? *(CKSStreamAdapter* volatile*)deviceExtension : nullptr;
}

CKSStreamAdapter* CKSStreamDriver::Adapter(PHW_STREAM_REQUEST_BLOCK srb)
{
    return AdapterFromExtension(srb->HwDeviceExtension);
}

void CKSStreamDriver::CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status)
{
    srb->Status = status;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb, nullptr, nullptr, 0);
}

void CKSStreamDriver::OnRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
        OnCreateAdapter(srb);
        break;
    case SRB_UNINITIALIZE_DEVICE:
        OnCloseAdapter(srb);
        break;
    default:
        // A request without an adapter is still completed, otherwise the stream class would go on
        // waiting for it.
        if (CKSStreamAdapter* adapter = Adapter(srb))
            adapter->OnRequest(srb);
        else
            CompleteRequest(srb, STATUS_NO_SUCH_DEVICE);
        break;
    }
}

void CKSStreamDriver::OnCreateAdapter(PHW_STREAM_REQUEST_BLOCK srb)
{
    PPORT_CONFIGURATION_INFORMATION config = srb->CommandData.ConfigInfo;
    // The slot is nulled before NewAdapter runs, so an early callback or a failed allocation
    // leaves null to be found. It is filled before CompleteAdapterInit, so callbacks during that
    // call already reach the adapter.
    CKSStreamAdapter** slot = (CKSStreamAdapter**)config->HwDeviceExtension;
    *slot = nullptr;
    CKSStreamAdapter* adapter = NewAdapter(config);
    if (!adapter) {
        CompleteRequest(srb, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    *slot = adapter;
    adapter->CompleteAdapterInit(srb);
}

void CKSStreamDriver::OnCloseAdapter(PHW_STREAM_REQUEST_BLOCK srb)
{
    CKSStreamAdapter* adapter = Adapter(srb);
    if (adapter) {
        // No interrupt may find the adapter while it goes.
        *(CKSStreamAdapter* volatile*)srb->HwDeviceExtension = nullptr;
        delete adapter;
    }
    // Success is reported even when there was no adapter, for example after a failed
    // initialisation.
    CompleteRequest(srb, STATUS_SUCCESS);
}
