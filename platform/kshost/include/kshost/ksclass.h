// The stream class driver in user mode: what the system's class driver does for a stream-class minidriver
// loaded by kshost. StreamClassRegisterAdapter makes the driver's devices the class's: starting one builds its
// port configuration (the device extension, one 512-byte memory range from the PCI function's first base
// address, the interrupt) and sends SRB_INITIALIZE_DEVICE, SRB_GET_STREAM_INFO and
// SRB_INITIALIZATION_COMPLETE; removing it closes what is open and sends SRB_UNINITIALIZE_DEVICE.
//
// Between start and removal the device's users (tests, the card's DirectShow face) reach the minidriver
// through the functions below: stream information, property requests checked against the property sets the
// driver published, data intersection, stream open and close, control and data requests, cancel and time-out
// calls, and master clocks on the host's clock. Every completion is recorded.
//
// Requests go to the minidriver on the class's own threads at PASSIVE_LEVEL (at DISPATCH_LEVEL when the driver
// asked the class to synchronise it). In the serial mode (the default) one thread delivers every request in
// the order it was made, each after the last one's receive routine returned. In the concurrent mode a request
// goes to a free class thread (a new one while all are busy, up to eight), so several requests may be inside
// the driver at once, as the system's class sends them to a driver that turned its synchronisation off.
// Cancel and time-out calls run on the caller's thread at DISPATCH_LEVEL.
//
// Misuse (a request completed twice or through the wrong routine, a completion with STATUS_PENDING or with
// more bytes than the caller gave, a request left outstanding when its stream closes, an unknown clock
// handle, stream headers written past their end) is a verifier stop. A request block's Status is
// STATUS_NOT_IMPLEMENTED until the driver sets one. Like kshost.h, the header is free of both the Win32 and
// the DDK headers; the records that cross (formats, properties, stream headers) are passed as the KS
// structures' bytes.
#pragma once

#include "kshost/kshost.h"

struct KsClassDevice;  // the class's half of a started device
struct KsClassStream;  // an open stream (one pin instance)
struct KsClassRequest; // a request block sent to the minidriver
struct KsClassClock;   // a master clock

// The stream class's request numbers (SRB_* of the stream class interface), for code that cannot include it.
enum KsClassCommandCode {
    KS_SRB_READ_DATA = 0,
    KS_SRB_WRITE_DATA,
    KS_SRB_GET_STREAM_STATE,
    KS_SRB_SET_STREAM_STATE,
    KS_SRB_SET_STREAM_PROPERTY,
    KS_SRB_GET_STREAM_PROPERTY,
    KS_SRB_OPEN_MASTER_CLOCK,
    KS_SRB_INDICATE_MASTER_CLOCK,
    KS_SRB_UNKNOWN_STREAM_COMMAND,
    KS_SRB_SET_STREAM_RATE,
    KS_SRB_PROPOSE_DATA_FORMAT,
    KS_SRB_CLOSE_MASTER_CLOCK,
    KS_SRB_PROPOSE_STREAM_RATE,
    KS_SRB_SET_DATA_FORMAT,
    KS_SRB_GET_DATA_FORMAT,
    KS_SRB_BEGIN_FLUSH,
    KS_SRB_END_FLUSH,
    KS_SRB_GET_STREAM_INFO = 0x100,
    KS_SRB_OPEN_STREAM,
    KS_SRB_CLOSE_STREAM,
    KS_SRB_OPEN_DEVICE_INSTANCE,
    KS_SRB_CLOSE_DEVICE_INSTANCE,
    KS_SRB_GET_DEVICE_PROPERTY,
    KS_SRB_SET_DEVICE_PROPERTY,
    KS_SRB_INITIALIZE_DEVICE,
    KS_SRB_CHANGE_POWER_STATE,
    KS_SRB_UNINITIALIZE_DEVICE,
    KS_SRB_UNKNOWN_DEVICE_COMMAND,
    KS_SRB_PAGING_OUT_DRIVER,
    KS_SRB_GET_DATA_INTERSECTION,
    KS_SRB_INITIALIZATION_COMPLETE,
    KS_SRB_SURPRISE_REMOVAL,
};

// What a driver gave StreamClassRegisterAdapter (its HW_INITIALIZATION_DATA).
struct KsClassRegistration {
    unsigned long initializationDataSize;
    int hasInterrupt; // the routines it gave
    int hasReceive;
    int hasCancel;
    int hasTimeout;
    unsigned long deviceExtensionSize;
    unsigned long perRequestExtensionSize;
    unsigned long perStreamExtensionSize;
    unsigned long filterInstanceExtensionSize;
    int busMasterDma;
    int dma24BitAddresses;
    unsigned long bufferAlignment;
    int turnOffSynchronization;
    unsigned long dmaBufferSize;
};
// 0 when the driver did not register with the class.
KSHOST_API int KsClassGetRegistration(KsDriver* driver, KsClassRegistration* registration);

enum KsClassMode {
    KS_CLASS_SERIAL = 0,
    KS_CLASS_CONCURRENT = 1,
};

// The class's device of a started device, or null when the device's driver is no stream-class minidriver.
KSHOST_API KsClassDevice* KsClassDeviceOf(KsDevice* device);
KSHOST_API void KsClassSetMode(KsClassDevice* device, KsClassMode mode);

// What the driver gave at SRB_GET_STREAM_INFO, per stream.
struct KsClassStreamInfo {
    unsigned long possibleInstances;
    unsigned long dataFlow; // KSPIN_DATAFLOW: 1 in, 2 out
    int dataAccessible;
    unsigned long formatCount;
    unsigned long propertySetCount;
    unsigned long mediumCount;
    int bridgeStream;
    unsigned char category[16]; // zero when none
    unsigned char name[16];
};
KSHOST_API unsigned long KsClassStreamCount(KsClassDevice* device);
KSHOST_API long KsClassGetStreamInfo(KsClassDevice* device, unsigned long stream, KsClassStreamInfo* info);
// The index-th data range of a stream: its FormatSize, with the bytes copied when the buffer holds them; 0 when
// there is none.
KSHOST_API unsigned long KsClassGetStreamFormat(KsClassDevice* device, unsigned long stream, unsigned long index,
                                                void* buffer, unsigned long size);
// The number of device property sets, and the GUID of one.
KSHOST_API unsigned long KsClassDevicePropertySetCount(KsClassDevice* device);
KSHOST_API int KsClassDevicePropertySet(KsClassDevice* device, unsigned long index, unsigned char guid[16]);

// The registration after `skip` successful ones (of any device) fails once with `status`; skip -1: none.
KSHOST_API void KsClassFailFilterRegistration(long skip, long status);
// The filters the driver registered with StreamClassRegisterFilterWithNoKSPins, in order.
KSHOST_API unsigned long KsClassFilterCount(KsClassDevice* device);
// The filter's interface class and pin count; 0 when there is no such filter.
KSHOST_API int KsClassGetFilter(KsClassDevice* device, unsigned long filter, unsigned char interfaceClass[16],
                                unsigned long* pinCount);
// One pin: its direction (1 output, 0 input), medium (24 bytes, KSPIN_MEDIUM) and category (16 bytes, zero
// when the driver gave none). 0 when there is no such pin.
KSHOST_API int KsClassGetFilterPin(KsClassDevice* device, unsigned long filter, unsigned long pin, int* output,
                                   void* medium, unsigned char category[16]);

// A request. Which fields count depends on the command (the stream class's SRB_* numbers).
struct KsClassCommand {
    int command;
    // SRB_SET_STREAM_STATE: the KSSTATE; SRB_CHANGE_POWER_STATE: the DEVICE_POWER_STATE.
    unsigned long value;
    // SRB_INDICATE_MASTER_CLOCK: the clock, or null.
    KsClassClock* clock;
    // SRB_PROPOSE_DATA_FORMAT, SRB_SET_DATA_FORMAT: a KSDATAFORMAT (FormatSize bytes).
    const void* format;
    // Property requests: the KSPROPERTY and what follows it.
    const void* property;
    unsigned long propertySize;
    // Property requests: the property's data. SRB_GET_STREAM_INFO: the descriptor buffer. SRB_READ_DATA and
    // SRB_WRITE_DATA: the array of stream headers (each header's Data is the caller's buffer).
    void* data;
    // Its size; for SRB_READ_DATA and SRB_WRITE_DATA the size of one stream header.
    unsigned long dataSize;
    // SRB_READ_DATA and SRB_WRITE_DATA: the number of stream headers.
    unsigned long count;
};

// One completed request. The caller's buffers (property data, stream headers, descriptor) hold the results.
struct KsClassCompletion {
    unsigned long sequence;     // requests are numbered in the order they are made, from 1
    long stream;                // the stream object's number at completion, -1 for a device request
    int command;
    long status;
    unsigned long actualBytes;  // ActualBytesTransferred
    unsigned long state;        // SRB_GET_STREAM_STATE: the state given
    // Data requests: the first stream header as completed.
    unsigned long dataUsed;
    unsigned long optionsFlags;
    long long presentationTime;
    unsigned long numerator;
    unsigned long denominator;
    long long duration;
    long long completedAt;      // the host clock at completion (100-ns units)
    unsigned long thread;       // the Win32 thread that completed it
    unsigned long deliveredBy;  // the Win32 thread that called the driver's receive routine
    int irql;                   // the IRQL it was completed at
};

// Sends a request: to a stream (an open one) or, with stream null, to the device. Returns once a class thread
// has it; the request is the caller's until KsClassRelease. Results are NTSTATUS values (a refused request
// is never sent).
KSHOST_API long KsClassSubmit(KsClassDevice* device, KsClassStream* stream, const KsClassCommand* command,
                              KsClassRequest** request);
// Waits until the driver's receive routine returned (1) or the time passed (0).
KSHOST_API int KsClassWaitDelivered(KsClassRequest* request, unsigned long timeoutMs);
// Waits for the completion: its status, or STATUS_TIMEOUT (0x102) when it has not come in time.
KSHOST_API long KsClassWait(KsClassRequest* request, unsigned long timeoutMs);
// 1 and the record once the request is complete.
KSHOST_API int KsClassGetCompletion(KsClassRequest* request, KsClassCompletion* completion);
// Cancel and time-out calls for an outstanding request (after its receive routine returned).
// STATUS_NOT_FOUND when the request is no longer outstanding.
KSHOST_API long KsClassCancel(KsClassRequest* request);
KSHOST_API long KsClassTimeOut(KsClassRequest* request);
// Gives the request back. An outstanding one stays the driver's until it completes: its stream headers and
// buffers must stay valid until then (or until its stream closes).
KSHOST_API void KsClassRelease(KsClassRequest* request);
// Submit, wait (a stuck request is reported after 20 s), release: the status, and the record when asked.
KSHOST_API long KsClassSend(KsClassDevice* device, KsClassStream* stream, const KsClassCommand* command,
                            KsClassCompletion* completion);

// A property request of the device or of an open stream, get, set or basic support by the property's Flags,
// checked against the published sets first. returned: the bytes given back (or needed, for
// STATUS_BUFFER_OVERFLOW).
KSHOST_API long KsClassDeviceProperty(KsClassDevice* device, const void* property, unsigned long propertySize,
                                      void* data, unsigned long dataSize, unsigned long* returned);
KSHOST_API long KsClassStreamProperty(KsClassStream* stream, const void* property, unsigned long propertySize,
                                      void* data, unsigned long dataSize, unsigned long* returned);
// SRB_GET_DATA_INTERSECTION for one of the stream's ranges (a KSDATARANGE, FormatSize bytes).
KSHOST_API long KsClassDataIntersection(KsClassDevice* device, unsigned long stream, const void* range, void* buffer,
                                        unsigned long size, unsigned long* returned);

// Opens a stream with a format (a KSDATAFORMAT). objectSize 0 gives a whole HW_STREAM_OBJECT; another value is
// put in its SizeOfThisPacket (a class of another version).
KSHOST_API long KsClassOpenStream(KsClassDevice* device, unsigned long stream, const void* format,
                                  unsigned long objectSize, KsClassStream** opened);
// Cancels the stream's outstanding data requests, then closes it.
KSHOST_API long KsClassCloseStream(KsClassStream* stream);
// The stream object's number as the driver left it, and the options it set at open.
KSHOST_API unsigned long KsClassStreamNumber(KsClassStream* stream);
struct KsClassStreamOptions {
    int dma;
    int pio;
    unsigned long mediaSpecificSize;
    int allocator;
};
KSHOST_API void KsClassGetStreamOptions(KsClassStream* stream, KsClassStreamOptions* options);

// Master clocks: the stream time is the host clock less the clock's start (and may be negative).
KSHOST_API KsClassClock* KsClassCreateClock(KsClassDevice* device, long long start);
KSHOST_API void KsClassSetClockStart(KsClassClock* clock, long long start);

// What the class counted for the device.
struct KsClassCounters {
    unsigned long requests;            // sent to the driver
    unsigned long completions;
    unsigned long readyForNextDevice;  // ReadyForNextDeviceRequest notifications
    unsigned long readyForNextData;
    unsigned long readyForNextControl;
    unsigned long interruptsClaimed;   // calls of the driver's HwInterrupt that returned TRUE
    unsigned long interruptsUnclaimed;
};
KSHOST_API void KsClassGetCounters(KsClassDevice* device, KsClassCounters* counters);
// The completion records from index first (0 is the first completion): copied up to max; returns how many
// there are in all.
KSHOST_API unsigned long KsClassCompletions(KsClassDevice* device, unsigned long first,
                                            KsClassCompletion* completions, unsigned long max);
