// The card's driver itself, started by kshost's stream class on the bridge model: its filters and their pins,
// the GPIO pulse after them, and the peripheral property set the TV hardware library uses. The adapter's
// registry parameters and board configuration are read through the bridge-layer test driver, which runs the
// same routines on its own device.
#include "encdriver/capperiph.h"
#include "savedvalues.h"
#include "spcihwtest.h"

#include <ksmedia.h>

#include <memory>

namespace {

// ExpectFilter adds a pin's medium number to Data1, so medium 4 is looked for as 0xB0C94BC4; the
// other fields are the same for each numbered medium.
const GUID kMediumSet = {0xB0C94BC0, 0x7443, 0x11D4, {0x8E, 0xFB, 0x00, 0x10, 0x5A, 0xAB, 0x0C, 0x43}};
// Offset under which the bridge model logs writes to GPIO_CTRL; the pulse tests pick their log
// entries by it.
const unsigned long kGpioCtrl = 0xE0;

class EncAdapterTest : public SpciChannelTest
{
  protected:
    const char* DriverName() override { return "encdriver"; }
    // The device starts on the manual clock too: the decoder's second of settling passes at once.
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        SpciChannelTest::Prepare(scenario, clock);
        KsHostSetClock(&hostClock_);
    }

    // Sends one I2C request through the property set. The header is filled in here, so callers set
    // only the address, counts and data. The answer is copied over the caller's record whatever
    // the status, so a record used again carries the results of the previous call.
    long I2c(bool set, KSPROPERTY_CAPTURE_I2C_ACCESS_S* record, unsigned long* returned)
    {
        record->Property.Set = PROPSETID_CAP_PERIPHERAL;
        record->Property.Id = KSPROPERTY_CAP_PERIPHERAL_I2C;
        record->Property.Flags = set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
        // Request and answer are separate buffers. The answer starts as a copy, so fields the
        // driver leaves alone keep the request's values. It is allocated on the heap because the
        // record runs to about 12,000 bytes.
        std::unique_ptr<KSPROPERTY_CAPTURE_I2C_ACCESS_S> out(new KSPROPERTY_CAPTURE_I2C_ACCESS_S(*record));
        long status = KsClassDeviceProperty(class_, record, sizeof(*record), out.get(), sizeof(*out), returned);
        *record = *out;
        return status;
    }

    // Builds a zeroed record in which each bus byte takes a whole unsigned long of WriteData and
    // WriteCount doubles as the fill index: {0x04, 0x81, 0x82} ends with WriteCount 3. The list is
    // not checked against CAP_I2C_MAX_WRITE, so callers must keep within it.
    std::unique_ptr<KSPROPERTY_CAPTURE_I2C_ACCESS_S> Record(unsigned long address,
                                                            std::initializer_list<unsigned long> bytes,
                                                            unsigned long readCount = 0)
    {
        std::unique_ptr<KSPROPERTY_CAPTURE_I2C_ACCESS_S> record(new KSPROPERTY_CAPTURE_I2C_ACCESS_S());
        record->DeviceAddress = address;
        for (unsigned long b : bytes)
            record->WriteData[record->WriteCount++] = b;
        record->ReadCount = readCount;
        return record;
    }

    // The same round trip as I2c for the set's smaller records. The property id is a parameter,
    // and the size passed follows from the record type, so each id must be paired with its own
    // structure.
    template <class Record> long Small(bool set, unsigned long id, Record* record, unsigned long* returned)
    {
        record->Property.Set = PROPSETID_CAP_PERIPHERAL;
        record->Property.Id = id;
        record->Property.Flags = set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
        Record out = *record;
        long status = KsClassDeviceProperty(class_, record, sizeof(*record), &out, sizeof(out), returned);
        *record = out;
        return status;
    }
};

// One row for each pin. ExpectFilter compares by index, so rows must stand in the filter's own pin
// order.
struct PinExpected {
    int output;
    int medium; // x of B0C94BCx, -1 the null medium
};

// Compares one registered filter with its expected category and pins. An ASSERT here leaves only
// this helper, so the calling test goes on to the next filter; the filter number in the messages
// tells which one failed.
void ExpectFilter(KsClassDevice* device, unsigned long filter, const GUID& category,
                  const std::vector<PinExpected>& pins)
{
    GUID interfaceClass = {};
    unsigned long pinCount = 0;
    ASSERT_TRUE(KsClassGetFilter(device, filter, (unsigned char*)&interfaceClass, &pinCount)) << filter;
    EXPECT_TRUE(IsEqualGUID(category, interfaceClass)) << filter;
    // Must be fatal: the loop below indexes the expected rows by the driver's pin count.
    ASSERT_EQ(pins.size(), pinCount) << filter;
    for (unsigned long pin = 0; pin < pinCount; ++pin) {
        int output = -1;
        KSPIN_MEDIUM medium = {};
        unsigned char pinCategory[16];
        ASSERT_TRUE(KsClassGetFilterPin(device, filter, pin, &output, &medium, pinCategory));
        EXPECT_EQ(pins[pin].output, output) << "filter " << filter << " pin " << pin;
        GUID expected = {};
        // Zero is a real medium number, so only a negative one leaves the expected GUID all zero.
        if (pins[pin].medium >= 0) {
            expected = kMediumSet;
            expected.Data1 += pins[pin].medium;
        }
        EXPECT_TRUE(IsEqualGUID(expected, medium.Set)) << "filter " << filter << " pin " << pin;
        EXPECT_EQ(0u, medium.Id);
        EXPECT_EQ(0u, medium.Flags);
    }
}

TEST_F(EncAdapterTest, TheDeviceStartsWithItsFourFilters)
{
    ASSERT_EQ(4u, KsClassFilterCount(class_));
    // The medium numbers show which pins belong together: the tuner's output 0 and the TV audio
    // filter's output 3 meet crossbar inputs 0 and 3, tuner output 6 meets the TV audio input, and
    // crossbar output 4 meets the capture filter's input. Changing a number on one side only would
    // break that match.
    ExpectFilter(class_, 0, KSCATEGORY_CAPTURE,
                 {{0, 4}, {1, -1}, {1, -1}, {1, -1}, {1, -1}, {1, -1}, {0, -1}, {0, -1}});
    ExpectFilter(class_, 1, KSCATEGORY_CROSSBAR, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}});
    ExpectFilter(class_, 2, KSCATEGORY_TVTUNER, {{1, 0}, {1, 6}});
    ExpectFilter(class_, 3, KSCATEGORY_TVAUDIO, {{0, 6}, {1, 3}});

    ASSERT_EQ(8u, KsClassStreamCount(class_));
    KsClassStreamInfo info = {};
    ASSERT_EQ(0, KsClassGetStreamInfo(class_, 0, &info));
    EXPECT_EQ(1u, info.dataFlow);
    EXPECT_EQ(1u, info.mediumCount);
    GUID name;
    // The stream's name is a GUID held as raw bytes; copying it out avoids any question of
    // alignment. Only Data1 is compared, which is enough to tell the two streams apart.
    memcpy(&name, info.name, sizeof(name));
    EXPECT_EQ(0xDE8F7687u, name.Data1);
    ASSERT_EQ(0, KsClassGetStreamInfo(class_, 1, &info));
    EXPECT_EQ(2u, info.dataFlow);
    memcpy(&name, info.name, sizeof(name));
    EXPECT_EQ(0xDE8F7683u, name.Data1);

    // Streams whose own classes are not there yet refuse to open.
    KsClassStream* stream = nullptr;
    KSDATAFORMAT format = {};
    format.FormatSize = sizeof(format);
    EXPECT_NE(0, KsClassOpenStream(class_, 2, &format, 0, &stream));
    EXPECT_EQ(nullptr, stream);
}

// Looks only at the level the pulse ends on; the two writes and the time between them are the next
// test's subject.
TEST_F(EncAdapterTest, GpioPinOneIsPulsedAfterTheFilters)
{
    Stop();
    bridge_->ClearLog();
    Start();
    // Start cleared the log once the device was up: the pulse is in the card's GPIO state and in the log of a
    // second start.
    EXPECT_EQ(0x00405020u, card_->Gpio().Ctrl());
}

TEST_F(EncAdapterTest, GpioPulseTakesFiftyMillisecondsLowThenHigh)
{
    Stop();
    bridge_->ClearLog();
    KsDeviceSetup setup = host_->Setup(kDriverKey);
    // Started through the host directly, because the fixture's Start would clear the log this test
    // reads. device_ and class_ therefore have to be set here for the new device.
    ASSERT_EQ(kSuccess, KsHostStartDevice(driver_, &setup, &device_));
    class_ = KsClassDeviceOf(device_);
    std::vector<Saa7146LogEntry> pulse;
    for (const Saa7146LogEntry& e : Accesses()) {
        if (e.kind == SAA_LOG_WRITE && e.offset == kGpioCtrl)
            pulse.push_back(e);
    }
    // Fatal because both entries are indexed below. The two values differ only in bit 12: the byte
    // for pin 1 (bits 8 to 15) goes from 0x40, low, to 0x50, high, while the bytes of the other
    // pins keep their values.
    ASSERT_EQ(2u, pulse.size()) << Show(pulse);
    EXPECT_EQ(0x00404020u, pulse[0].value);
    EXPECT_EQ(0x00405020u, pulse[1].value);
    EXPECT_GE(pulse[1].cardTime - pulse[0].cardTime, 50 * kMs);
    EXPECT_EQ(4u, KsClassFilterCount(class_));
}

TEST_F(EncAdapterTest, PeripheralRequestsReachTheBus)
{
    card_->Decoder().SetReg(0x00, 0x11);
    card_->Bus().ClearLog();
    // A get with one byte to write and one to read: register number 0x00 goes out, then its value
    // comes back. Both halves must appear on the bus as a single combined transfer, hence one log
    // entry.
    auto read = Record(0x42, {0x00}, 1);
    unsigned long returned = 0;
    EXPECT_EQ(kSuccess, I2c(false, read.get(), &returned));
    EXPECT_EQ(12040u, returned);
    EXPECT_EQ(0x11u, read->ReadData[0]);
    EXPECT_EQ(0x42u, read->DeviceAddress) << "the request's record comes back";
    std::vector<I2C_LOG_ENTRY> log = card_->Bus().Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(log[0].combined);

    // The first byte of a write is the register and the rest go to consecutive registers: {0x04,
    // 0x81, 0x82} leaves 0x81 in register 4 and 0x82 in register 5, as checked after the loop. The
    // rows run in order on one decoder, so a new row that writes these registers would change the
    // final checks.
    struct Case {
        unsigned long address;
        std::vector<unsigned long> bytes;
        long status;
    } cases[] = {
        {0xA8, {0x00, 0x01}, (long)kStatusInvalidParameter},       // the board EEPROM
        {0x42, {0x04, 0x80}, (long)kStatusInvalidParameter},       // a gain-control register alone
        {0x42, {0x03, 0x80}, (long)kStatusInvalidParameter},
        {0x42, {0x04, 0x81, 0x82}, kSuccess},                     // a longer write from there is a set-up
        {0x42, {}, (long)kStatusInvalidParameter},                // nothing to write
        {0x42, {0x0A, 0x90}, kSuccess},
        {0x20, {0x00, 0x00}, (long)kStatusUnsuccessful},          // nobody answers
    };
    // Makes the last row fail on the bus itself. It has to come back with a different status from
    // the rows refused for their contents.
    card_->Bus().SetFault(0x20, I2C_FAULT_NO_ACK);
    for (const Case& c : cases) {
        // Starts empty and is filled by hand, because Record takes an initializer list and the row
        // holds a vector.
        auto record = Record(c.address, {});
        for (unsigned long b : c.bytes)
            record->WriteData[record->WriteCount++] = b;
        EXPECT_EQ(c.status, I2c(true, record.get(), &returned)) << std::hex << c.address << " " << c.bytes.size();
    }
    EXPECT_EQ(0x81, card_->Decoder().Reg(0x04));
    EXPECT_EQ(0x82, card_->Decoder().Reg(0x05));
    EXPECT_EQ(0x90, card_->Decoder().Reg(0x0A));
}

TEST_F(EncAdapterTest, CountsPastTheRecordAreRefused)
{
    card_->Bus().ClearLog();
    // Starts at a value no refusal should leave, so the zero checked below must have been written
    // by the call.
    unsigned long returned = 99;
    auto tooMany = Record(0x42, {0x0A});
    // Only the count is wrong here; the record itself has its full size. One past the limit is the
    // smallest count that must be refused.
    tooMany->WriteCount = CAP_I2C_MAX_WRITE + 1;
    EXPECT_EQ((long)kStatusInvalidParameter, I2c(true, tooMany.get(), &returned));
    EXPECT_EQ(0u, returned);
    auto readTooMany = Record(0x42, {}, CAP_I2C_MAX_READ + 1);
    EXPECT_EQ((long)kStatusInvalidParameter, I2c(false, readTooMany.get(), &returned));
    EXPECT_EQ(0u, returned);
    // Checked before the permitted read below, which does use the bus: both refusals must come
    // before any transfer.
    EXPECT_TRUE(card_->Bus().Log().empty());
    // The limit itself is allowed, which pins the comparison to "greater than" rather than
    // "greater than or equal".
    auto most = Record(0x42, {}, CAP_I2C_MAX_READ);
    EXPECT_EQ(kSuccess, I2c(false, most.get(), &returned));
}

TEST_F(EncAdapterTest, ClockAndPinsThroughTheSet)
{
    CAP_PERIPHERAL_I2CCONTROL_S clock = {};
    clock.ClockRateHz = 400000;
    unsigned long returned = 0;
    EXPECT_EQ(kSuccess, Small(true, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clock, &returned));
    // Cleared so that the rate read back can only come from the driver.
    clock.ClockRateHz = 0;
    EXPECT_EQ(kSuccess, Small(false, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clock, &returned));
    EXPECT_EQ(32u, returned);
    EXPECT_EQ(275000u, clock.ClockRateHz) << "the divided clock, not the rate set";

    CAP_PERIPHERAL_GPIO_S pins = {};
    pins.PinMask = 0x04;
    pins.Levels = 0x04;
    EXPECT_EQ(kSuccess, Small(true, KSPROPERTY_CAP_PERIPHERAL_GPIO, &pins, &returned));
    // Mask 0x04 is pin 2, whose control byte is bits 16 to 23. 0x50 is the same output-high value
    // that ends the pulse on pin 1.
    EXPECT_EQ(0x50u, (card_->Gpio().Ctrl() >> 16) & 0xFF);
    pins.Levels = 0;
    EXPECT_EQ(kSuccess, Small(false, KSPROPERTY_CAP_PERIPHERAL_GPIO, &pins, &returned));
    EXPECT_EQ(0x04u, pins.Levels);
    // A mask that selects no pin is refused for reading and writing alike.
    pins.PinMask = 0;
    EXPECT_EQ((long)kStatusInvalidParameter, Small(false, KSPROPERTY_CAP_PERIPHERAL_GPIO, &pins, &returned));
    EXPECT_EQ((long)kStatusInvalidParameter, Small(true, KSPROPERTY_CAP_PERIPHERAL_GPIO, &pins, &returned));
}

TEST_F(EncAdapterTest, AFailedRegistrationEndsTheSequenceBeforeThePulse)
{
    const long kRefused = 0xC000009A; // STATUS_INSUFFICIENT_RESOURCES
    Stop();
    // The fixture's own start left the end of its pulse in the card model. With the register
    // cleared, the zero at the end of the test shows that this start did not touch it.
    card_->Gpio().SetCtrl(0);
    bridge_->ClearLog();
    // Filters register in order from 0, so index 1 is the crossbar: the capture filter is in place
    // and the tuner and TV audio filters must not be tried.
    KsClassFailFilterRegistration(1, kRefused);
    KsDeviceSetup setup = host_->Setup(kDriverKey);
    // The start itself still succeeds. The refusal shows only in the status that completes the
    // initialization-complete request, which is looked for below.
    ASSERT_EQ(kSuccess, KsHostStartDevice(driver_, &setup, &device_));
    // Ends the injected refusal before anything else is checked, so that it cannot reach a later
    // start.
    KsClassFailFilterRegistration(-1, 0);
    class_ = KsClassDeviceOf(device_);
    EXPECT_EQ(1u, KsClassFilterCount(class_)) << "the crossbar's was refused; no filter after it";
    KsClassCompletion completions[16];
    unsigned long count = KsClassCompletions(class_, 0, completions, 16);
    bool seen = false;
    // Bounded by the array as well as by the count, in case more completions are reported than
    // were asked for.
    for (unsigned long i = 0; i < count && i < 16; ++i) {
        if (completions[i].command == KS_SRB_INITIALIZATION_COMPLETE) {
            EXPECT_EQ(kRefused, completions[i].status);
            seen = true;
        }
    }
    // Without this, a start that never completed the request would pass, since the status is
    // compared only when an entry is found.
    EXPECT_TRUE(seen);
    for (const Saa7146LogEntry& e : Accesses())
        EXPECT_FALSE(e.kind == SAA_LOG_WRITE && e.offset == kGpioCtrl) << "GPIO_CTRL := 0x" << std::hex << e.value;
    EXPECT_EQ(0u, card_->Gpio().Ctrl());
}

TEST_F(EncAdapterTest, WithoutAnyOfItsObjectsTheDeviceDoesNotStart)
{
    const long kNoResources = 0xC000009A;
    Stop();
    // The adapter, the hardware object's register access, its I2C master, scaler, decoder, tuner and DEBI port,
    // the streams: each one the pool cannot give stops the start. Later allocations (the chips' own I2C masters)
    // only leave a chip down.
    int refused = 0;
    for (long skip = 0; skip < 16; ++skip) {
        // Lets `skip` allocations through and fails the next one: 0 fails the first, 5 the sixth.
        // Each turn is a fresh start, so the failure moves one allocation further each time.
        KsHostFailAllocations(skip, 1);
        KsDeviceSetup setup = host_->Setup(kDriverKey);
        long status = KsHostStartDevice(driver_, &setup, &device_);
        KsHostFailAllocations(0, 0);
        EXPECT_TRUE(status == kSuccess || status == kNoResources) << skip << ": 0x" << std::hex << status;
        // A started device must be stopped before the next turn starts another; a failed start
        // leaves none to stop.
        if (status == kSuccess)
            Stop();
        else
            ++refused;
        device_ = nullptr;
    }
    // A lower bound, not an exact count, since a later allocation may fail and still let the
    // device start.
    EXPECT_GE(refused, 7);
    // Leaves the fixture with a running device again, as each test finds it.
    Start();
}

// The interfaces another kernel driver asks the card for, and the providers' entry points called through them
// as that driver would.
// The kernel's 16-byte interface header.
struct InterfaceHeader {
    unsigned short size, version;
    void* context;
    void* reference;
    void* dereference;
};

// The header followed by a provider's two entry points. They are __stdcall, where the called
// function removes its arguments from the stack, so the declarations must match the driver's
// exactly. In `open`, the middle argument is 1 to open and 0 to close.
struct ProviderInterface {
    InterfaceHeader header;
    long(__stdcall* open)(void* device, unsigned long open, void* record);
    long(__stdcall* access)(void* device, void* record);
};
// 16 bytes of header and two 4-byte pointers. It holds only in a 32-bit build.
static_assert(sizeof(ProviderInterface) == 24, "the provider interfaces are 24 bytes");

// One record serves a whole session: open puts a cookie in it, and each access and the close hand
// that cookie back. The three reserved bytes keep `flags` on a 4-byte boundary.
struct I2cRecord {
    unsigned long command, cookie;
    unsigned char data, reserved[3];
    unsigned long flags, status, clockRate;
};

// This GUID and the GPIO one below differ only in the last digit of Data1.
const GUID kI2cInterface = {0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
const GUID kGpioInterface = {0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
const GUID kVideoInfo = {0xA7DF70A1, 0x6452, 0x11D2, {0xB3, 0x71, 0x00, 0x60, 0x97, 0x17, 0x01, 0x18}};
const GUID kRegisterAccess = {0x5DA0C940, 0x0884, 0x11D3, {0xA4, 0xD9, 0x00, 0x60, 0x08, 0x0B, 0xA6, 0x34}};
// The status for an interface that is unknown or asked for with too small a size. It is distinct
// from kStatusInvalidParameter, which the video information request returns for bad data.
const long kInvalidParameter1 = 0xC00000EF;

TEST_F(EncAdapterTest, OtherDriversGetTheProvidersAndUseThem)
{
    ProviderInterface i2c = {};
    // 16 bytes hold only the header, with no room for the entry points, so the request is refused
    // and the record stays zero.
    EXPECT_EQ(kInvalidParameter1, KsHostQueryInterface(device_, &kI2cInterface, 16, 1, &i2c, nullptr));
    EXPECT_EQ(nullptr, i2c.open);
    ASSERT_EQ(kSuccess, KsHostQueryInterface(device_, &kI2cInterface, 24, 1, &i2c, nullptr));
    ASSERT_NE(nullptr, i2c.open);
    ASSERT_NE(nullptr, i2c.access);

    // An outside client's write: open, start at the decoder, two bytes, stop.
    I2cRecord record = {};
    ASSERT_EQ(kSuccess, i2c.open(nullptr, 1, &record));
    ASSERT_NE(0u, record.cookie);
    card_->Bus().ClearLog();
    // Three accesses form one transfer: flag 1 starts it with the decoder's address, 0x0A picks
    // the register, and flag 2 stops after the value 0x77. The bus log must therefore show one
    // entry, not three.
    const struct {
        unsigned char data;
        unsigned long flags;
    } steps[] = {{0x42, 1}, {0x0A, 0}, {0x77, 2}};
    for (const auto& step : steps) {
        // Only these fields are renewed for each step; the cookie from open stays in the record.
        // The result is reported twice, as the return value and in `status`, and both are checked.
        record.command = 2;
        record.data = step.data;
        record.flags = step.flags;
        record.clockRate = 100000;
        EXPECT_EQ(kSuccess, i2c.access(nullptr, &record));
        EXPECT_EQ(0u, record.status);
    }
    EXPECT_EQ(0x77, card_->Decoder().Reg(0x0A));
    ASSERT_EQ(1u, card_->Bus().Log().size());
    EXPECT_EQ(kSuccess, i2c.open(nullptr, 0, &record));

    ProviderInterface gpio = {};
    ASSERT_EQ(kSuccess, KsHostQueryInterface(device_, &kGpioInterface, 32, 1, &gpio, nullptr));
    EXPECT_NE(nullptr, gpio.open);
    // Catches the same entry points being handed out under both GUIDs.
    EXPECT_NE(i2c.open, gpio.open);

    // This interface is the header and a single pointer, which makes the 20 bytes asked for below.
    struct {
        InterfaceHeader header;
        void* io;
    } registers = {};
    ASSERT_EQ(kSuccess, KsHostQueryInterface(device_, &kRegisterAccess, 20, 1, &registers, nullptr));
    EXPECT_NE(nullptr, registers.io);

    // A peer's video information: its four values, or nothing to read.
    unsigned long info[4] = {0x10, 400000, 13500000, 720};
    // Here data flows the other way: the caller supplies it through the last argument and passes
    // no interface to fill. The size must cover all four values, so 16 is accepted and 8 refused.
    EXPECT_EQ(kSuccess, KsHostQueryInterface(device_, &kVideoInfo, 16, 1, nullptr, info));
    EXPECT_EQ((long)kStatusInvalidParameter, KsHostQueryInterface(device_, &kVideoInfo, 16, 1, nullptr, nullptr));
    EXPECT_EQ((long)kStatusInvalidParameter, KsHostQueryInterface(device_, &kVideoInfo, 8, 1, nullptr, info));
    GUID other = kVideoInfo;
    // One changed bit makes the GUID unknown, so a match on part of it would be noticed.
    other.Data1 ^= 1;
    EXPECT_EQ(kInvalidParameter1, KsHostQueryInterface(device_, &other, 24, 1, &gpio, nullptr));
}

// The adapter's routines for the device key and the EEPROM, run on the bridge-layer test driver's device.
class AdapterSetupTest : public SpciHwTest
{
  protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the key handle is opened and
        // closed while the test driver's environment exists.
        SpciHwTest::SetUp();
        std::string parameters = std::string(kDriverKey) + "\\Parameters";
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &parameters_, nullptr);
    }
    void TearDown() override
    {
        RegCloseKey(parameters_);
        SpciHwTest::TearDown();
    }
    void SetString(const char* name, const char* value)
    {
        // The length includes the terminating zero, as REG_SZ data should.
        RegSetValueExA(parameters_, name, 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
    }

    HKEY parameters_ = nullptr;
};

TEST_F(AdapterSetupTest, TheDeviceKeyChoosesPortsSyncsAndTheDecoder)
{
    // The first reading is taken before any value is set and gives the defaults. Words 4 and 5 are
    // the sync choices of ports A and B: 1 and 2 by default, and 2 and 1 once the strings "b" and
    // "a" swap them.
    SpciHwResult defaults = Hw(HW_OP_SETTINGS, {1});
    EXPECT_EQ(std::vector<unsigned long>({0, 0, 0, 0, 1, 2, 0, 1}),
              std::vector<unsigned long>(defaults.words, defaults.words + 8));

    SetString("SyncSelPortA", "b");
    SetString("SyncSelPortB", "a");
    SetString("InputPortA", "transport");
    SetString("InputPortB", "VIDEO");
    SetString("AdjustHyo", "yes");
    SetString("VideoDecoder", "False");
    WriteDword(parameters_, "EnableDebi", 1);
    SpciHwResult set = Hw(HW_OP_SETTINGS, {1});
    EXPECT_EQ(std::vector<unsigned long>({1, 0, 1, 2, 2, 1, 0, 0}),
              std::vector<unsigned long>(set.words, set.words + 8));

    // The argument of HW_OP_SETTINGS is the video standard, and it decides what a text other than
    // "yes" means: the same "2" gives -1 for standard 1 and 2 for standard 0x10.
    SetString("AdjustHyo", "2");
    EXPECT_EQ((unsigned long)-1, Hw(HW_OP_SETTINGS, {1}).words[6]) << "another text on a 525-line standard";
    EXPECT_EQ(2u, Hw(HW_OP_SETTINGS, {0x10}).words[6]) << "another text on a 625-line standard";
    // These replace the earlier strings under the same names. As a string, "b" gave word 4 the
    // value 2; the number 2 is ignored and the word falls back to its default, 1.
    WriteDword(parameters_, "AdjustHyo", 1);
    WriteDword(parameters_, "SyncSelPortA", 2);
    SpciHwResult numbers = Hw(HW_OP_SETTINGS, {1});
    EXPECT_EQ(0u, numbers.words[6]) << "a number is not the string the value must be";
    EXPECT_EQ(1u, numbers.words[4]);
}

TEST_F(AdapterSetupTest, TheEepromDescribesTheBoard)
{
    SavedValues settings("Software\\Quar Lon", {"Crystal7114_48k"});
    // Byte 44 sets word 0 and the crystal value together: 0x42 gives 0 for both, and 0x00 further
    // down gives 1 for both. Byte 46 sets words 2 and 3, which go from 0 and 1 with 0x20 to 1 and
    // 0 with 0x71.
    card_->Eeprom().SetReg(44, 0x42);
    card_->Eeprom().SetReg(46, 0x20);
    SpciHwResult board = Hw(HW_OP_BOARD);
    EXPECT_EQ(std::vector<unsigned long>({0, 1, 0, 1}), std::vector<unsigned long>(board.words, board.words + 4));
    EXPECT_EQ(0u, ReadDword(settings.Key(), "Crystal7114_48k"));

    card_->Eeprom().SetReg(44, 0x00);
    card_->Eeprom().SetReg(46, 0x71);
    board = Hw(HW_OP_BOARD);
    EXPECT_EQ(1u, board.words[0]);
    EXPECT_EQ(1u, board.words[2]) << "FM1236";
    EXPECT_EQ(0u, board.words[3]) << "SAA7118";
    EXPECT_EQ(1u, ReadDword(settings.Key(), "Crystal7114_48k"));
}

TEST_F(AdapterSetupTest, TheCrystalFlagIsWrittenOnlyWhereTheKeyIsAlready)
{
    const char kKey[] = "Software\\Quar Lon";
    // The machine key goes for this test and comes back empty (the tests that use it make their values).
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    card_->Eeprom().SetReg(44, 0x42);
    // The board is still read correctly without the key; its absence only skips the write.
    EXPECT_EQ(0u, Hw(HW_OP_BOARD).words[0]);
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key)) << "not created";
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
}

class SilentEepromTest : public AdapterSetupTest
{
  protected:
    // Set in the constructor because the fixture is built before SetUp runs, which is when the
    // scenario is needed. 0xA8 is the EEPROM's bus address.
    SilentEepromTest() { scenarioText_ = "[Faults]\nNoAck=0xA8\n"; }
};

TEST_F(SilentEepromTest, AnUnreadableEepromIsABoardWithoutOptions)
{
    SavedValues settings("Software\\Quar Lon", {"Crystal7114_48k"});
    SpciHwResult board = Hw(HW_OP_BOARD);
    // A failed read still yields a full description, and the crystal value is still written. Words
    // 0 and 2 are 1, as for the second board of TheEepromDescribesTheBoard, while word 3 is 1, as
    // for its first.
    EXPECT_EQ(std::vector<unsigned long>({1, 0, 1, 1}), std::vector<unsigned long>(board.words, board.words + 4));
    EXPECT_EQ(1u, ReadDword(settings.Key(), "Crystal7114_48k"));
}

} // namespace
