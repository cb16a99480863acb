/*
 * Plays a USB capture bridge in memory: one bridge state sits between a filter, which the program
 * under test drives with Set and Get, and exported functions, through which a test prepares and
 * inspects that same state. Set passes its word to Word, which works on the board's I2C bus or
 * prepares an answer, and Get hands out the prepared answer, so a query has to be Set before its
 * result can be fetched. The state belongs to the module and not to a filter, and the module lock
 * guards it. Words are refused while no board is in place, which is what SpSimReset provides.
 */
#include <initguid.h>

#define SPCAP_BUILD
#include "spcap_standin.h"

#include "backends/spca505/spctl.h"
#include "boardkit.h"
#include "card/board.h"
#include "dsbase/dsbase.h"
#include "pincategory.h"

#include <stdio.h>
#include <vfwmsgs.h>

#include <string>

// Because initguid.h is included first, DEFINE_GUID defines the GUID here instead of only
// declaring it.
DEFINE_GUID(CLSID_SpTestCapture, 0x5a0e3c71, 0x8b24, 0x4d19, 0xa6, 0x3e, 0x27, 0xc1, 0x94, 0x0b, 0x6d, 0x58);

namespace
{

// The static is constructed on first use, whichever entry point comes first. It is separate from a
// filter's own lock_ because the exported functions reach the bridge without a filter.
DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// The bridge behind the driver.
struct BRIDGE {
    CardBoard* board = nullptr;
    int address = -1; // of the next transfer
    // A second byte or a read uses this up, and a new address word drops it.
    int first = -1;   // first byte of a pair, -1 none
    int busyQueries = 0;
    int busyLeft = 0;
    int pending = -1; // the byte of the running read, until the status answers ready
    DWORD data = 0;   // the data byte the bridge holds
    DWORD answer = 0; // to the last query word
    int audio = -1;
    long refused = 0;
    std::string log;
} bridge;

void Log(const char* format, DWORD value)
{
    char line[32];
    snprintf(line, sizeof(line), format, (unsigned long)value);
    bridge.log += line;
    bridge.log += '\n';
}

// With busyQueries at 2, the next two status queries answer busy and the third moves the byte into
// data; until then a data query still gives the previous byte. With 0 the byte is there at once.
void ReadStarted(int byte)
{
    bridge.pending = byte;
    bridge.busyLeft = bridge.busyQueries;
    if (bridge.busyLeft == 0) {
        bridge.data = (DWORD)byte;
        bridge.pending = -1;
    }
}

// One command or query word; false when refused. The caller holds the module lock.
bool Word(DWORD word)
{
    if (!bridge.board)
        return false;
    CardI2cBus& bus = bridge.board->Bus();
    const DWORD low = word & 0xFF;
    // These three forms carry an operand in the low byte, so only the upper 24 bits are compared.
    switch (word & 0xFFFFFF00) {
    case SPCA_I2C_ADDRESS:
        bridge.address = (int)low;
        bridge.first = -1;
        return true;
    case SPCA_I2C_FIRST:
        if (bridge.address < 0)
            return false;
        bridge.first = (int)low;
        return true;
    case SPCA_I2C_SECOND: {
        if (bridge.address < 0 || bridge.first < 0)
            return false;
        const BYTE pair[2] = {(BYTE)bridge.first, (BYTE)low};
        // Bit 0 of an I2C address byte is the read flag, so it is cleared for a write: 0xC3 goes
        // out as 0xC2. The word counts as accepted whatever the chip answers.
        bus.Write((BYTE)(bridge.address & 0xFE), pair, 2);
        bridge.first = -1;
        return true;
    }
    default:
        break;
    }
    if (word == SPCA_I2C_READ) {
        if (bridge.address < 0)
            return false;
        BYTE byte = 0xFF;
        // A first byte with no second one is taken as the register number: address, first and read
        // words give a register read, address and read alone a plain one. A chip that does not
        // answer yields 0xFF, and the read still starts.
        if (bridge.first >= 0) {
            const BYTE reg = (BYTE)bridge.first;
            if (bus.WriteRead((BYTE)(bridge.address & 0xFE), &reg, 1, &byte, 1) != I2C_OK)
                byte = 0xFF;
        } else if (bus.Read((BYTE)(bridge.address | 1), &byte, 1) != I2C_OK) {
            byte = 0xFF;
        }
        bridge.first = -1;
        ReadStarted(byte);
        return true;
    }
    if (word == SPCA_QUERY_STATUS) {
        if (bridge.busyLeft > 0) {
            bridge.busyLeft--;
            bridge.answer = SPCA_STATUS_BUSY;
        } else {
            if (bridge.pending >= 0)
                bridge.data = (DWORD)bridge.pending;
            bridge.pending = -1;
            bridge.answer = 0;
        }
        return true;
    }
    if (word == SPCA_QUERY_DATA) {
        bridge.answer = bridge.data;
        return true;
    }
    // Bits 3 and 4 are left out of the comparison because they carry the input: 0x10 in the low
    // byte gives input 2.
    if ((word & ~0x18u) == SPCA_AUDIO_INPUT) {
        bridge.audio = (int)((word >> 3) & 3);
        return true;
    }
    return false;
}

class SpFilter : public DsFilter, public ISpcaControl
{
  public:
    SpFilter(IUnknown* outer, HRESULT* hr)
        : DsFilter("SpCapture", outer, &lock_, CLSID_SpTestCapture), capture_("SpPin", this, &lock_, hr)
    {
    }
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_ISpcaControl))
            return DsGetInterface(static_cast<ISpcaControl*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &capture_ : nullptr; }

    // ISpcaControl
    STDMETHODIMP Reserved(DWORD, DWORD*) override { return E_NOTIMPL; }
    // Get does not use the answer up; repeating it gives the same value until the bridge state
    // changes.
    STDMETHODIMP Get(DWORD id, DWORD* answer) override
    {
        DsAutoLock lock(&ModuleLock());
        if (id != SPCA_CONTROL_ID || !answer) {
            bridge.refused++;
            return E_INVALIDARG;
        }
        *answer = bridge.answer;
        Log("G %04lX", bridge.answer);
        return S_OK;
    }
    STDMETHODIMP Set(DWORD id, DWORD* word) override
    {
        DsAutoLock lock(&ModuleLock());
        // Evaluated left to right, so a null pointer is not followed and a wrong id does not reach
        // the bridge. A refused word is counted but leaves no log line.
        if (id != SPCA_CONTROL_ID || !word || !Word(*word)) {
            bridge.refused++;
            return E_INVALIDARG;
        }
        Log("S %08lX", *word);
        return S_OK;
    }

  private:
    // Must stay ahead of capture_: members are constructed in this order, and the pin is given
    // this lock's address.
    DsCritSec lock_;
    CategoryCapturePin capture_;
};

DsUnknown* CreateFilter(IUnknown* outer, HRESULT* hr)
{
    SpFilter* filter = new (std::nothrow) SpFilter(outer, hr);
    // Only a failed allocation returns null; a failure inside the constructor shows in hr alone,
    // with the filter still returned.
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

const DsFactoryTemplate kTemplates[] = {
    {L"SunPlus Test Capture", &CLSID_SpTestCapture, CreateFilter, nullptr},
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

SPCAP_API HRESULT SpSimRegister(const char* instance, const char* friendlyName)
{
    // The class comes first, as the device entry refers to it; if that fails, no device is added.
    const HRESULT hr = DllRegisterServer();
    return FAILED(hr) ? hr
                      : RegisterTestDevice(CLSID_SpTestCapture, CLSID_VideoInputDeviceCategory, instance,
                                           friendlyName);
}

SPCAP_API HRESULT SpSimUnregister(const char* instance)
{
    return RegisterTestDevice(CLSID_SpTestCapture, CLSID_VideoInputDeviceCategory, instance, nullptr);
}

SPCAP_API HRESULT SpSimReset(const char* chips)
{
    CardBoard* board = nullptr;
    // The board is built before the lock is taken and the bridge touched, so a chip text that
    // fails leaves the current board and log as they were.
    const HRESULT hr = StandinBoardFromChips(chips, &board);
    if (FAILED(hr))
        return hr;
    DsAutoLock lock(&ModuleLock());
    StandinReplaceBoard(bridge, board);
    return S_OK;
}

SPCAP_API void SpSimBusyQueries(int count)
{
    DsAutoLock lock(&ModuleLock());
    // Takes effect at the next read start; a read already running keeps its own countdown in
    // busyLeft.
    bridge.busyQueries = count < 0 ? 0 : count;
}

SPCAP_API int SpSimLog(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    return StandinCopyText(bridge.log, out, size);
}

SPCAP_API void SpSimClearLog()
{
    DsAutoLock lock(&ModuleLock());
    bridge.log.clear();
}

SPCAP_API long SpSimRefused()
{
    DsAutoLock lock(&ModuleLock());
    return bridge.refused;
}

SPCAP_API int SpSimAudioInput()
{
    DsAutoLock lock(&ModuleLock());
    return bridge.audio;
}

SPCAP_API long SpSimChip(int address, int reg)
{
    DsAutoLock lock(&ModuleLock());
    return StandinChipPeek(bridge.board, address, reg);
}

SPCAP_API long SpSimTuner()
{
    DsAutoLock lock(&ModuleLock());
    return StandinTunerWord(bridge.board);
}

SPCAP_API void SpSimPressKey(int code)
{
    DsAutoLock lock(&ModuleLock());
    if (bridge.board)
        bridge.board->PressKey((BYTE)code);
}
