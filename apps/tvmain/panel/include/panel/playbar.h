// The play bar: while an MPEG file plays, a 279-pixel track with a thumb at the playing position across the
// panel's top, and the position as hours, minutes and seconds at the right end of the status field. A press
// or drag on the bar seeks; the once-a-second update stops the playback at the end of the stream.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <control.h>

enum {
    PLAYBAR_LEFT = 142,   // panel x of the track's left end
    PLAYBAR_LENGTH = 279, // pixels of the track
    PLAYBAR_HEIGHT = 12,  // the track's band at the panel's top
};

// The graphs of the running playback, kept by the playback code: the software playback's video graph and its
// companion audio graph, the card's hardware playback graph, and the media controls that are paused and run.
struct PLAYBACK_GRAPHS {
    IGraphBuilder* video;
    IGraphBuilder* audio;
    IGraphBuilder* hardware;
    IMediaControl* videoControl;
    IMediaControl* audioControl;
    IMediaControl* hardwareControl;
    double probeSeconds; // the playing file's duration as its probe found it (whole seconds), 0 unknown
    int filePlaying;     // a software or hardware playback runs
    int hwPlayThumb;     // MVNTVFM.INI [QL5840] HWPlayThumb: the drag preview also acts on the hardware graph
};
extern PLAYBACK_GRAPHS playbackGraphs;

// What the bar shows.
struct PLAYBAR_STATE {
    int barPosition;          // thumb offset from the track's left end, pixels
    double shownPosition;     // seconds the time text shows
    double lastVideoPosition; // the video graph's position at the last update: the base of a drag preview
    double videoDuration;     // seconds
};
extern PLAYBAR_STATE playBar;

// percent -1: the bar follows the video graph and the playback stops at the end of the stream; another
// value: both graphs seek to that percentage and run; with no graph, the percentage goes to the outside
// player's window.
void PlayBarTick(IGraphBuilder* video, IGraphBuilder* audio, int percent);
// Pauses the playback and shows where a drag offsetPercent from the press point would go; seeks nothing.
void PlayBarSeek(IGraphBuilder* video, IGraphBuilder* audio, int offsetPercent);
// Paints the track, the thumb and the time text.
void PlayBarDraw();
// A software playback's video graph exists (the panel then paints the bar).
bool PlayBarExists();

// The pure rules, for the callers and tests.
int PlayBarPercentAt(int x);                             // (x - 142) x 100 / 279
double PlayBarVideoTarget(int percent, double duration); // clamped to 0 .. int(D) - 2
double PlayBarAudioTarget(int percent, double duration); // min(pct x A, int(A)) - 2, at least 0
double PlayBarPreview(double base, int offsetPercent, double duration); // clamped to 0 .. int(D)
int PlayBarPositionOf(double position, double duration);                // position x 279 / D, truncated
void PlayBarTimeText(double seconds, char* text, int size);             // "%02d:%02d:%02d"
int PlayBarTrackX(int trackWidth);                                      // 142 - (width - 279) / 2
int PlayBarThumbX(int position, int thumbWidth);                        // 142 + clamp(p, 0, 279) - width / 2
