// The bridge's core as the host and its engines see it: register widths and byte lanes, the shadow registers
// and their uploads, MC1 and MC2 write enables, the interrupt registers and line, GPIO, configuration space,
// the register log and the engine seam.
#include "card/saa7146.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace {

struct CardRef {
    CardModel* card = nullptr;
    ~CardRef()
    {
        if (card)
            card->Release();
    }
};

class LineRecorder : public Saa7146InterruptSink
{
  public:
    void OnInterruptLine(bool asserted) override { calls.push_back(asserted); }
    std::vector<bool> calls;
};

class EngineRecorder : public Saa7146Engine
{
  public:
    void OnRegisterWritten(Saa7146Bridge&, ULONG offset, ULONG before, ULONG after) override
    {
        writes.push_back({offset, before, after});
    }
    void OnUpload(Saa7146Bridge& bridge, ULONG bits) override
    {
        uploads.push_back(bits);
        // An engine answers through the source side: here, as the I2C engine will, with a result word.
        if (bits & MC2_UPLOAD_I2C)
            bridge.SetEngineRegister(I2C_TRANSFER, (bridge.Active(I2C_TRANSFER) & ~0xFF00ul) | 0xAB00);
    }
    void OnMc1Changed(Saa7146Bridge&, ULONG before, ULONG after) override { mc1.push_back({0, before, after}); }

    struct Change {
        ULONG offset, before, after;
    };
    std::vector<Change> writes;
    std::vector<ULONG> uploads;
    std::vector<Change> mc1;
};

class BridgeTest : public ::testing::Test
{
  protected:
    void SetUp() override { ScenarioBuiltIn(&scenario); }
    void Make()
    {
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card.card));
        bridge.reset(new Saa7146Bridge(*card.card));
    }
    ULONG Mc2() { return bridge->Read(MC2, 4); }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardRef card;
    std::unique_ptr<Saa7146Bridge> bridge;
};

TEST_F(BridgeTest, NarrowAccessesReachTheirBytes)
{
    Make();
    // The burst bytes are written one by one, as the driver does; the 16-bit halves of the DD1 stream register.
    for (ULONG i = 0; i < 4; ++i)
        bridge->Write(PCI_BT_V1 + i, 1, 0x11 * (i + 1));
    bridge->Write(DD1_STREAM_B, 2, 0xAAAA);
    bridge->Write(DD1_STREAM_A, 2, 0xBBBB);
    EXPECT_EQ(0u, bridge->Counters().unexpectedWidth);

    struct {
        ULONG offset;
        int width;
        ULONG value;
        bool expected; // a width the driver uses there
    } reads[] = {
        {0x49, 1, 0x22, true},       {0x4B, 1, 0x44, true},         {DD1_STREAM_B, 2, 0xAAAA, true},
        {DD1_STREAM_A, 2, 0xBBBB, true}, {DD1_STREAM_B, 4, 0xBBBBAAAA, true}, {PCI_BT_V1, 4, 0x44332211, false},
        {0x55, 2, 0, false},         {0x1FE, 4, 0, false},
    };
    for (auto& r : reads) {
        ULONG before = bridge->Counters().unexpectedWidth;
        EXPECT_EQ(r.value, bridge->Read(r.offset, r.width)) << std::hex << r.offset << " width " << r.width;
        EXPECT_EQ(before + (r.expected ? 0 : 1), bridge->Counters().unexpectedWidth) << std::hex << r.offset;
    }
    // A register the bridge does not have is answered and counted.
    EXPECT_EQ(0u, bridge->Read(0xE4, 4));
    EXPECT_EQ(1u, bridge->Counters().unknownRegister);
}

// Every group of shadow registers takes effect only with its own upload, and MC2 reads the group's bit back 1
// only when nothing of the group waits.
TEST_F(BridgeTest, ShadowRegistersTakeEffectOnlyWithTheirUpload)
{
    Make();
    struct {
        ULONG offset;
        int width;
        ULONG upload;
    } groups[] = {
        {BASE_ODD1, 4, MC2_UPLOAD_DMA1},      {NUM_LINE_BYTE2, 4, MC2_UPLOAD_DMA2}, {PITCH3, 4, MC2_UPLOAD_DMA3},
        {0x48, 1, MC2_UPLOAD_DMA1},           {0x49, 1, MC2_UPLOAD_DMA2},           {0x4A, 1, MC2_UPLOAD_DMA3},
        {0x4B, 1, MC2_UPLOAD_DEBI},           {DD1_INIT, 4, MC2_UPLOAD_DD1_A | MC2_UPLOAD_DD1_B},      {DD1_STREAM_B, 2, MC2_UPLOAD_DD1_B},
        {DD1_STREAM_A, 2, MC2_UPLOAD_DD1_A},  {BRS_CTRL, 4, MC2_UPLOAD_BRS},        {HPS_CTRL, 4, MC2_UPLOAD_HPS_V},
        {HPS_V_GAIN, 4, MC2_UPLOAD_HPS_V},    {HPS_H_SCALE, 4, MC2_UPLOAD_HPS_H},   {BCS_CTRL, 4, MC2_UPLOAD_HPS_H},
        {CHROMA_KEY_RANGE, 4, MC2_UPLOAD_HPS_V}, {CLIP_FORMAT_CTRL, 4, MC2_UPLOAD_HPS_V},
        {DEBI_CONFIG, 4, MC2_UPLOAD_DEBI},    {DEBI_AD, 4, MC2_UPLOAD_DEBI},        {I2C_TRANSFER, 4, MC2_UPLOAD_I2C},
        {I2C_STATUS, 4, MC2_UPLOAD_I2C},
    };
    for (auto& g : groups) {
        ULONG dword = g.offset & ~3ul;
        int shift = 8 * (g.offset & 3);
        ULONG value = g.width == 1 ? 0x5A : g.width == 2 ? 0x5AA5 : 0x5AA5C33C;
        ULONG mask = (g.width == 4 ? 0xFFFFFFFFul : (1ul << (8 * g.width)) - 1) << shift;
        ULONG activeBefore = bridge->Active(dword);
        bridge->Write(g.offset, g.width, value);
        EXPECT_EQ(value, bridge->Read(g.offset, g.width)) << std::hex << g.offset << ": the host reads the shadow";
        EXPECT_EQ(activeBefore, bridge->Active(dword)) << std::hex << g.offset << ": in effect before its upload";
        EXPECT_EQ(g.upload, bridge->PendingUploads()) << std::hex << g.offset;
        EXPECT_EQ(0u, Mc2() & g.upload) << std::hex << g.offset;
        // Another group's upload, and an upload bit without its write enable, leave it waiting.
        ULONG other = g.upload == MC2_UPLOAD_I2C ? MC2_UPLOAD_DEBI : MC2_UPLOAD_I2C;
        bridge->Write(MC2, 4, other << 16 | other);
        bridge->Write(MC2, 4, g.upload);
        EXPECT_EQ(activeBefore, bridge->Active(dword)) << std::hex << g.offset;
        bridge->Write(MC2, 4, g.upload << 16 | g.upload);
        EXPECT_EQ((value << shift) & mask, bridge->Active(dword) & mask) << std::hex << g.offset;
        EXPECT_EQ(0u, bridge->PendingUploads()) << std::hex << g.offset;
        EXPECT_EQ(g.upload, Mc2() & g.upload) << std::hex << g.offset;
        std::vector<Saa7146LogEntry> log = bridge->Log();
        const Saa7146LogEntry* upload = nullptr;
        for (const Saa7146LogEntry& e : log) {
            if (e.kind == SAA_LOG_WRITE && e.offset == MC2 && e.upload)
                upload = &e;
        }
        ASSERT_NE(nullptr, upload) << std::hex << g.offset;
        EXPECT_EQ(g.upload, upload->upload);
        bridge->ClearLog();
    }
    // Registers without a shadow take effect at once.
    bridge->Write(ACON1, 4, 0x00044444);
    EXPECT_EQ(0x00044444u, bridge->Active(ACON1));
    EXPECT_EQ(0u, bridge->PendingUploads());
}

TEST_F(BridgeTest, Mc1AndMc2ChangeOnlyTheBitsTheirHighHalfEnables)
{
    Make();
    EngineRecorder engine;
    bridge->AddEngine(&engine);
    bridge->Write(MC1, 4, 0x12401240); // RPS 0, HPS DMA, audio interface on
    EXPECT_EQ(0x1240u, bridge->Read(MC1, 4));
    bridge->Write(MC1, 4, 0x00000000 | 0x0001); // a bit without its enable: nothing
    EXPECT_EQ(0x1240u, bridge->Read(MC1, 4));
    bridge->Write(MC1, 4, 0x10400000); // clears bits 12 and 6 through their enables
    EXPECT_EQ(0x0200u, bridge->Read(MC1, 4));
    ASSERT_EQ(2u, engine.mc1.size());
    EXPECT_EQ(0x1240u, engine.mc1[1].before);
    EXPECT_EQ(0x0200u, engine.mc1[1].after);

    // MC2's other bits keep what was written; its upload bits read whether their groups are done.
    EXPECT_EQ(MC2_UPLOAD_ALL, Mc2());
    bridge->Write(MC2, 4, 0x08000800);
    EXPECT_EQ(MC2_UPLOAD_ALL | 0x0800, Mc2());
    bridge->Write(I2C_TRANSFER, 4, 0x12345678);
    EXPECT_EQ((MC2_UPLOAD_ALL & ~MC2_UPLOAD_I2C) | 0x0800, Mc2());
    bridge->Write(MC2, 4, 0x00010001);
    EXPECT_EQ(MC2_UPLOAD_ALL | 0x0800, Mc2());
    // The engine heard the upload and answered in the register through the source side.
    ASSERT_EQ(1u, engine.uploads.size());
    EXPECT_EQ(MC2_UPLOAD_I2C, engine.uploads[0]);
    EXPECT_EQ(0x1234AB78u, bridge->Read(I2C_TRANSFER, 4));
    EXPECT_EQ(0x1234AB78u, bridge->Active(I2C_TRANSFER));
    EXPECT_EQ(1u, bridge->Counters().uploads[0]);
    bridge->RemoveEngine(&engine);
}

TEST_F(BridgeTest, InterruptLineFollowsStatusAndEnable)
{
    Make();
    LineRecorder line;
    bridge->SetInterruptSink(&line);
    bridge->RaiseInterrupt(0x2000); // audio: pending, not enabled
    EXPECT_FALSE(bridge->InterruptLine());
    EXPECT_EQ(0x2000u, bridge->Read(ISR, 4));
    bridge->Write(IER, 4, 0x2000);
    EXPECT_TRUE(bridge->InterruptLine());
    // A further enabled source while asserted tells the sink again; a disabled one does not.
    bridge->RaiseInterrupt(0x100);
    bridge->Write(IER, 4, 0x2000 | 0x8);
    bridge->RaiseInterrupt(0x8);
    bridge->RaiseInterrupt(ISR_BRIDGE_ERROR);
    EXPECT_EQ(0x40002108u, bridge->Read(ISR, 4));
    // Write 1 to clear: only the bits written go.
    bridge->Write(ISR, 4, 0x2000);
    EXPECT_TRUE(bridge->InterruptLine());
    bridge->Write(ISR, 4, 0x8);
    EXPECT_FALSE(bridge->InterruptLine());
    EXPECT_EQ(0x40000100u, bridge->Read(ISR, 4));
    EXPECT_EQ((std::vector<bool>{true, true, false}), line.calls);
    EXPECT_EQ(1u, bridge->Counters().lineAssertions);
    EXPECT_EQ(4u, bridge->Counters().interruptsRaised);
    // A sink set while the line is asserted hears it at once.
    bridge->Write(IER, 4, ISR_BRIDGE_ERROR);
    LineRecorder late;
    bridge->SetInterruptSink(&late);
    EXPECT_EQ((std::vector<bool>{true}), late.calls);
    bridge->SetInterruptSink(nullptr);
}

TEST_F(BridgeTest, GpioControlDrivesTheCardsPinsAndPsrReadsTheirLevels)
{
    scenario.gpioInputs = 0x9; // pins 0 and 3 high while they are inputs
    Make();
    struct {
        ULONG ctrl;
        BYTE levels; // pins 0-3
    } cases[] = {
        {0x00000000, 0x9}, // all inputs
        {0x00405020, 0xB}, // pin 0 0x20 (an input), pin 1 high, pin 2 low, pin 3 an input
        {0x50404040, 0x8},
        {0x00505020, 0xF},
    };
    for (auto& c : cases) {
        bridge->Write(GPIO_CTRL, 4, c.ctrl);
        EXPECT_EQ(c.ctrl, card.card->Gpio().Ctrl()) << std::hex << c.ctrl;
        EXPECT_EQ(c.ctrl, bridge->Read(GPIO_CTRL, 4));
        EXPECT_EQ((ULONG)c.levels << 3, bridge->Read(PSR, 4) & 0x78) << std::hex << c.ctrl;
    }
    // The card's own pin writes show in the register.
    card.card->Gpio().Write(0x4, 0x4);
    EXPECT_EQ(0x00505020u, bridge->Read(GPIO_CTRL, 4));
    // PSR is the bridge's own; engines set its other bits, the host cannot.
    bridge->SetStatus(PSR, 0x80000, 0x80000);
    bridge->Write(PSR, 4, 0);
    EXPECT_EQ(0x80000u, bridge->Read(PSR, 4) & ~0x78ul);
    EXPECT_EQ(1u, bridge->Counters().readOnlyWrites);
}

TEST_F(BridgeTest, ConfigurationSpaceCarriesTheRevisionAndTheWindow)
{
    struct {
        BYTE revision;
        DWORD config80;
    } revisions[] = {{0, 0}, {1, 0}, {2, 0}, {1, 0x80000000}};
    for (auto& r : revisions) {
        scenario.bridgeRevision = r.revision;
        scenario.bridgeConfig80 = r.config80;
        Make();
        BYTE config[256];
        ASSERT_EQ(256u, bridge->ConfigRead(0, config, 256));
        EXPECT_EQ(0x1131, config[0] | config[1] << 8);
        EXPECT_EQ(0x7146, config[2] | config[3] << 8);
        EXPECT_EQ(r.revision, config[8]);
        EXPECT_EQ(0x04, config[0x0B]); // multimedia
        DWORD dword80;
        ASSERT_EQ(4u, bridge->ConfigRead(0x80, &dword80, 4));
        EXPECT_EQ(r.config80, dword80);
        bridge.reset();
        card.card->Release();
        card.card = nullptr;
    }
    Make();
    // Identity and the chip's status dword do not change; the window's address does, in 512-byte steps.
    DWORD ones = 0xFFFFFFFF, value = 0;
    const ULONG fixed[] = {0x00, 0x08, 0x80};
    for (ULONG offset : fixed) {
        DWORD before = 0;
        bridge->ConfigRead(offset, &before, 4);
        EXPECT_EQ(4u, bridge->ConfigWrite(offset, &ones, 4));
        bridge->ConfigRead(offset, &value, 4);
        EXPECT_EQ(before, value) << std::hex << offset;
    }
    EXPECT_EQ(0xFEB00000u, bridge->WindowAddress());
    bridge->ConfigWrite(0x10, &ones, 4);
    bridge->ConfigRead(0x10, &value, 4);
    EXPECT_EQ(0xFFFFFE00u, value);
    DWORD window = 0xFEA00000;
    bridge->ConfigWrite(0x10, &window, 4);
    EXPECT_EQ(0xFEA00000u, bridge->WindowAddress());
    // Nothing lies past the 256 bytes.
    EXPECT_EQ(0u, bridge->ConfigRead(0x100, &value, 4));
    EXPECT_EQ(2u, bridge->ConfigRead(0xFE, &value, 4));
    bridge->SetRevision(2, 0);
    BYTE revision = 0;
    bridge->ConfigRead(8, &revision, 1);
    EXPECT_EQ(2, revision);
}

TEST_F(BridgeTest, LogKeepsEveryAccessWithItsCardTime)
{
    Make();
    clock.Set(5 * 10000);
    bridge->Write(DEBI_CONFIG, 4, 0x00010000);
    clock.Set(7 * 10000);
    bridge->Write(0x4B, 1, 0x0F);
    bridge->Write(MC2, 4, 0x00020002);
    bridge->Read(0x49, 1);
    WORD id = 0;
    bridge->ConfigRead(0, &id, 2);
    bridge->RaiseInterrupt(0x80000);
    std::vector<Saa7146LogEntry> log = bridge->Log();
    struct {
        Saa7146LogKind kind;
        ULONG offset;
        int width;
        ULONG value;
        ULONG upload;
        LONGLONG time;
    } expected[] = {
        {SAA_LOG_WRITE, DEBI_CONFIG, 4, 0x00010000, 0, 50000},
        {SAA_LOG_WRITE, 0x4B, 1, 0x0F, 0, 70000},
        {SAA_LOG_WRITE, MC2, 4, 0x00020002, MC2_UPLOAD_DEBI, 70000},
        {SAA_LOG_READ, 0x49, 1, 0, 0, 70000},
        {SAA_LOG_CONFIG_READ, 0, 2, 0x1131, 0, 70000},
        {SAA_LOG_SOURCE, ISR, 4, 0x80000, 0, 70000},
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(expected[i].kind, log[i].kind) << i;
        EXPECT_EQ(expected[i].offset, log[i].offset) << i;
        EXPECT_EQ(expected[i].width, log[i].width) << i;
        EXPECT_EQ(expected[i].value, log[i].value) << i;
        EXPECT_EQ(expected[i].upload, log[i].upload) << i;
        EXPECT_EQ(expected[i].time, log[i].cardTime) << i;
        EXPECT_EQ(log[0].sequence + i, log[i].sequence);
    }
    // The log is a ring: it keeps the newest accesses, in order.
    for (int i = 0; i < 20000; ++i)
        bridge->Write(ACON2, 4, (ULONG)i);
    log = bridge->Log();
    ASSERT_EQ(16384u, log.size());
    EXPECT_EQ(19999u, log.back().value);
    EXPECT_EQ(19999u - 16383u, log.front().value);
}

} // namespace
