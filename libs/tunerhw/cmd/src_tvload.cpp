#include "cmd/tvbackend.h"
#include "cmd/tvdevice.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvload.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvcomref.h"

#include "suite/ini.h"

#include <stdio.h>
#include <string.h>

#include <uuids.h>

#include <vector>

const TVWDM_BACKEND* TVwdmBackendFor(int devId)
{
    const TVWDM_BACKEND* generic = nullptr;
    for (const TVWDM_BACKEND_ENTRY* row = tvwdmBackends; row->ops; row++) {
        if (row->devId == devId)
            return row->ops;
        if (row->devId == TV_DRV_GENERIC)
            generic = row->ops;
    }
    return generic;
}

const TVWDM_BACKEND* TVwdmBackend()
{
    return TVwdmBackendFor(DevID);
}

namespace
{

// Video-input devices that are never counted or chosen: the card's own capture filter (its back-end finds
// it by itself), the system's Video for Windows and WDM mappers, and capture devices without a tuner.
const char* const kSkippedNames[] = {
    "CyberLink VfW Capture", "VFW Capture", "WDM Mapper", "VWeb", "Quarlon", "Quar Lon",
    "Cirrus Logic",          "USB-DVR",     "MPEG2",      ".DRV", "Camera",  "Python",
};

enum { DEVICE_NAME_BYTES = sizeof(wdmDevice.name) };

const TVWDM_LOAD_TYPE* LoadType(int devId)
{
    for (const TVWDM_LOAD_TYPE* type = tvwdmLoadRules.types; type->devId; type++)
        if (type->devId == devId)
            return type;
    return nullptr;
}

const TVWDM_BACKEND* OwnBackend(int devId)
{
    for (const TVWDM_BACKEND_ENTRY* row = tvwdmBackends; row->ops; row++)
        if (row->devId == devId)
            return row->ops;
    return nullptr;
}

// A chipset of this build whose back-end the build does not carry cannot start; a driver type that is no
// chipset of this build runs on the generic back-end under its own number.
int StartBackend(int devId)
{
    const TVWDM_BACKEND* ops = OwnBackend(devId);
    if (!ops && !LoadType(devId))
        ops = OwnBackend(TV_DRV_GENERIC);
    return ops && ops->init ? ops->init() : 0;
}

bool RuleHolds(const TVWDM_NAME_RULE& rule, const char* name)
{
    for (const char* const* text = rule.texts; *text; text++) {
        const bool found = StrFindNoCase(name, *text) != nullptr;
        if (found && !rule.needAll)
            return true;
        if (!found && rule.needAll)
            return false;
    }
    return rule.needAll != 0;
}

// The friendly name from the device's property bag, narrowed into a field of DEVICE_NAME_BYTES (a longer
// name is cut). False when the bag has no readable name.
bool ReadFriendlyName(IPropertyBag* bag, char* out)
{
    out[0] = 0;
    VARIANT value;
    VariantInit(&value);
    bool ok = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR;
    if (ok) {
        const int need = WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        ok = need > 0;
        if (ok) {
            std::vector<char> all(need);
            WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, all.data(), need, nullptr, nullptr);
            strncpy(out, all.data(), DEVICE_NAME_BYTES - 1);
            out[DEVICE_NAME_BYTES - 1] = 0;
        }
    }
    VariantClear(&value);
    return ok;
}

void LogDevice(int index, const char* name)
{
    char line[DEVICE_NAME_BYTES + 32];
    snprintf(line, sizeof(line), "[%d/%d] %s", index, (int)VdoDev, name);
    TVwdmLogWrite(line);
}

// The device at VdoDev becomes the capture device: its name (after the alias step) may tell the chipset.
void ChooseDevice(IMoniker* moniker, const char* friendlyName)
{
    char name[DEVICE_NAME_BYTES];
    strcpy(name, friendlyName);
    TVwdmDeviceAlias(name, sizeof(name));
    strcpy(wdmDevice.name, name);
    // A program that asked for the generic path gets it whatever the device is.
    if (DevID != TV_DRV_GENERIC)
        DevID = TVwdmNameRuleType(wdmDevice.name);
    char line[64];
    snprintf(line, sizeof(line), "OK, Set known video decoder to %04d", DevID);
    TVwdmLogWrite(line);
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&wdmDevice.capture))) &&
        wdmDevice.capture) {
        TVwdmLogWrite("WDM Video Capture Filter found");
    } else {
        wdmDevice.capture = nullptr;
        TVwdmLogWrite("WDM Video Capture Filter not found!");
    }
}

// Walks the video-input devices until the one at VdoDev (counting only devices that are not skipped) is
// chosen. A device whose name cannot be read ends the walk.
void WalkDevices(IEnumMoniker* devices)
{
    int index = 0;
    for (;;) {
        TvComRef<IMoniker> moniker;
        if (devices->Next(1, moniker.Out(), nullptr) != S_OK || !moniker)
            return;
        TvComRef<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag)
            return;
        char name[DEVICE_NAME_BYTES];
        if (!ReadFriendlyName(bag.Get(), name))
            return;
        LogDevice(index, name);
        if (TVwdmNameSkipped(name))
            continue;
        if ((DWORD)index == VdoDev) {
            ChooseDevice(moniker.Get(), name);
            return;
        }
        index++;
    }
}

} // namespace

int TVwdmMonikerName(IMoniker* moniker, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    TvComRef<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag)
        return 0;
    char name[DEVICE_NAME_BYTES];
    if (!ReadFriendlyName(bag.Get(), name))
        return 0;
    strncpy(out, name, size - 1);
    out[size - 1] = 0;
    return 1;
}

int TVwdmNameSkipped(const char* name)
{
    for (const char* text : kSkippedNames)
        if (StrFindNoCase(name, text))
            return 1;
    return 0;
}

int TVwdmNameRuleType(const char* name)
{
    for (const TVWDM_NAME_RULE* rule = tvwdmLoadRules.nameRules; rule->devId; rule++)
        if (RuleHolds(*rule, name))
            return rule->devId;
    return TV_DRV_GENERIC;
}

int ICastFreeWdmDrv()
{
    const TVWDM_BACKEND* ops = TVwdmBackend();
    if (ops && ops->exit)
        ops->exit();
    return 0;
}

int TVwdmInitFilters()
{
    TVwdmReleaseFilters();
    wdmDevice.name[0] = 0;
    TvComRef<ICreateDevEnum> enumerator;
    TvComRef<IEnumMoniker> devices;
    if (SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICaptureGraphBuilder, reinterpret_cast<void**>(&wdmDevice.builder))) &&
        wdmDevice.builder &&
        SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   enumerator.OutVoid())) &&
        enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, devices.Out(), 0) == S_OK &&
        devices) {
        devices->Reset();
        WalkDevices(devices.Get());
    }
    devices.Reset();
    enumerator.Reset();

    int found = 0;
    if (wdmDevice.capture) {
        if (FAILED(wdmDevice.capture->QueryInterface(IID_IAMVideoProcAmp,
                                                     reinterpret_cast<void**>(&wdmDevice.procAmp))))
            wdmDevice.procAmp = nullptr;
        found = 1;
    }
    // The Nogatech back-end reaches its device through access objects of its own.
    if (DevID == TV_DRV_NOGATECH || !wdmDevice.capture)
        TVwdmReleaseFilters();
    return found;
}

int ICastSetWdmDrv(DWORD value)
{
    WdmFlagHold(WDM_DRV_INITIAL, 1);
    // Only the load of a board with a micro tuner sets it again: a load of another driver type after one must
    // not take the micro-tuner paths for FM and fine tuning.
    wdmMicroTuner = 0;
    char text[16];
    snprintf(text, sizeof(text), "%ld", (long)value);
    WritePrivateProfileStringA("tunerhw", "LoadDriver", text, TV_INI_TV);
    ICastFreeWdmDrv();

    DevID = (int)(value & 0xFFFF);
    TVwdmReleaseFilters();
    wdmDevice.name[0] = 0;
    VdoDev = value >> 16;
    char line[80];
    snprintf(line, sizeof(line), "ICastSetWdmDrv %08lX, VdoDev %X, DevID %ld", (unsigned long)value,
             (unsigned)VdoDev, (long)DevID);
    TVwdmLogWrite(line);

    const TVWDM_LOAD_TYPE* type = LoadType(DevID);
    if (type && type->noDetectLog)
        TVwdmLogWrite(type->noDetectLog);
    else
        TVwdmInitFilters();
    // Detection may have recognised another chipset from the device's name.
    type = LoadType(DevID);
    if (type && type->initLog)
        TVwdmLogWrite(type->initLog);
    const int loaded = StartBackend(DevID);
    // The encoder card has no fallback: its programs need that card. Any other chipset that fails leaves the
    // generic path in charge, but the caller still learns that the card it asked for does not work.
    if (loaded <= 0 && DevID != TV_DRV_QL5840) {
        DevID = TV_DRV_GENERIC;
        StartBackend(TV_DRV_GENERIC);
    }
    WdmFlagRelease(WDM_DRV_INITIAL);
    return loaded > 0 ? TV_OK : TV_ERR_BUSY;
}
