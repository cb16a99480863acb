// The bridge's RPS engines alone: programs in a stand-in host memory, started through MC1, their commands seen
// through the registers, the memory they store into, the interrupts they raise and their trace.
#include "card/saa7146rps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace {

const ULONG kBase = 0x00100000; // physical address of the stand-in memory
const ULONG kWords = 1024;

// One physically contiguous buffer; anything outside it is not host memory.
class Memory : public Saa7146Memory
{
  public:
    Memory() : words(kWords, 0) {}
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        if (physical < kBase || physical + length > kBase + 4 * kWords || physical + length < physical)
            return nullptr;
        return (BYTE*)words.data() + (physical - kBase);
    }
    ULONG& At(ULONG physical) { return words[(physical - kBase) / 4]; }
    std::vector<ULONG> words;
};

class RpsModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CARD_SCENARIO scenario;
        ScenarioBuiltIn(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        bridge.reset(new Saa7146Bridge(*card));
        bridge->SetMemory(&memory);
        rps.reset(new Saa7146Rps(*bridge));
    }
    void TearDown() override
    {
        rps.reset();
        bridge.reset();
        card->Release();
    }
    // The program at kBase, started on an engine.
    void Run(const std::vector<ULONG>& program, int engine = 0)
    {
        for (size_t i = 0; i < program.size(); ++i)
            memory.words[i] = program[i];
        bridge->Write(engine ? RPS_ADDR1 : RPS_ADDR0, 4, kBase);
        ULONG bit = kRpsRunBit[engine];
        bridge->Write(MC1, 4, bit << 16 | bit);
    }

    CardManualClock clock{false};
    CardModel* card = nullptr;
    Memory memory;
    std::unique_ptr<Saa7146Bridge> bridge;
    std::unique_ptr<Saa7146Rps> rps;
};

TEST_F(RpsModelTest, CommandsReachRegistersMemoryAndInterrupts)
{
    const ULONG store = kBase + 0x800;
    Run({
        0x90000200 | (HPS_CTRL >> 2), 0x11111111, 0x22222222, // HPS_CTRL and HPS_V_SCALE
        0xC0000000 | (BRS_CTRL >> 2), 0x0000FF00, 0x12345678, // BRS_CTRL bits 15-8 only
        0xC0000000 | (PCI_BT_V1 >> 2), 0x00FF0000, 0x00AB0000, // the third burst byte, reached as a byte
        0x40000000 | MC2_UPLOAD_HPS_V,                          // upload HPS_CTRL and HPS_V_SCALE
        0xA0000200 | (HPS_CTRL >> 2), store,                    // store both to memory
        0x60000000,                                             // interrupt
        0x50000000,                                             // stop
        0x90000100 | (BCS_CTRL >> 2), 0xDEADBEEF,               // never reached
    });
    EXPECT_EQ(0x11111111u, bridge->Active(HPS_CTRL));
    EXPECT_EQ(0x22222222u, bridge->Active(HPS_V_SCALE));
    EXPECT_EQ(0x00005600u, bridge->Shadow(BRS_CTRL));
    EXPECT_EQ(0x00AB0000u, bridge->Shadow(PCI_BT_V1));
    EXPECT_EQ(0u, bridge->Active(BRS_CTRL)) << "not uploaded";
    EXPECT_EQ(0u, bridge->Shadow(BCS_CTRL));
    EXPECT_EQ(0x11111111u, memory.At(store));
    EXPECT_EQ(0x22222222u, memory.At(store + 4));
    EXPECT_EQ(kRpsInterruptBit[0], bridge->Peek(ISR));
    EXPECT_EQ(RPS_HALTED, rps->State(0));
    EXPECT_EQ(0u, bridge->Counters().unexpectedWidth);
    EXPECT_EQ(1u, bridge->Counters().uploads[5]);
    std::vector<RpsStep> trace = rps->Trace();
    ASSERT_EQ(7u, trace.size());
    EXPECT_EQ(kBase, trace[0].address);
    EXPECT_EQ(0x50000000u, trace.back().command);
}

// A pause waits for its events: any of them in mode 0, all of them in mode 1; met events are used up, so a
// program that loops waits for each field anew.
TEST_F(RpsModelTest, PausesWaitForTheirEvents)
{
    const ULONG loop = kBase + 0x100;
    memory.At(loop) = 0x24000000 | RPS_EVENT_FIELD_A_ODD | RPS_EVENT_FIELD_B_ODD; // all of both
    memory.At(loop + 4) = 0x60000000;
    memory.At(loop + 8) = 0x80000000;
    memory.At(loop + 12) = loop;
    Run({0x20000000 | RPS_EVENT_FIELD_A_ODD | RPS_EVENT_FIELD_A_EVEN, // any of them
         0x80000000, loop});
    EXPECT_EQ(RPS_PAUSED, rps->State(0));
    EXPECT_EQ(kBase, rps->ProgramCounter(0));
    rps->SignalEvents(RPS_EVENT_FIELD_A_EVEN);
    EXPECT_EQ(loop, rps->ProgramCounter(0));
    rps->SignalEvents(RPS_EVENT_FIELD_A_ODD);
    EXPECT_EQ(loop, rps->ProgramCounter(0)) << "mode 1 waits for both";
    EXPECT_EQ(0u, bridge->Peek(ISR));
    rps->SignalEvents(RPS_EVENT_FIELD_B_ODD);
    EXPECT_EQ(kRpsInterruptBit[0], bridge->Peek(ISR));
    EXPECT_EQ(loop, rps->ProgramCounter(0)) << "back at the pause, waiting for the next fields";
    bridge->Write(ISR, 4, kRpsInterruptBit[0]);
    rps->SignalEvents(RPS_EVENT_FIELD_A_ODD);
    EXPECT_EQ(0u, bridge->Peek(ISR));
}

// The line events follow the engine's threshold register; an upload the program waits for goes through MC2.
TEST_F(RpsModelTest, LineCountsAndUploadsAreEvents)
{
    Run({0xC0000000 | (RPS_THRESH1 >> 2), 0x1FFF0000, 100 << 16, // port B's threshold: line 100
         0x20000000 | RPS_EVENT_LINE_B, 0x00000000 | MC2_UPLOAD_DMA3, 0x20000000 | MC2_UPLOAD_DMA3, 0x60000000,
         0x50000000},
        1);
    EXPECT_EQ(100u << 16, bridge->Active(RPS_THRESH1));
    rps->LineCount(0, 200); // port A: not this threshold's port
    rps->LineCount(1, 99);
    EXPECT_EQ(RPS_PAUSED, rps->State(1));
    EXPECT_EQ(kBase + 12, rps->ProgramCounter(1));
    rps->LineCount(1, 100);
    EXPECT_EQ(kBase + 20, rps->ProgramCounter(1)) << "waits for the DMA 3 upload, its old one cleared";
    bridge->Write(MC2, 4, MC2_UPLOAD_DMA3 << 16 | MC2_UPLOAD_DMA3);
    EXPECT_EQ(kRpsInterruptBit[1], bridge->Peek(ISR));
    EXPECT_EQ(RPS_HALTED, rps->State(1));
}

// What the engine cannot carry out raises its error bit and halts it; a program that never pauses gives the
// bridge back after its step limit and continues at the next event; clearing MC1's bit stops it.
TEST_F(RpsModelTest, FaultsHaltAndLoopsDoNotHang)
{
    struct {
        std::vector<ULONG> program;
        ULONG isr;
    } cases[] = {
        {{0xF0000000}, kRpsErrorBit[0]},                      // no such command
        {{0x80000000, 0x00001000}, kRpsErrorBit[0]},          // a jump out of host memory
        {{0xA0000100 | (MC1 >> 2), 0x00001000}, kRpsErrorBit[0]}, // a store out of host memory
    };
    for (auto& c : cases) {
        bridge->Write(MC1, 4, kRpsRunBit[0] << 16);
        bridge->Write(ISR, 4, 0xFFFFFFFF);
        Run(c.program);
        EXPECT_EQ(c.isr, bridge->Peek(ISR)) << std::hex << c.program[0];
        EXPECT_EQ(RPS_HALTED, rps->State(0));
    }
    bridge->Write(MC1, 4, kRpsRunBit[0] << 16);
    rps->ClearTrace();
    Run({0x00000000, 0x80000000, kBase}); // no pause at all
    EXPECT_EQ(RPS_RUNNING, rps->State(0));
    size_t steps = rps->Trace().size();
    EXPECT_GT(steps, 100u);
    rps->SignalEvents(RPS_EVENT_FIELD_A_ODD);
    EXPECT_GT(rps->Trace().size(), steps);
    bridge->Write(MC1, 4, kRpsRunBit[0] << 16);
    EXPECT_EQ(RPS_STOPPED, rps->State(0));
    steps = rps->Trace().size();
    rps->SignalEvents(RPS_EVENT_FIELD_A_ODD);
    EXPECT_EQ(steps, rps->Trace().size());
    // A time-out halts the engine and tells the host; a late event only tells it.
    bridge->Write(ISR, 4, 0xFFFFFFFF);
    Run({0x20000000 | RPS_EVENT_FIELD_B_EVEN, 0x60000000});
    rps->InjectLate(0);
    EXPECT_EQ(RPS_PAUSED, rps->State(0));
    rps->InjectTimeout(0);
    EXPECT_EQ(kRpsLateBit[0] | kRpsTimeoutBit[0], bridge->Peek(ISR));
    rps->SignalEvents(RPS_EVENT_FIELD_B_EVEN);
    EXPECT_EQ(RPS_HALTED, rps->State(0));
    EXPECT_EQ(0u, bridge->Peek(ISR) & kRpsInterruptBit[0]);
}

} // namespace
