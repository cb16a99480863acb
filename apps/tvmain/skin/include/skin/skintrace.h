// A trace of what the panel shows (status field texts, menus, skin files), for the tests that drive the
// program from outside: written only when the environment names a file in SUITE_PANEL_TRACE, which no
// installation sets.
#pragma once

// Appends one line, formatted as printf does, to the trace file when the trace is on.
void SkinTrace(const char* format, ...);
