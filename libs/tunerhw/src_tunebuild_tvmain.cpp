#include "tunerhw/tvtune.h"

// tvmain mutes the sound itself around a channel change and wants the tuner's module looked at only while it
// scans; its pauses are busy waits, like the program's other short hardware waits.
const TVWDM_TUNE_BUILD tvwdmTuneBuild = {
    0, // muteAroundTuning
    0, // statusAfterTuning
    0, // identifyAlways
    1, // busyPauses
};
