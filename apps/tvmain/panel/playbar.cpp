/*
 * Connects the play bar with the DirectShow graphs: it polls or sets their position, converts
 * between percent, seconds and bar pixels, and draws track, thumb and time. PlayBarTick polls or
 * commits a seek, while PlayBarSeek pauses the graphs and only previews the target. Both leave
 * their result in playBar, from which PlayBarDraw paints. A poll stores the last video position,
 * which is the base for later previews, and a committed seek sets the graphs running again.
 */
#include "panel/playbar.h"

#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/tvcommands.h"

#include <stdio.h>

PLAYBACK_GRAPHS playbackGraphs;
PLAYBAR_STATE playBar;

namespace
{

// The outside player that reports its position back to the video frame.
const char kPlayerWindow[] = "VEZovive";
const UINT kPlayerSeek = 3011;
// A position change needs this long before the graph runs on.
const DWORD kSeekSettleMs = 5;

// The duration a graph reports, or the probe's when it reports none.
double Duration(IMediaPosition* position)
{
    REFTIME d = 0;
    position->get_Duration(&d);
    return d > 0 ? d : playbackGraphs.probeSeconds;
}

// A non-null result carries a reference that the caller has to release. Null stands for a missing
// graph as well as for one without the interface.
IMediaPosition* PositionOf(IGraphBuilder* graph)
{
    IMediaPosition* position = nullptr;
    if (graph && FAILED(graph->QueryInterface(IID_IMediaPosition, (void**)&position)))
        position = nullptr;
    return position;
}

void Run(IMediaControl* control)
{
    if (control)
        control->Run();
}

void Pause(IMediaControl* control)
{
    if (control)
        control->Pause();
}

// The result may still be null when neither control exists; Run and Pause accept that.
IMediaControl* VideoControl()
{
    return playbackGraphs.videoControl ? playbackGraphs.videoControl : playbackGraphs.hardwareControl;
}

void Update(IGraphBuilder* video)
{
    IMediaPosition* position = PositionOf(video);
    if (!position)
        return;
    REFTIME d = 0, p = 0;
    position->get_Duration(&d);
    position->get_CurrentPosition(&p);
    position->Release();
    if (d == 0)
        d = playbackGraphs.probeSeconds;
    playBar.videoDuration = d;
    if (d == 0) {
        playBar.barPosition = 0;
    } else {
        // Keeps p within 0 to d, so the test for the end of the stream below is true exactly when
        // p has reached d.
        p = p < 0 ? 0 : p >= d ? d : p;
        playBar.lastVideoPosition = p;
        playBar.barPosition = PlayBarPositionOf(p, d);
    }
    // Without a known duration the raw position is still shown, although the bar stays at 0.
    playBar.shownPosition = p;
    if (d != 0 && p >= d) {
        LogWrite("Stop the player if end of stream and keep end of stream");
        if (IniReadInt("QL5840", "PlayStopEOF", 1, FM_INI) && panelState.hWndMain)
            PostMessageA(panelState.hWndMain, WM_COMMAND, IDM_PLAY, 0);
    }
}

// Video and audio are sought separately, each from its own duration, because the two graphs may
// differ in length.
void Seek(IGraphBuilder* video, IGraphBuilder* audio, int percent)
{
    playBar.barPosition = 0;
    if (video) {
        IMediaPosition* position = PositionOf(video);
        if (position) {
            const double d = Duration(position);
            if (d > 0) {
                const double t = PlayBarVideoTarget(percent, d);
                position->put_CurrentPosition(t);
                playBar.shownPosition = t;
                playBar.barPosition = PlayBarPositionOf(t, d);
                Sleep(kSeekSettleMs);
            }
            position->Release();
        }
        // Runs even when no position could be set, since PlayBarSeek may have left the graph
        // paused.
        Run(VideoControl());
    }
    if (audio) {
        IMediaPosition* position = PositionOf(audio);
        if (position) {
            REFTIME a = 0;
            position->get_Duration(&a);
            if (a > 0) {
                position->put_CurrentPosition(PlayBarAudioTarget(percent, a));
                Sleep(kSeekSettleMs);
            }
            position->Release();
        }
        Run(playbackGraphs.audioControl);
    }
}

} // namespace

// The result is not clamped: a click left of the bar can give a negative value and one to the
// right more than 100. The target functions limit the time instead.
int PlayBarPercentAt(int x)
{
    return (x - PLAYBAR_LEFT) * 100 / PLAYBAR_LENGTH;
}

double PlayBarVideoTarget(int percent, double duration)
{
    // The target stays two seconds before the last whole second, so a seek does not land on the
    // end. For 100.7 seconds the limit is 98, and 99 percent (99.69) becomes 98; clips under two
    // seconds give 0.
    double limit = (double)(long long)duration - 2;
    if (limit < 0)
        limit = 0;
    const double t = percent * duration * 0.01;
    return t < 0 ? 0 : t > limit ? limit : t;
}

double PlayBarAudioTarget(int percent, double duration)
{
    const double whole = (double)(long long)duration;
    double t = percent * duration * 0.01;
    if (t > whole)
        t = whole;
    // Unlike the video target, the two seconds come off each position: with 100.7 seconds, 50
    // percent gives 48.35 and 100 percent gives 100 - 2 = 98.
    t -= 2;
    return t < 0 ? 0 : t;
}

// Moves relative to base and may reach the last whole second: base 30 with 10 percent of 200
// seconds gives 50.
double PlayBarPreview(double base, int offsetPercent, double duration)
{
    const double limit = (double)(long long)duration;
    const double t = base + offsetPercent * duration * 0.01;
    return t < 0 ? 0 : t > limit ? limit : t;
}

int PlayBarPositionOf(double position, double duration)
{
    return duration > 0 ? (int)(position * PLAYBAR_LENGTH / duration) : 0;
}

void PlayBarTimeText(double seconds, char* text, int size)
{
    // Fractions are cut off and negative times become zero, so 3725.9 is written as 01:02:05.
    const long s = seconds > 0 ? (long)seconds : 0;
    snprintf(text, (size_t)size, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
}

int PlayBarTrackX(int trackWidth)
{
    // Centres the bitmap on the usable range: one 20 pixels wider than PLAYBAR_LENGTH starts 10
    // pixels left of PLAYBAR_LEFT.
    return PLAYBAR_LEFT - (trackWidth - PLAYBAR_LENGTH) / 2;
}

int PlayBarThumbX(int position, int thumbWidth)
{
    const int p = position < 0 ? 0 : position > PLAYBAR_LENGTH ? PLAYBAR_LENGTH : position;
    // The middle of the thumb, not its left edge, marks the position.
    return PLAYBAR_LEFT + p - thumbWidth / 2;
}

bool PlayBarExists()
{
    return playbackGraphs.video != nullptr;
}

// With no graph at all the percentage goes to the outside player. Otherwise -1 means poll, and
// other values seek and run.
void PlayBarTick(IGraphBuilder* video, IGraphBuilder* audio, int percent)
{
    if (!video && !audio) {
        const int pct = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        HWND player = FindWindowA(kPlayerWindow, kPlayerWindow);
        if (player)
            PostMessageA(player, WM_COMMAND, kPlayerSeek, pct);
    } else if (percent == -1) {
        Update(video);
    } else {
        Seek(video, audio, percent);
    }
    PlayBarDraw();
}

// Offsets count from the last polled position, which this function leaves alone, so repeated calls
// while dragging do not add up. The graphs keep their old position until PlayBarTick commits one.
void PlayBarSeek(IGraphBuilder* video, IGraphBuilder* audio, int offsetPercent)
{
    playBar.barPosition = 0;
    if (video) {
        Pause(VideoControl());
        IMediaPosition* position = PositionOf(video);
        if (position) {
            const double d = Duration(position);
            if (d > 0) {
                const double t = PlayBarPreview(playBar.lastVideoPosition, offsetPercent, d);
                playBar.shownPosition = t;
                playBar.barPosition = PlayBarPositionOf(t, d);
            }
            position->Release();
        }
    }
    if (audio)
        Pause(playbackGraphs.audioControl);
    PlayBarDraw();
}

void PlayBarDraw()
{
    const SKINBMP& track = skinBitmaps[SKIN_PLAYBAR];
    const SKINBMP& thumb = skinBitmaps[SKIN_THUMB];
    SkinBitmapDraw(&track, PlayBarTrackX(track.width), 0);
    // Drawn after the track, which would otherwise cover the thumb.
    SkinBitmapDraw(&thumb, PlayBarThumbX(playBar.barPosition, thumb.width),
                   (PLAYBAR_HEIGHT - thumb.height) / 2);
    char text[16];
    PlayBarTimeText(playBar.shownPosition, text, sizeof(text));
    // Leaves 60 pixels at the right end for the time, but a narrow box still gets an indent of 3.
    int indent = statusBox.right - statusBox.left - 60;
    if (indent < 3)
        indent = 3;
    TextBoxShow(&statusBox, 0, indent, text);
}
