// What the files of the nVidia back-end share: its state, the bus transactions over NVGPIO.DLL and the
// register operations built on them.
#pragma once

#include "backends/chips/chipbus.h"
#include "backends/chips/tda8425.h"
#include "core/tvstate.h"

#include <windows.h>

// The card key of this back-end (HKLM).
#define NVWDM_CARD_KEY "Software\\Morvane\\NVTV"

// Device codes of the card record.
enum {
    NV_EXPANDER_8574 = 34164, // RemoteDecoder: PCF8574 at RemoteI2C
    NV_PORT_868 = 868,        // sound and remote port with register numbers
    NV_PORT_872 = 872,        // sound port at RemoteI2C + 2, without register numbers
    NV_MSP3410 = 13328,       // MTSioStart
    NV_TDA9850 = 38992,       // MTSioStart
    NV_MSP_ADDRESS = 0x80,
    NV_TDA9850_A = 0xB4,
    NV_TDA9850_B = 0xB6,
    NV_SOURCE_NONE = 255, // the no-sound audio input
};

// The back-end's state (one per process).
struct NVWDM_STATE {
    int portFlags; // or-ed into every bus step's flags
    int i2cDelay;  // ms slept after bus steps
    int logRead, logWrite, logRemote;
    int soundLogOnce;
    int savedReg9, savedReg3, savedReg2; // decoder registers at load
    int videoSource; // -1 none yet
    int lumaSource;  // source the luminance registers were last set for
    int audioSource; // -1 none yet
    int soundMode;
    int brightness, contrast, saturation, hue;
    int expander;  // PCF8574 port shadow
    int soundPort; // sound-port shadow
    TDA8425_STATE tda;
    int nicam; // 0 unknown or absent, -1 probing, 1 present
    DWORD lastTransferEnd;
    int readBusy, writeBusy;
    DWORD remotePollTick;
    int remoteNesting;
    int remoteLastCode;
    DWORD remoteAcceptTick;
    int remoteLastKey;
};
extern NVWDM_STATE nvwdm;

// The back-end's clock for its transfer spacing and the remote control's rules, in milliseconds.
DWORD NVwdmTick();

// --- NVGPIO.DLL ---
// Loads the library and reads the decoder registers kept for the unload; false (nothing loaded) when the
// library, an entry point or the bus is missing.
bool NVwdmLoadAccessLibrary();
void NVwdmFreeAccessLibrary();
bool NVwdmLoaded();

// --- Transactions: 0 done, non-zero failed ---
WORD NVGPIO_I2cRead(int address, int withRegister, int reg, int count, BYTE* buffer);
WORD NVGPIO_I2cWrite(int address, int regCount, const BYTE* regs, int dataCount, const BYTE* data);

// --- Register operations (values of up to 4 bytes, first byte read most significant, written low first) ---
enum { NV_NO_REGISTER = -1 };
// The value, or -1 when every attempt failed.
int NVwdmRead(int address, int reg, int count);
void NVwdmWrite(int address, int reg, int count, DWORD value);
// The decoder at wdmDecoderI2C: a read that fails twice gives 0; a write marks the decoder as changed for
// the remote polls of every process.
int NVwdmDecoderRead(int reg);
void NVwdmDecoderWrite(int reg, int value);
// Four bytes divider and control word to the tuner, then its status byte (-1 when it did not answer, 0
// without the library).
int NVwdmTunerWrite(int address, int divider, int control);
int NVwdmTunerStatus();

// The interlock's "just changed" mark (chChanging 1) and the tuning mark (2), this process's copy included.
void NVwdmMarkChanged();
void NVwdmMarkTuning();

// The transport the shared sound-chip routines use.
extern const CHIP_PORT kNvChipPort;

// --- Operations ---
int NVwdmDriverInit();
int NVwdmDriverExit();
void NVwdmChromaStandard();
int NVwdmSetSource(int source);
int NVwdmLumaRefresh();
int NVwdmPictureSet(int control, int value);
int NVwdmPictureGet(int control);
int NVwdmAudioSwitch(int selection);
int NVwdmAudioEnable(int on);
int NVwdmSetMTS(int mode);
int NVwdmAudioStatus();
int NVwdmPortSet(int value);
int NVwdmPortGet();
int NVwdmFmTune(int kHz);
int NVwdmPllWrite(int divider, int control);
int NVwdmRemoteKey();
// Boards that take the FM input for the tuner sources in mono (RZV, XJP, 3418, 3420).
bool NVwdmFmInMono();
