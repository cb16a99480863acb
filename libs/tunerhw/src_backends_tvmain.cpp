#include "tunerhw/tvbackend.h"
#include "tunerhw/tvbe5840.h"
#include "tunerhw/tvgeneric.h"
#include "tunerhw/tvparam.h"

// tvmain drives only the encoder card, and other capture devices through the generic path.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {TV_DRV_QL5840, &QLwdmBackend},
    {0, nullptr},
};
