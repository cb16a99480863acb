// How the shared library tunerhw.dll is built: the driver types it drives with back-ends of its own, how it
// tells them by the capture device's name, and how it tunes. Its back-end table is in dll_backends.cpp,
// apart, so that a test build of the same library can bring a back-end table of its own.
#include "cmd/tvload.h"
#include "cmd/tvtune.h"
#include "tunerhw/tvparam.h"

// The shared library drives every chipset with its own back-end. The encoder card, the SAA7134 utility and
// the Nogatech driver are reached without the capture device of detection, the Bt848 driver through its
// window.
static const TVWDM_LOAD_TYPE kTypes[] = {
    {TV_DRV_BT878, nullptr, nullptr},
    {TV_DRV_BT4NT, "TVwdmInitFilters BT4NT", nullptr},
    {TV_DRV_CX2388X, nullptr, "CXwdmDriverInit"},
    {TV_DRV_SUNPLUS, nullptr, nullptr},
    {TV_DRV_WINBOND, nullptr, nullptr},
    {TV_DRV_NOGATECH, "TVwdmInitFilters X", nullptr},
    {TV_DRV_NVIDIA, nullptr, nullptr},
    {TV_DRV_SAA7134, "TVwdmInitFilters X", nullptr},
    {TV_DRV_QL5840, "TVwdmInitFilters X", nullptr},
    {0, nullptr, nullptr},
};

// The capture drivers' friendly names as their makers' set-up programs register them.
static const TVWDM_NAME_RULE kNameRules[] = {
    {TV_DRV_SUNPLUS, 0, {"SunPlus", "CA506"}},
    {TV_DRV_WINBOND, 0, {"WinBond", "9967"}},
    {TV_DRV_NOGATECH, 0, {"TV Lantern", "Nogatech", "NT1003", "NT1004", "USB TV!"}},
    {TV_DRV_NVIDIA, 0, {"nVidia"}},
    {TV_DRV_SAA7134, 0, {"713"}},
    {TV_DRV_QL5840, 1, {"Stream", "PCI"}},
    {TV_DRV_CX2388X, 0, {"Conexant 2388"}},
    {TV_DRV_BT878, 0, {"Conexant Capture"}},
    {0, 0, {nullptr}},
};

const TVWDM_LOAD_RULES tvwdmLoadRules = {kTypes, kNameRules};

// The shared library serves programs that leave the tuner to it: it mutes around a channel change, looks at
// the tuner module every time and sleeps while the tuner settles.
const TVWDM_TUNE_BUILD tvwdmTuneBuild = {
    1, // muteAroundTuning
    1, // statusAfterTuning
    1, // identifyAlways
    0, // busyPauses
};
