// The encoder card's graphs as the TV program holds them: one set of graph state for the process (the four
// graph managers, their media controls, the preview graph's filters and flags), the preview graph that shows
// the card's picture in the video frame, and the routines that stop, detach and close the graphs.
// Everything here runs on the program's window thread.
#pragma once

#include <windows.h>
#include <dshow.h>

enum { MPGEN_RECORD_FILE_SIZE = 256 };

// Every interface pointer is null while its object does not exist; the graph managers are owned here and
// released only by the close routines.
struct MPGENSTATE {
    IGraphBuilder* mpgenBuilderPreview; // the preview graph
    IGraphBuilder* mpgenBuilderCapture; // the recording graph
    IGraphBuilder* mpgenBuilderHWPlay;  // the hardware playback graph
    IGraphBuilder* mpgenBuilderSWPlay;  // the software playback graph
    IMediaControl* mpgenControlPreview; // media controls, each while its graph runs
    IMediaControl* mpgenControlCapture;
    IMediaControl* mpgenControlHWPlay;
    IMediaControl* mpgenControlSWPlay;
    IBaseFilter* mpgenPreviewCapture;  // the capture filter inside the preview graph
    IBaseFilter* mpgenPreviewRenderer; // the "Video Renderer" inside the preview graph
    IPin* mpgenPreviewPin;             // the capture filter's preview output pin
    int mpgenPreviewReady;    // the preview graph was built and its preview pin rendered
    int mpgenSnapshotInGraph; // the preview (or hardware playback) graph routes the picture through the snapshot filter
    int mpgenCardReady;       // the start-up's driver load answered TV_OK
    int mpgenRecGraphRunning; // the MPEG recording graph runs
    int mpgenHWPlayThumb;     // MVNTVFM.INI [QL5840] HWPlayThumb, read at each preview start
    int mpgenAutoInc;         // MVNTVFM.INI [QL5840] AutoInc, read at each preview start
    char mpgenRecordFile[MPGEN_RECORD_FILE_SIZE]; // the recording file name
};
extern MPGENSTATE mpgen;

// The flags older callers read by their own names; the same storage as the fields above.
extern int& mpgenCardReady;
extern int& mpgenRecGraphRunning;

// The preview graph: opened at start-up after the encoder files and around other work, closed before it.
void MPGenOnPreviewInit();
void MPGenOnPreviewExit();
// Closes every graph that exists (Power Off).
void MPGenCloseAll();
// Builds the preview graph when missing: 1 when it exists. A failed build leaves no graph behind.
int MPGenBuildGraphPreview();
// Runs the preview graph and places its video window (in the frame's video area, else top-level).
void MPGenPreviewWindow();
// Stops the preview graph; hides its video window; tears the graph down.
void MPGenPreviewStop();
void MPGenPreviewKill();
void MPGenPreviewClose();
// The capture driver's filters' property pages (buttons of the encoder settings dialog); nothing before a
// preview ran.
void MPGenPageCrossbar();
void MPGenPageTvAudio();
void MPGenPageTvTuner();
void MPGenPageCapture();
// The hardware playback's failed build: nothing to do here.
void MPGenHWPlayFailed();

// The graph members of the encoder settings' hooks: the capture filter of the preview, else of the recording
// graph (borrowed), and the media controls in the hooks' order.
IBaseFilter* MPGenDecoderFilter();
void MPGenPauseControls(IMediaControl* controls[5]);

// The recording and playback graphs' closes and the recording graph's build (the graphs are built by their
// own parts; until then these only close what exists, and the build makes nothing).
int MPGenBuildGraphCapture();
void MPGenCaptureClose();
void MPGenHWPlayClose();
void MPGenSWPlayClose();

// Graph helpers of the card's graphs: stops a running graph through its media control (waits 200 ms, stops,
// releases and clears the reference; nothing when it is null); detaches a graph's video window (no owner,
// invisible); the saved video-window rectangle (MVNTV.INI [VFW], mode 1 reads and applies it, mode 2 saves the
// window's place); fits the graphs' video windows into the frame's video area (nothing without a frame).
void MPGenControlStop(IMediaControl** control);
void MPGenWindowDetach(IGraphBuilder* graph);
void MPGenWindowRectIni(IVideoWindow* window, int mode);
void FitFrame();
// Closes a graph whose window and control are dealt with: every filter taken out, the manager released and
// the pointer cleared.
void MPGenGraphDiscard(IGraphBuilder** graph);
// 1 while the software playback graph exists.
int MPGenPlayGraphExists();

// The names of the graph's filters in enumeration order, joined by '|' into text (empty for no graph).
void MPGenGraphFilterNames(IGraphBuilder* graph, char* text, int size);
// For the tests that drive the running program: when SUITE_GRAPH_TRACE names a file, one line per event of
// the graphs is appended to it ("preview built snapshot|...", "closeall live=N").
void GraphTrace(const char* format, ...);
// The live objects of the card's DirectShow module in this process (its test export), -1 when the module is
// not loaded or has no such export: for the trace only.
long MPGenCardLiveObjects();
// The trace's line of what is left of the card's module at the program's end ("exit live=N").
void MPGenTraceExit();
