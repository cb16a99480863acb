// The capture driver's I2C chip drivers (video decoder, tuner, video encoder) under kshost on the bridge model:
// every register set, picture control and tuning word is checked in the card's bus log and in the chips'
// registers, the chosen source and standard in the registry.
#include "savedvalues.h"
#include "spcichantest.h"
#include "tests/spcitest/spcichipsproto.h"

#include <vector>

namespace {

// Each test issues operations to the chip code and then looks at the outcome from the other side:
// the card model's bus log, the model chips' registers and two registry keys. Usually it seeds the
// registry, runs InitDecoder, which leaves an empty log, issues the operation under test and picks
// out one chip's transfers with To. Seeding comes first because initialisation already reads the
// stored source and standard. Where r[0] carries a status, 0 is success, 2 a chip that did not
// answer and 3 a refused argument or a call made too early. The derived fixtures differ from the
// base only in their scenario text.
const unsigned long kNtsc = 1, kPal = 16, kPalG = 64;
// Calls and the registry number the sources differently: S-Video is 3 in a call and 2 in the
// registry, while the tuner is 1 in both. A stored value therefore can't be compared with these
// constants.
const unsigned long kTuner = 1, kComposite = 2, kSVideo = 3;
const char kSettingsKey[] = "Software\\Quar Lon";

class SpciChipsTest : public SpciChannelTest
{
  protected:
    void SetUp() override
    {
        SpciChannelTest::SetUp();
        std::string parameters = std::string(kDriverKey) + "\\Parameters";
        // An existing key is simply opened, so values can be seeded here whether or not the key
        // was there before. The handle stays open until TearDown closes it.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &parameters_, nullptr);
    }
    void TearDown() override
    {
        // The decoder has to be terminated while the device still exists, so this comes before the
        // base class's TearDown. Tests that never opened the decoder skip it.
        if (device_ && decoderOpen_)
            EXPECT_EQ(0u, Call(SPCI_OP_DMSD_TERMINATE).r[0]);
        RegCloseKey(parameters_);
        SpciChannelTest::TearDown();
    }

    // Opens the decoder for the given crystal, initialises it as one of the two chips and returns
    // the initialisation's status. The log is cleared at the end, so counts made afterwards cover
    // only what the test itself caused, not the sets written during initialisation.
    unsigned long InitDecoder(bool saa7114 = true, bool crystal48k = true)
    {
        Call(SPCI_OP_DMSD_OPEN, crystal48k);
        // Set before the initialisation, so that TearDown terminates the decoder even when the
        // initialisation fails.
        decoderOpen_ = true;
        unsigned long result = Call(SPCI_OP_DMSD_INIT, saa7114, 0).r[0];
        card_->Bus().ClearLog();
        return result;
    }

    // The bus log since the last clear: every transfer to the chip at this 8-bit address.
    std::vector<I2C_LOG_ENTRY> To(unsigned char address)
    {
        std::vector<I2C_LOG_ENTRY> entries;
        for (const I2C_LOG_ENTRY& e : card_->Bus().Log()) {
            // Transfers the chip did not acknowledge are kept too. The encoder probe test depends
            // on finding its NACK entry this way.
            if (e.address == address)
                entries.push_back(e);
        }
        return entries;
    }

    // A register set as it went out: the write address, then the pairs of its two-byte writes in order.
    static std::vector<unsigned char> TableBytes(const std::vector<I2C_LOG_ENTRY>& entries, size_t first,
                                                 size_t pairs)
    {
        std::vector<unsigned char> bytes;
        // A range past the end of the log gives an empty result, so the caller's size check fails
        // instead of the loop reading beyond the vector. A full result has 1 + 2 * pairs bytes:
        // 170 pairs give 341.
        if (first + pairs > entries.size())
            return bytes;
        bytes.push_back(entries[first].address);
        for (size_t i = first; i < first + pairs; ++i) {
            // EXPECT and not ASSERT, because ASSERT needs a function that returns void. An
            // odd-sized transfer is reported, and the bytes are still collected.
            EXPECT_EQ(2u, entries[i].written.size()) << "transfer " << i;
            bytes.insert(bytes.end(), entries[i].written.begin(), entries[i].written.end());
        }
        return bytes;
    }

    SavedValues settings_{kSettingsKey, {"VideoSource", "VideoStandard", "Audio SampleFreq"}};
    HKEY parameters_ = nullptr;
    // A test that opens the decoder without InitDecoder has to set this itself, or TearDown leaves
    // the decoder open.
    bool decoderOpen_ = false;
};

// Decoder sets as the card's scenario fits them, and the video encoder beside them.
class SpciChipsSaa7118Test : public SpciChipsTest
{
  protected:
    // The scenario is chosen in the constructor because googletest runs that before SetUp, where
    // the card is prepared.
    SpciChipsSaa7118Test() { scenarioText_ = "[Card]\nVideoDecoder=SAA7118\nVideoEncoder=SAA7121\n"; }
};

// With nothing on the composite input the decoder finds no horizontal lock, so the standard can't
// be taken from the picture.
class SpciChipsUnlockedTest : public SpciChipsTest
{
  protected:
    SpciChipsUnlockedTest() { scenarioText_ = "[Composite]\nConnected=0\n"; }
};

// 0x42 is the decoder's write address: transfers to it go unacknowledged, while the other chips
// still answer.
class SpciChipsNoDecoderTest : public SpciChipsTest
{
  protected:
    SpciChipsNoDecoderTest() { scenarioText_ = "[Faults]\nNoAck=0x42\n"; }
};

// The same for the tuner at 0xC0.
class SpciChipsNoTunerTest : public SpciChipsTest
{
  protected:
    SpciChipsNoTunerTest() { scenarioText_ = "[Faults]\nNoAck=0xC0\n"; }
};

TEST_F(SpciChipsTest, DecoderSetsHaveTheirLengths)
{
    // By set: nc e, nt e, ns e, pc e, pt e, ps e, nc d, pc d.
    const unsigned long k7114[] = {339, 339, 341, 341, 341, 341, 341, 341};
    // A length counts the write address and then two bytes for each pair: 315 is 1 + 2 * 157 and
    // 341 is 1 + 2 * 170. Here the tuner sets, ids 1 and 4, are 24 bytes or 12 pairs longer than
    // the other sets of the same standard.
    const unsigned long k7118[] = {315, 339, 317, 317, 341, 317, 317, 317};
    for (unsigned long id = 0; id < 8; ++id) {
        EXPECT_EQ(k7114[id], Call(SPCI_OP_TABLE_LENGTH, 0, id).r[0]) << "SAA7114 set " << id;
        EXPECT_EQ(k7118[id], Call(SPCI_OP_TABLE_LENGTH, 1, id).r[0]) << "SAA7118 set " << id;
    }
    // Hand-picked pairs of the SAA7118 sets: {set, index, subaddress, value}.
    struct {
        // The index counts pairs from 0 and leaves out the address byte. Set 7 has 317 bytes and
        // so 158 pairs, which makes index 157 its last one.
        unsigned long set, index, sub, value;
    } pairs[] = {
        {0, 2, 0x03, 0x30}, // the SAA7118's analog set-up
        {0, 22, 0x17, 0x58},
        {0, 25, 0x30, 0xBC}, // 0x1A-0x1F left out
        {1, 25, 0x1A, 0x00}, // ...but not by the tuner sets
        {2, 1, 0x02, 0xD0},  // S-Video on the SAA7118
        {6, 2, 0x03, 0x33},  // playback NTSC
        {7, 157, 0x88, 0xF0}, // the port value again at the end
    };
    for (auto& p : pairs) {
        // The first argument picks the chip, 1 for the SAA7118. r[0] says that the pair exists;
        // r[1] and r[2] are its subaddress and value.
        SpciTestResult r = Call(SPCI_OP_TABLE_PAIR, 1, p.set, p.index);
        EXPECT_EQ(1u, r.r[0]);
        EXPECT_EQ(p.sub, r.r[1]) << "set " << p.set << " pair " << p.index;
        EXPECT_EQ(p.value, r.r[2]) << "set " << p.set << " pair " << p.index;
    }
}

TEST_F(SpciChipsTest, PalSVideoWritesItsSetTheClockTheEncoderAndTheRegistry)
{
    // Code 1 selects 48 kHz. It has to be stored before the source is set, because the clock bytes
    // checked below are chosen during that call.
    WriteDword(settings_.Key(), "Audio SampleFreq", 1);
    ASSERT_EQ(0u, InitDecoder());
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_STANDARD, kPalG).r[0]);
    // PAL G goes in as 64 and is held as plain PAL, 16. The registry has its own code for PAL, 1,
    // and both keys receive it.
    EXPECT_EQ(kPal, Call(SPCI_OP_DMSD_MEMBERS).r[2]);
    EXPECT_EQ(1u, ReadDword(settings_.Key(), "VideoStandard"));
    EXPECT_EQ(1u, ReadDword(parameters_, "VideoStandard"));

    // Setting the standard has already written to the chips. Without this the counts below would
    // include those transfers as well.
    card_->Bus().ClearLog();
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_SOURCE, kSVideo).r[0]);
    std::vector<I2C_LOG_ENTRY> decoder = To(0x42);
    // This path sends the clock as three separate two-byte writes to 0x34, 0x35 and 0x36. They
    // must follow the set, which carries clock values of its own and would otherwise overwrite
    // them.
    ASSERT_EQ(170u + 3u, decoder.size()) << "the set's 170 pairs, then the audio clock";
    std::vector<unsigned char> set = TableBytes(decoder, 0, 170);
    ASSERT_EQ(341u, set.size());
    // Hand-checked bytes of the PAL S-Video set: input, sync, chroma, the repeated port value.
    EXPECT_EQ(0x42, set[0]);
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x01, 0x02, 0xC7}), std::vector<unsigned char>(set.begin() + 1, set.begin() + 5));
    EXPECT_EQ(0xA4, card_->Decoder().Reg(0x06));
    EXPECT_EQ(0x81, card_->Decoder().Reg(0x0E));
    EXPECT_EQ(0x00, card_->Decoder().Reg(0x92));
    EXPECT_EQ((std::vector<unsigned char>{0x88, 0xF0}), std::vector<unsigned char>(set.end() - 2, set.end()));
    // 48 kHz on the 48 kHz crystal.
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xCE}), decoder[170].written);
    EXPECT_EQ((std::vector<unsigned char>{0x35, 0xFB}), decoder[171].written);
    EXPECT_EQ((std::vector<unsigned char>{0x36, 0x30}), decoder[172].written);
    // The encoder takes the standard, then the source: its PAL set twice, at the Bt860's address.
    std::vector<I2C_LOG_ENTRY> encoder = To(0x8A);
    // One SET_SOURCE call reaches the encoder twice, 186 writes in all. A change that drops either
    // step shows up here as 93.
    ASSERT_EQ(2u * 93u, encoder.size());
    EXPECT_EQ(0xC0, card_->VideoEncoder().Reg(0x04));
    EXPECT_EQ(0x2A, card_->VideoEncoder().Reg(0x29));
    EXPECT_EQ(2u, ReadDword(settings_.Key(), "VideoSource"));
    EXPECT_EQ(2u, ReadDword(parameters_, "VideoSource"));
    SpciTestResult source = Call(SPCI_OP_DMSD_GET_SOURCE);
    EXPECT_EQ(kSVideo, source.r[1]);
}

TEST_F(SpciChipsTest, LockedDecoderTakesTheStandardFromThePicture)
{
    WriteDword(parameters_, "VideoStandard", 1); // says PAL; the composite input's 525 lines win
    // The stored source is taken over even though the stored standard is overruled by the picture.
    WriteDword(parameters_, "VideoSource", 1);
    ASSERT_EQ(0u, InitDecoder());
    SpciTestResult members = Call(SPCI_OP_DMSD_MEMBERS);
    EXPECT_EQ(kTuner, members.r[1]);
    EXPECT_EQ(kNtsc, members.r[2]);
    EXPECT_EQ(0xC5, card_->Decoder().Reg(0x02)) << "the NTSC tuner set";
    // Only the device key was seeded, so finding the value here shows that initialisation copies
    // the source into the settings key.
    EXPECT_EQ(1u, ReadDword(settings_.Key(), "VideoSource"));
    // The tuner sets switch the board's sound to the tuner; the others back to the line input.
    EXPECT_EQ(0x1000u, Call(SPCI_OP_DMSD_GET_AUDIO).r[1]);
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_SOURCE, kComposite).r[0]);
    EXPECT_EQ(0x1001u, Call(SPCI_OP_DMSD_GET_AUDIO).r[1]);
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_AUDIO, 0x1000).r[0]);
    EXPECT_EQ(0x10, card_->Decoder().Reg(0x85));
    // 0x1000 and 0x1001 are the accepted sound inputs in this test; the next value up is refused
    // with 3, just like source 4 below.
    EXPECT_EQ(3u, Call(SPCI_OP_DMSD_SET_AUDIO, 0x1002).r[0]);
    EXPECT_EQ(3u, Call(SPCI_OP_DMSD_SET_SOURCE, 4).r[0]);
    // 0x30 is 0x10 and 0x20 together. A standard has to be one choice, so a combination is refused
    // rather than reduced to one of its bits.
    EXPECT_EQ(3u, Call(SPCI_OP_DMSD_SET_STANDARD, 0x30).r[0]) << "two PAL bits at once";
    SpciTestResult device = Call(SPCI_OP_DMSD_DEVICE_ID);
    EXPECT_EQ(4u, device.r[1]);
    SpciTestResult lines = Call(SPCI_OP_DMSD_IS525);
    EXPECT_EQ(525u, lines.r[1]);
    EXPECT_EQ(kNtsc, Call(SPCI_OP_DMSD_GET_STANDARD).r[1]);
}

TEST_F(SpciChipsUnlockedTest, UnlockedDecoderTakesTheStandardFromTheDeviceKey)
{
    WriteDword(parameters_, "VideoStandard", 1);
    WriteDword(parameters_, "VideoSource", 2);
    ASSERT_EQ(0u, InitDecoder());
    SpciTestResult members = Call(SPCI_OP_DMSD_MEMBERS);
    // The stored 2 becomes source 3, the reverse of the translation made when S-Video is selected
    // and recorded.
    EXPECT_EQ(kSVideo, members.r[1]);
    EXPECT_EQ(kPal, members.r[2]);
    EXPECT_EQ(0xC7, card_->Decoder().Reg(0x02));
    EXPECT_EQ(0x81, card_->Decoder().Reg(0x0E)) << "the PAL S-Video set";
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_HLOCK).r[1]);
    EXPECT_EQ(kPal, Call(SPCI_OP_DMSD_GET_STANDARD).r[1]) << "no lock: the device key decides";
}

TEST_F(SpciChipsTest, PictureControlsReachTheirRegisters)
{
    ASSERT_EQ(0u, InitDecoder());
    // The upper half of this register belongs to other settings. Starting from 0xA5 shows that
    // control 4 replaces the low 4 bits and keeps the 0xA0.
    card_->Decoder().SetReg(0x09, 0xA5);
    struct {
        int control;
        unsigned long value;
        unsigned char sub, expected; // hand-worked register value
        // Control 4 stores an eighth of its value in 4 bits. 64 gives 8, so the register becomes
        // 0xA8 and reads back as 64; 255 ends as the largest field, 15, so it becomes 0xAF and
        // reads back as 15 * 8 = 120. The other controls keep the whole byte.
        unsigned long readBack;
    } cases[] = {
        {0, 200, 0x0A, 200, 200}, {1, 70, 0x0B, 70, 70},     {2, 5, 0x0D, 5, 5},
        {3, 90, 0x0C, 90, 90},    {4, 64, 0x09, 0xA8, 64},   {4, 255, 0x09, 0xAF, 120},
    };
    for (auto& c : cases) {
        EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_COLOR, c.control, c.value).r[0]) << c.control;
        EXPECT_EQ(c.expected, card_->Decoder().Reg(c.sub)) << "control " << c.control << " = " << c.value;
        SpciTestResult r = Call(SPCI_OP_DMSD_GET_COLOR, c.control);
        EXPECT_EQ(0u, r.r[0]);
        EXPECT_EQ(c.readBack, r.r[1]) << c.control;
    }
    // Controls run from 0 to 4, so 5 is the first one refused. Controls 2 and 3 are not in
    // register order: they sit at 0x0D and 0x0C.
    EXPECT_EQ(3u, Call(SPCI_OP_DMSD_SET_COLOR, 5, 1).r[0]);
    EXPECT_EQ(3u, Call(SPCI_OP_DMSD_SET_COLOR, 0, 256).r[0]) << "a value past the register's byte";
}

TEST_F(SpciChipsTest, AudioClockFollowsTheSampleRateAndTheCrystal)
{
    struct {
        // Code 1 is 48 kHz, and the others follow from the ratio of the clock words, read low byte
        // first. 0x2D00F2 is 0.91875 of 0x30FBCE, as 44.1 is of 48, so code 0 is 44.1 kHz;
        // 0x20A7DF is two thirds of it, so code 2 is 32 kHz.
        DWORD freq;
        bool crystal48k;
        unsigned char clock[3]; // 0x34-0x36 after the set
    } cases[] = {
        {0, true, {0xF2, 0x00, 0x2D}}, {2, true, {0xDF, 0xA7, 0x20}}, {1, false, {0xDD, 0xFF, 0x3F}},
        {3, true, {0xCD, 0xCC, 0x3A}}, // no such rate: the set's own values stay
    };
    for (auto& c : cases) {
        WriteDword(settings_.Key(), "Audio SampleFreq", c.freq);
        // The crystal is given when the decoder is opened, so each round opens and initialises it
        // again. That also empties the log for the check at the end of the loop.
        ASSERT_EQ(0u, InitDecoder(true, c.crystal48k));
        EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_SOURCE, kComposite).r[0]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.clock[i], card_->Decoder().Reg(0x34 + i)) << "freq " << c.freq << " byte " << i;
        if (c.freq == 3) {
            // Register values alone would not reveal a clock write that repeated the set's own
            // bytes, so the log has to show that the set's last pair is also the last transfer to
            // the decoder.
            std::vector<I2C_LOG_ENTRY> decoder = To(0x42);
            ASSERT_FALSE(decoder.empty());
            EXPECT_EQ(0xEF, decoder.back().written[0]) << "nothing after the set's last pair";
        }
    }
}

TEST_F(SpciChipsTest, PlaybackReloadWritesThePlaybackSetAndCorrectsTheEncoder)
{
    ASSERT_EQ(0u, InitDecoder());
    // Argument 0 loads the playback set and 1 returns to capture.
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_RELOAD, 0).r[0]);
    EXPECT_EQ(0xCE, card_->Decoder().Reg(0x08)) << "the NTSC playback set";
    // The whole log is used here instead of one chip's part, because the point is the order across
    // chips: the encoder's correction has to come after everything else.
    std::vector<I2C_LOG_ENTRY> log = card_->Bus().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0x8A, log.back().address);
    EXPECT_EQ((std::vector<unsigned char>{0x1A, 0x84}), log.back().written) << "the encoder's correction last";
    card_->Bus().ClearLog();
    // Changed before the return to capture, so the reload has to bring back the user's 99 and not
    // a default.
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_COLOR, 0, 99).r[0]);
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_RELOAD, 1).r[0]);
    EXPECT_EQ(0xE8, card_->Decoder().Reg(0x08)) << "back to the capture set";
    EXPECT_EQ(99, card_->Decoder().Reg(0x0A)) << "the picture controls again";
}

TEST_F(SpciChipsSaa7118Test, Saa7118BoardTakesItsOwnSetsAndTheSaa7121)
{
    ASSERT_EQ(0u, InitDecoder(false));
    EXPECT_EQ(6u, Call(SPCI_OP_DMSD_DEVICE_ID).r[1]);
    // InitDecoder returns only the status, so initialisation is called once more to see r[1],
    // which tells which encoder was found. It writes the sets again, hence the second ClearLog.
    EXPECT_EQ(1u, Call(SPCI_OP_DMSD_INIT, 0, 0).r[1]) << "the probe found the SAA7121";
    card_->Bus().ClearLog();
    EXPECT_EQ(0u, Call(SPCI_OP_DMSD_SET_SOURCE, kComposite).r[0]);
    std::vector<I2C_LOG_ENTRY> decoder = To(0x42);
    ASSERT_EQ(157u + 3u, decoder.size()) << "the set's 157 pairs (315 bytes), then the audio clock";
    EXPECT_EQ(315u, TableBytes(decoder, 0, 157).size());
    EXPECT_EQ(0x30, card_->Decoder().Reg(0x03));
    std::vector<I2C_LOG_ENTRY> encoder = To(0x8C);
    EXPECT_EQ(2u * 79u, encoder.size()) << "the SAA7121's set, for the standard and for the source";
    // Once the SAA7121 has answered, nothing may go to the Bt860's address.
    EXPECT_TRUE(To(0x8A).empty());
    EXPECT_EQ(0x1F, card_->VideoEncoder().Reg(0x63)) << "the NTSC subcarrier";
}

TEST_F(SpciChipsTest, EncoderWithoutSaa7121LoadsTheBt860)
{
    Call(SPCI_OP_DENC_OPEN);
    SpciTestResult init = Call(SPCI_OP_DENC_INIT);
    EXPECT_EQ(0u, init.r[0]);
    EXPECT_EQ(0u, init.r[1]);
    // The SAA7121 is looked for first, with a single transfer. Its missing acknowledgement makes
    // the driver fall back to the Bt860, and the initialisation still succeeds.
    std::vector<I2C_LOG_ENTRY> probe = To(0x8C);
    ASSERT_EQ(1u, probe.size());
    EXPECT_EQ(I2C_NACK_ADDRESS, probe[0].result);
    EXPECT_EQ(93u, To(0x8A).size());
    card_->Bus().ClearLog();
    EXPECT_EQ(0u, Call(SPCI_OP_DENC_SET_STANDARD, kNtsc).r[0]);
    EXPECT_EQ(0u, Call(SPCI_OP_DENC_SET_STANDARD, kPal).r[0]);
    std::vector<I2C_LOG_ENTRY> encoder = To(0x8A);
    ASSERT_EQ(2u * 93u, encoder.size());
    // NTSC to PAL changes only the PAL rows (18 of them).
    int changed = 0;
    // Row i of the NTSC load is compared with row i of the PAL load, 93 entries later. This works
    // only because both loads have the same length and order, which the size check above secures.
    for (size_t i = 0; i < 93; ++i)
        changed += encoder[i].written != encoder[93 + i].written;
    EXPECT_EQ(18, changed);
    EXPECT_EQ(3u, Call(SPCI_OP_DENC_SET_SOURCE, 0).r[0]);
    // The refused value must leave no trace: the standard read back at the end is still the PAL
    // set before it.
    EXPECT_EQ(3u, Call(SPCI_OP_DENC_SET_STANDARD, 2).r[0]);
    EXPECT_EQ(0u, Call(SPCI_OP_DENC_SET_SOURCE, kSVideo).r[0]);
    SpciTestResult got = Call(SPCI_OP_DENC_GET);
    EXPECT_EQ(kSVideo, got.r[1]);
    EXPECT_EQ(kPal, got.r[2]);
}

TEST_F(SpciChipsTest, TunerTakesItsDividerAndControlWordAndLocks)
{
    Call(SPCI_OP_TUNER_OPEN);
    EXPECT_EQ(3u, Call(SPCI_OP_TUNER_FREQUENCY, 55250000).r[0]) << "before initialisation";
    EXPECT_TRUE(To(0xC0).empty());
    EXPECT_EQ(0u, Call(SPCI_OP_TUNER_INIT, 1, 0, 45750000).r[0]);
    // The divider is the channel plus the intermediate frequency in steps of 62.5 kHz: (55250000 +
    // 45750000) / 62500 = 1616, or 0x0650. The tuner gets it high byte first, followed by the
    // control word 0x8EA0.
    EXPECT_EQ(0u, Call(SPCI_OP_TUNER_FREQUENCY, 55250000).r[0]);
    std::vector<I2C_LOG_ENTRY> tuner = To(0xC0);
    ASSERT_EQ(2u, tuner.size());
    EXPECT_EQ((std::vector<unsigned char>{0x60}), tuner[0].written);
    EXPECT_EQ((std::vector<unsigned char>{0x06, 0x50, 0x8E, 0xA0}), tuner[1].written) << "1616, low band";
    EXPECT_EQ(1616, card_->Tuner().Divider());
    EXPECT_TRUE(card_->Tuner().Reception().locked);
    SpciTestResult pll = Call(SPCI_OP_TUNER_PLL);
    EXPECT_EQ(0u, pll.r[0]);
    EXPECT_EQ(0u, pll.r[2]) << "locked";
    EXPECT_EQ(0u, pll.r[1]) << "centred";
    // A divider past 15 bits would reach the tuner as a control byte: refused, nothing sent.
    card_->Bus().ClearLog();
    // The true sum gives a divider of 69451, far above 32767. Added in 32 bits it would wrap to
    // 45749999 and give 731, which looks valid, so the refusal also guards against overflow.
    EXPECT_EQ(3u, Call(SPCI_OP_TUNER_FREQUENCY, 0xFFFFFFFF).r[0]);
    EXPECT_TRUE(To(0xC0).empty());
    EXPECT_EQ(1616, card_->Tuner().Divider());
}

TEST_F(SpciChipsTest, TunerBandsByDivider)
{
    Call(SPCI_OP_TUNER_OPEN);
    struct {
        // Each band includes its upper limit: 3248 is still low and 7952 still middle. With the
        // 45.75 MHz intermediate frequency these are channels at 157.25 and 451.25 MHz. The two
        // tuner kinds share the limits and differ only in the low byte of the word.
        unsigned long fm1236, divider, code;
    } cases[] = {
        {1, 3248, 0x8EA0}, {1, 3249, 0x8E90}, {1, 7952, 0x8E90}, {1, 7953, 0x8E30},
        {0, 3248, 0x8E01}, {0, 7952, 0x8E02}, {0, 7953, 0x8E08},
    };
    for (auto& c : cases) {
        Call(SPCI_OP_TUNER_INIT, c.fm1236, 0, 45750000);
        EXPECT_EQ(c.code, Call(SPCI_OP_TUNER_CODE, c.divider).r[0]) << c.fm1236 << " " << c.divider;
    }
}

TEST_F(SpciChipsNoTunerTest, SilentTunerFailsTheFrequency)
{
    Call(SPCI_OP_TUNER_OPEN);
    Call(SPCI_OP_TUNER_INIT, 1, 0, 45750000);
    EXPECT_EQ(2u, Call(SPCI_OP_TUNER_FREQUENCY, 55250000).r[0]);
    // The model's divider is still 0, so the failed transfer left nothing behind in the tuner.
    EXPECT_EQ(0, card_->Tuner().Divider());
    EXPECT_EQ(2u, Call(SPCI_OP_TUNER_PLL).r[0]);
}

TEST_F(SpciChipsNoDecoderTest, SilentDecoderFailsItsOperations)
{
    Call(SPCI_OP_DMSD_OPEN, 1);
    // Set by hand, since InitDecoder is not used here. TearDown then also checks that terminating
    // succeeds with a decoder that does not answer.
    decoderOpen_ = true;
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_INIT, 1, 0).r[0]);
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_SET_STANDARD, kNtsc).r[0]);
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_SET_SOURCE, kComposite).r[0]);
    // Control 4 keeps half of the old register value, so it depends on a read that fails here as
    // well.
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_SET_COLOR, 4, 64).r[0]);
    SpciTestResult color = Call(SPCI_OP_DMSD_GET_COLOR, 0);
    EXPECT_EQ(2u, color.r[0]);
    EXPECT_EQ(0u, color.r[1]) << "no leftover of the I2C buffer as a register value";
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_GET_STANDARD).r[0]);
    EXPECT_EQ(2u, Call(SPCI_OP_DMSD_HLOCK).r[0]);
    // ReadDword gives 0xDEAD for a value that is absent. Neither the failed initialisation nor the
    // failed source change may store a source.
    EXPECT_EQ(0xDEADu, ReadDword(settings_.Key(), "VideoSource")) << "nothing recorded";
}

} // namespace
