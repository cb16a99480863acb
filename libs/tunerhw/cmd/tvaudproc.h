// The audio processor that some boards carry on the I2C bus: volume, bass, treble, two speaker attenuators
// and a four-way input switch, each set by one command byte. The card record marks it with 8979 or 8981 in
// AudioProcessor (TVP_AUDIO_LEVEL comes here) and in AgpioStart (which gives the chip's address and makes the
// encoder-card and SAA7134 back-ends use it as their sound-input switch and mute). The bytes go through the
// loaded back-end's audioProcWrite: as register 255 of the chip address, so the bus carries 0xFF, byte.
#pragma once

// Module state, one per process; it outlives driver loads and frees.
struct AP_STATE {
    int muted;  // 0 at load
    int volume; // volume step shadow (level >> 3), 8 at load
    int bass;   // tone-code shadows, 8 at load
    int treble;
};
AP_STATE APStateGet();
// Puts the module state back to its values at library load.
void APStateReset();

// The chip's I2C address by the card record's AgpioStart: 8979 -> 0x88, 8981 -> 0x80, else 0 (no chip:
// every command byte is dropped).
int APChipAddress();
// Speaker attenuation of a volume step (0..15; 15 and above is none, 0x00; below 0 as 0, 0x1F).
int APAttenuation(int step);
// Bass and treble code of a step 0..15 (steps outside are taken as the nearest end): the step below 8,
// else 23 - step.
int APToneCode(int step);

// One command byte to the chip, on the encoder card (5840) and the SAA7134 board (7134) only. The back-end's
// result, or -1 when nothing was sent (no chip, another driver type, no write operation).
int APWrite(int value);

// TVP_AUDIO_LEVEL's value: bits 24-31 select 1 volume (level in bits 0-7), 2 bass, 3 treble (step in bits
// 0-3); other selectors do nothing.
void APLevelSet(int value);
// Volume level 0..255 (in steps of 8): unmutes first, sends 0 dB volume, then the right and left speaker
// attenuators. With the 8981 chip the input switch is put to input 0 before anything else.
void APVolumeSet(int level);
// Bass and treble steps 0..15; unmute first.
void APBassSet(int step);
void APTrebleSet(int step);
// The sound input 0..3 (only the low two bits count).
void APInputSelect(int input);
// Mute on: both speakers off. Off: 0 dB volume and the speaker attenuators of the volume shadow. 1.
int APMute(int on);
// APMute with the opposite of the current mute state. 1.
int APMuteToggle();
