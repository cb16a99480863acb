// The capture driver's kernel utilities in the test minidriver, loaded by the host: every run must end with
// no verifier stop and no block of the driver's tag left.
#include "card/cardclock.h"
#include "drivers/testproto.h"
#include "kshost/kscardclock.h"
#include "kstest.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// NTSTATUS failures have the top bit set and are negative as a 32-bit long, which is why Run can
// test for success with done >= 0.
const long kSuccess = 0;
const long kUnsuccessful = (long)0xC0000001;
const long kInsufficientResources = (long)0xC000009A;
// Both constants name one key: the first is the Win32 path below HKEY_LOCAL_MACHINE, the second
// the kernel's path, where \Registry\Machine is that same root.
const char kTestKey[] = "Software\\QuarLon Test\\kshost";
const wchar_t kTestKeyKernel[] = L"\\Registry\\Machine\\Software\\QuarLon Test\\kshost";

// Loads the minidriver and starts one device for each test, then takes both down and checks for
// stops and leftover blocks. A test therefore fails on a verifier stop even if its own
// expectations hold.
class MinidriverTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Installed before the driver is loaded, so stops raised during loading and device start
        // are collected as well.
        KsHostSetStopSink(&stops_);
        ASSERT_EQ(kSuccess, KsHostLoadDriver(DriverPath("ksminidrv").c_str(), "ksminidrv", &driver_));
        KsDeviceSetup setup = {};
        // The key the KSTEST_DEVICE_KEY request reaches through the device; RegistryTest puts a
        // Parameters subkey below it.
        setup.driverKey = "Software\\QuarLon Test\\kshost\\Driver";
        ASSERT_EQ(kSuccess, KsHostStartDevice(driver_, &setup, &device_));
    }

    void TearDown() override
    {
        // SetUp can fail half way and TearDown still runs, so each pointer is tested before use.
        if (device_) {
            EXPECT_EQ(kSuccess, KsHostStopDevice(device_));
        }
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        KsHostSetClock(nullptr);
        KsHostFailAllocations(0, 0);
        // Taken after the unload, so stops raised by the stop and unload paths count too.
        std::vector<KsStop> stops = stops_.Take();
        EXPECT_TRUE(stops.empty()) << Describe(stops);
        EXPECT_EQ(0, LiveBlocks("Wdm ")) << "the driver's blocks outlived it";
        // The sink is a member of this fixture and must not stay registered once the fixture is
        // destroyed.
        KsHostSetStopSink(nullptr);
    }

    // Sends one request and returns its result. Without a status pointer the request itself must
    // succeed; a test that expects it to fail passes one and judges the value. This is separate
    // from the status fields inside the result, which each test checks for itself.
    KsTestResult Run(unsigned long testCase, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0,
                     const wchar_t* text = L"", const wchar_t* name = L"", const wchar_t* name2 = L"",
                     long* status = nullptr)
    {
        KsTestRequest request = {};
        request.testCase = testCase;
        request.arg[0] = a0;
        request.arg[1] = a1;
        request.arg[2] = a2;
        // One character less than each array: the zeroed request then keeps a terminator even when
        // the text is cut.
        wcsncpy(request.text, text, 159);
        wcsncpy(request.name, name, 63);
        wcsncpy(request.name2, name2, 63);
        KsTestResult result = {};
        unsigned long returned = 0;
        long done = KsHostDeviceIoControl(device_, KSTEST_IOCTL(1), &request, sizeof(request), &result, sizeof(result),
                                          &returned);
        if (status) {
            *status = done;
        } else {
            EXPECT_EQ(kSuccess, done) << "case " << testCase;
        }
        // A successful request returns a whole result, a failed one no bytes.
        EXPECT_EQ(done >= 0 ? sizeof(result) : 0u, returned);
        return result;
    }

    StopCollector stops_;
    KsDriver* driver_ = nullptr;
    KsDevice* device_ = nullptr;
};

TEST_F(MinidriverTest, UnicodeStringsOwnTheirBufferAndStayTerminated)
{
    struct Case {
        const wchar_t* text;
        unsigned long chars;
        // In bytes, two for each character: "Param" cut to 3 characters gives 6.
        unsigned long length;
        const char* narrow;
    } cases[] = {
        {L"Parameters", 10, 20, "Parameters"},
        {L"Parameters", 11, 20, "Parameters"}, // the trailing zero in the count is dropped
        {L"Param", 3, 6, "Par"},
        {L"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        KsTestResult r = Run(KSTEST_STRING_NEW, c.chars, 0, 0, c.text);
        EXPECT_EQ(c.length, r.value[0]) << c.narrow;
        EXPECT_GE(r.value[1], r.value[0]);
        // The empty string is left out because value[2] is also 0 when there is no buffer at all.
        if (c.length) {
            EXPECT_EQ(1u, r.value[2]) << "terminated beyond Length";
        }
        EXPECT_STREQ(c.narrow, r.narrow);
    }
}

TEST_F(MinidriverTest, UnicodeStringSizeToGrowsKeepsOrEmptiesAndNeverShrinks)
{
    // "abc" (6 bytes) grown to 40 characters, keeping or not; then asked for 2 (stays 80 bytes); then 0 frees.
    KsTestResult keep = Run(KSTEST_STRING_SIZETO, 40, 1);
    EXPECT_EQ(1u, keep.value[0]);
    EXPECT_EQ(6u, keep.value[1]);
    // 40 characters of two bytes each.
    EXPECT_EQ(80u, keep.value[2]);
    EXPECT_STREQ("abc", keep.narrow);
    EXPECT_EQ(80u, keep.value[3]);
    EXPECT_EQ(6u, keep.value[4]);
    EXPECT_EQ(1u, keep.value[5]);

    KsTestResult empty = Run(KSTEST_STRING_SIZETO, 40, 0);
    EXPECT_EQ(0u, empty.value[1]);
    EXPECT_EQ(80u, empty.value[2]);
    EXPECT_STREQ("", empty.narrow);

    // 40000 characters need 80000 bytes, more than the 65535 a UNICODE_STRING length can express.
    // The call must fail and leave "abc" as it was.
    KsTestResult tooLong = Run(KSTEST_STRING_SIZETO, 40000, 1); // beyond a 16-bit byte count
    EXPECT_EQ(0u, tooLong.value[0]);
    EXPECT_STREQ("abc", tooLong.narrow);
}

TEST_F(MinidriverTest, RetStringWritesLowBytesAndCutsAtTheBuffer)
{
    KsTestResult r = Run(KSTEST_STRING_RET, 64, 0, 0, L"Caf\x00E9 \x0141");
    EXPECT_STREQ("Caf\xE9 A", r.narrow); // U+0141's low byte is 0x41
    // A size of 4 leaves room for three characters and the terminator.
    KsTestResult cut = Run(KSTEST_STRING_RET, 4, 0, 0, L"Capture");
    EXPECT_STREQ("Cap", cut.narrow);
    EXPECT_STREQ(L"Cap", cut.wide);
    // Index 4 is the first byte behind the given size and still holds the minidriver's filler.
    EXPECT_EQ('x', cut.narrow[4]) << "nothing written past the buffer";
}

// Adds a scratch key with values of several types, written through Win32 and read by the driver
// through the kernel interface.
class RegistryTest : public MinidriverTest
{
  protected:
    void SetUp() override
    {
        key_ = new testsupport::ScratchRegKey(HKEY_LOCAL_MACHINE, kTestKey);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &key, nullptr));
        DWORD number = 0x12345678;
        RegSetValueExA(key, "Number", 0, REG_DWORD, (const BYTE*)&number, 4);
        // String sizes include the terminator: three characters and a zero make 4 bytes.
        RegSetValueExA(key, "Decimal", 0, REG_SZ, (const BYTE*)"640", 4);
        RegSetValueExA(key, "Hex", 0, REG_SZ, (const BYTE*)"0x1F", 5);
        RegSetValueExA(key, "Word", 0, REG_SZ, (const BYTE*)"Composite", 10);
        const BYTE binary[3] = {1, 2, 3};
        RegSetValueExA(key, "Binary", 0, REG_BINARY, binary, 3);
        RegSetValueExA(key, "Short", 0, REG_BINARY, binary, 2);
        HKEY sub;
        RegCreateKeyExA(key, "Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
        RegSetValueExA(sub, "VideoPort", 0, REG_DWORD, (const BYTE*)&number, 4);
        RegCloseKey(sub);
        HKEY driverParameters;
        RegCreateKeyExA(key, "Driver\\Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &driverParameters,
                        nullptr);
        DWORD decoder = 7118;
        RegSetValueExA(driverParameters, "Decoder", 0, REG_DWORD, (const BYTE*)&decoder, 4);
        RegCloseKey(driverParameters);
        RegCloseKey(key);
        // The base SetUp comes last, so the driver key and its parameters exist before the device
        // is started.
        MinidriverTest::SetUp();
    }

    void TearDown() override
    {
        // The driver is stopped and unloaded before the scratch key object is deleted.
        MinidriverTest::TearDown();
        delete key_;
    }

    testsupport::ScratchRegKey* key_ = nullptr;
};

TEST_F(RegistryTest, ValuesByTypeWithTheDefaultForEverythingElse)
{
    // Sizes are those the kernel side sees, with two bytes per character: "640" and its terminator
    // were written as 4 bytes and are read as 8. Text that is not a number, binary data and a
    // missing value all yield the default 99.
    struct Case {
        const wchar_t* name;
        unsigned long numeric; // NumericValue with default 99
        unsigned long exists, type, size;
        const char* text;
    } cases[] = {
        {L"Number", 0x12345678, 1, REG_DWORD, 4, ""},
        {L"Decimal", 640, 1, REG_SZ, 8, "640"},
        {L"Hex", 0x1F, 1, REG_SZ, 10, "0x1F"},
        {L"Word", 99, 1, REG_SZ, 20, "Composite"},
        {L"Binary", 99, 1, REG_BINARY, 3, ""},
        {L"Missing", 99, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        KsTestResult r = Run(KSTEST_REG_READ, 99, 0, 0, kTestKeyKernel, c.name);
        EXPECT_EQ(1u, r.value[0]);
        EXPECT_EQ(c.numeric, r.value[1]) << r.narrow;
        EXPECT_EQ(c.exists, r.value[2]);
        EXPECT_EQ(c.type, r.value[3]);
        EXPECT_EQ(c.size, r.value[4]);
        EXPECT_STREQ(c.text, r.narrow);
    }
    KsTestResult binary = Run(KSTEST_REG_READ, 99, 0, 0, kTestKeyKernel, L"Binary");
    // Bytes 1, 2, 3 read as a little-endian word give 0x030201; the mask drops the fourth byte,
    // which is not part of the value.
    EXPECT_EQ(0x030201u, binary.value[5] & 0xFFFFFF) << "data copied when the buffer holds them";
}

TEST_F(RegistryTest, AKeyThatDoesNotOpenAnswersDefaults)
{
    // The key path names a subkey that does not exist, so even "Number", present one level up,
    // must answer the default 5.
    KsTestResult r = Run(KSTEST_REG_READ, 5, 0, 0, L"\\Registry\\Machine\\Software\\QuarLon Test\\kshost\\None",
                         L"Number");
    EXPECT_EQ(0u, r.value[0]);
    EXPECT_EQ(5u, r.value[1]);
    EXPECT_EQ(0u, r.value[2]);
    EXPECT_STREQ("", r.narrow);
    HKEY none;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuarLon Test\\kshost\\None", 0, KEY_READ, &none))
        << "opening never creates the key";
}

TEST_F(RegistryTest, SubkeysAndWrites)
{
    KsTestResult sub = Run(KSTEST_REG_SUBKEY, 1, 0, 0, kTestKeyKernel, L"VideoPort", L"Parameters");
    EXPECT_EQ(1u, sub.value[0]);
    EXPECT_EQ(0x12345678u, sub.value[1]);
    KsTestResult missing = Run(KSTEST_REG_SUBKEY, 1, 0, 0, kTestKeyKernel, L"VideoPort", L"Nothing");
    EXPECT_EQ(0u, missing.value[0]);

    Run(KSTEST_REG_WRITE, 48000, 0, 0, kTestKeyKernel, L"Audio SampleFreq");
    DWORD value = 0, size = 4, type = 0;
    HKEY key;
    // Read back through Win32, so the check does not rest on the class that did the writing.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Audio SampleFreq", nullptr, &type, (BYTE*)&value, &size));
    RegCloseKey(key);
    EXPECT_EQ((DWORD)REG_DWORD, type);
    EXPECT_EQ(48000u, value);
}

TEST_F(RegistryTest, TheDeviceDriverKeyHoldsTheParametersTestsSeed)
{
    // No path is passed: the driver finds the key from its device object alone, and 7118 can only
    // come from Driver\Parameters.
    KsTestResult r = Run(KSTEST_DEVICE_KEY, 1, 0, 0, L"", L"Decoder");
    EXPECT_EQ(1u, r.value[0]);
    EXPECT_EQ(7118u, r.value[1]);
}

// Page frames of a pool buffer point back at its pages, one by one; they are not contiguous.
TEST_F(MinidriverTest, PoolDmaMemoryIsDescribedPageByPage)
{
    struct Case {
        // 3 * 4096 + 10 is 12298 bytes, three full pages and ten bytes on a fourth.
        unsigned long size, pages;
    } cases[] = {{100, 1}, {4096, 1}, {3 * 4096 + 10, 4}};
    for (const Case& c : cases) {
        KsTestResult r = Run(KSTEST_DMA_POOL, c.size);
        ASSERT_EQ(kSuccess, r.status);
        EXPECT_EQ(kUnsuccessful, r.status2) << "a second Init is refused";
        EXPECT_EQ(c.pages, r.value[2]);
        // The address is compared, never dereferenced: translating the physical start must give it
        // back, and translating it must give the physical start.
        char* virt = (char*)(uintptr_t)r.value[1];
        EXPECT_EQ(virt, KsHostPhysicalToVirtual(r.value[0], 1, 0));
        EXPECT_EQ(r.value[0], KsHostVirtualToPhysical(virt));
        for (unsigned long page = 1; page < c.pages; ++page) {
            // The last page holds only the remainder, 12298 - 12288 = 10 bytes. Asking for a full
            // page there would reach past the buffer.
            unsigned long bytes = page == c.pages - 1 ? c.size - page * 4096 : 4096;
            EXPECT_EQ(virt + page * 4096, KsHostPhysicalToVirtual(r.value[4 + page] * 4096, bytes, 0));
            EXPECT_NE(r.value[4 + page - 1] + 1, r.value[4 + page]) << "pool pages are not physically contiguous";
        }
        if (c.size >= 4096) {
            EXPECT_EQ(0u, (uintptr_t)virt % 4096) << "blocks of a page or more start on a page";
        }
        // A device transfer across a page boundary of scattered pages lands outside the buffer.
        if (c.pages > 1) {
            // From a page start, 4000 + 200 = 4200 passes the boundary at 4096, and the next
            // physical page is not the buffer's next one.
            EXPECT_EQ(nullptr, KsHostPhysicalToVirtual(r.value[0] + 4000, 200, 0));
        }
    }
    Run(KSTEST_RELEASE);
    // The MDLs must go together with the objects they describe.
    EXPECT_EQ(0, LiveBlocks("Mdl "));
    // An empty buffer has no page to describe.
    EXPECT_EQ((long)0xC000000D, Run(KSTEST_DMA_POOL, 0).status); // STATUS_INVALID_PARAMETER
}

TEST_F(MinidriverTest, WrappedBufferKeepsItsOffsetInTheFirstPage)
{
    KsTestResult r = Run(KSTEST_DMA_WRAP, 5000, 100);
    ASSERT_EQ(kSuccess, r.status);
    // 100 + 5000 = 5100 bytes touch two pages, although 5000 bytes starting on a page would also
    // need two; the offset itself is checked on the next line.
    EXPECT_EQ(2u, r.value[2]);
    EXPECT_EQ(100u, r.value[0] % 4096);
    EXPECT_EQ((char*)(uintptr_t)r.value[1], KsHostPhysicalToVirtual(r.value[0], 16, 0));
    Run(KSTEST_RELEASE);
}

TEST_F(MinidriverTest, CommonBufferIsPhysicallyContiguous)
{
    KsTestResult r = Run(KSTEST_DMA_COMMON, 5 * 4096);
    ASSERT_EQ(kSuccess, r.status);
    EXPECT_EQ(kUnsuccessful, r.status2);
    EXPECT_EQ(0u, r.value[0] % 4096);
    // All 20480 bytes translate in one piece, which the scattered pages of a pool buffer do not
    // allow.
    EXPECT_EQ((char*)(uintptr_t)r.value[1], KsHostPhysicalToVirtual(r.value[0], 5 * 4096, 1));
    EXPECT_EQ(nullptr, KsHostPhysicalToVirtual(r.value[0], 5 * 4096 + 1, 0)) << "one byte past the buffer";
    Run(KSTEST_RELEASE);
    EXPECT_EQ(nullptr, KsHostPhysicalToVirtual(r.value[0], 1, 0)) << "freed buffers are no longer reachable";
}

TEST_F(MinidriverTest, AllocationFailuresLeaveTheHoldersEmpty)
{
    // The holder object itself, then its block, then the MDL for it.
    long status;
    // With nothing skipped the holder's own allocation fails, so the request fails as a whole and
    // the status is taken from the request, not from the result.
    KsHostFailAllocations(0, 1);
    Run(KSTEST_DMA_POOL, 8192, 0, 0, L"", L"", L"", &status);
    EXPECT_EQ(kInsufficientResources, status);
    for (long skip : {1L, 2L}) {
        // Skipping one allocation fails the block, skipping two fails the MDL. Just one failure is
        // set up, so the second Init in the same request finds memory again.
        KsHostFailAllocations(skip, 1);
        KsTestResult r = Run(KSTEST_DMA_POOL, 8192);
        EXPECT_EQ(kInsufficientResources, r.status) << skip;
        EXPECT_EQ(kSuccess, r.status2) << "a failed Init leaves the holder empty for the next one";
    }
    KsHostFailAllocations(0, 0);
    // No KSTEST_RELEASE is needed: the minidriver deletes a holder whose first Init failed.
    EXPECT_EQ(0, LiveBlocks("Wdm "));
}

TEST_F(MinidriverTest, ConfigurationSpaceThroughTheBusDriver)
{
    KsTestResult ids = Run(KSTEST_PCI_READ, 0, 4);
    EXPECT_EQ(kSuccess, ids.status);
    EXPECT_EQ(0x71461131u, ids.value[0]); // the SAA7146's vendor and device
    Run(KSTEST_PCI_WRITE, 0x0D, 1, 0x40);  // latency timer
    // Only one byte was read, so the comparison is limited to the lowest byte of the word.
    EXPECT_EQ(0x40u, Run(KSTEST_PCI_READ, 0x0D, 1).value[0] & 0xFF);
    // The request itself must succeed; the read that follows shows the identity unchanged.
    Run(KSTEST_PCI_WRITE, 0, 2, 0xFFFF); // the identity is read-only
    EXPECT_EQ(0x71461131u, Run(KSTEST_PCI_READ, 0, 4).value[0]);
}

TEST_F(MinidriverTest, DosDevicesFilesAreWineDrives)
{
    testsupport::ScopedFile file(testsupport::WinDirFile("KSHOST.TXT"));
    ASSERT_TRUE(testsupport::WriteFileBytes(file.path(), "0x2001\r\n"));
    // Widened character by character, which is enough for a plain ASCII path.
    std::wstring path = L"\\DosDevices\\" + std::wstring(file.path().begin(), file.path().end());
    KsTestResult r = Run(KSTEST_FILE_READ, 0, 0, 0, path.c_str());
    EXPECT_EQ(kSuccess, r.status);
    EXPECT_EQ(kSuccess, r.status2);
    // Six characters, a carriage return and a line feed.
    EXPECT_EQ(8u, r.value[0]);
    EXPECT_STREQ("0x2001\r\n", r.narrow);
    EXPECT_EQ(1u, r.value[1]) << "Close forgets the handle";

    KsTestResult missing = Run(KSTEST_FILE_READ, 0, 0, 0, L"\\DosDevices\\C:\\windows\\NOSUCH.TXT");
    EXPECT_EQ((long)0xC0000034, missing.status); // STATUS_OBJECT_NAME_NOT_FOUND
}

TEST_F(MinidriverTest, DriverAllocationsAreZeroedAndTagged)
{
    KsTestResult r = Run(KSTEST_POOL_NEW, 300);
    EXPECT_EQ(0u, r.value[0]);
    // Checked while the block is still kept, so at least one block with the driver's tag must be
    // live.
    EXPECT_GE(LiveBlocks("Wdm "), 1);
    Run(KSTEST_RELEASE);
}

TEST_F(MinidriverTest, TimeStallsAndDelaysRunOnTheCardClock)
{
    CardManualClock card(true);
    // Time is counted in 100 ns units. The first reading is the base plus 1000000; a 25 us stall
    // adds 250 and the delay 100000. The card clock therefore ends at 1000000 + 250 + 100000 =
    // 1100250.
    card.Set(1000000);
    KsCardClock clock(&card);
    KsHostSetClock(&clock);
    KsHostSetSystemTimeBase(130000000000000000LL);
    KsTestResult r = Run(KSTEST_TIME, 25, 100000); // 25 us stall, 10 ms delay
    long long t[3];
    memcpy(t, r.value, sizeof(t));
    EXPECT_EQ(130000000001000000LL, t[0]);
    EXPECT_EQ(250, t[1] - t[0]);
    EXPECT_EQ(100000, t[2] - t[1]);
    EXPECT_EQ(1100250, card.Now());
}

TEST_F(MinidriverTest, DpcsRunInQueueOrderAtDispatchLevel)
{
    // Six is within the eight DPCs the minidriver has room for, so the count is not cut.
    KsTestResult r = Run(KSTEST_DPC_ORDER, 6);
    EXPECT_EQ(kSuccess, r.status);
    for (unsigned long i = 0; i < 6; ++i) {
        EXPECT_EQ(i + 1, r.value[i] & 0xFFFF) << "DPC " << i;
        EXPECT_EQ(2u, r.value[i] >> 16) << "DISPATCH_LEVEL";
    }
    EXPECT_EQ(0u, r.value[15]) << "a queued DPC is not queued twice";
}

// A device whose interrupt status register is set when the test raises the line, and cleared (with the line)
// by the driver's acknowledgement; each acknowledgement raises the next interrupt until `count` were sent.
class PulsingDevice : public KsRegisterSpace
{
  public:
    PulsingDevice(unsigned long vector, int count) : vector_(vector), left_(count) {}
    unsigned long Read(unsigned long offset, int) override { return offset == 0 ? status_ : 0; }
    void Write(unsigned long offset, int, unsigned long) override
    {
        // Only a write to the acknowledge register changes the device; the value written does not
        // matter.
        if (offset != 4)
            return;
        status_ = 0;
        KsHostSetInterruptLine(vector_, 0);
        // The write the minidriver makes after connecting starts the sequence. With a count of 3
        // it raises the first interrupt and leaves 2, the next two acknowledgements raise the
        // second and third, and the last finds 0 and leaves the line low.
        if (left_ > 0) {
            --left_;
            // Set before the line is raised, because the service routine reads the status to
            // decide whether the interrupt is its own.
            status_ = 1;
            KsHostSetInterruptLine(vector_, 1);
        }
    }

  private:
    unsigned long vector_;
    volatile long left_;
    volatile unsigned long status_ = 0;
};

TEST_F(MinidriverTest, InterruptsRunAtDeviceIrqlAndTheirDpcsAtDispatch)
{
    PulsingDevice device(5, 3);
    void* window = KsHostMapRegisters(&device, 0xFEB00000, 0x200);
    ASSERT_NE(nullptr, window);
    // 0xFEB00100 lies inside the first window, which runs up to 0xFEB001FF.
    EXPECT_EQ(nullptr, KsHostMapRegisters(&device, 0xFEB00100, 0x10)) << "windows do not overlap";
    KsTestResult r = Run(KSTEST_INTERRUPT, 5, 0xFEB00000, 3);
    // The window refers to the local device object, so it is removed before that goes out of
    // scope.
    KsHostUnmapRegisters(window);
    EXPECT_EQ(kSuccess, r.status);
    EXPECT_EQ(3u, r.value[0]);
    // A DPC queued again while still queued runs once for both interrupts.
    EXPECT_GE(r.value[1], 1u);
    EXPECT_LE(r.value[1], 3u);
    // The IRQL the minidriver asked for when it connected the interrupt.
    EXPECT_EQ(10u, r.value[2]);
    EXPECT_EQ(2u, r.value[3]);
}

// Uses no fixture and starts no device, so just loading and unloading the driver are exercised.
TEST(KsHostReportTest, ACleanRunReportsNoStopAndNoLeakedTag)
{
    StopCollector stops;
    KsHostSetStopSink(&stops);
    KsDriver* driver = nullptr;
    ASSERT_EQ(0, KsHostLoadDriver(DriverPath("ksminidrv").c_str(), "ksminidrv", &driver));
    ASSERT_EQ(0, KsHostUnloadDriver(driver));
    char report[256];
    KsHostReport(report, sizeof(report));
    // The sink is a local object and is unregistered before the test ends; the stops it collected
    // can still be taken afterwards.
    KsHostSetStopSink(nullptr);
    EXPECT_TRUE(stops.Take().empty());
    EXPECT_EQ(0, KsHostStopCount()) << report;
    EXPECT_NE(nullptr, strstr(report, "no leaked tag")) << report;
}

} // namespace
