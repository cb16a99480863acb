// The world the simulated card sees: the board's fitted chips, the stations on the air, what is plugged into
// the composite and S-Video inputs, remote-control keys pressed at given times and faults to inject. Read
// from QLCARD.INI in the Windows folder (format in platform/card/README.md); without the file the built-in
// scenario below is used.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum CARD_TUNER_TYPE {
    CARD_TUNER_NTSC = 0, // FM1236-type module, picture IF 45.75 MHz
    CARD_TUNER_PAL = 1   // PAL module, picture IF 38.90 MHz
};

enum CARD_DECODER {
    CARD_DECODER_SAA7114 = 0,
    CARD_DECODER_SAA7118 = 1 // EEPROM byte 46 reads 0x70 (0x71 with the FM1236 tuner)
};

// What answers the card's DirectShow face: the capture driver in the kernel host on the bridge model, or the
// direct device straight from the model (for comparison and the benchmark).
enum CARD_DEVICE {
    CARD_DEVICE_DIRECT,
    CARD_DEVICE_DRIVER,
};

enum CARD_ENCODER {
    CARD_ENCODER_BT860 = 0,  // at 0x8A
    CARD_ENCODER_SAA7121 = 1 // at 0x8C
};

enum CARD_PICTURE {
    CARD_PICTURE_BARS = 0, // 75 % colour bars
    CARD_PICTURE_SOLID,    // the colour all over
    CARD_PICTURE_RAMP,     // grey ramp, left black to right white
    CARD_PICTURE_CHECKER,  // the colour and black in 8 x 6 squares
    CARD_PICTURE_COUNT
};

enum CARD_SOUND {
    CARD_SOUND_MONO = 0,
    CARD_SOUND_STEREO, // the right channel carries the tone a fifth higher
    CARD_SOUND_DUAL    // second language: the right channel carries a tone a major third higher
};

// What one carrier or input carries.
struct CARD_SOURCE {
    char name[48]; // shown in the picture's top left corner
    CARD_PICTURE picture;
    COLORREF colour; // for the solid and checker pictures
    DWORD toneHz;    // sine tone of the sound, 0 for silence
    CARD_SOUND sound;
    int lines; // 525 (60 fields) or 625 (50 fields)
};

struct CARD_STATION {
    DWORD frequencyHz; // picture carrier
    CARD_SOURCE source;
};

struct CARD_KEY {
    DWORD atMs; // card time of the press
    BYTE code;  // the receiver's raw code byte
};

struct CARD_FAULT {
    BYTE address;       // 8-bit address of the device
    int kind;           // I2C_FAULT_KIND
    DWORD fromMs, toMs; // card time window; toMs 0 = for ever
};

// A stream of the card that fails: from afterMs of its run on, every read of the pin's stream gives the
// result (as a driver's request that ends in an error does), so the filter reading it aborts the graph.
struct CARD_STREAM_FAULT {
    int pin;       // the capture filter's pin (stream) index, 0-7
    DWORD afterMs; // card time since the stream began to run
    HRESULT result;
};

enum { CARD_MAX_STATIONS = 64, CARD_MAX_KEYS = 256, CARD_MAX_FAULTS = 32 };

struct CARD_SCENARIO {
    CARD_TUNER_TYPE tuner;
    bool audioProcessor; // a PT2313 at 0x88 (EEPROM byte 46 says so)
    bool soundDecoder;   // a TDA9874 at 0xB0
    bool crystal48k;     // the decoder's audio crystal (EEPROM byte 44 is 0x42 when not)
    CARD_DECODER videoDecoder; // the video decoder at 0x42
    CARD_ENCODER videoEncoder; // the video encoder fitted
    CARD_DEVICE device;        // [Card] Device=
    BYTE remoteAddress;  // 8-bit address of the remote-control receiver, 0 for none
    BYTE gpioInputs;     // levels of GPIO pins 0-3 when they are inputs
    BYTE bridgeRevision; // the SAA7146's revision byte (PCI configuration offset 0x08): 0, 1 or 2
    DWORD bridgeConfig80; // its configuration dword 0x80 (bit 31 set: a revision-1 part that counts as 2)
    BYTE eeprom[256];    // the board EEPROM at 0xA8
    std::vector<CARD_STATION> stations;
    bool compositeConnected, svideoConnected;
    CARD_SOURCE composite, svideo;
    std::vector<CARD_KEY> keys; // in time order
    std::vector<CARD_FAULT> faults;
    std::vector<CARD_STREAM_FAULT> streamFaults;
    std::string busLogPath;            // full path of the bus log file, empty for none
    std::string playbackWavPath;       // full path of a WAV file the sound played by the card goes to, or empty
    std::string origin;                // the file read, or "built-in"
    std::vector<std::string> problems; // what the file got wrong, one line each ("[Station2] Frequency: ...")
};

// The scenario of a card with no file: an NTSC tuner, the PT2313 and TDA9874 fitted, a 48 kHz crystal,
// the remote receiver at 0x30 and five stations on the US channels 2, 3, 5 (one AFC step off centre), 7
// and 14 (the air and cable plans share these frequencies), colour bars on the composite input.
void ScenarioBuiltIn(CARD_SCENARIO* scenario);

// Reads the scenario file over the built-in scenario. Values that do not parse keep the built-in value and
// add a line to problems. Returns false (and leaves the built-in scenario) when the file does not exist.
bool ScenarioLoad(const char* path, CARD_SCENARIO* scenario);

// QLCARD.INI in the Windows folder.
std::string ScenarioDefaultPath();
// The full path of a log file a scenario or board description names: only a bare file name in the Windows
// folder is taken (false for anything that could climb out of it).
bool ScenarioLogPath(const char* name, std::string* path);

// Value parsers of the scenario file, pure functions of their text: true with the value, false when the text
// is not of the form asked for (leading and trailing blanks are allowed).
bool ScenarioParseMHz(const char* text, DWORD* hz); // "55.25" -> 55,250,000; 40 to 1000 MHz
bool ScenarioParseNumber(const char* text, DWORD maxValue, DWORD* value); // decimal or 0x hexadecimal
bool ScenarioParseColour(const char* text, COLORREF* colour);             // "#RRGGBB" or a colour name
bool ScenarioParsePicture(const char* text, CARD_PICTURE* picture);
bool ScenarioParseSound(const char* text, CARD_SOUND* sound);
// "1" or "1,0x80000000": the bridge's revision byte (0 to 2), optionally with its configuration dword 0x80.
bool ScenarioParseBridgeRevision(const char* text, BYTE* revision, DWORD* config80);
