#include "commands/apptimer.h"

#include "commands/cmdtable.h"
#include "commands/keyinput.h"
#include "panel/panel.h"
#include "panel/panelmouse.h"
#include "panel/playbar.h"
#include "settings/appstate.h"
#include "suite/dialog.h"
#include "suite/log.h"
#include "suite/tvcommands.h"
#include "tuning/tvtuning.h"
#include "video/videoparts.h"

#include <ctype.h>
#include <stdio.h>

RECORD_CLOCK recordClock;
REMOTE_KEYS remoteKeys = {0xFF, 0, 0};

namespace
{

enum {
    TIMER_ID_IGNORED = 31,
};

int gateRunning;
int tickRunning;

// The tick pause of the recording start and stop.
struct {
    int on;
    DWORD start, ms;
} tickPause;

APP_TICK_SOURCE tickSource;
APP_FREE_SOURCE freeSource;

int FreeSpaceKB(const char* path)
{
    return freeSource ? freeSource(path) : DiskFreeKB(path);
}

// The pause has not yet run out: the tick returns at once. The first tick after it clears it.
bool Paused(DWORD now)
{
    if (!tickPause.on)
        return false;
    if (now - tickPause.start < tickPause.ms)
        return true;
    tickPause.on = 0;
    return false;
}

// Settle delay: a source change that switched the line standard drops every command until its deadline.
// The deadline is cleared once it has passed, whatever the Preview button shows (a deadline left standing
// would drop every later command, Power Off included); the preview is restarted only when the source change
// stopped it, that is while the Preview button is pressed.
int SettleStep(HWND window, DWORD now)
{
    const DWORD deadline = panelState.sourceSettleDeadline;
    if (!deadline || !SettleDeadlinePassed(deadline, now))
        return -1;
    panelState.sourceSettleDeadline = 0;
    if (CommandButtonOn(IDM_PREVIEW))
        PostMessageA(window, WM_COMMAND, IDM_PREVIEW, 0);
    return 1;
}

bool FilePlays()
{
    return playbackGraphs.filePlaying != 0;
}

// The playback graph can say where it is: a file plays through the card's graph or the software graph.
bool PlayPositionKnown()
{
    return FilePlays() && (playbackGraphs.hardware || playbackGraphs.video);
}

long PlayDurationSeconds()
{
    return playbackGraphs.probeSeconds > 0 ? (long)playbackGraphs.probeSeconds : 0;
}

// Step 4 of the clock: six seconds into a recording the free space of the file's drive must have shrunk by
// more than 420 KB since the start (or grown by 128 KB or more, the disk having been cleaned meanwhile);
// otherwise the file does not grow and the recording is stopped, which restarts it once. A file name without
// a drive letter, or a drive whose free space cannot be read, skips the check.
void GrowthWatchdog(HWND window)
{
    const char* file = mpgenRecordFile;
    if (!mpgenRecGraphRunning || recordClock.seconds != APP_WATCHDOG_SECOND || !file[0] || file[1] != ':')
        return;
    const int freeNow = FreeSpaceKB(file);
    if (freeNow == -1)
        return;
    const char drive = (char)toupper((unsigned char)file[0]);
    char line[96];
    snprintf(line, sizeof(line), "%c: %8ld Free, %8ld System", drive, (long)freeNow, recordClock.freeAtStart);
    LogWrite(line);
    if (AppFileNotGrowing(freeNow, recordClock.freeAtStart)) {
        snprintf(line, sizeof(line), "%c: Free %8ld, Initial %ld", drive, (long)freeNow, recordClock.freeAtStart);
        LogWrite(line);
        PostMessageA(window, WM_COMMAND, IDM_RECORD_END, 0);
    } else {
        panelState.recRetryCount = 0;
    }
}

// The clock's time in the status field, right-aligned in the field.
void ClockShow()
{
    int indent = (int)(statusBox.right - statusBox.left) - 64;
    if (indent < 3)
        indent = 3;
    TextBoxShow(&statusBox, 0, indent, recordClock.text);
}

// Step 9 of the clock: remote keys while a recording or a playback runs. During a recording keys 51 (record)
// and 53 (play) stop it; every other key goes to the remote map.
int ClockRemote(HWND window, DWORD now)
{
    const bool recordingRemote = recordState.vfwRecordingRemote && mpgenRecGraphRunning;
    const bool playbackRemote = recordState.vfwPlaybackRemote && FilePlays();
    if (!panelState.remoteOn || panelState.panelBusy || !panelState.startupDone ||
        !(recordingRemote || playbackRemote))
        return 0;
    const int code = RemoteReadCode();
    if (!RemoteCodeValid(code))
        return 0;
    const int key = code & 0x3F;
    if (RemoteRepeatDropped(key, remoteKeys.lastKey, now, remoteKeys.lastTick))
        return 0;
    remoteKeys.lastKey = key;
    remoteKeys.lastTick = now;
    if (mpgenRecGraphRunning && (key == 51 || key == 53)) {
        PostMessageA(window, WM_COMMAND, IDM_RECORD, 0);
        return 0;
    }
    RemoteKeyDispatch(window, REMOTE_KEY_MESSAGE, (WPARAM)key, 0);
    return 0;
}

int ClockTick(HWND window, DWORD now)
{
    // Without the running clock the timer is the one-shot time limit.
    if (recordClock.period != APP_CLOCK_RUNNING) {
        PostMessageA(window, WM_COMMAND, IDM_RECORD, 0);
        return 0;
    }
    if (!CommandButtonOn(IDM_FREEZE)) {
        recordClock.seconds++;
        const long duration = PlayDurationSeconds();
        if (FilePlays() && duration > 0 && recordClock.seconds > duration)
            recordClock.seconds = duration;
    }
    AppClockText(recordClock.seconds, recordClock.text, sizeof(recordClock.text));
    GrowthWatchdog(window);
    if ((recordState.vfwRecordingTimer && mpgenRecGraphRunning) ||
        (recordState.vfwPlaybackTimer && PlayPositionKnown()))
        ClockShow();
    if (recordClock.timeLimit > 0 && recordClock.seconds >= recordClock.timeLimit)
        PostMessageA(window, WM_COMMAND, IDM_RECORD, 0);
    const long duration = PlayDurationSeconds();
    if (PlayPositionKnown() && duration > 0 && recordClock.seconds >= duration) {
        PostMessageA(window, WM_COMMAND, IDM_PLAY, 0);
        return 0;
    }
    if (PlayBarExists() && !DesktopPlayBarDragging())
        PlayBarTick(playbackGraphs.video, playbackGraphs.audio, -1);
    return ClockRemote(window, now);
}

// Step 4 of the panel timer: the remote poll with its repeat filter.
int PanelRemote(HWND window, DWORD now)
{
    if (!panelState.remoteOn || panelState.panelBusy || panelState.dlgBoxOpen || DlgBoxRunIdFlag() ||
        !panelState.startupDone)
        return -1;
    const int code = RemoteReadCode();
    if (panelState.remoteDebug && code != 0) {
        char line[32];
        snprintf(line, sizeof(line), "TM %08ld %02X", (long)now, (unsigned)code & 0xFF);
        LogWrite(line);
    }
    if (!RemoteCodeValid(code))
        return -1;
    const int key = code & 0x3F;
    if (RemoteRepeatDropped(key, remoteKeys.lastKey, now, remoteKeys.lastTick))
        return 0;
    RemotePoll();
    remoteKeys.lastKey = key;
    remoteKeys.lastTick = now;
    RemoteKeyDispatch(window, REMOTE_KEY_MESSAGE, (WPARAM)key, 0);
    return 1;
}

int PanelTick(HWND window, DWORD now)
{
    const int settled = SettleStep(window, now);
    if (settled >= 0)
        return settled;
    OsdTimerErase();
    if (recordState.vfwShowMTS)
        DesktopDrawStatus();
    const int remote = PanelRemote(window, now);
    if (remote >= 0)
        return remote;
    return TVchannelEntryTick(window, now);
}

} // namespace

DWORD AppTickNow()
{
    return tickSource ? tickSource() : GetTickCount();
}

void AppTickSourceSet(APP_TICK_SOURCE source)
{
    tickSource = source;
}

void AppFreeSourceSet(APP_FREE_SOURCE source)
{
    freeSource = source;
}

void AppTickPause(DWORD ms)
{
    tickPause.on = 1;
    tickPause.start = AppTickNow();
    tickPause.ms = ms;
}

void AppTimerReset()
{
    gateRunning = 0;
    tickRunning = 0;
    tickPause.on = 0;
    recordClock = RECORD_CLOCK{};
    remoteKeys = REMOTE_KEYS{0xFF, 0, 0};
}

bool SettleDeadlinePassed(DWORD deadline, DWORD now)
{
    return (LONG)(now - deadline) > 0;
}

void AppClockText(long seconds, char* out, int size)
{
    snprintf(out, (size_t)size, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int AppFileNotGrowing(long freeNow, long freeAtStart)
{
    return freeNow >= freeAtStart - APP_WATCHDOG_SHRINK_KB && freeNow < freeAtStart + APP_WATCHDOG_GROW_KB;
}

int RemoteCodeValid(int code)
{
    // A failed read (negative) is no key.
    return code > 0 && (code & 0x40) && code != 0xFF && code != 0x7F;
}

int RemoteRepeatDropped(int key, int lastKey, DWORD now, DWORD lastTick)
{
    if (key != lastKey || now - lastTick >= APP_REMOTE_REPEAT_MS)
        return 0;
    const bool exempt = (key >= 0 && key <= 9) || key == 26 || key == 27 || key == 30 || key == 31;
    return exempt ? 0 : 1;
}

void DesktopOnTimer(HWND window, UINT_PTR timerId)
{
    if (timerId == TIMER_ID_IGNORED || gateRunning)
        return;
    gateRunning = 1;
    AppTimerTick(window, timerId);
    gateRunning = 0;
}

int AppTimerTick(HWND window, UINT_PTR timerId)
{
    if (tickRunning || !panelState.panelReady || TVchannelChangeRunning() || TVsourceSelectRunning())
        return 0;
    const DWORD now = AppTickNow();
    if (Paused(now))
        return 0;
    tickRunning = 1;
    const int acted = timerId == APP_TIMER_CLOCK_ID ? ClockTick(window, now) : PanelTick(window, now);
    tickRunning = 0;
    return acted;
}
