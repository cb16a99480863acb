// Test stand-in for the register server of Bt848/878 boards: a window of class and title "BT4NT" that
// answers WM_COMMAND register requests on a Bt848 register file of its own. The I2C controller (0x110)
// runs its transfers on a simulated board (card/board.h) with the stations of the card scenario QLCARD.INI
// and raises the done bit 8 of the interrupt status (0x100, bits written back as 1 are cleared); the 24
// GPIO lines (0x200) read the output latch where 0x118 enables outputs and the input levels elsewhere, with
// the board's remote receiver on lines as the script lays them out (a held code, raising the GPIO interrupt
// bit 9 when it comes). Other registers (multiplexer, picture) keep what is written. It ends on WM_DESTROY.
//
// Script: bt4nt.ini beside the program, read at start:
//   [Board]  the board's description: Chips=, Key=, BusLog= (see card/board.h)
//   [Gpio]   Inputs=0x010000       levels of the input lines
//            Strobe=17,0           the strobe line and its level while a code is held
//            Field=8,12            the code on lines 8..12, low bit first; or
//            Bits=13,19,14,21      the line of each code bit, bit 0 first
//            Reset=5               a write that changes this line lets the held code go
//
// Requests (request word in the low half of wParam): 0x3802/0x3804/0x3806 read 8/16/32 bits of the register
// in the upper half of lParam; 0x3803/0x3805 write the low 8/16 bits of lParam to the register in its upper
// half; 0x3807 writes lParam to the register in the upper half of wParam (24 bits; the I2C register takes all
// 32, its top byte being the address). Each is appended to bt4nt.log beside the program as
// "wParam lParam = answer" (hex, eight digits); unknown request words are answered 0 and logged with "?".
//
// Test messages: WM_APP+1 the register's stored value (wParam register; 0x200 gives the output latch);
// WM_APP+2 a board chip's register (wParam address << 8 | register; a port chip's byte; -1 for none);
// WM_APP+3 presses a remote key (wParam the code); WM_APP+4 lets the held code go; WM_APP+5 sets the input
// levels (wParam); WM_APP+6 the tuner's divider << 16 | control byte << 8 | band byte (-1 for no tuner);
// WM_APP+7 stores lParam in the register wParam as it stands; WM_APP+8 (posted) stops answering for wParam
// ms, after setting the event "BT4NT stand-in hangs".
#include "boardkit.h"
#include "remotelines.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace
{

const char kWindow[] = "BT4NT";
enum {
    MSG_PEEK_REG = WM_APP + 1,
    MSG_PEEK_CHIP = WM_APP + 2,
    MSG_KEY = WM_APP + 3,
    MSG_RELEASE = WM_APP + 4,
    MSG_INPUTS = WM_APP + 5,
    MSG_TUNER = WM_APP + 6,
    MSG_POKE = WM_APP + 7,
    MSG_HANG = WM_APP + 8,
};
enum {
    REQ_READ8 = 0x3802,
    REQ_WRITE8 = 0x3803,
    REQ_READ16 = 0x3804,
    REQ_WRITE16 = 0x3805,
    REQ_READ32 = 0x3806,
    REQ_WRITE24 = 0x3807,
    REG_INT_STAT = 0x100,
    REG_I2C = 0x110,
    REG_GPIO_OUT_EN = 0x118,
    REG_GPIO_DATA = 0x200,
    INT_I2CDONE = 1 << 8,
    INT_GPINT = 1 << 9,
    INT_RACK = 1 << 25,
    I2C_W3B = 0x04,
    GPIO_MASK = 0xFFFFFF,
};

CardBoard* board;
std::string logPath, iniPath;
std::map<int, DWORD> regs;
DWORD inputs;

GpioRemoteLines remote;

std::string BesideProgram(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

void ReadScript()
{
    const std::vector<int> in = IniNumbers(iniPath.c_str(), "Gpio", "Inputs");
    inputs = in.empty() ? 0 : (DWORD)in[0] & GPIO_MASK;
    remote.Load(iniPath.c_str(), "Gpio");
}

void Log(WPARAM wParam, LPARAM lParam, DWORD answer, bool known)
{
    FILE* f = fopen(logPath.c_str(), "a");
    if (!f)
        return;
    fprintf(f, "%08lX %08lX = %08lX%s\n", (unsigned long)wParam, (unsigned long)lParam, (unsigned long)answer,
            known ? "" : " ?");
    fclose(f);
}

// A key waiting on the board comes onto the lines and raises the GPIO interrupt.
void TakeKey()
{
    if (remote.Take(board))
        regs[REG_INT_STAT] |= INT_GPINT;
}

DWORD ReadRegister(int reg)
{
    if (reg == REG_GPIO_DATA || reg == REG_INT_STAT)
        TakeKey();
    if (reg == REG_GPIO_DATA) {
        const DWORD enable = regs[REG_GPIO_OUT_EN];
        return (regs[REG_GPIO_DATA] & enable) | (remote.Levels(inputs) & ~enable);
    }
    return regs[reg];
}

// One transfer of the controller: the address in the top byte, a read when its bit 0 is set (the byte
// comes back in bits 8-15), else a write of bits 16-23 and, with bit 2, bits 8-15.
void I2cTransfer(DWORD request)
{
    CardI2cBus& bus = board->Bus();
    const BYTE address = (BYTE)(request >> 24);
    bool ok = bus.Start(address) == I2C_OK;
    if (address & 1) {
        const BYTE value = ok ? bus.ReadByte() : 0xFF;
        request = (request & ~0xFF00u) | ((DWORD)value << 8);
    } else {
        if (ok)
            ok = bus.WriteByte((BYTE)(request >> 16)) == I2C_OK;
        if (ok && (request & I2C_W3B))
            ok = bus.WriteByte((BYTE)(request >> 8)) == I2C_OK;
    }
    bus.Stop();
    regs[REG_I2C] = request;
    regs[REG_INT_STAT] = (regs[REG_INT_STAT] & ~(DWORD)INT_RACK) | INT_I2CDONE | (ok ? INT_RACK : 0);
}

void WriteRegister(int reg, DWORD value)
{
    switch (reg) {
    case REG_INT_STAT:
        regs[reg] &= ~value;
        return;
    case REG_I2C:
        I2cTransfer(value);
        return;
    case REG_GPIO_DATA: {
        const DWORD old = regs[reg];
        regs[reg] = value & GPIO_MASK;
        remote.OutputsWritten(old, regs[reg]);
        return;
    }
    default:
        regs[reg] = value;
        return;
    }
}

LRESULT Request(WPARAM wParam, LPARAM lParam, bool* known)
{
    const DWORD word = (DWORD)wParam & 0xFFFF;
    const int lreg = (int)(((DWORD)lParam >> 16) & 0xFFFF);
    *known = true;
    switch (word) {
    case REQ_READ8:
        return ReadRegister(lreg) & 0xFF;
    case REQ_READ16:
        return ReadRegister(lreg) & 0xFFFF;
    case REQ_READ32:
        return ReadRegister(lreg);
    case REQ_WRITE8:
        WriteRegister(lreg, (DWORD)lParam & 0xFF);
        return 0;
    case REQ_WRITE16:
        WriteRegister(lreg, (DWORD)lParam & 0xFFFF);
        return 0;
    case REQ_WRITE24: {
        const int reg = (int)(((DWORD)wParam >> 16) & 0xFFFF);
        WriteRegister(reg, reg == REG_I2C ? (DWORD)lParam : (DWORD)lParam & GPIO_MASK);
        return 0;
    }
    default:
        *known = false;
        return 0;
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        bool known = false;
        const LRESULT answer = Request(wParam, lParam, &known);
        Log(wParam, lParam, (DWORD)answer, known);
        return answer;
    }
    case MSG_PEEK_REG:
        return (LRESULT)regs[(int)wParam];
    case MSG_PEEK_CHIP:
        return (LRESULT)StandinChipPeek(board, (int)(wParam >> 8), (int)(wParam & 0xFF));
    case MSG_KEY:
        board->PressKey((BYTE)wParam);
        return 0;
    case MSG_RELEASE:
        remote.Release();
        return 0;
    case MSG_INPUTS:
        inputs = (DWORD)wParam & GPIO_MASK;
        return 0;
    case MSG_TUNER:
        return (LRESULT)StandinTunerWord(board);
    case MSG_POKE:
        regs[(int)wParam] = (DWORD)lParam;
        return 0;
    case MSG_HANG: {
        HANDLE hanging = OpenEventA(EVENT_MODIFY_STATE, FALSE, "BT4NT stand-in hangs");
        if (hanging) {
            SetEvent(hanging);
            CloseHandle(hanging);
        }
        Sleep((DWORD)wParam);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    logPath = BesideProgram("bt4nt.log");
    iniPath = BesideProgram("bt4nt.ini");
    ReadScript();
    BOARD_DESC desc;
    BoardLoad(iniPath.c_str(), "Board", &desc);
    if (FAILED(StandinBoardCreate(desc, &board)))
        return 1;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindow;
    if (!RegisterClassA(&wc))
        return 1;
    if (!CreateWindowA(kWindow, kWindow, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, instance,
                       nullptr))
        return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    board->Release();
    return 0;
}
