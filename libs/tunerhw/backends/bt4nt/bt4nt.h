// What the files of the Bt848/878 window back-end share: the register server's protocol, the chip's
// registers, the back-end's state, and the register, GPIO and I2C operations built on the server.
#pragma once

#include <windows.h>

// The register server's window, class and title alike.
#define BT_SERVER_WINDOW "BT4NT"
// Where the back-end leaves its echoes (nothing reads them back; they show a board's state to its maker).
#define BT_ECHO_KEY "Software\\Morvane\\WDMTV"

// Request words of the WM_COMMAND messages to the server. The 24-bit write carries the register in the
// upper half of wParam; the others carry it in the upper half of lParam.
enum {
    BT_REQ_READ8 = 0x3802,
    BT_REQ_WRITE8 = 0x3803,
    BT_REQ_READ16 = 0x3804,
    BT_REQ_WRITE16 = 0x3805,
    BT_REQ_READ32 = 0x3806,
    BT_REQ_WRITE24 = 0x3807,
};

// Chip registers.
enum {
    BT_IFORM = 0x04, // input format: multiplexer bits 5-6
    BT_BRIGHT = 0x28,
    BT_E_CONTROL = 0x2C, // even-field control
    BT_CONTRAST_LO = 0x30,
    BT_SAT_U_LO = 0x34,
    BT_SAT_V_LO = 0x38,
    BT_HUE = 0x3C,
    BT_O_CONTROL = 0xAC, // odd-field control
    BT_INT_STAT = 0x100, // interrupt status; a bit written back as 1 is cleared
    BT_GPIO_DMA_CTL = 0x10C,
    BT_I2C = 0x110,
    BT_GPIO_OUT_EN = 0x118,
    BT_GPIO_INT_EN = 0x11C,
    BT_GPIO_DATA = 0x200,
};

// Bits of those registers.
enum {
    BT_CONTROL_LNOTCH = 0x40, // composite/luma select: set for S-Video
    BT_CONTROL_CON_MSB = 0x04,
    BT_CONTROL_SAT_U_MSB = 0x02,
    BT_CONTROL_SAT_V_MSB = 0x01,
    BT_INT_I2CDONE = 1 << 8,
    BT_INT_GPINT = 1 << 9,
    BT_GPIO_INT_ENABLE = 1 << 15, // in BT_GPIO_DMA_CTL
    BT_I2C_W3B = 0x04,            // a write of both data bytes
    BT_GPIO_LINES = 24,
    BT_GPIO_MASK = 0xFFFFFF,
};

// Receiver kinds of the card record's RemoteDecoder, and the strobe value that means "the GPIO interrupt".
enum { BT_REMOTE_STROBE_INTERRUPT = 0x101 };

// Remote receiver state, one per kind (GPIO lines, I2C).
struct BT_REMOTE_STATE {
    int lastCode;
    DWORD lastTick;
    int strobeCountdown;
    int firstPoll;
};

struct BT_STATE {
    BYTE i2cControl; // low byte of every I2C request: clock divider and line bits
    int i2cDone;     // the last transfer completed
    int soundMode;   // for the board makers that switch the sound mode on the sound inputs
    int lastSound;   // last and saved sound-input values, -1 none
    int savedSound;
    BT_REMOTE_STATE gpioRemote;
    BT_REMOTE_STATE i2cRemote;
    int i2cRemoteStatus; // last byte the I2C receiver gave, 0xFF none
};
extern BT_STATE btState;

// --- The register server ---
// Its window, or null.
HWND BtServerWindow();
// Reads answer 0 and writes do nothing without the server (or when it does not answer in time).
DWORD BtRead8(int reg);
DWORD BtRead16(int reg);
DWORD BtRead32(int reg);
// Writes: false when no server took the request.
bool BtWrite8(int reg, DWORD value);
bool BtWrite16(int reg, DWORD value);
bool BtWrite24(int reg, DWORD value);
// Sets or clears bits of an 8-bit register, writing only when it changes.
void BtSetBits8(int reg, DWORD bits, bool on);
// Sets bits of a 32-bit register (read, or, write back).
void BtSetBits32(int reg, DWORD bits);

// --- GPIO lines 0..23 ---
// Bits first..last (at most line 23) := value, the other lines kept; echoed.
void BtGpioFieldWrite(int first, int last, DWORD value);
// Lines first..last as a number; echoed.
DWORD BtGpioFieldRead(int first, int last);
// One line.
void BtGpioLineWrite(int line, DWORD value);
DWORD BtGpioLineRead(int line);

// --- I2C through the chip's controller ---
bool BtI2cWrite(int address, int byte1, int byte2);
// The byte read, -1 when the transfer failed.
int BtI2cRead(int address);

// A DWORD echo under BT_ECHO_KEY.
void BtEcho(const char* name, DWORD value);
// Text comparisons of the card record's maker and model.
bool BtCompanyIs(const char* name);
bool BtProductIs(const char* name);
// Makers whose boards switch the sound mode on the sound inputs ("WQZ", "Dremont").
bool BtModeOnSoundInputs();
// SkyDart boards: sound modes and status by the TV format, some on the sound decoder at I2C 0x84.
bool BtSkyDartBoard();
int BtTvFormat();

// --- Operations ---
void BtAudioSwitch(int value);
int BtAudioEnable(int on);
int BtSetMTS(int mode);
int BtAudioStatus();
int BtRemoteKey();
void BtRemoteResetPulse();
