#include "tunerhw/tvtune.h"

// The shared library serves programs that leave the tuner to it: it mutes around a channel change, looks at
// the tuner module every time and sleeps while the tuner settles.
const TVWDM_TUNE_BUILD tvwdmTuneBuild = {
    1, // muteAroundTuning
    1, // statusAfterTuning
    1, // identifyAlways
    0, // busyPauses
};
