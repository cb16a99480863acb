// The Bt848/878 window back-end (driver type 879): Bt848 and Bt878 boards whose chip registers belong to an
// outside register server. Everything - the sound inputs, mute and sound modes on GPIO lines, the tuner and
// sound decoders on the chip's own I2C controller, the remote receivers, the video multiplexer and the
// picture - is built from register reads and writes, laid out by the card record.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 879, for the shared library's back-end table.
extern const TVWDM_BACKEND BtBackend;
