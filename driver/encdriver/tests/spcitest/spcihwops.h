// The test driver's operations on the board's hardware object (SPCITEST_PROP_HW).
#pragma once

#include "kernel/kmemory.h"
#include "tests/spcitest/spcihwproto.h"

NTSTATUS SpciHwOperation(PPORT_CONFIGURATION_INFORMATION config, const SpciHwCall& call, SpciHwResult* result);
// Deletes what the operations made; before the adapter's own CSpciIo goes.
void SpciHwCleanup();
