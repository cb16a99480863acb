// Process-wide state of the TV program: the program and panel handles, the start-up switches, and the
// settings that DesktopIni loads from MVNTV.INI and MVNTVFM.INI and saves back. Every module of the program
// reads them from here; AppStateReset puts back the values the program starts with.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "textbox.h"
#include "tvsource.h"

// Files addressed by bare name live in the Windows folder.
static const char TV_INI[] = "MVNTV.INI";        // the user's state
static const char FM_INI[] = "MVNTVFM.INI";      // installation, device and card choices
static const char IFOLDER_INI[] = "IFOLDER.INI"; // the suite's directory of live windows
static const char FM_SEED_INI[] = ".\\MVNTVFM.INI";

static const char TV_CLASS[] = "tvmainCLASS";
static const char TV_TITLE[] = "tvmain MPEG-2 Encoder";
static const char TV_EXEC[] = "tvmain.EXE";
static const char TV_HELP_FILE[] = "tvmain.HLP";

enum {
    PANEL_WIDTH = 566,        // tuner sources
    PANEL_WIDTH_NARROW = 450, // other sources: the tuner-only part is cut off
    PANEL_HEIGHT = 120,
    PANEL_TIMER_ID = 1,
    FILE_TEXT_SIZE = MAX_PATH,
    OFN_FILE_SIZE = 256,
    OFN_CUSTOM_FILTER_SIZE = 40,
    APP_CMDLINE_SIZE = 1024,
};

// Program and panel.
extern HINSTANCE hInstApp;
extern HWND hWndMain;                     // the panel
extern char appCmdLine[APP_CMDLINE_SIZE]; // as given to WinMain, cut to the buffer
extern int appLogoOn;                     // 0 when the command line asks for no logo
extern int appLogoWidth, appLogoHeight;
extern UINT panelTimerPeriod; // the remote poll period, milliseconds
extern UINT_PTR panelTimerId; // 0 while no panel timer runs
extern int remoteDebug;       // MVNTVFM.INI [Remote] Debug
extern int fullScreenOnly;    // MVNTVFM.INI [VFW] FullScreenOnly
extern int appDebug;          // MVNTV.INI [DATA] Debug
extern RECT panelDrawRect;    // the area whose buttons the skinned panel redraws
extern TEXTBOX statusBox;     // the panel's status field
extern HMENU hMenuPopup;      // the "POPUP" menu once loaded; check marks skip it while null
extern HWND hWndFrame;        // the video frame window, 0 without video
extern HWND hWndCapture;      // the outside capture window inside the frame
extern int panelClientWidth, panelClientHeight; // as last reported by WM_SIZE

// The file dialogs' record, prepared once the panel exists.
extern OPENFILENAMEA ofnFile;
extern char ofnFileName[OFN_FILE_SIZE];
extern char ofnCustomFilter[OFN_CUSTOM_FILTER_SIZE];
extern char ofnInitialDir[3]; // drive root text, "C:"

// Panel state shared with the dispatcher.
extern int panelReady;             // set once the start-up sequence has loaded the driver
extern int panelBusy;              // a command that must not be interleaved runs
extern DWORD sourceSettleDeadline; // tick count; commands are dropped while non-zero
extern int previewMode, previewModeSaved;

// Sources and tuner band.
extern int vfwCable, vfwAir, vfwComposite, vfwSVHS, vfwCamera; // a source whose switch is 0 is not offered
extern int tvSource;                                           // a TV_SOURCE value
extern int tvType;   // tuner band used when a tuner command arrives on another source (4 or 5)
extern int remoteOn; // remote-control polling

// Sound: the audio processor and the program's volume and tone.
extern int avProcessor, avToneCtrl, avDebug;
extern int avVolume, avTreble, avBass;

// Picture and video window.
extern int vfwOSD;
extern int vfwBrightness, vfwContrast, vfwSaturation, vfwHue;
extern int vfwDefBrightness, vfwDefContrast, vfwDefSaturation, vfwDefHue;
extern int vfwForceRatio;
extern int vfwForceFullScreen;
extern int vfwPictureMode; // MVNTVFM.INI [VFW] BetterQuality as used: 0, 1 or 2
extern int vfwCopyPreview;
extern int vfwRedraw;
extern int vfwNoVideo;          // the program runs as a panel without video frame
extern int panelPublishedAsRmt; // the panel was published as IFOLDER.INI [VFW] hWndRMT (no video)
extern int tvFrame;             // skinned video frame border
extern int tvColor;             // item of the on-screen picture adjustment
extern int tvOnTop;             // top-most setting
struct FRAMEPOS {
    int x, y, width, height;
};
extern FRAMEPOS framePos; // the frame rectangle kept in memory
extern int tvSlideMode;   // 4061 .. 4064

// Snapshots and capture files.
extern char vfwAVIfile[FILE_TEXT_SIZE];
extern char vfwBMPfile[FILE_TEXT_SIZE];
extern char vfwJPGfile[FILE_TEXT_SIZE];
extern int vfwBmp2Jpeg;
extern int snapEditMode;
extern int vfwAVIinc, vfwBMPinc;

// Recording and playback.
extern int vfwRecordingTimer, vfwRecordingRemote, vfwPlaybackRemote;
extern int vfwPlayOnTheFly, vfwRecordOnTheFly;
extern int vfwShowMTS, vfwPlaybackTimer;
extern int qlAVSplit, qlDecoderSW;

// Channels and TV.
extern int tvMtsMode; // TVP_AUDIO_MODE value; 0 when the card has no sound-mode switching
extern int tvMiniRemote, tvSortSignal;
extern int tvAirChannel, tvAirChannelPrev, tvAirLogical;
extern int tvCableChannel, tvCableChannelPrev, tvCableLogical;
extern int tvSetStandardLLBG, tvDualBand2CH;

// The current channel and numbering belong to the channel table module.
#include "chantable/tvcfg.h"

// Puts every value above back to the one the program starts with.
void AppStateReset();
