#include "backends/be5840/tvbe5840.h"
#include "backends/bt4nt/tvbt4nt.h"
#include "backends/bt878/tvbt878.h"
#include "backends/cx2388x/tvcx2388x.h"
#include "backends/generic/tvgeneric.h"
#include "backends/nt1004/tvnt1004.h"
#include "backends/nv7108/tvnv7108.h"
#include "backends/saa7134/tvsaa7134.h"
#include "backends/spca505/tvspca505.h"
#include "backends/w9967/tvw9967.h"
#include "cmd/tvbackend.h"
#include "tunerhw/tvparam.h"

// The chipset back-ends of the shared library, one row per driver type.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_GENERIC, &tvwdmGenericBackend},
    {TV_DRV_QL5840, &QLwdmBackend},
    {TV_DRV_BT878, &BTwdmBackend},
    {TV_DRV_BT4NT, &BtBackend},
    {TV_DRV_CX2388X, &CXwdmBackend},
    {TV_DRV_NVIDIA, &NVwdmBackend},
    {TV_DRV_SAA7134, &PHwdmBackend},
    {TV_DRV_NOGATECH, &NTwdmBackend},
    {TV_DRV_SUNPLUS, &SPwdmBackend},
    {TV_DRV_WINBOND, &WBwdmBackend},
    {0, nullptr},
};
