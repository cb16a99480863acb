// The driver's DEBI immediate transfers under kshost on the bridge model, with a logging device on the DEBI bus:
// the configuration word, 16-bit writes and reads, a device that reports an error, and one that never ends its
// cycle (the driver gives up after its time limit, also when the port will not even take the next command).
#include "spcichantest.h"

#include <vector>

using namespace saa7146;

namespace {

class SpciDebiTest : public SpciChannelTest
{
  protected:
    void SetUp() override
    {
        SpciChannelTest::SetUp();
        Call(SPCI_OP_DEBI_OPEN);
        // The MPEG ports' set-up: time-out 15, the flags for bits 19 and 17.
        Setup({15, 0, 0, 1, 1, 0, 0, 0});
        bridge_->ClearLog();
    }

    SpciTestResult Setup(const std::vector<long>& record)
    {
        std::vector<unsigned long> words(record.begin(), record.end());
        return CallWords(SPCI_OP_DEBI_SETUP, words, 1);
    }

    // A call and the card time it took.
    SpciTestResult Timed(LONGLONG* elapsed, unsigned long op, unsigned long a0, unsigned long a1,
                         unsigned long a2 = 0)
    {
        LONGLONG before = clock_.Now();
        SpciTestResult result = Call(op, a0, a1, a2);
        *elapsed = clock_.Now() - before;
        return result;
    }

    bool Wrote(unsigned long offset, unsigned long value)
    {
        for (const Saa7146LogEntry& e : Accesses()) {
            if (SameAccess(e, SAA_LOG_WRITE, offset, 4, value))
                return true;
        }
        return false;
    }
};

TEST_F(SpciDebiTest, SetupBuildsTheConfigurationWord)
{
    struct {
        std::vector<long> record; // timeout, swap, flags for bits 18, 17, 19, 28, 31, 30
        unsigned long config;     // worked out bit by bit
        long timeout;             // the record's timeout afterwards
    } cases[] = {
        {{15, 0, 0, 1, 1, 0, 0, 0}, 0x03CA0000, 15},
        {{15, 1, 0, 1, 1, 0, 0, 0}, 0x03DA0000, 15}, // the word the MPEG ports' RPS program writes
        {{20, 0, 0, 1, 1, 0, 0, 0}, 0x03CA0000, 15},
        {{-5, 0, 0, 1, 1, 0, 0, 0}, 0x000B0000, -1}, // no time-out: bit 16, the field 0
        {{3, 2, 1, 0, 0, 1, 1, 1}, 0xD0E40000, 3},
    };
    for (auto& c : cases) {
        SpciTestResult result = Setup(c.record);
        EXPECT_EQ(0u, result.r[0]);
        EXPECT_EQ(c.config, result.r[1]) << std::hex << c.config;
        EXPECT_EQ(c.timeout, (long)result.r[2]) << std::hex << c.config;
    }
    SpciTestResult none = Call(SPCI_OP_DEBI_SETUP, 0);
    EXPECT_EQ(1u, none.r[0]) << "no setup given";
    EXPECT_EQ(0xD0E40000u, none.r[1]) << "the configuration is kept";
    EXPECT_TRUE(Accesses().empty()) << "setting up touches no register";

    // A revision-0 bridge has no bits 28, 30 and 31.
    Stop();
    bridge_->SetRevision(0, 0);
    Start();
    Call(SPCI_OP_DEBI_OPEN);
    EXPECT_EQ(0u, Setup({15, 0, 0, 1, 1, 0, 0, 0}).r[0]);
    SpciTestResult refused = Setup({15, 0, 0, 1, 1, 1, 0, 0});
    EXPECT_EQ(9u, refused.r[0]);
    EXPECT_EQ(0x03CA0000u, refused.r[1]);
}

TEST_F(SpciDebiTest, WordsGoToThePortAndComeBack)
{
    EXPECT_EQ(0u, Call(SPCI_OP_DEBI_OUT16, 10, 0x1234, 1).r[0]);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_GE(log.size(), 4u);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_WRITE, DEBI_CONFIG, 4, 0x03CA0000)) << Show(log);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, DEBI_AD, 4, 0x1234)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, DEBI_COMMAND, 4, 0x0004000A)) << Show(log);
    EXPECT_TRUE(SameAccess(log[3], SAA_LOG_WRITE, MC2, 4, 0x00020002)) << Show(log);
    EXPECT_TRUE(Wrote(ISR, ISR_DEBI_DONE)) << "the done status is acknowledged\n" << Show(log);
    EXPECT_EQ(0x1234, debiTarget_.Port(10));

    bridge_->ClearLog();
    SpciTestResult in = Call(SPCI_OP_DEBI_IN16, 10, 1);
    EXPECT_EQ(0x1234u, in.r[0]);
    EXPECT_EQ(0u, in.r[1]);
    log = Accesses();
    ASSERT_GE(log.size(), 3u);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, DEBI_COMMAND, 4, 0x0005000A)) << Show(log);

    // The address is the command's low 16 bits: a larger one never turns the write into a read.
    bridge_->ClearLog();
    EXPECT_EQ(0u, Call(SPCI_OP_DEBI_OUT16, 0x1000C, 0x5678, 1).r[0]);
    EXPECT_TRUE(Wrote(DEBI_COMMAND, 0x0004000C)) << Show(Accesses());
    EXPECT_EQ(0x5678, debiTarget_.Port(12));

    // A write that does not wait, then a read: the read's command waits in the bridge until the write is done.
    debiTarget_.SetAnswer(50, 0);
    EXPECT_EQ(0u, Call(SPCI_OP_DEBI_OUT16, 4, 0xBEEF, 0).r[0]);
    EXPECT_EQ(0xBEEFu, Call(SPCI_OP_DEBI_IN16, 4, 1).r[0]);

    std::vector<Saa7146DebiLogEntry> debi = debi_->Log();
    ASSERT_EQ(5u, debi.size());
    EXPECT_FALSE(debi[0].read);
    EXPECT_EQ(0x1234u, debi[0].value);
    EXPECT_TRUE(debi[4].read);
    EXPECT_EQ(4, debi[4].address);
    EXPECT_EQ(0xBEEFu, debi[4].value);
    EXPECT_GE(debi[4].started, debi[3].ended) << "one transfer at a time";
    for (const Saa7146DebiLogEntry& e : debi) {
        EXPECT_EQ(DEBI_DONE, e.result);
        EXPECT_EQ(2u, e.count);
    }
}

// A device that reports an error: the read fails at once (SSR bit 21 is what flags bit 0 asks to hear of).
TEST_F(SpciDebiTest, ErrorOfTheDeviceFailsTheRead)
{
    debiTarget_.SetAnswer(5, SSR_DEBI_ERROR);
    LONGLONG elapsed = 0;
    SpciTestResult in = Timed(&elapsed, SPCI_OP_DEBI_IN16, 0x30, 1);
    EXPECT_EQ(0xFFFFFFFFu, in.r[0]);
    EXPECT_EQ(0u, in.r[1]) << "not a time-out";
    EXPECT_TRUE(Wrote(ISR, ISR_DEBI_ERROR)) << Show(Accesses());
    EXPECT_LT(elapsed, 100);
    std::vector<Saa7146DebiLogEntry> debi = debi_->Log();
    ASSERT_EQ(1u, debi.size());
    EXPECT_EQ(DEBI_FAILED, debi[0].result);
    EXPECT_EQ(SSR_DEBI_ERROR, debi[0].errorBits);

    // The next transfer starts without the old error.
    debiTarget_.SetAnswer(5, 0);
    debiTarget_.SetPort(0x30, 0x0102);
    EXPECT_EQ(0x0102u, Call(SPCI_OP_DEBI_IN16, 0x30, 1).r[0]);
}

// A device that never ends its cycle: the read gives up after 20 ms of card time with a time-out. The next
// command cannot even be uploaded while the port is stuck; that wait ends at the same limit.
TEST_F(SpciDebiTest, PortThatNeverFinishesTimesOut)
{
    debiTarget_.SetAnswer(kDebiNeverEnds, 0);
    LONGLONG elapsed = 0;
    SpciTestResult in = Timed(&elapsed, SPCI_OP_DEBI_IN16, 0x20, 1);
    EXPECT_EQ(0xFFFFFFFFu, in.r[0]);
    EXPECT_EQ(2u, in.r[1]);
    EXPECT_GE(elapsed, 200000);
    EXPECT_LT(elapsed, 200000 + 40);

    bridge_->ClearLog();
    in = Timed(&elapsed, SPCI_OP_DEBI_IN16, 0x22, 1);
    EXPECT_EQ(0xFFFFFFFFu, in.r[0]);
    EXPECT_EQ(2u, in.r[1]);
    EXPECT_GE(elapsed, 200000);
    EXPECT_LT(elapsed, 200000 + 40);
    for (const Saa7146LogEntry& e : Accesses())
        EXPECT_NE(PSR, e.offset) << "the upload never happened, so there is no transfer to wait for";
    EXPECT_EQ(1u, debiTarget_.Cycles().size());

    // A write that waits gives up the same way.
    EXPECT_EQ(2u, Timed(&elapsed, SPCI_OP_DEBI_OUT16, 0x24, 1, 1).r[0]);
    EXPECT_GE(elapsed, 200000);
    EXPECT_LT(elapsed, 200000 + 40);
}

} // namespace
