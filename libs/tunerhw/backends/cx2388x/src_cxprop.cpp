// The Conexant CX2388x back-end's way to the card: the driver's private property requests on the capture
// filter (I2C, registers, GPIO output enable), the GPIO lines as byte lanes, and the search for the
// driver's filters by friendly name.
#include "backends/cx2388x/cx2388x.h"
#include "backends/cx2388x/cx880prop.h"

#include "backends/generic/tvgeneric.h"
#include "cmd/tvcomref.h"
#include "cmd/tvhandlers.h"
#include "core/tvstate.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"
#include "suite/reentry.h"

#include <uuids.h>

#include <string.h>

namespace
{

IBaseFilter* g_capture;
IKsPropertySet* g_props;
// The mask last given to CXwdmGpioEnable or CXwdmGpioEnableStore, which need not have reached the
// driver yet; CXwdmGpioWrite merges it into the enable bytes.
DWORD g_gpioEnable;

// One busy flag per request kind: a request of a kind already running is skipped.
int g_i2cReadBusy, g_i2cWrite1Busy, g_i2cWrite2Busy, g_gpioEnableBusy, g_gpioWriteBusy, g_gpioReadBusy;

// One request: the 24-byte header left zero, then the payload; the payload also as instance data. The
// payload comes back with what the driver returned in the buffer.
template <class Payload> HRESULT Request(DWORD id, bool get, Payload* payload)
{
    if (!g_props)
        return E_NOINTERFACE;
    // For an I2C request this is 24 + 96 = 120 bytes, while the instance data is the 96 payload
    // bytes alone.
    BYTE buffer[CX880_HEADER_BYTES + sizeof(Payload)] = {};
    memcpy(buffer + CX880_HEADER_BYTES, payload, sizeof(Payload));
    Payload instance = *payload;
    HRESULT hr;
    if (get) {
        DWORD returned = 0;
        hr = g_props->Get(CX880_PROPSET, id, &instance, sizeof(instance), buffer, sizeof(buffer), &returned);
    } else {
        hr = g_props->Set(CX880_PROPSET, id, &instance, sizeof(instance), buffer, sizeof(buffer));
    }
    memcpy(payload, buffer + CX880_HEADER_BYTES, sizeof(Payload));
    return hr;
}

// The data0 field serves both directions: it carries the first byte out on a write and brings the
// answer back on a read. A null read pointer drops it.
DWORD I2cRequest(DWORD command, bool get, int address, BYTE first, BYTE second, BYTE* read)
{
    CX880_I2C_PAYLOAD p = {};
    p.command = command;
    p.address = (uint8_t)address;
    p.data0 = first;
    p.data1 = second;
    Request(CX880_PROP_I2C, get, &p);
    if (read)
        *read = p.data0;
    return p.status;
}

// Keeps a line within 0..23, so that dividing it by 8 gives one of the three lanes.
int Clamp(int line)
{
    return line < 0 ? 0 : line > 23 ? 23 : line;
}

DWORD FieldMask(int first, int last)
{
    DWORD mask = 0;
    for (int bit = first; bit <= last; bit++)
        mask |= 1u << bit;
    return mask;
}

// Lanes 0, 1 and 2 lie at 0x350010, 0x350014 and 0x350018.
DWORD LaneRegister(int lane)
{
    return CX880_GPIO_LANE0 + CX880_GPIO_LANE_STEP * (DWORD)lane;
}

// The data bits of the lanes from the one holding first to the one holding last, in place.
DWORD ReadLanes(int first, int last, DWORD pauseMs)
{
    DWORD bits = 0;
    for (int lane = first / 8; lane <= last / 8; lane++) {
        bits |= (CXwdmRegRead(LaneRegister(lane)) & 0xFF) << (8 * lane);
        if (pauseMs)
            Sleep(pauseMs);
    }
    return bits;
}

bool NameHolds(const char* name, bool caseSensitive)
{
    return caseSensitive ? strstr(name, CXWDM_DEVICE_TEXT) != nullptr
                         : StrFindNoCase(name, CXWDM_DEVICE_TEXT) != nullptr;
}

} // namespace

// Takes the pointers over without adding references. CXwdmForgetDevice later releases each once,
// so the caller must hand over a reference with each, and a device set earlier has to be forgotten
// first.
void CXwdmSetDevice(IBaseFilter* capture, IKsPropertySet* props)
{
    g_capture = capture;
    g_props = props;
}

IBaseFilter* CXwdmCapture()
{
    return g_capture;
}

void CXwdmForgetDevice()
{
    if (g_props)
        g_props->Release();
    if (g_capture)
        g_capture->Release();
    // Cleared so that later requests find no interface and a second call releases nothing.
    g_props = nullptr;
    g_capture = nullptr;
}

DWORD CXwdmI2cRead(int address, BYTE* data)
{
    ReentryGuard busy(g_i2cReadBusy);
    if (!busy || !g_props)
        return CX_I2C_SKIPPED;
    // A read takes two requests: the address phase with bit 0 clear, then the read with bit 0 set,
    // for example 0xB0 and then 0xB1. The status returned is that of the second.
    I2cRequest(CX880_I2C_ADDRESS, false, address & 0xFE, 0, 0, nullptr);
    return I2cRequest(CX880_I2C_READ, true, address | 1, 0, 0, data);
}

DWORD CXwdmI2cWrite1(int address, int byte)
{
    ReentryGuard busy(g_i2cWrite1Busy);
    if (!busy || !g_props)
        return CX_I2C_SKIPPED;
    return I2cRequest(CX880_I2C_WRITE1, false, address & 0xFE, (BYTE)byte, 0, nullptr);
}

DWORD CXwdmI2cWrite2(int address, int first, int second)
{
    ReentryGuard busy(g_i2cWrite2Busy);
    if (!busy || !g_props)
        return CX_I2C_SKIPPED;
    return I2cRequest(CX880_I2C_WRITE2, false, address & 0xFE, (BYTE)first, (BYTE)second, nullptr);
}

DWORD CXwdmRegRead(DWORD address)
{
    if (!g_props)
        return 0;
    CX880_REG_PAYLOAD p = {};
    p.address = address;
    p.command = CX880_REG_PREPARE_A;
    Request(CX880_PROP_REGISTER, false, &p);
    // The payload is filled again for each step, because Request overwrites it with what came back
    // in the buffer. The two prepare steps must come before the read, all with the same address.
    p = CX880_REG_PAYLOAD{CX880_REG_PREPARE_B, address, 0, 0};
    Request(CX880_PROP_REGISTER, false, &p);
    p = CX880_REG_PAYLOAD{CX880_REG_READ, address, 0, 0};
    Request(CX880_PROP_REGISTER, true, &p);
    return p.value;
}

// Needs no check of its own for a missing interface: Request then refuses, and the write is
// dropped without a report.
void CXwdmRegWrite(DWORD address, DWORD value)
{
    CX880_REG_PAYLOAD p = {CX880_REG_WRITE, address, value, 0};
    Request(CX880_PROP_REGISTER, false, &p);
}

int CXwdmGpioEnable(DWORD mask)
{
    // Stored before the busy check, so that later GPIO writes use the new mask even when this
    // request is not sent.
    g_gpioEnable = mask;
    ReentryGuard busy(g_gpioEnableBusy);
    if (!busy || !g_props)
        return TV_ERR_BUSY;
    CX880_GPIO_PAYLOAD p = {};
    p.command = CX880_GPIO_ENABLE;
    p.value = mask;
    const HRESULT hr = Request(CX880_PROP_GPIO, false, &p);
    // The call can succeed while the driver reports a failure in the payload, so both are checked.
    return SUCCEEDED(hr) && p.status == 0 ? TV_OK : TV_ERR_BUSY;
}

DWORD CXwdmGpioEnableMask()
{
    return g_gpioEnable;
}

void CXwdmGpioEnableStore(DWORD mask)
{
    g_gpioEnable = mask;
}

// Reads, changes and writes back whole lanes, because one register holds eight lines and the
// neighbours of the field must keep their data. The busy flag keeps a nested call from working on
// the same lanes between the read and the write.
int CXwdmGpioWrite(int first, int last, DWORD value, int shift)
{
    ReentryGuard busy(g_gpioWriteBusy);
    if (!busy)
        return 1;
    first = Clamp(first);
    last = Clamp(last);
    shift = Clamp(shift);
    const DWORD mask = FieldMask(first, last);
    const DWORD bits = (ReadLanes(first, last, 0) & ~mask) | (value << (first + shift));
    // The field's own lines are enabled as outputs for this write even when the stored mask lacks
    // them; the stored mask itself stays as it is.
    const DWORD enable = mask | g_gpioEnable;
    for (int lane = first / 8; lane <= last / 8; lane++) {
        // Enable byte 0x0F with data byte 0x05 is written as 0x0F05.
        const DWORD e = (enable >> (8 * lane)) & 0xFF, d = (bits >> (8 * lane)) & 0xFF;
        CXwdmRegWrite(LaneRegister(lane), e << 8 | d);
    }
    return 1;
}

DWORD CXwdmGpioRead(int first, int last, int shift)
{
    ReentryGuard busy(g_gpioReadBusy);
    if (!busy)
        return 0;
    first = Clamp(first);
    last = Clamp(last);
    shift = Clamp(shift);
    // The lanes come back whole, so lines outside the field are masked off before the shift.
    return (ReadLanes(first, last, 1) & FieldMask(first, last)) >> (first + shift);
}

// Goes through the category in enumeration order and stops at the first matching name. The filter
// comes back with a reference that the caller must release.
IBaseFilter* CXwdmFindDevice(const GUID& category, bool caseSensitive, bool logNames)
{
    TvComRef<ICreateDevEnum> enumerator;
    TvComRef<IEnumMoniker> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                enumerator.OutVoid())) ||
        enumerator->CreateClassEnumerator(category, devices.Out(), 0) != S_OK || !devices)
        return nullptr;
    for (int index = 0;; index++) {
        TvComRef<IMoniker> moniker;
        if (devices->Next(1, moniker.Out(), nullptr) != S_OK || !moniker)
            return nullptr;
        char name[256];
        // A device without a readable name is passed over but still counts in the index, so logged
        // numbers are positions in the enumeration.
        if (!TVwdmMonikerName(moniker.Get(), name, sizeof(name)))
            continue;
        // Logged before the alias step, so the log can show another name than the one compared
        // below.
        if (logNames)
            TVwdmLogf("[%d] %s", index, name);
        TVwdmDeviceAlias(name, sizeof(name));
        if (!NameHolds(name, caseSensitive))
            continue;
        IBaseFilter* filter = nullptr;
        // A matching device that cannot be bound ends the search; later devices are not tried.
        if (FAILED(
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
            return nullptr;
        return filter;
    }
}
