// The test build of the plug-in (capgraph_hooked.dll, never shipped): the module with exports that replace the
// free-space query, so that a test can report a nearly full drive, and that run the query over the system
// calls a test gives, so that it can report a drive larger than 32 bits count.
#include "pluginstate.h"

namespace
{
LONGLONG g_reportedKb = -1;
LONGLONG ReportedFreeKb(const char*)
{
    return g_reportedKb;
}
} // namespace

// kb >= 0: every query answers kb; below -1 the real query comes back; -1 itself reads as unreadable.
extern "C" void WINAPI capgraphTestSetFreeSpaceKb(LONGLONG kb)
{
    if (kb < -1) {
        g_freeSpaceQuery = QueryRootFreeKb;
        return;
    }
    g_reportedKb = kb;
    g_freeSpaceQuery = ReportedFreeKb;
}

// The free-space query over the calls given (either may be null).
extern "C" LONGLONG WINAPI capgraphTestQueryFreeKb(const char* root, GET_DISK_FREE_EX getFreeEx,
                                                   GET_DISK_FREE getFree)
{
    return QueryRootFreeKbWith(root, getFreeEx, getFree);
}
