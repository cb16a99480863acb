// The bridge's PCI configuration space, read and written through the bus driver below the device.
#pragma once

#include "kernel/kmemory.h"

class CPCIRegisterSet
{
  public:
    explicit CPCIRegisterSet(PDEVICE_OBJECT device) : m_pDevice(device) {}
    NTSTATUS SendIrp(bool read, PVOID buffer, ULONG offset, ULONG length);

  private:
    PDEVICE_OBJECT m_pDevice;
};
