// The Windows kernel in user mode: the host that loads a kernel driver built as a DLL (the same sources as its
// .sys image) and supplies the kernel functions it imports: pool, IRQL and spin locks, dispatcher objects and
// waits, DPCs on a DPC thread, interrupts on an interrupt thread, one clock for time, stalls and delays, the
// registry and files through Wine's own kernel object names, IRPs, device stacks over a PCI bus object, MDLs,
// the DMA adapter and fake 32-bit physical addresses.
//
// Misuse of the kernel interface by a driver is a verifier stop: reported to the stop sink (tests fail on any
// stop they did not provoke) and always traced to the debugger output as "kshost: verifier stop: ...".
//
// The header is free of both the Win32 and the DDK headers so that either side can include it.
#pragma once

#include "kshost/ksclock.h"

#ifdef KSHOST_BUILD
#define KSHOST_API extern "C" __declspec(dllexport)
#else
#define KSHOST_API extern "C" __declspec(dllimport)
#endif

// What a verifier stop is about.
enum KsStopKind {
    KS_STOP_WAIT_AT_RAISED_IRQL = 1,  // a wait or delay above the IRQL that allows it
    KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, // a file, registry or paged-pool call above the IRQL it allows
    KS_STOP_LOCK_RELEASED_TWICE,      // a spin lock released while nobody holds it
    KS_STOP_LOCK_NOT_OWNER,           // a spin lock or mutex released by a thread that does not hold it
    KS_STOP_LOCK_RECURSIVE,           // a spin lock acquired again by the thread that holds it (a deadlock)
    KS_STOP_LOCK_WRONG_IRQL,          // a spin lock acquired or released at the wrong IRQL
    KS_STOP_IRQL_NOT_RESTORED,        // a driver routine returned at another IRQL than it was called at
    KS_STOP_LOCK_HELD_ON_RETURN,      // a driver routine returned holding a spin lock it took
    KS_STOP_BAD_IRQL_CHANGE,          // IRQL raised to a lower or lowered to a higher level
    KS_STOP_DOUBLE_FREE,              // a pool block, IRP or MDL freed twice
    KS_STOP_BAD_FREE,                 // a free of something the pool never gave, or with the wrong tag or size
    KS_STOP_LEAK_AT_UNLOAD,           // pool, handles, devices, adapters or buffers left behind at unload
    KS_STOP_BAD_HANDLE,               // a handle closed that is not open
    KS_STOP_BAD_IRP,                  // an IRP passed on without a stack location, or completed twice
    KS_STOP_REGISTER_OUTSIDE,         // a register access outside every mapped register window
    KS_STOP_DMA_OUT_OF_BOUNDS,        // the device was given a physical range outside every live buffer
    KS_STOP_BAD_MDL,                  // an MDL built over memory that is not non-paged pool, or misused
    KS_STOP_UNSUPPORTED,              // a kernel service the host does not provide
    KS_STOP_BUGCHECK,                 // the driver called KeBugCheck
    KS_STOP_BAD_SRB,                  // a stream request completed twice, through the wrong routine, with
                                      // STATUS_PENDING or with more data than its buffer holds; an unknown one
    KS_STOP_SRB_OUTSTANDING           // a stream request still outstanding when its stream closed or its device
                                      // went
};

struct KsStop {
    KsStopKind kind;
    char function[64]; // the kernel function (or the driver routine) where it was seen
    const void* caller; // the driver's address that called it (or the routine's address)
    char where[96];     // the caller as module+offset ("ksminidrv.dll+0x1a2b")
    char text[320];     // what was wrong, with the values seen
};

// Receives every verifier stop, on whatever thread saw it.
class KsStopSink
{
  public:
    virtual void OnStop(const KsStop& stop) = 0;

  protected:
    ~KsStopSink() {}
};

// Physical configuration space of the PCI function a device is started on (the bridge model answers it).
class KsPciConfigSpace
{
  public:
    // Both return the number of bytes transferred.
    virtual unsigned long Read(unsigned long offset, void* buffer, unsigned long length) = 0;
    virtual unsigned long Write(unsigned long offset, const void* buffer, unsigned long length) = 0;

  protected:
    ~KsPciConfigSpace() {}
};

// A device's register window: every READ_REGISTER_*/WRITE_REGISTER_* inside it arrives here.
class KsRegisterSpace
{
  public:
    // width is 1, 2 or 4 bytes; offset is from the window's start.
    virtual unsigned long Read(unsigned long offset, int width) = 0;
    virtual void Write(unsigned long offset, int width, unsigned long value) = 0;

  protected:
    ~KsRegisterSpace() {}
};

struct KsDriver; // a loaded driver
struct KsDevice; // a started device: the PCI bus object and the driver's device stack over it

// How a device is started.
struct KsDeviceSetup {
    KsPciConfigSpace* config; // null: a config space of the card's bridge with the IDs only
    // The device's driver key under HKEY_LOCAL_MACHINE (IoOpenDeviceRegistryKey, PLUGPLAY_REGKEY_DRIVER),
    // created when missing, as the driver's installation would have. Null: the MEDIA class key "0000".
    const char* driverKey;
    unsigned long interruptVector; // the vector the device's interrupt line drives (KsHostSetInterruptLine)
};

// Stops.
KSHOST_API void KsHostSetStopSink(KsStopSink* sink);
KSHOST_API long KsHostStopCount();
KSHOST_API const char* KsHostStopKindName(KsStopKind kind);

// Time: the clock behind KeQuerySystemTime, KeQueryInterruptTime, KeQueryPerformanceCounter, stalls, delays
// and wait time-outs. Null selects the card's real clock (the default). The system time is the clock plus
// the base (a FILETIME value, by default the real time when the host started).
KSHOST_API void KsHostSetClock(KsClock* clock);
KSHOST_API void KsHostSetSystemTimeBase(long long fileTime);

// Pool. Live blocks per tag (tag as the four bytes read as a little-endian number, 'Wdm ' = 0x206D6457).
struct KsPoolTagUsage {
    unsigned long tag;
    long blocks;
    long long bytes;
};
KSHOST_API int KsHostPoolUsage(KsPoolTagUsage* usage, int max);
// The next `count` allocations of loaded drivers (pool, IRPs, MDLs, common buffers) after `skip` successful
// ones fail.
KSHOST_API void KsHostFailAllocations(long skip, long count);
// A one-line account: the number of stops and every tag with live blocks ("kshost: 0 verifier stops, no
// leaked tag"). The number of stops is also traced when the process ends.
KSHOST_API void KsHostReport(char* text, unsigned long size);

// Drivers. The path names the driver's user-mode DLL; the service name gives the driver's name and its
// registry path (\Registry\Machine\System\CurrentControlSet\Services\<service>, created while the driver is
// loaded when it did not exist). Results are NTSTATUS values.
KSHOST_API long KsHostLoadDriver(const char* path, const char* serviceName, KsDriver** driver);
// Calls the driver's unload routine, then reports as stops whatever the driver left behind, frees it and
// unloads the DLL.
KSHOST_API long KsHostUnloadDriver(KsDriver* driver);

// Devices: a PCI bus object for the function is made, the driver's AddDevice runs on it and the stack gets
// IRP_MN_START_DEVICE. Stop sends IRP_MN_REMOVE_DEVICE and removes the bus object.
KSHOST_API long KsHostStartDevice(KsDriver* driver, const KsDeviceSetup* setup, KsDevice** device);
KSHOST_API long KsHostStopDevice(KsDevice* device);
// The PDO and the top of the device's stack (kernel DEVICE_OBJECT pointers).
KSHOST_API void* KsHostDevicePdo(KsDevice* device);
KSHOST_API void* KsHostDeviceTop(KsDevice* device);
// An IRP_MN_QUERY_INTERFACE request as another driver sends it (to the top of the stack, at PASSIVE_LEVEL): the
// interface type (a GUID), the size and version asked for, the caller's interface block and specific data.
// The status the stack answers (STATUS_NOT_SUPPORTED when nobody served it).
KSHOST_API long KsHostQueryInterface(KsDevice* device, const void* interfaceType, unsigned short size,
                                     unsigned short version, void* interfaceBlock, void* specificData);
// An IRP_MJ_DEVICE_CONTROL request sent to the top of the stack from the calling thread at PASSIVE_LEVEL, as
// a user-mode DeviceIoControl would; waits when the driver leaves it pending.
KSHOST_API long KsHostDeviceIoControl(KsDevice* device, unsigned long code, const void* input,
                                      unsigned long inputLength, void* output, unsigned long outputLength,
                                      unsigned long* returned);

// Interrupts: the level of a line. The interrupt thread calls the service routines connected to the vector
// at their IRQL while the line is asserted.
KSHOST_API void KsHostSetInterruptLine(unsigned long vector, int asserted);
// Waits until no DPC is queued or running and no interrupt is pending or being serviced. 0 on time-out.
KSHOST_API int KsHostWaitIdle(unsigned long timeoutMs);

// Register windows: MmMapIoSpace of [physical, physical + size) gives the window's base, and every register
// access inside it reaches the space. Returns the base, or null when the range overlaps another window.
KSHOST_API void* KsHostMapRegisters(KsRegisterSpace* space, unsigned long physical, unsigned long size);
KSHOST_API void KsHostUnmapRegisters(void* base);

// Physical memory as the device sees it. Pool blocks, common buffers and registered client buffers have fake
// 32-bit physical addresses; the device turns a physical range into memory here. Null when the range does not
// lie inside one live buffer (pages that are physically contiguous and virtually in order); with report set,
// that is also a verifier stop (the driver gave the device a bad address).
KSHOST_API void* KsHostPhysicalToVirtual(unsigned long physical, unsigned long length, int report);
// The physical address of a byte inside a live buffer (pages are given addresses on first use), 0 otherwise.
KSHOST_API unsigned long KsHostVirtualToPhysical(const void* address);
// A buffer that is not pool (a user-mode client's data buffer) made reachable by the device.
KSHOST_API int KsHostRegisterClientBuffer(void* address, unsigned long length);
KSHOST_API void KsHostUnregisterClientBuffer(void* address);
