// The test driver's video stream operations (SPCITEST_PROP_VSTREAM).
#pragma once

#include "saa7146/spciio.h"
#include "tests/spcitest/spcivsproto.h"

NTSTATUS SpciVsOperation(CSpciIo& io, const SpciVsCall& call, SpciVsResult* result);
// Deletes the streams; before the adapter's own CSpciIo goes.
void SpciVsCleanup();
