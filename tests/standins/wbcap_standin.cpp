#include <initguid.h>

#define WBCAP_BUILD
#include "wbcap_standin.h"

#include "backends/w9967/wbctl.h"
#include "boardkit.h"
#include "card/board.h"
#include "dsbase/dsbase.h"
#include "pincategory.h"

#include <stdarg.h>
#include <stdio.h>
#include <vfwmsgs.h>

#include <string>

DEFINE_GUID(CLSID_WbTestCapture, 0x5a0e3c72, 0x8b24, 0x4d19, 0xa6, 0x3e, 0x27, 0xc1, 0x94, 0x0b, 0x6d, 0x58);

namespace
{

enum {
    REGS = 256,
    LINES_IDLE = 0x0013,
    SYMBOL_ZERO = 0x08, // 0b001000
    SYMBOL_ONE = 0x1D,  // 0b011101, also the released acknowledge slot
    START_STEPS = 0x2F,
};

DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// The I2C slave side of the bit-banged lines: what a device on the bus sees of the master's edges.
struct BITBANG {
    bool clock = true, data = true; // as the master drives them
    bool active = false;            // between a start condition and a stop
    bool clocked = false;           // the current bit slot saw its rising clock edge
    bool transmit = false;          // the device sends (a read transfer after its address)
    bool addressNext = false;       // the next byte received is an address
    bool acked = false;             // the device acknowledged the last byte it received
    bool readAddress = false;       // ... and it was its read address
    bool masterAck = false;         // the master acknowledged the byte the device sent
    bool pullLow = false;           // the device holds the data line low
    int slot = 0;                   // 0..7 the bits, 8 the acknowledge
    BYTE shift = 0;                 // the byte being received
    BYTE out = 0xFF;                // the byte being sent
};

struct BRIDGE {
    CardBoard* board = nullptr;
    WORD regs[REGS] = {};
    int prepared = -1;    // the register a read was prepared for
    int packageWords = 0; // bits 0-2: registers 6-8 written since the last package
    bool open = false;    // a bus transfer is open (either master)
    BITBANG lines;
    long lineWrites = 0;
    long refused = 0;
    std::string log;
} bridge;

void Log(const char* format, ...)
{
    char line[96];
    va_list args;
    va_start(args, format);
    _vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    line[sizeof(line) - 1] = 0;
    bridge.log += line;
    bridge.log += '\n';
}

CardI2cBus& Bus()
{
    return bridge.board->Bus();
}

// --- Fast-I2C packages ---

// The byte of a package of nine symbols from bit 0 (eight bits, most significant first, then the released
// acknowledge); -1 when a symbol is malformed or bits above them are set.
int PackageByte(unsigned long long symbols)
{
    if ((symbols >> 54) != 0 || ((symbols >> 48) & 0x3F) != SYMBOL_ONE)
        return -1;
    int byte = 0;
    for (int i = 0; i < 8; i++) {
        const int symbol = (int)((symbols >> (6 * i)) & 0x3F);
        if (symbol != SYMBOL_ZERO && symbol != SYMBOL_ONE)
            return -1;
        byte = (byte << 1) | (symbol == SYMBOL_ONE ? 1 : 0);
    }
    return byte;
}

void RunPackage()
{
    unsigned long long p = 0;
    for (int word = 0; word < (int)W9967_PACKAGE_WORDS; word++)
        p |= (unsigned long long)bridge.regs[W9967_REG_PACKAGE + word] << (16 * word);
    const bool complete = bridge.packageWords == 7;
    bridge.packageWords = 0;
    const bool fast = (bridge.regs[W9967_REG_LINES] & W9967_FAST_MODE) == W9967_FAST_MODE;
    int byte = -1;
    char kind = 'M';
    if ((p & 0xFF) == START_STEPS) {
        kind = 'F';
        byte = PackageByte(p >> 8);
    } else if ((p >> 57) == 0x7F) {
        kind = 'L';
        byte = PackageByte(p & ~(0x7FULL << 57));
    } else {
        byte = PackageByte(p);
    }
    const bool ok = complete && fast && byte >= 0 && (kind == 'F' || bridge.open);
    Log("P %04X %04X %04X %04X%s", bridge.regs[6], bridge.regs[7], bridge.regs[8], bridge.regs[9],
        ok ? "" : " refused");
    if (!ok) {
        bridge.refused++;
        return;
    }
    if (kind == 'F') {
        Bus().Start((BYTE)byte);
        bridge.open = true;
        return;
    }
    Bus().WriteByte((BYTE)byte);
    if (kind == 'L') {
        Bus().Stop();
        bridge.open = false;
    }
}

// --- Bit-banged lines ---

void StartCondition()
{
    BITBANG& b = bridge.lines;
    b.active = true;
    b.clocked = false;
    b.transmit = false;
    b.addressNext = true;
    b.pullLow = false;
    b.slot = 0;
    b.shift = 0;
}

void StopCondition()
{
    BITBANG& b = bridge.lines;
    if (bridge.open) {
        Bus().Stop();
        bridge.open = false;
        Log("b stop");
    }
    b.active = false;
    b.pullLow = false;
}

// A whole byte received by the device: an address (start on the bus) or data.
void ByteReceived()
{
    BITBANG& b = bridge.lines;
    if (b.addressNext) {
        b.addressNext = false;
        b.acked = Bus().Start(b.shift) == I2C_OK;
        bridge.open = true;
        b.readAddress = b.acked && (b.shift & 1);
        Log("b start %02X %s", b.shift, b.acked ? "ack" : "nack");
    } else {
        b.acked = bridge.open && Bus().WriteByte(b.shift) == I2C_OK;
        b.readAddress = false;
        Log("b write %02X %s", b.shift, b.acked ? "ack" : "nack");
    }
}

// The device puts the next byte of a read on the line, most significant bit first.
void SendNext()
{
    BITBANG& b = bridge.lines;
    b.transmit = true;
    b.out = Bus().ReadByte();
    b.pullLow = !(b.out & 0x80);
    Log("b read %02X", b.out);
}

void ClockRises()
{
    BITBANG& b = bridge.lines;
    b.clock = true;
    if (!b.active)
        return;
    b.clocked = true;
    if (b.slot < 8 && !b.transmit)
        b.shift = (BYTE)((b.shift << 1) | (b.data ? 1 : 0));
    if (b.slot == 8 && b.transmit)
        b.masterAck = !b.data;
}

void ClockFalls()
{
    BITBANG& b = bridge.lines;
    b.clock = false;
    if (!b.active || !b.clocked)
        return;
    b.clocked = false;
    if (b.slot < 7) {
        b.slot++;
        if (b.transmit)
            b.pullLow = !(b.out & (0x80 >> b.slot));
        return;
    }
    if (b.slot == 7) {
        b.slot = 8;
        if (b.transmit) {
            b.pullLow = false; // the master's acknowledge slot
            b.masterAck = false;
        } else {
            ByteReceived();
            b.pullLow = b.acked;
        }
        return;
    }
    // The acknowledge slot ends.
    b.slot = 0;
    b.shift = 0;
    b.pullLow = false;
    if ((!b.transmit && b.readAddress) || (b.transmit && b.masterAck))
        SendNext();
}

void DataChanges(bool high)
{
    BITBANG& b = bridge.lines;
    b.data = high;
    if (!b.clock)
        return;
    if (high)
        StopCondition();
    else
        StartCondition();
}

void LinesWritten(WORD after)
{
    bridge.lineWrites++;
    if (after & W9967_FAST_ON)
        return; // the fast-I2C engine owns the lines
    const bool clock = (after & W9967_LINE_CLOCK) != 0;
    const bool data = (after & W9967_LINE_DATA) != 0;
    BITBANG& b = bridge.lines;
    if (b.clock && !clock)
        ClockFalls();
    if (b.data != data)
        DataChanges(data);
    if (!b.clock && clock)
        ClockRises();
}

WORD LinesRead()
{
    const WORD lines = bridge.regs[W9967_REG_LINES];
    const bool high = (lines & W9967_LINE_DATA) && !bridge.lines.pullLow;
    return (WORD)((lines & ~W9967_LINE_DATA_IN) | (high ? W9967_LINE_DATA_IN : 0));
}

// --- Registers ---

bool RegisterWrite(DWORD reg, DWORD value)
{
    if (reg >= REGS || value > 0xFFFF)
        return false;
    bridge.regs[reg] = (WORD)value;
    if (reg == W9967_REG_LINES)
        LinesWritten((WORD)value);
    else if (reg >= W9967_REG_PACKAGE && reg < W9967_REG_PACKAGE + W9967_PACKAGE_WORDS - 1)
        bridge.packageWords |= 1 << (reg - W9967_REG_PACKAGE);
    else if (reg == W9967_REG_PACKAGE + W9967_PACKAGE_WORDS - 1)
        RunPackage();
    return true;
}

class WbFilter;

// The capture pin, which hands out the filter's control interface.
class WbPin : public CategoryCapturePin
{
  public:
    WbPin(DsFilter* filter, IW9967Control* control, DsCritSec* lock, HRESULT* hr)
        : CategoryCapturePin("WbPin", filter, lock, hr), control_(control)
    {
    }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IW9967Control))
            return DsGetInterface(control_, ppv);
        return CategoryCapturePin::QueryPinInterface(riid, ppv);
    }

  private:
    IW9967Control* control_;
};

class WbFilter : public DsFilter, public IW9967Control
{
  public:
    WbFilter(IUnknown* outer, HRESULT* hr)
        : DsFilter("WbCapture", outer, &lock_, CLSID_WbTestCapture), capture_(this, this, &lock_, hr)
    {
    }
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IW9967Control))
            return DsGetInterface(static_cast<IW9967Control*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &capture_ : nullptr; }

    // IW9967Control
    STDMETHODIMP Reserved(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Set(DWORD id, DWORD value, DWORD reg) override
    {
        DsAutoLock lock(&ModuleLock());
        bool ok = bridge.board && id == W9967_CONTROL_ID;
        if (ok && value == W9967_READ_PREPARE) {
            ok = reg < REGS;
            bridge.prepared = ok ? (int)reg : -1;
        } else if (ok) {
            ok = RegisterWrite(reg, value);
        }
        if (!ok) {
            bridge.refused++;
            return E_INVALIDARG;
        }
        return S_OK;
    }
    STDMETHODIMP Get(DWORD id, DWORD* value, DWORD reg) override
    {
        DsAutoLock lock(&ModuleLock());
        if (!bridge.board || id != W9967_CONTROL_ID || !value || (int)reg != bridge.prepared) {
            bridge.refused++;
            return E_INVALIDARG;
        }
        bridge.prepared = -1;
        *value = reg == W9967_REG_LINES ? LinesRead() : bridge.regs[reg];
        return S_OK;
    }

  private:
    DsCritSec lock_;
    WbPin capture_;
};

DsUnknown* CreateFilter(IUnknown* outer, HRESULT* hr)
{
    WbFilter* filter = new (std::nothrow) WbFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

const DsFactoryTemplate kTemplates[] = {
    {L"Winbond Test Capture", &CLSID_WbTestCapture, CreateFilter, nullptr},
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE; // the tests hold the board across loads of the library
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

WBCAP_API HRESULT WbSimRegister(const char* instance, const char* friendlyName)
{
    const HRESULT hr = DllRegisterServer();
    return FAILED(hr) ? hr
                      : RegisterTestDevice(CLSID_WbTestCapture, CLSID_VideoInputDeviceCategory, instance,
                                           friendlyName);
}

WBCAP_API HRESULT WbSimUnregister(const char* instance)
{
    return RegisterTestDevice(CLSID_WbTestCapture, CLSID_VideoInputDeviceCategory, instance, nullptr);
}

WBCAP_API HRESULT WbSimReset(const char* chips)
{
    CardBoard* board = nullptr;
    const HRESULT hr = StandinBoardFromChips(chips, &board);
    if (FAILED(hr))
        return hr;
    DsAutoLock lock(&ModuleLock());
    StandinReplaceBoard(bridge, board);
    bridge.regs[W9967_REG_LINES] = LINES_IDLE;
    return S_OK;
}

WBCAP_API int WbSimLog(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    return StandinCopyText(bridge.log, out, size);
}

WBCAP_API void WbSimClearLog()
{
    DsAutoLock lock(&ModuleLock());
    bridge.log.clear();
}

WBCAP_API long WbSimRefused()
{
    DsAutoLock lock(&ModuleLock());
    return bridge.refused;
}

WBCAP_API long WbSimReg(int reg)
{
    DsAutoLock lock(&ModuleLock());
    if (reg < 0 || reg >= REGS)
        return -1;
    return reg == W9967_REG_LINES ? LinesRead() : bridge.regs[reg];
}

WBCAP_API long WbSimLineWrites()
{
    DsAutoLock lock(&ModuleLock());
    return bridge.lineWrites;
}

WBCAP_API long WbSimChip(int address, int reg)
{
    DsAutoLock lock(&ModuleLock());
    return StandinChipPeek(bridge.board, address, reg);
}

WBCAP_API long WbSimTuner()
{
    DsAutoLock lock(&ModuleLock());
    return StandinTunerWord(bridge.board);
}

WBCAP_API void WbSimPressKey(int code)
{
    DsAutoLock lock(&ModuleLock());
    if (bridge.board)
        bridge.board->PressKey((BYTE)code);
}
