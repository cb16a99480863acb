// The Nogatech USB back-end (driver type 1004): USB TV boxes on a Nogatech NT1003/NT1004 with an SAA711x
// video decoder, a tuner and optional sound and remote ports on the chip's I2C bus. The chip maker's module
// NUVision.ax hands out the access objects for the box's capture filter.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 1004, for the shared library's back-end table.
extern const TVWDM_BACKEND NTwdmBackend;
