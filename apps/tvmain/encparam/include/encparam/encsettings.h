// Where the encoder files live, how their locations reach the capture driver and the other programs
// (registry values under the three vendor keys), and how the recording settings of MVNTVFM.INI become the
// encoder files and the audio settings of the next recording.
#pragma once

#include <windows.h>

#define ENC_APPLICATION_ROOT "C:\\Program Files\\Quar Lon\\Quar Lon MPEG Capture"
#define ENC_PARAMETER_FOLDER ENC_APPLICATION_ROOT "\\Parameters"
#define ENC_PAR_FILE_NAME "Default"
#define ENC_PAR_FILE_PATH ENC_PARAMETER_FOLDER "\\" ENC_PAR_FILE_NAME ".PAR"
#define ENC_HDR_FILE_PATH ENC_PARAMETER_FOLDER "\\" ENC_PAR_FILE_NAME ".HDR"
#define ENC_MASTER_FILE_PATH ENC_PARAMETER_FOLDER "\\MasterParameters"

// The three HKLM keys that every encoder path value and the video standard are written under, in this
// order. The capture driver and the audio encoder filter read the last one.
#define ENC_KEY_KESTRAL "Software\\KESTRAL"
#define ENC_KEY_QUARLON "Software\\Quarlon"
#define ENC_KEY_QUAR_LON "Software\\Quar Lon"

// Audio settings read by the audio encoder filter.
#define ENC_KEY_AUDIO_APP "Software\\Quarlon\\App Settings\\Audio Compressor"
#define ENC_KEY_AUDIO_FILTER "Software\\Quarlon\\DSFilters\\Audio Compressor"

// Values of the next recording, kept for the recording graph.
extern char mpgenRecordFile[256];
extern int mpgenAudioBitrate; // kbit/s
extern int mpgenSampleRate;   // Hz
extern int mpgenMpeg2;        // 1 when the last preset gave an MPEG-2 stream, 0 for the MPEG-1 presets

// The files' paths as last published (the parameter-word file and its .HDR twin).
const char* EncParFilePath();
const char* EncHdrFilePath();

// Creates the folders, publishes the locations in the registry, writes the MasterParameters template when
// the file is missing, allocates the motion table and reads MasterParameters. A failed allocation shows
// "Sorry, there is no room to allocate motion_data buffer!" and leaves the table missing.
void EncParamLocations();
// Start-up: writes default .HDR and .PAR files (704 pixels, 6 Mbit/s, the TV format's line count) when the
// .PAR file does not exist yet; an existing file is left alone.
void EncParamInit();
// Turns [QL5840.Param] into the encoder files and the audio settings of the next recording; 1 when the
// files were rewritten, 0 when the motion table could not be allocated.
int EncParamApply();

// Applies the recording format's preset to the parameter set and keeps the caller's bit rate (Mbit/s) and
// VBR flag within the format's rules; an empty audio text may be filled with the format's fixed value
// (within its buffer's size).
void EncParamPreset(const char* format, const char* standard, double* bitrateMbps, int* vbr,
                    char* audioBitrate, int audioBitrateSize, char* audioSamples, int audioSamplesSize);

// The top of the MPEG-2 bit-rate range (Mbit/s): 15.0 until the encoder settings dialog sets it, and always
// within 10.0 to 15.0.
double EncParamMpeg2Max();
void EncParamSetMpeg2Max(double mbps);
// Sets it from [QL5840] MPEG2_MAX_BPS (default "15.00") and returns it.
double EncParamMpeg2MaxFromIni();

// The current TV format code of the program (tvFormat), given by a function the program registers; 1
// (NTSC-M) while none is registered.
void EncParamSetTVFormatSource(int (*tvFormat)());
int EncParamCurrentTVFormat();
