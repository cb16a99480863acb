// The card's device behind the face's seam, answered by the capture driver: encdriver started in kshost on the
// bridge model of a card, reached through the stream class as the system's kernel-streaming proxy reaches it.
#pragma once

#include "devseam/qldevice.h"

class CardModel;

// A driver device on this card (a test's card; the card is referenced, not owned). The bridge model, its
// engines and the driver are the device's; its final Release stops the device, unloads the driver and traces
// kshost's account ("kshost: 0 verifier stop(s), no leaked tag"). driverPath names encdriver's user-mode build;
// null takes encdriver.dll beside the module that holds the device.
HRESULT KsDriverDeviceCreateOn(CardModel* card, const char* driverPath, IQlDevice** device);

// The account of the last driver device to go (empty before one went).
void KsDriverDeviceLastReport(char* text, unsigned long size);

// The module's export (qlksdev.dll), for the face's device choice: a driver device on the process's card.
extern "C" HRESULT KsDriverDeviceOpen(CardModel* card, IQlDevice** device);
typedef HRESULT (*KS_DRIVER_DEVICE_OPEN)(CardModel* card, IQlDevice** device);
