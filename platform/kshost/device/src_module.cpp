// qlksdev.dll: the driver device, loaded by the face's device choice when QLCARD.INI asks for the driver. It
// lies beside kshost.dll and encdriver.dll, so the face's module needs neither unless the driver is chosen.
#include "card/cardmodel.h"
#include "kshost/ksqldevice.h"

extern "C" HRESULT KsDriverDeviceOpen(CardModel* card, IQlDevice** device)
{
    return KsDriverDeviceCreateOn(card, nullptr, device);
}
