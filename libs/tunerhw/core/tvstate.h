// Process-wide state of the TV hardware library that the tuning tables, the command handlers and the
// back-ends share (one set per process that holds the library), the names of the files the library keeps its
// settings, traces and interlocks in, and the library's diagnostic log.
#pragma once

#include <windows.h>

// Settings files (bare names resolve in the Windows folder; ".\" names in the current folder).
#define TV_INI_SETTINGS "MVNTVFM.INI"
#define TV_INI_FM "MVNFM.INI"
#define TV_INI_USERDIV "MVNTVDIV.INI"
#define TV_INI_TUNERDBG "MVNTNDBG.INI"
#define TV_INI_FREQDUMP ".\\MVTVFREQ.INI"
#define TV_INI_LIBLOG ".\\ERRWDM.INI"
#define TV_INI_CHINFO ".\\MVTVINFO.INI"
#define TV_INI_TV "MVNTV.INI"
#define TV_INI_FOLDER "IFOLDER.INI"
#define TV_INI_INTERLOCK "MVNV_I2C.INI"

// The tuning settings of MVNTVFM.INI [TV], read at every settings load. A load takes the previous value as
// default, so the initial values below hold only while a key has never been seen.
struct TunerSettings {
    int brand;          // Brand: tuner brand, selects the band record
    int system;         // System: read, then replaced by the format the country gives
    int debug;          // Debug: non-zero writes the tuning traces
    int fast;           // Fast: non-zero means no frequency search after a channel change
    int dualBand2CH;    // DualBand2CH: first channel with the alternate band words of format 16
    int enableFreeScan; // EnableFreeScan: 1 tunes from the FreeScan results; -1 leaves them alone
    int lockFlag;       // LockFlag: read by the generic back-end
    int userTable;      // MVNTVDIV.INI [User Table] Enable, as 0 or 1
};
extern TunerSettings tvSettings;

// The TV format code in use, and the one the country gave at the last settings load.
extern int tvFormat;
extern int tvFormatCountry;
// The TV sound-system code last computed from the country.
extern DWORD AudioMode;
// Table frequency (MHz) of the last channel the divider computation found an entry for.
extern double wdmChannelFreq;

// The command state. Initial values are those at library load.
extern int DevID;           // loaded driver type; 0 until TVP_LOAD_DRIVER
extern DWORD VdoDev;        // video-input device index (bits 16-31 of the TVP_LOAD_DRIVER value)
extern int wdmSource;       // source last set by TVP_SOURCE (4)
extern int wdmChannel;      // 1-based channel of the current band last tuned (10)
extern int wdmChChanging;   // this process's copy of the chChanging interlock: 2 tuning, 1 just tuned
extern int wdmRmAccessing;  // a remote-control read of this process is running
extern int wdmAudioMuted;   // the last TVP_AUDIO_ENABLE value was 0
extern int wdmScanRunning;  // a FreeScan search may go on (1); TVP_SCAN_ABORT clears it
extern HWND wdmScanWindow;  // the window that shows FreeScan progress (TVP_SCAN_WINDOW)
extern int nLoad;           // attaches of this process minus detaches, for the log
extern HINSTANCE wdmModule; // the library's module, remembered at attach
// I2C addresses of the tuner, the video decoder and the remote receiver or sound port, set by each
// back-end's driver load from the card record.
extern int wdmTunerI2C;
extern int wdmDecoderI2C;
extern int wdmRemoteI2C;
// Set by a driver load when the card's tuner is a module programmed register by register.
extern int wdmMicroTuner;

// Puts the state above back to its values at library load (user channel tables and the card record
// mvnWdmExt included).
void TunerStateReset();

// The library's log .\ERRWDM.INI in the current folder: lines "M%04d=<text>", numbered from M0001 after a
// clear. "INIT CLEAR" (any case) writes nothing: it deletes the log and the tuner trace file MVNTNDBG.INI of
// the Windows folder and restarts the numbering.
void TVwdmLogWrite(const char* text);
// One line in the library log, formatted as printf does (cut at 255 characters).
void TVwdmLogf(const char* format, ...);
