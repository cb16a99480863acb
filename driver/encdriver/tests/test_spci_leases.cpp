// The I2C and GPIO providers other kernel drivers use: leases and their take-over on the card's clock, an
// outside client's byte-by-byte sequences as they reach the bus, GPIO pins, and the bus shared by the
// providers, the driver's transfers and the chip drivers on several threads at once.
#include "spcihwtest.h"

#include <atomic>
#include <thread>

namespace {

using LeaseTest = SpciHwTest;

TEST_F(LeaseTest, AnActiveLeaseHoldsForASecondThenMayBeTakenOver)
{
    SpciHwResult first = I2cOpen(true);
    ASSERT_EQ(0u, first.r[0]);
    unsigned long cookie = first.i2c.cookie;
    ASSERT_NE(0u, cookie);
    EXPECT_EQ(103000u, first.i2c.clockRate) << "the master's divided clock: 33 MHz / 320";
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cStatus).r[0]);

    Advance(500);
    SpciHwResult early = I2cOpen(true);
    EXPECT_EQ(kStatusInvalidHandle, early.r[0]);
    EXPECT_EQ(0u, early.i2c.cookie);

    Advance(600);
    SpciHwResult late = I2cOpen(true);
    ASSERT_EQ(0u, late.r[0]) << "1.1 s idle: taken over";
    ASSERT_NE(0u, late.i2c.cookie);
    EXPECT_NE(cookie, late.i2c.cookie);

    SpciHwResult old = I2cAccess(cookie, kI2cStatus);
    EXPECT_EQ(kStatusInvalidHandle, old.r[0]);
    EXPECT_EQ((unsigned long)kI2cError, old.i2c.status) << "the old client learns its lease was taken over";
    EXPECT_EQ(0u, I2cAccess(late.i2c.cookie, kI2cStatus).r[0]);

    // Closing: the taken-over cookie is told so; the current one frees the lease; a stranger's is refused.
    SpciHwResult closeOld = I2cOpen(false, cookie);
    EXPECT_EQ(kStatusInvalidHandle, closeOld.r[0]);
    EXPECT_EQ((unsigned long)kI2cError, closeOld.i2c.status);
    SpciHwResult closeNew = I2cOpen(false, late.i2c.cookie);
    EXPECT_EQ(0u, closeNew.r[0]);
    EXPECT_EQ(0u, closeNew.i2c.cookie);
    SpciHwResult stranger = I2cOpen(false, 0x1234);
    EXPECT_EQ(kStatusInvalidHandle, stranger.r[0]);
    EXPECT_EQ(0u, stranger.i2c.cookie);
    EXPECT_EQ(0u, stranger.i2c.status);
    EXPECT_EQ(0u, I2cOpen(true).r[0]) << "a freed lease opens at once";
}

TEST_F(LeaseTest, ACookieIsNeverZero)
{
    // The system time's low half is 0 at this moment: the cookie would read as "no lease".
    KsHostSetSystemTimeBase(0x0000000500000000LL - clock_.Now());
    SpciHwResult opened = I2cOpen(true);
    FILETIME real;
    GetSystemTimeAsFileTime(&real);
    KsHostSetSystemTimeBase(((long long)real.dwHighDateTime << 32) | real.dwLowDateTime);
    ASSERT_EQ(0u, opened.r[0]);
    EXPECT_NE(0u, opened.i2c.cookie);
    EXPECT_EQ(0u, I2cAccess(opened.i2c.cookie, kI2cStatus).r[0]);
    EXPECT_EQ(kStatusInvalidHandle, I2cOpen(true).r[0]) << "the lease is held";
}

// A card with a device at 7-bit 0x61 (the remote receiver's register file moved there).
class OutsideClientTest : public LeaseTest
{
  protected:
    OutsideClientTest() { scenarioText_ = "[Card]\nRemoteI2C=0xC2\n"; }
};

TEST_F(OutsideClientTest, AnOutsideWriteSequenceIsOneTransferToItsDevice)
{
    unsigned long cookie = I2cOpen(true).i2c.cookie;
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cWrite, 0xC2, kI2cStart, 100000).r[0]);
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cWrite, 0x06).r[0]);
    // The driver's own transfer between two of the client's calls names another device on the same master.
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0A, 0x81}));
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cWrite, 0x50).r[0]);
    SpciHwResult last = I2cAccess(cookie, kI2cWrite, 0x8E, kI2cStop);
    EXPECT_EQ(0u, last.r[0]);
    EXPECT_EQ(0u, last.i2c.status);

    std::vector<I2C_LOG_ENTRY> log = BusLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0x42, log[0].address);
    EXPECT_EQ(0xC2, log[1].address) << "7-bit 0x61";
    EXPECT_EQ(Bytes({0x06, 0x50, 0x8E}), log[1].written);
    EXPECT_FALSE(log[1].combined);
    EXPECT_EQ(I2C_OK, log[1].result);
    EXPECT_EQ(68000u, Hw(HW_OP_GET_I2C_CONTROL).r[1]) << "the start's 100 kHz, as the master divides it";
}

TEST_F(LeaseTest, AReadAfterHeldBytesIsOneCombinedTransfer)
{
    unsigned long cookie = I2cOpen(true).i2c.cookie;
    I2cAccess(cookie, kI2cWrite, 0x42, kI2cStart);
    I2cAccess(cookie, kI2cWrite, 0x0B);
    EXPECT_TRUE(BusLog().empty()) << "held until the read";
    SpciHwResult read = I2cAccess(cookie, kI2cRead, 0, kI2cStop);
    EXPECT_EQ(0u, read.r[0]);
    EXPECT_EQ(0u, read.i2c.status);
    EXPECT_EQ(card_->Decoder().Reg(0x0B), read.i2c.data);

    // The held byte went with it: the next read is a plain one, byte by byte until the stop.
    card_->Decoder().SetReg(0x0C, 0x5A);
    card_->Decoder().SetReg(0x0D, 0xA5);
    SpciHwResult first = I2cAccess(cookie, kI2cRead);
    SpciHwResult second = I2cAccess(cookie, kI2cRead, 0, kI2cStop);
    EXPECT_EQ(0x5Au, first.i2c.data);
    EXPECT_EQ(0xA5u, second.i2c.data);

    std::vector<I2C_LOG_ENTRY> log = BusLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_TRUE(log[0].combined);
    EXPECT_EQ(Bytes({0x0B}), log[0].written);
    EXPECT_EQ(1u, log[0].read.size());
    EXPECT_FALSE(log[1].combined);
    EXPECT_TRUE(log[1].written.empty());
    EXPECT_EQ(Bytes({0x5A, 0xA5}), log[1].read);
}

TEST_F(LeaseTest, AReadSequenceTheDriverInterruptsAddressesItsDeviceAgain)
{
    unsigned long cookie = I2cOpen(true).i2c.cookie;
    I2cAccess(cookie, kI2cWrite, 0x42, kI2cStart);
    I2cAccess(cookie, kI2cWrite, 0x0A, kI2cStop);
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cRead).i2c.status);
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0C, 0x33}));
    SpciHwResult after = I2cAccess(cookie, kI2cRead, 0, kI2cStop);
    EXPECT_EQ(0u, after.r[0]);
    EXPECT_EQ(0u, after.i2c.status) << "a byte with no start before it would be refused by the bridge";
    EXPECT_EQ(0x33u, card_->Decoder().Reg(0x0C));
}

TEST_F(LeaseTest, RequestsTheProviderDoesNotKnowAreRefused)
{
    unsigned long cookie = I2cOpen(true).i2c.cookie;
    struct Case {
        unsigned long command, flags, result;
    } cases[] = {
        {0, 0, kStatusNotSupported},
        {3, 0, kStatusInvalidParameter},
        {kI2cWrite, 0x08, kStatusInvalidParameter},
        {kI2cRead, kI2cStart, kStatusInvalidParameter},
        {kI2cRead, 0x04, kStatusInvalidParameter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, I2cAccess(cookie, c.command, 0x42, c.flags).r[0]) << c.command << "/" << c.flags;
    EXPECT_EQ(kStatusInvalidHandle, I2cAccess(cookie + 1, kI2cStatus).r[0]);
    EXPECT_EQ(kStatusInvalidHandle, I2cAccess(0, kI2cStatus).r[0]);
    EXPECT_TRUE(BusLog().empty());

    // Status reports what the master saw fail; reset gives it its clock again.
    card_->Bus().SetFault(0x20, I2C_FAULT_NO_ACK);
    I2cAccess(cookie, kI2cWrite, 0x20, kI2cStart);
    EXPECT_EQ((unsigned long)kI2cError, I2cAccess(cookie, kI2cWrite, 0x00, kI2cStop).i2c.status);
    EXPECT_EQ((unsigned long)kI2cError, I2cAccess(cookie, kI2cStatus).i2c.status);
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cStatus).i2c.status) << "reported once";
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cReset).r[0]);
    EXPECT_EQ(68000u, Hw(HW_OP_GET_I2C_CONTROL).r[1]) << "a reset keeps the clock";
}

TEST_F(LeaseTest, TheDriverWorksBesideAnActiveClientAndTakesAnIdleLeaseOver)
{
    unsigned long cookie = I2cOpen(true).i2c.cookie;
    Advance(900);
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0A, 0x90}));
    EXPECT_EQ(0x90, card_->Decoder().Reg(0x0A));
    // The driver's transfer counts as the lease's use: still no outside take-over.
    Advance(900);
    EXPECT_EQ(kStatusInvalidHandle, I2cOpen(true).r[0]);
    EXPECT_EQ(0u, I2cAccess(cookie, kI2cStatus).r[0]) << "the client keeps its lease";

    Advance(1100);
    EXPECT_EQ(0u, WriteI2C(0x42, {0x0A, 0x91}));
    SpciHwResult old = I2cAccess(cookie, kI2cStatus);
    EXPECT_EQ(kStatusInvalidHandle, old.r[0]) << "the driver took the idle lease over";
    EXPECT_EQ((unsigned long)kI2cError, old.i2c.status);
    EXPECT_EQ(0u, I2cOpen(true).r[0]) << "and gave it back";
}

TEST_F(LeaseTest, GpioPinsThroughTheProvider)
{
    EXPECT_EQ(0u, Hw(HW_OP_WRITE_GPIO, {0x0B, 0x01}).r[0]);
    ASSERT_EQ(0x40004050u, card_->Gpio().Ctrl());
    unsigned long cookie = GpioLease();
    ASSERT_NE(0u, cookie);
    EXPECT_EQ(kStatusInvalidHandle, Gpio(HW_OP_GPIO_OPEN, {kGpioOpen}, 0, 0, false, 1).r[0]) << "held";

    SpciHwGpioRecord write = {kGpioWrite, 1, cookie, 0, 1};
    SpciHwResult written = Gpio(HW_OP_GPIO_ACCESS, write, 0x04, 0x04);
    EXPECT_EQ(0u, written.r[0]);
    EXPECT_EQ(0u, written.gpio.status);
    EXPECT_EQ(0x40504050u, card_->Gpio().Ctrl()) << "only byte 2 changes";

    SpciHwGpioRecord twoBytes = {kGpioWrite, 1, cookie, 0, 2};
    SpciHwResult refused = Gpio(HW_OP_GPIO_ACCESS, twoBytes, 0x01, 0x00);
    EXPECT_EQ(kStatusNotSupported, refused.r[0]);
    EXPECT_EQ((unsigned long)kGpioError, refused.gpio.status);
    SpciHwGpioRecord otherFlags = {kGpioWrite, 0, cookie, 0, 1};
    EXPECT_EQ(kStatusNotSupported, Gpio(HW_OP_GPIO_ACCESS, otherFlags, 0x01).r[0]);
    SpciHwGpioRecord query = {kGpioQuery, 1, cookie, 0, 1};
    EXPECT_EQ(kStatusNotSupported, Gpio(HW_OP_GPIO_ACCESS, query, 0x01).r[0]);
    EXPECT_EQ(0x40504050u, card_->Gpio().Ctrl());

    // A read makes the masked pins inputs and samples them; with a completion routine the answer is "pending",
    // the work done all the same.
    card_->Gpio().SetInputs(0x0A);
    SpciHwGpioRecord read = {kGpioRead, 1, cookie, 0, 1};
    SpciHwResult sampled = Gpio(HW_OP_GPIO_ACCESS, read, 0x03, 0xFF, true);
    EXPECT_EQ(0u, sampled.r[0]);
    EXPECT_EQ((unsigned long)kGpioPending, sampled.gpio.status);
    EXPECT_EQ(0x02u, sampled.r[1]);
    EXPECT_EQ(0x40500000u, card_->Gpio().Ctrl());

    SpciHwGpioRecord stale = {kGpioWrite, 1, cookie + 1, 0, 1};
    EXPECT_EQ(kStatusInvalidHandle, Gpio(HW_OP_GPIO_ACCESS, stale, 0x01, 0x01).r[0]);
    SpciHwGpioRecord close = {kGpioClose, 0, cookie};
    EXPECT_EQ(0u, Gpio(HW_OP_GPIO_OPEN, close, 0, 0, false, 0).r[0]);
    SpciHwGpioRecord closeWithOpenFlag = {kGpioClose, 0, cookie};
    EXPECT_EQ(kStatusInvalidParameter, Gpio(HW_OP_GPIO_OPEN, closeWithOpenFlag, 0, 0, false, 1).r[0]);
    EXPECT_EQ(kStatusNotSupported, Gpio(HW_OP_GPIO_OPEN, {kGpioQuery}, 0, 0, false, 1).r[0]);
}

TEST_F(LeaseTest, WithoutAHardwareObjectTheProvidersRefuse)
{
    EXPECT_EQ(0u, Hw(HW_OP_DELETE).r[1]);
    EXPECT_EQ(kStatusInvalidParameter, I2cOpen(true).r[0]);
    EXPECT_EQ(kStatusInvalidParameter, I2cAccess(1, kI2cStatus).r[0]);
    EXPECT_EQ(kStatusInvalidParameter, Gpio(HW_OP_GPIO_OPEN, {kGpioOpen}, 0, 0, false, 1).r[0]);
    EXPECT_EQ(kStatusInvalidParameter, Gpio(HW_OP_GPIO_ACCESS, {kGpioWrite, 1, 1, 0, 1}, 1, 1).r[0]);
}

// Property requests of the peripheral kind and a chip driver's tuning, from two threads at once: every
// transfer on the bus is whole, so every chip register holds what one of them wrote.
TEST_F(LeaseTest, TransfersFromTwoThreadsNeverMix)
{
    const unsigned long kIfHz = 45750000;
    ASSERT_EQ(0u, Hw(HW_OP_TUNER_INIT, {1, 0, kIfHz}).r[1]);
    KsClassSetMode(class_, KS_CLASS_CONCURRENT);
    card_->Bus().ClearLog();

    // The peripheral side writes four decoder registers with one value per round, and a tuning word of its
    // own; the tuner driver alternates between two channels.
    const int kRounds = 40;
    const std::vector<unsigned char> ownTuning = {0x0C, 0x35, 0x8E, 0x02};
    const unsigned long channels[2] = {55250000, 211250000};
    std::atomic<unsigned long> failures(0);
    DWORD incompleteBefore = card_->Tuner().IncompleteWrites();
    std::thread peripheral([&] {
        for (int i = 0; i < kRounds; ++i) {
            unsigned long v = 0x10 + i;
            failures += WriteI2C(0x42, {0x0A, v, v, v, v}) != 0;
            failures += WriteI2C(0xC0, {ownTuning[0], ownTuning[1], ownTuning[2], ownTuning[3]}) != 0;
        }
    });
    std::thread tuner([&] {
        for (int i = 0; i < kRounds; ++i)
            failures += Hw(HW_OP_TUNER_FREQUENCY, {channels[i % 2]}).r[1] != 0;
    });
    peripheral.join();
    tuner.join();
    KsClassSetMode(class_, KS_CLASS_SERIAL);
    EXPECT_EQ(0u, failures.load());

    unsigned char last = (unsigned char)(0x10 + kRounds - 1);
    for (unsigned char reg = 0x0A; reg <= 0x0D; ++reg)
        EXPECT_EQ(last, card_->Decoder().Reg(reg)) << "register " << (int)reg;
    EXPECT_EQ((DWORD)kRounds, card_->Tuner().IncompleteWrites() - incompleteBefore)
        << "only the tuner driver's one-byte preambles leave a pair open";

    // Each tuning word the tuner took is one writer's: its divider with that writer's control and band bytes.
    std::vector<std::vector<unsigned char>> words = {ownTuning};
    for (unsigned long hz : channels) {
        unsigned long divider = (hz + kIfHz) / 62500;
        words.push_back({(unsigned char)(divider >> 8), (unsigned char)divider, 0, 0});
    }
    size_t tuned = 0;
    for (const I2C_LOG_ENTRY& e : BusLog()) {
        EXPECT_EQ(I2C_OK, e.result) << I2cLogLine(e);
        if (e.address == 0x42) {
            ASSERT_EQ(5u, e.written.size()) << I2cLogLine(e);
            EXPECT_EQ(e.written[1], e.written[4]) << I2cLogLine(e);
            continue;
        }
        ASSERT_EQ(0xC0, e.address) << I2cLogLine(e);
        if (e.written.size() == 1) {
            EXPECT_EQ(0x60, e.written[0]);
            continue;
        }
        ASSERT_EQ(4u, e.written.size()) << I2cLogLine(e);
        bool known = e.written == ownTuning;
        for (size_t w = 1; w < words.size(); ++w)
            known = known || (e.written[0] == words[w][0] && e.written[1] == words[w][1]);
        EXPECT_TRUE(known) << I2cLogLine(e);
        ++tuned;
    }
    EXPECT_EQ(2u * kRounds, tuned);
    bool whole = card_->Tuner().Divider() == ((ownTuning[0] << 8) | ownTuning[1]) &&
                 card_->Tuner().ControlByte() == ownTuning[2] && card_->Tuner().BandByte() == ownTuning[3];
    for (size_t w = 1; w < words.size() && !whole; ++w)
        whole = card_->Tuner().Divider() == ((words[w][0] << 8) | words[w][1]);
    EXPECT_TRUE(whole) << "divider " << card_->Tuner().Divider();
}

} // namespace
