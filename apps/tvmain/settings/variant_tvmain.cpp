// tvmain's row of the program variants: the TV program with its video frame, which closes every program that
// holds the card before it takes it.
#include "settings/appstate.h"
#include "settings/variant.h"
#include "suite/appkill.h"

namespace
{

// Programs that hold the card or the remote receiver. Those whose failure to close stops the start-up are
// marked; the others are asked and not waited on further.
const TV_CLOSER kClosers[] = {
    {AppKill_HWSNAP, false},    {AppKill_VFW, false}, {AppKill_WINDVR, false}, {AppKill_WINVCR, false},
    {AppKill_POWERVCR, true},   {AppKill_MPW, true},  {AppKill_VIDCAP, true},  {AppKill_TRAYAGENT, false},
    {AppKill_AUDIOGRAB, false}, {AppKill_RMT, false}, {nullptr, false},
};

} // namespace

const TV_VARIANT tvVariant = {
    SUITE_CLASS_TVMAIN,      // className
    "tvmainInstance",        // instanceMutex
    "tvmain MPEG-2 Encoder", // title
    "tvmain.EXE",            // exec
    "tvmain.HLP",            // helpFile
    500, 316,                // logoWidth, logoHeight
    // Created below every screen; the start-up sequence moves the panel into view.
    0, 2000, PANEL_WIDTH, PANEL_HEIGHT, // panelX, panelY, panelWidth, panelHeight
    {4, 4, 564, 120},                   // drawRect
    {180, 35, 419, 54},                 // statusRect
    1,                                  // videoFrame
    1,                                  // publishesClass
    1,                                  // sharedMemory
    1,                                  // encoderAtStart
    1,                                  // logoShown
    1,                                  // brandAtFirstPaint
    1,                                  // captureMenu
    1,                                  // panelFollowsSource
    0,                                  // brightnessFirst
    kClosers,
};
