// The SunPlus USB back-end (driver type 506): USB TV boxes on a SunPlus SPCA505A bridge with an SAA711x video
// decoder and a tuner behind it, reached through 32-bit command words on the capture filter's control
// interface. A few settings of the maker's driver live in that driver's own registry key.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 506, for the shared library's back-end table.
extern const TVWDM_BACKEND SPwdmBackend;
