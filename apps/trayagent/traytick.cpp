#include "trayagent.h"

#include "suite/ini.h"
#include "suite/wndfind.h"

namespace
{

// Capture programs that take the card over: the tray program gives way when one of them appears.
const char kMpwClass[] = "MPWClass";
const char kNmGenClass[] = "NMGenWindowClass";

// The tick's re-entrancy mark, cleared on every way out of the tick.
class TickBusy
{
  public:
    TickBusy() : entered_(!tray.tickBusy) { tray.tickBusy = true; }
    ~TickBusy()
    {
        if (entered_)
            tray.tickBusy = false;
    }
    explicit operator bool() const { return entered_; }

  private:
    bool entered_;
};

// The delay after start during which the remote's keys are dropped: [QL5840] PowerDelay, at least 100 ms,
// written back so that the value in force can be seen.
void PowerDelayRead()
{
    int delay = IniReadInt("QL5840", "PowerDelay", tray.powerDelay, TRAY_FM_INI);
    if (delay < TRAY_POWER_DELAY_MIN_MS)
        delay = TRAY_POWER_DELAY_MIN_MS;
    tray.powerDelay = delay;
    IniWriteInt("QL5840", "PowerDelay", delay, TRAY_FM_INI);
}

} // namespace

int TrayTimerPeriod()
{
    const int period = IniReadInt("Remote", "GpioTimer", TRAY_TIMER_DEFAULT_MS, TRAY_FM_INI);
    // A negative period is none a timer could keep: the default stands.
    return period < 0 ? TRAY_TIMER_DEFAULT_MS : period;
}

void TrayTick(HWND window)
{
    if (tray.elapsed == 0)
        PowerDelayRead();
    TickBusy busy;
    if (!busy)
        return;
    HWND desktop = GetDesktopWindow();
    if (WndFindChildByClass(desktop, kMpwClass))
        PostMessageA(window, WM_DESTROY, 0, 0);
    if (WndFindChildByClass(desktop, kNmGenClass)) {
        PostMessageA(window, WM_DESTROY, 0, 0);
        return;
    }
    if (tray.paused)
        return;
    const int key = TrayRemotePoll();
    // Right after start a key may still be the one that ended the TV program; it is dropped.
    if (tray.elapsed < tray.powerDelay) {
        tray.elapsed += tray.timerPeriod;
        if (tray.elapsed > tray.powerDelay)
            tray.elapsed = tray.powerDelay;
        return;
    }
    if (key == TRAY_POWER_KEY) {
        tray.restartWanted = true;
        PostMessageA(window, WM_DESTROY, 0, 0);
    }
}
