/*
 * Plays a capture driver behind a DirectShow filter. A Brightness of RING in Bt878Filter::Set
 * calls Ring, which reads a command and its parameter from the registry, lets Command act on the
 * simulated board or the driver's state, and writes the status back before Set returns. The
 * filters and the exported Bt878Sim functions share the one driver object under ModuleLock.
 * Bt878SimReset has to supply a board first, since until then a ring answers 0xFFFFFFFF.
 */
#include <initguid.h>

#define BT878CAP_BUILD
#include "bt878cap_standin.h"

#include "boardkit.h"
#include "dsbase/dsbase.h"
#include "pincategory.h"

#include <stdio.h>
#include <string.h>
#include <vfwmsgs.h>

#include <map>
#include <string>

// With initguid.h included first, DEFINE_GUID defines the GUID here instead of only declaring it.
DEFINE_GUID(CLSID_Bt878TestCapture, 0x5a0e93c2, 0x41d7, 0x4b8e, 0x8c, 0x1f, 0x2d, 0x6b, 0x70, 0x93, 0xa4,
            0x15);

namespace
{

const char kChannelKey[] = "SOFTWARE\\Morvane\\WDMTV";
enum { RING = 4987, TUNER = 0xC0, FM_CONTROL = 0x88A5, CARRIER_LIMIT_KHZ = 50000 };

// A function-local static, so the lock is built on first use and does not depend on the order in
// which globals are constructed.
DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// The driver: the board it runs and what the commands set.
struct DRIVER {
    CardBoard* board = nullptr;
    std::map<std::string, long> state;
    DWORD inputs = 0;
    int procAmp = 1;
    std::string log;
} driver;

// A missing key, a missing value and a value of another type all read as 0, so the caller cannot
// tell them from a stored 0. The size passed in limits the read to four bytes; longer data makes
// the query fail.
DWORD ReadValue(const char* name)
{
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kChannelKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

void WriteStatus(DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kChannelKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "TVstatus", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(key);
}

// Four bytes to the tuner (divider, control byte, band byte), then its status byte; 0xFF when it does not
// answer.
DWORD Tune(DWORD divider, DWORD control)
{
    CardI2cBus& bus = driver.board->Bus();
    const BYTE bytes[4] = {(BYTE)(divider >> 8), (BYTE)divider, (BYTE)(control >> 8), (BYTE)control};
    // TUNER is the write address. The first byte that is not acknowledged ends the loop, and Stop
    // is sent in either case so that the bus is released.
    bool ok = bus.Start(TUNER) == I2C_OK;
    for (int i = 0; ok && i < 4; i++)
        ok = bus.WriteByte(bytes[i]) == I2C_OK;
    bus.Stop();
    return ok ? 0 : 0xFF;
}

DWORD TunerStatus()
{
    CardI2cBus& bus = driver.board->Bus();
    DWORD status = 0xFF;
    // The low address bit set asks for a read: 0xC1 for the tuner at 0xC0.
    if (bus.Start(TUNER | 1) == I2C_OK)
        status = bus.ReadByte();
    bus.Stop();
    return status;
}

// Runs under the lock Ring holds and needs driver.board, which Ring checks. Reading an unset name
// through s[...] adds it with 0, after which Bt878SimState returns 0 for it instead of -1.
DWORD Command(DWORD cmd, DWORD param)
{
    std::map<std::string, long>& s = driver.state;
    switch (cmd) {
    case 0x01:
        s["source"] = (long)param;
        return 0;
    case 0x10:
        s["audio"] = (long)param;
        return 0;
    case 0x12:
        s["mode"] = (long)param;
        return 0;
    case 0x13:
        s["gpoe"] = (long)(param & 0xFFFFFF);
        return 0;
    case 0x14:
        s["gpio"] = (long)(param & 0xFFFFFF);
        return 0;
    case 0x16:
        // Values below any FM frequency are the carrier the frequencies are tuned with.
        if (param < CARRIER_LIMIT_KHZ) {
            s["carrier"] = (long)param;
            return 0;
        }
        // The divider counts 50 kHz steps of frequency plus carrier: 100000 with the carrier at
        // 10700 gives 110700 / 50 = 2214, or 0x8A6, so Tune sends 08 A6 88 A5.
        return Tune((param + (DWORD)s["carrier"]) / 50, FM_CONTROL) == 0 ? TunerStatus() : 0xFF;
    case 0x18:
        // Here the caller supplies all four bytes, the divider in the upper half: 0x08A688A5 tunes
        // the same as the example above.
        return Tune(param >> 16, param & 0xFFFF) == 0 ? TunerStatus() : 0xFF;
    case 0x20:
        return 1;
    case 0x811: {
        const BYTE code = driver.board->RemoteCode(true);
        // 0xFF from the board means no key and becomes 0. Bit 0x40 marks a real code, so that even
        // key 0 (0x40) differs from no key.
        return code == 0xFF ? 0 : 0x40 | code;
    }
    case 0x812: {
        CARD_SOUND sound = CARD_SOUND_MONO;
        if (!driver.board->TunedSound(&sound))
            return 0;
        return sound == CARD_SOUND_STEREO ? 2 : sound == CARD_SOUND_DUAL ? 4 : 0;
    }
    case 0x813:
        return (DWORD)s["gpoe"];
    case 0x814: {
        // Lines enabled as outputs read back what was written, the others the input levels: gpoe
        // 0x0F, gpio 0x05 and inputs 0xF0 give 0xF5.
        const DWORD enable = (DWORD)s["gpoe"];
        return ((DWORD)s["gpio"] & enable) | (driver.inputs & ~enable);
    }
    case 0x816:
        return TunerStatus();
    default:
        return 0xFFFFFFFF;
    }
}

void Ring()
{
    // Held from the read to the log line, so that rings from two threads cannot mix their
    // commands, statuses or log entries.
    DsAutoLock lock(&ModuleLock());
    const DWORD cmd = ReadValue("TVcmd"), param = ReadValue("TVparam");
    const DWORD status = driver.board ? Command(cmd, param) : 0xFFFFFFFF;
    WriteStatus(status);
    char line[64];
    snprintf(line, sizeof(line), "%X %X = %X\n", (unsigned)cmd, (unsigned)param, (unsigned)status);
    driver.log += line;
}

class Bt878Filter : public DsFilter, public IAMVideoProcAmp
{
  public:
    Bt878Filter(IUnknown* outer, HRESULT* hr)
        : DsFilter("Bt878Filter", outer, &lock_, CLSID_Bt878TestCapture),
          capture_("Bt878Capture", this, &lock_, hr)
    {
        DsAutoLock lock(&ModuleLock());
        // Copied once per filter, so a later Bt878SimReset changes only the filters created after
        // it.
        procAmp_ = driver.procAmp;
        for (long& v : values_)
            v = 128;
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // With procAmp_ at 0 the request falls through to the base class, although the object
        // still has the interface in its C++ type.
        if (IsEqualIID(riid, IID_IAMVideoProcAmp) && procAmp_)
            return DsGetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &capture_ : nullptr; }

    STDMETHODIMP GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* def, LONG* caps) override
    {
        if (property < 0 || property > VideoProcAmp_Saturation)
            return E_PROP_ID_UNSUPPORTED;
        if (!min || !max || !step || !def || !caps)
            return E_POINTER;
        *min = 0;
        *max = 255;
        *step = 1;
        *def = 128;
        *caps = VideoProcAmp_Flags_Manual;
        return S_OK;
    }
    STDMETHODIMP Set(LONG property, LONG value, LONG) override
    {
        // Brightness to Saturation are 0 to 3 and index values_ directly, so this check must come
        // before any access to the array.
        if (property < 0 || property > VideoProcAmp_Saturation)
            return E_PROP_ID_UNSUPPORTED;
        // Must precede the range check, which would refuse 4987. The stored brightness stays as it
        // was, and on any other property the same value gives E_INVALIDARG.
        if (property == VideoProcAmp_Brightness && value == RING) {
            Ring();
            return S_OK;
        }
        if (value < 0 || value > 255)
            return E_INVALIDARG;
        values_[property] = value;
        // Only brightness is mirrored into the shared state, where Bt878SimState can find it; the
        // other properties stay in this filter.
        if (property == VideoProcAmp_Brightness) {
            DsAutoLock lock(&ModuleLock());
            driver.state["brightness"] = value;
        }
        return S_OK;
    }
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override
    {
        if (property < 0 || property > VideoProcAmp_Saturation)
            return E_PROP_ID_UNSUPPORTED;
        if (!value || !flags)
            return E_POINTER;
        *value = values_[property];
        *flags = VideoProcAmp_Flags_Manual;
        return S_OK;
    }

  private:
    // Declared before capture_, which is given its address: members are built in this order and
    // destroyed in reverse.
    DsCritSec lock_;
    CategoryCapturePin capture_;
    int procAmp_;
    long values_[VideoProcAmp_Saturation + 1];
};

DsUnknown* CreateFilter(IUnknown* outer, HRESULT* hr)
{
    // hr is set here only when the allocation fails; the constructor passes hr to the pin for its
    // own result.
    Bt878Filter* filter = new (std::nothrow) Bt878Filter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

const DsFactoryTemplate kTemplates[] = {
    {L"Bt878 Test Capture", &CLSID_Bt878TestCapture, CreateFilter, nullptr},
};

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

BT878CAP_API HRESULT Bt878SimRegister(const char* instance, const char* friendlyName)
{
    // The class is registered before the device that names its CLSID, and a failure here leaves
    // the device unregistered.
    const HRESULT hr = DllRegisterServer();
    return FAILED(hr) ? hr
                      : RegisterTestDevice(CLSID_Bt878TestCapture, CLSID_VideoInputDeviceCategory, instance,
                                           friendlyName);
}

BT878CAP_API HRESULT Bt878SimUnregister(const char* instance)
{
    // The null friendly name asks for removal; the class registration itself stays.
    return RegisterTestDevice(CLSID_Bt878TestCapture, CLSID_VideoInputDeviceCategory, instance, nullptr);
}

BT878CAP_API HRESULT Bt878SimReset(const char* chips, DWORD gpioInputs, int procAmp)
{
    CardBoard* board = nullptr;
    // The new board is made before the lock is taken and before anything is changed, so a failure
    // leaves the old board, state and log in place.
    const HRESULT hr = StandinBoardFromChips(chips, &board);
    if (FAILED(hr))
        return hr;
    DsAutoLock lock(&ModuleLock());
    if (driver.board)
        driver.board->Release();
    driver.board = board;
    driver.state.clear();
    // The one name set after a reset, so FM tuning works before a command 0x16 below
    // CARRIER_LIMIT_KHZ sets another carrier. The other names give -1 until they are used.
    driver.state["carrier"] = 10700;
    driver.inputs = gpioInputs & 0xFFFFFF;
    driver.procAmp = procAmp;
    driver.log.clear();
    return S_OK;
}

BT878CAP_API int Bt878SimLog(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    return StandinCopyText(driver.log, out, size);
}

BT878CAP_API void Bt878SimClearLog()
{
    DsAutoLock lock(&ModuleLock());
    driver.log.clear();
}

BT878CAP_API long Bt878SimState(const char* name)
{
    DsAutoLock lock(&ModuleLock());
    auto it = driver.state.find(name);
    return it == driver.state.end() ? -1 : it->second;
}

BT878CAP_API long Bt878SimTuner()
{
    DsAutoLock lock(&ModuleLock());
    return StandinTunerWord(driver.board);
}

BT878CAP_API void Bt878SimPressKey(int code)
{
    DsAutoLock lock(&ModuleLock());
    if (driver.board)
        driver.board->PressKey((BYTE)code);
}
