#include "tunerhw/tvbackend.h"

// The chipset back-ends of the shared library, one row per driver type.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {0, nullptr},
};
