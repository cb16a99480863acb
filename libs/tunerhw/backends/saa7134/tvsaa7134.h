// The SAA7134 back-end (driver type 7134): TV cards built on a Philips SAA7134, which the library never
// reaches itself. The chip belongs to the card maker's utility program TV7134.EXE; every hardware request is
// a message to its window, answered synchronously. Sound switches, stereo decoders and the remote receiver
// follow the card record, as on the other chipsets.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 7134, for the shared library's back-end table.
extern const TVWDM_BACKEND PHwdmBackend;
