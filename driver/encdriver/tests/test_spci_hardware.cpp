// The board's hardware object: what its construction writes to the bridge and makes, which object serves the
// providers, the driver's own I2C and GPIO transfers, the master's clock and the decoder's audio clock.
#include "savedvalues.h"
#include "spcihwtest.h"

#include <set>

namespace {

// Makes, uses and deletes the hardware object through Hw calls and compares the answers with the
// bridge's access log, the I2C log and the registry. The fixture starts with one object already
// made and registered, so tests of the construction delete it first and make a new one. A fourth
// argument of 1 to Hw addresses a second object beside it. The audio tests depend on the stored
// settings and on the crystal flag, and set both before each call.
const char kSettingsKey[] = "Software\\Quar Lon";
// One bit for each object in the order named, from 0x01 for register access to 0x20 for DEBI.
// HW_OP_NEW reports the objects it managed to make in r[2].
const unsigned long kAllObjects = 0x3F; // register access, I2C, scaler, decoder, tuner, DEBI
const unsigned long kGpioCtrl = 0xE0;

class HardwareTest : public SpciHwTest
{
  protected:
    // The host's writes to the bridge's window, in order.
    std::vector<Saa7146LogEntry> WindowWrites()
    {
        std::vector<Saa7146LogEntry> writes;
        for (const Saa7146LogEntry& e : Accesses()) {
            // Reads are dropped, so a test can count and index the writes without depending on how
            // often the driver looks at a register.
            if (e.kind == SAA_LOG_WRITE)
                writes.push_back(e);
        }
        return writes;
    }

    SavedValues settings_{kSettingsKey, {"Audio SampleFreq", "AudioAutoSetup"}};
};

TEST_F(HardwareTest, ConstructionPutsTheVideoPathsAtRestAndMakesEveryObject)
{
    // The fixture's own object has to go first, or the new one would not be registered. Clearing
    // the log then leaves only the writes of the new construction.
    Hw(HW_OP_DELETE);
    bridge_->ClearLog();
    SpciHwResult made = Hw(HW_OP_NEW);
    EXPECT_EQ(1u, made.r[1]);
    EXPECT_EQ(kAllObjects, made.r[2]);

    // Each register with the MC2 upload of its shadow group right after it.
    struct Expected {
        unsigned long offset;
        int width;
        // The upload word repeats the group's bit in both halves: the upper half selects the bit
        // and the lower half gives its value. The 4-byte write at 0x50 covers two groups, so its
        // word 0x06000600 joins the 0x0400 and 0x0200 that the 2-byte writes at 0x54 and 0x56 use
        // singly.
        unsigned long value, upload;
    } expected[] = {
        {0x10, 4, 0, 0x00040004},       {0x14, 4, 0, 0x00040004},      {0x28, 4, 0, 0x00080008},
        {0x2C, 4, 0, 0x00080008},       {0x40, 4, 0, 0x00100010},      {0x44, 4, 0, 0x00100010},
        {0x50, 4, 0, 0x06000600},       {0x54, 2, 0, 0x04000400},      {0x56, 2, 0, 0x02000200},
        {0x58, 4, 0, 0x01000100},       {0x5C, 4, 0x16000, 0x00200020}, {0x78, 4, 0, 0x00200020},
        {0x48, 1, 0x10, 0x00040004},    {0x49, 1, 0, 0x00080008},      {0x4A, 1, 0, 0x00100010},
    };
    std::vector<Saa7146LogEntry> writes = WindowWrites();
    // Fifteen registers with an upload each make 30 writes. More may follow, but fewer would send
    // the indexing below past the end.
    ASSERT_GE(writes.size(), 2 * sizeof(expected) / sizeof(expected[0])) << Show(writes);
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        const Expected& x = expected[i];
        // Register writes sit at even positions and their uploads at the odd ones, so a missing or
        // delayed upload shifts every later comparison.
        EXPECT_TRUE(SameAccess(writes[2 * i], SAA_LOG_WRITE, x.offset, x.width, x.value)) << i << "\n" << Show(writes);
        EXPECT_TRUE(SameAccess(writes[2 * i + 1], SAA_LOG_WRITE, 0x100, 4, x.upload)) << i << "\n" << Show(writes);
    }
    // A correct log only shows that the upload was asked for. This shows that the value also
    // arrived in the active register.
    EXPECT_EQ(0x16000u, bridge_->Active(0x5C));
}

TEST_F(HardwareTest, TheFirstObjectServesTheProvidersUntilItGoes)
{
    // The second object is complete but stays unregistered. Deleting it must not clear the
    // registration, which belongs to the first.
    SpciHwResult second = Hw(HW_OP_NEW, {}, {}, 1);
    EXPECT_EQ(0u, second.r[1]) << "one is registered already";
    EXPECT_EQ(kAllObjects, second.r[2]);
    EXPECT_EQ(1u, Hw(HW_OP_DELETE, {}, {}, 1).r[1]) << "the first stays registered";
    EXPECT_EQ(0u, Hw(HW_OP_DELETE).r[1]);
    // With no object registered the open is an invalid parameter. An object that is registered but
    // lacks its chip objects gives kStatusUnsuccessful instead, as the next test shows.
    EXPECT_EQ(kStatusInvalidParameter, I2cOpen(true).r[0]);
}

TEST_F(HardwareTest, FailedAllocationsLeaveTheirObjectsOut)
{
    Hw(HW_OP_DELETE);
    // The object itself, then its register access.
    KsHostFailAllocations(1, 1);
    // One allocation is let through and the next one fails, so the object exists without register
    // access. The other objects depend on that access, which is why the mask is 0 and not 0x3E.
    SpciHwResult bare = Hw(HW_OP_NEW);
    KsHostFailAllocations(0, 0);
    EXPECT_EQ(1u, bare.r[1]) << "registered all the same";
    EXPECT_EQ(0u, bare.r[2]) << "no chip object without register access";
    SpciHwResult open = I2cOpen(true);
    EXPECT_EQ(kStatusUnsuccessful, open.r[0]);
    EXPECT_EQ((unsigned long)kI2cError, open.i2c.status);
    EXPECT_EQ(kStatusUnsuccessful, Gpio(HW_OP_GPIO_OPEN, {kGpioOpen}, 0, 0, false, 1).r[0]);
    EXPECT_EQ(kStatusUnsuccessful, WriteI2C(0x42, {0x0A, 0x80}));
    EXPECT_EQ(kStatusUnsuccessful, Hw(HW_OP_READ_GPIO, {1}).r[0]);
    EXPECT_EQ(kStatusUnsuccessful, Hw(HW_OP_SET_I2C_CONTROL, {100000}).r[0]);
    EXPECT_TRUE(WindowWrites().empty());

    // Each object the construction makes may be the one the pool cannot give: it alone is missing.
    std::set<unsigned long> made;
    // Skipping 0 would fail the object itself, so the count starts at 1. The upper end lies beyond
    // the allocations that matter, and the set of masks makes their order irrelevant.
    for (long skip = 1; skip < 16; ++skip) {
        Hw(HW_OP_DELETE);
        KsHostFailAllocations(skip, 1);
        made.insert(Hw(HW_OP_NEW).r[2]);
        // Disarmed each time, because a failure that construction did not reach would otherwise
        // hit a later allocation.
        KsHostFailAllocations(0, 0);
    }
    // Each expected mask lacks exactly one bit, for example 0x3D without I2C. Register access is
    // left out because its loss takes the others with it.
    for (unsigned long object = 0x02; object < kAllObjects; object <<= 1)
        EXPECT_EQ(1u, made.count(kAllObjects & ~object)) << "without object 0x" << std::hex << object;
}

TEST_F(HardwareTest, DriverTransfersReachTheBusWhole)
{
    card_->Decoder().SetReg(0x0A, 0x81);
    card_->Decoder().SetReg(0x0B, 0x42);
    // The numbers are the address, the count to write and the count to read. The chip moves on by
    // itself after each byte, so subaddress 0x0A yields registers 0x0A and 0x0B.
    SpciHwResult combined = Hw(HW_OP_COMBINED_I2C, {0x42, 1, 2}, {0x0A});
    EXPECT_EQ(0u, combined.r[0]);
    EXPECT_EQ(0x81u, combined.words[0]);
    EXPECT_EQ(0x42u, combined.words[1]);
    SpciHwResult read = Hw(HW_OP_READ_I2C, {0x42, 1});
    EXPECT_EQ(0u, read.r[0]);
    // The first byte is the subaddress and five values follow, so the last one lands in 0x0D + 4 =
    // 0x11.
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0D, 0x01, 0x02, 0x03, 0x04, 0x05}));
    EXPECT_EQ(0x05, card_->Decoder().Reg(0x11));

    std::vector<I2C_LOG_ENTRY> log = BusLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_TRUE(log[0].combined);
    EXPECT_EQ(Bytes({0x0A}), log[0].written);
    EXPECT_EQ(Bytes({0x81, 0x42}), log[0].read);
    EXPECT_EQ(1u, log[1].read.size());
    EXPECT_EQ(Bytes({0x0D, 0x01, 0x02, 0x03, 0x04, 0x05}), log[2].written);

    card_->Bus().SetFault(0x20, I2C_FAULT_NO_ACK);
    EXPECT_EQ(kStatusUnsuccessful, WriteI2C(0x20, {0x00}));
    EXPECT_EQ(kStatusUnsuccessful, Hw(HW_OP_READ_I2C, {0x20, 1}).r[0]);
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0A, 0x80})) << "the master is clean after a device that did not answer";
}

TEST_F(HardwareTest, GpioPinsReadAsDrivenOrSampled)
{
    // The first number selects pins 0 and 2, the second gives their levels. Each pin has one byte
    // of the control register: 0x50 drives high and 0x40 drives low, hence 0x00400050.
    EXPECT_EQ(0u, Hw(HW_OP_WRITE_GPIO, {0x05, 0x01}).r[0]);
    EXPECT_EQ(0x00400050u, card_->Gpio().Ctrl());

    // Pin 1 in a mode that is neither input nor output: sampled as an input for the moment, then put back.
    Call(SPCI_OP_SET_REG, kGpioCtrl, 0x00401050, 1);
    // Bits 1 and 3 are high. Together with pin 0, which is driven high, the read has to give 0x01
    // + 0x02 + 0x08 = 0x0B.
    card_->Gpio().SetInputs(0x0A);
    bridge_->ClearLog();
    SpciHwResult all = Hw(HW_OP_READ_GPIO, {0x0F});
    EXPECT_EQ(0u, all.r[0]);
    EXPECT_EQ(0x0Bu, all.r[1]) << "pin 0 high, pin 2 low as driven; pins 1 and 3 high as sampled";
    std::vector<Saa7146LogEntry> writes = WindowWrites();
    ASSERT_EQ(2u, writes.size()) << Show(writes);
    // Pin 1's byte goes to 0 for the sampling and back to 0x10 afterwards. The driven pins keep
    // their bytes in both writes, so their levels do not flicker.
    EXPECT_EQ(0x00400050u, writes[0].value);
    EXPECT_EQ(0x00401050u, writes[1].value);

    bridge_->ClearLog();
    SpciHwResult driven = Hw(HW_OP_READ_GPIO, {0x05});
    EXPECT_EQ(0x01u, driven.r[1]);
    EXPECT_TRUE(WindowWrites().empty()) << "outputs are read from their modes";
    EXPECT_EQ(0x00u, Hw(HW_OP_READ_GPIO, {0x30}).r[1]) << "only pins 0 to 3 exist";
}

TEST_F(HardwareTest, TheMasterClockReadsBackAsDivided)
{
    struct Case {
        // The clock read back is rounded down to whole kHz: 33 MHz / 480 is 68750 and reads as
        // 68000. From 10 kHz up the choice does not exceed the request, so 400000 gives 275000
        // rather than 550000.
        unsigned long askedHz, readHz;
    } cases[] = {
        {400000, 275000},  // 33 MHz / 120
        {100000, 68000},   // / 480
        {1000000, 550000}, // / 60, the fastest
        {10000, 5000},     // / 6400, the slowest
        {999, 5000},       // below 1 kHz: no divider, the selection stays
    };
    // The order of the cases matters: the last one expects the 5000 that the case before it
    // selected.
    for (const Case& c : cases) {
        SpciHwResult set = Hw(HW_OP_SET_I2C_CONTROL, {c.askedHz});
        EXPECT_EQ(0u, set.r[0]);
        EXPECT_EQ(c.readHz, set.r[1]) << c.askedHz;
        EXPECT_EQ(c.readHz, Hw(HW_OP_GET_I2C_CONTROL).r[1]) << c.askedHz;
    }
}

TEST_F(HardwareTest, TheAudioClockFollowsTheEncoderAndTheSettings)
{
    // Marks a value to be left out of the registry. It equals what ReadDword returns for an absent
    // value, so it also serves as the expected result when nothing may be written back.
    const unsigned long kNone = 0xDEAD;
    struct Case {
        bool crystal48k;
        // With the automatic choice, types 1 and 2 store code 0 and type 3 stores code 1, whatever
        // was there before. An absent AudioAutoSetup counts as off, and an absent sample rate then
        // acts as code 0 without being stored.
        unsigned long autoSetup, sampleFreq, videoType;
        std::vector<unsigned char> written; // empty: nothing
        unsigned long sampleFreqAfter;
    } cases[] = {
        // With "AudioAutoSetup" the encoder's picture decides, and the choice is written back.
        {true, 1, kNone, 3, {0x34, 0xCE, 0xFB, 0x30}, 1},
        {false, 1, kNone, 3, {0x34, 0xDD, 0xFF, 0x3F}, 1},
        {true, 1, 1, 1, {0x34, 0xF2, 0x00, 0x2D}, 0},
        {false, 1, 1, 2, {0x34, 0xCD, 0xCC, 0x3A}, 0},
        // Without it, "Audio SampleFreq" chooses.
        {true, 0, 2, 3, {0x34, 0xDF, 0xA7, 0x20}, 2},
        {false, kNone, 2, 1, {0x34, 0xAB, 0xAA, 0x2A}, 2},
        {true, kNone, kNone, 1, {0x34, 0xF2, 0x00, 0x2D}, kNone},
        // A type or a code the table has no column for writes nothing.
        {true, 1, 2, 4, {}, 2},
        {true, 1, 2, 0, {}, 2},
        {true, 0, 3, 3, {}, 3},
    };
    for (const Case& c : cases) {
        // Both values are removed first, so that a case with kNone does not inherit what an
        // earlier case or the driver itself stored.
        RegDeleteValueA(settings_.Key(), "AudioAutoSetup");
        RegDeleteValueA(settings_.Key(), "Audio SampleFreq");
        if (c.autoSetup != kNone)
            WriteDword(settings_.Key(), "AudioAutoSetup", c.autoSetup);
        if (c.sampleFreq != kNone)
            WriteDword(settings_.Key(), "Audio SampleFreq", c.sampleFreq);
        Hw(HW_OP_CRYSTAL, {c.crystal48k});
        card_->Bus().ClearLog();
        // Finding no clock for the type or code is not a failure: the status is 0 even when
        // nothing is sent.
        EXPECT_EQ(0u, Hw(HW_OP_ENCODE_AUDIO, {c.videoType}).r[0]);
        std::vector<I2C_LOG_ENTRY> log = BusLog();
        std::string label = "type " + std::to_string(c.videoType) + " crystal48k " + std::to_string(c.crystal48k);
        if (c.written.empty()) {
            EXPECT_TRUE(log.empty()) << label;
        } else {
            // The clock goes out as one transfer, subaddress 0x34 and three bytes, unlike the
            // decoder's source change, which uses three separate writes.
            ASSERT_EQ(1u, log.size()) << label;
            EXPECT_EQ(0x42, log[0].address);
            EXPECT_EQ(c.written, log[0].written) << label;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(c.written[1 + i], card_->Decoder().Reg((BYTE)(0x34 + i))) << label;
        }
        EXPECT_EQ(c.sampleFreqAfter, ReadDword(settings_.Key(), "Audio SampleFreq")) << label;
    }
}

TEST_F(HardwareTest, PlaybackTakesTheClockOfTheSettingsAlone)
{
    struct Case {
        bool crystal48k;
        unsigned long sampleFreq;
        std::vector<unsigned char> written;
    } cases[] = {
        {false, 1, {0x34, 0xDD, 0xFF, 0x3F}},
        {true, 2, {0x34, 0xDF, 0xA7, 0x20}},
        {true, 5, {}},
    };
    // Switched on deliberately: playback has to ignore it and must leave the stored sample rate as
    // it is.
    WriteDword(settings_.Key(), "AudioAutoSetup", 1);
    for (const Case& c : cases) {
        WriteDword(settings_.Key(), "Audio SampleFreq", c.sampleFreq);
        Hw(HW_OP_CRYSTAL, {c.crystal48k});
        card_->Bus().ClearLog();
        EXPECT_EQ(0u, Hw(HW_OP_DECODE_AUDIO).r[0]);
        std::vector<I2C_LOG_ENTRY> log = BusLog();
        // Code 5 has no clock and must send nothing. The check stops the test before log[0] is
        // read from an empty log.
        ASSERT_EQ(c.written.empty() ? 0u : 1u, log.size()) << c.sampleFreq;
        if (!c.written.empty())
            EXPECT_EQ(c.written, log[0].written) << c.sampleFreq;
        EXPECT_EQ(c.sampleFreq, ReadDword(settings_.Key(), "Audio SampleFreq"));
    }
}

} // namespace
