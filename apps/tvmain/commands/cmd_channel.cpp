#include "chantable/tvcfg.h"
#include "commands/keyinput.h"
#include "commands/cmdtable.h"
#include "dialogs/osdadjust.h"
#include "dialogs/smalldlg.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tuning/chansel.h"
#include "tuning/tvscan.h"
#include "dialogs/tvsetup.h"
#include "tuning/tvtuning.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

namespace
{

int channelUpBusy;
int channelDownBusy;

bool TunerSwitchOn()
{
    return sourceState.vfwCable || sourceState.vfwAir;
}

bool TunerSource()
{
    return TVsourceIsTuner(sourceState.tvSource);
}

void WaitCursor()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
}

void ArrowCursor()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
}

// A tuner command on another source first switches to the tuner band the program used last.
void SwitchToTunerBand(HWND window)
{
    const int band = IniReadInt("VFW", "TVtype", TV_SOURCE_TUNER_CABLE, TV_INI);
    SendMessageA(window, WM_COMMAND, band == TV_SOURCE_TUNER_CABLE ? IDM_SRC_CABLE : IDM_SRC_AIR, 0);
}

void ChannelStep(HWND window, int button, int step)
{
    if (!TunerSwitchOn())
        return;
    TVchannelEntryReset();
    if (!TunerSource()) {
        SwitchToTunerBand(window);
        return;
    }
    panelState.channelLastStep = step;
    panelState.panelBusy = 1;
    WaitCursor();
    TVchannelChange(button, step);
    ArrowCursor();
    panelState.panelBusy = 0;
}

void CmdChannelUp(HWND window, LPARAM)
{
    ReentryGuard busy(channelUpBusy);
    if (busy)
        ChannelStep(window, IDM_CHANNEL_UP, 1);
}

void CmdChannelDown(HWND window, LPARAM)
{
    ReentryGuard busy(channelDownBusy);
    if (busy)
        ChannelStep(window, IDM_CHANNEL_DOWN, -1);
}

void CmdChannelReturn(HWND window, LPARAM)
{
    if (!TunerSource()) {
        SwitchToTunerBand(window);
        return;
    }
    panelState.panelBusy = 1;
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    const int previous = air ? tuningState.tvAirChannelPrev : tuningState.tvCableChannelPrev;
    TVchannelRemember();
    tvChannel = previous;
    TVchannelChange(IDM_CHANNEL_UP, 0);
    panelState.panelBusy = 0;
}

// The scheduler and other programs name a channel of the current band by its 0-based index.
void CmdChannelGoto(HWND, LPARAM lParam)
{
    if (!TunerSwitchOn())
        return;
    TVchannelRemember();
    const int count = tvChannelCount > 0 ? tvChannelCount : TV_CABLE_CHANNELS;
    tvChannel = TVbandChannelClamp((int)lParam, count);
    TVchannelChange(IDM_CHANNEL_UP, 0);
}

void CmdMts(HWND, LPARAM)
{
    if (!TunerSwitchOn() || !TunerSource())
        return;
    panelState.panelBusy = 1;
    WaitCursor();
    TVmtsSwitch();
    ArrowCursor();
    panelState.panelBusy = 0;
}

// Away from the tuner the remote pad's key steps the on-screen picture adjustment instead; on the tuner it
// opens the channel pad where the mouse is, or the channel selection.
void CmdRemotePad(HWND window, LPARAM)
{
    if (!TunerSource()) {
        DelayBusy(100);
        OsdAdjustStep(OSD_STEP_NEXT_ITEM);
        return;
    }
    POINT mouse = {};
    GetCursorPos(&mouse);
    IniWriteInt("Remote", "RemoteX", mouse.x, TV_INI);
    IniWriteInt("Remote", "RemoteY", mouse.y, TV_INI);
    if (panelState.tvMiniRemote) {
        DlgBoxRunArrow2(window, "TV_REMOTE", DlgTVremoteProc);
    } else {
        tvSelStart = tvChannel;
        DlgBoxRunArrow2(window, "TV_SELOGIC", DlgTVselogicProc);
    }
    TextBoxShow(&statusBox, 0, 3, " ");
}

// The scan tunes channel after channel: no remote key, no preview graph and no channel number on the
// picture meanwhile; all of them come back afterwards.
void CmdChannelScan(HWND, LPARAM)
{
    if (!TunerSwitchOn() || !TunerSource())
        return;
    const int remote = panelState.remoteOn;
    const int osd = videoState.vfwOSD;
    panelState.remoteOn = 0;
    MPGenOnPreviewExit();
    videoState.vfwOSD = 0;
    TVchannelScan();
    videoState.vfwOSD = osd;
    MPGenOnPreviewInit();
    TvCtlSet(TVP_SOURCE, sourceState.tvSource);
    panelState.remoteOn = remote;
}

// The channel list commands work on the current channel's record of the tuner band shown.
TVCHINFO* CurrentRecord()
{
    if (!TunerSwitchOn() || !TunerSource())
        return nullptr;
    return TVchannelRecord(tvChannel);
}

void CmdChannelAdd(HWND, LPARAM)
{
    TVCHINFO* record = CurrentRecord();
    if (!record)
        return;
    record->listed = 1;
    OsdBarShow("Add", "");
}

// Del takes the channel off the list and steps on in the direction of the last Channel Up or Down.
void CmdChannelDel(HWND, LPARAM)
{
    TVCHINFO* record = CurrentRecord();
    if (!record)
        return;
    panelState.panelBusy = 1;
    WaitCursor();
    OsdBarShow("Del", "");
    DelayBusy(300);
    record->listed = 0;
    const int step = panelState.channelLastStep < 0 ? -1 : 1;
    TVchannelChange(step < 0 ? IDM_CHANNEL_DOWN : IDM_CHANNEL_UP, step);
    ArrowCursor();
    panelState.panelBusy = 0;
}

void CmdChannelListToggle(HWND, LPARAM)
{
    TVCHINFO* record = CurrentRecord();
    if (!record)
        return;
    record->listed = record->listed ? 0 : 1;
    OsdBarShow(record->listed ? "Add" : "Del", "");
}

// TV Setup works on a tuner band: on another source the band is switched to first and the command comes
// again.
void CmdTvSetup(HWND window, LPARAM)
{
    if (!TunerSwitchOn() || DlgBoxRunIdFlag())
        return;
    if (videoState.videoDesktop)
        VideoDesktopSwitch(1);
    if (!TunerSource()) {
        SwitchToTunerBand(window);
        PostMessageA(window, WM_COMMAND, IDM_TV_SETUP, 0);
        return;
    }
    SKINBUTTON* button = SkinButtonFind(IDM_TV_SETUP);
    SkinButtonSet(button, 1);
    panelState.dlgBoxOpen = 1;
    TVsetupRun(window, IniReadInt("TV", "Logical", 0, FM_INI) != 0 ? "TV_SETUP" : "TV_SETUP_PHY");
    panelState.dlgBoxOpen = 0;
    TextBoxShow(&statusBox, 0, 3, " ");
    SkinButtonSet(button, 0);
}

void CmdNumberingSwitch(HWND, LPARAM)
{
    if (IniReadInt("TV", "Logical", 0, FM_INI) != 0)
        TVlogicalSwitch();
}

const CMD_ROW kRows[] = {
    {IDM_CHANNEL_ADD, CmdChannelAdd, 0},
    {IDM_CHANNEL_DEL, CmdChannelDel, 0},
    {IDM_CHANNEL_LIST_TOGGLE, CmdChannelListToggle, 0},
    {IDM_NUMBERING_SWITCH, CmdNumberingSwitch, 0},
    {IDM_CHANNEL_UP, CmdChannelUp, 0},
    {IDM_CHANNEL_DOWN, CmdChannelDown, 0},
    {IDM_CHANNEL_RETURN, CmdChannelReturn, 0},
    {IDM_CHANNEL_GOTO, CmdChannelGoto, 0},
    {IDM_MTS, CmdMts, 0},
    {IDM_CHANNEL_SCAN, CmdChannelScan, 0},
    {IDM_REMOTE_PAD, CmdRemotePad, 0},
    {IDM_REMOTE_PAD_2, CmdRemotePad, 0},
    {IDM_TV_SETUP, CmdTvSetup, 0},
};

} // namespace

const CMD_TABLE cmdChannelTable = CmdTableOf(kRows);
