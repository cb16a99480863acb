// The snapshot filter's log ERRAX.INI, beside the program that loaded the filter: lines "M%04d=<text>",
// numbered from 0, the numbering starting again at 1 after line 2000. One file for every filter of the
// process.
#pragma once

// Appends one line; the text "INIT CLEAR" (any case) deletes the file and starts the numbering at 0
// instead.
void SnapLog(const char* text);
