// The host's inside, between its two halves: the kernel face (sources over the DDK headers, which define the
// exported kernel functions) and the Win32 side (threads, waits, memory, modules). Only plain types cross.
#pragma once

#include "kshost/kshost.h"

#include <stddef.h>
#include <stdint.h>

namespace kshost {

// IRQL values as the x86 kernel numbers them.
enum : uint8_t { kPassiveLevel = 0, kApcLevel = 1, kDispatchLevel = 2, kProfileLevel = 27, kHighLevel = 31 };

// ---- Verifier (h_verifier.cpp)
void Stop(KsStopKind kind, const char* function, const void* caller, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "module+0xoffset" for an address.
void DescribeAddress(const void* address, char* text, size_t size);

// ---- Threads (h_thread.cpp): what the kernel keeps per thread.
uint8_t CurrentIrql();
void SetIrql(uint8_t irql);
// The thread's kernel thread object: a stable non-null address per thread (PKTHREAD, mutex owner).
void* CurrentThreadObject();
// Spin locks held by this thread, in the order taken.
int HeldLockCount();
void* HeldLock(int index);
void NoteLockAcquired(void* lock);
void NoteLockReleased(void* lock);

// ---- Pool and physical memory (h_pool.cpp)
enum RegionKind { kRegionPool, kRegionCommon, kRegionClient };
// A pool block (tagged, attributed to the driver module the caller lies in). Null when failing on purpose.
void* PoolAllocate(size_t size, uint32_t tag, const void* caller);
// Frees a pool block; checkTag compares the block's tag. False (after a stop) when it is no live block.
bool PoolFree(void* block, uint32_t tag, bool checkTag, const char* function, const void* caller);
// Whether a driver's next allocation of any kind fails (failure injection); counts it either way.
bool AllocationFails(const void* caller);
// A page-aligned block of whole pages with physically contiguous pages (a DMA common buffer).
void* CommonAllocate(size_t size, void* adapter, const void* caller, uint32_t* physical);
// The adapter and size it was allocated with must match; false after a stop otherwise.
bool CommonFree(void* address, size_t size, void* adapter, const char* function, const void* caller);
// Registers memory the device may reach that is not pool (a client's buffer). owner: a cookie that later
// unregisters it (an MDL), or null.
bool ClientRegister(void* address, size_t size, const void* owner);
void ClientUnregister(void* address, const void* owner);
// The region (pool block, common buffer, client buffer) that holds [address, address + size), or false.
bool FindRegion(const void* address, size_t size, RegionKind* kind, void** start, size_t* regionSize);
// Physical address of a byte inside a live region, giving its page an address on first use; 0 otherwise.
uint32_t PhysicalOf(const void* address);
void* VirtualOfPhysical(uint32_t physical, size_t length);

// Attribution of allocations and handles to loaded drivers.
struct DriverRange {
    const void* start;
    size_t size;
};
void* OwnerOf(const void* caller); // the loaded driver's cookie whose image holds caller, or null
void RegisterDriverImage(void* cookie, const void* start, size_t size, const char* name);
void UnregisterDriverImage(void* cookie);
// Reports every live block, common buffer and client buffer owned by the driver as leaks and frees them.
// Returns the number of leaked blocks.
int ReportLeaks(void* owner, const char* function);

// ---- Handles (h_pool.cpp): kernel handles opened by drivers.
void HandleOpened(void* handle, const void* caller, const char* what);
bool HandleClosed(void* handle); // false when the handle is not open
int ReportHandleLeaks(void* owner, const char* function); // closes them

// ---- Dispatcher and waits (h_dispatch.cpp)
void DispatcherLock();
void DispatcherUnlock();
// Wakes every waiting thread (with the dispatcher lock held, after a state change).
void DispatcherWakeAll();
// Called with the dispatcher lock held; releases it while waiting and takes it again. Returns true when
// woken by a state change, false when the clock reached due (due < 0: no time-out).
bool DispatcherWait(int64_t due);

// ---- Time (h_clock.cpp)
int64_t ClockNow();
void ClockWaitUntil(int64_t due); // stall or delay
int64_t SystemTimeBase();

// ---- DPCs and interrupts (h_dispatch.cpp)
// Queues a DPC with its arguments; false when it is already queued.
bool DpcQueue(void* dpc, void* argument1, void* argument2);
bool DpcDequeue(void* dpc);
// Removes (and returns how many) queued DPCs whose routine lies in [start, start + size).
int DpcPurge(const void* start, size_t size, void* (*routineOf)(void* dpc));
// The kernel face runs one DPC (implemented in k_dpc.cpp, called on the DPC thread at DISPATCH_LEVEL).
void RunDpc(void* dpc, void* argument1, void* argument2);

struct Interrupt; // a connected interrupt (KINTERRUPT to drivers)
Interrupt* InterruptConnect(unsigned long vector, uint8_t irql, void* routine, void* context);
void InterruptDisconnect(Interrupt* interrupt);
bool InterruptValid(Interrupt* interrupt);
void InterruptLock(Interrupt* interrupt);
void InterruptUnlock(Interrupt* interrupt);
uint8_t InterruptIrql(Interrupt* interrupt);
void* InterruptRoutine(Interrupt* interrupt);
void* InterruptContext(Interrupt* interrupt);
int InterruptPurge(const void* start, size_t size); // disconnects those whose routine lies in the range
// The kernel face calls one service routine (k_dpc.cpp): returns whether it claimed the interrupt.
bool RunIsr(Interrupt* interrupt);
bool HostIdle();

// ---- Register windows (h_pool.cpp)
// The window that holds [address, address + width): its space and the offset. False otherwise.
bool RegisterWindowOf(const void* address, int width, KsRegisterSpace** space, unsigned long* offset);
void* RegisterWindowMap(uint32_t physical, size_t size);
void RegisterWindowUnmap(void* base);

// ---- Threads, events and locks of the stream class (h_class.cpp): the host's own, never the driver's.
void* EventCreate(); // manual-reset, not set
void EventSet(void* event);
bool EventWait(void* event, unsigned long timeoutMs); // true when set
void EventClose(void* event);
void* LockCreate();
void LockEnter(void* lock);
void LockLeave(void* lock);
void LockDelete(void* lock);
unsigned long ThreadId();
// Threads that run the items posted to them in order of posting: one thread runs them one at a time; with more
// allowed, a new thread takes an item whenever every thread is busy. Destroying it runs what is queued first.
struct Worker;
Worker* WorkerCreate(void (*run)(void* item), int maxThreads);
void WorkerPost(Worker* worker, void* item);
void WorkerDestroy(Worker* worker);

// ---- Modules and Win32 services for the kernel face (h_thread.cpp)
void* ModuleLoad(const char* path);
void* ModuleProc(void* module, const char* name);
void ModuleFree(void* module);
bool ModuleImage(void* module, const void** start, size_t* size);
// An ntdll export (the registry, files and string routines go to Wine's own implementations).
void* NtdllProc(const char* name);
// Wine's Windows folder as a kernel path ("\??\C:\windows").
void WindowsFolder(wchar_t* path, size_t chars);
void ExitAfterBugCheck();
void DebugOutput(const char* text);

} // namespace kshost
