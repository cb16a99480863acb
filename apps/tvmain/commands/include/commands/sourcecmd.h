// The source commands' rules, shared with the start-up (which sends the current source's command) and the
// tests.
#pragma once

// 1 when the source's MVNTVFM.INI [Source] switch is on (Air, Cable, SVHS, Composite); 0 for any other source.
int SourceSwitchOn(int source);
// The command that selects a source: air, S-Video and composite their own, any other the cable tuner.
int SourceCommandOf(int source);
// The source cycle's next source after current (the cable tuner counted as air): the next switched-on
// number up to 9, else the first from 0; a tuner found stands for tunerBand while that band is switched on.
// -1 when no source is switched on.
int SourceCycleNext(int current, int tunerBand);
// Forgets the tuner band shown last (a new start of the program).
void SourceCommandForget();
