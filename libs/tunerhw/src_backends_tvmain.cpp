#include "tunerhw/tvbackend.h"

// tvmain drives only the encoder card, and other capture devices through the generic path.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {0, nullptr},
};
