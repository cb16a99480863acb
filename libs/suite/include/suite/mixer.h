// The sound mixer helpers: the TV sound line (the mixer line the card's audio cable is plugged into, or the
// speakers' own volume in master mode), setting and reading mixer controls, and keeping an open "Volume
// Control" window of the system in step. Linked into tvmain, the remote panel and the TV hardware library.
// Every helper opens mixer device 0 for the given window and closes it again before it returns.
#pragma once

#include <windows.h>
#include <mmsystem.h>

// The TV sound line, chosen once at start-up by MixerInitSource.
extern DWORD tvMixDstType; // destination component type: speakers (4)
extern DWORD tvMixSrcType; // source component type, or MIXERCONTROL_CONTROLTYPE_VOLUME for master mode
extern int tvMixPin;       // source index under the destination, -1: the first line of tvMixSrcType

// Master mode: every bit of the speakers' volume control type set in the source type.
static const DWORD MIXER_MASTER_SOURCE = MIXERCONTROL_CONTROLTYPE_VOLUME;

// Writes the pin list of mixer device 0 into MVNTVFM.INI [Mixer]/[MixerID]; the number of entries.
int MixerEnumSource(HWND window);
// Chooses the TV sound line from the pin list, [AV] MasterCtrl and [Mixer] PinSet, writes [Mixer] Pinode and
// unmutes the wave-out line. The window is the program's main window.
void MixerInitSource(HWND window);
// mute 1/0/-1 (unchanged), value 0..255 for a volume control, 0..15 for other types, -1 unchanged.
// 1 when the target line was found.
int MixerSetControlSourceValue(HWND window, int mute, int value, DWORD controlType, DWORD destination,
                               DWORD source, int pin);
// The speakers' mute state and the level of its control of the type; 0 when found, -1 otherwise.
int MixerGetControlMasterValue(HWND window, int* mute, int* value, DWORD controlType);
// Sets the mute and type controls of one line of an open mixer.
void MixerSetLineControls(HMIXER mixer, const MIXERLINEA* line, int mute, int value, DWORD controlType);
// Mirrors a wave-out change in an open "Volume Control" window; 1 when its slider was moved.
int MixerVolumeControlSync(int mute, int value);

// The raw control value for a level on a control's range, and back. The level scale is 256 for the volume
// type and 16 for the others; volume 255 is the maximum exactly. A range smaller than the scale reads 0, or
// the top of the scale at the maximum.
DWORD MixerLevelToRaw(DWORD minimum, DWORD maximum, DWORD controlType, int level);
int MixerRawToLevel(DWORD minimum, DWORD maximum, DWORD controlType, DWORD raw);

// The mixer calls the helpers make; a test puts a scripted mixer in their place (null: winmm's).
struct MIXER_API {
    MMRESULT(WINAPI* getDevCaps)(UINT_PTR device, LPMIXERCAPSA caps, UINT size);
    MMRESULT(WINAPI* open)(LPHMIXER mixer, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
    MMRESULT(WINAPI* close)(HMIXER mixer);
    MMRESULT(WINAPI* getLineInfo)(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
    MMRESULT(WINAPI* getLineControls)(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
    MMRESULT(WINAPI* getControlDetails)(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
    MMRESULT(WINAPI* setControlDetails)(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
};
void MixerApiSet(const MIXER_API* api);

// Ids of the system's Volume Control window that MixerVolumeControlSync drives.
enum { MIXER_VC_MUTE_ID = 2000, MIXER_VC_SLIDER_ID = 2001 };
