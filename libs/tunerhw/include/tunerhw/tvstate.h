// Process-wide state of the TV hardware library that the tuning tables and the command handlers share, the
// names of the files the library keeps its settings and traces in, and the library's diagnostic log.
#pragma once

#include <windows.h>

// Settings files (bare names resolve in the Windows folder; ".\" names in the current folder).
#define TV_INI_SETTINGS "MVNTVFM.INI"
#define TV_INI_FM "MVNFM.INI"
#define TV_INI_USERDIV "MVNTVDIV.INI"
#define TV_INI_TUNERDBG "MVNTNDBG.INI"
#define TV_INI_FREQDUMP ".\\MVTVFREQ.INI"
#define TV_INI_LIBLOG ".\\ERRWDM.INI"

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

// Puts the state above back to its values at library load (user channel tables included).
void TunerStateReset();

// The library's log .\ERRWDM.INI in the current folder: lines "M%04d=<text>", numbered from M0001 after a
// clear. "INIT CLEAR" (any case) writes nothing: it deletes the log and the tuner trace file MVNTNDBG.INI of
// the Windows folder and restarts the numbering.
void TVwdmLogWrite(const char* text);
