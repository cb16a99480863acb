// Registry writes of the encoder module beyond the suite's own helpers (suite/registry.h).
#pragma once

#include "suite/registry.h"

#include <windows.h>

// The same string value under Software\KESTRAL, Software\Quarlon and Software\Quar Lon of HKLM, which the
// capture driver, the filters and the plug-in each read.
void EncRegWriteStringAll(const char* name, const char* text);
