#include "tunerhw/tvbackend.h"
#include "tunerhw/tvgeneric.h"

// The chipset back-ends of the shared library, one row per driver type.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {0, nullptr},
};
