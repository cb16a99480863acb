// The bridge's DEBI block transfers: 32-byte blocks between a device's data window and host memory at
// DEBI_AD, physical or through a page table (DEBI_PAGE bit 11), in each swap mode, uploaded one after another
// by an RPS program as the encoder library writes it; and blocks whose host memory is not the device's, which
// move nothing.
#include "card/saa7146.h"
#include "card/saa7146debi.h"
#include "card/saa7146rps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace
{

const ULONG kBase = 0x00200000;        // physical address of the stand-in memory
const ULONG kSize = 0x40000;           // 256 KB
const ULONG kProgram = kBase;          // RPS program
const ULONG kTable = kBase + 0x10000;  // page table (one page)
const ULONG kPages = kBase + 0x20000;  // pages a table points at
const ULONG kLinear = kBase + 0x30000; // a physically contiguous buffer

// One contiguous range of host memory; anything outside it is not the device's.
class Memory : public Saa7146Memory
{
  public:
    Memory() : bytes(kSize, 0) {}
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        if (physical < kBase || physical + length > kBase + kSize || physical + length < physical)
            return nullptr;
        return bytes.data() + (physical - kBase);
    }
    BYTE* At(ULONG physical) { return bytes.data() + (physical - kBase); }
    ULONG& Word(ULONG physical) { return *(ULONG*)At(physical); }
    std::vector<BYTE> bytes;
};

class DebiBlockTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ScenarioBuiltIn(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        bridge.reset(new Saa7146Bridge(*card));
        bridge->SetMemory(&memory);
        rps.reset(new Saa7146Rps(*bridge));
        debi.reset(new Saa7146DebiEngine(*bridge));
        debi->SetTarget(&target);
    }
    void TearDown() override
    {
        debi.reset();
        rps.reset();
        bridge.reset();
        card->Release();
    }

    // One block by hand: configuration, page register, address, command, upload.
    void Block(ULONG swap, ULONG page, ULONG ad, ULONG command)
    {
        bridge->Write(DEBI_CONFIG, 4, 0x03CA0000 | swap << 20);
        bridge->Write(DEBI_PAGE, 4, page);
        bridge->Write(DEBI_AD, 4, ad);
        bridge->Write(DEBI_COMMAND, 4, command);
        bridge->Write(MC2, 4, 0x00020002);
    }

    // The window's words 0x0102, 0x0304, ...: the stream 01 02 03 04 ... as the chip gives it.
    void FillWindow(size_t bytes)
    {
        target.window.clear();
        for (size_t i = 0; i < bytes; i += 2)
            target.window.push_back((WORD)(((i + 1) & 0xFF) << 8 | ((i + 2) & 0xFF)));
    }

    // A page table at kTable over `pages` pages at kPages, in reverse order (the buffer is not contiguous).
    void BuildTable(ULONG pages)
    {
        for (ULONG n = 0; n < pages; ++n)
            memory.Word(kTable + 4 * n) = kPages + kDebiPageSize * (pages - 1 - n);
    }
    BYTE* Paged(ULONG offset, ULONG pages)
    {
        return memory.At(kPages + kDebiPageSize * (pages - 1 - offset / kDebiPageSize) +
                         offset % kDebiPageSize);
    }

    // The encoder library's transfer program: block k reads (or writes) 32 bytes of the window 0x8000.
    void RunTransfer(ULONG blocks, bool read, ULONG page, ULONG base)
    {
        std::vector<ULONG> w = {0x9000011F, 0x03DA0000, 0x9000013F, 0x08800880};
        for (ULONG k = 0; k < blocks; ++k) {
            w.insert(w.end(), {0x90000320, 0x00408000 | (read ? 0x10000ul : 0), page, base + 32 * k,
                               0x00100002, 0x40000002, k + 1 < blocks ? 0x20100002ul : 0x20000002ul});
        }
        w.insert(w.end(), {0x60000000, 0x50000000});
        ASSERT_LE(w.size() * 4, kTable - kProgram);
        memcpy(memory.At(kProgram), w.data(), w.size() * 4);
        // As the library does: engine 1 off, its program's address, on.
        bridge->Write(MC1, 4, 0x20000000);
        bridge->Write(RPS_ADDR1, 4, kProgram);
        bridge->Write(MC1, 4, 0x20002000);
    }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardModel* card = nullptr;
    Memory memory;
    std::unique_ptr<Saa7146Bridge> bridge;
    std::unique_ptr<Saa7146Rps> rps;
    std::unique_ptr<Saa7146DebiEngine> debi;
    Saa7146DebiTestTarget target;
};

struct SwapRow {
    ULONG swap;
    BYTE first[8]; // host memory after reading the words 0x0102 0x0304 0x0506 0x0708
};

TEST_F(DebiBlockTest, EachSwapModeLaysTheWordsOutInItsOrder)
{
    const SwapRow rows[] = {
        {0, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}},
        {1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {2, {0x03, 0x04, 0x01, 0x02, 0x07, 0x08, 0x05, 0x06}},
    };
    for (const SwapRow& row : rows) {
        // Read from the chip into memory.
        target = Saa7146DebiTestTarget();
        FillWindow(32);
        memset(memory.At(kLinear), 0xEE, 64);
        Block(row.swap, 0, kLinear, 0x00418000);
        EXPECT_EQ(std::vector<BYTE>(row.first, row.first + 8),
                  std::vector<BYTE>(memory.At(kLinear), memory.At(kLinear) + 8))
            << "swap " << row.swap;
        EXPECT_EQ(0xEE, *memory.At(kLinear + 32)) << "nothing past the block";
        // Written back from memory, the chip gets its own words again.
        Block(row.swap, 0, kLinear, 0x00408000);
        EXPECT_EQ(target.window, target.taken) << "swap " << row.swap;
    }
    EXPECT_EQ(ISR_DEBI_DONE, bridge->Read(ISR, 4) & ISR_DEBI_DONE);
    EXPECT_EQ(0u, bridge->Read(PSR, 4) & PSR_DEBI_BUSY);
    Saa7146DebiCounters counters = debi->Counters();
    EXPECT_EQ(6u, counters.blocks);
    EXPECT_EQ(6u * 32, counters.blockBytes);
    EXPECT_EQ(0u, counters.blockFaults);
    EXPECT_EQ(0u, counters.transfers) << "no immediate transfer";
}

// Through a page table, the block's offset picks the page; a block across a page boundary splits between two.
TEST_F(DebiBlockTest, APageTableMapsOffsetsToItsPages)
{
    BuildTable(3);
    FillWindow(64);
    Block(1, kTable | DEBI_PAGE_TABLE, 0, 0x00418000);
    EXPECT_EQ(0x01, Paged(0, 3)[0]);
    EXPECT_EQ(0x20, Paged(31, 3)[0]);
    Block(1, kTable | DEBI_PAGE_TABLE, 4096 - 16, 0x00418000);
    EXPECT_EQ(0x21, Paged(4096 - 16, 3)[0]);
    EXPECT_EQ(0x30, Paged(4095, 3)[0]);
    EXPECT_EQ(0x31, Paged(4096, 3)[0]) << "the second half in the table's next page";
    EXPECT_EQ(0x40, Paged(4096 + 15, 3)[0]);
    // Without bit 11 the same page register is ignored and DEBI_AD is physical.
    target = Saa7146DebiTestTarget();
    FillWindow(32);
    Block(1, kTable, kLinear, 0x00418000);
    EXPECT_EQ(0x01, *memory.At(kLinear));
    EXPECT_EQ(0u, debi->Counters().blockFaults);
}

// The library's program for a whole 30,720-byte transfer: 960 blocks one after another, then the engine's
// interrupt, with the stream in host memory in order.
TEST_F(DebiBlockTest, AnRpsProgramMovesAWholeTransferInStreamOrder)
{
    const ULONG bytes = 30720, pages = (bytes + 4095) / 4096;
    BuildTable(pages);
    FillWindow(bytes);
    RunTransfer(bytes / 32, true, kTable | DEBI_PAGE_TABLE, 0);
    EXPECT_EQ(RPS_HALTED, rps->State(1)) << "the program ran to its stop";
    EXPECT_EQ(kRpsInterruptBit[1], bridge->Read(ISR, 4) & kRpsInterruptBit[1]);
    EXPECT_EQ(0x0880u, bridge->Read(MC1, 4) & 0x0880) << "MC1 bits 7 and 11";
    EXPECT_EQ(1u, (bridge->Active(DEBI_CONFIG) >> 20) & 3);
    size_t wrong = 0;
    for (ULONG i = 0; i < bytes; ++i)
        wrong += *Paged(i, pages) != (BYTE)(i + 1);
    EXPECT_EQ(0u, wrong) << "bytes out of stream order";
    EXPECT_EQ(960u, debi->Counters().blocks);

    // Writing: the same program without the read bit, from a linear buffer, gives the chip the bytes in
    // order.
    target = Saa7146DebiTestTarget();
    for (ULONG i = 0; i < 1024; ++i)
        *memory.At(kLinear + i) = (BYTE)(i * 7);
    RunTransfer(1024 / 32, false, 0, kLinear);
    ASSERT_EQ(512u, target.taken.size());
    EXPECT_EQ((WORD)(0 << 8 | 7), target.taken[0]);
    EXPECT_EQ((WORD)((BYTE)(1022 * 7) << 8 | (BYTE)(1023 * 7)), target.taken[511]);
}

struct FaultRow {
    const char* name;
    ULONG page;
    ULONG ad;
};

// Host memory that is not the device's: nothing moves, the chip's words stay unread, the DEBI error is
// raised.
TEST_F(DebiBlockTest, ABlockOutsideHostMemoryMovesNothing)
{
    BuildTable(2);
    memory.Word(kTable + 4) = 0x00900000; // the second page is nowhere
    const FaultRow rows[] = {
        {"a physical address outside", 0, 0x00100000},
        {"a block running past the end", 0, kBase + kSize - 16},
        {"a table entry outside", kTable | DEBI_PAGE_TABLE, 4096},
        {"an offset beyond the table", kTable | DEBI_PAGE_TABLE, 1024 * 4096},
        {"a page table outside", 0x00900000 | DEBI_PAGE_TABLE, 0},
    };
    for (const FaultRow& row : rows) {
        target = Saa7146DebiTestTarget();
        FillWindow(32);
        std::vector<BYTE> before = memory.bytes;
        bridge->Write(ISR, 4, 0xFFFFFFFF);
        Block(1, row.page, row.ad, 0x00418000);
        EXPECT_EQ(before, memory.bytes) << row.name;
        EXPECT_EQ(ISR_DEBI_ERROR, bridge->Read(ISR, 4) & (ISR_DEBI_ERROR | ISR_DEBI_DONE)) << row.name;
        EXPECT_EQ(SSR_DEBI_ERROR, bridge->Read(SSR, 4) & SSR_DEBI_ERROR) << row.name;
        // The chip's words were not taken: a good block then gets the stream from its start.
        Block(1, 0, kLinear, 0x00418000);
        EXPECT_EQ(0x01, *memory.At(kLinear)) << row.name;
        EXPECT_EQ(0u, bridge->Read(SSR, 4) & SSR_DEBI_ERROR) << "a new transfer clears the error";
    }
    EXPECT_EQ(5u, debi->Counters().blockFaults);
    // A port with no window fails the same way.
    Block(1, 0, kLinear, 0x00410006);
    EXPECT_EQ(6u, debi->Counters().blockFaults);
}

} // namespace
