// The SAA7134 back-end's way to the hardware: the chip utility's window (started when missing) and the
// requests encoded into its message, with the I2C operations built on them.
#include "backends/chips/helperprog.h"
#include "backends/saa7134/saa7134.h"

#include "core/tvstate.h"


namespace
{

enum {
    START_WAIT_MS = 5000, // how long a started utility gets to show its window
    START_POLL_MS = 10,
    REQUEST_LIMIT_MS = 2000, // a utility that takes longer to answer counts as missing
};

} // namespace

HWND PHwdmUtilityFind()
{
    HWND window = FindWindowA(PHWDM_UTILITY_WINDOW, PHWDM_UTILITY_WINDOW);
    return window && IsWindow(window) ? window : nullptr;
}

namespace
{

void ChipWrite(int address, int reg, int value)
{
    PHwdmI2cWrite(address, reg, 1, (DWORD)value);
}

int ChipRead(int address, int reg)
{
    const int value = PHwdmI2cRead(address, reg, 1);
    return value < 0 ? -1 : value & 0xFF;
}

} // namespace

const CHIP_PORT kPhChipPort = {ChipWrite, ChipRead, TVwdmLogf};

HWND PHwdmUtilityWindow()
{
    HWND window = PHwdmUtilityFind();
    if (window)
        return window;
    if (!HelperProgramStart(PHWDM_UTILITY_FILE))
        return nullptr;
    // WinExec returns once the program waits for messages; its window may still be on the way.
    const DWORD start = GetTickCount();
    while (!(window = PHwdmUtilityFind()) && GetTickCount() - start < START_WAIT_MS)
        Sleep(START_POLL_MS);
    if (window)
        ShowWindow(window, SW_HIDE);
    return window;
}

bool PHwdmRequest(int operation, DWORD wParamLow, LPARAM lParam, LRESULT* answer)
{
    HWND window = PHwdmUtilityWindow();
    if (!window)
        return false;
    const WPARAM wParam = ((DWORD)(operation & 0xFF) << 24) | (wParamLow & 0xFFFFFF);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, PHWDM_MESSAGE, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             REQUEST_LIMIT_MS, &result))
        return false;
    *answer = (LRESULT)result;
    return true;
}

DWORD PHwdmI2cField(int address, int reg, int count)
{
    const DWORD head = (DWORD)(address & 0xFF) << 16;
    if (reg == PH_NO_REGISTER)
        return head | (PH_REG_NONE_FIELD << 8) | PH_NO_REGISTER_BITS | (count & 0x0F);
    return head | ((DWORD)(reg & 0xFF) << 8) | (count & 0x0F);
}

int PHwdmI2cRead(int address, int reg, int count)
{
    LRESULT answer = 0;
    if (!PHwdmRequest(PH_OP_I2C_READ, PHwdmI2cField(address, reg, count), 0, &answer))
        return -1;
    return (int)answer;
}

int PHwdmI2cWrite(int address, int reg, int count, DWORD value)
{
    LRESULT answer = 0;
    if (!PHwdmRequest(PH_OP_I2C_WRITE, PHwdmI2cField(address, reg, count), (LPARAM)value, &answer))
        return 0;
    return (int)answer;
}
