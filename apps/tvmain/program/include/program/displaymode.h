// The display mode that MVNTVFM.INI [VFW] ForceRes asks for while the TV program runs, and its restore at
// exit. Both go through the suite's replaceable display call (suite/syscalls.h).
#pragma once

// Switches to width x height at 16 bits per pixel, keeping the mode it replaces; 1 when the switch was made.
// The switch is not written to the registry: a program that ends without its shutdown leaves the user's own
// mode as the one the next log-on restores.
int DisplayModeForce(int width, int height);
// Puts back the mode that DisplayModeForce replaced (written to the registry, as it was there before);
// nothing when no mode was forced. 1 when a restore was asked for.
int DisplayModeRestore();
