// The bridge's interrupt through the driver: the service routine kshost's interrupt thread calls, the status
// ring, the DPC and the handler table, on the bridge model's ISR, IER and interrupt line.
#include "spcitest.h"

#include <thread>

using namespace saa7146;

namespace {

typedef std::vector<std::pair<unsigned long, unsigned long>> CallList;

const unsigned long kKindFunction = 1; // a handler that is a plain function

TEST_F(SpciTest, HandlersOfOneSourceRunInRegistrationOrderWithTheWholeStatus)
{
    ULONG first = Call(SPCI_OP_REGISTER_FUNCTION, 0x1, 0).r[0];
    ULONG object = Call(SPCI_OP_REGISTER_OBJECT, 0x1, 0).r[0];
    ULONG other = Call(SPCI_OP_REGISTER_FUNCTION, 0x2, 1).r[0];
    EXPECT_EQ(1u, first);
    EXPECT_EQ(2u, object);
    EXPECT_EQ(3u, other);
    EXPECT_EQ(0x3u, bridge_->Peek(IER));

    Fire(0x1 | 0x20); // 0x20 is nobody's: it rides along in the status word but is not acknowledged
    EXPECT_EQ((CallList{{0, 0x21}, {10, 0x21}}), Calls());
    EXPECT_EQ(0x20u, bridge_->Peek(ISR));
    bridge_->ClearInterrupt(0x20);

    // Unregistering one handler of the source leaves it enabled for the other.
    Call(SPCI_OP_CLEAR_CALLS);
    EXPECT_EQ(1u, Call(SPCI_OP_UNREGISTER, first).r[0]);
    EXPECT_EQ(0x3u, bridge_->Peek(IER));
    Fire(0x1);
    EXPECT_EQ((CallList{{10, 0x1}}), Calls());

    // Its owner deleted after the unregistration: the source is disabled and the object never called again.
    Call(SPCI_OP_CLEAR_CALLS);
    EXPECT_EQ(1u, Call(SPCI_OP_DELETE_OBJECT, 0, object).r[0]);
    EXPECT_EQ(0x2u, bridge_->Peek(IER));
    Fire(0x1 | 0x2);
    EXPECT_EQ((CallList{{1, 0x3}}), Calls());
    EXPECT_EQ(0u, Call(SPCI_OP_UNREGISTER, first).r[0]) << "an id is removed once";
    bridge_->ClearInterrupt(0x1);
}

TEST_F(SpciTest, HandlerTableHoldsThirtyTwoAndNeverReusesAnId)
{
    // Refusals that take no slot and no id.
    EXPECT_EQ(0u, Call(SPCI_OP_REGISTER_RING0, 0x1, 0, kKindFunction).r[0]) << "null target";
    EXPECT_EQ(0u, Call(SPCI_OP_REGISTER_RING0, 0x1, 1, 3).r[0]) << "kind 3";
    EXPECT_EQ(0u, Call(SPCI_OP_REGISTER_RING0, 0x1, 1, 0).r[0]) << "kind 0";
    EXPECT_EQ(1u, Call(SPCI_OP_REGISTER_RING0, 0x1, 1, kKindFunction).r[0]);
    for (ULONG i = 2; i <= 32; ++i)
        EXPECT_EQ(i, Call(SPCI_OP_REGISTER_FUNCTION, 1ul << (i - 1), i % 3).r[0]);
    EXPECT_EQ(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x4, 0).r[0]) << "the 33rd";
    EXPECT_EQ(0u, Call(SPCI_OP_REGISTER_OBJECT, 0x4, 1).r[0]) << "the 33rd, an object";
    EXPECT_EQ(1u, Call(SPCI_OP_UNREGISTER, 5).r[0]);
    EXPECT_EQ(33u, Call(SPCI_OP_REGISTER_FUNCTION, 0x10, 0).r[0]);
    EXPECT_EQ(0xFFFFFFFFu, bridge_->Peek(IER));
}

// Enabling a source first clears the status it left while disabled; disabling clears its status and its IER
// bit; each answers the enabled mask after, respectively before, the change.
TEST_F(SpciTest, EnablingClearsStaleStatusAndDisablingRestoresIer)
{
    bridge_->RaiseInterrupt(0x10);
    bridge_->ClearLog();
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x10, 0).r[0]);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_EQ(3u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_READ, IER, 4, 0)) << Show(log);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, ISR, 4, 0x10)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, IER, 4, 0x10)) << Show(log);
    EXPECT_FALSE(bridge_->InterruptLine());
    EXPECT_TRUE(KsHostWaitIdle(5000));
    EXPECT_TRUE(Calls().empty());

    EXPECT_EQ(0x110u, Call(SPCI_OP_ENABLE_IRQ, 0x100).r[0]);
    EXPECT_EQ(0x110u, bridge_->Peek(IER));
    bridge_->ClearLog();
    EXPECT_EQ(0x110u, Call(SPCI_OP_DISABLE_IRQ, 0x100).r[0]);
    log = Accesses();
    ASSERT_EQ(3u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_WRITE, ISR, 4, 0x100)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, IER, 4, 0x10)) << Show(log);
    EXPECT_EQ(0x10u, Call(SPCI_OP_INFO).r[3]);
}

// A status word whose sources this driver did not enable (another function on the line): not claimed, ISR
// untouched.
TEST_F(SpciTest, StatusOfSourcesNotEnabledIsNotClaimed)
{
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x1, 0).r[0]);
    bridge_->Write(IER, 4, bridge_->Peek(IER) | 0x200);
    bridge_->ClearLog();
    SpciTestState before = State();
    bridge_->RaiseInterrupt(0x200);
    EXPECT_TRUE(WaitFor([&] { return State().interrupts > before.interrupts; }));
    EXPECT_TRUE(KsHostWaitIdle(5000));
    SpciTestState after = State();
    EXPECT_EQ(before.claimed, after.claimed);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_FALSE(log.empty());
    for (const Saa7146LogEntry& entry : log)
        EXPECT_TRUE(SameAccess(entry, SAA_LOG_READ, ISR, 4, 0x200)) << Show(log);
    EXPECT_EQ(0x200u, bridge_->Peek(ISR));
    EXPECT_TRUE(Calls().empty());
    bridge_->Write(IER, 4, 0x1);
    bridge_->ClearInterrupt(0x200);
}

// Bit 30, the bridge's own error, stops RPS engine 0 and the HPS video DMA from the service routine itself.
TEST_F(SpciTest, BridgeErrorStopsRps0AndTheHpsDma)
{
    bridge_->Write(MC1, 4, 0x12401240);
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x1, 0).r[0]);
    bridge_->ClearLog();
    Fire(ISR_BRIDGE_ERROR | 0x1);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_EQ(3u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_READ, ISR, 4, 0x40000001)) << Show(log);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, MC1, 4, 0x10400000)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, ISR, 4, 0x1)) << Show(log);
    EXPECT_EQ(0x0200u, bridge_->Peek(MC1));
    EXPECT_EQ((CallList{{0, 0x40000001}}), Calls());
    bridge_->ClearInterrupt(ISR_BRIDGE_ERROR);
}

// 150 interrupts while the DPC is held inside a handler: the ring keeps the first 100 that found room, the
// other 50 are counted as lost, and the DPC hands each kept status to the handler exactly once, in order.
TEST_F(SpciTest, BurstBeyondTheRingDispatchesEachKeptEntryOnce)
{
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x1, 0).r[0]);
    Call(SPCI_OP_HOLD_NEXT);
    bridge_->RaiseInterrupt(0x1);
    ASSERT_TRUE(WaitFor([&] { return State().holding != 0; }));
    // Bits 8-15 (nobody's) number the interrupts.
    for (ULONG n = 1; n <= 150; ++n) {
        bridge_->ClearInterrupt(0xFF00);
        bridge_->RaiseInterrupt(0x1 | n << 8);
        ASSERT_TRUE(WaitFor([&] { return !(bridge_->Peek(ISR) & 0x1); })) << "interrupt " << n;
    }
    SpciTestResult info = Call(SPCI_OP_INFO);
    EXPECT_EQ(100u, info.r[4]) << "high-water mark";
    EXPECT_EQ(50u, info.r[5]) << "lost";
    Call(SPCI_OP_RELEASE);
    EXPECT_TRUE(WaitFor([&] { return State().holding == 0; }));
    EXPECT_TRUE(KsHostWaitIdle(5000));
    CallList expected{{0, 0x1}};
    for (ULONG n = 1; n <= 100; ++n)
        expected.push_back({0, 0x1 | n << 8});
    EXPECT_EQ(expected, Calls());

    // The ring goes on from where it stopped.
    Call(SPCI_OP_CLEAR_CALLS);
    bridge_->ClearInterrupt(0xFF00);
    Fire(0x1 | 0xAB00);
    EXPECT_EQ((CallList{{0, 0xAB01}}), Calls());
    bridge_->ClearInterrupt(0xFF00);
}

// The DPC is inside a handler when another thread unregisters it: the unregistration returns only after the
// handler did, so the handler's owner may be deleted at once.
TEST_F(SpciTest, UnregisterWaitsForTheHandlerTheDpcIsInside)
{
    KsClassSetMode(class_, KS_CLASS_CONCURRENT);
    ULONG id = Call(SPCI_OP_REGISTER_FUNCTION, 0x1, 0).r[0];
    Call(SPCI_OP_HOLD_NEXT);
    bridge_->RaiseInterrupt(0x1);
    ASSERT_TRUE(WaitFor([&] { return State().holding != 0; }));
    ULONG removed = 0;
    std::thread unregister([&] { removed = Call(SPCI_OP_UNREGISTER, id).r[0]; });
    EXPECT_TRUE(WaitFor([&] { return State().unregistering != 0; }));
    // While the handler is held, the unregistration does not come back.
    EXPECT_FALSE(WaitFor([&] { return State().unregisterReturnedAt != 0; }, 200));
    Call(SPCI_OP_RELEASE);
    unregister.join();
    EXPECT_EQ(1u, removed);
    SpciTestState state = State();
    EXPECT_NE(0u, state.heldReturnedAt);
    EXPECT_LT(state.heldReturnedAt, state.unregisterReturnedAt);
    EXPECT_EQ(0u, bridge_->Peek(IER));
}

// A handler that unregisters itself from inside the DPC is not waited for (that would never end).
TEST_F(SpciTest, HandlerMayUnregisterItself)
{
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x4, 3).r[0]);
    ASSERT_NE(0u, Call(SPCI_OP_REGISTER_FUNCTION, 0x4, 1).r[0]);
    Fire(0x4);
    EXPECT_EQ((CallList{{3, 0x4}, {1, 0x4}}), Calls());
    Call(SPCI_OP_CLEAR_CALLS);
    Fire(0x4);
    EXPECT_EQ((CallList{{1, 0x4}}), Calls());
}

} // namespace
