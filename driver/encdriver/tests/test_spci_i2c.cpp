// The driver's I2C master under kshost on the bridge model, whose I2C engine runs every word on the card's bus:
// the packing of sequences into transfer words (seen in the register log), what the chips saw (the bus log and
// their registers), failed acknowledges, bit clocks and the time a word takes.
#include "spcichantest.h"

#include <vector>

using namespace saa7146;

namespace {

const unsigned long kDecoder = 0x21; // the SAA7114 at 8-bit address 0x42
const unsigned long kSoundDecoder = 0x58; // the TDA9874 at 0xB0

class SpciI2cTest : public SpciChannelTest
{
  protected:
    void Open(unsigned long slave)
    {
        Call(SPCI_OP_I2C_OPEN, slave);
        bridge_->ClearLog();
        card_->Bus().ClearLog();
    }

    // The transfer words the driver started: I2C_TRANSFER writes other than the empty ones, each followed by
    // the I2C upload.
    std::vector<unsigned long> Words()
    {
        std::vector<unsigned long> words;
        std::vector<Saa7146LogEntry> log = Accesses();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != SAA_LOG_WRITE || log[i].offset != I2C_TRANSFER || !log[i].value)
                continue;
            words.push_back(log[i].value);
            bool uploaded = i + 1 < log.size() && SameAccess(log[i + 1], SAA_LOG_WRITE, MC2, 4, 0x00010001);
            EXPECT_TRUE(uploaded) << Show(log);
        }
        return words;
    }

    std::vector<I2C_LOG_ENTRY> Bus() { return card_->Bus().Log(); }
};

TEST_F(SpciI2cTest, SequencesPackThreeBytesToAWord)
{
    Open(kDecoder);
    struct {
        const char* what;
        std::vector<unsigned long> bytes;
        std::vector<unsigned long> words; // hand-packed: bytes in bits 31-8, attributes START 3, CONT 2, STOP 1
    } cases[] = {
        {"two bytes, one word", {0x0A, 0x80}, {0x420A80E4}},
        {"five bytes, two words", {0x0A, 0x11, 0x22, 0x33, 0x44}, {0x420A11E8, 0x223344A4}},
        {"only the subaddress", {0x0B}, {0x420B00D0}},
    };
    for (auto& c : cases) {
        bridge_->ClearLog();
        card_->Bus().ClearLog();
        EXPECT_EQ(0u, CallWords(SPCI_OP_I2C_WRITE, c.bytes, (unsigned long)c.bytes.size()).r[0]) << c.what;
        EXPECT_EQ(c.words, Words()) << c.what << "\n" << Show(Accesses());
        std::vector<I2C_LOG_ENTRY> bus = Bus();
        ASSERT_EQ(1u, bus.size()) << c.what;
        EXPECT_EQ(0x42, bus[0].address);
        EXPECT_EQ(I2C_OK, bus[0].result);
        EXPECT_EQ(std::vector<BYTE>(c.bytes.begin(), c.bytes.end()), bus[0].written) << c.what;
    }
    // The decoder took the five bytes from its subaddress on.
    EXPECT_EQ(0x11, card_->Decoder().Reg(0x0A));
    EXPECT_EQ(0x44, card_->Decoder().Reg(0x0D));

    // A one-byte read from where the subaddress points: the caller's word rides in the slot and is replaced.
    bridge_->ClearLog();
    SpciTestResult read = CallWords(SPCI_OP_I2C_READ, {0x77}, 1);
    EXPECT_EQ(0u, read.r[0]);
    EXPECT_EQ(std::vector<unsigned long>{0x437700D0}, Words()) << Show(Accesses());
    EXPECT_EQ(0x22u, read.r[2]);
    EXPECT_EQ(0u, card_->Bus().Counters().addressNacks + card_->Bus().Counters().dataNacks);
}

// The decoder's version byte through a write of its subaddress, a repeated start and a read.
TEST_F(SpciI2cTest, CombinedSequenceReadsTheDecodersVersion)
{
    Open(kDecoder);
    SpciTestResult result = CallWords(SPCI_OP_I2C_COMBINED, {0x00, 0x00}, 1, 1);
    EXPECT_EQ(0u, result.r[0]);
    EXPECT_EQ((std::vector<unsigned long>{0x420043EC, 0x00000040}), Words()) << Show(Accesses());
    EXPECT_EQ(card_->Decoder().Reg(0x00), result.r[2]);
    EXPECT_EQ(0x10u, result.r[2]) << "the SAA7114's version";
    std::vector<I2C_LOG_ENTRY> bus = Bus();
    ASSERT_EQ(1u, bus.size());
    EXPECT_TRUE(bus[0].combined);
    EXPECT_EQ(std::vector<BYTE>{0x00}, bus[0].written);
    EXPECT_EQ(std::vector<BYTE>{0x10}, bus[0].read);
}

// The read address alone, then one byte a step: the transaction stays open on the bus across the words.
TEST_F(SpciI2cTest, PartReadsGoOnFromTheDeviceAddress)
{
    Open(kDecoder);
    EXPECT_EQ(0u, CallWords(SPCI_OP_I2C_WRITE, {0x0A, 0x5A, 0x6B, 0x7C}, 4).r[0]);
    EXPECT_EQ(0u, CallWords(SPCI_OP_I2C_WRITE, {0x0A}, 1).r[0]);
    card_->Bus().ClearLog();
    bridge_->ClearLog();
    EXPECT_EQ(0u, Call(SPCI_OP_I2C_DEV_ADDR).r[0]);
    SpciTestResult first = Call(SPCI_OP_I2C_READ_PART, 0, 0);
    SpciTestResult second = Call(SPCI_OP_I2C_READ_PART, 1, 0);
    EXPECT_TRUE(Bus().empty()) << "the transaction is still open";
    SpciTestResult last = Call(SPCI_OP_I2C_READ_PART, 2, 0);
    EXPECT_EQ(0u, first.r[0] | second.r[0] | last.r[0]);
    EXPECT_EQ(0x5Au, first.r[2]);
    EXPECT_EQ(0x6Bu, second.r[2]);
    EXPECT_EQ(0x7Cu, last.r[2]);
    EXPECT_EQ((std::vector<unsigned long>{0x430000C0, 0x00000080, 0x00000080, 0x00000040}), Words())
        << Show(Accesses());
    std::vector<I2C_LOG_ENTRY> bus = Bus();
    ASSERT_EQ(1u, bus.size());
    EXPECT_EQ((std::vector<BYTE>{0x5A, 0x6B, 0x7C}), bus[0].read);
}

// A chip that does not acknowledge its address (the scenario's NoAck): the sequence stops after that word,
// reports the failure, counts it once, and the master is clean for the next transaction.
class SpciI2cNoAckTest : public SpciI2cTest
{
  protected:
    SpciI2cNoAckTest() { scenarioText_ = "[Faults]\nNoAck=0xB0\n"; }
};

TEST_F(SpciI2cNoAckTest, MissingAcknowledgeStopsTheSequenceAndCountsOnce)
{
    Open(kSoundDecoder);
    unsigned long bits = CallWords(SPCI_OP_I2C_WRITE, {1, 2, 3, 4, 5}, 5).r[0];
    // The word failed (bit 0) with the address phase error of I2C_STATUS (bit 5).
    EXPECT_EQ(0x21u, bits);
    EXPECT_EQ(std::vector<unsigned long>{0xB00102E8}, Words()) << "the second word is never sent\n"
                                                               << Show(Accesses());
    EXPECT_EQ(1u, Call(SPCI_OP_I2C_ERRNO).r[0]);
    EXPECT_EQ(0u, Call(SPCI_OP_I2C_ERRNO).r[0]) << "reading the count resets it";
    std::vector<I2C_LOG_ENTRY> bus = Bus();
    ASSERT_EQ(1u, bus.size());
    EXPECT_EQ(0xB0, bus[0].address);
    EXPECT_EQ(I2C_NACK_ADDRESS, bus[0].result);
    EXPECT_EQ(1u, card_->Bus().ChipCounters(0xB0).nacks);
    // The engine was aborted and given its clock again.
    EXPECT_EQ(0x600u, bridge_->Peek(I2C_STATUS) & 0x77F);

    // A full word that fails hands its callers 0xFF; the words after it are never read.
    bridge_->ClearLog();
    SpciTestResult read = CallWords(SPCI_OP_I2C_READ, {0x11, 0x22, 0x33, 0x44}, 4);
    EXPECT_EQ(0x21u, read.r[0]);
    EXPECT_EQ(std::vector<unsigned long>{0xB11122E8}, Words()) << Show(Accesses());
    EXPECT_EQ(0xFFu, read.r[2]);
    EXPECT_EQ(0xFFu, read.r[3]);
    EXPECT_EQ(0x33u, read.r[4]);
    EXPECT_EQ(0x44u, read.r[5]);
    EXPECT_EQ(1u, Call(SPCI_OP_I2C_ERRNO).r[0]);

    // The next device answers as if nothing had happened.
    Call(SPCI_OP_I2C_SLAVE, kDecoder);
    EXPECT_EQ(0u, CallWords(SPCI_OP_I2C_WRITE, {0x0A, 0x42}, 2).r[0]);
    EXPECT_EQ(0x42, card_->Decoder().Reg(0x0A));
    EXPECT_EQ(0u, Call(SPCI_OP_I2C_ERRNO).r[0]);
}

// The fastest bit clock not above the rate asked for, worked out from the bridge's dividers of a 33 MHz clock;
// a rate no divider reaches (or 0, which a property request below 1 kHz gives) keeps the clock.
TEST_F(SpciI2cTest, BitRateTakesTheFastestClockNotAboveTheRate)
{
    Open(kDecoder);
    EXPECT_EQ(0x600u, bridge_->Active(I2C_STATUS) & 0x700) << "320 clocks a bit to begin with";
    EXPECT_EQ(103u, Call(SPCI_OP_I2C_GET_BITRATE).r[0]);
    struct {
        unsigned long mhz, khz;
        unsigned long selection; // I2C_STATUS bits 10-8 afterwards
        unsigned long rate;      // kHz the engine reports
    } cases[] = {
        {33, 100, 0x400, 68},  // 330 clocks wanted: 480
        {33, 400, 0x000, 275}, // 82: 120
        {33, 1, 0x000, 275},   // 33000: slower than 6400, unchanged
        {33, 0, 0x000, 275},   // unchanged, no division by zero
        {33, 10, 0x500, 5},    // 3300: 6400
        {33, 600, 0x300, 550}, // 55: 60
    };
    for (auto& c : cases) {
        bridge_->ClearLog();
        EXPECT_EQ(c.rate, Call(SPCI_OP_I2C_BITRATE, c.mhz, c.khz).r[0]) << c.khz;
        EXPECT_EQ(c.selection, bridge_->Active(I2C_STATUS) & 0x700) << c.khz;
        std::vector<Saa7146LogEntry> log = Accesses();
        ASSERT_EQ(3u, log.size()) << Show(log);
        EXPECT_TRUE(SameAccess(log[0], SAA_LOG_WRITE, I2C_TRANSFER, 4, 0)) << Show(log);
        EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, I2C_STATUS, 4, c.selection)) << Show(log);
        EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, MC2, 4, 0x00010001)) << Show(log);
    }
}

// A word is busy for its bits' time at the selected clock: a two-byte write is 29 bits (start, three bytes
// with their acknowledges, stop).
TEST_F(SpciI2cTest, WordTakesItsBitsTimeOnTheCardsClock)
{
    Open(kDecoder);
    struct {
        unsigned long khz;  // asked of SetBitRate at 33 MHz
        LONGLONG busy;      // 100-ns units: 29 bits x divider / 33 MHz, rounded up
    } cases[] = {
        {103, 2813},  // 320 clocks a bit: 281.2 us
        {6, 56243},   // 6400: 5.62 ms
    };
    for (auto& c : cases) {
        Call(SPCI_OP_I2C_BITRATE, 33, c.khz);
        bridge_->ClearLog();
        EXPECT_EQ(0u, CallWords(SPCI_OP_I2C_WRITE, {0x0A, 0x80}, 2).r[0]) << c.khz;
        LONGLONG started = -1, seen = -1;
        for (const Saa7146LogEntry& e : Accesses()) {
            if (started < 0 && SameAccess(e, SAA_LOG_WRITE, MC2, 4, 0x00010001))
                started = e.cardTime;
            if (started >= 0 && seen < 0 && e.kind == SAA_LOG_READ && e.offset == I2C_TRANSFER && !(e.value & 1))
                seen = e.cardTime;
        }
        ASSERT_GE(started, 0) << Show(Accesses());
        ASSERT_GE(seen, 0) << Show(Accesses());
        EXPECT_GE(seen - started, c.busy) << c.khz;
        EXPECT_LT(seen - started, c.busy + 40) << c.khz << ": polled every microsecond";
    }
}

} // namespace
