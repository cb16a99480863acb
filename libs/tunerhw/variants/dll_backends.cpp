#include "backends/be5840/tvbe5840.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvbackend.h"
#include "tunerhw/tvparam.h"

// The chipset back-ends of the shared library, one row per driver type.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {TV_DRV_QL5840, &QLwdmBackend},
    {0, nullptr},
};
