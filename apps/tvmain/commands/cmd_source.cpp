/*
 * Switches the program between air, cable, S-Video and composite. Each direct source command finds
 * its row in kSources and runs SourceCommand, which changes source, encoder input, title and
 * on-screen text in a fixed order. The cycle commands work out the next source number and send the
 * matching command back to the window; the send returns only after the switch, so the repainting
 * that follows sees its result. Busy flags stop a command from entering itself, and lastTunerBand
 * lets the cycle treat the two tuner bands as one stop.
 */
#include "commands/cmdtable.h"
#include "commands/dispatch.h"
#include "commands/sourcecmd.h"
#include "encparam/encsections.h"
#include "encparam/encsettings.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvsource.h"
#include "skin/skintrace.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tuning/tvscan.h"
#include "tuning/tvtuning.h"
#include "video/frame.h"
#include "video/videoparts.h"

namespace
{

// One flag for each command, not one for all: the cycle still holds srcNextBusy while the source
// command it sent takes its own flag.
int srcNextBusy;
int srcAirBusy;
int srcCableBusy;
int srcSvhsBusy;
int srcCompositeBusy;
// The tuner band the program showed last (4 cable, 5 air): the source cycle offers the tuner as this band.
int lastTunerBand;

void WaitCursor()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
}

void ArrowCursor()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
}

// Any value but the two bands, such as the 0 at start or after SourceCommandForget, makes the INI
// decide. A missing TVtype gives cable, and a number other than cable's counts as air.
int LastTunerBand()
{
    if (lastTunerBand != TV_SOURCE_TUNER_CABLE && lastTunerBand != TV_SOURCE_TUNER_ANTENNA)
        lastTunerBand = IniReadInt("VFW", "TVtype", TV_SOURCE_TUNER_CABLE, TV_INI) == TV_SOURCE_TUNER_CABLE
                            ? TV_SOURCE_TUNER_CABLE
                            : TV_SOURCE_TUNER_ANTENNA;
    return lastTunerBand;
}

void PanelTitle(const char* title)
{
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, title);
    SkinTrace("title %s", title);
}

// One source command: the source, its panel title and its encoder input.
struct SOURCE_ROW {
    int command;
    int source;
    int* busy;
    const char* title;
    const char* status;  // the status field's text (S-Video and composite)
    const char* encoder; // the encoder card's input
};

// The tuner rows can leave status null because only the branch for S-Video and composite reads it.
const SOURCE_ROW kSources[] = {
    {IDM_SRC_AIR, TV_SOURCE_TUNER_ANTENNA, &srcAirBusy, "Air TV", nullptr, "Tuner"},
    {IDM_SRC_CABLE, TV_SOURCE_TUNER_CABLE, &srcCableBusy, "Cable TV", nullptr, "Tuner"},
    {IDM_SRC_SVHS, TV_SOURCE_SVIDEO, &srcSvhsBusy, "S-Video", "SVHS", "SVideo"},
    {IDM_SRC_COMPOSITE, TV_SOURCE_COMPOSITE, &srcCompositeBusy, "Composite", "Composite", "Composite"},
};

const SOURCE_ROW* SourceRowOf(int command)
{
    for (const SOURCE_ROW& r : kSources) {
        if (r.command == command)
            return &r;
    }
    return nullptr;
}

void SourceCommand(HWND window, const SOURCE_ROW& row)
{
    // Both checks come before the first change, so a repeated command or a source that is switched
    // off leaves title, cursor and encoder as they were.
    ReentryGuard busy(*row.busy);
    if (!busy || !SourceSwitchOn(row.source))
        return;
    // While this is 1 DesktopOnCommand drops every command. A return added between here and the
    // reset below would leave the panel deaf.
    panelState.panelBusy = 1;
    WaitCursor();
    TVsourceChangeBegin(row.source);
    MPGenSourceSet(row.source);
    // CommandRun calls the mute handler directly. Sent through the dispatcher, the command would
    // be dropped, because panelBusy is already set.
    if (SoundMuted())
        CommandRun(window, IDM_MUTE, 0);
    PanelTitle(row.title);
    char standard[32] = "";
    const bool tuner = TVsourceIsTuner(row.source);
    if (tuner) {
        // Remembered here, so that the cycle later comes back to the band chosen last and not to
        // the one in the INI.
        lastTunerBand = row.source;
        OsdTextClear();
        TVsourceSelect(row.source);
        EncParamSetSource(row.encoder, standard, sizeof(standard));
        EncParamApply();
        DelaySleep(100);
        TVchannelChange(IDM_CHANNEL_UP, 0);
        DesktopDrawSource();
        DesktopEnable();
    } else {
        TVsourceSelect(row.source);
        TextBoxShow(&statusBox, 0, 3, row.status);
        EncParamSetSource(row.encoder, standard, sizeof(standard));
        EncParamApply();
        OsdChannelHide();
        DesktopEnable();
        OsdSourceShow(row.encoder);
    }
    TVsourceChangeEnd();
    ArrowCursor();
    panelState.panelBusy = 0;
    // Asked only after panelBusy is cleared, so that commands arriving meanwhile are no longer
    // dropped as coming from a busy panel.
    if (tuner)
        TVscanAsk();
}

void CmdSource(HWND window, LPARAM lParam, int command)
{
    if (const SOURCE_ROW* row = SourceRowOf(command))
        SourceCommand(window, *row);
}

// A table handler is not told which command it runs for, so each source has a small handler that
// supplies its own number.
void CmdSrcAir(HWND window, LPARAM lParam)
{
    CmdSource(window, lParam, IDM_SRC_AIR);
}
void CmdSrcCable(HWND window, LPARAM lParam)
{
    CmdSource(window, lParam, IDM_SRC_CABLE);
}
void CmdSrcSvhs(HWND window, LPARAM lParam)
{
    CmdSource(window, lParam, IDM_SRC_SVHS);
}
void CmdSrcComposite(HWND window, LPARAM lParam)
{
    CmdSource(window, lParam, IDM_SRC_COMPOSITE);
}

// The tuner of the band MVNTV.INI [VFW] TVtype names.
void CmdSrcTv(HWND window, LPARAM)
{
    const int band = IniReadInt("VFW", "TVtype", TV_SOURCE_TUNER_CABLE, TV_INI);
    SendMessageA(window, WM_COMMAND, band == TV_SOURCE_TUNER_CABLE ? IDM_SRC_CABLE : IDM_SRC_AIR, 0);
}

void CmdSrcNext(HWND window, LPARAM)
{
    ReentryGuard busy(srcNextBusy);
    if (!busy || CommandButtonOn(IDM_PLAY))
        return;
    if (SoundMuted())
        SendMessageA(window, WM_COMMAND, IDM_MUTE, 0);
    if (!appState.tvLibAttached) {
        // Without the TV hardware library the capture driver's own source dialog chooses the input.
        SendMessageToCapture(FRAME_CMD_VIDEO_SOURCE);
    } else {
        int current = IniReadInt("VFW", "Source", sourceState.tvSource, TV_INI);
        // Cable (4) is moved to air (5) so that the search starts behind both bands. From 4 the
        // next number would be 5, which is shown as the last band, and the cycle could land on
        // cable again and again.
        if (current == TV_SOURCE_TUNER_CABLE)
            current = TV_SOURCE_TUNER_ANTENNA;
        const int next = SourceCycleNext(current, LastTunerBand());
        // A negative number means that no source is switched on. It must not reach
        // SourceCommandOf, which turns unknown numbers into cable.
        if (next >= 0)
            SendMessageA(window, WM_COMMAND, SourceCommandOf(next), 0);
    }
    DesktopDrawSource();
    DesktopDrawChannel();
    DesktopEnable();
    // The text follows the source state after the send, not next, since the sent command may have
    // been refused.
    if (sourceState.tvSource == TV_SOURCE_SVIDEO)
        OsdSourceShow("SVideo");
    else if (sourceState.tvSource == TV_SOURCE_COMPOSITE)
        OsdSourceShow("Composite");
    else
        OsdTextClear();
    if (SoundMuted())
        TVaudioMute();
}

// The Video Source button: the source cycle with the sound off meanwhile.
int videoSourceBusy;

void CmdVideoSource(HWND window, LPARAM)
{
    ReentryGuard busy(videoSourceBusy);
    if (!busy)
        return;
    const bool wasMuted = SoundMuted() != 0;
    // TVaudioMute flips the mute, so the state is asked before each call. The cycle turns a muted
    // sound on again itself; the second check below flips only if it is still off.
    if (!wasMuted)
        TVaudioMute();
    SKINBUTTON* button = SkinButtonFind(IDM_VIDEO_SOURCE);
    SkinButtonSet(button, 1);
    SendMessageA(window, WM_COMMAND, IDM_SRC_NEXT, 0);
    if (!wasMuted && SoundMuted())
        TVaudioMute();
    SkinButtonSet(button, 0);
    DesktopDrawSource();
    if (TVsourceIsTuner(sourceState.tvSource))
        DesktopDrawChannel();
    DesktopEnable();
    // The volume is passed as its complement to 255: an avVolume of 55 sets 200.
    TVaudioSetVolume(255 - soundState.avVolume);
}

// Closed Caption and Video Mode have no function of their own: the Video Source button only flashes.
void CmdVideoSourceFlash(HWND, LPARAM)
{
    SKINBUTTON* button = SkinButtonFind(IDM_VIDEO_SOURCE);
    SkinButtonSet(button, 1);
    // Paints the pressed button at once, before the wait that holds it there.
    if (panelState.hWndMain)
        UpdateWindow(panelState.hWndMain);
    DelayBusy(200);
    SkinButtonSet(button, 0);
}

const CMD_ROW kRows[] = {
    {IDM_SRC_NEXT, CmdSrcNext, 0},
    {IDM_SRC_AIR, CmdSrcAir, 0},
    {IDM_SRC_CABLE, CmdSrcCable, 0},
    {IDM_SRC_SVHS, CmdSrcSvhs, 0},
    {IDM_SRC_COMPOSITE, CmdSrcComposite, 0},
    {IDM_SRC_TV, CmdSrcTv, 0},
    {IDM_VIDEO_SOURCE, CmdVideoSource, 0},
    {IDM_CLOSED_CAPTION, CmdVideoSourceFlash, 0},
    {IDM_VIDEO_MODE, CmdVideoSourceFlash, 0},
};

} // namespace

int SourceSwitchOn(int source)
{
    switch (source) {
    case TV_SOURCE_TUNER_ANTENNA:
        return sourceState.vfwAir != 0;
    case TV_SOURCE_TUNER_CABLE:
        return sourceState.vfwCable != 0;
    case TV_SOURCE_SVIDEO:
        return sourceState.vfwSVHS != 0;
    case TV_SOURCE_COMPOSITE:
        return sourceState.vfwComposite != 0;
    // Numbers without a source count as switched off, which lets SourceCycleNext walk 0 to 9
    // without knowing the gaps.
    default:
        return 0;
    }
}

int SourceCommandOf(int source)
{
    switch (source) {
    case TV_SOURCE_TUNER_ANTENNA:
        return IDM_SRC_AIR;
    case TV_SOURCE_SVIDEO:
        return IDM_SRC_SVHS;
    case TV_SOURCE_COMPOSITE:
        return IDM_SRC_COMPOSITE;
    default:
        return IDM_SRC_CABLE;
    }
}

int SourceCycleNext(int current, int tunerBand)
{
    // The numbers the cycle walks: composite, S-Video, cable, air; the others are never switched on.
    auto enabled = [](int n) { return SourceSwitchOn(n) != 0; };
    auto asShown = [&](int n) {
        // A tuner number stands for the band shown last, as long as that band is switched on.
        if (TVsourceIsTuner(n) && SourceSwitchOn(tunerBand))
            return tunerBand;
        return n;
    };
    // First the numbers above current, then the whole range from 0. With current 5 and all sources
    // on, 6 to 9 give nothing and the second loop finds composite. That loop also passes current
    // itself, so a lone source is its own successor.
    for (int n = current + 1; n <= 9; n++) {
        if (enabled(n))
            return asShown(n);
    }
    for (int n = 0; n <= 9; n++) {
        if (enabled(n))
            return asShown(n);
    }
    return -1;
}

void SourceCommandForget()
{
    // 0 is no tuner band, so the next LastTunerBand call reads the INI again.
    lastTunerBand = 0;
}

const CMD_TABLE cmdSourceTable = CmdTableOf(kRows);
