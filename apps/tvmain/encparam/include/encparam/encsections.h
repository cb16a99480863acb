// The encoder card's settings in MVNTVFM.INI: [QL5840] (the user's choices, the per-format presets, the
// standard of each input, playback options), [QL5840.Param] (the recording about to run; read by the
// encoder set-up and the TV hardware library), [QL5840.Prdef] (the user's own recording defaults, put back
// after a recording another program prepared) and [QL5840.Schlr] (a scheduled recording). The sections are
// shared with the scheduler and the TV hardware library, which read and write them from their own
// processes; a recording's parameters are complete in [QL5840.Param] before the encoder set-up runs.
#pragma once

#include <windows.h>

#include "suite/tvcommands.h" // IDM_MUTE, which the pause sends so that the sound follows it

struct IBaseFilter;
struct IMediaControl;

#define ENC_INI_FILE "MVNTVFM.INI"
#define ENC_SECTION "QL5840"
#define ENC_SECTION_PARAM "QL5840.Param"
#define ENC_SECTION_PRDEF "QL5840.Prdef"
#define ENC_SECTION_SCHLR "QL5840.Schlr"
#define ENC_DEFAULT_RECORD_FILE ".\\ZU2000.MPG"

enum {
    ENC_STANDARD_SIZE = 32,
    ENC_AUDIO_TEXT_SIZE = 32,
    ENC_FILE_SIZE = 256,
};

// One recording format: how its name is recognised, its preset keys, and the limits the encoder applies.
struct ENCFORMATRULE {
    const char* word;   // case-insensitive substring of the format text; null for "anything else"
    const char* suffix; // preset key suffix (BpsSVCD ... AHzMPEG2)
    // limits of the bit rate (Mbit/s): fixed when minMbps == maxMbps; maxMbps 0 means the MPEG-2 maximum
    double minMbps;
    double maxMbps;
    int clearsVbr;
    int width;
    int height625;
    int height525;
    int mpeg1;
    int sizeClass;
    int picSize;
    int hhrFilter;
    double pictureScale;
    const char* fillAudioBitrate; // given to an empty audio text, or null
    const char* fillAudioSamples;
    // the preset's defaults in tvmain and in the scheduler
    const char* bps;
    int vbr;
    const char* abs;
    const char* ahz;
    const char* schedBps;
    int schedVbr;
    const char* schedAbs;
    const char* schedAhz;
};

// The rule of a format text; tests "SVCD", "SIF", "VCD", "MPEG1", "DVD", "HALF" in this order and gives
// the MPEG-2 rule for anything else (a null text included).
const ENCFORMATRULE* EncFormatFind(const char* format);

// Reads a key of the encoder sections with the default the suite gives it ("" or 0 for keys without one).
// The text is always terminated within size characters.
int EncIniGetText(const char* section, const char* key, char* buffer, int size);
int EncIniGetInt(const char* section, const char* key);

// Per-format presets in [QL5840]. The audio texts are read into buffers of ENC_AUDIO_TEXT_SIZE or the given
// size, whichever is smaller.
void EncParamPresetLoad(const char* format, double* bitrateMbps, int* vbr, char* audioBitrate,
                        int audioBitrateSize, char* audioSamples, int audioSamplesSize);
void EncParamPresetSave(const char* format, double bitrateMbps, int vbr, const char* audioBitrate,
                        const char* audioSamples);

// Standard of an input ("Tuner", "SVideo", "Camera", else composite); the tuner follows the TV format.
// Writes Source and Standard into [QL5840.Param] and [QL5840.Prdef]. The standard buffer may be null.
void EncParamSetSource(const char* source, char* standard, int size);
// Stores the input's standard in [QL5840] (the tuner's replaced by the TV format's) and writes Source and
// Standard into [QL5840.Param] and [QL5840.Prdef].
void EncParamStoreSource(const char* source, char* standard, int size);
// Standard name of a TV format code.
void EncParamTVStandard(int tvFormat, char* standard, int size);

// Inputs by TV_SOURCE number (0 composite, 1 S-Video, 2 camera, 4 cable, 5 air).
int MPGenSourceIsPal(int source);
void MPGenSourceSet(int source);
// Sets the encoder card's video standard: the registry value VideoStandard and the capture filter's
// decoder format; waits 100 ms in every case.
void MPGenSetTVFormat(int tvFormat);
// VideoStandard (0 for the 525-line codes 1 to 5 and 36, else 1) under HKLM Software\KESTRAL and then
// Software\Quar Lon.
void MPGenVideoStandardSet(int tvFormat);
// Pauses or resumes the first encoder-card graph that exists (hardware playback, software playback,
// recording, preview); the sound follows through IDM_MUTE.
void MPGenPauseToggle();
extern int mpgenPaused;

// Copies between the sections.
// Record stop: [QL5840.Prdef] back into [QL5840.Param] (VBR stays); the file also becomes mpgenRecordFile.
void EncParamRestoreDefaults();
// Scheduled recording: [QL5840.Schlr] into [QL5840.Param], then [QL5840.Prdef] RecordTS.
void EncParamCopyScheduled(int recordTS);
// The encoder settings dialog's OK: the eight recording keys into [QL5840] (all but VBR), [QL5840.Param]
// and [QL5840.Prdef].
struct ENCRECPARAMS {
    char source[ENC_STANDARD_SIZE];
    char standard[ENC_STANDARD_SIZE];
    char format[ENC_STANDARD_SIZE];
    double bitrateMbps;
    int vbr;
    char audioBitrate[ENC_AUDIO_TEXT_SIZE];
    char audioSamples[ENC_AUDIO_TEXT_SIZE];
    char file[ENC_FILE_SIZE];
};
void EncParamDialogStore(const ENCRECPARAMS* params);

// What the program's graph and panel code lends to the routines above; every member may be null.
enum { MPGEN_PAUSE_GRAPHS = 5 };
struct MPGENHOOKS {
    // The capture filter of the preview graph, else of the recording graph (borrowed, not AddRef'ed).
    IBaseFilter* (*decoderFilter)();
    // Media controls (borrowed), null where the graph does not exist: [0] hardware playback, [1] software
    // playback video, [2] software playback audio, [3] recording, [4] preview.
    void (*pauseControls)(IMediaControl* controls[MPGEN_PAUSE_GRAPHS]);
    int (*soundMuted)();
    void (*sendMute)(); // the panel receives IDM_MUTE
};
void MPGenSetHooks(const MPGENHOOKS* hooks);
