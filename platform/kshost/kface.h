// What every source of the host's kernel face includes: the DDK headers with the host's own exports declared
// as definitions rather than imports, and the guard around calls into driver routines.
#pragma once

#define _NTOSKRNL_
#define _NTHALDLL_
#define _NTHAL_
#define _NTSYSTEM_
#include "kshost/kddk.h"

#include "hostcore.h"

// The driver's address that called the kernel function being run.
#define KS_CALLER __builtin_return_address(0)

namespace kshost {

// Taken before the host calls a driver routine (dispatch, completion, DPC, service and unload routines) and
// checked when it returns: the routine must give back the IRQL it got and every spin lock it took. A routine
// that does not is a stop, after which the host restores both so the run can go on.
class RoutineGuard
{
  public:
    RoutineGuard(const char* what, const void* routine);
    void Check();

  private:
    const char* what_;
    const void* routine_;
    uint8_t irql_;
    int held_;
};

// A stop when the current IRQL is above max; true when it is not.
bool IrqlAtMost(uint8_t max, KsStopKind kind, const char* function, const void* caller);

// The host's own kernel objects that drivers do not create: the PCI bus driver and its device objects.
PDEVICE_OBJECT BusCreatePdo(const KsDeviceSetup* setup);
void BusDeletePdo(PDEVICE_OBJECT pdo);
bool BusIsPdo(PDEVICE_OBJECT device);
const char* BusDriverKey(PDEVICE_OBJECT pdo);
// The function's configuration space as its driver reads it (the number of bytes read), and the vector its
// interrupt line drives.
ULONG BusReadConfig(PDEVICE_OBJECT pdo, ULONG offset, PVOID buffer, ULONG length);
ULONG BusInterruptVector(PDEVICE_OBJECT pdo);
// The driver object of a loaded driver.
PDRIVER_OBJECT DriverObjectOf(KsDriver* driver);
// Called when a driver goes: the stream class forgets what the driver registered.
void ClassForgetDriver(PDRIVER_OBJECT object);
// The top of the stack a device object is in.
PDEVICE_OBJECT StackTop(PDEVICE_OBJECT device);
// Sends an IRP built by the host and waits for it (at PASSIVE_LEVEL).
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp, PKEVENT event, PIO_STATUS_BLOCK status);

} // namespace kshost
