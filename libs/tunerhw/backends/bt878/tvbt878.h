// The Bt878 registry back-end (driver type 878): Bt878 boards whose WDM capture driver takes private
// commands. A command is a code and a parameter left in the registry; the library then "rings" the driver by
// setting the capture filter's Brightness to a value no picture control uses, and the driver carries the
// command out while it handles that request, leaving its answer beside the command.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 878, for the shared library's back-end table.
extern const TVWDM_BACKEND BTwdmBackend;
