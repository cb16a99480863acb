// The Nogatech back-end's parts among themselves: its state, the capture filter search and the register and
// bus access through NUVision.ax's objects (src_ntbus.cpp).
#pragma once

#include "backends/chips/chipbus.h"

#include <windows.h>

#define NTWDM_CARD_KEY "Software\\Morvane\\NTTV"

enum {
    NT_REG_AUDIO = 6,      // chip register 6: the audio switch in bits 0-1
    NT_SOURCE_NONE = 255,  // audio switch: no sound
    NT_REMOTE_PORT = 300,  // RemoteDecoder: a port remote read over I2C
    NT_PORT_866 = 866,     // ... the 866 port, which also switches power and sound modes
    NT_REMOTE_WINDOW = 0x1005, // ... the receiver program NTIR.EXE, asked through its window
};

struct NTWDM_STATE {
    int audioSource; // last audio source selected (-1 none yet)
    int remotePort;  // the byte last read from the remote port
    int lastKey;     // the last key delivered (0xFF none)
    int nicam;       // NICAM decoder presence (chips/nicam.h)
};
extern NTWDM_STATE ntwdm;

// Finds the capture filter with the chip's property set and creates both access objects; 1 when done, 0
// after the failure's log line. NTwdmRelease drops the filter and the graph builder.
int NTwdmOpen();
void NTwdmRelease();
// Whether both access objects are there (the driver loaded).
bool NTwdmLoaded();

// Chip register read: the byte, or -1; write: true when done.
int NTwdmAsicRead(int reg);
bool NTwdmAsicWrite(int reg, int value);
// I2C transfers at an 8-bit address; true when done.
bool NTwdmI2cRead(int address, BYTE* bytes, int count);
bool NTwdmI2cWrite(int address, const BYTE* bytes, int count);
// The video decoder's registers (a write marks the channel as just changed, so the next remote poll rests).
void NTwdmDecoderWrite(int reg, int value);
int NTwdmDecoderRead(int reg);
// Divider and control word to the tuner, then its status byte (0 when unread).
int NTwdmTunerWrite(int divider, int control);
int NTwdmTunerStatus();
// Register write at an I2C address: the register byte (none for 0xFF), then count value bytes low byte first
// (at most 3).
void NTwdmRegWrite(int address, int reg, int count, DWORD value);
// One-register access over the shared chip routines' transport (the NICAM decoder); reads give -1 when
// either transfer fails.
extern const CHIP_PORT kNtChipPort;
