// The Winbond USB back-end (driver type 9967): USB TV boxes on a Winbond W9967 bridge with an SAA711x video
// decoder and a tuner. The bridge's registers drive the I2C bus two ways: writes as hardware-timed fast-I2C
// packages, reads bit-banged on two lines of register 1, which also carries the sound input.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 9967, for the shared library's back-end table.
extern const TVWDM_BACKEND WBwdmBackend;
