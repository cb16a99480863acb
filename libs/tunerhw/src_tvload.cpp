#include "tunerhw/tvbackend.h"
#include "tunerhw/tvdevice.h"
#include "tunerhw/tvlib.h"
#include "tunerhw/tvlock.h"
#include "tunerhw/tvparam.h"
#include "tunerhw/tvstate.h"

#include <stdio.h>

const TVWDM_BACKEND* TVwdmBackendFor(int devId)
{
    const TVWDM_BACKEND* generic = nullptr;
    for (const TVWDM_BACKEND_ENTRY* row = tvwdmBackends; row->ops; row++) {
        if (row->devId == devId)
            return row->ops;
        if (row->devId == TV_DRV_GENERIC)
            generic = row->ops;
    }
    return generic;
}

const TVWDM_BACKEND* TVwdmBackend()
{
    return TVwdmBackendFor(DevID);
}

namespace
{

int StartBackend(int devId)
{
    const TVWDM_BACKEND* ops = TVwdmBackendFor(devId);
    return ops && ops->init ? ops->init() : 0;
}

} // namespace

int ICastFreeWdmDrv()
{
    const TVWDM_BACKEND* ops = TVwdmBackend();
    if (ops && ops->exit)
        ops->exit();
    return 0;
}

int TVwdmInitFilters()
{
    // No capture device is looked for in this build: the back-end starts without a capture filter.
    TVwdmReleaseFilters();
    return 0;
}

int ICastSetWdmDrv(DWORD value)
{
    WdmFlagHold(WDM_DRV_INITIAL, 1);
    char text[16];
    snprintf(text, sizeof(text), "%ld", (long)value);
    WritePrivateProfileStringA("tunerhw", "LoadDriver", text, TV_INI_TV);
    ICastFreeWdmDrv();

    DevID = (int)(value & 0xFFFF);
    TVwdmReleaseFilters();
    wdmDevice.name[0] = 0;
    VdoDev = value >> 16;
    char line[80];
    snprintf(line, sizeof(line), "ICastSetWdmDrv %08lX, VdoDev %X, DevID %ld", (unsigned long)value,
             (unsigned)VdoDev, (long)DevID);
    TVwdmLogWrite(line);

    switch (DevID) {
    case TV_DRV_SAA7134:
    case TV_DRV_NOGATECH:
    case TV_DRV_QL5840:
        TVwdmLogWrite("TVwdmInitFilters X");
        break;
    case TV_DRV_BT4NT:
        TVwdmLogWrite("TVwdmInitFilters BT4NT");
        break;
    default:
        TVwdmInitFilters();
        break;
    }
    if (DevID == TV_DRV_CX2388X)
        TVwdmLogWrite("CXwdmDriverInit");
    const int loaded = StartBackend(DevID);
    // The encoder card has no fallback: its programs need that card. Any other chipset that fails leaves the
    // generic path in charge, but the caller still learns that the card it asked for does not work.
    if (loaded <= 0 && DevID != TV_DRV_QL5840) {
        DevID = TV_DRV_GENERIC;
        StartBackend(TV_DRV_GENERIC);
    }
    WdmFlagRelease(WDM_DRV_INITIAL);
    return loaded > 0 ? TV_OK : TV_ERR_BUSY;
}
