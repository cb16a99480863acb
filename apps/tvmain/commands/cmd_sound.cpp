#include "commands/cmdtable.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "settings/appstate.h"
#include "sound/tvsound.h"
#include "suite/msgtext.h"
#include "suite/tvcommands.h"
#include "dialogs/tvsetup.h"
#include "video/videoparts.h"

namespace
{

void CmdMute(HWND, LPARAM)
{
    TVaudioMute();
    const int muted = SoundMuted();
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, IDM_MUTE, MF_BYCOMMAND | (muted ? MF_CHECKED : MF_UNCHECKED));
    if (muted) {
        char text[64];
        MsgGetText("TV.ControlPanel", "Mute", text, sizeof(text));
        OsdBarShow(text, "");
    } else {
        OsdBarHide();
    }
    DesktopEnable();
}

void CmdVolumeDown(HWND, LPARAM)
{
    CapEditVolume(IDM_VOLUME_DOWN, -8);
}

void CmdVolumeUp(HWND, LPARAM)
{
    CapEditVolume(IDM_VOLUME_UP, 8);
}

// The audio mixer: the TV setup dialog's sound sliders alone.
void CmdAudioMixer(HWND window, LPARAM)
{
    TVsetupRun(window, "SET_TDA8425");
    TextBoxShow(&statusBox, 0, 3, " ");
}

// The sound commands pass the playback and recording gates: the sound stays the user's during both.
const unsigned kSoundGates = CMD_WHILE_PLAYING | CMD_WHILE_RECORDING;

const CMD_ROW kRows[] = {
    {IDM_MUTE, CmdMute, kSoundGates},
    {IDM_VOLUME_DOWN, CmdVolumeDown, kSoundGates},
    {IDM_VOLUME_UP, CmdVolumeUp, kSoundGates},
    {IDM_AUDIO_MIXER, CmdAudioMixer, 0},
};

} // namespace

const CMD_TABLE cmdSoundTable = CmdTableOf(kRows);
