#include "adapter/encdriver.h"

CKSDriver* _Create_Driver_()
{
    return new (NonPagedPool) encdriver;
}

NTSTATUS encdriver::DriverEntry(PUNICODE_STRING registryPath)
{
    // The bridge interrupts and masters the bus with 32-bit addresses; buffers are page-aligned for its page
    // tables. The streams serialise their own requests.
    return Register(registryPath, true, 0, 0, true, false, PAGE_SIZE, true, 0);
}

CKSStreamAdapter* encdriver::NewAdapter(PPORT_CONFIGURATION_INFORMATION)
{
    // The card's adapter object is not built yet: a device does not start.
    return nullptr;
}
