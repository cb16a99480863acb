// The driver's register access on the bridge model: the width of every register number, configuration space,
// the upload of shadowed registers, masked writes and register lists, the revision rule and the device record.
#include "spcitest.h"

using namespace saa7146;

namespace {

TEST_F(SpciTest, RegisterNumbersReadAtTheirWidth)
{
    for (ULONG i = 0; i < 4; ++i)
        bridge_->Write(PCI_BT_V1 + i, 1, 0x11 * (i + 1));
    bridge_->Write(DD1_STREAM_B, 4, 0xBBBBAAAA);
    bridge_->Write(HPS_CTRL, 4, 0x12345678);
    bridge_->ClearLog();
    struct {
        int reg;
        Saa7146LogKind kind; // 0: no access at all
        ULONG offset;
        int width;
        ULONG value;
    } cases[] = {
        {0x49, SAA_LOG_READ, 0x49, 1, 0x22},
        {0x4B, SAA_LOG_READ, 0x4B, 1, 0x44},
        {0x54, SAA_LOG_READ, 0x54, 2, 0xAAAA},
        {0x56, SAA_LOG_READ, 0x56, 2, 0xBBBB},
        {0x57, SAA_LOG_READ, 0x54, 4, 0xBBBBAAAA},
        {0x5E, SAA_LOG_READ, 0x5C, 4, 0x12345678},
        {0x1000, SAA_LOG_CONFIG_READ, 0x00, 2, 0x1131},
        {0x1002, SAA_LOG_CONFIG_READ, 0x02, 2, 0x7146},
        {0x1008, SAA_LOG_CONFIG_READ, 0x08, 1, 1}, // the revision byte
        {0x100B, SAA_LOG_CONFIG_READ, 0x0B, 1, 0x04},
        {0x1010, SAA_LOG_CONFIG_READ, 0x10, 4, 0xFEB00000},
        {0x1038, SAA_LOG_CONFIG_READ, 0x38, 4, 0},
        {0x103D, SAA_LOG_CONFIG_READ, 0x3D, 1, 1},
        {0x1080, SAA_LOG_CONFIG_READ, 0x80, 4, 0},
        {0x1040, (Saa7146LogKind)0, 0, 0, 0},
        {0x1001, (Saa7146LogKind)0, 0, 0, 0},
        {0x1012, (Saa7146LogKind)0, 0, 0, 0},
        {0x200, (Saa7146LogKind)0, 0, 0, 0},
        {-4, (Saa7146LogKind)0, 0, 0, 0},
    };
    for (auto& c : cases) {
        bridge_->ClearLog();
        EXPECT_EQ(c.value, Call(SPCI_OP_GET_REG, (ULONG)c.reg).r[0]) << std::hex << c.reg;
        std::vector<Saa7146LogEntry> log = Accesses();
        if (!c.kind) {
            EXPECT_TRUE(log.empty()) << std::hex << c.reg << "\n" << Show(log);
            continue;
        }
        ASSERT_EQ(1u, log.size()) << std::hex << c.reg << "\n" << Show(log);
        EXPECT_TRUE(SameAccess(log[0], c.kind, c.offset, c.width, c.value)) << std::hex << c.reg << "\n" << Show(log);
    }
}

TEST_F(SpciTest, RegisterNumbersWriteAtTheirWidthAndUploadWhenAsked)
{
    struct {
        int reg;
        ULONG value;
        int upload;
        Saa7146LogKind kind; // 0: nothing reaches the bridge
        ULONG offset;
        int width;
        ULONG mc2; // the upload written after it, 0 for none
    } cases[] = {
        {0x49, 0x5A, 1, SAA_LOG_WRITE, 0x49, 1, 0x00080008},
        {0x4B, 0x0F, 1, SAA_LOG_WRITE, 0x4B, 1, 0x00020002},
        {0x56, 0x0400, 1, SAA_LOG_WRITE, 0x56, 2, 0x02000200},
        {0x54, 0x0400, 0, SAA_LOG_WRITE, 0x54, 2, 0},
        {0x8E, 0x00000600, 1, SAA_LOG_WRITE, 0x8C, 4, 0x00010001},
        {0x4C, 0x0B0B0B0B, 1, SAA_LOG_WRITE, 0x4C, 4, 0},  // no shadow: nothing to upload
        {0xE0, 0x00405020, 1, SAA_LOG_WRITE, 0xE0, 4, 0},  // above 0x90: none either
        {0x1004, 0x0006, 1, SAA_LOG_CONFIG_WRITE, 0x04, 2, 0}, // configuration space is never uploaded
        {0x103C, 0x0A, 0, SAA_LOG_CONFIG_WRITE, 0x3C, 1, 0},
        {0x1040, 0x1234, 1, (Saa7146LogKind)0, 0, 0, 0},
        {0x1200, 0x1234, 1, (Saa7146LogKind)0, 0, 0, 0},
    };
    for (auto& c : cases) {
        bridge_->ClearLog();
        Call(SPCI_OP_SET_REG, (ULONG)c.reg, c.value, c.upload);
        std::vector<Saa7146LogEntry> log = Accesses();
        if (!c.kind) {
            EXPECT_TRUE(log.empty()) << std::hex << c.reg << "\n" << Show(log);
            continue;
        }
        ASSERT_EQ(c.mc2 ? 2u : 1u, log.size()) << std::hex << c.reg << "\n" << Show(log);
        EXPECT_TRUE(SameAccess(log[0], c.kind, c.offset, c.width, c.value)) << std::hex << c.reg << "\n" << Show(log);
        if (c.mc2) {
            EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, MC2, 4, c.mc2)) << std::hex << c.reg << "\n" << Show(log);
        }
    }
    // The configuration writes reached the bridge's space; the identity there did not change.
    BYTE line = 0;
    bridge_->ConfigRead(0x3C, &line, 1);
    EXPECT_EQ(0x0A, line);
    EXPECT_EQ(0x1131u, Call(SPCI_OP_GET_REG, 0x1000).r[0]);
}

// The driver's upload table against the bridge's shadow groups: every shadowed register written with upload is
// in effect at once and leaves nothing waiting; written without, it is not in effect.
TEST_F(SpciTest, UploadMasksMatchTheBridgesShadowGroups)
{
    struct {
        int reg;
        ULONG mask; // the upload value, worked out from the bridge's register groups
    } cases[] = {
        {0x00, 0x00040004}, {0x14, 0x00040004}, {0x18, 0x00080008}, {0x2C, 0x00080008}, {0x30, 0x00100010},
        {0x44, 0x00100010}, {0x48, 0x00040004}, {0x49, 0x00080008}, {0x4A, 0x00100010}, {0x4B, 0x00020002},
        {0x4C, 0},          {0x50, 0x06000600}, {0x54, 0x04000400}, {0x56, 0x02000200}, {0x57, 0x06000600},
        {0x58, 0x01000100}, {0x5C, 0x00200020}, {0x60, 0x00200020}, {0x64, 0x00200020}, {0x68, 0x00400040},
        {0x6C, 0x00400040}, {0x70, 0x00400040}, {0x74, 0x00200020}, {0x78, 0x00200020}, {0x7C, 0x00020002},
        {0x80, 0x00020002}, {0x84, 0x00020002}, {0x88, 0x00020002}, {0x8C, 0x00010001}, {0x90, 0x00010001},
        {0x94, 0},          {0x100, 0},         {0x1000, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.mask, Call(SPCI_OP_UPLOAD_MASK, (ULONG)c.reg).r[0]) << std::hex << c.reg;

    // The registers as plain shadows: no engine answers the words written to them.
    i2c_.reset();
    debi_.reset();

    for (auto& c : cases) {
        if (!c.mask || c.reg == 0x57)
            continue;
        ULONG dword = c.reg & ~3;
        int shift = 8 * (c.reg & 3);
        bool byte = c.reg >= 0x48 && c.reg <= 0x4B, half = c.reg == 0x54 || c.reg == 0x56;
        ULONG width = byte ? 0xFF : half ? 0xFFFF : 0xFFFFFFFF;
        ULONG value = 0x5A5A1C3C & width;
        Call(SPCI_OP_SET_REG, (ULONG)c.reg, value ^ 0xFF, 0);
        EXPECT_NE(0u, bridge_->PendingUploads()) << std::hex << c.reg << ": a write without upload waits";
        Call(SPCI_OP_SET_REG, (ULONG)c.reg, value, 1);
        EXPECT_EQ(0u, bridge_->PendingUploads()) << std::hex << c.reg;
        EXPECT_EQ(value, (bridge_->Active(dword) >> shift) & width) << std::hex << c.reg;
    }
}

TEST_F(SpciTest, MaskedWritesReadChangeAndWriteBack)
{
    bridge_->Write(HPS_CTRL, 4, 0xF0F0F0F0);
    bridge_->ClearLog();
    Call(SPCI_OP_SET_REG_MASK, HPS_CTRL, 0x0000FFFF, 0x00FF00FF, 1);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_EQ(3u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_READ, HPS_CTRL, 4, 0xF0F0F0F0)) << Show(log);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, HPS_CTRL, 4, 0xF000F0FF)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, MC2, 4, 0x00200020)) << Show(log);
    // A byte register keeps its width through the read and the write.
    bridge_->ClearLog();
    Call(SPCI_OP_SET_REG_MASK, 0x4A, 0xFF, 0x0F, 0);
    log = Accesses();
    ASSERT_EQ(2u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[1], SAA_LOG_WRITE, 0x4A, 1, 0x0F)) << Show(log);
    // Configuration space takes no masked writes.
    bridge_->ClearLog();
    Call(SPCI_OP_SET_REG_MASK, 0x1004, 0, 0xFFFF, 0);
    EXPECT_TRUE(Accesses().empty()) << Show(Accesses());
}

// Three entries on video DMA 1 and one on the I2C registers: each applied, the mask-0 entry still read and
// written back, and one combined upload.
TEST_F(SpciTest, RegisterListMakesOneCombinedUpload)
{
    bridge_->Write(BASE_EVEN1, 4, 0x11111111);
    bridge_->Write(BASE_PAGE1, 4, 0x22222222);
    bridge_->Write(I2C_STATUS, 4, 0x00000600);
    bridge_->ClearLog();
    SpciTestCall list = {};
    const ULONG entries[4][3] = {
        {BASE_ODD1, 0xFFFFFFFF, 0x00100000},
        {BASE_EVEN1, 0x0000FFFF, 0x0000ABCD},
        {BASE_PAGE1, 0, 0x12345678},
        {I2C_STATUS, 0x700, 0x100},
    };
    memcpy(list.list, entries, sizeof(entries));
    Call(SPCI_OP_SET_REG_LIST, 4, 1, 0, 0, &list);
    std::vector<Saa7146LogEntry> log = Accesses();
    ASSERT_EQ(8u, log.size()) << Show(log);
    EXPECT_TRUE(SameAccess(log[0], SAA_LOG_WRITE, BASE_ODD1, 4, 0x00100000)) << Show(log);
    EXPECT_TRUE(SameAccess(log[2], SAA_LOG_WRITE, BASE_EVEN1, 4, 0x1111ABCD)) << Show(log);
    EXPECT_TRUE(SameAccess(log[3], SAA_LOG_READ, BASE_PAGE1, 4, 0x22222222)) << Show(log);
    EXPECT_TRUE(SameAccess(log[4], SAA_LOG_WRITE, BASE_PAGE1, 4, 0x22222222)) << Show(log);
    EXPECT_TRUE(SameAccess(log[6], SAA_LOG_WRITE, I2C_STATUS, 4, 0x00000100)) << Show(log);
    int uploads = 0;
    for (const Saa7146LogEntry& entry : log)
        uploads += entry.kind == SAA_LOG_WRITE && entry.offset == MC2;
    EXPECT_EQ(1, uploads) << Show(log);
    EXPECT_TRUE(SameAccess(log[7], SAA_LOG_WRITE, MC2, 4, 0x00050005)) << Show(log);
    EXPECT_EQ(0u, bridge_->PendingUploads());
    EXPECT_EQ(0x1111ABCDu, bridge_->Active(BASE_EVEN1));

    // Without upload, or with only registers that have none, MC2 is not written.
    struct {
        ULONG count;
        int upload;
        ULONG reg;
    } quiet[] = {{4, 0, BASE_ODD1}, {1, 1, PCI_BT_A}};
    for (auto& q : quiet) {
        list.list[0][0] = q.reg;
        bridge_->ClearLog();
        Call(SPCI_OP_SET_REG_LIST, q.count, q.upload, 0, 0, &list);
        for (const Saa7146LogEntry& entry : Accesses())
            EXPECT_FALSE(entry.kind == SAA_LOG_WRITE && entry.offset == MC2) << Show(Accesses());
    }
}

// The revision byte, and revision 1 with bit 31 of the chip's status dword, which counts as 2.
TEST_F(SpciTest, RevisionComesFromConfigurationSpace)
{
    struct {
        BYTE revision;
        ULONG config80;
        ULONG kept;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {1, 0x80000000, 2}, {1, 0x7FFFFFFF, 1}, {0, 0x80000000, 0},
                 {2, 0x80000000, 2}};
    for (auto& c : cases) {
        Stop();
        bridge_->SetRevision(c.revision, c.config80);
        Start();
        SpciTestResult info = Call(SPCI_OP_INFO);
        EXPECT_EQ(1u, info.r[0]);
        EXPECT_EQ(c.kept, info.r[1]) << (int)c.revision << " with 0x" << std::hex << c.config80;
        // Another instance made from the port configuration reads it too.
        EXPECT_EQ(c.kept, Call(SPCI_OP_SECOND_IO, 1).r[1]) << (int)c.revision << " with 0x" << std::hex << c.config80;
        Call(SPCI_OP_SECOND_IO, 0);
    }
}

// The adapter's instance owns the device record; another built from the port configuration shares it and
// counts; copies never count. The owner may go first: the interrupt object outlives it on the record.
TEST_F(SpciTest, InstancesShareOneDeviceRecord)
{
    SpciTestResult info = Call(SPCI_OP_INFO);
    EXPECT_EQ(1u, info.r[2]);
    EXPECT_NE(0u, Call(SPCI_OP_REGISTER_OBJECT, 0x1, 0).r[0]); // a copy: no count
    EXPECT_EQ(1u, Call(SPCI_OP_INFO).r[2]);
    SpciTestResult second = Call(SPCI_OP_SECOND_IO, 1);
    EXPECT_EQ(1u, second.r[0]);
    EXPECT_EQ(2u, second.r[2]);
    EXPECT_EQ(0x1u, bridge_->Peek(IER)) << "a second instance does not install another interrupt object";

    EXPECT_EQ(1u, Call(SPCI_OP_DELETE_OWNER).r[0]);
    Fire(0x1);
    auto calls = Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(10u, calls[0].first);
    EXPECT_EQ(0x1u, bridge_->Peek(IER));
    // The last instance takes the record with it: every handler unregistered, IER cleared, nothing left.
    Call(SPCI_OP_SECOND_IO, 0);
    EXPECT_EQ(0u, bridge_->Peek(IER));
}

} // namespace
