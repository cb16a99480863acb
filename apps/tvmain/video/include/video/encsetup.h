// The encoder settings dialog "QL5840": the encoder card's recording parameters (input, standard, format, bit
// rate, CBR or VBR, audio bit rate and sampling), the recording and snapshot file names, a few playback and
// window switches, and the TV sound's volume, treble and bass. OK writes the encoder sections of MVNTVFM.INI
// and re-applies the encoder parameters; any other way out keeps only the switches that act at once.
// The lists, ranges and name rules the dialog uses are plain functions so that they can be checked alone.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "settings/appstate.h"

#define ENC_SETUP_TEMPLATE "QL5840"
#define ENC_CUSTOM_PROGRAM "VOZERODA.EXE"

// The dialog's controls.
enum {
    IDC_ENC_VIDEO_GROUP = 5120,
    IDC_ENC_INPUT = 5100,
    IDC_ENC_STANDARD = 5101,
    IDC_ENC_FORMAT = 5102,
    IDC_ENC_BITRATE_LIST = 5103,
    IDC_ENC_BITRATE = 5104,
    IDC_ENC_RECORD_FILE = 5105,
    IDC_ENC_SNAP_BUTTON = 5106,
    IDC_ENC_PARAMETERS = 5107,
    IDC_ENC_CBR = 5108,
    IDC_ENC_VBR = 5109,
    IDC_ENC_AV_SPLIT = 5110,
    IDC_ENC_GAIN_FIX = 5112,
    IDC_ENC_SW_DECODER = 5113,
    IDC_ENC_CUSTOM = 5114,
    IDC_ENC_FILE_GROUP = 5121,
    IDC_ENC_STANDARD_LABEL = 5131,
    IDC_ENC_FORMAT_LABEL = 5132,
    IDC_ENC_MPG_BUTTON = 5133,
    IDC_ENC_MBPS_LABEL = 5134,
    IDC_ENC_BITRATE_LABEL = 5135,
    IDC_ENC_AUDIO_LABEL = 5140,
    IDC_ENC_KBPS_LABEL = 5141,
    IDC_ENC_AUDIO_BITRATE = 5142,
    IDC_ENC_AUDIO_SAMPLES = 5143,
    IDC_ENC_SNAP_FILE = 4442,
    IDC_ENC_SNAP_AUTOINC = 4445,
    IDC_ENC_SAVE_JPEG = 4446,
    IDC_ENC_MPG_AUTOINC = 4451,
    IDC_ENC_TOPMOST = 4082,
    IDC_ENC_TV_FRAME = 4136,
    IDC_ENC_FORCE_FULL = 4138,
    IDC_ENC_START_FULL = 4157,
    IDC_ENC_PLAY_FLY = 4158,
    IDC_ENC_RECORD_FLY = 4159,
    IDC_ENC_OSD = 4250,
    IDC_ENC_AUDIO_GROUP = 4370,
    IDC_ENC_VOLUME = 4371,
    IDC_ENC_BASS = 4372,
    IDC_ENC_TREBLE = 4373,
    IDC_ENC_BASS_LABEL = 4375,
    IDC_ENC_TREBLE_LABEL = 4376,
};

// The track bars' tops: a bar's position is its top less the sound value, so the top of a bar is the loudest
// or strongest.
enum { ENC_VOLUME_TOP = 255, ENC_TONE_TOP = 15 };

// The inputs offered by the panel's source switches: "Tuner" when the air or the cable band is enabled, then
// "Composite" and "SVideo"; the list ends with a null pointer. Returns the count.
int EncDlgInputs(const SOURCE_STATE& sources, const char* list[4]);
// The input word of a TV_SOURCE value ("Composite", "SVideo", "Tuner"); null for any other source.
const char* EncDlgInputOfSource(int tvSource);

// The standards and the six format texts, each list ending with a null pointer.
extern const char* const kEncDlgStandards[];
extern const char* const kEncDlgFormats[];
// The format text the list shows for a stored one: the text itself when it is one of the six, else the first.
const char* EncDlgFormatShown(const char* stored);

// 1 when the card's maker text asks for the third sampling rate "32.0K Hz": it holds "PENTRIX", "Hal Vern"
// or "Halvern" in any case.
int EncDlgMakerHas32k(const char* maker);
// The audio lists of a format: SVCD, SIF and VCD formats have only "224" and "44.1K Hz"; the others the
// general lists, the sampling list with "32.0K Hz" as third entry when with32k.
int EncDlgAudioFixed(const char* format);
const char* const* EncDlgAudioBitrates(const char* format);
const char* const* EncDlgAudioSamplings(const char* format, int with32k);

// The bit-rate list of a format (Mbit/s): tested in the order DVD, HalfD1, SVCD, SIF or VCD, MPEG1; anything
// else is MPEG-2, from 2.6 to the MPEG-2 top in steps of 0.2.
struct ENCDLGRANGE {
    double from, to, step;
};
ENCDLGRANGE EncDlgBitRange(const char* format, double mpeg2Top);

// The snapshot names as the dialog opens: an empty BMP name becomes "KS001.BMP"; an empty JPEG name is the
// BMP name with ".JPG" for its last four characters. With JPEG snapshots on, a BMP name longer than four
// characters gets the extension "BMP" and the JPEG name is derived from it again. Both buffers hold size.
void EncDlgSnapNamesOpen(char* bmp, char* jpg, size_t size, int jpegOn);
// A snapshot name chosen in the file box: ".BMP" (".JPG" when jpeg) appended unless it holds the extension in
// upper or lower case, then forced to it; the other name derived from it. The chosen name is in shown
// (bmp or jpg by jpeg); FALSE when a name does not fit.
BOOL EncDlgSnapNamesChosen(char* bmp, char* jpg, size_t size, int jpeg);
// The recording file: an empty name is ".\ZU2000.MPG"; the extension is forced to "MPG". A name relative to
// the current folder (".\REC.AVI") keeps its path. size is the buffer's.
void EncDlgRecordNameFix(char* name, size_t size);

// The Custom program: its full path in the program folder when the file is there, else FALSE.
BOOL EncDlgCustomProgramPath(char* path, size_t size);

// Runs the dialog modally over the owner (the panel); returns its result (1 after OK).
INT_PTR EncSetupDialogRun(HWND owner);
INT_PTR CALLBACK DlgEncoderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
