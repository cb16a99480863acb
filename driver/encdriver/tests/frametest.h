// The frame's tests: the test adapter loaded by kshost, started on a PCI function, driven through kshost's
// stream class. Every test ends with no verifier stop it did not provoke and no block of the driver's tag left.
#pragma once

#include "kshost/ksclass.h"
#include "kstest.h"
#include "tests/testadapter/testproto.h"

#include <windows.h>
#include <shlwapi.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

// NTSTATUS values held as signed long, the type the host and class calls are compared in. Literals
// from 0x80000000 up don't fit a 32-bit long and would be unsigned, hence the casts. kTimeout is
// positive, so a check for negative status lets it pass; waits have to compare with it by name.
const long kSuccess = 0;
const long kTimeout = 0x102;
const long kNoDataDetected = (long)0x80000022;
const long kBufferOverflow = (long)0x80000005;
const long kUnsuccessful = (long)0xC0000001;
const long kNotImplemented = (long)0xC0000002;
const long kInvalidParameter = (long)0xC000000D;
const long kBufferTooSmall = (long)0xC0000023;
const long kInsufficientResources = (long)0xC000009A;
const long kNotSupported = (long)0xC00000BB;
const long kSharingViolation = (long)0xC0000043;
const long kCancelled = (long)0xC0000120;
const long kNotFound = (long)0xC0000225;
const long kNoMatch = (long)0xC0000272;

const GUID kTestSet = KSTEST_PROPSET_BYTES;
const GUID kSubtypeYuy2 = KSTEST_SUBTYPE_YUY2_BYTES;
const unsigned long kVector = 11;
const unsigned long kSampleSize = 4096; // the test formats' sample size
// The device's driver key under HKEY_LOCAL_MACHINE, and the folder of it the tests remove.
const char kDriverKey[] = "Software\\QuarLon Test\\encdriver\\Driver";
const char kTestKeys[] = "Software\\QuarLon Test\\encdriver";

// A stream header with the frame information video pins carry after it.
struct FrameHeader {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
};
// Read passes this size as the header size by default. The header holds a data pointer, so the
// figure depends on pointer width and packing; a build that changes either stops here.
static_assert(sizeof(FrameHeader) == 112, "a stream header with KS_FRAME_INFO is 112 bytes");

// FormatSize covers the bare KSDATAFORMAT, so no format block follows, even when the specifier
// names one such as VIDEOINFO. Fields not set below stay zero.
inline KSDATAFORMAT MakeFormat(const GUID& subFormat, const GUID& specifier)
{
    KSDATAFORMAT format = {};
    format.FormatSize = sizeof(format);
    format.SampleSize = kSampleSize;
    format.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    format.SubFormat = subFormat;
    format.Specifier = specifier;
    return format;
}

inline KSDATAFORMAT Mpeg2Format()
{
    return MakeFormat(KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO);
}

inline KSDATAFORMAT Yuy2Format()
{
    return MakeFormat(kSubtypeYuy2, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
}

// Start loads the driver, starts the device and takes the class object from it; the helpers then
// reach the driver through class_. Command and State use the adapter's device property, while
// Open, Send, Read and Completion work on streams. Finish undoes Start in reverse, then checks for
// stops and leaked blocks.
class FrameTest : public ::testing::Test
{
  protected:
    // Virtual, so a derived fixture can start another driver and still inherit the teardown.
    void SetUp() override { Start("kstestadapter"); }
    void TearDown() override { Finish(); }

    // The test adapter, or another minidriver of the frame built beside the tests.
    void Start(const char* service, const char* image = "kstestadapter")
    {
        // Set before the load, so that stops raised while the driver initialises are collected
        // too.
        KsHostSetStopSink(&stops_);
        ASSERT_EQ(kSuccess, KsHostLoadDriver(DriverPath(image).c_str(), service, &driver_));
        KsDeviceSetup setup = {};
        setup.driverKey = kDriverKey;
        setup.interruptVector = kVector;
        ASSERT_EQ(kSuccess, KsHostStartDevice(driver_, &setup, &device_));
        class_ = KsClassDeviceOf(device_);
        ASSERT_NE(nullptr, class_);
    }

    // Runs even when Start failed part way: gtest calls TearDown after a fatal failure in SetUp,
    // so each step first checks that its pointer is set. Clearing the pointers also lets a second
    // call skip the stop and unload.
    void Finish()
    {
        if (device_) {
            EXPECT_EQ(kSuccess, KsHostStopDevice(device_));
            device_ = nullptr;
        }
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
            driver_ = nullptr;
        }
        // Reset only after the unload, so a clock or allocation failure a test has set still
        // applies while the driver stops.
        KsHostFailAllocations(0, 0);
        KsHostSetClock(nullptr);
        // Deletes the key with its subkeys, the driver key among them. The result is ignored
        // because the key need not exist.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKeys);
        std::vector<KsStop> stops = stops_.Take();
        EXPECT_TRUE(stops.empty()) << Describe(stops);
        // Counted after the unload, since the driver may free blocks as late as its unload
        // routine.
        EXPECT_EQ(0, LiveBlocks("Wdm ")) << "the driver's blocks outlived it";
        // stops_ dies with the fixture, so the host must not keep a pointer to it.
        KsHostSetStopSink(nullptr);
    }

    // Returns the status unchecked, so a test can also expect a command to fail.
    long Command(unsigned long op, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0,
                 unsigned long a3 = 0, unsigned long a4 = 0)
    {
        KSPROPERTY property = {};
        property.Set = kTestSet;
        property.Id = KSTEST_PROP_COMMAND;
        property.Flags = KSPROPERTY_TYPE_SET;
        KsTestCommand command = {op, {a0, a1, a2, a3, a4}};
        unsigned long returned = 0;
        return KsClassDeviceProperty(class_, &property, sizeof(property), &command, sizeof(command), &returned);
    }

    KsTestState State()
    {
        KSPROPERTY property = {};
        property.Set = kTestSet;
        property.Id = KSTEST_PROP_STATE;
        property.Flags = KSPROPERTY_TYPE_GET;
        KsTestState state = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &property, sizeof(property), &state, sizeof(state),
                                                  &returned));
        // A shorter answer would leave zeros at the end of state that read like real values.
        EXPECT_EQ(sizeof(state), returned);
        return state;
    }

    // The adapter's log of one stream without its control-request entries.
    std::vector<unsigned long> Events(unsigned long stream)
    {
        KsTestState state = State();
        std::vector<unsigned long> events;
        for (unsigned long i = 0; i < state.logCount; ++i) {
            if (state.log[i].stream == stream && state.log[i].event != KSTEST_EV_CONTROL)
                events.push_back(state.log[i].event);
        }
        return events;
    }

    // The expectation does not end the test, so callers check the result for null before using it,
    // and close the stream themselves.
    KsClassStream* Open(unsigned long number, const KSDATAFORMAT& format)
    {
        KsClassStream* stream = nullptr;
        EXPECT_EQ(kSuccess, KsClassOpenStream(class_, number, &format, 0, &stream)) << "stream " << number;
        return stream;
    }

    long Send(KsClassStream* stream, int command, unsigned long value = 0, KsClassCompletion* completion = nullptr)
    {
        KsClassCommand c = {};
        c.command = command;
        c.value = value;
        return KsClassSend(class_, stream, &c, completion);
    }

    long SetState(KsClassStream* stream, KSSTATE state) { return Send(stream, KS_SRB_SET_STREAM_STATE, state); }

    // A read of one buffer, sent and left to the driver.
    KsClassRequest* Read(KsClassStream* stream, FrameHeader* header, void* buffer, unsigned long size,
                         unsigned long headerSize = sizeof(FrameHeader))
    {
        // Clears the whole record even when headerSize is smaller. Header and buffer belong to the
        // caller and must outlive the request, which is still pending when this returns.
        memset(header, 0, sizeof(*header));
        header->header.Size = headerSize;
        header->header.Data = buffer;
        header->header.FrameExtent = size;
        KsClassCommand c = {};
        c.command = KS_SRB_READ_DATA;
        c.data = header;
        c.dataSize = headerSize;
        c.count = 1;
        KsClassRequest* request = nullptr;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &c, &request));
        // Waiting for delivery means the driver already has the buffer when the test goes on to
        // trigger a frame. The caller waits for the request and releases it.
        EXPECT_TRUE(request && KsClassWaitDelivered(request, 5000));
        return request;
    }

    KsClassCompletion Completion(KsClassRequest* request)
    {
        KsClassCompletion completion = {};
        // Only a timeout fails here; a request that ended with an error is left for the test to
        // judge from the completion. The request is not released.
        EXPECT_NE(kTimeout, KsClassWait(request, 5000));
        EXPECT_TRUE(KsClassGetCompletion(request, &completion));
        return completion;
    }

    // Opens stream 2, runs it and has one frame captured: the class's counters after the run and at the end.
    void RunOneFrame(KsClassCounters* afterRun, KsClassCounters* atEnd)
    {
        KsClassStream* stream = Open(2, Yuy2Format());
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(kSuccess, SetState(stream, KSSTATE_RUN));
        *afterRun = Counters();
        FrameHeader header;
        std::vector<unsigned char> buffer(kSampleSize);
        // The read goes in before the command that produces the frame, so a buffer is waiting for
        // it.
        KsClassRequest* read = Read(stream, &header, buffer.data(), kSampleSize);
        EXPECT_EQ(kSuccess, Command(KSTEST_OP_FRAMES, 2, 1, 100));
        EXPECT_EQ(kSuccess, KsClassWait(read, 5000));
        KsClassRelease(read);
        // Closed before the last counters are taken, so atEnd includes what the close did.
        EXPECT_EQ(kSuccess, KsClassCloseStream(stream));
        *atEnd = Counters();
    }

    KsClassCounters Counters()
    {
        KsClassCounters counters;
        KsClassGetCounters(class_, &counters);
        return counters;
    }

    StopCollector stops_;
    // Null until Start has got that far, which is how Finish knows what to undo.
    KsDriver* driver_ = nullptr;
    KsDevice* device_ = nullptr;
    KsClassDevice* class_ = nullptr;
};
