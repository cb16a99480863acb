#include "cardconfig.h"

#include "suite/appkill.h"
#include "suite/delay.h"
#include "suite/wnddir.h"

namespace
{

// The Nogatech TV program publishes its window beside the TV programs'; its class is known, its program
// file is not.
const char kNogatechKey[] = "hWndNogatech";
const char kNogatechClass[] = "MVNNTTV_Class";

enum CLOSE_REQUEST {
    CLOSE_DESTROY,   // WM_DESTROY sent: the programs that end when asked so from outside
    CLOSE_POWER_OFF, // the TV panel's Power Off, which lets go of the card before the program ends
};

// One program that may hold the card, in the order they are closed: the remote panel drives the TV
// program's card, so it goes before the TV program.
struct CARD_HOLDER {
    const char* section; // where it publishes its window in IFOLDER.INI
    const char* key;
    CLOSE_REQUEST request;
    bool wait;      // wait until its window is gone
    DWORD afterMs;  // dispatch this long more once it is gone (the remote panel lets go of the card late)
};
const CARD_HOLDER kHolders[] = {
    {WNDDIR_VFW, kNogatechKey, CLOSE_DESTROY, false, 0},
    {WNDDIR_VFW, WNDDIR_HWND_RMT, CLOSE_DESTROY, true, 100},
    {WNDDIR_VFW, WNDDIR_HWND_VFW, CLOSE_POWER_OFF, true, 0},
    {WNDDIR_AUDIOGRAB, WNDDIR_HWND, CLOSE_DESTROY, true, 0},
};

const DWORD kWaitStepMs = 50;

// The window a key names when it still belongs to that program: a number left behind by a program that ended
// abnormally may belong to an unrelated window by now, which must not be asked to close.
HWND HolderWindow(const CARD_HOLDER& h)
{
    if (h.key != kNogatechKey)
        return WndDirFindOwner(h.section, h.key);
    HWND window = WndDirFind(h.section, h.key);
    char cls[128] = "";
    if (window && GetClassNameA(window, cls, sizeof(cls)) && lstrcmpiA(cls, kNogatechClass) == 0)
        return window;
    return nullptr;
}

} // namespace

std::vector<std::string> CardCloseHolders(DWORD waitMs)
{
    std::vector<std::string> stayed;
    for (const CARD_HOLDER& h : kHolders) {
        HWND window = HolderWindow(h);
        if (window) {
            if (h.request == CLOSE_POWER_OFF)
                AppKillSend(window, WM_COMMAND, APPKILL_POWER_OFF, 0);
            else
                AppKillSend(window, WM_DESTROY, 0, 0);
            // A TV program that records ignores Power Off: the card is then left to it, not waited for
            // for ever.
            DWORD waited = 0;
            while (h.wait && IsWindow(window) && waited < waitMs) {
                DelayPump(kWaitStepMs);
                waited += kWaitStepMs;
            }
            if (h.wait && IsWindow(window))
                stayed.push_back(std::string(h.section) + " " + h.key + " did not close");
            else if (h.afterMs)
                DelayPump(h.afterMs);
        }
        WndDirWrite(h.section, h.key, nullptr);
    }
    return stayed;
}
