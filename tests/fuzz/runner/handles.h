// The number of kernel handles the process holds, from the system's handle list (the platform's
// GetProcessHandleCount answers 0 under Wine).
#pragma once

// -1 when the list cannot be read.
int HandleCountNow();
