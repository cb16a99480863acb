// The Bt848/878 window back-end's way to the chip: requests to the register server's window, the GPIO bit
// fields and the chip's I2C controller built on them, and the echoes of what the back-end did.
#include "backends/bt4nt/bt4nt.h"

#include "core/tvcardio.h"
#include "core/tvstate.h"

#include "suite/registry.h"

#include <string.h>

namespace
{

enum {
    REQUEST_LIMIT_MS = 2000, // a server that takes longer to answer counts as missing
    I2C_DONE_LIMIT_MS = 500,
};

// One request; false when there is no server or it did not answer in time.
bool Request(WPARAM wParam, LPARAM lParam, DWORD* answer)
{
    HWND window = BtServerWindow();
    DWORD_PTR result = 0;
    if (!window || !SendMessageTimeoutA(window, WM_COMMAND, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                        REQUEST_LIMIT_MS, &result)) {
        *answer = 0;
        return false;
    }
    *answer = (DWORD)result;
    return true;
}

void NotFound()
{
    TVwdmLogWrite("BT4NT window not found");
}

DWORD Read(int request, int reg, bool logMissing)
{
    DWORD value = 0;
    if (!Request(request, (LPARAM)((DWORD)reg << 16), &value) && logMissing)
        NotFound();
    return value;
}

bool Write(WPARAM wParam, LPARAM lParam)
{
    DWORD ignored = 0;
    if (Request(wParam, lParam, &ignored))
        return true;
    NotFound();
    return false;
}

bool WriteRegister(int request, int reg, DWORD value, DWORD width)
{
    return Write(request, (LPARAM)(((DWORD)reg << 16) | (value & width)));
}

DWORD FieldMask(int first, int last)
{
    DWORD mask = 0;
    for (int bit = first; bit <= last && bit < BT_GPIO_LINES; bit++)
        mask |= 1u << bit;
    return mask;
}

// Waits for the controller's done bit and clears it; false when it does not come in time or the server is
// gone.
bool I2cWaitDone()
{
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD status = 0;
        if (!Request(BT_REQ_READ32, (LPARAM)((DWORD)BT_INT_STAT << 16), &status))
            return false;
        if (status & BT_INT_I2CDONE) {
            BtWrite24(BT_INT_STAT, BT_INT_I2CDONE);
            return true;
        }
        if (GetTickCount() - start >= I2C_DONE_LIMIT_MS)
            return false;
        Sleep(1);
    }
}

// Starts a transfer. The controller's register carries the address in its top byte, so the request goes
// out with all 32 bits: the 24-bit write's mask would leave every transfer addressed to the general call.
bool I2cStart(DWORD request)
{
    DWORD ignored = 0;
    if (!Request(((DWORD)BT_I2C << 16) | BT_REQ_WRITE24, (LPARAM)request, &ignored)) {
        NotFound();
        return false;
    }
    return true;
}

} // namespace

BT_STATE btState = {
    0x83, // i2cControl: clock divider 8, both lines released
    0,    // i2cDone
    3,    // soundMode: mono
    -1,   // lastSound
    -1,   // savedSound
    {0, 0, 10, 1},
    {0, 0, 10, 1},
    0xFF, // i2cRemoteStatus
};

HWND BtServerWindow()
{
    HWND window = FindWindowA(BT_SERVER_WINDOW, BT_SERVER_WINDOW);
    return window && IsWindow(window) ? window : nullptr;
}

DWORD BtRead8(int reg)
{
    return Read(BT_REQ_READ8, reg, false) & 0xFF;
}

DWORD BtRead16(int reg)
{
    return Read(BT_REQ_READ16, reg, true) & 0xFFFF;
}

DWORD BtRead32(int reg)
{
    return Read(BT_REQ_READ32, reg, true);
}

bool BtWrite8(int reg, DWORD value)
{
    return WriteRegister(BT_REQ_WRITE8, reg, value, 0xFF);
}

bool BtWrite16(int reg, DWORD value)
{
    return WriteRegister(BT_REQ_WRITE16, reg, value, 0xFFFF);
}

bool BtWrite24(int reg, DWORD value)
{
    return Write(((DWORD)reg << 16) | BT_REQ_WRITE24, (LPARAM)(value & BT_GPIO_MASK));
}

void BtSetBits8(int reg, DWORD bits, bool on)
{
    const DWORD old = BtRead8(reg);
    const DWORD want = on ? old | bits : old & ~bits;
    if (want != old)
        BtWrite8(reg, want);
}

void BtSetBits32(int reg, DWORD bits)
{
    BtWrite24(reg, BtRead32(reg) | bits);
}

void BtEcho(const char* name, DWORD value)
{
    RegWriteDword(HKEY_LOCAL_MACHINE, BT_ECHO_KEY, name, value);
}

void BtGpioFieldWrite(int first, int last, DWORD value)
{
    const DWORD mask = FieldMask(first, last);
    const DWORD bits = (value << first) & mask;
    BtWrite24(BT_GPIO_DATA, ((BtRead32(BT_GPIO_DATA) & ~mask) | bits) & BT_GPIO_MASK);
    BtEcho("GpioWMask", mask);
    BtEcho("GpioWMbit", bits);
}

DWORD BtGpioFieldRead(int first, int last)
{
    const DWORD mask = FieldMask(first, last);
    const DWORD value = first < BT_GPIO_LINES ? (BtRead32(BT_GPIO_DATA) & mask) >> first : 0;
    BtEcho("GpioRMask", mask);
    BtEcho("GpioRRead", value);
    return value;
}

void BtGpioLineWrite(int line, DWORD value)
{
    BtGpioFieldWrite(line, line, value);
}

DWORD BtGpioLineRead(int line)
{
    return BtGpioFieldRead(line, line);
}

bool BtI2cWrite(int address, int byte1, int byte2)
{
    const DWORD request = ((DWORD)(address & 0xFE) << 24) | ((DWORD)(byte1 & 0xFF) << 16) |
                          ((DWORD)(byte2 & 0xFF) << 8) | btState.i2cControl | BT_I2C_W3B;
    btState.i2cDone = I2cStart(request) && I2cWaitDone();
    return btState.i2cDone != 0;
}

int BtI2cRead(int address)
{
    const DWORD request = ((DWORD)((address & 0xFE) | 1) << 24) | (btState.i2cControl & ~(DWORD)BT_I2C_W3B);
    btState.i2cDone = I2cStart(request) && I2cWaitDone();
    if (!btState.i2cDone)
        return -1;
    return (int)((BtRead32(BT_I2C) >> 8) & 0xFF);
}

bool BtCompanyIs(const char* name)
{
    return strcmp(mvnWdmExt.Company, name) == 0;
}

bool BtProductIs(const char* name)
{
    return strcmp(mvnWdmExt.Product, name) == 0;
}

bool BtModeOnSoundInputs()
{
    return BtCompanyIs("WQZ") || BtCompanyIs("Dremont");
}

bool BtSkyDartBoard()
{
    return BtProductIs("SD4471") || strncmp(mvnWdmExt.Product, "SkyDart", 7) == 0;
}

int BtTvFormat()
{
    return (int)(RegReadDword(HKEY_LOCAL_MACHINE, BT_ECHO_KEY, "TVformat") & 0xFF);
}
