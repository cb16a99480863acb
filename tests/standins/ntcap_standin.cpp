/*
 * Serves a DirectShow capture filter whose property set moves bytes to and from a simulated board,
 * and exports the calls that prepare and inspect that board. A Set or Get on the filter passes a
 * parameter check and ends in one transfer routine, which works on the module's single driver
 * state and logs the outcome. That state belongs to the module and not to a filter, so filter
 * instances share it and it outlives them. Until a reset has succeeded once there is no board, and
 * every transfer fails.
 */
#include <initguid.h>

#define NTCAP_BUILD
#include "ntcap_standin.h"

#include "card/board.h"
#include "dsbase/dsbase.h"
#include "nuvision/nuvision.h"
#include "pincategory.h"

#include <stdio.h>
#include <string.h>
#include <vfwmsgs.h>

#include <string>

// With initguid.h included first, this line defines the GUID's storage instead of only declaring
// it.
DEFINE_GUID(CLSID_NtTestCapture, 0x7c31d5e8, 0x2a94, 0x4f0b, 0x9e, 0x62, 0x41, 0x8d, 0xb3, 0x07, 0xc5, 0x2e);

namespace
{

enum { ASIC_REGS = 256 };

// The static is built on first use, so the lock exists whichever export or filter call comes
// first.
DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// Guarded by ModuleLock. The board pointer holds a reference that NtSimReset releases when it
// installs the next board.
struct DRIVER {
    CardBoard* board = nullptr;
    BYTE asic[ASIC_REGS] = {};
    bool refuseAsic = false;
    bool refuseI2c = false;
    std::string log;
} driver;

// Appends to the shared log, so the caller must hold ModuleLock. Bytes are printed only on
// success, because a failed read may not have filled its buffer: a failed read at 0x91 gives "I R
// 91 = !".
void LogTransfer(const NT_TRANSFER& t, bool write, const BYTE* bytes, bool ok)
{
    char line[128];
    int n = snprintf(line, sizeof(line), "%c %c %02X%s", t.target == NT_TARGET_ASIC ? 'A' : 'I', write ? 'W' : 'R',
                     (unsigned)(t.address & 0xFF), write ? "" : " =");
    // A byte takes three characters, and stopping at n = 124 keeps room for the last one and the
    // terminator. A long write thus shows its first 40 bytes and the rest are left out.
    for (DWORD i = 0; ok && i < t.count && n < (int)sizeof(line) - 4; i++)
        n += snprintf(line + n, sizeof(line) - n, " %02X", bytes[i]);
    if (!ok)
        n += snprintf(line + n, sizeof(line) - n, " !");
    driver.log += line;
    driver.log += '\n';
}

// Holds ModuleLock across the access and its log line, so log order is the order in which
// transfers ran.
bool Transfer(const NT_TRANSFER& t, bool write, BYTE* bytes)
{
    DsAutoLock lock(&ModuleLock());
    bool ok = driver.board && t.count >= 1 && t.count <= NT_TRANSFER_MAX;
    if (ok && t.target == NT_TARGET_ASIC) {
        // Two bytes at 0xFE end exactly at 256 and pass; three fail as a whole, before the first
        // is copied.
        ok = !driver.refuseAsic && t.address + t.count <= ASIC_REGS;
        for (DWORD i = 0; ok && i < t.count; i++) {
            if (write)
                driver.asic[t.address + i] = bytes[i];
            else
                bytes[i] = driver.asic[t.address + i];
        }
    } else if (ok && t.target == NT_TARGET_I2C) {
        // Bit 0 of an I2C address byte is the direction: 0x90 writes, 0x91 reads. An address that
        // contradicts the call fails without reaching the bus.
        ok = !driver.refuseI2c && (write ? (t.address & 1) == 0 : (t.address & 1) == 1);
        if (ok) {
            CardI2cBus& bus = driver.board->Bus();
            ok = write ? bus.Write((BYTE)t.address, bytes, (int)t.count) == I2C_OK
                       : bus.Read((BYTE)t.address, bytes, (int)t.count) == I2C_OK;
        }
    } else {
        ok = false;
    }
    LogTransfer(t, write, bytes, ok);
    return ok;
}

class NtFilter : public DsFilter, public IKsPropertySet
{
  public:
    NtFilter(IUnknown* outer, HRESULT* hr)
        : DsFilter("NtFilter", outer, &lock_, CLSID_NtTestCapture), capture_("NtCapture", this, &lock_, hr)
    {
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The base class does not get to see this interface; the cast selects the IKsPropertySet
        // part of the object.
        if (IsEqualIID(riid, IID_IKsPropertySet))
            return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &capture_ : nullptr; }

    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD size) override
    {
        const HRESULT hr = Check(set, id, instance, instanceSize, data, size);
        if (FAILED(hr))
            return hr;
        return Transfer(*static_cast<NT_TRANSFER*>(instance), true, static_cast<BYTE*>(data)) ? S_OK : E_FAIL;
    }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size,
                     DWORD* returned) override
    {
        const HRESULT hr = Check(set, id, instance, instanceSize, data, size);
        if (FAILED(hr))
            return hr;
        const NT_TRANSFER& t = *static_cast<NT_TRANSFER*>(instance);
        if (!Transfer(t, false, static_cast<BYTE*>(data)))
            return E_FAIL;
        // Written only after a successful transfer; a failed Get leaves the caller's value
        // untouched.
        if (returned)
            *returned = t.count;
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (!IsEqualGUID(set, NT_PROPSET_CHIP))
            return E_PROP_SET_UNSUPPORTED;
        if (id != NT_PROPERTY_TRANSFER)
            return E_PROP_ID_UNSUPPORTED;
        if (support)
            *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return S_OK;
    }

  private:
    // The set is tested before the id, so each mismatch has its own error code. The count is read
    // only once the instance is known to be large enough to hold it. A count of 0 passes here and
    // is turned down by Transfer, so the caller sees E_FAIL, not E_INVALIDARG.
    static HRESULT Check(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size)
    {
        if (!IsEqualGUID(set, NT_PROPSET_CHIP))
            return E_PROP_SET_UNSUPPORTED;
        if (id != NT_PROPERTY_TRANSFER)
            return E_PROP_ID_UNSUPPORTED;
        if (!instance || instanceSize < sizeof(NT_TRANSFER) || !data ||
            size < static_cast<NT_TRANSFER*>(instance)->count)
            return E_INVALIDARG;
        return S_OK;
    }

    // Declared before the pin that receives its address, so it is constructed first and destroyed
    // last.
    DsCritSec lock_;
    CategoryCapturePin capture_;
};

DsUnknown* CreateFilter(IUnknown* outer, HRESULT* hr)
{
    NtFilter* filter = new (std::nothrow) NtFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

const DsFactoryTemplate kTemplates[] = {
    {L"NT1004 Test Capture", &CLSID_NtTestCapture, CreateFilter, nullptr},
};

// Returns the size the whole text needs with its terminator, even when out is null, so a caller
// can ask first and allocate after. "A W 06 01\n" returns 11; with size 5 the buffer gets "A W ".
int CopyOut(const std::string& text, char* out, int size)
{
    if (out && size > 0) {
        const size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return (int)text.size() + 1;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE; // the tests hold the driver's board across loads of the library
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

NTCAP_API HRESULT NtSimRegister(const char* instance, const char* friendlyName)
{
    const HRESULT hr = DllRegisterServer();
    return FAILED(hr) ? hr
                      : RegisterTestDevice(CLSID_NtTestCapture, CLSID_VideoInputDeviceCategory, instance,
                                           friendlyName);
}

// The null name makes RegisterTestDevice remove the device entry; the class registration made by
// NtSimRegister stays.
NTCAP_API HRESULT NtSimUnregister(const char* instance)
{
    return RegisterTestDevice(CLSID_NtTestCapture, CLSID_VideoInputDeviceCategory, instance, nullptr);
}

NTCAP_API HRESULT NtSimReset(const char* chips)
{
    BOARD_DESC desc;
    BoardParseChips(chips, &desc);
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    ScenarioLoad(ScenarioDefaultPath().c_str(), &scenario);
    CardBoard* board = nullptr;
    // Built before the lock is taken and before any state changes, so a failure leaves the
    // previous board, registers and log as they were.
    const HRESULT hr = CardBoard::Create(desc, scenario, CardRealClock(), &board);
    if (FAILED(hr))
        return hr;
    DsAutoLock lock(&ModuleLock());
    if (driver.board)
        driver.board->Release();
    driver.board = board;
    memset(driver.asic, 0, sizeof(driver.asic));
    driver.refuseAsic = driver.refuseI2c = false;
    driver.log.clear();
    return S_OK;
}

NTCAP_API void NtSimRefuse(int asic, int refuse)
{
    DsAutoLock lock(&ModuleLock());
    (asic ? driver.refuseAsic : driver.refuseI2c) = refuse != 0;
}

NTCAP_API int NtSimLog(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    return CopyOut(driver.log, out, size);
}

NTCAP_API void NtSimClearLog()
{
    DsAutoLock lock(&ModuleLock());
    driver.log.clear();
}

// The mask wraps the index into the array: 0x106 reads register 0x06.
NTCAP_API int NtSimAsic(int reg)
{
    DsAutoLock lock(&ModuleLock());
    return driver.asic[reg & 0xFF];
}

NTCAP_API int NtSimReg(int address, int reg)
{
    DsAutoLock lock(&ModuleLock());
    BoardRegChip* chip = driver.board ? driver.board->ChipAs<BoardRegChip>((BYTE)address) : nullptr;
    return chip ? chip->Reg((BYTE)reg) : -1;
}

// Goes straight to the chip, past Transfer, so it leaves no log line and ignores refusals. Without
// a board or such a chip it does nothing.
NTCAP_API void NtSimSetReg(int address, int reg, int value)
{
    DsAutoLock lock(&ModuleLock());
    BoardRegChip* chip = driver.board ? driver.board->ChipAs<BoardRegChip>((BYTE)address) : nullptr;
    if (chip)
        chip->SetReg((BYTE)reg, (BYTE)value);
}

// A missing port and one never written both give an empty text and return 1.
NTCAP_API int NtSimPortHistory(int address, char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    std::string text;
    PortChip* port = driver.board ? driver.board->ChipAs<PortChip>((BYTE)address) : nullptr;
    if (port) {
        for (BYTE b : port->History()) {
            char hex[4];
            snprintf(hex, sizeof(hex), "%02X", b);
            text += (text.empty() ? "" : " ") + std::string(hex);
        }
    }
    return CopyOut(text, out, size);
}

NTCAP_API long NtSimTuner()
{
    DsAutoLock lock(&ModuleLock());
    TunerChip* tuner = driver.board ? driver.board->Tuner() : nullptr;
    if (!tuner)
        return -1;
    // Divider 0x1234, control 0x8E and band 0x30 give 0x12348E30.
    return (long)(((DWORD)tuner->Divider() << 16) | ((DWORD)tuner->ControlByte() << 8) | tuner->BandByte());
}

NTCAP_API void NtSimPressKey(int code)
{
    DsAutoLock lock(&ModuleLock());
    if (driver.board)
        driver.board->PressKey((BYTE)code);
}
