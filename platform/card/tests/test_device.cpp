/*
 * Drives the device through its property requests and checks what arrives at the simulated card
 * behind it: decoder, tuner and sound chip registers, the I2C bus log, the GPIO control word and
 * the registry. Each test first prepares the scenario or registry if it needs other than the
 * defaults, then calls Start, which reads the board and loads the chips, and then sends requests.
 * Values are checked at both ends, in the HRESULT and returned record and in the chip that should
 * have changed. State builds up within a test, so later expectations often rest on an earlier
 * route, tuning or register write.
 */
#include "devtest.h"

#include <string.h>

namespace
{

// Compares field by field because KSPIN_MEDIUM is a plain C struct with no equality operator; two
// pins can connect only when set, id and flags agree.
bool SameMedium(const KSPIN_MEDIUM& a, const KSPIN_MEDIUM& b)
{
    return IsEqualGUID(a.Set, b.Set) && a.Id == b.Id && a.Flags == b.Flags;
}

// The record is zeroed first, so fields that a failed call leaves alone compare as zeros instead
// of stack garbage. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value; the caller therefore gets the record even after a failure.
QL_PIN_INFO Pin(IQlDevice* device, QL_FILTER filter, LONG pin)
{
    QL_PIN_INFO info;
    memset(&info, 0, sizeof(info));
    EXPECT_EQ(S_OK, device->PinInfo(filter, pin, &info));
    return info;
}

// Pin order is part of the contract: the index passed to PinInfo is also the stream number
// reported, so reordering the driver's pins breaks this table.
TEST_F(DeviceTest, FiltersHaveTheDriversPinsInStreamOrder)
{
    Start();
    struct {
        const wchar_t* name;
        PIN_DIRECTION direction;
    } capture[] = {
        {L"Analog Video In", PINDIR_INPUT}, {L"Capture", PINDIR_OUTPUT},    {L"VBI", PINDIR_OUTPUT},
        {L"Preview", PINDIR_OUTPUT},        {L"Audio Out", PINDIR_OUTPUT},  {L"Video Out", PINDIR_OUTPUT},
        {L"MPEG Video In", PINDIR_INPUT},   {L"Audio Render", PINDIR_INPUT}};
    // ASSERT rather than EXPECT: the loop below relies on exactly eight pins.
    ASSERT_EQ(8, device->PinCount(QL_FILTER_CAPTURE));
    for (LONG i = 0; i < 8; i++) {
        QL_PIN_INFO info = Pin(device, QL_FILTER_CAPTURE, i);
        EXPECT_STREQ(capture[i].name, info.name);
        EXPECT_EQ(capture[i].direction, info.direction);
        EXPECT_EQ(i, info.stream);
    }
    EXPECT_EQ(6, device->PinCount(QL_FILTER_CROSSBAR));
    EXPECT_EQ(2, device->PinCount(QL_FILTER_TVTUNER));
    EXPECT_EQ(2, device->PinCount(QL_FILTER_TVAUDIO));
    QL_PIN_INFO none;
    // Valid indices run from 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(E_INVALIDARG, device->PinInfo(QL_FILTER_CAPTURE, 8, &none));
    EXPECT_EQ(E_INVALIDARG, device->PinInfo((QL_FILTER)7, 0, &none));
    // The mediums tie tuner, TV audio and crossbar to the capture filter's analog input.
    EXPECT_TRUE(
        SameMedium(Pin(device, QL_FILTER_CROSSBAR, 4).medium, Pin(device, QL_FILTER_CAPTURE, 0).medium));
    // With the pairs that follow, this traces the whole path: tuner pin 0 carries video to
    // crossbar pin 0, while tuner pin 1 goes to TV audio pin 0, whose pin 1 feeds crossbar pin 3.
    EXPECT_TRUE(
        SameMedium(Pin(device, QL_FILTER_TVTUNER, 0).medium, Pin(device, QL_FILTER_CROSSBAR, 0).medium));
    EXPECT_TRUE(
        SameMedium(Pin(device, QL_FILTER_TVTUNER, 1).medium, Pin(device, QL_FILTER_TVAUDIO, 0).medium));
    EXPECT_TRUE(
        SameMedium(Pin(device, QL_FILTER_TVAUDIO, 1).medium, Pin(device, QL_FILTER_CROSSBAR, 3).medium));
    // SameMedium would also be satisfied by two zeroed mediums, so one real value is pinned down
    // here.
    EXPECT_EQ(0xB0C94BC4u, Pin(device, QL_FILTER_CAPTURE, 0).medium.Set.Data1);
    // Preview has no hardware connection to another filter and carries the null medium.
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, Pin(device, QL_FILTER_CAPTURE, 3).medium.Set));
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_PREVIEW, Pin(device, QL_FILTER_CAPTURE, 3).category));
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, Pin(device, QL_FILTER_CAPTURE, 1).category));
}

// The default board: the expectations here are the baseline that the later tests change, such as
// 0xC0 in decoder register 0x02 and 0x00405020 in the GPIO control word.
TEST_F(DeviceTest, StartReadsTheBoardAndLoadsTheChipsOverTheBus)
{
    Start();
    std::vector<I2C_LOG_ENTRY> log = card->Bus().Log();
    // The two entries indexed below must exist before they are touched.
    ASSERT_GE(log.size(), 2u);
    // The board EEPROM first, byte by byte with combined transfers.
    EXPECT_EQ(0xA8, log[0].address);
    // Offsets 44 and 46 are decimal; 46 is the 0x2E that the refused-write test aims at.
    EXPECT_EQ((std::vector<BYTE>{44}), log[0].written);
    EXPECT_EQ((std::vector<BYTE>{0x00}), log[0].read);
    EXPECT_EQ((std::vector<BYTE>{46}), log[1].written);
    EXPECT_EQ((std::vector<BYTE>{0x21}), log[1].read);
    // The decoder holds the NTSC composite capture table with the 48 kHz crystal's 44.1 kHz clock.
    RegisterChip& decoder = card->Decoder();
    EXPECT_EQ(0xC0, decoder.Reg(0x02));
    EXPECT_EQ(0x89, decoder.Reg(0x0E));
    EXPECT_EQ(0x80, decoder.Reg(0x0A));
    EXPECT_EQ(0xF2, decoder.Reg(0x34));
    EXPECT_EQ(0x00, decoder.Reg(0x35));
    EXPECT_EQ(0x2D, decoder.Reg(0x36));
    // An exact count, so one table load more or less at start shows up here. It holds only while
    // nothing else has written brightness, which shares register 0x0A.
    EXPECT_EQ(3u, decoder.Writes(0x0A)); // the table: at start, for the detected standard, for the source
    // The PT2313 set up, each byte twice, and the sound decoder found and set up.
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x00, 0x80, 0x80, 0xA0, 0xA0, 0xC0, 0xC0, 0xE0, 0xE0, 0x6F, 0x6F, 0x7F,
                                 0x7F, 0x58, 0x58}),
              card->AudioProcessor().Commands());
    EXPECT_EQ(0xD0, card->SoundDecoder().Reg(0x01));
    EXPECT_EQ(0xF9, card->SoundDecoder().Reg(0x12));
    EXPECT_EQ(0x00405020u, card->Gpio().Ctrl());
    EXPECT_EQ(1u, registry->Read("Crystal7114_48k", 99));
    EXPECT_EQ(0u, registry->Read("VideoSource", 99));
    EXPECT_EQ(0u, registry->Read("VideoStandard", 99));
    // Starting does not tune: the divider stays 0 until a frequency is set.
    EXPECT_EQ(0, card->Tuner().Divider());
}

// The counterpart of the default board: other EEPROM bytes and a sample rate setting must lead to
// another clock and a silent audio processor.
TEST_F(DeviceTest, BoardBytesChooseCrystalAndAudioProcessor)
{
    // The scenario and the registry have to be changed before Start, because that is when the
    // board bytes are read. The default byte here is 0x00, which gives Crystal7114_48k = 1; 0x42
    // gives 0.
    scenario.eeprom[44] = 0x42;
    // The default is 0x21, so the difference is bit 0x20. With it clear no command is sent, which
    // the empty command list below confirms.
    scenario.eeprom[46] = 0x01; // no PT2313
    registry->Write("Audio SampleFreq", 1);
    Start();
    EXPECT_EQ(0u, registry->Read("Crystal7114_48k", 99));
    EXPECT_EQ(0xDD, card->Decoder().Reg(0x34)); // 48 kHz from the other crystal
    EXPECT_EQ(0xFF, card->Decoder().Reg(0x35));
    EXPECT_EQ(0x3F, card->Decoder().Reg(0x36));
    EXPECT_TRUE(card->AudioProcessor().Commands().empty());
}

TEST_F(DeviceTest, I2cRecordsReachTheChipsAndComeBack)
{
    Start();
    // Drops the traffic of the start, so that entries 0 and 1 below are this test's own two
    // requests.
    card->Bus().ClearLog();
    // Read of register 0 of the decoder: write count 1, read count 1.
    std::vector<BYTE> read;
    ASSERT_EQ(S_OK, I2cRead(0x42, {0x00}, 1, &read));
    EXPECT_EQ((std::vector<BYTE>{0x10}), read);
    // A write lands in the register and on the bus log.
    ASSERT_EQ(S_OK, I2cWrite(0x42, {0x0A, 0x99}));
    EXPECT_EQ(0x99, card->Decoder().Reg(0x0A));
    std::vector<I2C_LOG_ENTRY> log = card->Bus().Log();
    // A write followed by a read in one request is a single combined transfer, hence two entries
    // and not three.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("       0 ms 42 W 00 R 10 ok", I2cLogLine(log[0]));
    EXPECT_EQ("       0 ms 42 W 0A 99 ok", I2cLogLine(log[1]));
    // Several bytes at once, then a read alone goes on from the subaddress.
    ASSERT_EQ(S_OK, I2cWrite(0x42, {0x0B, 0x41, 0x42}));
    ASSERT_EQ(S_OK, I2cRead(0x42, {0x0A}, 3, &read));
    EXPECT_EQ((std::vector<BYTE>{0x99, 0x41, 0x42}), read);
    // The tuner's status with no write part.
    ASSERT_EQ(S_OK, I2cRead(0xC0, {}, 1, &read));
    EXPECT_EQ(0x84, read[0]); // power-on flag, no carrier
    // The whole request record comes back: header and instance words as sent.
    std::vector<BYTE> buf(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S));
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)buf.data();
    r->DeviceAddress = 0xA8;
    r->WriteData[0] = 46;
    r->WriteCount = 1;
    r->ReadCount = 1;
    // A marker with no meaning to the transfer; finding it again shows that the answer returns the
    // complete record and not just the read data.
    r->Reserved = 0x12345678;
    ULONG returned = 0;
    ASSERT_EQ(S_OK, I2c(false, r, &returned));
    EXPECT_EQ(12040u, returned);
    EXPECT_EQ(0x21u, r->ReadData[0]);
    EXPECT_EQ(0x12345678u, r->Reserved);
    EXPECT_TRUE(IsEqualGUID(PROPSETID_CAP_PERIPHERAL, r->Property.Set));
}

// Refusals are decided per address and byte count, so the table pairs refused writes with close
// neighbours that pass.
TEST_F(DeviceTest, I2cWritesTheDriverRefuses)
{
    Start();
    const HRESULT invalid = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    struct {
        BYTE address;
        std::vector<BYTE> bytes;
        HRESULT expected;
    } cases[] = {
        {0x42, {}, invalid},           // nothing to write
        {0xA8, {0x2E, 0x00}, invalid}, // the board EEPROM
        {0xA9, {0x2E, 0x00}, invalid}, // the same device with the read flag
        {0x42, {0x04, 0x10}, invalid}, // the decoder's gain registers, two bytes
        {0x42, {0x03, 0x10}, invalid},
        {0x42, {0x04, 0x10, 0x11}, S_OK}, // three bytes starting there are let through
        {0x42, {0x06, 0x10}, S_OK},
    };
    // EXPECT lets the remaining cases run after a mismatch; the streamed address and size tell
    // which one failed.
    for (auto& c : cases)
        EXPECT_EQ(c.expected, I2cWrite(c.address, c.bytes)) << (int)c.address << " " << c.bytes.size();
    // These values come from the three-byte write: subaddress 0x04 takes 0x10 and the next
    // register 0x11.
    EXPECT_EQ(0x10, card->Decoder().Reg(0x04));
    EXPECT_EQ(0x11, card->Decoder().Reg(0x05));
    // The EEPROM byte at 46 still has its starting value, so the refused writes never reached the
    // chip.
    EXPECT_EQ(0x21, card->Eeprom().Reg(0x2E));
    // Counts beyond the record and addresses beyond a byte.
    std::vector<BYTE> buf(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S));
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)buf.data();
    r->DeviceAddress = 0x42;
    // One more than the 500 entries the record holds.
    r->WriteCount = 501;
    EXPECT_EQ(invalid, I2c(true, r));
    // Made valid again so that the next refusal can come only from the read count, one above its
    // limit of 2500.
    r->WriteCount = 1;
    r->ReadCount = 2501;
    EXPECT_EQ(invalid, I2c(false, r));
    r->ReadCount = 1;
    // Cut to a byte this would be 0x42, the decoder, and the read would succeed; the check has to
    // look at the full word.
    r->DeviceAddress = 0x142;
    EXPECT_EQ(invalid, I2c(false, r));
    // A data buffer too small for the record: the size it needs.
    KSPROPERTY header = Prop(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, KSPROPERTY_TYPE_GET);
    // 32 bytes against the 12040 required. The returned size lets a caller allocate properly and
    // ask again.
    ULONG small[8];
    ULONG returned = 0;
    EXPECT_EQ(
        HRESULT_FROM_WIN32(ERROR_MORE_DATA),
        device->KsProperty(QL_FILTER_CAPTURE, &header, sizeof(header), small, sizeof(small), &returned));
    EXPECT_EQ(12040u, returned);
}

TEST_F(DeviceTest, ChipThatDoesNotAnswerFailsTheRequest)
{
    // The fault must be in the scenario before Start, like the EEPROM bytes. The chip at 0x30 then
    // never acknowledges its address.
    scenario.faults.push_back(CARD_FAULT{0x30, I2C_FAULT_NO_ACK, 0, 0});
    Start();
    std::vector<BYTE> read;
    std::vector<BYTE> buf(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S));
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)buf.data();
    r->DeviceAddress = 0x30;
    r->WriteData[0] = 0x40;
    r->WriteCount = 1;
    r->ReadCount = 1;
    // A value other than zero, so the check below proves that the call itself cleared it.
    ULONG returned = 99;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), I2c(false, r, &returned));
    EXPECT_EQ(0u, returned); // the library takes a zero size as "no answer"
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), I2cWrite(0x30, {0x40, 0x13}));
    // One for the failed read and one for the failed write: neither request is retried, and
    // nothing else has addressed this chip.
    EXPECT_EQ(2u, card->Bus().ChipCounters(0x30).nacks);
    // No chip at all at an address.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), I2cRead(0x5A, {}, 1, &read));
}

// Both records are read back after being set, since the hardware can only approximate the clock
// and the pins share one control word.
TEST_F(DeviceTest, I2cClockAndGpioRecords)
{
    Start();
    CAP_PERIPHERAL_I2CCONTROL_S clk;
    memset(&clk, 0, sizeof(clk));
    clk.Property.Set = PROPSETID_CAP_PERIPHERAL;
    ASSERT_EQ(S_OK, Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clk));
    // 33 MHz / 480 is 68750 Hz; the answer is cut to whole kilohertz, giving 68000.
    EXPECT_EQ(68000u, clk.ClockRateHz); // 100 kHz asked: 33 MHz / 480
    clk.ClockRateHz = 400000;
    ASSERT_EQ(S_OK, Set(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clk));
    ASSERT_EQ(S_OK, Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clk));
    // 33 MHz / 120 is 275000 Hz, the nearest available rate that does not exceed the 400000 asked
    // for.
    EXPECT_EQ(275000u, clk.ClockRateHz); // divider 120
    clk.ClockRateHz = 0;                 // no divider meets it: unchanged
    ASSERT_EQ(S_OK, Set(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clk));
    ASSERT_EQ(S_OK, Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &clk));
    EXPECT_EQ(275000u, clk.ClockRateHz);

    CAP_PERIPHERAL_GPIO_S gpio;
    memset(&gpio, 0, sizeof(gpio));
    gpio.PinMask = 0x04;
    gpio.Levels = 0x04;
    ASSERT_EQ(S_OK, Set(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, &gpio));
    // Each pin has its own byte in the control word. Pin 2, mask 0x04, goes from 0x40 to 0x50,
    // while its neighbours keep their values.
    EXPECT_EQ(0x00505020u, card->Gpio().Ctrl()); // only byte 2 changed
    // Levels is cleared first, so the 0x06 that comes back is the device's answer. Pin 1 reads
    // high because its byte was 0x50 from the start.
    gpio.PinMask = 0x06;
    gpio.Levels = 0;
    ASSERT_EQ(S_OK, Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, &gpio));
    EXPECT_EQ(0x06u, gpio.Levels); // pin 1 and pin 2 driven high
    // An empty mask selects no pin and is refused rather than answered with zero.
    gpio.PinMask = 0;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, &gpio));
}

// Follows one route change at a time through decoder, audio processor and registry, then checks
// that a refused route touches none of the bus.
TEST_F(DeviceTest, CrossbarRoutesShowInTheDecodersRegisters)
{
    Start();
    KSPROPERTY_CROSSBAR_CAPS_S caps;
    memset(&caps, 0, sizeof(caps));
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_CAPS, &caps));
    // Four inputs and two outputs make up the filter's six pins. Routes number inputs and outputs
    // separately, so output 0 is the filter's pin 4.
    EXPECT_EQ(4u, caps.NumberOfInputs);
    EXPECT_EQ(2u, caps.NumberOfOutputs);
    KSPROPERTY_CROSSBAR_PININFO_S info;
    memset(&info, 0, sizeof(info));
    info.Direction = KSPIN_DATAFLOW_IN;
    info.Index = 0;
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_PININFO, &info));
    EXPECT_EQ((ULONG)KS_PhysConn_Video_Tuner, info.PinType);
    // The tuner's video input is paired with input 3, the TV audio one.
    EXPECT_EQ(3u, info.RelatedPinIndex);
    EXPECT_EQ(0xB0C94BC0u, info.Medium.Set.Data1);

    BOOL canRoute = FALSE;
    ASSERT_EQ(S_OK, Route(0, 0, &canRoute)); // the tuner to the decoder
    EXPECT_TRUE(canRoute);
    EXPECT_EQ(0xC5, card->Decoder().Reg(0x02));
    EXPECT_EQ(0x10, card->Decoder().Reg(0x85) & 0x10);
    EXPECT_EQ(CARD_INPUT_TUNER, card->DecoderInput());
    EXPECT_EQ(1u, registry->Read("VideoSource", 99));
    std::vector<BYTE> cmds = card->AudioProcessor().Commands();
    // Commands accumulate from the start, so only the last pair belongs to this route; each byte
    // is sent twice.
    EXPECT_EQ((std::vector<BYTE>{0x41, 0x41}), std::vector<BYTE>(cmds.end() - 2, cmds.end()));

    ASSERT_EQ(S_OK, Route(2, 0, &canRoute)); // S-Video
    EXPECT_EQ(0xC7, card->Decoder().Reg(0x02));
    EXPECT_EQ(0xF8, card->Decoder().Reg(0x08));
    EXPECT_EQ(0x00, card->Decoder().Reg(0x85) & 0x10);
    cmds = card->AudioProcessor().Commands();
    // Leaving the tuner brings back the input selection that the start had sent last.
    EXPECT_EQ((std::vector<BYTE>{0x58, 0x58}), std::vector<BYTE>(cmds.end() - 2, cmds.end()));
    EXPECT_EQ(2u, registry->Read("VideoSource", 99));

    // Video to an audio output: refused, the old route stays.
    DWORD writes = card->Bus().LogTotal();
    // The request itself succeeds; the refusal shows only in canRoute.
    ASSERT_EQ(S_OK, Route(0, 1, &canRoute));
    EXPECT_FALSE(canRoute);
    EXPECT_EQ(writes, card->Bus().LogTotal());
    KSPROPERTY_CROSSBAR_ROUTE_S route;
    memset(&route, 0, sizeof(route));
    route.IndexOutputPin = 1;
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_ROUTE, &route));
    EXPECT_EQ(3u, route.IndexInputPin);
    route.IndexOutputPin = 0;
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_ROUTE, &route));
    EXPECT_EQ(2u, route.IndexInputPin);
    route.IndexInputPin = (ULONG)-1; // disconnect is possible only for audio
    route.IndexOutputPin = 1;
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, &route));
    EXPECT_TRUE(route.CanRoute);
    route.IndexOutputPin = 0;
    ASSERT_EQ(S_OK, Get(kSetCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, &route));
    EXPECT_FALSE(route.CanRoute);
}

// The expected divider is (picture carrier + 45.75 MHz intermediate frequency) / 62.5 kHz. For
// 55.25 MHz that is 101 MHz x 16 = 1616, and for 175.25 MHz it is 221 x 16 = 3536.
TEST_F(DeviceTest, TunerFrequencyBecomesThePllDivider)
{
    Start();
    // The tuner has to be routed to the decoder first, or the video signal checked below would be
    // that of another input.
    ASSERT_EQ(S_OK, Route(0, 0));
    ASSERT_EQ(S_OK, Tune(55250000));
    EXPECT_EQ(1616, card->Tuner().Divider());
    EXPECT_EQ(0x8E, card->Tuner().ControlByte());
    EXPECT_EQ(0xA0, card->Tuner().BandByte());
    EXPECT_EQ(1u, card->Tuner().IncompleteWrites()); // the driver's lone first byte
    EXPECT_TRUE(card->VideoSignal().locked);
    KSPROPERTY_TUNER_STATUS_S status;
    memset(&status, 0, sizeof(status));
    ASSERT_EQ(S_OK, Get(kSetTuner, KSPROPERTY_TUNER_STATUS, &status));
    EXPECT_EQ(55250000u, status.CurrentFrequency);
    EXPECT_EQ(0, status.PLLOffset);
    EXPECT_FALSE(status.Busy);
    // Channel 7 goes to the mid band; the off-centre channel 5 reads one step low.
    ASSERT_EQ(S_OK, Tune(175250000));
    EXPECT_EQ(3536, card->Tuner().Divider());
    EXPECT_EQ(0x90, card->Tuner().BandByte());
    ASSERT_EQ(S_OK, Tune(77250000));
    ASSERT_EQ(S_OK, Get(kSetTuner, KSPROPERTY_TUNER_STATUS, &status));
    EXPECT_EQ(1, status.PLLOffset);
    // Out of range is refused; the same frequency again changes nothing.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), Tune(801250001));
    // Counting writes, not comparing dividers, is what shows that the repeated frequency sends
    // nothing.
    DWORD writes = card->Tuner().DividerWrites();
    ASSERT_EQ(S_OK, Tune(77250000));
    EXPECT_EQ(writes, card->Tuner().DividerWrites());
    // An empty channel: the loop does not lock.
    ASSERT_EQ(S_OK, Tune(67250000));
    ASSERT_EQ(S_OK, Get(kSetTuner, KSPROPERTY_TUNER_STATUS, &status));
    EXPECT_TRUE(status.Busy);
    EXPECT_FALSE(card->VideoSignal().locked);

    KSPROPERTY_TUNER_MODE_CAPS_S modeCaps;
    memset(&modeCaps, 0, sizeof(modeCaps));
    // Mode is an input: it selects which mode's limits the request returns.
    modeCaps.Mode = KSPROPERTY_TUNER_MODE_TV;
    ASSERT_EQ(S_OK, Get(kSetTuner, KSPROPERTY_TUNER_MODE_CAPS, &modeCaps));
    EXPECT_EQ(55250000u, modeCaps.MinFrequency);
    EXPECT_EQ(801250000u, modeCaps.MaxFrequency);
    EXPECT_EQ(62500u, modeCaps.TuningGranularity);
    KSPROPERTY_TUNER_CAPS_S caps;
    memset(&caps, 0, sizeof(caps));
    ASSERT_EQ(S_OK, Get(kSetTuner, KSPROPERTY_TUNER_CAPS, &caps));
    EXPECT_EQ(0xB0C94BC0u, caps.VideoMedium.Set.Data1);
    EXPECT_EQ(0xB0C94BC6u, caps.TVAudioMedium.Set.Data1);
}

// Each setting is checked in the decoder's register and read back through the property.
TEST_F(DeviceTest, ProcAmpWritesThePictureRegisters)
{
    Start();
    struct {
        ULONG id;
        LONG value;
        BYTE reg;
        BYTE regValue;
    } cases[] = {
        {KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 200, 0x0A, 200},
        {KSPROPERTY_VIDEOPROCAMP_CONTRAST, 100, 0x0B, 100},
        {KSPROPERTY_VIDEOPROCAMP_HUE, -16, 0x0D, 0xF0},
        {KSPROPERTY_VIDEOPROCAMP_SATURATION, 0, 0x0C, 0},
    };
    for (auto& c : cases) {
        KSPROPERTY_VIDEOPROCAMP_S s;
        memset(&s, 0, sizeof(s));
        s.Value = c.value;
        ASSERT_EQ(S_OK, Set(kSetProcAmp, c.id, &s));
        EXPECT_EQ(c.regValue, card->Decoder().Reg(c.reg)) << c.id;
        // Cleared so that the value and the manual flag below must come from the device and not
        // from the request just sent.
        memset(&s, 0, sizeof(s));
        ASSERT_EQ(S_OK, Get(kSetProcAmp, c.id, &s));
        EXPECT_EQ(c.value, s.Value) << c.id;
        EXPECT_EQ(KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL, s.Flags);
    }
    // Sharpness keeps the luminance filter bits of register 0x09.
    BYTE before = card->Decoder().Reg(0x09);
    KSPROPERTY_VIDEOPROCAMP_S s;
    memset(&s, 0, sizeof(s));
    s.Value = 64;
    ASSERT_EQ(S_OK, Set(kSetProcAmp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, &s));
    // The range 0 to 127 is scaled to the low four bits, 64 / 8 = 8, and the high four bits stay
    // as they were.
    EXPECT_EQ((before & 0xF0) | 8, card->Decoder().Reg(0x09));
    // Outside the published range.
    s.Value = 128;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              Set(kSetProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, &s));
    // Contrast still holds the 100 written in the table above: a refused value does not reach the
    // register.
    EXPECT_EQ(100, card->Decoder().Reg(0x0B));
    // The range through basic support.
    KSPROPERTY p = Prop(kSetProcAmp, KSPROPERTY_VIDEOPROCAMP_HUE, KSPROPERTY_TYPE_BASICSUPPORT);
    // Mirrors the reply in memory: the description, then a header with the stepping range, then a
    // header with the default value. Its size must match the size the device returns.
    struct {
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER h1;
        KSPROPERTY_STEPPING_LONG range;
        KSPROPERTY_MEMBERSHEADER h2;
        LONG def;
    } support;
    ULONG returned = 0;
    ASSERT_EQ(S_OK,
              device->KsProperty(QL_FILTER_CAPTURE, &p, sizeof(p), &support, sizeof(support), &returned));
    EXPECT_EQ(sizeof(support), returned);
    EXPECT_EQ(-128, support.range.Bounds.SignedMinimum);
    EXPECT_EQ(127, support.range.Bounds.SignedMaximum);
    EXPECT_EQ(1u, support.range.SteppingDelta);
    EXPECT_EQ(0, support.def);
    ULONG access = 0;
    // The same request with room for just one ULONG is answered with the access flags alone, so
    // the buffer size selects the form of the reply.
    ASSERT_EQ(S_OK, device->KsProperty(QL_FILTER_CAPTURE, &p, sizeof(p), &access, sizeof(access), &returned));
    EXPECT_EQ((ULONG)(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT), access);
}

TEST_F(DeviceTest, VideoDecoderStandardAndLock)
{
    Start();
    KSPROPERTY_VIDEODECODER_CAPS_S caps;
    memset(&caps, 0, sizeof(caps));
    ASSERT_EQ(S_OK, Get(kSetDecoder, KSPROPERTY_VIDEODECODER_CAPS, &caps));
    // NTSC M (0x001) plus PAL B, D, G, H and I (0x010 to 0x100).
    EXPECT_EQ(0x1F1u, caps.StandardsSupported);
    KSPROPERTY_VIDEODECODER_STATUS_S status;
    memset(&status, 0, sizeof(status));
    ASSERT_EQ(S_OK, Get(kSetDecoder, KSPROPERTY_VIDEODECODER_STATUS, &status));
    EXPECT_TRUE(status.SignalLocked); // colour bars on the composite input
    EXPECT_EQ(525u, status.NumberOfLines);
    // This route also decides which table the standard below loads, so it must stay ahead of that
    // request.
    ASSERT_EQ(S_OK, Route(2, 0)); // S-Video: nothing plugged in
    ASSERT_EQ(S_OK, Get(kSetDecoder, KSPROPERTY_VIDEODECODER_STATUS, &status));
    EXPECT_FALSE(status.SignalLocked);
    // A PAL standard writes the PAL table for the current input.
    KSPROPERTY_VIDEODECODER_S std;
    memset(&std, 0, sizeof(std));
    std.Value = KS_AnalogVideo_PAL_I;
    ASSERT_EQ(S_OK, Set(kSetDecoder, KSPROPERTY_VIDEODECODER_STANDARD, &std));
    EXPECT_EQ(0xCC, card->Decoder().Reg(0x86)); // the PAL S-Video table
    EXPECT_EQ(0xF0, card->Decoder().Reg(0x88));
    EXPECT_EQ(1u, registry->Read("VideoStandard", 99));
    EXPECT_EQ(0x05, card->SoundDecoder().Reg(0xFF));
    // Lies outside the 0x1F1 mask reported above.
    std.Value = 0x2000; // not a standard the decoder knows
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              Set(kSetDecoder, KSPROPERTY_VIDEODECODER_STANDARD, &std));
}

TEST_F(DeviceTest, TvAudioModes)
{
    Start();
    KSPROPERTY_TVAUDIO_CAPS_S caps;
    memset(&caps, 0, sizeof(caps));
    ASSERT_EQ(S_OK, Get(kSetTvAudio, KSPROPERTY_TVAUDIO_CAPS, &caps));
    // Mono 0x01, stereo 0x02, language A 0x10 and language B 0x20.
    EXPECT_EQ(0x33u, caps.Capabilities);
    EXPECT_EQ(0xB0C94BC6u, caps.InputMedium.Set.Data1);
    EXPECT_EQ(0xB0C94BC3u, caps.OutputMedium.Set.Data1);
    KSPROPERTY_TVAUDIO_S mode;
    memset(&mode, 0, sizeof(mode));
    mode.Mode = KS_TVAUDIO_MODE_LANG_B; // in the capabilities, not among the available modes
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), Set(kSetTvAudio, KSPROPERTY_TVAUDIO_MODE, &mode));
    mode.Mode = KS_TVAUDIO_MODE_LANG_A;
    ASSERT_EQ(S_OK, Set(kSetTvAudio, KSPROPERTY_TVAUDIO_MODE, &mode));
    EXPECT_EQ(0x10, card->SoundDecoder().Reg(0x14));
    EXPECT_EQ(0x88, card->SoundDecoder().Reg(0x0A));
    // Wipes the LANG_A just sent, so the mode read back is the device's own.
    memset(&mode, 0, sizeof(mode));
    ASSERT_EQ(S_OK, Get(kSetTvAudio, KSPROPERTY_TVAUDIO_MODE, &mode));
    EXPECT_EQ((ULONG)KS_TVAUDIO_MODE_LANG_A, mode.Mode);
}

// Separates three kinds of failure: a property that does not exist, a data buffer that is too
// small, and a malformed request header.
TEST_F(DeviceTest, UnknownPropertiesAndShortBuffers)
{
    Start();
    const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    KSPROPERTY p = Prop(other, 0, KSPROPERTY_TYPE_GET);
    BYTE data[64];
    ULONG returned = 0;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              device->KsProperty(QL_FILTER_CAPTURE, &p, sizeof(p), data, sizeof(data), &returned));
    // Now the set is known but the id is not; the result is the same as for an unknown set.
    p.Set = kSetCrossbar;
    p.Id = 99;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              device->KsProperty(QL_FILTER_CROSSBAR, &p, sizeof(p), data, sizeof(data), &returned));
    p.Id = KSPROPERTY_CROSSBAR_PININFO;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA),
              device->KsProperty(QL_FILTER_CROSSBAR, &p, sizeof(p), data, 16, &returned));
    // The size needed is reported even though 16 bytes were offered: a 24-byte header, four ULONGs
    // and a 24-byte medium.
    EXPECT_EQ(64u, returned);
    p.Set = kSetTuner;
    // The id exists, yet reading it counts as not found, because the direction is part of what is
    // looked up.
    p.Id = KSPROPERTY_TUNER_FREQUENCY; // set only
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              device->KsProperty(QL_FILTER_TVTUNER, &p, sizeof(p), data, sizeof(data), &returned));
    // 8 bytes cannot hold the 24-byte KSPROPERTY, so the request fails as an invalid argument
    // before set or id can matter.
    EXPECT_EQ(E_INVALIDARG, device->KsProperty(QL_FILTER_CAPTURE, &p, 8, data, sizeof(data), &returned));
    EXPECT_EQ(E_INVALIDARG, device->KsProperty(QL_FILTER_CAPTURE, nullptr, 0, data, sizeof(data), &returned));
}

} // namespace
