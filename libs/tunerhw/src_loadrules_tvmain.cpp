#include "tunerhw/tvload.h"
#include "tunerhw/tvparam.h"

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
