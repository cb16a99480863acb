// The card makers' helper programs that some back-ends talk to through a window (the SAA7134 utility, the
// Nogatech remote receiver): found in the current folder and started there when their window is missing.
#pragma once

// Starts the program file of that name in the current folder, hidden, by its full quoted path (never by a
// search, so that neither a blank in the folder nor the search path picks another program). True when the
// file was there and started.
bool HelperProgramStart(const char* fileName);
