// The test build of the plug-in (capgraph_hooked.dll, never shipped): the module with one more export that
// replaces the free-space query, so that a test can report a nearly full drive.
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
