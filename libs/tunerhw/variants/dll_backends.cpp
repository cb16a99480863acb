#include "backends/be5840/tvbe5840.h"
#include "backends/generic/tvgeneric.h"
#include "backends/nv7108/tvnv7108.h"
#include "cmd/tvbackend.h"
#include "tunerhw/tvparam.h"

// The chipset back-ends of the shared library, one row per driver type.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {TV_DRV_QL5840, &QLwdmBackend},
    {TV_DRV_NVIDIA, &NVwdmBackend},
    {0, nullptr},
};
