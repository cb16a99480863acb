/*
 * Plays a capture card's driver as five DirectShow filter classes. Property requests to
 * CaptureFilter go to Property, which checks the buffers, works the simulated board's I2C bus or
 * the GPIO lanes, and logs what it accepts; malformed or out-of-order requests are counted as
 * refused. The crossbar, tuner and TV audio filters have no pins and mainly log the calls made to
 * them. All of this shares one card object with the exported Cx880Sim functions, under ModuleLock.
 * Cx880SimReset has to supply a board before Property accepts anything.
 */
#include <initguid.h>

#define CX880CAP_BUILD
#include "cx880cap_standin.h"

#include "backends/cx2388x/cx880prop.h"
#include "card/board.h"
#include "dsbase/dsbase.h"
#include "pincategory.h"
#include "boardkit.h"
#include "remotelines.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <vfwmsgs.h>

#include <string>

// The five class IDs differ only in the last digit of the first field, 0 to 4. initguid.h has to
// come first for them to be defined here.
DEFINE_GUID(CLSID_Cx880TestCapture, 0x7c1d52a0, 0x6e31, 0x4f0a, 0x9d, 0x42, 0x13, 0x8b, 0x5e, 0x60, 0xc7,
            0x21);
DEFINE_GUID(CLSID_Cx880TestCrossbar, 0x7c1d52a1, 0x6e31, 0x4f0a, 0x9d, 0x42, 0x13, 0x8b, 0x5e, 0x60, 0xc7,
            0x21);
DEFINE_GUID(CLSID_Cx880TestTuner, 0x7c1d52a2, 0x6e31, 0x4f0a, 0x9d, 0x42, 0x13, 0x8b, 0x5e, 0x60, 0xc7, 0x21);
DEFINE_GUID(CLSID_Cx880TestTvAudio, 0x7c1d52a3, 0x6e31, 0x4f0a, 0x9d, 0x42, 0x13, 0x8b, 0x5e, 0x60, 0xc7,
            0x21);
DEFINE_GUID(CLSID_Cx880TestBare, 0x7c1d52a4, 0x6e31, 0x4f0a, 0x9d, 0x42, 0x13, 0x8b, 0x5e, 0x60, 0xc7, 0x21);

namespace
{

// Guards card. Being a function-local static, it is built on first use, whichever filter or
// exported function comes first.
DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// The card behind the driver.
struct CARD {
    CardBoard* board = nullptr;
    GpioRemoteLines remote;
    // Levels of the 24 input lines; lane n takes bits 8n to 8n+7.
    DWORD inputs = 0;
    DWORD gpioEnable = 0;
    // Kept per lane: the output levels, and below them the mask of lines that the lane drives.
    DWORD laneData[CX880_GPIO_LANES] = {};
    DWORD laneEnable[CX880_GPIO_LANES] = {};
    // The last 16-bit value written to each lane as Cx880SimLane reports it, enable mask in the
    // high byte; -1 tells an unwritten lane from one written with 0.
    long laneWritten[CX880_GPIO_LANES] = {-1, -1, -1};
    // Holds the chip address with the read bit cleared. A read is accepted only for this chip, and
    // -1 matches none.
    int i2cAddress = -1;   // from the address phase
    DWORD regPrepared = 0; // the register read prepared: 1 after the first step, 3 after the second
    DWORD regAddress = 0;
    // Counts requests that reached the switch in Property and were turned down; those made without
    // a board are not included.
    long refused = 0;
    std::string log;
} card;

// Shared by Log and Logged, which differ only in who takes the lock. It must be held here, since
// the text goes into card.log.
void LogArgs(const char* format, va_list args)
{
    char line[160];
    _vsnprintf(line, sizeof(line) - 2, format, args);
    // _vsnprintf writes no terminator when the text fills its limit, so one is set by hand; longer
    // lines are cut to 158 characters.
    line[sizeof(line) - 2] = 0;
    card.log += line;
    card.log += '\n';
}

// A line of the log; the caller holds the module lock.
void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogArgs(format, args);
    va_end(args);
}

// Turns a register address into a lane index, or -1 for any address that is not a GPIO lane.
// Property refuses the latter, so no other register can be reached.
int Lane(DWORD address)
{
    for (int lane = 0; lane < (int)CX880_GPIO_LANES; lane++)
        if (address == CX880_GPIO_LANE0 + CX880_GPIO_LANE_STEP * (DWORD)lane)
            return lane;
    return -1;
}

// What the lane's lines carry: the written data where the lane enables outputs, the inputs elsewhere.
DWORD LaneRead(int lane)
{
    card.remote.Take(card.board);
    // Shifts the lane's eight lines down to the low byte: lane 1 sees bits 8 to 15.
    const DWORD inputs = (card.remote.Levels(card.inputs) >> (8 * lane)) & 0xFF;
    const DWORD enable = card.laneEnable[lane];
    // With data 0xA5, enable 0xF0 and inputs 0x3C this gives 0xA0 | 0x0C = 0xAC.
    return (card.laneData[lane] & enable) | (inputs & ~enable);
}

void LaneWrite(int lane, DWORD value)
{
    // The remote lines are told of the change as whole words over all lanes, so the word before
    // must be collected ahead of the update. Both words hold the written data, not masked by the
    // enables.
    DWORD before = 0, after = 0;
    for (int n = 0; n < (int)CX880_GPIO_LANES; n++)
        before |= card.laneData[n] << (8 * n);
    card.laneEnable[lane] = (value >> 8) & 0xFF;
    card.laneData[lane] = value & 0xFF;
    card.laneWritten[lane] = (long)(value & 0xFFFF);
    for (int n = 0; n < (int)CX880_GPIO_LANES; n++)
        after |= card.laneData[n] << (8 * n);
    card.remote.OutputsWritten(before, after);
}

// One I2C operation; status 0 done, 1 when the chip did not answer.
DWORD I2c(DWORD command, CX880_I2C_PAYLOAD* p)
{
    // Needs a board, which Property has checked. Command codes that are not known return
    // 0xFFFFFFFF, which Property turns into a refusal rather than a status.
    CardI2cBus& bus = card.board->Bus();
    switch (command) {
    case CX880_I2C_ADDRESS:
        // Only remembers the chip; nothing goes over the bus, so an absent chip shows up in the
        // read that follows. The address stays valid afterwards, so several reads may follow one
        // address phase.
        card.i2cAddress = p->address & 0xFE;
        return 0;
    case CX880_I2C_READ: {
        if (card.i2cAddress != (p->address & 0xFE))
            return 1; // no address phase for this chip
        const bool ok = bus.Start((BYTE)(p->address | 1)) == I2C_OK;
        // A chip that does not answer leaves 0xFF in the data byte along with status 1.
        p->data0 = ok ? bus.ReadByte() : 0xFF;
        bus.Stop();
        return ok ? 0 : 1;
    }
    case CX880_I2C_WRITE1:
    case CX880_I2C_WRITE2: {
        // The && ends the transfer at the first byte not acknowledged, while Stop below is sent
        // either way. WRITE2 differs from WRITE1 only in sending data1 as well.
        bool ok = bus.Start((BYTE)(p->address & 0xFE)) == I2C_OK && bus.WriteByte(p->data0) == I2C_OK;
        if (ok && command == CX880_I2C_WRITE2)
            ok = bus.WriteByte(p->data1) == I2C_OK;
        bus.Stop();
        return ok ? 0 : 1;
    }
    default:
        return 0xFFFFFFFF;
    }
}

template <class Payload>
bool WellFormed(const void* instance, DWORD instanceSize, const BYTE* data, DWORD dataSize)
{
    // The data buffer must be a zeroed header followed by a payload, and the instance buffer must
    // repeat that payload byte for byte. The size tests come first in the && chain, so that memcmp
    // does not read past a short buffer.
    static const BYTE kZero[CX880_HEADER_BYTES] = {};
    return instance && data && instanceSize == sizeof(Payload) &&
           dataSize == CX880_HEADER_BYTES + sizeof(Payload) && memcmp(data, kZero, CX880_HEADER_BYTES) == 0 &&
           memcmp(instance, data + CX880_HEADER_BYTES, sizeof(Payload)) == 0;
}

// A request of the driver's set: true when taken (fields returned in the buffer), false when refused.
bool Property(DWORD id, bool get, const void* instance, DWORD instanceSize, BYTE* data, DWORD dataSize)
{
    // Held for the whole request, so that the steps of one request, its log line and the count
    // stay together.
    DsAutoLock lock(&ModuleLock());
    if (!card.board)
        return false;
    // In each case, break leads to the refusal count at the end and return true skips it.
    switch (id) {
    case CX880_PROP_GPIO: {
        if (!WellFormed<CX880_GPIO_PAYLOAD>(instance, instanceSize, data, dataSize))
            break;
        auto* p = reinterpret_cast<CX880_GPIO_PAYLOAD*>(data + CX880_HEADER_BYTES);
        // The enable command can only be set; reading it back or sending another command is
        // refused.
        if (get || p->command != CX880_GPIO_ENABLE)
            break;
        card.gpioEnable = p->value;
        p->status = 0;
        Log("gpio %X %X", (unsigned)p->command, (unsigned)p->value);
        return true;
    }
    case CX880_PROP_I2C: {
        if (!WellFormed<CX880_I2C_PAYLOAD>(instance, instanceSize, data, dataSize))
            break;
        auto* p = reinterpret_cast<CX880_I2C_PAYLOAD*>(data + CX880_HEADER_BYTES);
        // The direction has to fit the command: reads come through Get, the address phase and the
        // writes through Set.
        if (get != (p->command == CX880_I2C_READ))
            break;
        const DWORD status = I2c(p->command, p);
        if (status == 0xFFFFFFFF)
            break;
        // A chip that does not answer is still an accepted request: the caller gets success from
        // Set or Get and must look at status, which is 1 then.
        p->status = status;
        // Logged after the operation, so for a read data0 is the byte that came back.
        Log("i2c %X %02X %02X %02X = %X", (unsigned)p->command, p->address, p->data0, p->data1,
            (unsigned)status);
        return true;
    }
    case CX880_PROP_REGISTER: {
        if (!WellFormed<CX880_REG_PAYLOAD>(instance, instanceSize, data, dataSize))
            break;
        auto* p = reinterpret_cast<CX880_REG_PAYLOAD*>(data + CX880_HEADER_BYTES);
        const int lane = Lane(p->address);
        if (lane < 0)
            break;
        // A register read takes three requests for the same address: Set with PREPARE_A, Set with
        // PREPARE_B, then Get with READ. regPrepared goes 0, 1, 3 and back to 0. PREPARE_A may
        // restart the sequence at any point, and a step out of order is refused without changing
        // the state.
        if (!get && p->command == CX880_REG_PREPARE_A) {
            card.regPrepared = 1;
            card.regAddress = p->address;
        } else if (!get && p->command == CX880_REG_PREPARE_B && card.regPrepared == 1 &&
                   card.regAddress == p->address) {
            card.regPrepared = 3;
        } else if (get && p->command == CX880_REG_READ && card.regPrepared == 3 &&
                   card.regAddress == p->address) {
            // Used up by the read, so the next read has to prepare again.
            card.regPrepared = 0;
            p->value = LaneRead(lane);
        } else if (!get && p->command == CX880_REG_WRITE) {
            // A write needs no preparation and leaves a prepared read pending.
            LaneWrite(lane, p->value);
        } else {
            break;
        }
        // Reached by all four accepted steps; after a read the value is the one just taken from
        // the lane.
        Log("reg %X %X %X", (unsigned)p->command, (unsigned)p->address, (unsigned)p->value);
        return true;
    }
    default:
        break;
    }
    // Every break in the switch ends here, as does an unknown property id.
    card.refused++;
    return false;
}

// The capture device, with the driver's property set and ordinary picture controls. Both
// interfaces have methods named Set and Get, told apart by their parameters.
class CaptureFilter : public DsFilter, public IKsPropertySet, public IAMVideoProcAmp
{
  public:
    // props false makes the bare variant: it reports the other class ID and does not hand out
    // IKsPropertySet. hr goes to the pin, which reports its own failure through it.
    CaptureFilter(IUnknown* outer, HRESULT* hr, bool props = true)
        : DsFilter("Cx880Capture", outer, &lock_, props ? CLSID_Cx880TestCapture : CLSID_Cx880TestBare),
          capture_("Cx880Pin", this, &lock_, hr), props_(props)
    {
        for (long& v : values_)
            v = 128;
    }
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Without props_ the request falls through to the base class, so a caller finds no
        // property set even though the C++ object implements it.
        if (IsEqualIID(riid, IID_IKsPropertySet) && props_)
            return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMVideoProcAmp))
            return DsGetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &capture_ : nullptr; }

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD size) override
    {
        if (!IsEqualGUID(set, CX880_PROPSET))
            return E_PROP_SET_UNSUPPORTED;
        // The caller sees one error for a refused request, whether the board is absent, the
        // buffers are malformed or a step is out of order; Cx880SimRefused helps to tell these
        // apart.
        return Property(id, false, instance, instanceSize, static_cast<BYTE*>(data), size) ? S_OK
                                                                                           : E_INVALIDARG;
    }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size,
                     DWORD* returned) override
    {
        if (!IsEqualGUID(set, CX880_PROPSET))
            return E_PROP_SET_UNSUPPORTED;
        if (!Property(id, true, instance, instanceSize, static_cast<BYTE*>(data), size))
            return E_INVALIDARG;
        // The payload was filled in place in the caller's buffer, so the size returned is the full
        // size passed in.
        if (returned)
            *returned = size;
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD, DWORD* support) override
    {
        if (!IsEqualGUID(set, CX880_PROPSET))
            return E_PROP_SET_UNSUPPORTED;
        // Answers get and set for any id of the set without looking at it; whether a request is
        // accepted is decided only when it is made.
        if (support)
            *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return S_OK;
    }

    // IAMVideoProcAmp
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
        // Both checks come before values_ is indexed. Unlike GetRange and Get, a property outside
        // the range gives E_INVALIDARG here. The value stays in this filter, neither logged nor
        // put into card.
        if (property < 0 || property > VideoProcAmp_Saturation || value < 0 || value > 255)
            return E_INVALIDARG;
        values_[property] = value;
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
    // Must stay ahead of capture_, which is given its address and has to be destroyed first.
    DsCritSec lock_;
    CategoryCapturePin capture_;
    bool props_;
    long values_[VideoProcAmp_Saturation + 1];
};

// A class of its own because Create calls constructors with outer and hr only and so cannot pass
// props.
class BareCaptureFilter : public CaptureFilter
{
  public:
    BareCaptureFilter(IUnknown* outer, HRESULT* hr) : CaptureFilter(outer, hr, false) {}
};

// A filter without pins that logs the calls of one interface.
class PinlessFilter : public DsFilter
{
  public:
    PinlessFilter(const char* name, IUnknown* outer, const CLSID& clsid)
        : DsFilter(name, outer, &lock_, clsid)
    {
    }
    int GetPinCount() override { return 0; }
    DsPin* GetPin(int) override { return nullptr; }

  protected:
    // Protected and held here so that each derived filter has its own lock; the log is guarded by
    // ModuleLock instead.
    DsCritSec lock_;
};

// A line of the log from a filter call.
void Logged(const char* format, ...)
{
    // Filter calls arrive without the module lock, so it is taken here. Code that already holds
    // it, such as Property, uses Log.
    DsAutoLock lock(&ModuleLock());
    va_list args;
    va_start(args, format);
    LogArgs(format, args);
    va_end(args);
}

// Reports a crossbar of fixed size and logs the routes asked for, but does not keep them, which is
// why get_IsRoutedTo is not implemented.
class CrossbarFilter : public PinlessFilter, public IAMCrossbar
{
  public:
    CrossbarFilter(IUnknown* outer, HRESULT*) : PinlessFilter("Cx880Crossbar", outer, CLSID_Cx880TestCrossbar)
    {
    }
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The cast picks the IAMCrossbar base explicitly, so that the pointer returned has that
        // interface's method table.
        if (IsEqualIID(riid, IID_IAMCrossbar))
            return DsGetInterface(static_cast<IAMCrossbar*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP get_PinCounts(LONG* outputs, LONG* inputs) override
    {
        if (!outputs || !inputs)
            return E_POINTER;
        *outputs = 2;
        *inputs = 5;
        return S_OK;
    }
    // Every pair is said to be possible, and Route checks no range either, so the log shows the
    // numbers just as the caller sent them.
    STDMETHODIMP CanRoute(LONG, LONG) override { return S_OK; }
    STDMETHODIMP Route(LONG output, LONG input) override
    {
        Logged("crossbar Route(%ld,%ld)", output, input);
        return S_OK;
    }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CrossbarPinInfo(BOOL, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
};

// Logs the three setters for channel, mode and input type; the values are not stored and the
// simulated board is not tuned. The remaining methods return E_NOTIMPL and leave no log line.
class TunerFilter : public PinlessFilter, public IAMTVTuner
{
  public:
    TunerFilter(IUnknown* outer, HRESULT*) : PinlessFilter("Cx880Tuner", outer, CLSID_Cx880TestTuner) {}
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // IAMTVTuner derives from IAMTuner, so one pointer serves both requests.
        if (IsEqualIID(riid, IID_IAMTVTuner) || IsEqualIID(riid, IID_IAMTuner))
            return DsGetInterface(static_cast<IAMTVTuner*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP put_Channel(LONG channel, LONG video, LONG audio) override
    {
        Logged("tuner put_Channel(%ld,%ld,%ld)", channel, video, audio);
        return S_OK;
    }
    STDMETHODIMP put_Mode(AMTunerModeType mode) override
    {
        Logged("tuner put_Mode(%d)", (int)mode);
        return S_OK;
    }
    STDMETHODIMP put_InputType(LONG index, TunerInputType type) override
    {
        Logged("tuner put_InputType(%ld,%d)", index, (int)type);
        return S_OK;
    }
    STDMETHODIMP get_Channel(LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ChannelMinMax(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CountryCode(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CountryCode(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TuningSpace(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_TuningSpace(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Logon(HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP Logout() override { return E_NOTIMPL; }
    STDMETHODIMP SignalPresent(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Mode(AMTunerModeType*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailableModes(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }
    STDMETHODIMP get_AvailableTVFormats(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TVFormat(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP AutoTune(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP StoreAutoTune() override { return E_NOTIMPL; }
    STDMETHODIMP get_NumInputConnections(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_InputType(LONG, TunerInputType*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ConnectInput(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectInput(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoFrequency(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_AudioFrequency(LONG*) override { return E_NOTIMPL; }
};

// Unlike the crossbar and the tuner, it remembers what was put, so get_TVAudioMode returns the
// last mode set on this filter object.
class TvAudioFilter : public PinlessFilter, public IAMTVAudio
{
  public:
    TvAudioFilter(IUnknown* outer, HRESULT*) : PinlessFilter("Cx880TvAudio", outer, CLSID_Cx880TestTvAudio) {}
    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IAMTVAudio))
            return DsGetInterface(static_cast<IAMTVAudio*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetHardwareSupportedTVAudioModes(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailableTVAudioModes(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TVAudioMode(LONG* mode) override
    {
        // Checked before logging, so a call with a null pointer leaves no line.
        if (!mode)
            return E_POINTER;
        Logged("tvaudio get_TVAudioMode");
        *mode = mode_;
        return S_OK;
    }
    STDMETHODIMP put_TVAudioMode(LONG mode) override
    {
        Logged("tvaudio put_TVAudioMode(%ld)", mode);
        mode_ = mode;
        return S_OK;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

  private:
    // Mono (AMTVAUDIO_MODE_MONO) until a mode is put.
    LONG mode_ = 1;
};

// T needs a constructor that can be called with outer and hr; CaptureFilter fits because its third
// parameter has a default. A failure inside the constructor comes back in hr with the object still
// returned.
template <class T> DsUnknown* Create(IUnknown* outer, HRESULT* hr)
{
    T* filter = new (std::nothrow) T(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

const DsFactoryTemplate kTemplates[] = {
    {L"CX2388x Test Capture", &CLSID_Cx880TestCapture, Create<CaptureFilter>, nullptr},
    {L"CX2388x Test Crossbar", &CLSID_Cx880TestCrossbar, Create<CrossbarFilter>, nullptr},
    {L"CX2388x Test Tuner", &CLSID_Cx880TestTuner, Create<TunerFilter>, nullptr},
    {L"CX2388x Test TV Audio", &CLSID_Cx880TestTvAudio, Create<TvAudioFilter>, nullptr},
    {L"CX2388x Test Bare Capture", &CLSID_Cx880TestBare, Create<BareCaptureFilter>, nullptr},
};

// Pairs a filter class with the device category it is listed under. The index into kKinds is the
// kind number that callers of Cx880SimRegister pass, so reordering the rows changes what those
// numbers mean.
struct KIND {
    const CLSID* clsid;
    const GUID* category;
};
const KIND kKinds[] = {
    {&CLSID_Cx880TestCapture, &CLSID_VideoInputDeviceCategory},
    {&CLSID_Cx880TestCrossbar, &AM_KSCATEGORY_CROSSBAR},
    {&CLSID_Cx880TestTuner, &AM_KSCATEGORY_TVTUNER},
    {&CLSID_Cx880TestTvAudio, &AM_KSCATEGORY_TVAUDIO},
    {&CLSID_Cx880TestBare, &CLSID_VideoInputDeviceCategory},
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE; // the tests hold the card across loads of the library
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

// A null friendly name is refused because that is how Cx880SimUnregister asks RegisterTestDevice
// for a removal. The classes are registered first, and a failure there leaves the device out.
CX880CAP_API HRESULT Cx880SimRegister(int kind, const char* instance, const char* friendlyName)
{
    if (kind < 0 || kind >= (int)ARRAYSIZE(kKinds) || !friendlyName)
        return E_INVALIDARG;
    const HRESULT hr = DllRegisterServer();
    return FAILED(hr)
               ? hr
               : RegisterTestDevice(*kKinds[kind].clsid, *kKinds[kind].category, instance, friendlyName);
}

CX880CAP_API HRESULT Cx880SimUnregister(int kind, const char* instance)
{
    if (kind < 0 || kind >= (int)ARRAYSIZE(kKinds))
        return E_INVALIDARG;
    // Removes only the device entry of this kind; the class registrations stay, since other kinds
    // may still use them.
    return RegisterTestDevice(*kKinds[kind].clsid, *kKinds[kind].category, instance, nullptr);
}

// The board is built before the lock is taken, so a failure returns with the current card
// untouched. Only after that do the new board, the remote's lines and the input levels go in,
// together under the lock.
CX880CAP_API HRESULT Cx880SimReset(const char* iniPath)
{
    BOARD_DESC desc;
    BoardLoad(iniPath, "Board", &desc);
    CardBoard* board = nullptr;
    const HRESULT hr = StandinBoardCreate(desc, &board);
    if (FAILED(hr))
        return hr;
    DsAutoLock lock(&ModuleLock());
    StandinReplaceBoard(card, board);
    card.remote.Load(iniPath, "Gpio");
    const std::vector<int> inputs = IniNumbers(iniPath, "Gpio", "Inputs");
    // Only the first number counts, cut to 24 lines; with no number the lines all read low.
    card.inputs = inputs.empty() ? 0 : (DWORD)inputs[0] & 0xFFFFFF;
    return S_OK;
}

CX880CAP_API int Cx880SimLog(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    return StandinCopyText(card.log, out, size);
}

CX880CAP_API void Cx880SimClearLog()
{
    DsAutoLock lock(&ModuleLock());
    card.log.clear();
}

CX880CAP_API long Cx880SimRefused()
{
    DsAutoLock lock(&ModuleLock());
    return card.refused;
}

// Gives -1 both for a lane index out of range and for a lane not written yet.
CX880CAP_API long Cx880SimLane(int lane)
{
    DsAutoLock lock(&ModuleLock());
    return lane >= 0 && lane < (int)CX880_GPIO_LANES ? card.laneWritten[lane] : -1;
}

CX880CAP_API long Cx880SimGpioEnable()
{
    DsAutoLock lock(&ModuleLock());
    return (long)card.gpioEnable;
}

CX880CAP_API long Cx880SimChip(int address, int reg)
{
    DsAutoLock lock(&ModuleLock());
    return StandinChipPeek(card.board, address, reg);
}

CX880CAP_API long Cx880SimTuner()
{
    DsAutoLock lock(&ModuleLock());
    return StandinTunerWord(card.board);
}

// Only the low byte of the code reaches the board, and without a board the key is dropped.
CX880CAP_API void Cx880SimPressKey(int code)
{
    DsAutoLock lock(&ModuleLock());
    if (card.board)
        card.board->PressKey((BYTE)code);
}

// Replaces all 24 levels at once. The next LaneRead sees them, but only on lines that are not
// enabled as outputs.
CX880CAP_API void Cx880SimSetInputs(DWORD levels)
{
    DsAutoLock lock(&ModuleLock());
    card.inputs = levels & 0xFFFFFF;
}
