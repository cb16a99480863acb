// The video decoder's whole register set, loaded by a stream before it starts on a board whose video encoder is
// an SAA7121: the decoder's current input and line standard (read back from the chip) choose the capture set,
// playback always takes the composite playback set of its standard. The video encoder and the decoder's audio
// clock follow.
#pragma once

#include "adapter/hardware.h"
#include "chips/dmsdtables.h"

void LoadDecoderSet(C7146Hardware& hardware, DmsdChip chip, bool playback);
