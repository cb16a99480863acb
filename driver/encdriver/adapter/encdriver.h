// The card's driver object: registers the minidriver with the stream class and makes the card's adapter for
// each device.
#pragma once

#include "ks/ksdriver.h"

class encdriver : public CKSStreamDriver
{
  public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override;
    CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) override;
};
static_assert(sizeof(encdriver) == 20, "the driver object is 20 bytes");
