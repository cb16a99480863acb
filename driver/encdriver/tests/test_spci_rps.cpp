// RPS programs: the command words each entry builds, programs placed and run on the bridge's two RPS engines,
// the interrupts that come back (callbacks, a late event, a time-out) and an entry's registers reaching the
// bridge.
#include "spcirpstest.h"

namespace {

using namespace saa7146;

const unsigned long kRepeat = 1;
const unsigned long kNoLine = 0xFFFFFFFF;

struct WordCase {
    const char* name;
    unsigned long events, mode, line;
    unsigned long result;
    std::vector<unsigned long> words;
    unsigned long line_; // as the built entry keeps it
    unsigned long waits;  // the event word the pause waits on
};

// Each entry's words as the bridge's command format gives them (threshold writes in engine 0's form until the
// program is placed).
const WordCase kWordCases[] = {
    {"a field event", 0x800, 0, 0, 0, {0x20000800}, kNoLine, 0x800},
    {"a field and an HPS upload: the old upload event cleared first", 0x820, 0, 0, 0, {0x00000020, 0x20000820},
     kNoLine, 0x820},
    {"mode 1 clears nothing", 0x820, 1, 0, 0, {0x24000820}, kNoLine, 0x820},
    {"mode 2 clears both upload events", 0x124, 2, 0, 0, {0x00000020, 0x00000100, 0x28000124}, kNoLine, 0x124},
    {"line 100 of port A", 0x8800, 1, 100, 0, {0xC0000033, 0x1FFF, 100, 0x24008800}, 100, 0x8800},
    {"port A with its field flag", 0x4000000, 0, 0x123, 0, {0xC0000033, 0x1FFF, 0x1123, 0x20008000}, 0x123,
     0x8000},
    {"port B with its field flag, mode 3", 0x8002000, 3, 5, 0, {0xC0000033, 0x1FFF0000, 0x10050000, 0x2C012000}, 5,
     0x12000},
    {"port B, line cut to 12 bits", 0x10000, 0, 0x1FFF, 0, {0xC0000033, 0x1FFF0000, 0x0FFF0000, 0x20010000}, 0xFFF,
     0x10000},
    {"nothing to wait for", 0, 0, 0, 0, {}, kNoLine, 0},
    {"two line requests", 0x18000, 0, 1, 3, {}, 0, 0},
    {"a line request and its field form", 0x4008000, 0, 1, 3, {}, 0, 0},
};

TEST_F(SpciRpsTest, EntriesBuildTheirCommandWords)
{
    for (const WordCase& c : kWordCases) {
        Rps(RPS_OP_NEW, {0});
        SpciRpsResult added = Rps(RPS_OP_ADD, {0, kRepeat, c.events, c.mode, c.line});
        ASSERT_EQ(c.result, added.r[0]) << c.name;
        SpciRpsResult dump = Rps(RPS_OP_WORDS, {0, 0});
        if (c.result) {
            EXPECT_EQ(0u, dump.r[0]) << c.name << ": a refused entry is not in the list";
            continue;
        }
        EXPECT_EQ(1u, added.r[1]) << c.name << ": ids start at 1";
        ASSERT_EQ(1u, dump.r[0]) << c.name;
        EXPECT_EQ(c.words, std::vector<unsigned long>(dump.words, dump.words + dump.wordCount)) << c.name;
        EXPECT_EQ(c.line_, dump.r[1]) << c.name;
        EXPECT_EQ(c.waits, dump.r[2]) << c.name;
    }
    EXPECT_EQ(3u, Rps(RPS_OP_ADD, {0, 2, 0x800, 0, 0}).r[0]) << "only the repeating list";
    Rps(RPS_OP_DELETE, {0});
}

// Whatever allocation fails (the entry's block, the callback page, the list's element), the entry is refused
// with 1 and the list stays as it was; the same entry is taken once memory is there.
TEST_F(SpciRpsTest, AnEntryThatCannotHaveItsMemoryIsRefused)
{
    unsigned long refused = 0, taken = 0;
    for (long skip = 1; skip <= 6; ++skip) {
        Rps(RPS_OP_NEW, {0});
        KsHostFailAllocations(skip, 1);
        unsigned long result = Rps(RPS_OP_ADD, {0, kRepeat, 0x800, 0, 0, 1, 7}).r[0];
        KsHostFailAllocations(0, 0);
        SpciRpsResult dump = Rps(RPS_OP_WORDS, {0, 0});
        if (result == 0) {
            ++taken;
            EXPECT_EQ(1u, dump.r[0]) << "allocation " << skip;
            continue;
        }
        ++refused;
        EXPECT_EQ(1u, result) << "allocation " << skip;
        EXPECT_EQ(0u, dump.r[0]) << "allocation " << skip;
        EXPECT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x800, 0, 0, 1, 7}).r[0]) << "allocation " << skip;
        EXPECT_EQ(4u, Rps(RPS_OP_WORDS, {0, 0}).wordCount) << "allocation " << skip;
        EXPECT_EQ(0u, Rps(RPS_OP_WORDS, {0, 1}).r[0]) << "allocation " << skip;
    }
    EXPECT_GE(refused, 3u) << "the block, the callback page and the list element";
    EXPECT_GE(taken, 1u);
    Rps(RPS_OP_DELETE, {0});
}

// Callbacks take the first free slots: each stores MC1 into its slot, and one interrupt follows them. An
// entry's registers are written after its pause, then uploaded together.
TEST_F(SpciRpsTest, EntriesStoreIntoCallbackSlotsAndWriteTheirRegisters)
{
    Rps(RPS_OP_NEW, {0});
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x800, 0, 0, 2, 100}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x1000, 0, 0, 1, 200},
                      {{HPS_H_SCALE, 0xFFFFFFFF, 0x12345678}, {0x49, 0xFFFFFFFF, 0x0F}, {BRS_CTRL, 0x00FF0000, 0x120000}})
                  .r[0]);
    SpciRpsResult first = Rps(RPS_OP_WORDS, {0, 0});
    ASSERT_EQ(6u, first.wordCount);
    unsigned long slot0 = first.words[2];
    EXPECT_NE(0u, slot0);
    EXPECT_EQ(0u, slot0 % 4096) << "slot 0 starts the callback page";
    std::vector<unsigned long> expected = {0x20000800, 0xA000013F, slot0, 0xA000013F, slot0 + 16, 0x60000000};
    EXPECT_EQ(expected, std::vector<unsigned long>(first.words, first.words + first.wordCount));
    SpciRpsResult second = Rps(RPS_OP_WORDS, {0, 1});
    expected = {0x20001000,
                0x90000100 | (HPS_H_SCALE >> 2), 0x12345678,                         // a whole register
                0xC0000000 | (PCI_BT_V1 >> 2), 0x0000FF00, 0x00000F00,              // a byte of 0x48
                0xC0000000 | (BRS_CTRL >> 2), 0x00FF0000, 0x00120000,               // masked
                0x40000000 | MC2_UPLOAD_HPS_H | MC2_UPLOAD_DMA2 | MC2_UPLOAD_BRS, // their groups
                0xA000013F, slot0 + 32, 0x60000000};
    EXPECT_EQ(expected, std::vector<unsigned long>(second.words, second.words + second.wordCount));

    // Run: the registers reach the bridge when the engine passes the entry's pause.
    ASSERT_EQ(0u, Rps(RPS_OP_EXECUTE, {0}).r[0]);
    bridge_->ClearLog();
    rps_->SignalEvents(0x800);
    Settle();
    EXPECT_NE(0x12345678u, bridge_->Active(HPS_H_SCALE)) << "not before the field event";
    rps_->SignalEvents(0x1000);
    Settle();
    std::vector<Saa7146LogEntry> log = Accesses();
    auto wrote = [&](ULONG offset, int width, ULONG value) {
        for (const Saa7146LogEntry& e : log) {
            if (SameAccess(e, SAA_LOG_WRITE, offset, width, value))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(wrote(HPS_H_SCALE, 4, 0x12345678)) << Show(log);
    EXPECT_TRUE(wrote(0x49, 1, 0x0F)) << Show(log);
    EXPECT_TRUE(wrote(BRS_CTRL, 4, 0x00120000)) << Show(log);
    EXPECT_TRUE(wrote(MC2, 4, 0x01480148)) << Show(log);
    EXPECT_EQ(0x12345678u, bridge_->Active(HPS_H_SCALE));
    EXPECT_EQ(0x0F00u, bridge_->Active(PCI_BT_V1));
    EXPECT_EQ(0x00120000u, bridge_->Active(BRS_CTRL));
    EXPECT_EQ(0u, bridge_->PendingUploads());
    Rps(RPS_OP_DELETE, {0});
}

TEST_F(SpciRpsTest, TwoProgramsRunAtOnceAThirdFindsNoEngine)
{
    Rps(RPS_OP_NEW, {2});
    EXPECT_EQ(8u, Rps(RPS_OP_EXECUTE, {2}).r[0]) << "an empty program";
    for (unsigned long slot = 0; slot < 3; ++slot) {
        Rps(RPS_OP_NEW, {slot});
        ASSERT_EQ(0u, Rps(RPS_OP_ADD, {slot, kRepeat, 0x800ul << slot, 0, 0}).r[0]);
    }
    ASSERT_EQ(0u, Rps(RPS_OP_EXECUTE, {0}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_EXECUTE, {1}).r[0]);
    EXPECT_EQ(10u, Rps(RPS_OP_EXECUTE, {2}).r[0]);
    SpciRpsResult info[2] = {Rps(RPS_OP_INFO, {0}), Rps(RPS_OP_INFO, {1})};
    for (int engine = 0; engine < 2; ++engine) {
        unsigned long address = info[engine].r[1];
        EXPECT_EQ((unsigned long)engine, info[engine].r[0]);
        EXPECT_EQ(address, info[0].r[2 + engine]) << "the device's active word";
        EXPECT_EQ(address, bridge_->Active(engine ? RPS_ADDR1 : RPS_ADDR0));
        // The page register write, a no-operation, the entry, the jump back to it.
        const ULONG* program = (const ULONG*)KsHostPhysicalToVirtual(address, 24, 0);
        ASSERT_NE(nullptr, program);
        std::vector<ULONG> expected = {0x90000131ul + engine, 1, 0, 0x20000000ul | 0x800ul << engine, 0x80000000,
                                       address + 12};
        EXPECT_EQ(expected, std::vector<ULONG>(program, program + 6)) << engine;
        EXPECT_EQ(RPS_PAUSED, rps_->State(engine));
        EXPECT_EQ(address + 12, rps_->ProgramCounter(engine));
        EXPECT_EQ(1u, bridge_->Active(engine ? RPS_PAGE1 : RPS_PAGE0)) << "the program ran its first words";
    }
    EXPECT_EQ(0x3000u, bridge_->Active(MC1) & 0x3000);

    EXPECT_EQ(0u, Rps(RPS_OP_STOP, {0}).r[0]);
    EXPECT_EQ(0x2000u, bridge_->Active(MC1) & 0x3000);
    EXPECT_EQ(RPS_STOPPED, rps_->State(0));
    EXPECT_EQ(9u, Rps(RPS_OP_STOP, {0}).r[0]) << "nothing to stop";
    EXPECT_EQ(0u, Rps(RPS_OP_EXECUTE, {2}).r[0]) << "engine 0 is free again";
    EXPECT_EQ(0u, Rps(RPS_OP_INFO, {2}).r[0]);
    for (unsigned long slot = 0; slot < 3; ++slot)
        Rps(RPS_OP_DELETE, {slot});
    EXPECT_EQ(0u, bridge_->Active(MC1) & 0x3000) << "deleting a program stops its engine";
}

// Each interrupt calls the callbacks of the slots the program passed since the last one, and no other.
TEST_F(SpciRpsTest, CallbacksRunOnlyForSlotsTheProgramPassed)
{
    Rps(RPS_OP_NEW, {0});
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x800, 0, 0, 1, 100}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x1000, 0, 0, 1, 200}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_EXECUTE, {0}).r[0]);
    std::vector<unsigned long> calls;
    auto take = [&] {
        SpciRpsResult result = Rps(RPS_OP_CALLS, {0});
        calls.insert(calls.end(), result.calls, result.calls + result.callCount);
    };
    bridge_->RaiseInterrupt(kRpsInterruptBit[0]);
    Settle();
    take();
    EXPECT_TRUE(calls.empty()) << "no slot written yet";
    const unsigned long fields[] = {0x800, 0x1000, 0x800};
    for (unsigned long field : fields) {
        rps_->SignalEvents(field);
        Settle();
    }
    take();
    EXPECT_EQ((std::vector<unsigned long>{100, 200, 100}), calls);
    Rps(RPS_OP_DELETE, {0});
}

// A late event restarts the program at its first word; a time-out stops it for good and frees the engine.
TEST_F(SpciRpsTest, LateRestartsAndTimeOutStops)
{
    Rps(RPS_OP_NEW, {0});
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x800, 0, 0}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_ADD, {0, kRepeat, 0x1000, 0, 0}).r[0]);
    ASSERT_EQ(0u, Rps(RPS_OP_EXECUTE, {0}).r[0]);
    ULONG address = Rps(RPS_OP_INFO, {0}).r[1];
    rps_->SignalEvents(0x800);
    ASSERT_EQ(address + 16, rps_->ProgramCounter(0));
    rps_->ClearTrace();
    bridge_->ClearLog();

    rps_->InjectLate(0);
    Settle();
    EXPECT_EQ(address + 12, rps_->ProgramCounter(0)) << "back at the first entry's pause";
    std::vector<RpsStep> trace = rps_->Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(address, trace[0].address) << "restarted at the first word";
    std::vector<ULONG> mc1;
    for (const Saa7146LogEntry& e : Accesses()) {
        if (e.kind == SAA_LOG_WRITE && e.offset == MC1)
            mc1.push_back(e.value);
    }
    EXPECT_EQ((std::vector<ULONG>{0x10000000, 0x10001000}), mc1);

    rps_->InjectTimeout(0);
    Settle();
    SpciRpsResult info = Rps(RPS_OP_INFO, {0});
    EXPECT_EQ(0xFFFFFFFFu, info.r[0]) << "not running";
    EXPECT_EQ(0u, info.r[2]) << "engine 0 free";
    EXPECT_EQ(0u, bridge_->Active(MC1) & 0x1000);
    rps_->ClearTrace();
    rps_->SignalEvents(0x800 | 0x1000);
    EXPECT_TRUE(rps_->Trace().empty()) << "stopped for good";
    EXPECT_EQ(9u, Rps(RPS_OP_STOP, {0}).r[0]);
    EXPECT_EQ(0u, Rps(RPS_OP_EXECUTE, {0}).r[0]) << "and may be run again";
    Rps(RPS_OP_DELETE, {0});
}

} // namespace
