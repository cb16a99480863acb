// The kernel host as the fuzz readers of drivers use it: kshost.dll loaded at run time from the build's kshost
// folder, a stop of its verifier failing the case, a driver started on no hardware or on the card's bridge
// model, and the driver's own pool blocks counted between cases.
#pragma once

#include "kshost/ksclass.h"
#include "kshost/kshost.h"

class CardModel;

struct FuzzKsApi {
    decltype(&KsHostLoadDriver) loadDriver;
    decltype(&KsHostStartDevice) startDevice;
    decltype(&KsHostSetStopSink) setStopSink;
    decltype(&KsHostPoolUsage) poolUsage;
    decltype(&KsHostMapRegisters) mapRegisters;
    decltype(&KsHostSetInterruptLine) setInterruptLine;
    decltype(&KsHostPhysicalToVirtual) physicalToVirtual;
    decltype(&KsClassDeviceOf) deviceOf;
    decltype(&KsClassDeviceProperty) property;
    decltype(&KsClassGetStreamFormat) streamFormat;
    decltype(&KsClassDataIntersection) intersect;
    decltype(&KsClassOpenStream) openStream;
    decltype(&KsClassCloseStream) closeStream;
};

// The host's entry points, once FuzzKsLoad has found them all.
extern FuzzKsApi g_ks;

// Loads kshost.dll (once a process) and sets the stop sink; false when the host or an entry point is missing.
bool FuzzKsLoad();

// Starts the driver <name>.dll of the kshost folder under the device key given, with no hardware behind it.
KsClassDevice* FuzzKsStartDriver(const char* name, const char* driverKey);

// Starts the capture driver encdriver.dll on the card's bridge model (the built-in scenario), made once a
// process; the card is given back so that a case can empty its bus log.
KsClassDevice* FuzzKsStartOnBridge(const char* driverKey, CardModel** card);

// Live pool blocks of the drivers' own tag ('Wdm '); the host's and the class's blocks come and go with their
// requests.
long FuzzKsDriverBlocks();
