// Pool, DMA common buffers and client buffers as regions of memory with owners, fake physical pages behind
// them, register windows and the handles drivers hold.
#include "hostcore.h"

#include <windows.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kshost {
namespace {

// Keeps an address-ordered table of memory regions, each attributed to the loaded driver whose
// image holds the caller's address. Allocating records a region, freeing checks the request
// against the table and raises a stop on a mismatch, and the leak report collects what a driver
// still owns. Physical page numbers are made up when a region is first translated, or at once for
// common buffers, and two inverse page maps then serve lookups in both directions. An image has to
// be registered before its driver allocates, or the blocks get no owner. One lock guards the
// shared tables.
const uint32_t kPageSize = 4096;
// Fake physical memory lies below the register windows, which devices are given near the top of the space.
const uint32_t kFirstPhysicalPage = 0x00100;
// Both limits are page numbers, not addresses: 0xE0000 * 4096 puts the end of fake memory at
// 0xE0000000.
const uint32_t kPhysicalPageLimit = 0xE0000;
// Fresh pool is not zeroed on the real system; a pattern makes code that relies on zeroes fail early, and
// freed memory is overwritten so that a use after free reads garbage.
const int kFreshFill = 0xC5;
const int kFreedFill = 0xDF;

struct Region {
    RegionKind kind;
    size_t size;
    uint32_t tag;
    // Code address that asked for the memory; it decides the owner and is what a leak report
    // points at.
    const void* caller;
    void* owner;       // the loaded driver it belongs to (null: the host or a test)
    void* adapter;     // common buffers
    const void* cookie; // client buffers: who registered it (an MDL)
    int refs;          // client buffers registered more than once
    bool mapped;       // its pages have physical addresses
    bool contiguous;
};

// The physical page behind one virtual page. The count is of mapped regions touching that virtual
// page, since small pool blocks share pages and must agree on the address.
struct PhysicalPage {
    uint32_t page;
    int refs;
};

struct Image {
    void* cookie;
    const char* start;
    size_t size;
    std::string name;
};

// The base is a reserved address range that stands for the registers; the space pointer is handed
// back to callers and is not freed here.
struct Window {
    char* base;
    size_t size;
    uint32_t physical;
    KsRegisterSpace* space;
};

struct Handle {
    void* owner;
    const void* caller;
    std::string what;
};

// Guards everything declared below it. The containers are reached by pointer and exist once g_init
// has been constructed.
CRITICAL_SECTION g_lock;
HANDLE g_heap;
std::map<uintptr_t, Region>* g_regions;
std::map<uint32_t, PhysicalPage>* g_virtualPages; // virtual page -> physical page
// Inverse of g_virtualPages; the two are changed together, so a page found in one can be looked up
// in the other.
std::map<uint32_t, uint32_t>* g_physicalPages;    // physical page -> virtual page
// Page numbers given back by scattered regions, ready to be handed out again one at a time.
std::set<uint32_t>* g_freePhysical;
uint32_t g_nextPhysical = kFirstPhysicalPage;
std::vector<Image>* g_images;
std::vector<Window>* g_windows;
std::map<void*, Handle>* g_handles;
std::set<uintptr_t>* g_recentlyFreed;
long g_failSkip, g_failCount;

// There is no destructor, so the lock and the tables stay usable for calls that arrive while the
// process shuts down.
struct Init {
    Init()
    {
        InitializeCriticalSection(&g_lock);
        g_heap = HeapCreate(0, 0, 0);
        g_regions = new std::map<uintptr_t, Region>;
        g_virtualPages = new std::map<uint32_t, PhysicalPage>;
        g_physicalPages = new std::map<uint32_t, uint32_t>;
        g_freePhysical = new std::set<uint32_t>;
        g_images = new std::vector<Image>;
        g_windows = new std::vector<Window>;
        g_handles = new std::map<void*, Handle>;
        g_recentlyFreed = new std::set<uintptr_t>;
    }
} g_init;

class Locked
{
  public:
    Locked() { EnterCriticalSection(&g_lock); }
    ~Locked() { LeaveCriticalSection(&g_lock); }
};

// The caller must hold g_lock. Returns null for code outside the registered images, which is how
// the host's own calls are told from a driver's.
void* OwnerOfLocked(const void* caller)
{
    for (const Image& image : *g_images) {
        if ((const char*)caller >= image.start && (const char*)caller < image.start + image.size)
            return image.cookie;
    }
    return nullptr;
}

// Finds the region that contains the whole range, with g_lock held. The candidate is the region
// with the nearest start at or below the address. With a region at 0x1000 of 0x100 bytes, address
// 0x10F0 and size 0x10 fit exactly (0xF0 + 0x10 = 0x100), while size 0x11 gives end().
std::map<uintptr_t, Region>::iterator RegionHolding(uintptr_t address, size_t size)
{
    auto it = g_regions->upper_bound(address);
    if (it == g_regions->begin())
        return g_regions->end();
    --it;
    if (address - it->first + size <= it->second.size && address >= it->first)
        return it;
    return g_regions->end();
}

// Returns the first page number, or 0 when the space is used up; 0 cannot be a real result because
// numbering starts at 0x100. From a fresh start a single page gets 0x100 and moves the counter to
// 0x102; a contiguous run of three then gets 0x102 to 0x104 and moves it to 0x106, leaving 0x105
// as the hole.
uint32_t TakePhysicalPages(uint32_t count, bool contiguous)
{
    // Recycled pages serve single requests only, as the set promises nothing about neighbours.
    if (!contiguous && count == 1 && !g_freePhysical->empty()) {
        uint32_t page = *g_freePhysical->begin();
        g_freePhysical->erase(g_freePhysical->begin());
        return page;
    }
    if (g_nextPhysical + count + 1 > kPhysicalPageLimit)
        return 0;
    uint32_t page = g_nextPhysical;
    g_nextPhysical += contiguous ? count + 1 : 2; // a hole after each page unless asked to be contiguous
    return page;
}

// Gives the region's pages physical addresses: pool pages one by one with holes between them (as scattered
// as real pool), common buffers as one contiguous run.
bool MapRegion(uintptr_t start, Region& region)
{
    // Mapping is done once per region, so addresses already given to a device stay the same and
    // the page counts are not raised twice.
    if (region.mapped)
        return true;
    uint32_t first = (uint32_t)(start / kPageSize);
    // The last page comes from the last byte, so the size must not be zero; each place that
    // creates a region sees to that. A region at 0x10FF0 of 0x20 bytes ends at 0x1100F and covers
    // pages 0x10 and 0x11.
    uint32_t last = (uint32_t)((start + region.size - 1) / kPageSize);
    uint32_t run = 0;
    if (region.contiguous) {
        run = TakePhysicalPages(last - first + 1, true);
        if (!run)
            return false;
    }
    for (uint32_t page = first; page <= last; ++page) {
        auto it = g_virtualPages->find(page);
        // Another region on this virtual page has mapped it already; sharing its physical page
        // keeps one virtual page from having two addresses.
        if (it != g_virtualPages->end()) {
            ++it->second.refs;
            continue;
        }
        uint32_t physical = region.contiguous ? run + (page - first) : TakePhysicalPages(1, false);
        if (!physical)
            return false;
        (*g_virtualPages)[page] = {physical, 1};
        (*g_physicalPages)[physical] = page;
    }
    region.mapped = true;
    return true;
}

// Undoes MapRegion and needs g_lock. It must run while the region's start and size are still
// known, so callers use it before erasing the table entry.
void UnmapRegion(uintptr_t start, Region& region)
{
    if (!region.mapped)
        return;
    uint32_t first = (uint32_t)(start / kPageSize);
    uint32_t last = (uint32_t)((start + region.size - 1) / kPageSize);
    for (uint32_t page = first; page <= last; ++page) {
        auto it = g_virtualPages->find(page);
        // The page stays mapped while another region on it still counts.
        if (it == g_virtualPages->end() || --it->second.refs > 0)
            continue;
        g_physicalPages->erase(it->second.page);
        // Pages of a contiguous region are not recycled, so their numbers are not given to later
        // scattered pages.
        if (!region.contiguous)
            g_freePhysical->insert(it->second.page);
        g_virtualPages->erase(it);
    }
    region.mapped = false;
}

// Expects a region already taken out of the table. Client buffers fall through untouched, because
// their memory belongs to whoever registered them.
void ReleaseMemory(uintptr_t start, const Region& region)
{
    if (region.kind == kRegionPool) {
        memset((void*)start, kFreedFill, region.size);
        // The same size test as in PoolAllocate picks the matching release call; the two must
        // change together, since heap blocks and VirtualAlloc blocks cannot be freed by each
        // other's function.
        if (region.size >= kPageSize)
            VirtualFree((void*)start, 0, MEM_RELEASE);
        else
            HeapFree(g_heap, 0, (void*)start);
    } else if (region.kind == kRegionCommon) {
        VirtualFree((void*)start, 0, MEM_RELEASE);
    }
}

void NoteFreed(uintptr_t address)
{
    // Enough to tell a double free from a stray pointer for a while; forgotten when the address is reused.
    if (g_recentlyFreed->size() > 4096)
        g_recentlyFreed->clear();
    g_recentlyFreed->insert(address);
}

// Reads the tag from its low byte up, so 0x74736F48 gives "Host". Unprintable bytes become dots,
// and the zeroed buffer supplies the terminator.
std::string TagText(uint32_t tag)
{
    char text[8] = "";
    for (int i = 0; i < 4; ++i) {
        char c = (char)(tag >> (8 * i));
        text[i] = c >= 0x20 && c < 0x7F ? c : '.';
    }
    return text;
}

} // namespace

// Decides whether this allocation is to be failed on purpose and uses up one step of the plan set
// by KsHostFailAllocations. Calls from outside a driver image leave both counters alone.
bool AllocationFails(const void* caller)
{
    Locked lock;
    // Only the drivers' own allocations fail: the host's requests to them must still arrive.
    if (!OwnerOfLocked(caller))
        return false;
    if (g_failSkip > 0) {
        --g_failSkip;
        return false;
    }
    if (g_failCount > 0) {
        --g_failCount;
        return true;
    }
    return false;
}

void* PoolAllocate(size_t size, uint32_t tag, const void* caller)
{
    if (AllocationFails(caller))
        return nullptr;
    // A request for zero bytes still gets a block and an address of its own, and the region keeps
    // the non-zero size that the page arithmetic needs.
    size_t bytes = size ? size : 1;
    // Blocks of a page or more start on a page, as the kernel's large pool allocations do.
    void* block = bytes >= kPageSize ? VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                                     : HeapAlloc(g_heap, 0, bytes);
    if (!block)
        return nullptr;
    memset(block, kFreshFill, bytes);
    Locked lock;
    Region region = {kRegionPool, bytes, tag, caller, OwnerOfLocked(caller), nullptr, nullptr, 1, false, false};
    (*g_regions)[(uintptr_t)block] = region;
    g_recentlyFreed->erase((uintptr_t)block);
    return block;
}

// Returns true when the block was freed. On a bad pointer or a wrong tag it raises a stop and
// changes nothing, so a block with a mismatched tag stays allocated and can still show up as a
// leak.
bool PoolFree(void* block, uint32_t tag, bool checkTag, const char* function, const void* caller)
{
    EnterCriticalSection(&g_lock);
    auto it = g_regions->find((uintptr_t)block);
    if (it == g_regions->end() || it->second.kind != kRegionPool) {
        // Both answers are taken under the lock, because the tables may change as soon as it is
        // released for Stop.
        bool twice = g_recentlyFreed->count((uintptr_t)block) != 0;
        bool inside = RegionHolding((uintptr_t)block, 1) != g_regions->end();
        LeaveCriticalSection(&g_lock);
        if (twice)
            Stop(KS_STOP_DOUBLE_FREE, function, caller, "pool block %p freed again", block);
        else
            Stop(KS_STOP_BAD_FREE, function, caller, "%p is %s", block,
                 inside ? "inside a pool block, not its start" : "not a pool block");
        return false;
    }
    if (checkTag && it->second.tag != tag) {
        // The tag texts are built before unlocking; afterwards another thread could erase the
        // entry behind the iterator.
        std::string had = TagText(it->second.tag), given = TagText(tag);
        LeaveCriticalSection(&g_lock);
        Stop(KS_STOP_BAD_FREE, function, caller, "pool block %p has tag '%s', freed with tag '%s'", block,
             had.c_str(), given.c_str());
        return false;
    }
    // Copied because the erase below destroys the entry, while ReleaseMemory still needs its kind
    // and size.
    Region region = it->second;
    UnmapRegion(it->first, it->second);
    g_regions->erase(it);
    // Noted before the memory is released. Afterwards another thread could be given the same
    // address, and the note would then mark a live block as freed.
    NoteFreed((uintptr_t)block);
    LeaveCriticalSection(&g_lock);
    ReleaseMemory((uintptr_t)block, region);
    return true;
}

// Returns the buffer and stores its physical address, which is page aligned because VirtualAlloc
// memory starts on a page. The output is left untouched when null is returned.
void* CommonAllocate(size_t size, void* adapter, const void* caller, uint32_t* physical)
{
    if (AllocationFails(caller) || !size)
        return nullptr;
    void* buffer = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!buffer)
        return nullptr;
    memset(buffer, kFreshFill, size);
    Locked lock;
    Region region = {kRegionCommon, size, 0, caller, OwnerOfLocked(caller), adapter, nullptr, 1, false, true};
    auto it = g_regions->emplace((uintptr_t)buffer, region).first;
    // Common buffers are mapped now rather than on first use, since the caller needs the physical
    // address. If no run of pages is left, the table entry and the memory are both undone.
    if (!MapRegion(it->first, it->second)) {
        g_regions->erase(it);
        VirtualFree(buffer, 0, MEM_RELEASE);
        return nullptr;
    }
    *physical = (*g_virtualPages)[(uint32_t)((uintptr_t)buffer / kPageSize)].page * kPageSize;
    return buffer;
}

// The size and the adapter must equal those given at allocation; otherwise a stop is raised and
// the buffer stays allocated.
bool CommonFree(void* address, size_t size, void* adapter, const char* function, const void* caller)
{
    EnterCriticalSection(&g_lock);
    auto it = g_regions->find((uintptr_t)address);
    if (it == g_regions->end() || it->second.kind != kRegionCommon) {
        bool twice = g_recentlyFreed->count((uintptr_t)address) != 0;
        LeaveCriticalSection(&g_lock);
        Stop(twice ? KS_STOP_DOUBLE_FREE : KS_STOP_BAD_FREE, function, caller, "%p is %s", address,
             twice ? "a common buffer freed already" : "not a common buffer");
        return false;
    }
    if (it->second.size != size || it->second.adapter != adapter) {
        size_t had = it->second.size;
        bool otherAdapter = it->second.adapter != adapter;
        LeaveCriticalSection(&g_lock);
        Stop(KS_STOP_BAD_FREE, function, caller, "common buffer %p of %lu bytes freed as %lu bytes%s", address,
             (unsigned long)had, (unsigned long)size, otherAdapter ? " through another adapter" : "");
        return false;
    }
    Region region = it->second;
    UnmapRegion(it->first, it->second);
    g_regions->erase(it);
    NoteFreed((uintptr_t)address);
    LeaveCriticalSection(&g_lock);
    ReleaseMemory((uintptr_t)address, region);
    return true;
}

// Makes memory the host did not allocate known to the lookups, without taking ownership.
// Registering the same start and size again adds a reference and keeps the first cookie; the same
// start with another size, or the start of a pool or common buffer, is refused.
bool ClientRegister(void* address, size_t size, const void* cookie)
{
    if (!address || !size)
        return false;
    Locked lock;
    auto it = g_regions->find((uintptr_t)address);
    if (it != g_regions->end()) {
        if (it->second.kind != kRegionClient || it->second.size != size)
            return false;
        ++it->second.refs;
        return true;
    }
    Region region = {kRegionClient, size, 0, nullptr, nullptr, nullptr, cookie, 1, false, false};
    (*g_regions)[(uintptr_t)address] = region;
    return true;
}

// Each successful registration needs one call. The last one removes the region and its physical
// addresses but leaves the memory itself alone; an unknown address is ignored.
void ClientUnregister(void* address, const void* cookie)
{
    Locked lock;
    auto it = g_regions->find((uintptr_t)address);
    if (it == g_regions->end() || it->second.kind != kRegionClient)
        return;
    if (--it->second.refs > 0)
        return;
    UnmapRegion(it->first, it->second);
    g_regions->erase(it);
}

// The whole range must lie in one region, and a size of zero is checked as one byte. Each output
// pointer may be null, and none is written when the result is false.
bool FindRegion(const void* address, size_t size, RegionKind* kind, void** start, size_t* regionSize)
{
    Locked lock;
    auto it = RegionHolding((uintptr_t)address, size ? size : 1);
    if (it == g_regions->end())
        return false;
    if (kind)
        *kind = it->second.kind;
    if (start)
        *start = (void*)it->first;
    if (regionSize)
        *regionSize = it->second.size;
    return true;
}

// Maps the region on first use, so pool and client pages cost no physical numbers until someone
// asks. Returns 0 for an address in no region or when pages run out. If virtual page 0x10 has
// physical page 0x102, address 0x10234 gives 0x102234.
uint32_t PhysicalOf(const void* address)
{
    Locked lock;
    auto it = RegionHolding((uintptr_t)address, 1);
    if (it == g_regions->end() || !MapRegion(it->first, it->second))
        return 0;
    auto page = g_virtualPages->find((uint32_t)((uintptr_t)address / kPageSize));
    return page->second.page * kPageSize + (uint32_t)((uintptr_t)address % kPageSize);
}

// Gives a pointer only if the whole physical range is also one unbroken virtual range inside one
// region; otherwise null.
void* VirtualOfPhysical(uint32_t physical, size_t length)
{
    if (!length)
        return nullptr;
    Locked lock;
    auto first = g_physicalPages->find(physical / kPageSize);
    if (first == g_physicalPages->end())
        return nullptr;
    uintptr_t address = (uintptr_t)first->second * kPageSize + physical % kPageSize;
    // Every further page the range touches must be the physical successor of the virtual successor.
    uint64_t end = (uint64_t)physical + length - 1;
    // If physical page 0x102 is virtual page 0x10, then 0x103 has to be virtual page 0x11. The
    // hole after a freshly numbered pool page makes a transfer that runs past its end fail here,
    // even when the pool block itself goes on.
    for (uint32_t page = physical / kPageSize + 1; page <= end / kPageSize; ++page) {
        auto it = g_physicalPages->find(page);
        if (it == g_physicalPages->end() || it->second != first->second + (page - physical / kPageSize))
            return nullptr;
    }
    // Page checks alone are too coarse, as one page can hold several small blocks; this rejects a
    // range that spills from one block into the next.
    auto region = RegionHolding(address, length);
    return region == g_regions->end() ? nullptr : (void*)address;
}

void* OwnerOf(const void* caller)
{
    Locked lock;
    return OwnerOfLocked(caller);
}

// The cookie becomes the owner of what code in this range allocates or opens, and the same value
// is later passed to the leak reports. The name is copied.
void RegisterDriverImage(void* cookie, const void* start, size_t size, const char* name)
{
    Locked lock;
    g_images->push_back({cookie, (const char*)start, size, name});
}

void UnregisterDriverImage(void* cookie)
{
    Locked lock;
    for (auto it = g_images->begin(); it != g_images->end(); ++it) {
        if (it->cookie == cookie) {
            g_images->erase(it);
            return;
        }
    }
}

// Takes the driver's pool blocks and common buffers out of the table, raises one stop per tag or
// buffer group, then frees them. Two blocks of 100 and 50 bytes with one tag give a single stop
// for 2 blocks and 150 bytes, and a return value of 2. A null owner matches nothing, so the host's
// memory is left alone.
int ReportLeaks(void* owner, const char* function)
{
    struct Account {
        long blocks = 0;
        long long bytes = 0;
        const void* caller = nullptr;
    };
    std::map<std::string, Account> accounts;
    std::vector<std::pair<uintptr_t, Region>> leaked;
    {
        Locked lock;
        for (auto it = g_regions->begin(); it != g_regions->end();) {
            // Client buffers are skipped because their memory is not the driver's to leak.
            if (it->second.owner != owner || !owner || it->second.kind == kRegionClient) {
                ++it;
                continue;
            }
            std::string name = it->second.kind == kRegionCommon ? "common buffer" : "tag '" + TagText(it->second.tag) + "'";
            Account& account = accounts[name];
            ++account.blocks;
            account.bytes += it->second.size;
            if (!account.caller)
                account.caller = it->second.caller;
            UnmapRegion(it->first, it->second);
            leaked.push_back(*it);
            it = g_regions->erase(it);
        }
    }
    // Reporting works on local copies after the lock is dropped, and the memory is released only
    // after that.
    for (const auto& account : accounts) {
        char where[96];
        DescribeAddress(account.second.caller, where, sizeof(where));
        Stop(KS_STOP_LEAK_AT_UNLOAD, function, account.second.caller,
             "%s: %ld block(s), %lld bytes still allocated (first allocated at %s)", account.first.c_str(),
             account.second.blocks, account.second.bytes, where);
    }
    for (const auto& block : leaked)
        ReleaseMemory(block.first, block.second);
    return (int)leaked.size();
}

// The owner is worked out now, from the caller's address, so a leak can still be attributed later.
void HandleOpened(void* handle, const void* caller, const char* what)
{
    Locked lock;
    (*g_handles)[handle] = {OwnerOfLocked(caller), caller, what};
}

// False means the handle was not recorded as open. Only the record is removed here; closing the
// handle itself is left to the caller.
bool HandleClosed(void* handle)
{
    Locked lock;
    return g_handles->erase(handle) != 0;
}

// Removes the driver's handles from the table under the lock, then reports and closes each one
// without it. Handles with no owner are left open.
int ReportHandleLeaks(void* owner, const char* function)
{
    std::vector<std::pair<void*, Handle>> leaked;
    {
        Locked lock;
        for (auto it = g_handles->begin(); it != g_handles->end();) {
            if (it->second.owner == owner && owner) {
                leaked.push_back(*it);
                it = g_handles->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& handle : leaked) {
        Stop(KS_STOP_LEAK_AT_UNLOAD, function, handle.second.caller, "%s handle %p still open",
             handle.second.what.c_str(), handle.first);
        CloseHandle(handle.first);
    }
    return (int)leaked.size();
}

// Translates a driver's register address into a register space and an offset. The whole access
// must fit: in a window of 0x100 bytes, a 4-byte access at offset 0xFC is accepted and one at 0xFE
// is not. The outputs are written only on success.
bool RegisterWindowOf(const void* address, int width, KsRegisterSpace** space, unsigned long* offset)
{
    Locked lock;
    for (const Window& window : *g_windows) {
        if ((const char*)address >= window.base && (const char*)address + width <= window.base + window.size) {
            *space = window.space;
            *offset = (unsigned long)((const char*)address - window.base);
            return true;
        }
    }
    return false;
}

void* RegisterWindowMap(uint32_t physical, size_t size)
{
    Locked lock;
    for (const Window& window : *g_windows) {
        // The sums are 64 bits wide because a window may end at the top of the 32-bit space:
        // 0xFFFFF000 + 0x1000 would wrap to 0.
        if (physical >= window.physical && (uint64_t)physical + size <= (uint64_t)window.physical + window.size)
            return window.base + (physical - window.physical);
    }
    return nullptr;
}

// Nothing to undo, as RegisterWindowMap hands out a pointer into the window's own reservation,
// which lasts until KsHostUnmapRegisters.
void RegisterWindowUnmap(void*) {}

} // namespace kshost

using namespace kshost;

// Returns the number of different tags in use, which can exceed max; at most max entries are
// written. Passing a null array just counts them. Entries come out in ascending order of tag
// value.
KSHOST_API int KsHostPoolUsage(KsPoolTagUsage* usage, int max)
{
    std::map<uint32_t, KsPoolTagUsage> tags;
    {
        Locked lock;
        for (const auto& region : *g_regions) {
            if (region.second.kind != kRegionPool)
                continue;
            KsPoolTagUsage& tag = tags[region.second.tag];
            tag.tag = region.second.tag;
            ++tag.blocks;
            tag.bytes += region.second.size;
        }
    }
    int count = 0;
    for (const auto& tag : tags) {
        if (count < max && usage)
            usage[count] = tag.second;
        ++count;
    }
    return count;
}

// Lets the next skip driver allocations through and fails the count after them, pool and common
// buffers alike. With skip 2 and count 1, the third one fails and later ones succeed again.
KSHOST_API void KsHostFailAllocations(long skip, long count)
{
    Locked lock;
    g_failSkip = skip;
    g_failCount = count;
}

KSHOST_API void KsHostReport(char* text, unsigned long size)
{
    const unsigned long kHostTag = 0x74736F48; // "Host": the host's own objects, which live on
    KsPoolTagUsage all[64], tags[64];
    int total = KsHostPoolUsage(all, 64), count = 0;
    // The total may be larger than the array, so the loop stops at 64 and further tags are left
    // out of the report.
    for (int i = 0; i < total && i < 64; ++i) {
        if (all[i].tag != kHostTag)
            tags[count++] = all[i];
    }
    std::string line = "kshost: " + std::to_string(KsHostStopCount()) + " verifier stop(s), ";
    if (!count)
        line += "no leaked tag";
    for (int i = 0; i < count; ++i) {
        line += (i ? ", '" : "live tags: '") + TagText(tags[i].tag) + "' " + std::to_string(tags[i].blocks) +
                " block(s) " + std::to_string(tags[i].bytes) + " bytes";
    }
    snprintf(text, size, "%s", line.c_str());
}

KSHOST_API void* KsHostMapRegisters(KsRegisterSpace* space, unsigned long physical, unsigned long size)
{
    if (!space || !size)
        return nullptr;
    Locked lock;
    for (const Window& window : *g_windows) {
        // Windows may touch but not overlap, so a physical address belongs to one window at most.
        // Next to a window at 0xF0000000 of 0x1000 bytes, one at 0xF0001000 is accepted and one at
        // 0xF0000800 is refused.
        if (physical < window.physical + window.size && window.physical < physical + size)
            return nullptr;
    }
    // Reserved but never accessible: a driver that dereferences a register address instead of calling the
    // register functions faults at once.
    char* base = (char*)VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!base)
        return nullptr;
    g_windows->push_back({base, size, (uint32_t)physical, space});
    return base;
}

// Expects the base returned by KsHostMapRegisters; other addresses are ignored. Pointers handed
// out by RegisterWindowMap for this window are invalid afterwards.
KSHOST_API void KsHostUnmapRegisters(void* base)
{
    Locked lock;
    for (auto it = g_windows->begin(); it != g_windows->end(); ++it) {
        if (it->base == base) {
            VirtualFree(base, 0, MEM_RELEASE);
            g_windows->erase(it);
            return;
        }
    }
}

// Returns null when the range is not wholly inside one region or the length is zero. A non-zero
// report also raises a stop that names the code calling this function.
KSHOST_API void* KsHostPhysicalToVirtual(unsigned long physical, unsigned long length, int report)
{
    void* address = VirtualOfPhysical((uint32_t)physical, length);
    if (!address && report) {
        Stop(KS_STOP_DMA_OUT_OF_BOUNDS, "device DMA", __builtin_return_address(0),
             "physical 0x%08lx, %lu bytes, is not inside one live buffer", physical, length);
    }
    return address;
}

KSHOST_API unsigned long KsHostVirtualToPhysical(const void* address)
{
    return PhysicalOf(address);
}

KSHOST_API int KsHostRegisterClientBuffer(void* address, unsigned long length)
{
    return ClientRegister(address, length, nullptr);
}

KSHOST_API void KsHostUnregisterClientBuffer(void* address)
{
    ClientUnregister(address, nullptr);
}
