// The encoder card's bus through the capture driver, and the back-end's driver load and free.
#include "backends/be5840/be5840.h"

#include "core/tvcardio.h"
#include "cmd/tvdevice.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include "encdriver/capperiph.h"
#include "graphhelp/graphhelp.h"
#include "suite/ini.h"
#include "suite/reentry.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{

const QLWDM_STATE kStateAtLoad = {
    -1,   // videoSource
    -1,   // soundSource
    0,    // standard
    0,    // is625
    160,  // brightness
    160,  // contrast
    128,  // saturation
    128,  // hue
    0x0B, // soundPort
    0xC6, // tdaReg8
    0xF0, // tdaVolume
    0,    // stereoDecoder
    -1,   // remoteCode
    0,    // remoteTick
    0,    // lastStatus: nothing received yet is mono
    0,    // readBusy
    0,    // writeBusy
    0,    // loaded
};

// Instance data of every request: the record from the device address on. The driver takes the request from
// there and hands the whole record back as the property data.
const ULONG kInstanceOffset = offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, DeviceAddress);
const ULONG kInstanceSize = sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S) - kInstanceOffset;

const char kLoaderDeviceName[] = QLWDM_CAPTURE_NAME;

void Release(IUnknown* object)
{
    if (object)
        object->Release();
}

// The capture filter: the one device detection chose when that is the card's capture device, else the card's
// capture device by name (detection passes over the card's own devices, so usually the latter).
IBaseFilter* FindCapture()
{
    if (wdmDevice.capture && StrFindNoCase(wdmDevice.name, kLoaderDeviceName)) {
        wdmDevice.capture->AddRef();
        return wdmDevice.capture;
    }
    return AMwdmFindDevice(CLSID_VideoInputDeviceCategory, QLWDM_CAPTURE_NAME);
}

} // namespace

QLWDM_STATE qlwdm = kStateAtLoad;
QLWDM_DEVICE qlwdmDevice = {nullptr, nullptr};
const char* const kQlwdmDriverKeys[3] = {"Software\\KESTRAL", "Software\\Quar Lon", "Software\\Quarlon"};


QLWDM_STATE QLwdmStateGet()
{
    QLWDM_STATE state = qlwdm;
    state.loaded = qlwdmDevice.props != nullptr;
    return state;
}

void QLwdmStateReset()
{
    qlwdm = kStateAtLoad;
}

// --- Bus primitives ---

int QLwdmI2cRead(int address, int reg, int count)
{
    // A window message dispatched while the driver works may poll the bus again; that read is dropped.
    ReentryGuard busy(qlwdm.readBusy);
    if (!busy)
        return -1;
    int result = -1;
    if (qlwdmDevice.props) {
        KSPROPERTY_CAPTURE_I2C_ACCESS_S record;
        memset(&record, 0, sizeof(record));
        record.DeviceAddress = (ULONG)(address & 0xFF);
        record.WriteData[0] = reg == QLWDM_NO_REGISTER ? 0 : (ULONG)(reg & 0xFF);
        record.WriteCount = reg == QLWDM_NO_REGISTER ? 0 : 1;
        record.ReadCount = (ULONG)(count < 1 ? 1 : count > CAP_I2C_MAX_READ ? CAP_I2C_MAX_READ : count);
        DWORD returned = 0;
        const HRESULT hr = qlwdmDevice.props->Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C,
                                                  reinterpret_cast<BYTE*>(&record) + kInstanceOffset,
                                                  kInstanceSize, &record, sizeof(record), &returned);
        // Only the first byte read is handed back.
        if (SUCCEEDED(hr) && returned != 0)
            result = (int)(record.ReadData[0] & 0xFF);
    }
    return result;
}

int QLwdmI2cWrite(int address, int reg, int count, int value)
{
    ReentryGuard busy(qlwdm.writeBusy);
    if (!busy)
        return 0;
    int sent = 0;
    if (qlwdmDevice.props) {
        KSPROPERTY_CAPTURE_I2C_ACCESS_S record;
        memset(&record, 0, sizeof(record));
        record.DeviceAddress = (ULONG)(address & 0xFE);
        if (reg == QLWDM_NO_REGISTER) {
            record.WriteData[0] = (ULONG)(value & 0xFF);
            record.WriteCount = 1;
        } else {
            if (count < 1)
                count = 1;
            if (count > CAP_I2C_MAX_WRITE - 1)
                count = CAP_I2C_MAX_WRITE - 1;
            record.WriteData[0] = (ULONG)(reg & 0xFF);
            record.WriteData[1] = (ULONG)(value & 0xFF);
            record.WriteCount = (ULONG)count + 1;
        }
        record.ReadCount = 0;
        sent = SUCCEEDED(qlwdmDevice.props->Set(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C,
                                                reinterpret_cast<BYTE*>(&record) + kInstanceOffset,
                                                kInstanceSize, &record, sizeof(record)));
    }
    return sent;
}

void QLwdmI2cModify(int address, int reg, int andMask, int orMask)
{
    const int old = QLwdmI2cRead(address, reg, 1);
    // Bits of a register that could not be read are unknown: writing the mask over them would change
    // settings nobody asked to change.
    if (old < 0)
        return;
    QLwdmI2cWrite(address, reg, 1, (old & andMask) | orMask);
}

void QLwdmDecoderWrite(int reg, int value)
{
    QLwdmI2cWrite(wdmDecoderI2C, reg, 1, value);
    // The decoder needs a moment after a change before the bus is polled for the remote again.
    wdmChChanging = 1;
}

int QLwdmDecoderRead(int reg)
{
    return QLwdmI2cRead(wdmDecoderI2C, reg, 1);
}

int QLwdmTunerStatus(int address)
{
    int status = QLwdmI2cRead(address, QLWDM_NO_REGISTER, 1);
    // A status byte of 0xFF (or no answer) is read once more before it counts.
    if (status == 0xFF || status < 0)
        status = QLwdmI2cRead(address, QLWDM_NO_REGISTER, 1);
    return status;
}

int QLwdmTunerWrite(int address, int divider, int control)
{
    // Divider and control word go as two transfers; the tuner takes either pair first.
    QLwdmI2cWrite(address & 0xFE, (divider >> 8) & 0xFF, 1, divider & 0xFF);
    QLwdmI2cWrite(address & 0xFE, (control >> 8) & 0xFF, 1, control & 0xFF);
    return QLwdmTunerStatus(address);
}

// --- Driver load and free ---

int QLwdmDriverInit()
{
    TVwdmLogf("QLwdmDriverInit");
    if (!TVwdmExtRead(QLWDM_CARD_KEY))
        return 0;
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    wdmDecoderI2C = mvnWdmExt.Saa711I2C ? (int)(mvnWdmExt.Saa711I2C & 0xFF) : 0x42;
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    // The sound mode starts as stereo until the first sound-mode command.
    mvnWdmExt.MTSioSW = mvnWdmExt.MTSioST;

    if (qlwdmDevice.capture)
        return 0;
    qlwdmDevice.capture = FindCapture();
    if (!qlwdmDevice.capture)
        return 0;
    // Without the property set the card's bus cannot be reached; the filter is kept until the free.
    if (FAILED(qlwdmDevice.capture->QueryInterface(IID_IKsPropertySet,
                                                   reinterpret_cast<void**>(&qlwdmDevice.props))) ||
        !qlwdmDevice.props) {
        qlwdmDevice.props = nullptr;
        TVwdmLogWrite("QLwdmDriverInit : I2C PropertySet not found !");
        return 0;
    }
    return 1;
}

int QLwdmDriverExit()
{
    TVwdmLogf("QLwdmDriverExit");
    // No sound is left switched on for whoever uses the card next.
    QLwdmAudioSwitch(255);
    if (mvnWdmExt.AgpioStart == TV_CARD_TDA8425)
        TDA8425SetMute(1);
    Release(qlwdmDevice.props);
    Release(qlwdmDevice.capture);
    qlwdmDevice.props = nullptr;
    qlwdmDevice.capture = nullptr;
    return 0;
}

bool QLwdmBrandBoard()
{
    // Boards of these makers carry the output video encoder and set the decoder's audio clock themselves.
    static const char* const kBrands[] = {"PENTRIX", "Hal Vern", "Halvern", "BREVANT"};
    char company[TV_CARD_TEXT + 1];
    lstrcpynA(company, mvnWdmExt.Company, sizeof(company));
    for (const char* brand : kBrands) {
        if (StrFindNoCase(company, brand))
            return true;
    }
    return false;
}

// --- The operations table ---

namespace
{

int TunerStatusOp()
{
    return QLwdmTunerStatus(wdmTunerI2C);
}

// The audio processor takes each command byte as the value of its register 255.
int AudioProcWriteOp(int address, int value)
{
    return QLwdmI2cWrite(address, 255, 1, value) ? 0 : -1;
}

} // namespace

// clang-format off
const TVWDM_BACKEND QLwdmBackend = {
    "QL5840",
    QLwdmDriverInit,     // init
    QLwdmDriverExit,     // exit
    QLwdmSetSource,      // sourceSelect
    nullptr,             // tune: the library's PLL routines tune this card
    nullptr,             // preTune
    QLwdmPictureSet,     // pictureSet
    QLwdmPictureGet,     // pictureGet
    QLwdmDecoderRefresh, // decoderRefresh
    QLwdmAudioEnable,    // audioEnable
    QLwdmSetMTS,         // audioMode
    QLwdmAudioStatus,    // audioStatus
    QLwdmAudioSwitch,    // audioInput
    QLwdmPortSet,        // gpioEnableSet: one port serves both GPIO commands
    QLwdmPortGet,        // gpioEnableGet
    QLwdmPortSet,        // gpioDataSet
    QLwdmPortGet,        // gpioDataGet
    QLwdmFmTune,         // fmTune
    nullptr,             // fmPrepare
    QLwdmPllWrite,       // pllWrite
    TunerStatusOp,       // tunerStatus
    QLwdmRemoteKey,      // remoteKey
    nullptr,             // tunerRegWrite: no micro tuner on this card
    nullptr,             // tunerRegRead
    AudioProcWriteOp,    // audioProcWrite
};
// clang-format on
