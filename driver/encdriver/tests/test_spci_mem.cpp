// The bridge layer's DMA buffers (linear and page-table), its list and its timing helpers, under kshost.
#include "kshost/kscardclock.h"
#include "spcitest.h"

namespace {

const ULONG kPage = 4096;
// The largest buffer one table page can describe: 4096 bytes hold 1024 four-byte entries, and each
// entry names one 4096-byte page.
const ULONG kFourMegabytes = 1024 * kPage;

// Each buffer's addresses held against the host's own map of its pages.
TEST_F(SpciTest, DmaBuffersDescribeTheirPages)
{
    // `table` asks for a page-table buffer instead of a linear one. `made` is false where the
    // request must leave an empty object.
    struct {
        ULONG size;
        ULONG table;
        ULONG noAdapter;
        bool made;
    } cases[] = {
        {kPage, 0, 0, true},           // one page of pool
        {100, 0, 0, true},             // one page, partly used
        {3 * kPage + 5, 0, 0, true},   // a common buffer: contiguous
        {0, 0, 0, false},
        {10000, 1, 0, true},           // three pages through a table
        {kFourMegabytes, 1, 0, true},  // a full table
        {kFourMegabytes + 1, 1, 0, false},
        {0, 1, 0, false},
        {2 * kPage, 1, 1, false},      // no adapter: an empty object
    };
    for (auto& c : cases) {
        Call(SPCI_OP_DMA_NEW, 0, c.size, c.table, c.noAdapter);
        SpciTestResult info = Call(SPCI_OP_DMA_INFO, 0, 0);
        // An empty object reports zero for size, address, table and physical address alike. The
        // loop moves on here because the checks below read through the buffer and use `c.size -
        // 1`, which would wrap for a size of 0.
        if (!c.made) {
            EXPECT_EQ(0u, info.r[0]) << c.size;
            EXPECT_EQ(0u, info.r[1]) << c.size;
            EXPECT_EQ(0u, info.r[2]) << c.size;
            EXPECT_EQ(0u, info.r[3]) << c.size;
            continue;
        }
        ASSERT_EQ(c.size, info.r[0]);
        const char* buffer = (const char*)(ULONG_PTR)info.r[1];
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(0u, (ULONG_PTR)buffer % kPage) << c.size;
        // The first two bytes, the middle and the last byte. For 10000 bytes the offsets 0, 1,
        // 5000 and 9999 land in pages 0, 0, 1 and 2, so a table lookup is tried on each of its
        // pages.
        const ULONG offsets[] = {0, 1, c.size / 2, c.size - 1};
        for (ULONG offset : offsets) {
            EXPECT_EQ(KsHostVirtualToPhysical(buffer + offset), Call(SPCI_OP_DMA_INFO, 0, offset).r[3])
                << c.size << " at " << offset;
        }
        // The byte just past the end is still an address (the end of the last byte's page run); one more is not.
        EXPECT_EQ(KsHostVirtualToPhysical(buffer + c.size - 1) + 1, Call(SPCI_OP_DMA_INFO, 0, c.size).r[3])
            << c.size;
        EXPECT_EQ(0u, Call(SPCI_OP_DMA_INFO, 0, c.size + 1).r[3]) << c.size;
        // Rounded up so that a partly used last page counts: 10000 bytes give (10000 + 4095) /
        // 4096 = 3.
        ULONG pages = (c.size + kPage - 1) / kPage;
        if (c.table) {
            ASSERT_NE(0u, info.r[2]);
            // The table is reported by its physical address, so it has to be mapped back before
            // its entries can be read. Each entry must equal the page's physical address exactly,
            // with no extra bits set.
            const ULONG* entries = (const ULONG*)KsHostPhysicalToVirtual(info.r[2], kPage, 0);
            ASSERT_NE(nullptr, entries) << "the table is one page of its own";
            for (ULONG page = 0; page < pages; ++page)
                ASSERT_EQ(KsHostVirtualToPhysical(buffer + page * kPage), entries[page]) << c.size << " page " << page;
        } else {
            EXPECT_EQ(0u, info.r[2]);
            // Mapping the whole length back from the first byte's physical address gives the same
            // pointer only if the pages follow one another physically.
            EXPECT_EQ(buffer, KsHostPhysicalToVirtual(KsHostVirtualToPhysical(buffer), c.size, 0))
                << c.size << ": a linear buffer is physically contiguous";
        }
    }
    Call(SPCI_OP_DMA_DELETE, 0);
}

TEST_F(SpciTest, DmaBufferWrapsACallersPageTable)
{
    Call(SPCI_OP_DMA_WRAP, 1, 10000);
    SpciTestResult info = Call(SPCI_OP_DMA_INFO, 1, 0);
    EXPECT_EQ(10000u, info.r[0]);
    const char* buffer = (const char*)(ULONG_PTR)info.r[1];
    ASSERT_NE(nullptr, buffer);
    // 4095 and 4096 sit on either side of the first page boundary, where the lookup must change
    // entries; 9999 is the last byte, in the third page.
    for (ULONG offset : {0ul, 4095ul, 4096ul, 9999ul})
        EXPECT_EQ(KsHostVirtualToPhysical(buffer + offset), Call(SPCI_OP_DMA_INFO, 1, offset).r[3]) << offset;
    EXPECT_NE(nullptr, KsHostPhysicalToVirtual(info.r[2], kPage, 0));
    Call(SPCI_OP_DMA_DELETE, 1);
}

// An allocation that fails on the way leaves an empty object, and nothing behind once it is deleted.
TEST_F(SpciTest, DmaBufferThatCannotAllocateIsEmpty)
{
    struct {
        ULONG table;
        long skip; // allocations that succeed first: the object itself, then the table's block and descriptor
    } cases[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 1}};
    for (auto& c : cases) {
        // Lets `skip` allocations succeed and fails the next one. With at least one let through,
        // the object itself exists and can be asked for its state.
        KsHostFailAllocations(c.skip, 1);
        Call(SPCI_OP_DMA_NEW, 2, 5 * kPage, c.table, 0);
        // Injection ends before the queries, so a failure that was not used up cannot hit a later
        // call.
        KsHostFailAllocations(0, 0);
        SpciTestResult info = Call(SPCI_OP_DMA_INFO, 2, 0);
        EXPECT_EQ(0u, info.r[0]) << c.table << "/" << c.skip;
        EXPECT_EQ(0u, info.r[1]) << c.table << "/" << c.skip;
        EXPECT_EQ(0u, info.r[2]) << c.table << "/" << c.skip;
        Call(SPCI_OP_DMA_DELETE, 2);
    }
}

TEST_F(SpciTest, ListKeepsOrderAndIgnoresNull)
{
    // The steps share one list, so their order matters. Adding 0 must leave no element, which
    // shows when 0x200 is followed directly by 0x300. Unknown or already removed data gives 0, and
    // the list is empty again at the end.
    struct {
        SpciListOp op;
        ULONG data;
        ULONG result;
    } steps[] = {
        {SPCI_LIST_GET_HEAD, 0, 0},     {SPCI_LIST_REMOVE_HEAD, 0, 0}, {SPCI_LIST_ADD_TAIL, 0x100, 0},
        {SPCI_LIST_ADD_TAIL, 0x200, 0}, {SPCI_LIST_ADD_TAIL, 0, 0},    {SPCI_LIST_ADD_TAIL, 0x300, 0},
        {SPCI_LIST_GET_HEAD, 0, 0x100}, {SPCI_LIST_GET_NEXT, 0x100, 0x200}, {SPCI_LIST_GET_NEXT, 0x200, 0x300},
        {SPCI_LIST_GET_NEXT, 0x300, 0}, {SPCI_LIST_GET_NEXT, 0x999, 0}, {SPCI_LIST_GET_NEXT, 0, 0},
        {SPCI_LIST_REMOVE, 0x200, 1},   {SPCI_LIST_REMOVE, 0x200, 0},  {SPCI_LIST_REMOVE, 0, 0},
        {SPCI_LIST_GET_NEXT, 0x100, 0x300}, {SPCI_LIST_GET_NEXT, 0x300, 0}, {SPCI_LIST_REMOVE_HEAD, 0, 0x100},
        {SPCI_LIST_ADD_TAIL, 0x400, 0}, {SPCI_LIST_REMOVE, 0x400, 1},  {SPCI_LIST_GET_HEAD, 0, 0x300},
        {SPCI_LIST_REMOVE_HEAD, 0, 0x300}, {SPCI_LIST_REMOVE_HEAD, 0, 0}, {SPCI_LIST_GET_HEAD, 0, 0},
    };
    int i = 0;
    for (auto& s : steps)
        EXPECT_EQ(s.result, Call(SPCI_OP_LIST, s.op, s.data).r[0]) << "step " << i++;

    // No element to be had: nothing is added.
    KsHostFailAllocations(0, 1);
    Call(SPCI_OP_LIST, SPCI_LIST_ADD_TAIL, 0x500);
    KsHostFailAllocations(0, 0);
    EXPECT_EQ(0u, Call(SPCI_OP_LIST, SPCI_LIST_GET_HEAD).r[0]);
    // A list destroyed with elements frees them (not the data).
    Call(SPCI_OP_LIST, SPCI_LIST_ADD_TAIL, 0x600);
    Call(SPCI_OP_LIST, SPCI_LIST_ADD_TAIL, 0x700);
    // The two values are bare numbers rather than allocated blocks, so the reset may release only
    // the list's own elements.
    Call(SPCI_OP_LIST, SPCI_LIST_RESET);
    EXPECT_EQ(0u, Call(SPCI_OP_LIST, SPCI_LIST_GET_HEAD).r[0]);
}

TEST_F(SpciTest, TimingHelpersOnTheHostsClock)
{
    // Time is read from this clock, so waits and deadlines can be compared to the exact 100-ns
    // unit.
    CardManualClock clock(true);
    KsCardClock hostClock(&clock);
    KsHostSetClock(&hostClock);
    const long long base = 0x01DB000000000000LL;
    KsHostSetSystemTimeBase(base);
    // SPCI_OP_SLEEP takes microseconds: 25 becomes 250 units, and 0 still waits one microsecond,
    // 10 units. SPCI_OP_SLEEP2 takes milliseconds: 3 becomes 30000 units.
    struct {
        SpciTestOp op;
        ULONG arg;
        LONGLONG elapsed; // 100-ns units
    } waits[] = {{SPCI_OP_SLEEP, 0, 10}, {SPCI_OP_SLEEP, 25, 250}, {SPCI_OP_SLEEP2, 3, 30000}};
    for (auto& w : waits) {
        LONGLONG before = clock.Now();
        Call(w.op, w.arg);
        EXPECT_EQ(w.elapsed, clock.Now() - before) << w.op << " " << w.arg;
    }

    EXPECT_EQ(0u, Call(SPCI_OP_TIMEOUT, 0).r[2]) << "a deadline of now has passed";
    SpciTestResult deadline = Call(SPCI_OP_TIMEOUT, 5);
    EXPECT_EQ(1u, deadline.r[2]);
    // Five milliseconds are 50000 units on top of the system time, which is the base plus the
    // clock's reading. The deadline comes back as two 32-bit halves, low word first.
    LONGLONG due = base + clock.Now() + 50000;
    EXPECT_EQ((ULONG)due, deadline.r[0]);
    EXPECT_EQ((ULONG)(due >> 32), deadline.r[1]);
    // One unit before the deadline it is still pending (1); at exactly the deadline it counts as
    // passed (0).
    clock.Advance(49999);
    EXPECT_EQ(1u, Call(SPCI_OP_TIMEOUT_CHECK, deadline.r[0], deadline.r[1]).r[0]);
    clock.Advance(1);
    EXPECT_EQ(0u, Call(SPCI_OP_TIMEOUT_CHECK, deadline.r[0], deadline.r[1]).r[0]);

    // The deadline carries into the high word.
    KsHostSetSystemTimeBase(0xFFFFFFF0LL - clock.Now());
    // The system time now reads 0xFFFFFFF0. One millisecond adds 10000 (0x2710), giving
    // 0x100002700: low word 0x2700, high word 1.
    deadline = Call(SPCI_OP_TIMEOUT, 1);
    EXPECT_EQ(0x00002700u, deadline.r[0]);
    EXPECT_EQ(1u, deadline.r[1]);

    // Case is ignored but length is not. In the prefix pairs the first string is the longer one,
    // so a comparison that stopped at the end of the second would wrongly call them equal.
    struct {
        const wchar_t* a;
        const wchar_t* b;
        ULONG equal;
    } strings[] = {{L"Video", L"VIDEO", 1}, {L"yes", L"YeS", 1}, {L"", L"", 1},
                   {L"Video", L"Vide", 0},  {L"A", L"B", 0},     {L"Transport", L"Transpor", 0}};
    for (auto& s : strings) {
        SpciTestCall call = {};
        wcscpy(call.text[0], s.a);
        wcscpy(call.text[1], s.b);
        EXPECT_EQ(s.equal, Call(SPCI_OP_STRINGS_EQUAL, 0, 0, 0, 0, &call).r[0]);
    }
}

} // namespace
