// The TV program's sound: volume, bass, treble and mute, through the card's audio processor (TV hardware
// library) or through the TV sound line of the Windows mixer (suite/mixer.h), and the volume step.
#pragma once

#include <windows.h>

// Closed by the channel change while it silences the sound: the volume step then leaves the buttons alone.
extern int volumeGate;
// Set while a channel change tunes: TVaudioMute then flips the mute state without redrawing the button.
extern int soundTuning;

// The Mute button's state: 1 muted.
int SoundMuted();
// 0 loudest .. 255 silent.
void TVaudioSetVolume(int attenuation);
// Slider position 0..15, 0 strongest.
void TVaudioSetBass(int position);
void TVaudioSetTreble(int position);
// The Mute command: toggles the mute state and switches the sound. 1.
int TVaudioMute();
// The volume step of the Volume Up (+8) and Volume Down (-8) buttons; 0 applies the stored volume.
void CapEditVolume(int button, int step);
// The 16-character level bar of a volume 0..255: (volume + 1) / 16 "I" then ".".
void SoundLevelBar(int volume, char bar[17]);
// The stored volume after a step: from 255, -8 and -16 become -7 and -15 so the levels fall on 248, 240, ..
int SoundVolumeStep(int volume, int step);
// The exit's "Mute on exit" step: the TV sound line muted ([AV] MuteOnExit) or on again, then wave out on.
void SoundOnExit();
// For the tests that drive the program from outside (SUITE_PANEL_TRACE): the speakers' mute and volume as
// the mixer reads them back, as the trace line "mixer master <mute> <volume>".
void SoundTraceMaster(const char* when);
