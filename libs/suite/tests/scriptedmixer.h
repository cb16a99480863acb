// A mixer of the tests' own behind the mixer helpers' calls (MixerApiSet): destinations with source lines
// and controls, as a sound card's driver would show them, with values that read back. Wine's mixer has only
// a master line, so the line-input paths are tested here.
#pragma once

#include "suite/mixer.h"

#include <string>
#include <vector>

struct ScriptedControl {
    DWORD type;
    DWORD minimum, maximum;
    std::vector<DWORD> values; // one per channel (two: stereo)
    int writes = 0;            // setControlDetails calls that reached it
};

struct ScriptedLine {
    std::string name;
    DWORD componentType;
    std::vector<ScriptedControl> controls;
};

struct ScriptedDestination {
    ScriptedLine line;
    std::vector<ScriptedLine> sources;
};

// While it lives, the helpers see this mixer as device 0 (none at all when `present` is false).
class ScriptedMixer {
public:
    ScriptedMixer();
    ~ScriptedMixer();
    std::vector<ScriptedDestination> destinations;
    bool present = true;
    int opens = 0, closes = 0;
    // A typical card: speakers (volume 0..65535, mute, bass and treble 0..65535) with wave out, line in, CD
    // and a second line in (each volume and mute), and a recording destination with a line in of its own.
    static ScriptedMixer* Typical(ScriptedMixer* m);
    ScriptedControl* Find(int destination, int source, DWORD type); // source -1: the destination's line
};

ScriptedControl MakeControl(DWORD type, DWORD minimum, DWORD maximum, DWORD value = 0);
