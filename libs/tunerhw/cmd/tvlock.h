// The cross-process interlock of every program that holds the TV hardware library (the TV program, the
// remote panel, the tray helper): integer flags in MVNV_I2C.INI [NVWDM] of the Windows folder, read by all of
// them. A remote-control read is skipped while a channel change, a source change, a sound-mode change or a
// driver load runs anywhere, and a channel change waits briefly for a running remote read.
//
// Each flag remembers which processes hold it ([NVWDM.Holders], one "pid:start-time" entry per process), so
// that a process ends only its own holds: the flag reads 0 again when no running process holds it. Holds of
// processes that ended without releasing them read idle at once and are dropped from the file by the next
// process that looks. A named mutex makes each test-and-set one step between processes.
#pragma once

#include <windows.h>

enum WdmFlag {
    WDM_DRV_INITIAL,   // drvInitial: a driver load runs (or a process attached and has not loaded yet)
    WDM_CH_CHANGING,   // chChanging: 2 tuning, 1 just tuned (the next remote poll is skipped), 0 idle
    WDM_I2C_ACCESSING, // i2cAccessing: an nVidia back-end transfer runs
    WDM_RM_ACCESSING,  // rmAccessing: a remote-control read runs
    WDM_RM_DISABLE,    // rmDisable: an nVidia back-end operation keeps remote reads off
    WDM_SRC_SETTING,   // srcSetting: a source change runs
    WDM_MTS_SETTING,   // mtsSetting: a sound-mode change runs
    WDM_FLAG_COUNT
};

// The [NVWDM] key of a flag.
const char* WdmFlagName(WdmFlag flag);

// The published value of the flag (default 0); 0 when every process listed as its holder has ended.
int WdmFlagRead(WdmFlag flag);
// This process holds the flag: it is listed as a holder and the value is written.
void WdmFlagHold(WdmFlag flag, int value);
// This process's hold ends: the value becomes idle (0, or 1 "just tuned" for chChanging) unless another
// running process still holds the flag.
void WdmFlagRelease(WdmFlag flag);
// Holds the flag only when no other running process holds it; 1 when held, 0 when another one does.
int WdmFlagTryHold(WdmFlag flag, int value);
// chChanging at 1 ("just tuned", held by nobody) goes back to 0; a running tuning is left alone.
void WdmChChangingConsume();

// At attach and detach: ends this process's holds and those of processes no longer running, and writes 0
// to every flag that no running process holds.
void WdmFlagsReset();

// Whether a channel change of this process may write the tuner now: no other process is tuning
// (chChanging 2) or loading a driver (drvInitial), and no remote read of another process runs (one that
// runs is looked at again, up to a hundred times). 1 free, 0 busy. Waits at most two seconds in all, also
// behind a program stalled inside the lock.
int WdmChannelFree();

// The named mutex around a sequence of flag tests and changes; recursive within one thread, never waited for
// without bound (two seconds, or the time given). Every function above, reads included, takes it by itself.
class WdmFlagLock
{
  public:
    WdmFlagLock();
    explicit WdmFlagLock(DWORD waitMs);
    ~WdmFlagLock();
    WdmFlagLock(const WdmFlagLock&) = delete;
    WdmFlagLock& operator=(const WdmFlagLock&) = delete;
    // False when the wait ended without the lock (another program holds it and does not let go).
    bool owned() const { return owned_; }

  private:
    HANDLE mutex_;
    bool owned_;
};

// Closes this process's handle of the lock (at detach); the next use opens it again.
void WdmFlagLockClose();
