// The bridge's I2C master and DEBI port alone, on a card clock that moves only when the test moves it: when
// each slot reaches the bus, aborts, bytes without a start, words refused while one runs; DEBI status bits,
// uploads that wait for a running transfer, errors and blocks without host memory. And the core's side of it:
// engine results never overwrite what the host wrote and has not uploaded.
#include "card/saa7146.h"
#include "card/saa7146debi.h"
#include "card/saa7146i2c.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace {

class EngineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ScenarioBuiltIn(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        bridge.reset(new Saa7146Bridge(*card));
        i2c.reset(new Saa7146I2cEngine(*bridge));
        debi.reset(new Saa7146DebiEngine(*bridge));
        debi->SetTarget(&target);
    }
    void TearDown() override
    {
        debi.reset();
        i2c.reset();
        bridge.reset();
        if (card)
            card->Release();
    }

    void Upload(ULONG bits) { bridge->Write(MC2, 4, bits << 16 | bits); }
    void Word(ULONG word)
    {
        bridge->Write(I2C_TRANSFER, 4, word);
        Upload(MC2_UPLOAD_I2C);
    }
    void Status(ULONG status)
    {
        bridge->Write(I2C_STATUS, 4, status);
        Upload(MC2_UPLOAD_I2C);
    }
    void Debi(ULONG command, ULONG ad = 0)
    {
        bridge->Write(DEBI_AD, 4, ad);
        bridge->Write(DEBI_COMMAND, 4, command);
        Upload(MC2_UPLOAD_DEBI);
    }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardModel* card = nullptr;
    std::unique_ptr<Saa7146Bridge> bridge;
    std::unique_ptr<Saa7146I2cEngine> i2c;
    std::unique_ptr<Saa7146DebiEngine> debi;
    Saa7146DebiTestTarget target;
};

// At 320 PCI clocks a bit (33 MHz) a bit takes 9.697 us: the START slot (10 bits) has gone after 96.97 us, the
// CONT slot (9 bits) at 184.2 us, the STOP slot (10 bits) at 281.2 us; each reaches the bus then.
TEST_F(EngineTest, SlotsReachTheBusWhenTheirBitsHaveGone)
{
    Status(0x600);
    Word(0x420A5CE4); // the decoder, subaddress 0x0A, 0x5C; START CONT STOP
    EXPECT_EQ(0x420A5CE5u, bridge->Read(I2C_TRANSFER, 4)) << "busy";
    EXPECT_EQ(0x601u, bridge->Read(I2C_STATUS, 4));
    struct {
        LONGLONG at;  // 100-ns units after the upload
        ULONG slots;  // carried out by then
    } steps[] = {{969, 0}, {970, 1}, {1842, 1}, {1843, 2}, {2812, 2}, {2813, 3}};
    for (auto& s : steps) {
        clock.Set(s.at);
        EXPECT_EQ(s.slots, i2c->Counters().slots) << s.at;
    }
    EXPECT_EQ(0x420A5CE4u, bridge->Read(I2C_TRANSFER, 4)) << "done, no error";
    EXPECT_EQ(0x600u, bridge->Read(I2C_STATUS, 4));
    EXPECT_EQ(0x5C, card->Decoder().Reg(0x0A));
    std::vector<I2C_LOG_ENTRY> bus = card->Bus().Log();
    ASSERT_EQ(1u, bus.size());
    EXPECT_EQ((std::vector<BYTE>{0x0A, 0x5C}), bus[0].written);
}

TEST_F(EngineTest, I2cFaultsAbortAndRefusals)
{
    Status(0x000); // 120 clocks a bit
    // A data byte with no start condition before it.
    Word(0x11000080);
    clock.Advance(1000);
    EXPECT_EQ(0x11000082u, bridge->Read(I2C_TRANSFER, 4));
    EXPECT_EQ(I2C_STATUS_SPERR | I2C_STATUS_ERR, bridge->Read(I2C_STATUS, 4));
    EXPECT_TRUE(card->Bus().Log().empty());
    // The host's clock write clears the error.
    Status(0x000);
    EXPECT_EQ(0u, bridge->Read(I2C_STATUS, 4));

    // An abort in the middle of a word: the transaction ends on the bus, the word is left in error.
    Word(0x420A11E8);
    clock.Advance(400); // the START slot (363.6 ns x 10) has gone, the CONT one not yet
    Status(0x080);
    EXPECT_EQ(0x420A11EAu, bridge->Read(I2C_TRANSFER, 4));
    EXPECT_EQ(0x080u, bridge->Read(I2C_STATUS, 4));
    std::vector<I2C_LOG_ENTRY> bus = card->Bus().Log();
    ASSERT_EQ(1u, bus.size());
    EXPECT_TRUE(bus[0].written.empty());
    EXPECT_EQ(1u, i2c->Counters().aborts);

    // A word uploaded while another runs is not started.
    Status(0x000);
    Word(0x420A11E8);
    Word(0x43000090);
    EXPECT_EQ(1u, i2c->Counters().refused);
    clock.Advance(100000);
    Word(0x223344A4); // the first word's transaction is still open: these go on from it
    clock.Advance(100000);
    EXPECT_EQ(0u, bridge->Read(I2C_STATUS, 4));
    bus = card->Bus().Log();
    ASSERT_EQ(2u, bus.size());
    EXPECT_EQ((std::vector<BYTE>{0x0A, 0x11, 0x22, 0x33, 0x44}), bus[1].written);
}

TEST_F(EngineTest, DebiTransfersHoldTheirUploadsUntilTheyEnd)
{
    target.SetAnswer(100, 0);
    Debi(0x0004000A, 0xABCD); // two bytes to port 10
    EXPECT_EQ(PSR_DEBI_BUSY, bridge->Read(PSR, 4) & PSR_DEBI_BUSY);
    // The next command waits for the upload: MC2 reads its bit 0 until the first transfer has ended.
    Debi(0x0005000A);
    EXPECT_EQ(0u, bridge->Read(MC2, 4) & MC2_UPLOAD_DEBI);
    EXPECT_EQ(0x0004000Au, bridge->Active(DEBI_COMMAND));
    clock.Advance(100);
    EXPECT_EQ(MC2_UPLOAD_DEBI, bridge->Read(MC2, 4) & MC2_UPLOAD_DEBI);
    EXPECT_EQ(0x0005000Au, bridge->Active(DEBI_COMMAND));
    EXPECT_EQ(ISR_DEBI_DONE, bridge->Read(ISR, 4) & ISR_DEBI_DONE);
    EXPECT_EQ(PSR_DEBI_BUSY, bridge->Read(PSR, 4) & PSR_DEBI_BUSY) << "the read runs";
    clock.Advance(100);
    EXPECT_EQ(0u, bridge->Read(PSR, 4) & PSR_DEBI_BUSY);
    EXPECT_EQ(0xABCDu, bridge->Read(DEBI_AD, 4));
    EXPECT_EQ(0xABCD, target.Port(10));

    // An error: SSR and ISR bit 18, and PSR bit 19 stays up; the next transfer clears the error.
    target.SetAnswer(10, SSR_DEBI_ERROR | 0x00400000);
    bridge->Write(ISR, 4, 0xFFFFFFFF);
    Debi(0x00050010);
    clock.Advance(10);
    EXPECT_EQ(SSR_DEBI_ERROR | 0x00400000u, bridge->Read(SSR, 4));
    EXPECT_EQ(ISR_DEBI_ERROR, bridge->Read(ISR, 4));
    EXPECT_EQ(PSR_DEBI_BUSY, bridge->Read(PSR, 4) & PSR_DEBI_BUSY);
    target.SetAnswer(10, 0);
    Debi(0x00050010);
    EXPECT_EQ(0u, bridge->Read(SSR, 4));

    // Empty commands and an upload without a new command (the DEBI burst byte's) start nothing; a block command
    // with no host memory behind the bridge fails at once.
    clock.Advance(10);
    bridge->Write(PCI_BT_V1 + 3, 1, 0x0F);
    Upload(MC2_UPLOAD_DEBI);
    Debi(0x00408000);
    Debi(0x00000010);
    EXPECT_EQ(0u, bridge->Read(PSR, 4) & PSR_DEBI_BUSY);
    Saa7146DebiCounters counters = debi->Counters();
    EXPECT_EQ(4u, counters.transfers);
    EXPECT_EQ(3u, counters.done);
    EXPECT_EQ(1u, counters.failed);
    EXPECT_EQ(0u, counters.blocks);
    EXPECT_EQ(1u, counters.blockFaults);
    EXPECT_EQ(5u, debi->Log().size());
}

// Nobody on the DEBI bus: the transfer never ends.
TEST_F(EngineTest, DebiWithoutATargetNeverEnds)
{
    debi->SetTarget(nullptr);
    Debi(0x00050002);
    clock.Advance(10000000);
    EXPECT_TRUE(debi->Busy());
    std::vector<Saa7146DebiLogEntry> log = debi->Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(DEBI_RUNNING, log[0].result);
}

// An engine's result lands in the register; bytes the host wrote and has not uploaded stay for their upload.
TEST_F(EngineTest, EngineResultsKeepTheHostsPendingWrite)
{
    bridge->Write(DEBI_AD, 4, 0x5555);
    bridge->SetEngineRegister(DEBI_AD, 0x1234);
    EXPECT_EQ(0x1234u, bridge->Active(DEBI_AD));
    EXPECT_EQ(0x5555u, bridge->Shadow(DEBI_AD));
    EXPECT_EQ(MC2_UPLOAD_DEBI, bridge->PendingUploads());
    bridge->Write(MC2, 4, 0x00020002);
    EXPECT_EQ(0x5555u, bridge->Active(DEBI_AD));
}

} // namespace
