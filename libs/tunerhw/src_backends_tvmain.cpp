#include "tunerhw/tvbackend.h"
#include "tunerhw/tvgeneric.h"

// tvmain drives only the encoder card, and other capture devices through the generic path.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {0, nullptr},
};
