// The driver's entry point and its stream-class frame: registration, the device requests, stream information,
// stream open and close, data intersection, cancel and time-out of device requests, interrupts.
#include "frametest.h"

namespace {

const wchar_t kServiceKey[] = L"System\\CurrentControlSet\\Services\\";

// encdriver itself: it registers as the card's minidriver, and its device does not start while it has no
// adapter of its own.
TEST(EncdriverTest, RegistersWithTheStreamClassAndItsDeviceNeedsTheBridgesRegisters)
{
    StopCollector stops;
    KsHostSetStopSink(&stops);
    KsDriver* driver = nullptr;
    ASSERT_EQ(kSuccess, KsHostLoadDriver(DriverPath("encdriver").c_str(), "encdriver", &driver));
    KsClassRegistration registration = {};
    ASSERT_TRUE(KsClassGetRegistration(driver, &registration));
    EXPECT_EQ(60u, registration.initializationDataSize);
    EXPECT_TRUE(registration.hasInterrupt && registration.hasReceive && registration.hasCancel &&
                registration.hasTimeout);
    EXPECT_EQ(4u, registration.deviceExtensionSize);
    EXPECT_EQ(0u, registration.perRequestExtensionSize);
    EXPECT_EQ(0u, registration.perStreamExtensionSize);
    EXPECT_EQ(0u, registration.filterInstanceExtensionSize);
    EXPECT_TRUE(registration.busMasterDma);
    EXPECT_FALSE(registration.dma24BitAddresses);
    EXPECT_EQ(4096u, registration.bufferAlignment);
    EXPECT_TRUE(registration.turnOffSynchronization);
    EXPECT_EQ(0u, registration.dmaBufferSize);
    EXPECT_EQ(2, LiveBlocks("Wdm ")) << "the driver object and its copy of the registry path";

    // No bridge behind the device: no register window is mapped, and the card's adapter refuses to start.
    KsDeviceSetup setup = {};
    setup.driverKey = kDriverKey;
    KsDevice* device = nullptr;
    EXPECT_EQ(kInsufficientResources, KsHostStartDevice(driver, &setup, &device));
    EXPECT_EQ(nullptr, device);

    // The driver object goes with the image (the stream class gives the minidriver no unload call of its own).
    EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver));
    std::vector<KsStop> seen = stops.Take();
    EXPECT_TRUE(seen.empty()) << Describe(seen);
    EXPECT_EQ(0, LiveBlocks("Wdm "));
    KsHostSetStopSink(nullptr);
}

// Pool exhaustion at entry: STATUS_INSUFFICIENT_RESOURCES, and a failed entry leaves nothing behind (the image
// is unloaded without an unload call).
TEST(EncdriverTest, EntryFailsCleanlyWhenPoolRunsOut)
{
    struct Case {
        long skip;
        const char* what;
    } cases[] = {
        {0, "the driver object"},
        {1, "the copy of the registry path"},
    };
    for (const Case& c : cases) {
        StopCollector stops;
        KsHostSetStopSink(&stops);
        KsHostFailAllocations(c.skip, 1);
        KsDriver* driver = nullptr;
        EXPECT_EQ(kInsufficientResources, KsHostLoadDriver(DriverPath("encdriver").c_str(), "encdriver", &driver))
            << c.what;
        KsHostFailAllocations(0, 0);
        std::vector<KsStop> seen = stops.Take();
        EXPECT_TRUE(seen.empty()) << c.what << ": " << Describe(seen);
        EXPECT_EQ(0, LiveBlocks("Wdm ")) << c.what;
        KsHostSetStopSink(nullptr);
    }
}

TEST_F(FrameTest, StartsWithInitialiseStreamInformationAndInitialisationComplete)
{
    // The image's static object was built once: by the C runtime of the DLL, not again by DriverEntry.
    KsTestState state = State();
    EXPECT_EQ(1u, state.constructed);
    EXPECT_EQ(0u, state.classSync);

    KsClassCompletion log[3];
    ASSERT_GE(KsClassCompletions(class_, 0, log, 3), 3u);
    const int expected[] = {KS_SRB_INITIALIZE_DEVICE, KS_SRB_GET_STREAM_INFO, KS_SRB_INITIALIZATION_COMPLETE};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i], log[i].command) << i;
        EXPECT_EQ(kSuccess, log[i].status) << i;
        EXPECT_EQ(-1, log[i].stream) << i;
    }
    // The descriptor the class asked for is the size the adapter set: a 40-byte header and 80 bytes a stream.
    EXPECT_EQ(40u + 80u * kKsTestStreams, log[1].actualBytes);

    ASSERT_EQ(kKsTestStreams, KsClassStreamCount(class_));
    KsClassStreamInfo info = {};
    ASSERT_EQ(kSuccess, KsClassGetStreamInfo(class_, 1, &info));
    EXPECT_EQ(1u, info.possibleInstances);
    EXPECT_EQ((unsigned long)KSPIN_DATAFLOW_OUT, info.dataFlow);
    EXPECT_EQ(1u, info.formatCount);
    EXPECT_EQ(2u, info.propertySetCount);
    EXPECT_EQ(0, memcmp(info.category, &PINNAME_VIDEO_CAPTURE, 16));
    KSDATARANGE range = {};
    ASSERT_EQ(sizeof(range), KsClassGetStreamFormat(class_, 1, 0, &range, sizeof(range)));
    EXPECT_TRUE(IsEqualGUID(range.Specifier, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO));
    ASSERT_EQ(kSuccess, KsClassGetStreamInfo(class_, 0, &info));
    EXPECT_EQ((unsigned long)KSPIN_DATAFLOW_IN, info.dataFlow);
    // The adapter counts a stream it has no object for: its information stays empty (but for the instance
    // the test adapter publishes).
    ASSERT_EQ(kSuccess, KsClassGetStreamInfo(class_, 4, &info));
    EXPECT_EQ(0u, info.formatCount);
    EXPECT_EQ(0u, info.dataFlow);

    ASSERT_EQ(1u, KsClassDevicePropertySetCount(class_));
    unsigned char guid[16];
    ASSERT_TRUE(KsClassDevicePropertySet(class_, 0, guid));
    EXPECT_EQ(0, memcmp(guid, &kTestSet, 16));

    // The filter the adapter registered at initialisation complete.
    ASSERT_EQ(1u, KsClassFilterCount(class_));
    unsigned char category[16];
    unsigned long pins = 0;
    ASSERT_TRUE(KsClassGetFilter(class_, 0, category, &pins));
    EXPECT_EQ(0, memcmp(category, &KSCATEGORY_CAPTURE, 16));
    ASSERT_EQ(4u, pins);
    for (unsigned long pin = 0; pin < pins; ++pin) {
        int output = -1;
        KSPIN_MEDIUM medium = {};
        unsigned char pinCategory[16];
        ASSERT_TRUE(KsClassGetFilterPin(class_, 0, pin, &output, &medium, pinCategory));
        EXPECT_EQ(pin == 0 ? 0 : 1, output) << pin;
        EXPECT_EQ(pin, medium.Id) << "each pin's medium comes from its stream's format";
    }
}

// SRB_GET_STREAM_INFO with a buffer one byte short of the adapter's streams fails and writes nothing.
TEST_F(FrameTest, StreamInformationOverflowWritesNothing)
{
    const unsigned long needed = 40 + 80 * kKsTestStreams;
    struct Case {
        unsigned long size;
        long status;
    } cases[] = {{needed - 1, kBufferOverflow}, {needed, kSuccess}, {needed + 80, kSuccess}};
    for (const Case& c : cases) {
        std::vector<unsigned char> buffer(c.size, 0xA5);
        KsClassCommand command = {};
        command.command = KS_SRB_GET_STREAM_INFO;
        command.data = buffer.data();
        command.dataSize = c.size;
        EXPECT_EQ(c.status, KsClassSend(class_, nullptr, &command, nullptr)) << c.size;
        unsigned long* header = (unsigned long*)buffer.data();
        if (c.status == kSuccess) {
            EXPECT_EQ(kKsTestStreams, header[0]) << "NumberOfStreams";
            EXPECT_EQ(80u, header[1]) << "SizeOfHwStreamInformation";
            EXPECT_EQ(1u, header[2]) << "NumDevPropArrayEntries";
        } else {
            EXPECT_EQ(std::vector<unsigned char>(c.size, 0xA5), buffer);
        }
    }
}

// The device's driver key, and a subkey of it, through the adapter.
TEST_F(FrameTest, TheAdapterOpensTheDevicesDriverKey)
{
    struct Case {
        bool seed;
        unsigned long value;
    } cases[] = {{false, 0xFFFFFFFF}, {true, 42}};
    for (const Case& c : cases) {
        if (c.seed) {
            HKEY key;
            std::string path = std::string(kDriverKey) + "\\Parameters";
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &key, nullptr));
            DWORD value = 42;
            RegSetValueExA(key, "TestValue", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
            RegCloseKey(key);
        }
        ASSERT_EQ(kSuccess, Command(KSTEST_OP_DEVICE_KEY));
        KsTestState state = State();
        EXPECT_EQ(1u, state.deviceKey[0]);
        EXPECT_EQ(c.value, state.deviceKey[1]) << "seeded: " << c.seed;
        EXPECT_EQ(0u, state.deviceKey[2]) << "a subkey that does not exist";
    }
}

TEST_F(FrameTest, DeviceRequestsWithoutAHandlerAndThePowerState)
{
    struct Case {
        int command;
        long status;
    } cases[] = {
        {KS_SRB_CHANGE_POWER_STATE, kSuccess}, // nothing of the hardware is touched
        {KS_SRB_UNKNOWN_DEVICE_COMMAND, kNotImplemented},
        {KS_SRB_OPEN_DEVICE_INSTANCE, kNotImplemented},
        {KS_SRB_CLOSE_DEVICE_INSTANCE, kNotImplemented},
        {KS_SRB_PAGING_OUT_DRIVER, kNotImplemented},
        {KS_SRB_SURPRISE_REMOVAL, kNotImplemented},
        {0x1FF, kNotImplemented},
    };
    for (const Case& c : cases) {
        KsClassCommand command = {};
        command.command = c.command;
        command.value = 4; // PowerDeviceD3
        EXPECT_EQ(c.status, KsClassSend(class_, nullptr, &command, nullptr)) << std::hex << c.command;
    }
    // The adapter's own requests go through the class's.
    KsClassCommand command = {};
    command.command = KS_SRB_INITIALIZE_DEVICE;
    EXPECT_EQ(kInvalidParameter, KsClassSend(class_, nullptr, &command, nullptr));
}

// The class answers property requests against the sets the adapter published before the adapter sees them.
TEST_F(FrameTest, DevicePropertiesAreCheckedAgainstThePublishedSets)
{
    const GUID otherSet = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const GUID* set;
        unsigned long id;
        unsigned long flags;
        unsigned long dataSize;
        long status;
        unsigned long returned;
        const char* what;
    } cases[] = {
        {&otherSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_GET, sizeof(KsTestState), kNotFound, 0, "unknown set"},
        {&kTestSet, 7, KSPROPERTY_TYPE_GET, sizeof(KsTestState), kNotFound, 0, "unknown id"},
        {&kTestSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_SET, sizeof(KsTestState), kNotFound, 0, "get-only item set"},
        {&kTestSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_GET, 0, kBufferOverflow, sizeof(KsTestState), "size query"},
        {&kTestSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_GET, 8, kBufferTooSmall, 0, "short buffer"},
        {&kTestSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_BASICSUPPORT, 4, kSuccess, 4, "basic support"},
        {&kTestSet, KSTEST_PROP_STATE, KSPROPERTY_TYPE_GET, sizeof(KsTestState), kSuccess, sizeof(KsTestState),
         "whole"},
    };
    for (const Case& c : cases) {
        unsigned long requests = Counters().requests;
        KSPROPERTY property = {};
        property.Set = *c.set;
        property.Id = c.id;
        property.Flags = c.flags;
        std::vector<unsigned char> data(sizeof(KsTestState) + 4, 0);
        unsigned long returned = 99;
        EXPECT_EQ(c.status, KsClassDeviceProperty(class_, &property, sizeof(property), data.data(), c.dataSize,
                                                  &returned))
            << c.what;
        EXPECT_EQ(c.returned, returned) << c.what;
        EXPECT_EQ(requests + (c.status == kSuccess && c.flags != KSPROPERTY_TYPE_BASICSUPPORT ? 1 : 0),
                  Counters().requests)
            << c.what << ": the adapter is asked only for what it published";
        if (c.flags == KSPROPERTY_TYPE_BASICSUPPORT) {
            EXPECT_EQ((unsigned long)(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET),
                      *(unsigned long*)data.data());
        }
    }
}

TEST_F(FrameTest, DataIntersectionAsksTheStreamsFormat)
{
    KSDATARANGE mpeg2 = Mpeg2Format();
    KSDATARANGE yuy2 = Yuy2Format();
    struct Case {
        unsigned long stream;
        const KSDATARANGE* range;
        unsigned long size;
        long status;
        unsigned long returned;
        const char* what;
    } cases[] = {
        {1, &mpeg2, 4, kSuccess, 4, "size query"},
        {1, &mpeg2, 64, kSuccess, 64, "whole"},
        {1, &mpeg2, 32, kBufferTooSmall, 64, "short buffer: the size needed"},
        {1, &yuy2, 64, kNoMatch, 64, "no range of these types"},
        {4, &mpeg2, 64, kNotImplemented, 0, "no stream object"},
    };
    for (const Case& c : cases) {
        unsigned char buffer[80];
        memset(buffer, 0xA5, sizeof(buffer));
        unsigned long returned = 0;
        EXPECT_EQ(c.status, KsClassDataIntersection(class_, c.stream, c.range, buffer, c.size, &returned)) << c.what;
        EXPECT_EQ(c.returned, returned) << c.what;
        if (c.status == kSuccess && c.size == 4) {
            EXPECT_EQ(sizeof(KSDATAFORMAT), *(unsigned long*)buffer) << c.what;
        }
        if (c.status == kSuccess && c.size == 64) {
            EXPECT_EQ(0, memcmp(buffer, c.range, sizeof(KSDATARANGE))) << c.what;
        }
    }
}

// Stream 1 opened with an uncompressed format is served by the preview stream's object (3); one object never
// serves two pins.
TEST_F(FrameTest, OpenOfTheCaptureStreamWithAPictureFormatTakesThePreviewStream)
{
    const KSDATAFORMAT yuy2 = Yuy2Format(), mpeg2 = Mpeg2Format();
    KsClassStream* capture = Open(1, yuy2);
    ASSERT_NE(nullptr, capture);
    EXPECT_EQ(3u, KsClassStreamNumber(capture));
    KsClassCompletion last = {};
    KsClassCompletions(class_, KsClassCompletions(class_, 0, nullptr, 0) - 1, &last, 1);
    EXPECT_EQ(KS_SRB_OPEN_STREAM, last.command);
    EXPECT_EQ(3, last.stream);

    // The preview pin cannot open on the object the uncompressed capture pin has...
    KsClassStream* preview = nullptr;
    EXPECT_EQ(kSharingViolation, KsClassOpenStream(class_, 3, &yuy2, 0, &preview));
    EXPECT_EQ(nullptr, preview);
    EXPECT_EQ(kSuccess, KsClassCloseStream(capture));
    // ... the MPEG-2 capture pin has an object of its own...
    KsClassStream* mpeg = nullptr;
    ASSERT_EQ(kSuccess, KsClassOpenStream(class_, 1, &mpeg2, 0, &mpeg));
    EXPECT_EQ(1u, KsClassStreamNumber(mpeg));
    ASSERT_EQ(kSuccess, KsClassOpenStream(class_, 3, &yuy2, 0, &preview));
    EXPECT_EQ(3u, KsClassStreamNumber(preview));
    EXPECT_EQ(kSuccess, KsClassCloseStream(mpeg));
    // ... and with the preview pin open, the uncompressed capture pin is refused.
    EXPECT_EQ(kSharingViolation, KsClassOpenStream(class_, 1, &yuy2, 0, &capture));
    EXPECT_EQ(kSuccess, KsClassCloseStream(preview));
    ASSERT_EQ(kSuccess, KsClassOpenStream(class_, 1, &yuy2, 0, &capture));
    EXPECT_EQ(kSuccess, KsClassCloseStream(capture));
}

TEST_F(FrameTest, OpenRefusals)
{
    KsClassStream* stream = nullptr;
    const KSDATAFORMAT yuy2 = Yuy2Format(), mpeg2 = Mpeg2Format();
    // A stream object smaller than the 68 bytes this class version has.
    EXPECT_EQ(kBufferOverflow, KsClassOpenStream(class_, 2, &yuy2, 67, &stream));
    // A stream number with no object.
    EXPECT_EQ(kNotFound, KsClassOpenStream(class_, 4, &yuy2, 0, &stream));
    // A format the stream does not take; the failed open leaves the stream free.
    EXPECT_EQ(kInvalidParameter, KsClassOpenStream(class_, 2, &mpeg2, 0, &stream));
    EXPECT_EQ(nullptr, stream);
    stream = Open(2, yuy2);
    ASSERT_NE(nullptr, stream);
    KsClassStreamOptions options = {};
    KsClassGetStreamOptions(stream, &options);
    EXPECT_EQ(0, options.dma);
    EXPECT_EQ(1, options.pio);
    EXPECT_EQ(sizeof(KS_FRAME_INFO), options.mediaSpecificSize);
    EXPECT_EQ(kSuccess, KsClassCloseStream(stream));
}

// A device request the adapter keeps instead of completing it.
class HeldRequestTest : public FrameTest
{
  protected:
    KsClassRequest* HeldDeviceRequest()
    {
        KsClassRequest* held = nullptr;
        KsClassCommand command = {};
        command.command = KS_SRB_UNKNOWN_DEVICE_COMMAND;
        EXPECT_EQ(kSuccess, Command(KSTEST_OP_HOLD_UNKNOWN));
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, nullptr, &command, &held));
        EXPECT_TRUE(held && KsClassWaitDelivered(held, 5000));
        return held;
    }
};

// A cancel or time-out of a device request is ignored; of a queued read it reaches the stream.
TEST_F(HeldRequestTest, CancelAndTimeOutOfADeviceRequestAreIgnored)
{
    KsClassRequest* held = HeldDeviceRequest();
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(kSuccess, KsClassCancel(held));
    EXPECT_EQ(kSuccess, KsClassTimeOut(held));
    EXPECT_EQ(kTimeout, KsClassWait(held, 0)) << "the adapter still has it";
    ASSERT_EQ(kSuccess, Command(KSTEST_OP_COMPLETE_HELD));
    EXPECT_EQ(kSuccess, KsClassWait(held, 5000));
    KsClassRelease(held);
}

TEST_F(HeldRequestTest, ARequestCompletedTwiceIsAVerifierStop)
{
    KsClassRequest* held = HeldDeviceRequest();
    ASSERT_NE(nullptr, held);
    ASSERT_EQ(kSuccess, Command(KSTEST_OP_COMPLETE_HELD));
    ASSERT_EQ(kSuccess, Command(KSTEST_OP_COMPLETE_HELD));
    std::vector<KsStop> seen = stops_.Take();
    ASSERT_EQ(1u, seen.size()) << Describe(seen);
    EXPECT_EQ(KS_STOP_BAD_SRB, seen[0].kind);
    EXPECT_NE(nullptr, strstr(seen[0].text, "completed twice")) << seen[0].text;
    EXPECT_NE(nullptr, strstr(seen[0].where, "kstestadapter.dll+0x")) << seen[0].where;
    KsClassRelease(held);
}

TEST_F(HeldRequestTest, ARequestTheDriverKeepsAtRemovalIsAVerifierStop)
{
    KsClassRequest* held = HeldDeviceRequest();
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(kSuccess, KsHostStopDevice(device_));
    device_ = nullptr;
    std::vector<KsStop> seen = stops_.Take();
    ASSERT_EQ(1u, seen.size()) << Describe(seen);
    EXPECT_EQ(KS_STOP_SRB_OUTSTANDING, seen[0].kind);
    // The request outlives its device for the caller that holds it.
    EXPECT_EQ(kTimeout, KsClassWait(held, 0));
    KsClassRelease(held);
}

}  // namespace

// An interrupt that comes before the adapter exists is not the device's; afterwards the adapter is asked.
class InterruptFrameTest : public FrameTest
{
  protected:
    void SetUp() override
    {
        // Asserted, and found unconnected, before the device starts.
        KsHostSetInterruptLine(kVector, 1);
        ASSERT_TRUE(KsHostWaitIdle(5000));
        Start("kstestadapter");
    }
    void TearDown() override
    {
        KsHostSetInterruptLine(kVector, 0);
        Finish();
    }
};

TEST_F(InterruptFrameTest, AnInterruptBeforeTheAdapterExistsIsNotClaimed)
{
    KsClassCounters counters = Counters();
    EXPECT_GE(counters.interruptsUnclaimed, 1u);
    EXPECT_EQ(0u, counters.interruptsClaimed);
    EXPECT_EQ(0u, State().interrupts) << "no adapter yet when the line was first serviced";
    KsHostSetInterruptLine(kVector, 1);
    ASSERT_TRUE(KsHostWaitIdle(5000));
    EXPECT_GE(State().interrupts, 1u) << "the adapter's OnInterrupt is asked once it exists";
}

// With the class's synchronisation on (the service key asks the test driver for it) the frame sends the
// ready-for-next notifications; without it (every other test) it never does.
class ClassSyncFrameTest : public FrameTest
{
  protected:
    void SetUp() override
    {
        HKEY key;
        std::wstring path = std::wstring(kServiceKey) + L"kstestadaptersync";
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        DWORD on = 1;
        RegSetValueExW(key, L"ClassSync", 0, REG_DWORD, (const BYTE*)&on, sizeof(on));
        RegCloseKey(key);
        Start("kstestadaptersync");
    }
    void TearDown() override
    {
        Finish();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kServiceKey) + L"kstestadaptersync").c_str());
    }
};

TEST_F(ClassSyncFrameTest, ReadyForNextNotificationsComeOnlyWithTheClassSynchronising)
{
    EXPECT_EQ(1u, State().classSync);
    KsClassCounters before = Counters();
    EXPECT_GE(before.readyForNextDevice, 3u) << "initialise, stream information, initialisation complete";
    KsClassCounters run, done;
    RunOneFrame(&run, &done);
    EXPECT_EQ(1u, run.readyForNextControl) << "the set-state completion";
    EXPECT_EQ(1u, run.readyForNextData) << "the start of the run";
    EXPECT_EQ(2u, done.readyForNextData) << "the read's completion";
}

TEST_F(FrameTest, NoReadyForNextNotificationWithoutTheClassSynchronising)
{
    KsClassCounters run, counters;
    RunOneFrame(&run, &counters);
    EXPECT_EQ(0u, counters.readyForNextDevice);
    EXPECT_EQ(0u, counters.readyForNextControl);
    EXPECT_EQ(0u, counters.readyForNextData);
}
