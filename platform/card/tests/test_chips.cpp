#include "card/cardmodel.h"

#include <gtest/gtest.h>

namespace
{

const LONGLONG kMs = 10000; // 100-ns units per millisecond

struct CardRef {
    CardModel* card = nullptr;
    ~CardRef()
    {
        if (card)
            card->Release();
    }
    CardModel* operator->() { return card; }
};

class ChipTest : public ::testing::Test
{
  protected:
    void SetUp() override { ScenarioBuiltIn(&scenario); }
    void Make() { ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card.card)); }
    // Programs the tuner the way the library does: divider, then control and band, two transfers.
    void Tune(WORD divider, BYTE control = 0x8E, BYTE band = 0xA0)
    {
        BYTE d[2] = {(BYTE)(divider >> 8), (BYTE)divider};
        BYTE c[2] = {control, band};
        ASSERT_EQ(I2C_OK, card->Bus().Write(0xC0, d, 2));
        ASSERT_EQ(I2C_OK, card->Bus().Write(0xC0, c, 2));
    }
    BYTE TunerStatus()
    {
        BYTE s = 0;
        EXPECT_EQ(I2C_OK, card->Bus().Read(0xC1, &s, 1));
        return s;
    }
    BYTE ReadReg(BYTE address, BYTE reg)
    {
        BYTE v = 0;
        EXPECT_EQ(I2C_OK, card->Bus().WriteRead(address, &reg, 1, &v, 1));
        return v;
    }
    void WriteReg(BYTE address, BYTE reg, BYTE value)
    {
        BYTE b[2] = {reg, value};
        EXPECT_EQ(I2C_OK, card->Bus().Write(address, b, 2));
    }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardRef card;
};

TEST_F(ChipTest, TunerLocksOnTheStationAtItsDivider)
{
    Make();
    Tune(1616); // 55.25 MHz + 45.75 MHz IF in 62.5 kHz steps: channel 2
    EXPECT_EQ(1616, card->Tuner().Divider());
    EXPECT_EQ(0x8E, card->Tuner().ControlByte());
    EXPECT_EQ(0xA0, card->Tuner().BandByte());
    EXPECT_EQ(55250000, card->Tuner().TunedHz());
    // The first read after power-up carries the power-on flag, later ones do not.
    EXPECT_EQ(TUNER_STATUS_POR | TUNER_STATUS_LOCK | 2, TunerStatus());
    EXPECT_EQ(TUNER_STATUS_LOCK | 2, TunerStatus());
    TUNER_RECEPTION r = card->Tuner().Reception();
    EXPECT_EQ(0, r.station);
    EXPECT_TRUE(r.locked);
}

TEST_F(ChipTest, AfcBitsTellWhereAnOffCentreStationLies)
{
    // Built-in channel 5 sits at 77.3125 MHz, one step above the plan's 77.25 MHz (divider 1968).
    Make();
    TunerStatus(); // clears the power-on flag
    struct {
        WORD divider;
        BYTE status;
    } cases[] = {
        {1966, TUNER_STATUS_LOCK | 4}, // carrier 187.5 kHz above: far below it
        {1967, TUNER_STATUS_LOCK | 4}, // 125 kHz above
        {1968, TUNER_STATUS_LOCK | 3}, // 62.5 kHz above: one step up
        {1969, TUNER_STATUS_LOCK | 2}, // on it
        {1970, TUNER_STATUS_LOCK | 1}, // 62.5 kHz below
        {1971, TUNER_STATUS_LOCK | 0}, // 125 kHz below
        {1969 + 17, 0x04},             // more than 1 MHz off: no carrier, no lock
    };
    for (auto& c : cases) {
        Tune(c.divider);
        EXPECT_EQ(c.status, TunerStatus()) << c.divider;
    }
}

TEST_F(ChipTest, TunerNeedsTheRightBandAndAWholePair)
{
    Make();
    TunerStatus();
    Tune(1616, 0x8E, 0x30); // high band cannot receive 55.25 MHz
    EXPECT_EQ(2, card->Tuner().Band());
    EXPECT_EQ(0x04, TunerStatus());
    Tune(1616, 0x8E, 0x55); // a band byte this module does not know
    EXPECT_EQ(-1, card->Tuner().Band());
    EXPECT_EQ(0x04, TunerStatus());
    // Control and band first, then the divider, in one transfer: the other order the module takes.
    BYTE all[4] = {0x8E, 0xA1, 0x06, 0xB0};
    EXPECT_EQ(I2C_OK, card->Bus().Write(0xC0, all, 4));
    EXPECT_EQ(1712, card->Tuner().Divider()); // channel 3
    EXPECT_EQ(TUNER_STATUS_LOCK | 2, TunerStatus());
    // A lone byte changes nothing and is counted.
    BYTE lone = 0x60;
    EXPECT_EQ(I2C_OK, card->Bus().Write(0xC0, &lone, 1));
    EXPECT_EQ(1712, card->Tuner().Divider());
    EXPECT_EQ(1u, card->Tuner().IncompleteWrites());
}

TEST_F(ChipTest, PalTunerUsesItsOwnIntermediateFrequency)
{
    scenario.tuner = CARD_TUNER_PAL;
    CARD_STATION st = scenario.stations[0];
    st.frequencyHz = 48250000;
    scenario.stations.push_back(st);
    Make();
    TunerStatus();
    Tune(1394, 0x8E, 0x01); // truncate((48.25 + 38.90) * 16), the one-bit band byte of the driver
    TUNER_RECEPTION r = card->Tuner().Reception();
    EXPECT_EQ((int)scenario.stations.size() - 1, r.station);
    EXPECT_EQ(25000, r.offsetHz); // the truncated divider leaves the carrier 25 kHz above: still centred
    EXPECT_EQ(TUNER_STATUS_LOCK | 2, TunerStatus());
}

TEST_F(ChipTest, DecoderRegistersAutoIncrementAndReadBack)
{
    Make();
    BYTE picture[5] = {0x0A, 0x90, 0x41, 0x42, 0xF0};
    ASSERT_EQ(I2C_OK, card->Bus().Write(0x42, picture, 5));
    EXPECT_EQ(0x90, card->Decoder().Reg(0x0A));
    EXPECT_EQ(0x41, card->Decoder().Reg(0x0B));
    EXPECT_EQ(0x42, card->Decoder().Reg(0x0C));
    EXPECT_EQ(0xF0, card->Decoder().Reg(0x0D));
    BYTE back[4] = {0, 0, 0, 0};
    BYTE reg = 0x0A;
    ASSERT_EQ(I2C_OK, card->Bus().WriteRead(0x42, &reg, 1, back, 4));
    EXPECT_EQ(0x90, back[0]);
    EXPECT_EQ(0xF0, back[3]);
    // The version register is read-only.
    WriteReg(0x42, 0x00, 0x77);
    EXPECT_EQ(0x10, ReadReg(0x42, 0x00));
    EXPECT_EQ(1u, card->Decoder().Writes(0x00));
}

TEST_F(ChipTest, DecoderStatusFollowsTheSelectedInput)
{
    Make();
    const BYTE HLCK = 0x40, FIDT = 0x20;
    WriteReg(0x42, 0x02, 0xC0); // composite: colour bars of 525 lines are plugged in
    EXPECT_EQ(CARD_INPUT_COMPOSITE, card->DecoderInput());
    EXPECT_EQ(FIDT, ReadReg(0x42, 0x1F));
    WriteReg(0x42, 0x02, 0xC7); // S-Video: nothing there
    EXPECT_EQ(HLCK, ReadReg(0x42, 0x1F) & HLCK);
    WriteReg(0x42, 0x02, 0xC5); // tuner, not yet tuned
    EXPECT_EQ(HLCK, ReadReg(0x42, 0x1F) & HLCK);
    EXPECT_TRUE(card->VideoSignal().noise);
    Tune(1616);
    EXPECT_EQ(FIDT, ReadReg(0x42, 0x1F));
    CARD_VIDEO_SIGNAL v = card->VideoSignal();
    EXPECT_TRUE(v.locked);
    EXPECT_STREQ("QL-2 Bars", v.source.name);
}

TEST_F(ChipTest, AudioProcessorDecodesCommandBytes)
{
    Make();
    AudioProcessorChip& ap = card->AudioProcessor();
    // Each command goes as the library sends it: the bytes 0xFF and the command.
    BYTE cmds[][2] = {{0xFF, 0x58 | 1}, {0xFF, 0x6E}, {0xFF, 0x00}, {0xFF, 0xA0}, {0xFF, 0x80}};
    for (auto& c : cmds)
        ASSERT_EQ(I2C_OK, card->Bus().Write(0x88, c, 2));
    EXPECT_EQ(1, ap.Input());
    EXPECT_EQ(0x0E, ap.Setting(AP_BASS));
    EXPECT_EQ(0, ap.Setting(AP_SPEAKER_LF));
    EXPECT_DOUBLE_EQ(1.0, ap.Gain(0));
    EXPECT_EQ(10u, ap.Commands().size());
    EXPECT_EQ(0x1F, ap.Setting(AP_SPEAKER_RR)); // the leading 0xFF is a rear-speaker mute
    BYTE mute[2] = {0x9F, 0xBF};
    ASSERT_EQ(I2C_OK, card->Bus().Write(0x88, mute, 2));
    EXPECT_EQ(0.0, ap.Gain(0));
    EXPECT_EQ(0.0, ap.Gain(1));
}

TEST_F(ChipTest, EepromHoldsTheBoardBytesAndIgnoresWrites)
{
    scenario.eeprom[44] = 0x42;
    Make();
    EXPECT_EQ(0x42, ReadReg(0xA8, 44));
    EXPECT_EQ(0x21, ReadReg(0xA8, 46)); // PT2313 fitted, FM1236 tuner
    WriteReg(0xA8, 46, 0x70);
    EXPECT_EQ(0x21, ReadReg(0xA8, 46));
    // A read without a subaddress goes on where the last one stopped.
    BYTE next = 0;
    ASSERT_EQ(I2C_OK, card->Bus().Read(0xA9, &next, 1));
    EXPECT_EQ(0xFF, next);
    EXPECT_EQ(48, card->Eeprom().Subaddress());
}

TEST_F(ChipTest, SoundDecoderReportsTheStationsSoundMode)
{
    Make();
    EXPECT_EQ(0x11, ReadReg(0xB0, 0xFE));
    Tune(1616); // channel 2 is stereo
    EXPECT_EQ(0x02, ReadReg(0xB0, 0x00));
    Tune(3536, 0x8E, 0x90); // channel 7, 175.25 MHz, second language
    EXPECT_EQ(0x04, ReadReg(0xB0, 0x00));
    Tune(1712); // channel 3 is mono
    EXPECT_EQ(0x00, ReadReg(0xB0, 0x00));
}

TEST_F(ChipTest, FaultsAndAbsentChipsAreNotAcknowledged)
{
    scenario.audioProcessor = false;
    scenario.faults.push_back(CARD_FAULT{0xB0, I2C_FAULT_NO_ACK, 0, 0});
    scenario.faults.push_back(CARD_FAULT{0x42, I2C_FAULT_DATA_NO_ACK, 100, 200});
    Make();
    BYTE b[2] = {0x01, 0xC8};
    EXPECT_EQ(I2C_NACK_ADDRESS, card->Bus().Write(0x88, b, 2)); // no PT2313 on this board
    EXPECT_EQ(I2C_NACK_ADDRESS, card->Bus().Write(0xB0, b, 2));
    BYTE v = 0;
    EXPECT_EQ(I2C_NACK_ADDRESS, card->Bus().Read(0xB1, &v, 1));
    EXPECT_EQ(0xFF, v); // what the pull-ups leave
    EXPECT_EQ(3u, card->Bus().Counters().addressNacks);
    EXPECT_EQ(2u, card->Bus().ChipCounters(0xB0).nacks);
    // The decoder refuses data only between 100 and 200 ms of card time.
    EXPECT_EQ(I2C_OK, card->Bus().Write(0x42, b, 2));
    clock.Set(150 * kMs);
    EXPECT_EQ(I2C_NACK_DATA, card->Bus().Write(0x42, b, 2));
    EXPECT_EQ(1u, card->Bus().Counters().dataNacks);
    clock.Set(200 * kMs);
    EXPECT_EQ(I2C_OK, card->Bus().Write(0x42, b, 2));
    // Faults injected at run time.
    card->Bus().SetFault(0xC0, I2C_FAULT_NO_ACK);
    EXPECT_EQ(I2C_NACK_ADDRESS, card->Bus().Read(0xC1, &v, 1));
    card->Bus().ClearFaults();
    EXPECT_EQ(I2C_OK, card->Bus().Read(0xC1, &v, 1));
}

TEST_F(ChipTest, BusLogRecordsEveryTransfer)
{
    Make();
    clock.Set(1234 * kMs);
    WriteReg(0x42, 0x0A, 0x80);
    ReadReg(0x42, 0x1F);
    BYTE b = 0x58;
    card->Bus().Write(0x80, &b, 1); // nobody there
    std::vector<I2C_LOG_ENTRY> log = card->Bus().Log();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(1234u, log[0].timeMs);
    EXPECT_EQ(0x42, log[0].address);
    EXPECT_EQ((std::vector<BYTE>{0x0A, 0x80}), log[0].written);
    EXPECT_TRUE(log[1].combined);
    EXPECT_EQ(1u, log[1].read.size());
    EXPECT_EQ(I2C_NACK_ADDRESS, log[2].result);
    EXPECT_EQ("    1234 ms 42 W 0A 80 ok", I2cLogLine(log[0]));
    EXPECT_EQ("    1234 ms 42 W 1F R 20 ok", I2cLogLine(log[1]));
    EXPECT_EQ("    1234 ms 80 W nack-address", I2cLogLine(log[2]));
    // The in-memory log keeps the last entries; the total counts them all.
    for (int i = 0; i < CardI2cBus::LogCapacity + 10; i++)
        WriteReg(0x42, 0x0A, (BYTE)i);
    EXPECT_EQ(CardI2cBus::LogCapacity + 13u, card->Bus().LogTotal());
    log = card->Bus().Log();
    ASSERT_EQ((size_t)CardI2cBus::LogCapacity, log.size());
    EXPECT_EQ((BYTE)(CardI2cBus::LogCapacity + 9), log.back().written[1]);
    EXPECT_EQ(10, log.front().written[1]);
}

TEST_F(ChipTest, RemoteReceiverHandsOutEachKeyOnceWhenItsTimeHasCome)
{
    scenario.keys.push_back(CARD_KEY{500, 0x12});
    scenario.keys.push_back(CARD_KEY{500, 0x13});
    scenario.keys.push_back(CARD_KEY{2000, 0x05});
    Make();
    EXPECT_EQ(0xFF, ReadReg(0x30, 0x40));
    clock.Set(600 * kMs);
    EXPECT_EQ(0x12, card->Remote().Peek(0x40)); // looking does not take it
    EXPECT_EQ(0x12, ReadReg(0x30, 0x40));
    BYTE v = 0;
    ASSERT_EQ(I2C_OK, card->Bus().Read(0x31, &v, 1)); // no subaddress: the same code register
    EXPECT_EQ(0x13, v);
    EXPECT_EQ(0xFF, ReadReg(0x30, 0x00));
    clock.Set(2000 * kMs);
    EXPECT_EQ(0x05, ReadReg(0x30, 0x00));
    EXPECT_EQ(0xFF, ReadReg(0x30, 0x00));
}

TEST_F(ChipTest, SoundFollowsTheBoardSwitchAndTheAudioProcessor)
{
    Make();
    Tune(1616); // channel 2: 1000 Hz, stereo
    CARD_AUDIO_SIGNAL a = card->AudioSignal();
    EXPECT_EQ(440u, a.toneHz); // switch on line-in: the composite source's tone
    WriteReg(0x42, 0x85, 0x10);
    EXPECT_EQ(1000u, card->AudioSignal().toneHz);
    EXPECT_EQ(CARD_SOUND_STEREO, card->AudioSignal().sound);
    BYTE in2 = 0x5A; // PT2313 input 2: nothing wired
    card->Bus().Write(0x88, &in2, 1);
    EXPECT_FALSE(card->AudioSignal().present);
    BYTE tuner = 0x41; // input 1: the tuner directly, at +11.25 dB
    card->Bus().Write(0x88, &tuner, 1);
    WriteReg(0x42, 0x85, 0x00);
    a = card->AudioSignal();
    EXPECT_EQ(1000u, a.toneHz);
    EXPECT_NEAR(3.65, a.gain[0], 0.01);
}

TEST_F(ChipTest, GpioPinsReadBackOutputsAndSampleInputs)
{
    scenario.gpioInputs = 0x0A;
    Make();
    CardGpio& gpio = card->Gpio();
    EXPECT_EQ(0x0A, gpio.Read(0x0F)); // all inputs
    gpio.Write(0x04, 0x04);           // pin 2 high
    EXPECT_EQ(0x00500000u, gpio.Ctrl());
    gpio.Write(0x02, 0x00); // pin 1 low, though its input would read high
    EXPECT_EQ(0x00504000u, gpio.Ctrl());
    EXPECT_EQ(0x0C, gpio.Read(0x0F));
    EXPECT_EQ(0x04, gpio.Read(0x06));
}

} // namespace
