// How tvmain's build of the library is made: its back-ends, the driver types it drives with them and how it
// tunes.
#include "backends/be5840/tvbe5840.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvbackend.h"
#include "cmd/tvload.h"
#include "cmd/tvtune.h"
#include "tunerhw/tvparam.h"

// tvmain drives only the encoder card, and other capture devices through the generic path.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {TV_DRV_QL5840, &QLwdmBackend},
    {0, nullptr},
};

// tvmain carries the encoder card's back-end and the generic path only: every other driver type runs on
// the generic back-end, and detection tells the encoder card from any other capture device.
static const TVWDM_LOAD_TYPE kTypes[] = {
    {TV_DRV_QL5840, "TVwdmInitFilters X", nullptr},
    {0, nullptr, nullptr},
};

static const TVWDM_NAME_RULE kNameRules[] = {
    {TV_DRV_QL5840, 1, {"Stream", "PCI"}},
    {0, 0, {nullptr}},
};

const TVWDM_LOAD_RULES tvwdmLoadRules = {kTypes, kNameRules};

// tvmain mutes the sound itself around a channel change and wants the tuner's module looked at only while it
// scans; its pauses are busy waits, like the program's other short hardware waits.
const TVWDM_TUNE_BUILD tvwdmTuneBuild = {
    0, // muteAroundTuning
    0, // statusAfterTuning
    0, // identifyAlways
    1, // busyPauses
};
