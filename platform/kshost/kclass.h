// The stream class's inside, shared by its two kernel-face sources: k_class.cpp (registration, devices, stream
// information, streams, clocks) and k_classreq.cpp (request blocks, their delivery and their completion).
#pragma once

#include "kface.h"
#include "kshost/ksclass.h"

namespace kshost {

const ULONG kClassTag = 0x6C43734B; // "KsCl": the stream class's own blocks

// A driver that registered with the class: its initialisation data as it gave them.
struct ClassDriver {
    PDRIVER_OBJECT object;
    HW_INITIALIZATION_DATA init;
    ClassDriver* next;
};

// One filter of StreamClassRegisterFilterWithNoKSPins.
struct ClassFilter {
    GUID interfaceClass;
    ULONG pinCount;
    BOOLEAN* directions;
    KSPIN_MEDIUM* mediums;
    GUID* categories; // null when the driver gave none
};

// What the class keeps per function device object, ahead of the minidriver's device extension.
struct FdoExtension {
    KsClassDevice* device;
    ULONG reserved;
    LONGLONG hw[1]; // the minidriver's HwDeviceExtension starts here, 8-aligned
};

// The class's own blocks (the host's pool, tag "KsCl"): zero-filled, or a copy of source when given.
void* ClassAlloc(size_t size, const void* source = nullptr);
void ClassFree(void* block);

ClassDriver* ClassDriverOf(PDRIVER_OBJECT object);
// The device a minidriver's device extension belongs to (null after a stop for an unknown extension).
KsClassDevice* ClassDeviceOfExtension(PVOID hwExtension, const char* function, const void* caller);

// Requests (k_classreq.cpp).
// Makes and delivers a request of the class's own (initialise, stream information, open, close, ...): the
// command's block is filled by fill before it goes. Waits for its completion; returns its status.
typedef void (*FillSrb)(PHW_STREAM_REQUEST_BLOCK srb, void* context);
NTSTATUS ClassOwnRequest(KsClassDevice* device, KsClassStream* stream, SRB_COMMAND command, FillSrb fill,
                         void* context);
// Cancels every outstanding data request of a stream; then reports and forgets what is left of its requests.
void ClassCancelStreamRequests(KsClassStream* stream);
void ClassForgetStreamRequests(KsClassStream* stream, const char* when);
// At removal: every request of the device is forgotten (reported when outstanding) and freed once nobody
// holds it.
void ClassForgetDeviceRequests(KsClassDevice* device);
void ClassStartWorkers(KsClassDevice* device);
void ClassStopWorkers(KsClassDevice* device);

// The property sets a request is checked against: found set index, or a refusal status with the size a size
// query learns.
NTSTATUS ClassCheckProperty(const KSPROPERTY_SET* sets, ULONG setCount, const KSPROPERTY* property,
                            ULONG propertySize, void* data, ULONG dataSize, ULONG* setIndex, ULONG* returned,
                            bool* answered);
// Stream lookups for requests and notifications.
bool ClassStreamLive(KsClassStream* stream);
KsClassStream* ClassStreamOfObject(PHW_STREAM_OBJECT object);
const HW_STREAM_INFORMATION* ClassStreamInfo(KsClassDevice* device, ULONG number);
const HW_STREAM_HEADER* ClassStreamHeader(KsClassDevice* device);
bool ClassClockLive(KsClassDevice* device, KsClassClock* clock);

} // namespace kshost

struct KsClassClock {
    ULONG magic;
    KsClassDevice* device;
    volatile LONGLONG start;
    KsClassClock* next;
};

struct KsClassStream {
    ULONG magic;
    KsClassDevice* device;
    ULONG number; // the pin the class opened
    KsClassStream* next;
    PKSDATAFORMAT format;
    PVOID extension;
    HW_STREAM_OBJECT object;
};

struct KsClassDevice {
    ULONG magic;
    kshost::ClassDriver* driver;
    PDEVICE_OBJECT fdo;
    PDEVICE_OBJECT pdo;
    PDEVICE_OBJECT lower;
    PVOID hwExtension;
    bool classSync; // the driver left the class's synchronisation on
    // Start.
    PORT_CONFIGURATION_INFORMATION config;
    ACCESS_RANGE range;
    PVOID registers;
    PKINTERRUPT interrupt;
    bool initialized;
    PHW_STREAM_DESCRIPTOR descriptor;
    ULONG descriptorSize;
    ULONG* openCount; // per stream
    // The class's records.
    void* lock; // over the lists, the counters and the log
    KsClassStream* streams;
    KsClassRequest* requests;
    KsClassClock* clocks;
    kshost::ClassFilter* filters;
    ULONG filterCount;
    KsClassCounters counters;
    KsClassCompletion* log;
    ULONG logCount;
    ULONG logCapacity;
    ULONG sequence;
    KsClassMode mode;
    kshost::Worker* workers[2]; // the serial mode's thread, the concurrent mode's threads
    KsClassDevice* next;
};
