// The requests the host's test drivers serve (IRP_MJ_DEVICE_CONTROL, buffered), shared by the drivers and the
// test programs: plain types only, as neither side's headers may be seen by the other.
#pragma once

#define KSTEST_IOCTL(n) (0x00220000u | ((n) << 2)) // FILE_DEVICE_UNKNOWN, any access, buffered

// The test minidriver: one request per operation of the driver's kernel utilities.
enum KsTestCase {
    KSTEST_STRING_NEW = 1, // CUnicodeString(text, chars = arg0)
    KSTEST_STRING_SIZETO,  // "abc", SizeTo(arg0, keep = arg1), then SizeTo(2, keep), then SizeTo(0)
    KSTEST_STRING_RET,     // CUnicodeString(text).RetString(copy, narrow, arg0)
    KSTEST_REG_READ,       // CRegKey(text) with value `name`: NumericValue(name, arg0), StringValue, Value
    KSTEST_REG_SUBKEY,     // CRegKey(text)->Subkey(name2)->NumericValue(name, arg0)
    KSTEST_REG_WRITE,      // CRegKey(text).WriteValue(name, REG_DWORD, arg0)
    KSTEST_DEVICE_KEY,     // the device's driver key, subkey "Parameters": NumericValue(name, arg0)
    KSTEST_DMA_POOL,       // CPhysicalDmaMemory::Init(arg0), kept; then Init again
    KSTEST_DMA_WRAP,       // CPhysicalDmaMemory::Init(own block of arg0 bytes at offset arg1), kept
    KSTEST_DMA_COMMON,     // CContigMemory::Init(the device's adapter, arg0), kept
    KSTEST_RELEASE,        // everything kept is deleted
    KSTEST_PCI_READ,       // CPCIRegisterSet::SendIrp(read, offset arg0, length arg1)
    KSTEST_PCI_WRITE,      // CPCIRegisterSet::SendIrp(write of arg2, offset arg0, length arg1)
    KSTEST_FILE_READ,      // ZwCreateFile(text) into a CFile, ZwReadFile of up to 64 bytes, Close
    KSTEST_POOL_NEW,       // new (NonPagedPool) UCHAR[arg0], kept: all zero?
    KSTEST_TIME,           // system time, stall arg0 us, system time, delay arg1 x 100 ns, system time
    KSTEST_DPC_ORDER,      // arg0 DPCs queued in order; each notes its number and IRQL
    KSTEST_INTERRUPT,      // vector arg0, register window at physical arg1: connect, wait until a DPC saw arg2 interrupts
};

struct KsTestRequest {
    unsigned long testCase;
    unsigned long arg[4];
    wchar_t text[160];
    wchar_t name[64];
    wchar_t name2[64];
};

struct KsTestResult {
    long status;
    long status2;
    unsigned long value[16];
    wchar_t wide[64];
    char narrow[64];
};

// The faulty driver: each request commits one fault the verifier must stop.
enum KsFault {
    KSFAULT_WAIT_AT_DISPATCH = 1, // an unbounded wait at DISPATCH_LEVEL
    KSFAULT_FILE_AT_DISPATCH,     // ZwCreateFile at DISPATCH_LEVEL
    KSFAULT_LOCK_RELEASED_TWICE,  // a spin lock released twice
    KSFAULT_LOCK_WRONG_IRQL,      // a spin lock taken "at DPC level" from PASSIVE_LEVEL
    KSFAULT_IRQL_NOT_RESTORED,    // the dispatch routine returns at DISPATCH_LEVEL
    KSFAULT_LOCK_HELD_IN_DPC,     // a DPC routine returns holding a spin lock
    KSFAULT_DOUBLE_FREE,          // a pool block freed twice
    KSFAULT_LEAK,                 // a pool block ("Leak") kept until unload
    KSFAULT_MUTEX_NOT_OWNER,      // a mutex released that nobody holds
    KSFAULT_WRONG_TAG,            // a block freed with another tag than it was allocated with
};
