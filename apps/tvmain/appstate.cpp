/*
 * Holds the storage of the program's shared state and the one function that gives it its starting
 * values. The definitions carry no initialisers, so until AppStateReset has run they are all zero,
 * which for settings such as avVolume or tvType is not the starting value. The reset therefore has
 * to come before the settings are loaded or used; run later, it overwrites what was loaded.
 */
#include "appstate.h"

#include "skinbuttons.h"

#include <string.h>

HINSTANCE hInstApp;
HWND hWndMain;
char appCmdLine[APP_CMDLINE_SIZE];
int appLogoOn;
int appLogoWidth, appLogoHeight;
UINT panelTimerPeriod;
UINT_PTR panelTimerId;
int remoteDebug;
int fullScreenOnly;
int appDebug;
RECT panelDrawRect;
TEXTBOX statusBox;
HMENU hMenuPopup;
HWND hWndFrame;
HWND hWndCapture;
int panelClientWidth, panelClientHeight;

OPENFILENAMEA ofnFile;
char ofnFileName[OFN_FILE_SIZE];
char ofnCustomFilter[OFN_CUSTOM_FILTER_SIZE];
char ofnInitialDir[3];

int panelReady;
int panelBusy;
DWORD sourceSettleDeadline;
int previewMode, previewModeSaved;

int vfwCable, vfwAir, vfwComposite, vfwSVHS, vfwCamera;
int tvSource;
int tvType;
int remoteOn;

int avProcessor, avToneCtrl, avDebug;
int avVolume, avTreble, avBass;

int vfwOSD;
int vfwBrightness, vfwContrast, vfwSaturation, vfwHue;
int vfwDefBrightness, vfwDefContrast, vfwDefSaturation, vfwDefHue;
int vfwForceRatio;
int vfwForceFullScreen;
int vfwPictureMode;
int vfwCopyPreview;
int vfwRedraw;
int vfwNoVideo;
int panelPublishedAsRmt;
int tvFrame;
int tvColor;
int tvOnTop;
FRAMEPOS framePos;
int tvSlideMode;

char vfwAVIfile[FILE_TEXT_SIZE];
char vfwBMPfile[FILE_TEXT_SIZE];
char vfwJPGfile[FILE_TEXT_SIZE];
int vfwBmp2Jpeg;
int snapEditMode;
int vfwAVIinc, vfwBMPinc;

int vfwRecordingTimer, vfwRecordingRemote, vfwPlaybackRemote;
int vfwPlayOnTheFly, vfwRecordOnTheFly;
int vfwShowMTS, vfwPlaybackTimer;
int qlAVSplit, qlDecoderSW;

int tvMtsMode;
int tvMiniRemote, tvSortSignal;
int tvAirChannel, tvAirChannelPrev, tvAirLogical;
int tvCableChannel, tvCableChannelPrev, tvCableLogical;
int tvSetStandardLLBG, tvDualBand2CH;

void AppStateReset()
{
    hInstApp = nullptr;
    hWndMain = nullptr;
    appCmdLine[0] = 0;
    appLogoOn = 1;
    appLogoWidth = 500;
    appLogoHeight = 316;
    panelTimerPeriod = 200;
    // Only the number is forgotten: no timer is killed here, and the window handles below are
    // likewise set to null without destroying a window.
    panelTimerId = 0;
    remoteDebug = 0;
    fullScreenOnly = 0;
    appDebug = 0;
    // Right and bottom are exclusive: 564 - 4 gives a width of 560, and 120 is the panel's full
    // height.
    SetRect(&panelDrawRect, 4, 4, 564, 120);
    memset(&statusBox, 0, sizeof(statusBox));
    hMenuPopup = nullptr;
    hWndFrame = nullptr;
    hWndCapture = nullptr;
    panelClientWidth = panelClientHeight = 0;

    // The zeroed record has no lStructSize yet, so it must be filled in before a file dialog can
    // take it.
    memset(&ofnFile, 0, sizeof(ofnFile));
    ofnFileName[0] = 0;
    ofnCustomFilter[0] = 0;
    // Two characters and the terminator fill the three-byte buffer exactly.
    lstrcpyA(ofnInitialDir, "C:");

    panelReady = 0;
    panelBusy = 0;
    sourceSettleDeadline = 0;
    previewMode = previewModeSaved = 0;

    vfwCable = vfwAir = vfwComposite = vfwSVHS = vfwCamera = 1;
    tvSource = TV_SOURCE_TUNER_CABLE;
    tvType = TV_SOURCE_TUNER_CABLE;
    remoteOn = 1;

    avProcessor = avToneCtrl = avDebug = 0;
    avVolume = 112;
    avTreble = 8;
    avBass = 8;

    vfwOSD = 1;
    vfwBrightness = 160;
    vfwContrast = 160;
    vfwSaturation = 128;
    vfwHue = 128;
    // The same four numbers as the working values above, so picture and defaults agree until
    // settings are loaded.
    vfwDefBrightness = 160;
    vfwDefContrast = 160;
    vfwDefSaturation = 128;
    vfwDefHue = 128;
    vfwForceRatio = 1;
    vfwForceFullScreen = 0;
    vfwPictureMode = 0;
    vfwCopyPreview = 0;
    vfwRedraw = 3;
    vfwNoVideo = 0;
    panelPublishedAsRmt = 0;
    tvFrame = 1;
    tvColor = 17;
    tvOnTop = 1;
    framePos = FRAMEPOS{160, 120, 320, 240};
    tvSlideMode = 4061;

    vfwAVIfile[0] = 0;
    vfwBMPfile[0] = 0;
    vfwJPGfile[0] = 0;
    vfwBmp2Jpeg = 0;
    snapEditMode = 2;
    vfwAVIinc = vfwBMPinc = 0;

    vfwRecordingTimer = 1;
    vfwRecordingRemote = vfwPlaybackRemote = 0;
    vfwPlayOnTheFly = vfwRecordOnTheFly = 1;
    vfwShowMTS = vfwPlaybackTimer = 0;
    qlAVSplit = qlDecoderSW = 0;

    tvMtsMode = 0;
    tvMiniRemote = 1;
    tvSortSignal = 0;
    tvAirChannel = tvCableChannel = 9;
    tvAirChannelPrev = tvCableChannelPrev = 10;
    tvAirLogical = tvCableLogical = 1;
    tvSetStandardLLBG = 1;
    tvDualBand2CH = 27;
    // These two belong to the channel table module, whose block and view pointers are left
    // untouched here.
    tvChannel = 0;
    tvLogical = 0;

    SkinButtonsReset();
}
