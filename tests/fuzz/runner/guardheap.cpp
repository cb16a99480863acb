#include "guardheap.h"

#include "iathook.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

namespace
{

const size_t kPage = 4096;
const size_t kAlign = 8;         // what the C library's malloc guarantees on 32-bit Windows
const uint32_t kLive = 0x4C495645;  // "LIVE"
const uint32_t kFreed = 0x46524545; // "FREE"
const uint8_t kFreshByte = 0xCD;    // new blocks, so that a read of memory never written is not always zero
const uint8_t kTailByte = 0xFD;     // between a block's end and its guard page
const uint8_t kFreedByte = 0xDD;    // a freed small block, until its region is used again
// Blocks up to 256 data pages come from one reserved arena and are recycled by size; larger ones get their
// own reservation.
const size_t kArenaBytes = 384u << 20;
const size_t kArenaPages = kArenaBytes / kPage;
const size_t kMaxArenaPages = 256;
// Freed regions of a size stay unused until this many more have been freed after them. Regions of this many
// data pages and more are made inaccessible meanwhile, so a read after free faults; smaller ones (most blocks:
// changing protections costs a system call each way) hold a pattern that is checked at the end of the case and
// before reuse, so a write after free shows.
const size_t kQuarantine = 64;
const size_t kProtectFromPages = 2;
// The small regions freed during the case in progress, checked at its end.
const size_t kFreedListSize = 1 << 16;
// Larger requests are refused (a null result) instead of exhausting the 32-bit address space.
const size_t kLargestBlock = 512u << 20;

// Right in front of every block.
struct Header {
    uint32_t magic;
    uint32_t size;
    uint64_t serial;
    Header* prev;
    Header* next;
    uint8_t* region; // first data page; the guard page follows the last
    uint32_t pages;  // data pages
};
static_assert(sizeof(Header) == 32, "the header keeps the block 8-byte aligned");

size_t Round8(size_t n)
{
    return (n + kAlign - 1) & ~(kAlign - 1);
}

CRITICAL_SECTION g_lock;
Header g_live; // circular list of live blocks
uint64_t g_liveBlocks, g_liveBytes, g_serial;
void (*g_faultHandler)(const char*);

void* (__cdecl* g_realMalloc)(size_t);
void* (__cdecl* g_realCalloc)(size_t, size_t);
void* (__cdecl* g_realRealloc)(void*, size_t);
void(__cdecl* g_realFree)(void*);

// The arena: regions of whole pages, each a run of data pages and one guard page that is never committed.
uint8_t* g_arena;
size_t g_arenaUsed; // pages carved so far
// Per arena page: for the first page of a region, the next region in its list and the region's page count
// and requested size; for every page of a region (guard page included), the first page's index + 1.
uint32_t* g_next;
uint32_t* g_owner;
uint32_t* g_regionPages;
uint32_t* g_regionSize;
uint8_t* g_regionLive;
const uint32_t kNone = 0xFFFFFFFF;
// Per page count: freed regions in the order they were freed (quarantine), and regions ready for reuse.
struct RegionLists {
    uint32_t quarantineHead = kNone, quarantineTail = kNone;
    size_t quarantineCount = 0;
    uint32_t readyHead = kNone;
};
RegionLists g_lists[kMaxArenaPages + 1];
uint32_t* g_freedList;
size_t g_freedCount;
bool g_freedOverflow;

// The exact buffers handed out (the case's input and its pieces), for the description of a fault.
struct Exact {
    const uint8_t* begin;
    size_t size;
};
const size_t kExactSlots = 8192;
Exact g_exact[kExactSlots];

void Fault(const char* text)
{
    if (g_faultHandler)
        g_faultHandler(text);
}

void* Reserve(size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool Commit(uint8_t* at, size_t pages)
{
    return VirtualAlloc(at, pages * kPage, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void Protect(uint8_t* at, size_t pages, DWORD protection)
{
    DWORD old;
    VirtualProtect(at, pages * kPage, protection, &old);
}

uint32_t PageIndex(const uint8_t* p)
{
    return (uint32_t)((p - g_arena) / kPage);
}

// A freed small region whose pattern was changed: a write after free. False when it was.
bool CheckFreed(uint32_t index, const char* when)
{
    const size_t size = g_regionSize[index];
    const size_t span = Round8(size);
    const uint8_t* block = g_arena + (index + g_regionPages[index]) * kPage - span;
    for (size_t i = 0; i < span; i++) {
        if (block[i] != (i < size ? kFreedByte : kTailByte)) {
            char text[160];
            _snprintf(text, sizeof(text), "a write to byte %u of a freed %u-byte block (%s)", (unsigned)i,
                      (unsigned)size, when);
            text[sizeof(text) - 1] = 0;
            Fault(text);
            return false;
        }
    }
    return true;
}

// A region of the arena with pages data pages: one freed long enough ago, else a new one carved, else the
// oldest in quarantine. Null when the arena has none.
uint8_t* ArenaTake(size_t pages)
{
    RegionLists& l = g_lists[pages];
    uint32_t index = kNone;
    if (l.readyHead != kNone) {
        index = l.readyHead;
        l.readyHead = g_next[index];
    } else if (g_arenaUsed + pages + 1 <= kArenaPages) {
        index = (uint32_t)g_arenaUsed;
        if (!Commit(g_arena + index * kPage, pages))
            return nullptr;
        g_arenaUsed += pages + 1;
        for (size_t i = 0; i <= pages; i++)
            g_owner[index + i] = index + 1;
        g_regionPages[index] = (uint32_t)pages;
        return g_arena + index * kPage;
    } else if (l.quarantineHead != kNone) {
        index = l.quarantineHead;
        l.quarantineHead = g_next[index];
        if (l.quarantineHead == kNone)
            l.quarantineTail = kNone;
        l.quarantineCount--;
    } else {
        return nullptr;
    }
    if (pages >= kProtectFromPages)
        Protect(g_arena + index * kPage, pages, PAGE_READWRITE);
    else
        CheckFreed(index, "found when its memory was used again");
    return g_arena + index * kPage;
}

void ArenaGive(uint8_t* region, size_t pages)
{
    uint32_t index = PageIndex(region);
    if (pages >= kProtectFromPages) {
        Protect(region, pages, PAGE_NOACCESS);
    } else {
        const size_t size = g_regionSize[index];
        memset(region + pages * kPage - Round8(size), kFreedByte, size);
        if (g_freedCount < kFreedListSize)
            g_freedList[g_freedCount++] = index;
        else
            g_freedOverflow = true;
    }
    g_next[index] = kNone;
    RegionLists& l = g_lists[pages];
    if (l.quarantineTail != kNone)
        g_next[l.quarantineTail] = index;
    else
        l.quarantineHead = index;
    l.quarantineTail = index;
    if (++l.quarantineCount > kQuarantine) {
        uint32_t oldest = l.quarantineHead;
        l.quarantineHead = g_next[oldest];
        l.quarantineCount--;
        g_next[oldest] = l.readyHead;
        l.readyHead = oldest;
    }
}

bool InArena(const void* p)
{
    return g_arena && (const uint8_t*)p >= g_arena && (const uint8_t*)p < g_arena + kArenaBytes;
}

void* Allocate(size_t size, bool zero)
{
    if (size > kLargestBlock)
        return nullptr;
    const size_t span = Round8(size);
    const size_t pages = (span + sizeof(Header) + kPage - 1) / kPage;
    uint8_t* region = nullptr;
    if (pages <= kMaxArenaPages)
        region = ArenaTake(pages);
    if (!region) {
        region = (uint8_t*)Reserve((pages + 1) * kPage);
        if (!region)
            return nullptr;
        if (!Commit(region, pages)) {
            VirtualFree(region, 0, MEM_RELEASE);
            return nullptr;
        }
    }
    uint8_t* block = region + pages * kPage - span;
    Header* h = (Header*)block - 1;
    h->magic = kLive;
    h->size = (uint32_t)size;
    h->serial = g_serial++;
    h->region = region;
    h->pages = (uint32_t)pages;
    h->next = g_live.next;
    h->prev = &g_live;
    g_live.next->prev = h;
    g_live.next = h;
    g_liveBlocks++;
    g_liveBytes += size;
    memset(block, zero ? 0 : kFreshByte, size);
    memset(block + size, kTailByte, span - size);
    if (InArena(region)) {
        uint32_t index = PageIndex(region);
        g_regionSize[index] = (uint32_t)size;
        g_regionLive[index] = 1;
    }
    return block;
}

Header* Find(void* p)
{
    if (!p)
        return nullptr;
    if (InArena(p))
        return (Header*)p - 1;
    for (Header* h = g_live.next; h != &g_live; h = h->next) {
        if ((void*)(h + 1) == p)
            return h;
    }
    return nullptr;
}

void Release(Header* h)
{
    uint8_t* block = (uint8_t*)(h + 1);
    if (h->magic != kLive) {
        Fault("a block freed twice, or a pointer into the middle of a block handed to free");
        return;
    }
    const size_t span = Round8(h->size);
    for (size_t i = h->size; i < span; i++) {
        if (block[i] != kTailByte) {
            char text[128];
            _snprintf(text, sizeof(text), "a write %u bytes past the end of a %u-byte block (found at free)",
                      (unsigned)(i - h->size), (unsigned)h->size);
            text[sizeof(text) - 1] = 0;
            Fault(text);
            break;
        }
    }
    h->magic = kFreed;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    g_liveBlocks--;
    g_liveBytes -= h->size;
    uint8_t* region = h->region;
    size_t pages = h->pages;
    if (InArena(region)) {
        g_regionLive[PageIndex(region)] = 0;
        ArenaGive(region, pages);
    } else {
        VirtualFree(region, 0, MEM_RELEASE);
    }
}

struct Locked {
    Locked() { EnterCriticalSection(&g_lock); }
    ~Locked() { LeaveCriticalSection(&g_lock); }
};

void* __cdecl HookMalloc(size_t size)
{
    Locked l;
    return Allocate(size, false);
}

void* __cdecl HookCalloc(size_t count, size_t size)
{
    if (size && count > kLargestBlock / size)
        return nullptr;
    Locked l;
    return Allocate(count * size, true);
}

void __cdecl HookFree(void* p)
{
    if (!p)
        return;
    Locked l;
    Header* h = Find(p);
    if (h)
        Release(h);
    else
        g_realFree(p); // from the C library itself (a string it duplicated before the hooks were in place)
}

void* __cdecl HookRealloc(void* p, size_t size)
{
    if (!p)
        return HookMalloc(size);
    if (size == 0) {
        HookFree(p);
        return nullptr;
    }
    Locked l;
    Header* h = Find(p);
    if (!h)
        return g_realRealloc(p, size);
    void* moved = Allocate(size, false);
    if (!moved)
        return nullptr;
    memcpy(moved, p, h->size < size ? h->size : size);
    Release(h);
    return moved;
}

char* __cdecl HookStrdup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = (char*)HookMalloc(n);
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

} // namespace

bool GuardHeapInstall()
{
    InitializeCriticalSection(&g_lock);
    g_live.next = g_live.prev = &g_live;
    g_arena = (uint8_t*)Reserve(kArenaBytes);
    const size_t tables = kArenaPages * (4 * sizeof(uint32_t) + 1);
    uint8_t* t = (uint8_t*)VirtualAlloc(nullptr, tables, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!g_arena || !t)
        return false;
    g_next = (uint32_t*)t;
    g_owner = g_next + kArenaPages;
    g_regionPages = g_owner + kArenaPages;
    g_regionSize = g_regionPages + kArenaPages;
    g_regionLive = (uint8_t*)(g_regionSize + kArenaPages);
    g_freedList = (uint32_t*)VirtualAlloc(nullptr, kFreedListSize * sizeof(uint32_t), MEM_RESERVE | MEM_COMMIT,
                                          PAGE_READWRITE);
    if (!g_freedList)
        return false;
    if (GetEnvironmentVariableA("FUZZ_NO_GUARD", nullptr, 0))
        return true;
    bool ok = IatHook("msvcrt.dll", "malloc", (void*)HookMalloc, (void**)&g_realMalloc);
    ok = IatHook("msvcrt.dll", "calloc", (void*)HookCalloc, (void**)&g_realCalloc) && ok;
    ok = IatHook("msvcrt.dll", "realloc", (void*)HookRealloc, (void**)&g_realRealloc) && ok;
    ok = IatHook("msvcrt.dll", "free", (void*)HookFree, (void**)&g_realFree) && ok;
    IatHook("msvcrt.dll", "_strdup", (void*)HookStrdup, nullptr);
    IatHook("msvcrt.dll", "strdup", (void*)HookStrdup, nullptr);
    return ok;
}

void GuardHeapCaseEnd()
{
    Locked l;
    for (size_t i = 0; i < g_freedCount; i++) {
        uint32_t index = g_freedList[i];
        // A region used again since was checked then.
        if (!g_regionLive[index] && !CheckFreed(index, "found at the end of the case"))
            break;
    }
    g_freedCount = 0;
    g_freedOverflow = false;
}

GuardHeapCounts GuardHeapNow()
{
    Locked l;
    return GuardHeapCounts{g_liveBlocks, g_liveBytes, g_serial};
}

uint8_t* GuardHeapInput(const uint8_t* data, size_t size)
{
    const size_t pages = (size + kPage - 1) / kPage;
    uint8_t* region = (uint8_t*)Reserve((pages + 1) * kPage);
    if (!region || (pages && !Commit(region, pages)))
        return nullptr;
    uint8_t* buffer = region + pages * kPage - size;
    if (size)
        memcpy(buffer, data, size);
    Locked l;
    for (Exact& e : g_exact) {
        if (!e.begin) {
            e.begin = buffer;
            e.size = size;
            break;
        }
    }
    return buffer;
}

void GuardHeapInputFree(uint8_t* buffer)
{
    MEMORY_BASIC_INFORMATION info;
    if (buffer && VirtualQuery(buffer, &info, sizeof(info)))
        VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
    Locked l;
    for (Exact& e : g_exact) {
        if (e.begin == buffer) {
            e.begin = nullptr;
            break;
        }
    }
}

void GuardHeapDescribeSince(uint64_t serial, char* text, size_t size)
{
    Locked l;
    uint64_t blocks = 0, bytes = 0;
    char sizes[96] = "";
    size_t used = 0;
    for (Header* h = g_live.next; h != &g_live; h = h->next) {
        if (h->serial < serial)
            continue;
        blocks++;
        bytes += h->size;
        if (blocks <= 6 && used < sizeof(sizes) - 16)
            used += _snprintf(sizes + used, sizeof(sizes) - used, "%s%u", used ? ", " : "", (unsigned)h->size);
    }
    _snprintf(text, size, "%llu blocks of %llu bytes still allocated (sizes %s%s)", blocks, bytes, sizes,
              blocks > 6 ? ", ..." : "");
    text[size - 1] = 0;
}

bool GuardHeapDescribeAddress(uintptr_t address, char* text, size_t size)
{
    for (const Exact& e : g_exact) {
        uintptr_t begin = (uintptr_t)e.begin, end = begin + e.size;
        if (e.begin && address >= end && address < end + kPage) {
            _snprintf(text, size, "%u bytes past the end of a %u-byte input (or piece of it)",
                      (unsigned)(address - end), (unsigned)e.size);
            text[size - 1] = 0;
            return true;
        }
    }
    if (!InArena((const void*)address))
        return false;
    uint32_t page = PageIndex((const uint8_t*)address);
    if (!g_owner[page])
        return false;
    uint32_t first = g_owner[page] - 1;
    uintptr_t regionEnd = (uintptr_t)(g_arena + (first + g_regionPages[first]) * kPage);
    uint32_t blockSize = g_regionSize[first];
    uintptr_t block = regionEnd - Round8(blockSize);
    const char* state = g_regionLive[first] ? "" : "freed ";
    if (address >= regionEnd)
        _snprintf(text, size, "%u bytes past the end of a %s%u-byte block", (unsigned)(address - block - blockSize),
                  state, (unsigned)blockSize);
    else if (address < block)
        _snprintf(text, size, "%u bytes before a %s%u-byte block", (unsigned)(block - address), state,
                  (unsigned)blockSize);
    else
        _snprintf(text, size, "byte %u of a %s%u-byte block", (unsigned)(address - block), state,
                  (unsigned)blockSize);
    text[size - 1] = 0;
    return true;
}

void GuardHeapSetFaultHandler(void (*handler)(const char* text))
{
    g_faultHandler = handler;
}
