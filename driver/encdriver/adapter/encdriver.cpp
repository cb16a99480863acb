#include "adapter/encdriver.h"

#include "adapter/encadapter.h"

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

CKSStreamAdapter* encdriver::NewAdapter(PPORT_CONFIGURATION_INFORMATION config)
{
    encdriverAdapter* adapter = new (NonPagedPool) encdriverAdapter(config);
    // A card without its register access or one of its chip objects would answer nothing it is asked: the
    // device does not start (STATUS_INSUFFICIENT_RESOURCES).
    if (adapter && !adapter->IsComplete()) {
        delete adapter;
        adapter = nullptr;
    }
    return adapter;
}
