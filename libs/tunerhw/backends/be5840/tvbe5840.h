// The encoder card's back-end (driver type 5840): a SAA7146 bridge with the QL5840 MPEG encoder, an SAA7114
// video decoder, a PLL tuner and, by board, a TDA8425 sound switch, the audio processor, a stereo/SAP decoder
// and a remote receiver, all on the bridge's I2C bus. The library reaches that bus only through the capture
// driver: every transfer is one request of the driver's PROPSETID_CAP_PERIPHERAL set on the capture filter
// "Quarlon 5840 PCI Capture". Video inputs are switched on the driver's crossbar filter and announced to the
// driver in registry values that it reads when its streams start.
#pragma once

#include "cmd/tvbackend.h"

#include <windows.h>

// The operations of driver type 5840, for the builds' back-end tables.
extern const TVWDM_BACKEND QLwdmBackend;

// The capture filters the back-end looks for, by friendly name.
#define QLWDM_CAPTURE_NAME "Quarlon 5840 PCI Capture"
#define QLWDM_CROSSBAR_NAME "Quarlon 5840 PCI CrossBar"

// --- Bus primitives (also the audio processor's path) ---
enum { QLWDM_NO_REGISTER = -1 };
// One transfer that writes the register number (unless QLWDM_NO_REGISTER) and reads count bytes: the first
// byte read (0..255), or -1 when nothing was read (no property interface, the device did not answer, or a
// read of this process is already running).
int QLwdmI2cRead(int address, int reg, int count);
// Writes the two bytes register, value (or, without a register, the one byte value) to the device. Dropped
// while a write of this process is running or without the property interface. 1 when the driver took the
// request, else 0; the back-end's own callers do not look at it (a device that is not fitted is not an
// error of the command).
int QLwdmI2cWrite(int address, int reg, int count, int value);
// Reads the register and writes (old & andMask) | orMask back. A register that cannot be read is left alone.
void QLwdmI2cModify(int address, int reg, int andMask, int orMask);
// The video decoder at wdmDecoderI2C. A write marks the decoder as just changed for the remote poll.
void QLwdmDecoderWrite(int reg, int value);
int QLwdmDecoderRead(int reg);
// The tuner: the divider bytes and the control-word bytes as two transfers, then its status byte; the
// status byte alone (read again when the first read gives 0xFF). -1 when the tuner did not answer.
int QLwdmTunerWrite(int address, int divider, int control);
int QLwdmTunerStatus(int address);

// --- Operations by command ---
int QLwdmDriverInit();
int QLwdmDriverExit();
int QLwdmSetSource(int source);
int QLwdmSetStandard(int format);
int QLwdmDecoderRefresh();
int QLwdmPictureSet(int control, int value);
int QLwdmPictureGet(int control);
int QLwdmAudioSwitch(int source);
int QLwdmAudioEnable(int on);
int QLwdmSetMTS(int mode);
int QLwdmAudioStatus();
int QLwdmPortSet(int value);
int QLwdmPortGet();
int QLwdmFmTune(int kHz);
int QLwdmPllWrite(int divider, int control);
int QLwdmRemoteKey();

// The TDA8425 sound switch at 0x82 (boards whose AgpioStart is 33829).
void TDA8425SetInputSwitch(int input);
void TDA8425SetMute(int on);
void TDA8425SetVolume(int level);

// Whether the card record's Company names one of the brand boards (those with the output video encoder and
// the decoder's audio clock set by the library).
bool QLwdmBrandBoard();

// --- State, for tests ---
// The back-end state that outlives driver loads: shadows and current selections.
struct QLWDM_STATE {
    int videoSource; // TV_SOURCE last routed (-1 none yet)
    int soundSource; // sound source last routed (-1 none yet)
    int standard;    // tvFormat code last given to the standard set (0 none yet)
    int is625;       // 625-line flag of that standard
    int brightness;  // picture shadows, 0..255
    int contrast;
    int saturation;
    int hue;
    int soundPort;     // last register-1 value sent to a sound port of kind 868
    int tdaReg8;       // TDA8425 register 8 shadow
    int tdaVolume;     // TDA8425 volume level (never changed)
    int stereoDecoder; // 1 once the stereo decoder at 0xB0 has answered
    int remoteCode;    // last accepted remote code byte (-1 none yet)
    DWORD remoteTick;  // time of its acceptance
    int lastStatus;    // last sound status
    int readBusy;      // a read or a write of this process is running
    int writeBusy;
    int loaded; // capture filter and property interface held
};
QLWDM_STATE QLwdmStateGet();
// Puts the state back to its values at library load (the driver must be freed first).
void QLwdmStateReset();
// The millisecond clock of the remote control's repeat rule (GetTickCount; null puts it back).
void QLwdmSetTickSource(DWORD (*tick)());
