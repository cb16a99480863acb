// The number of kernel handles the process holds. The platform's GetProcessHandleCount answers 0 under Wine,
// and its system-wide handle list goes through every process of the session (a request that can bring the
// session's server down while other programs start and end), so the handles are found by asking about each
// handle value in turn.
#pragma once

// -1 when the handles cannot be counted.
int HandleCountNow();
