// tvremote's row of the program variants: the remote-control panel without a video frame, recording,
// playback or snapshots. It runs beside a tvmain with video (leaving it registered as hWndVFW), so it closes
// only the programs that would read the remote receiver or hold the sound with it.
#include "settings/appstate.h"
#include "settings/variant.h"
#include "suite/appkill.h"
#include "tunerhw/tvparam.h"

namespace
{

const TV_CLOSER kClosers[] = {
    {AppKill_HWSNAP, false},
    {AppKill_TRAYAGENT, false},
    {AppKill_AUDIOGRAB, false},
    // A tvmain without video registers its panel here too; it goes, a tvmain with video stays.
    {AppKill_RMT, false},
    {nullptr, false},
};

} // namespace

const TV_VARIANT tvVariant = {
    SUITE_CLASS_TVREMOTE, // className
    "tvremoteInstance",   // instanceMutex
    "QL5840 Remote",      // title
    // The scheduler and the tray program start this program from now on.
    "tvremote.EXE",          // exec
    "tvremote.HLP",          // helpFile
    348, 216,                // logoWidth, logoHeight (never shown)
    1280, 327, 146, 330,     // panelX, panelY, panelWidth, panelHeight
    {4, 4, 138, 322},        // drawRect
    {9, 37, 138, 59},        // statusRect
    0,                       // videoFrame
    0,                       // publishesClass
    0,                       // sharedMemory
    0,                       // encoderAtStart
    0,                       // logoShown
    0,                       // brandAtFirstPaint
    0,                       // captureMenu
    0,                       // panelFollowsSource
    1,                       // brightnessFirst
    kClosers,
};

// The program's own TV format. tvmain shares the linked library's; the loaded library keeps its own.
int tvFormat = 1;
