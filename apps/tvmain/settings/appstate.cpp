/*
 * Defines the process-wide state records and gives them their start values. SettingsStateReset
 * clears or rebuilds each record and then sets the fields that do not start at zero, so a field
 * added later starts at zero unless it is given a value here. It belongs before a settings load,
 * since running it afterwards discards what was loaded.
 */
#include "settings/appstate.h"

#include <string.h>

#include <initializer_list>

APP_STATE appState;
PANEL_STATE panelState;
FILE_DIALOG_STATE fileDialog;
SOURCE_STATE sourceState;
SOUND_STATE soundState;
PICTURE_STATE pictureState;
VIDEO_STATE videoState;
CAPTURE_FILES captureFiles;
RECORD_STATE recordState;
TUNING_STATE tuningState;
LOOP_STATE loopState;

int LoopWindowOpen()
{
    // A handle may outlive its window, so IsWindow is asked as well.
    for (HWND w : {loopState.hWndScan, loopState.hWndLive, loopState.hWndSlide}) {
        if (w && IsWindow(w))
            return 1;
    }
    return 0;
}

void SettingsStateReset()
{
    memset(&appState, 0, sizeof(appState));
    appState.appLogoOn = 1;
    // The logo size is copied from tvVariant, which must be filled in by then.
    appState.appLogoWidth = tvVariant.logoWidth;
    appState.appLogoHeight = tvVariant.logoHeight;

    memset(&panelState, 0, sizeof(panelState));
    panelState.panelTimerPeriod = 200;
    panelState.tvOnTop = 1;
    panelState.remoteOn = 1;
    panelState.tvMiniRemote = 1;

    memset(&fileDialog, 0, sizeof(fileDialog));
    // Two characters and the terminator fill the three-byte array exactly.
    lstrcpyA(fileDialog.ofnInitialDir, "C:");

    // Values go by position: five switches on, then tvSource and tvType. Reordering the fields
    // changes their meaning.
    sourceState = SOURCE_STATE{1, 1, 1, 1, 1, TV_SOURCE_TUNER_CABLE, TV_SOURCE_TUNER_CABLE};

    soundState = SOUND_STATE{};
    soundState.avVolume = 112;
    soundState.avTreble = 8;
    soundState.avBass = 8;

    // Also by position; the last value, 17, is tvColor.
    pictureState = PICTURE_STATE{160, 160, 128, 128, 160, 160, 128, 128, 17};

    videoState = VIDEO_STATE{};
    videoState.vfwOSD = 1;
    videoState.vfwForceRatio = 1;
    videoState.vfwRedraw = 3;
    videoState.tvFrame = 1;
    videoState.framePos = FRAMEPOS{160, 120, 320, 240};
    videoState.tvSlideMode = 4061;
    videoState.frameRestorePos = FRAMEPOS{0, 0, 320, 240};
    videoState.videoWidth = 320;
    videoState.videoHeight = 240;

    memset(&captureFiles, 0, sizeof(captureFiles));
    captureFiles.snapEditMode = 2;

    recordState = RECORD_STATE{};
    recordState.vfwRecordingTimer = 1;
    recordState.vfwPlayOnTheFly = 1;
    recordState.vfwRecordOnTheFly = 1;

    tuningState = TUNING_STATE{};
    tuningState.tvAirChannel = tuningState.tvCableChannel = 9;
    tuningState.tvAirChannelPrev = tuningState.tvCableChannelPrev = 10;
    tuningState.tvAirLogical = tuningState.tvCableLogical = 1;
    tuningState.tvSetStandardLLBG = 1;
    tuningState.tvDualBand2CH = 27;
    // These two belong to the channel table, so clearing tuningState does not reach them.
    tvChannel = 0;
    tvLogical = 0;
    loopState = LOOP_STATE{};
}
