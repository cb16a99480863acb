// The test driver's RPS and scaler operations (SPCITEST_PROP_RPS).
#pragma once

#include "saa7146/spciio.h"
#include "tests/spcitest/spcirpsproto.h"

NTSTATUS SpciRpsOperation(CSpciIo& io, const SpciRpsCall& call, SpciRpsResult* result);
// Deletes what the operations made; before the adapter's own CSpciIo goes.
void SpciRpsCleanup();
