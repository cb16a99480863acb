// Test stand-in for the graphics board maker's I2C access library NVGPIO.DLL, which the TV hardware library's
// nVidia back-end loads at run time. It drives a simulated board step by step the way the graphics chip's
// I2C engine does: open, close, send a byte with its flag word, receive a byte. The board is assembled from
// a description (card/board.h) and receives the stations of the card scenario QLCARD.INI.
//
// Script: nvgpio.ini beside the DLL, read when a process first uses the library (and again by NvSimReset):
//   [Board]         the board's description: Chips=, Key=, BusLog= (see card/board.h)
//   [Steps]
//   Init=1          what nvuI2CInit answers (0: the bus is not ready)
//   StallMs=0       every open of the processes named by StallExe sleeps this long inside the transfer
//   StallExe=       program file name (no folder) whose opens stall; empty: none
//   StallOpens=1    how many opens of that program stall (the first ones)
//
// What tests read through the extra exports below (this process's board only): registers and what the chips
// were sent, the steps and the malformed transfers counted: a first byte without the address flag, a
// transfer closed without the stop flag on its last byte (unless a step of it was refused), and steps whose
// port flags differ from those of the open.
#include "backends/nv7108/nvgpio.h"

#include "card/board.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace
{

HMODULE self;
CRITICAL_SECTION lock;
CardBoard* board;
int initResult = 1;
DWORD stallMs;
long stallLeft;

struct STEP_STATE {
    bool open;       // between open and close
    bool inTransfer; // after an address byte, before the stop
    bool refusedInTransfer;
    int openFlags;
};
STEP_STATE steps;

struct COUNTERS {
    long opens, closes, sends, receives, malformed, portMismatch, refused;
    long lastOpenFlags;
};
COUNTERS counters;
long refuseNext[5]; // by operation: the next steps refused

std::string BesideDll(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(self, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

std::string ExeName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void MakeBoard()
{
    const std::string ini = BesideDll("nvgpio.ini");
    initResult = GetPrivateProfileIntA("Steps", "Init", 1, ini.c_str());
    char exe[MAX_PATH] = "";
    GetPrivateProfileStringA("Steps", "StallExe", "", exe, sizeof(exe), ini.c_str());
    stallMs = exe[0] && _stricmp(exe, ExeName().c_str()) == 0
                  ? (DWORD)GetPrivateProfileIntA("Steps", "StallMs", 0, ini.c_str())
                  : 0;
    stallLeft = GetPrivateProfileIntA("Steps", "StallOpens", 1, ini.c_str());
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    ScenarioLoad(ScenarioDefaultPath().c_str(), &scenario);
    BOARD_DESC desc;
    BoardLoad(ini.c_str(), "Board", &desc);
    if (board)
        board->Release();
    board = nullptr;
    CardBoard::Create(desc, scenario, CardRealClock(), &board);
    steps = STEP_STATE{};
    counters = COUNTERS{};
    memset(refuseNext, 0, sizeof(refuseNext));
}

CardBoard* Board()
{
    if (!board)
        MakeBoard();
    return board;
}

bool Refused(DWORD operation)
{
    if (operation < 5 && refuseNext[operation] > 0) {
        refuseNext[operation]--;
        counters.refused++;
        return true;
    }
    return false;
}

void EndTransfer(CardBoard* b)
{
    if (steps.inTransfer)
        b->Bus().Stop();
    steps.inTransfer = false;
    steps.refusedInTransfer = false;
}

WORD Access(DWORD operation, WORD* data, WORD flags)
{
    CardBoard* b = Board();
    const int stepFlags = flags & 0x0F;
    const int port = flags & 0xF0;
    switch (operation) {
    case NVI2C_OPEN:
        counters.opens++;
        counters.lastOpenFlags = flags;
        if (Refused(operation))
            return 1;
        steps.open = true;
        steps.openFlags = port;
        if (stallMs && stallLeft > 0) {
            stallLeft--;
            Sleep(stallMs);
        }
        return 0;
    case NVI2C_CLOSE:
        counters.closes++;
        if (steps.inTransfer && !steps.refusedInTransfer)
            counters.malformed++;
        EndTransfer(b);
        steps.open = false;
        return 0;
    case NVI2C_SEND:
    case NVI2C_RECEIVE: {
        operation == NVI2C_SEND ? counters.sends++ : counters.receives++;
        if (!steps.open)
            return 1;
        if (port != steps.openFlags)
            counters.portMismatch++;
        const bool start = operation == NVI2C_SEND && (stepFlags & 1);
        if (!start && !steps.inTransfer) {
            counters.malformed++;
            return 1;
        }
        if (Refused(operation)) {
            steps.refusedInTransfer = true;
            return 1;
        }
        WORD result = 0;
        if (start) {
            steps.inTransfer = true;
            result = b->Bus().Start((BYTE)(*data & 0xFF)) == I2C_OK ? 0 : 1;
        } else if (operation == NVI2C_SEND) {
            result = b->Bus().WriteByte((BYTE)(*data & 0xFF)) == I2C_OK ? 0 : 1;
        } else {
            *data = b->Bus().ReadByte();
        }
        if (result)
            steps.refusedInTransfer = true;
        if ((stepFlags & 2) && !(stepFlags & 1))
            EndTransfer(b);
        return result;
    }
    default:
        return 1;
    }
}

// The text of what a chip took: "reg=value" per register write, port bytes, or the MSP3410's "sub reg=value".
std::string HistoryOf(I2cChip* chip)
{
    std::string out;
    char line[48];
    if (BoardRegChip* r = dynamic_cast<BoardRegChip*>(chip)) {
        for (const BOARD_REG_WRITE& w : r->History()) {
            snprintf(line, sizeof(line), "%02X=%02X\n", w.reg, w.value);
            out += line;
        }
    } else if (PortChip* p = dynamic_cast<PortChip*>(chip)) {
        for (BYTE v : p->History()) {
            snprintf(line, sizeof(line), "%02X\n", v);
            out += line;
        }
    } else if (Msp3410Chip* m = dynamic_cast<Msp3410Chip*>(chip)) {
        for (const MSP_WRITE& w : m->History()) {
            snprintf(line, sizeof(line), "%02X %04X=%04X\n", w.subaddress, w.reg, w.value);
            out += line;
        }
    } else if (TunerChip* t = dynamic_cast<TunerChip*>(chip)) {
        snprintf(line, sizeof(line), "divider=%04X control=%02X band=%02X\n", t->Divider(), t->ControlByte(),
                 t->BandByte());
        out += line;
    }
    return out;
}

} // namespace

extern "C" {

WORD NVGPIO_API nvuI2CInit(DWORD)
{
    EnterCriticalSection(&lock);
    Board();
    const WORD result = (WORD)initResult;
    LeaveCriticalSection(&lock);
    return result;
}

WORD NVGPIO_API nvuI2CAccess32(DWORD* work, DWORD operation, WORD* data, WORD flags)
{
    if (!work || !data)
        return 1;
    EnterCriticalSection(&lock);
    const WORD result = Access(operation, data, flags);
    LeaveCriticalSection(&lock);
    return result;
}

#ifndef NVGPIO_STANDIN_NO_GPIO
WORD NVGPIO_API nvuGPIOAccess32(DWORD*, DWORD, WORD*, WORD)
{
    return 0;
}
#endif

// --- For tests ---

// Makes the board again from the script (registers, histories, keys and counters start over).
__declspec(dllexport) void NvSimReset()
{
    EnterCriticalSection(&lock);
    MakeBoard();
    LeaveCriticalSection(&lock);
}

// What a master would read from a register of a register chip, the port byte of a port chip; -1 for none.
__declspec(dllexport) int NvSimPeek(int address, int reg)
{
    EnterCriticalSection(&lock);
    int value = -1;
    I2cChip* chip = Board()->ChipAt((BYTE)address);
    if (BoardRegChip* r = dynamic_cast<BoardRegChip*>(chip))
        value = r->Reg((BYTE)reg);
    else if (PortChip* p = dynamic_cast<PortChip*>(chip))
        value = p->Port();
    LeaveCriticalSection(&lock);
    return value;
}

// The chip's history as text (see HistoryOf); the length copied, -1 when no chip answers there.
__declspec(dllexport) int NvSimHistory(int address, char* out, int size)
{
    EnterCriticalSection(&lock);
    I2cChip* chip = Board()->ChipAt((BYTE)address);
    int n = -1;
    if (chip && out && size > 0) {
        const std::string text = HistoryOf(chip);
        lstrcpynA(out, text.c_str(), size);
        n = (int)strlen(out);
    }
    LeaveCriticalSection(&lock);
    return n;
}

__declspec(dllexport) void NvSimClearHistory()
{
    EnterCriticalSection(&lock);
    for (int a = 0; a < 256; a += 2) {
        if (BoardRegChip* r = dynamic_cast<BoardRegChip*>(Board()->ChipAt((BYTE)a)))
            r->ClearHistory();
    }
    LeaveCriticalSection(&lock);
}

// A counter by name: opens, closes, sends, receives, malformed, portMismatch, refused, lastOpenFlags,
// transfers (the bus's); -1 for an unknown name.
__declspec(dllexport) long NvSimCounter(const char* name)
{
    EnterCriticalSection(&lock);
    const struct {
        const char* name;
        long value;
    } rows[] = {
        {"opens", counters.opens},
        {"closes", counters.closes},
        {"sends", counters.sends},
        {"receives", counters.receives},
        {"malformed", counters.malformed},
        {"portMismatch", counters.portMismatch},
        {"refused", counters.refused},
        {"lastOpenFlags", counters.lastOpenFlags},
        {"transfers", (long)Board()->Bus().Counters().transfers},
    };
    long value = -1;
    for (const auto& row : rows) {
        if (name && strcmp(row.name, name) == 0)
            value = row.value;
    }
    LeaveCriticalSection(&lock);
    return value;
}

// The next count steps of the operation (1 open .. 4 receive) fail.
__declspec(dllexport) void NvSimRefuse(int operation, int count)
{
    EnterCriticalSection(&lock);
    if (operation > 0 && operation < 5)
        refuseNext[operation] = count;
    LeaveCriticalSection(&lock);
}

// A remote key pressed now.
__declspec(dllexport) void NvSimPressKey(int code)
{
    EnterCriticalSection(&lock);
    Board()->PressKey((BYTE)code);
    LeaveCriticalSection(&lock);
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        InitializeCriticalSection(&lock);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        if (board)
            board->Release();
        board = nullptr;
        DeleteCriticalSection(&lock);
    }
    return TRUE;
}
