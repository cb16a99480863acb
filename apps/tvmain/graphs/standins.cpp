// Entries of the recording and playback graphs, whose own parts build them: until those are built no such
// graph is ever made, so the build makes nothing and each close only stops, detaches and closes what exists.
#include "graphs/mpgen.h"

namespace
{

void OtherGraphClose(IGraphBuilder** graph, IMediaControl** control)
{
    MPGenControlStop(control);
    MPGenWindowDetach(*graph);
    MPGenGraphDiscard(graph);
}

} // namespace

int MPGenBuildGraphCapture()
{
    return 0;
}

void MPGenCaptureClose()
{
    OtherGraphClose(&mpgen.mpgenBuilderCapture, &mpgen.mpgenControlCapture);
    mpgen.mpgenRecGraphRunning = 0;
}

void MPGenHWPlayClose()
{
    OtherGraphClose(&mpgen.mpgenBuilderHWPlay, &mpgen.mpgenControlHWPlay);
}

void MPGenSWPlayClose()
{
    OtherGraphClose(&mpgen.mpgenBuilderSWPlay, &mpgen.mpgenControlSWPlay);
}

int MPGenPlayGraphExists()
{
    return mpgen.mpgenBuilderSWPlay ? 1 : 0;
}
