// Process-wide state of the TV program, one record per owner: the program, the panel, the file dialogs, the
// sources, the sound, the picture, the video window, the capture files, recording and playback, and tuning.
// The settings load fills what MVNTV.INI and MVNTVFM.INI hold and the save writes it back (settings.h); the
// parts that own a record change it while the program runs. The current channel and numbering belong to the
// channel table (chantable/tvcfg.h).
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "chantable/tvcfg.h"
#include "settings/tvsource.h"
#include "settings/variant.h"
#include "suite/wnddir.h"

// Files addressed by bare name live in the Windows folder.
static const char TV_INI[] = "MVNTV.INI";        // the user's state
static const char FM_INI[] = "MVNTVFM.INI";      // installation, device and card choices
static const char IFOLDER_INI[] = "IFOLDER.INI"; // the suite's directory of live windows
static const char FM_SEED_INI[] = ".\\MVNTVFM.INI";

// The program's class, title, file names and panel size are its variant's (settings/variant.h). These are
// tvmain's panel sizes.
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

// The program: its instance, command line, logo and debug switch.
struct APP_STATE {
    HINSTANCE hInstApp;
    char appCmdLine[APP_CMDLINE_SIZE]; // as given to WinMain, cut to the buffer
    int appLogoOn;                     // 0 when the command line asks for no logo
    int appLogoWidth, appLogoHeight;
    int appDebug;        // MVNTV.INI [DATA] Debug
    int tvLibAttached;   // the TV hardware library is attached or bound (its commands may be called)
    int tvLibBindingDone; // the start-up's attach or binding has run, whatever its result
    int comInitialized;  // COM initialisations of the program's thread not yet released
    int tvWSText;        // teletext switch, MVNTVFM.INI [TV] WSText (never on for the NTSC formats)
    HBITMAP logoPicture; // the "LOGO" bitmap, or the file that replaced it; freed at shutdown
    DWORD logoMsec;      // how long the logo shows at start (0: not at all)
};
extern APP_STATE appState;

// The control panel and what the dispatcher, the timer and the input handlers share about it.
struct PANEL_STATE {
    HWND hWndMain;                           // the panel
    UINT panelTimerPeriod;                   // the remote poll period, milliseconds
    UINT_PTR panelTimerId;                   // 0 while no panel timer runs
    HMENU hMenuPopup;                        // the "POPUP" menu once loaded; check marks skip it while null
    HMENU hMenuWdm;                          // the "WDM_MENU" menu of the right-click menu, once loaded
    int panelClientWidth, panelClientHeight; // as last reported by WM_SIZE
    int panelReady;                          // set once the start-up sequence has loaded the driver
    int startupRunning;                      // the panel's creation or the start-up sequence runs
    int closePending;                        // Exit or Power Off arrived during the start-up sequence
    int panelClosing;                        // Exit or Power Off runs: the panel is about to be destroyed
    int startupDone;                         // the start-up sequence has run to its end
    int panelBusy;                           // a command that must not be interleaved runs
    int dlgBoxOpen;                          // a small dialog of the panel runs (and the start-up places it)
    int recording;                           // an MPEG recording or an AVI capture runs
    int tvLoopRun; // a long loop (channel scan, slide show) runs inside one command; clearing it ends the loop
    DWORD sourceSettleDeadline;              // tick count; commands are dropped while non-zero
    int panelPublishedAsRmt; // the panel was published as IFOLDER.INI [VFW] hWndRMT (no video)
    int tvOnTop;             // top-most setting
    int remoteOn;            // remote-control polling
    int remoteDebug;         // MVNTVFM.INI [Remote] Debug
    int tvMiniRemote;        // the remote pad opens the channel pad (1) or the selection dialog
    int channelLastStep;     // +1 or -1: the direction of the last Channel Up or Down
    int remoteOrigin;  // the command being dispatched comes from a remote key (cleared when the dispatcher returns)
    int playDirect;    // the keyboard's or the remote's play key: the next playback start asks for no file
    int recRetryCount; // restarts left for the running recording (the recording clock's growth check clears it)
};
extern PANEL_STATE panelState;

// The file dialogs' record, prepared once the panel exists.
struct FILE_DIALOG_STATE {
    OPENFILENAMEA ofnFile;
    char ofnFileName[OFN_FILE_SIZE];
    char ofnCustomFilter[OFN_CUSTOM_FILTER_SIZE];
    char ofnInitialDir[3]; // drive root text, "C:"
};
extern FILE_DIALOG_STATE fileDialog;

// The video sources and the tuner band.
struct SOURCE_STATE {
    int vfwCable, vfwAir, vfwComposite, vfwSVHS, vfwCamera; // a source whose switch is 0 is not offered
    int tvSource;                                           // a TV_SOURCE value
    int tvType; // tuner band used when a tuner command arrives on another source (4 or 5)
};
extern SOURCE_STATE sourceState;

// Sound: the audio processor, the program's volume and tone, the sound mode.
struct SOUND_STATE {
    int avProcessor, avToneCtrl, avDebug;
    int avVolume, avTreble, avBass;
    int tvMtsMode; // TVP_AUDIO_MODE value; 0 when the card has no sound-mode switching
};
extern SOUND_STATE soundState;

// The picture controls and their defaults.
struct PICTURE_STATE {
    int vfwBrightness, vfwContrast, vfwSaturation, vfwHue;
    int vfwDefBrightness, vfwDefContrast, vfwDefSaturation, vfwDefHue;
    int tvColor; // item of the on-screen picture adjustment
};
extern PICTURE_STATE pictureState;

struct FRAMEPOS {
    int x, y, width, height;
};

// The video frame window and how the picture is shown.
struct VIDEO_STATE {
    HWND hWndFrame;     // the video frame window, 0 without video
    HWND hWndCapture;   // the outside capture window inside the frame
    int fullScreenOnly; // MVNTVFM.INI [VFW] FullScreenOnly
    int vfwOSD;
    int vfwForceRatio;
    int vfwForceFullScreen;
    int vfwPictureMode; // MVNTVFM.INI [VFW] BetterQuality as used: 0, 1 or 2
    int vfwCopyPreview;
    int vfwRedraw;
    int vfwNoVideo;    // the program runs as a panel without video frame
    int tvFrame;       // skinned video frame border
    FRAMEPOS framePos; // the frame rectangle kept in memory
    int tvSlideMode;   // 4061 .. 4064
    int previewMode, previewModeSaved;
    int fullScreen;           // the frame covers the screen
    int fullScreenTransition; // the frame is on its way into or out of full screen
    int frameDragging;        // the frame holds the mouse for a drag of itself
    FRAMEPOS frameRestorePos; // where the frame goes back to when full screen ends
    int videoWidth, videoHeight; // the picture's size as the frame last fitted it
    int videoDesktop;         // the picture is shown as the desktop's background
    FRAMEPOS videoDesktopPos; // the frame rectangle from before the video desktop
};
extern VIDEO_STATE videoState;

// Snapshots and capture files.
struct CAPTURE_FILES {
    char vfwAVIfile[FILE_TEXT_SIZE];
    char vfwBMPfile[FILE_TEXT_SIZE];
    char vfwJPGfile[FILE_TEXT_SIZE];
    int vfwBmp2Jpeg;
    int snapEditMode;
    int vfwAVIinc, vfwBMPinc;
};
extern CAPTURE_FILES captureFiles;

// Recording and playback.
struct RECORD_STATE {
    int vfwRecordingTimer, vfwRecordingRemote, vfwPlaybackRemote;
    int vfwPlayOnTheFly, vfwRecordOnTheFly;
    int vfwShowMTS, vfwPlaybackTimer;
    int qlAVSplit, qlDecoderSW;
};
extern RECORD_STATE recordState;

// The tuning front end: each band's last channels and the tuner choices of MVNTVFM.INI.
struct TUNING_STATE {
    int tvSortSignal;
    int tvAirChannel, tvAirChannelPrev, tvAirLogical;
    int tvCableChannel, tvCableChannelPrev, tvCableLogical;
    int tvSetStandardLLBG, tvDualBand2CH;
    int tvFreeScan;     // MVNTVFM.INI [TV] EnableFreeScan: channels come from a free search (on only for 1)
    char tvCountry[32]; // MVNTVFM.INI [Country] Country as read at start-up
};
extern TUNING_STATE tuningState;

// The long loops of the program - channel scan, channel preview, slide show - each run inside one command and
// pump messages while tvLoopRun is set; the dispatcher and the mouse handlers clear it to end them.
struct LOOP_STATE {
    int tvLoopRun;
    int tvScanning; // the scanning mark: a scan (or a preview tile) tunes; the tuning then neither mutes nor
                    // sets the sound mode, and its result sets or clears the channel's listed flag
    HWND hWndScan;  // the channel scan's window while it is open
    HWND hWndLive;  // the channel preview's window
    HWND hWndSlide; // the slide show's window
};
extern LOOP_STATE loopState;
// 1 while the scan, preview or slide-show window is open.
int LoopWindowOpen();

// The TV format code in use. The TV hardware library linked into the program defines it and its settings
// load sets it from the country; the start-up sets it from MVNTVFM.INI [TV] System, and both sides read the
// one value.
extern int tvFormat;

// Puts every record above (and the channel table's current channel and numbering) back to the values the
// program starts with.
void SettingsStateReset();
