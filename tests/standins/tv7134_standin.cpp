// Test stand-in for the SAA7134 chip utility program TV7134.EXE, which owns the chip on SAA7134 TV cards
// and answers the TV hardware library's requests: a window of class and title "MVN SAA7134 Utility" that
// decodes message WM_APP + 0x65 onto a simulated board (card/board.h) with the stations of the card
// scenario QLCARD.INI. It closes on WM_CLOSE.
//
// Script: tv7134.ini beside the program, read at start:
//   [Board]    the board's description: Chips=, Key=, BusLog= (see card/board.h)
//   [Answers]  what the operations the board does not decide answer (decimal or 0x..): Audio=, Source=,
//              Standard=, GpioWrite= (each 1 when not given)
//
// Every request is appended to tv7134.log beside the program as one line "op wParam lParam = answer" (all
// hex, eight digits). Tests read the board's registers with WM_APP + 0x66 (wParam address << 8 | register:
// the register of a register chip, the port byte of a port chip, -1 for no chip) and press a remote key with
// WM_APP + 0x67 (wParam the code).
#include "boardkit.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace
{

const char kWindow[] = "MVN SAA7134 Utility";
enum { MSG_REQUEST = WM_APP + 0x65, MSG_PEEK = WM_APP + 0x66, MSG_KEY = WM_APP + 0x67 };

CardBoard* board;
std::string logPath, iniPath;
DWORD gpio;
struct ANSWERS {
    LRESULT audio, source, standard, gpioWrite;
} answers;

std::string BesideProgram(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

LRESULT Answer(const char* key)
{
    char text[32] = "";
    GetPrivateProfileStringA("Answers", key, "1", text, sizeof(text), iniPath.c_str());
    return (LRESULT)strtol(text, nullptr, 0);
}

void Log(WPARAM wParam, LPARAM lParam, LRESULT answer)
{
    FILE* f = fopen(logPath.c_str(), "a");
    if (!f)
        return;
    fprintf(f, "%02X %08lX %08lX = %08lX\n", (unsigned)(wParam >> 24), (unsigned long)wParam,
            (unsigned long)lParam, (unsigned long)answer);
    fclose(f);
}

// A transfer of the request's form: the register field 0xFF with bits 4-7 of the low byte set is none.
struct TRANSFER {
    BYTE address;
    int reg; // -1 none
    int count;
};

bool Decode(WPARAM wParam, TRANSFER* t)
{
    t->address = (BYTE)((wParam >> 16) & 0xFE);
    const int field = (int)((wParam >> 8) & 0xFF);
    const int low = (int)(wParam & 0xFF);
    t->reg = field == 0xFF && (low & 0xF0) == 0xF0 ? -1 : field;
    t->count = low & 0x0F;
    return t->count >= 1 && t->count <= 7 && (t->reg >= 0 || (low & 0xF0) == 0xF0) &&
           (t->reg < 0 || (low & 0xF0) == 0);
}

// The bytes read, first in the low byte; -1 when the chip does not answer.
LRESULT I2cRead(const TRANSFER& t)
{
    CardI2cBus& bus = board->Bus();
    if (t.reg >= 0) {
        if (bus.Start(t.address) != I2C_OK || bus.WriteByte((BYTE)t.reg) != I2C_OK) {
            bus.Stop();
            return -1;
        }
    }
    if (bus.Start((BYTE)(t.address | 1)) != I2C_OK) {
        bus.Stop();
        return -1;
    }
    DWORD value = 0;
    for (int i = 0; i < t.count; i++) {
        const BYTE b = bus.ReadByte();
        if (i < 4)
            value |= (DWORD)b << (8 * i);
    }
    bus.Stop();
    return (LRESULT)value;
}

// 1 when every byte was taken, -1 when not.
LRESULT I2cWrite(const TRANSFER& t, DWORD value)
{
    CardI2cBus& bus = board->Bus();
    bool ok = bus.Start(t.address) == I2C_OK;
    if (ok && t.reg >= 0)
        ok = bus.WriteByte((BYTE)t.reg) == I2C_OK;
    for (int i = 0; ok && i < t.count && i < 4; i++)
        ok = bus.WriteByte((BYTE)(value >> (8 * i))) == I2C_OK;
    bus.Stop();
    return ok ? 1 : -1;
}

LRESULT TunerWrite(WPARAM wParam, LPARAM lParam)
{
    CardI2cBus& bus = board->Bus();
    const DWORD v = (DWORD)lParam;
    const BYTE bytes[4] = {(BYTE)(v >> 24), (BYTE)(v >> 16), (BYTE)(v >> 8), (BYTE)v};
    bool ok = bus.Start((BYTE)((wParam >> 16) & 0xFE)) == I2C_OK;
    for (int i = 0; ok && i < 4; i++)
        ok = bus.WriteByte(bytes[i]) == I2C_OK;
    bus.Stop();
    return ok ? 1 : -1;
}

LRESULT GpioField(LPARAM lParam)
{
    const int first = (int)((lParam >> 8) & 0x1F), last = (int)(lParam & 0x1F);
    if (last < first)
        return 0;
    const DWORD mask = last - first >= 31 ? 0xFFFFFFFF : ((1u << (last - first + 1)) - 1);
    return (LRESULT)((gpio >> first) & mask);
}

LRESULT Request(WPARAM wParam, LPARAM lParam)
{
    TRANSFER t;
    switch ((wParam >> 24) & 0xFF) {
    case 0x01:
        return Decode(wParam, &t) ? I2cRead(t) : -1;
    case 0x02:
        return Decode(wParam, &t) ? I2cWrite(t, (DWORD)lParam) : -1;
    case 0x03:
        return TunerWrite(wParam, lParam);
    case 0x10:
        return answers.audio;
    case 0x12:
        return answers.source;
    case 0x13:
        return answers.standard;
    case 0x15:
        return 1;
    case 0x22:
        return (LRESULT)gpio;
    case 0x23:
        gpio = (DWORD)lParam;
        return answers.gpioWrite;
    case 0x24:
        return GpioField(lParam);
    default:
        return -1;
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case MSG_REQUEST: {
        const LRESULT answer = Request(wParam, lParam);
        Log(wParam, lParam, answer);
        return answer;
    }
    case MSG_PEEK:
        return (LRESULT)StandinChipPeek(board, (int)(wParam >> 8), (int)(wParam & 0xFF));
    case MSG_KEY:
        board->PressKey((BYTE)wParam);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    logPath = BesideProgram("tv7134.log");
    iniPath = BesideProgram("tv7134.ini");
    answers = {Answer("Audio"), Answer("Source"), Answer("Standard"), Answer("GpioWrite")};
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
    HWND window = CreateWindowA(kWindow, kWindow, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, show);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    board->Release();
    return 0;
}
