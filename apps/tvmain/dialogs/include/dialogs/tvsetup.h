// The TV setup dialog: one procedure behind the templates "TV_SETUP_PHY" (physical numbering only),
// "TV_SETUP" (with the numbering switch and the user-defined mapping) and "SET_TDA8425" (the audio mixer). It
// edits the current band's channel table - names, listed flags, fine tunes, the logical order - and the TV
// sound, and forwards the panel switches it shows to the panel. The channel list routines are shared with
// the other channel dialogs.
#pragma once

#include <windows.h>

#include <stdint.h>

// Control ids of the three templates (res/tvsetup.rc).
enum {
    IDC_SETUP_REMOTE = 4041,
    IDC_SETUP_ADD = 4050,
    IDC_SETUP_DEL = 4051,
    IDC_SETUP_AIR = 4091,
    IDC_SETUP_CABLE = 4092,
    IDC_SETUP_SCAN = 4120,
    IDC_SETUP_TV_FRAME = 4136,
    IDC_SETUP_DOWN = 4163, // "Down": the next channel (Channel Up)
    IDC_SETUP_UP = 4164,   // "Up": the previous channel (Channel Down)
    IDC_SETUP_OSD = 4250,
    IDC_SETUP_LIST = 4340,
    IDC_SETUP_NAME = 4341,
    IDC_SETUP_SET = 4342,
    IDC_SETUP_NUMBER = 4343,
    IDC_SETUP_NUMBERING = 4344,
    IDC_SETUP_USERDEF = 4345,
    IDC_SETUP_LABEL_NUMBER = 4346,
    IDC_SETUP_LABEL_NAME = 4347,
    IDC_SETUP_FREE_SCAN = 4349,
    IDC_SETUP_FINE_SLIDER = 4350,
    IDC_SETUP_FINE_VALUE = 4351,
    IDC_SETUP_FINE_GROUP = 4352,
    IDC_SETUP_FINE_SAVE = 4353,
    IDC_SETUP_PREVIEW16 = 4354,
    IDC_SETUP_SAP2 = 4363,
    IDC_SETUP_MONO = 4364,
    IDC_SETUP_STEREO = 4365,
    IDC_SETUP_SAP = 4366,
    IDC_SETUP_AUDIO_GROUP = 4370,
    IDC_SETUP_VOLUME = 4371,
    IDC_SETUP_BASS = 4372,
    IDC_SETUP_TREBLE = 4373,
    IDC_SETUP_LABEL_VOL = 4374,
    IDC_SETUP_LABEL_BASS = 4375,
    IDC_SETUP_LABEL_TREBLE = 4376,
    IDC_SETUP_OSD_FREQUENCY = 4380,
    IDC_SETUP_OSD_BRIGHTNESS = 4381,
    IDC_SETUP_OSD_SATURATION = 4382,
    IDC_SETUP_OSD_CONTRAST = 4383,
    IDC_SETUP_OSD_HUE = 4384,
    IDC_SETUP_OSD_GROUP = 4395,
    IDC_SETUP_MUTE = 4413,
    IDC_SETUP_AUDIO = 4414,
    IDB_SETUP_SCALE = 4410,
    IDB_SETUP_MIXER = 4411,
};

// The list row of each channel or logical position of the band as last inserted.
extern uint32_t tvSetupRowMap[512];
// The channel whose name and fine tune the edit fields show; a typed name is stored into it.
extern int tvSetupChannel;

INT_PTR CALLBACK DlgTVsetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs one of the three templates over the owner (the slider class registered first); the dialog's result.
INT_PTR TVsetupRun(HWND owner, const char* templateName);

// Refills the channel list for the current band and numbering, selects tvChannel's row and rewrites the
// channel-information file.
void DlgTVsetupTVinfoList(HWND dialog);
// Adds the line of one channel (or logical position).
void DlgTVsetupTVinfoItem(HWND dialog, int channel);
// Flips the listed flag of the channel's record and updates its line.
void DlgTVsetupTVinfoToggle(HWND dialog, int channel);
// Updates the line of one channel.
void DlgTVsetupTVinfoRefresh(HWND dialog, int channel);
// Shows the channel's name, fine tune and tvChannel's number in the edit fields.
void DlgTVsetupTVinfoShow(HWND dialog, int channel);
// The numbering button's text and the first column label for the numbering in force.
void DlgTVsetupLabels(HWND dialog);

// The line of one channel or position as the list shows it (without a table: "").
void TVsetupRowText(int channel, char* row, int size);
// The fine-tune position a number typed into the fine-tune field gives: the number limited to -128..127,
// plus 128.
int TVsetupFineTunePosition(const char* text);
// The OSD item the radio of an item stores: the one before it in the adjustment's cycle (17, 3, 4, 5, 6),
// so that the adjustment's next step lands on the clicked one.
int TVsetupOsdItemBefore(int item);
