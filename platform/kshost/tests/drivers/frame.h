// The little WDM driver frame the host's test drivers share: a device over the PCI bus object, PnP passed
// down, device-control requests handed to the driver's own handler.
#pragma once

#include "kshost/kddk.h"

struct TestDevice {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT pdo;
    PDEVICE_OBJECT lower;
};

// Implemented by each driver: serves one buffered device-control request at PASSIVE_LEVEL and returns its
// status; *written is the number of output bytes.
NTSTATUS TestDeviceControl(TestDevice* device, ULONG code, PVOID buffer, ULONG inputLength, ULONG outputLength,
                           ULONG* written);
// Implemented by each driver: called when the driver unloads.
void TestUnload();
