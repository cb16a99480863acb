// Each fault of the faulty test driver is a verifier stop naming the kernel function (or the driver routine)
// and an address inside the driver; the host carries on afterwards.
#include "drivers/testproto.h"
#include "kstest.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

class VerifierTest : public ::testing::Test
{
  protected:
    // The stop sink goes in before the driver is loaded, so stops raised while it loads or starts
    // are collected as well. A failed ASSERT returns from here at once and leaves the later
    // pointers null, which TearDown allows for.
    void SetUp() override
    {
        KsHostSetStopSink(&stops_);
        ASSERT_EQ(0, KsHostLoadDriver(DriverPath("ksfaultdrv").c_str(), "ksfaultdrv", &driver_));
        ASSERT_EQ(0, KsHostStartDevice(driver_, nullptr, &device_));
    }

    // Undoes SetUp in reverse: the device before its driver, and the sink last, so a stop raised
    // during unload still reaches stops_ while that member exists.
    void TearDown() override
    {
        if (device_)
            KsHostStopDevice(device_);
        if (driver_)
            KsHostUnloadDriver(driver_);
        KsHostSetStopSink(nullptr);
    }

    // Sends the fault code as the request's input and returns the request's own status. The wait
    // comes before the return, so a stop from a DPC is already collected when the caller looks.
    long Commit(unsigned long fault)
    {
        unsigned long returned;
        long status = KsHostDeviceIoControl(device_, KSTEST_IOCTL(2), &fault, sizeof(fault), nullptr, 0, &returned);
        KsHostWaitIdle(5000); // faults committed in a DPC
        return status;
    }

    StopCollector stops_;
    KsDriver* driver_ = nullptr;
    KsDevice* device_ = nullptr;
};

struct FaultCase {
    unsigned long fault;
    KsStopKind kind;
    const char* function;
};

// The last column is compared as exact text. Where the fault shows only when a driver routine
// returns, it names the kind of routine instead of a kernel function.
const FaultCase kFaults[] = {
    {KSFAULT_WAIT_AT_DISPATCH, KS_STOP_WAIT_AT_RAISED_IRQL, "KeWaitForSingleObject"},
    {KSFAULT_FILE_AT_DISPATCH, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "ZwCreateFile"},
    {KSFAULT_LOCK_RELEASED_TWICE, KS_STOP_LOCK_RELEASED_TWICE, "KfReleaseSpinLock"},
    {KSFAULT_LOCK_WRONG_IRQL, KS_STOP_LOCK_WRONG_IRQL, "KefAcquireSpinLockAtDpcLevel"},
    {KSFAULT_IRQL_NOT_RESTORED, KS_STOP_IRQL_NOT_RESTORED, "dispatch routine"},
    {KSFAULT_LOCK_HELD_IN_DPC, KS_STOP_LOCK_HELD_ON_RETURN, "DPC routine"},
    {KSFAULT_DOUBLE_FREE, KS_STOP_DOUBLE_FREE, "ExFreePoolWithTag"},
    {KSFAULT_MUTEX_NOT_OWNER, KS_STOP_LOCK_NOT_OWNER, "KeReleaseMutex"},
    {KSFAULT_WRONG_TAG, KS_STOP_BAD_FREE, "ExFreePoolWithTag"},
};

TEST_F(VerifierTest, EachFaultIsAStopWithItsFunctionAndTheDriversAddress)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(KsHostStopKindName(c.kind));
        Commit(c.fault);
        // Taking the stops must also empty the collector, or one fault's stops would be counted
        // for the next.
        std::vector<KsStop> stops = stops_.Take();
        ASSERT_FALSE(stops.empty());
        // Only the first stop is compared, so further stops caused by the same fault do not fail
        // the case.
        EXPECT_EQ(c.kind, stops[0].kind) << Describe(stops);
        EXPECT_STREQ(c.function, stops[0].function);
        // 17 is the length of the prefix: 14 characters of module name and 3 of "+0x". The offset
        // after it is left open, since it changes with each build of the driver.
        EXPECT_EQ(0, strncmp(stops[0].where, "ksfaultdrv.dll+0x", 17)) << stops[0].where;
        EXPECT_NE(nullptr, stops[0].caller);
    }
    // The host is still usable: a clean request after all of them causes nothing.
    EXPECT_EQ((long)0xC0000010, Commit(0)); // STATUS_INVALID_DEVICE_REQUEST
    EXPECT_TRUE(stops_.Take().empty());
}

TEST_F(VerifierTest, ALeakIsReportedAtUnloadByTag)
{
    EXPECT_EQ(0, Commit(KSFAULT_LEAK));
    EXPECT_EQ(1, LiveBlocks("Leak"));
    EXPECT_TRUE(stops_.Take().empty());
    KsHostStopDevice(device_);
    // Cleared so that TearDown does not stop the device a second time; driver_ is cleared below
    // for the same reason.
    device_ = nullptr;
    KsHostUnloadDriver(driver_);
    driver_ = nullptr;
    std::vector<KsStop> stops = stops_.Take();
    ASSERT_EQ(1u, stops.size()) << Describe(stops);
    EXPECT_EQ(KS_STOP_LEAK_AT_UNLOAD, stops[0].kind);
    EXPECT_NE(nullptr, strstr(stops[0].text, "tag 'Leak': 1 block(s), 100 bytes")) << stops[0].text;
    EXPECT_NE(nullptr, strstr(stops[0].text, "ksfaultdrv.dll+0x")) << "where it was allocated";
    EXPECT_EQ(0, LiveBlocks("Leak")) << "the host frees what it reported";
}

} // namespace
