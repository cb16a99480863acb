// What the files of the SAA7134 back-end share: the utility program's message protocol, the back-end's
// state and the I2C operations built on the utility's requests.
#pragma once

#include "backends/chips/chipbus.h"
#include "backends/chips/tda8425.h"

#include <windows.h>

// The card key of this back-end (HKLM).
#define PHWDM_CARD_KEY "Software\\Morvane\\PHTV"

// The utility's window (class and title alike), program file and request message.
#define PHWDM_UTILITY_WINDOW "MVN SAA7134 Utility"
#define PHWDM_UTILITY_FILE "TV7134.EXE"
enum { PHWDM_MESSAGE = WM_APP + 0x65 };

// Request operations (wParam bits 24-31).
enum {
    PH_OP_I2C_READ = 0x01,   // wParam: address << 16 | register << 8 | count; answer: the bytes, first low
    PH_OP_I2C_WRITE = 0x02,  // lParam: the bytes, first low
    PH_OP_TUNER = 0x03,      // wParam: address << 16; lParam: divider << 16 | control word
    PH_OP_AUDIO = 0x10,      // lParam: audio selection (0-5, 255)
    PH_OP_SOURCE = 0x12,     // lParam: TV_SOURCE
    PH_OP_STANDARD = 0x13,   // lParam: tvFormat code
    PH_OP_PICTURE = 0x15,    // lParam: control << 16 | value (0 brightness, 1 contrast, 2 saturation, 3 hue)
    PH_OP_GPIO_READ = 0x22,  // answer: GPIO data
    PH_OP_GPIO_WRITE = 0x23, // lParam: value
    PH_OP_GPIO_FIELD = 0x24, // lParam: first bit << 8 | last bit; answer: the field
};

// The register field of a transfer without register; the low byte then carries 0xF0 | count. A write to
// register 255 has the same register field with bits 4-7 clear.
enum { PH_NO_REGISTER = -1, PH_REG_NONE_FIELD = 0xFF, PH_NO_REGISTER_BITS = 0xF0 };

// Device codes of the card record.
enum {
    PH_REMOTE_CTL100 = 100, // RemoteDecoder: sound and remote controller at RemoteI2C
    PH_PORT_866 = 866,      // port without register numbers
    PH_PORT_868 = 868,      // port with register numbers
    PH_REMOTE_GPIO = 855,   // RemoteDecoder: the code on the chip's GPIO lines
    PH_TDA9850 = 38992,     // MTSioStart
    PH_TDA9850_A = 0xB4,
    PH_TDA9850_B = 0xB6,
    PH_SOURCE_NONE = 255,
};

struct PHWDM_STATE {
    int audioSource; // -1 none yet
    int brightness, contrast, saturation, hue;
    TDA8425_STATE tda;
    int nicam; // 0 unknown or absent, -1 probing, 1 present
    int remoteLastCode;
    DWORD remoteAcceptTick;
};
extern PHWDM_STATE phwdm;

// --- The utility ---
// Its window, found by class and title; when missing and TV7134.EXE is in the current folder, the program
// is started hidden and its window waited for. Null when neither.
HWND PHwdmUtilityWindow();
// Its window when it is there (nothing started).
HWND PHwdmUtilityFind();
// One request: false when there is no window or it did not answer in time; *answer the message result.
bool PHwdmRequest(int operation, DWORD wParamLow, LPARAM lParam, LRESULT* answer);
// The wParam bits 0-23 of an I2C transfer.
DWORD PHwdmI2cField(int address, int reg, int count);

// --- I2C (reg PH_NO_REGISTER for a transfer without register) ---
// The answer, -1 without utility.
int PHwdmI2cRead(int address, int reg, int count);
// The utility's result, 0 without utility.
int PHwdmI2cWrite(int address, int reg, int count, DWORD value);

// The transport the shared sound-chip routines use.
extern const CHIP_PORT kPhChipPort;

// --- Operations ---
int PHwdmDriverInit();
int PHwdmDriverExit();
int PHwdmAudioSwitch(int selection);
int PHwdmAudioEnable(int on);
int PHwdmSetMTS(int mode);
int PHwdmAudioStatus();
int PHwdmRemoteKey();
// The library's tuner sequence: divider and control word to the tuner, then its status byte.
int PHwdmTunerWrite(int address, int divider, int control);
int PHwdmTunerStatus();
