#include "trayagent.h"

#include "suite/wnddir.h"

int TrayRemoteCode(int answer)
{
    // An error code of the library (negative) is no key: its low byte could otherwise pass the tests below.
    if (answer < 0)
        return TRAY_NO_KEY;
    const int low = answer & 0xFF;
    // The receiver answers 0xFF and 0x7F when no code is waiting.
    if (!(low & 0x40) || low == 0xFF || low == 0x7F)
        return TRAY_NO_KEY;
    return low & 0x3F;
}

bool TrayRemoteHeldIsOnePress(int code)
{
    // The digits and the channel and volume steps (26, 27, 30, 31) give a key at every poll while held;
    // every other key gives one key per repeat time.
    struct RANGE {
        int from, to;
    };
    static const RANGE kOnePress[] = {{10, 25}, {28, 29}, {32, 63}};
    for (const RANGE& r : kOnePress) {
        if (code >= r.from && code <= r.to)
            return true;
    }
    return false;
}

int TrayRemotePoll()
{
    if (!tray.library || !tray.getTVParam)
        return TRAY_NO_KEY;
    // A TV program that shows video reads the receiver itself; one that ended without clearing its handle
    // does not.
    HWND tv = WndDirRead(WNDDIR_VFW, WNDDIR_HWND_VFW);
    if (tv) {
        if (IsWindow(tv))
            return TRAY_NO_KEY;
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, nullptr);
    }
    const int code = TrayRemoteCode(tray.getTVParam(TVP_REMOTE_KEY));
    if (code == TRAY_NO_KEY)
        return TRAY_NO_KEY;
    const DWORD now = tray.tick();
    if (code == tray.lastKey && now - tray.lastKeyTick < TRAY_REPEAT_MS && TrayRemoteHeldIsOnePress(code))
        return TRAY_NO_KEY;
    tray.lastKey = code;
    tray.lastKeyTick = now;
    return code;
}
