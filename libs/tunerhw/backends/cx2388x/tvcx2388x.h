// The Conexant CX2388x back-end (driver type 880): TV cards on a CX2388x decoder with the chip maker's WDM
// capture driver. The card is reached through the driver's private property set on its capture filter
// (I2C to the tuner and its IF demodulator, the GPIO lines), its crossbar, TV tuner and TV audio filters,
// and the capture filter's picture controls; sound inputs, mute and the remote receiver are GPIO lines laid
// out by the card record.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 880, for the shared library's back-end table.
extern const TVWDM_BACKEND CXwdmBackend;
