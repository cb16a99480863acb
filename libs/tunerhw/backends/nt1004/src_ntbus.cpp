// The Nogatech back-end's way to the hardware: the capture filter with the chip's property set, NUVision.ax's
// access objects for it, and the register and bus operations built on them.
#include "backends/nt1004/nt1004.h"

#include "core/tvstate.h"

#include "nuvision/nuvision.h"

#include <dshow.h>

namespace
{

struct NTWDM_ACCESS {
    ICaptureGraphBuilder2* builder;
    IBaseFilter* filter;
    INTIo* asic;
    INTIo* i2c;
} access = {};

// The device's filter when it carries the chip's property set, else null (the filter released).
IBaseFilter* ChipFilter(IMoniker* moniker)
{
    IBaseFilter* filter = nullptr;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return nullptr;
    IKsPropertySet* set = nullptr;
    bool chip = false;
    if (SUCCEEDED(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&set)))) {
        DWORD support = 0;
        chip = SUCCEEDED(set->QuerySupported(NT_PROPSET_CHIP, NT_PROPERTY_TRANSFER, &support));
        set->Release();
    }
    if (chip)
        return filter;
    filter->Release();
    return nullptr;
}

// Walks the video-input devices for the chip's capture filter; true when one was kept.
bool FindFilter()
{
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&access.builder))))
        access.builder = nullptr;
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))))
        return false;
    IEnumMoniker* list = nullptr;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &list, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        while (!access.filter && list->Next(1, &moniker, nullptr) == S_OK) {
            access.filter = ChipFilter(moniker);
            if (access.filter)
                TVwdmLogWrite("NT1004 found !");
            moniker->Release();
        }
        list->Release();
    }
    devices->Release();
    return access.filter != nullptr;
}

// One register byte: the register number written, then one byte read; -1 when either transfer fails (a
// silent decoder must not read as one that answered).
int ChipRead(int address, int reg)
{
    BYTE r = (BYTE)reg;
    if (!NTwdmI2cWrite(address, &r, 1) || !NTwdmI2cRead(address, &r, 1))
        return -1;
    return r;
}

void ChipWrite(int address, int reg, int value)
{
    NTwdmRegWrite(address, reg, 1, (DWORD)value);
}

} // namespace

const CHIP_PORT kNtChipPort = {ChipWrite, ChipRead, TVwdmLogf};

int NTwdmOpen()
{
    if (!FindFilter()) {
        TVwdmLogWrite("NT FILTER not found !");
        return 0;
    }
    TVwdmLogWrite("NT FILTER is found !");
    if (NewNTAsicIo(access.filter, &access.asic) != 0) {
        access.asic = nullptr;
        return 0;
    }
    TVwdmLogWrite("NT ASIC is OK");
    if (NewNTI2cIo(access.filter, &access.i2c) != 0) {
        access.i2c = nullptr;
        return 0;
    }
    TVwdmLogWrite("NT I2C is OK");
    return 1;
}

void NTwdmRelease()
{
    // The access objects belong to NUVision.ax, which keeps them for the module's life.
    access.asic = nullptr;
    access.i2c = nullptr;
    if (access.builder)
        access.builder->Release();
    if (access.filter)
        access.filter->Release();
    access.builder = nullptr;
    access.filter = nullptr;
}

bool NTwdmLoaded()
{
    return access.asic && access.i2c;
}

int NTwdmAsicRead(int reg)
{
    BYTE b = 0;
    if (!access.asic || access.asic->Read((DWORD)reg, &b, 1) != 0)
        return -1;
    return b;
}

bool NTwdmAsicWrite(int reg, int value)
{
    const BYTE b = (BYTE)value;
    return access.asic && access.asic->Write((DWORD)reg, &b, 1) == 0;
}

bool NTwdmI2cRead(int address, BYTE* bytes, int count)
{
    return access.i2c && access.i2c->Read((DWORD)(address | 1) & 0xFF, bytes, (DWORD)count) == 0;
}

bool NTwdmI2cWrite(int address, const BYTE* bytes, int count)
{
    return access.i2c && access.i2c->Write((DWORD)(address & 0xFE), bytes, (DWORD)count) == 0;
}

void NTwdmDecoderWrite(int reg, int value)
{
    const BYTE bytes[2] = {(BYTE)reg, (BYTE)value};
    NTwdmI2cWrite(wdmDecoderI2C, bytes, 2);
    wdmChChanging = 1;
}

int NTwdmDecoderRead(int reg)
{
    BYTE b = (BYTE)reg;
    if (!NTwdmI2cWrite(wdmDecoderI2C, &b, 1))
        return 0;
    // A read that fails leaves nothing: 0, as a failed write.
    b = 0;
    NTwdmI2cRead(wdmDecoderI2C, &b, 1);
    return b;
}

int NTwdmTunerWrite(int divider, int control)
{
    const BYTE bytes[4] = {(BYTE)(divider >> 8), (BYTE)divider, (BYTE)(control >> 8), (BYTE)control};
    NTwdmI2cWrite(wdmTunerI2C, bytes, 4);
    return NTwdmTunerStatus();
}

int NTwdmTunerStatus()
{
    BYTE status = 0;
    if (!NTwdmI2cRead(wdmTunerI2C, &status, 1))
        return 0;
    return status;
}

void NTwdmRegWrite(int address, int reg, int count, DWORD value)
{
    if (count < 1)
        return;
    if (count > 3)
        count = 3;
    BYTE bytes[4];
    int n = 0;
    if (reg != 0xFF)
        bytes[n++] = (BYTE)reg;
    for (int i = 0; i < count; i++)
        bytes[n++] = (BYTE)(value >> (8 * i));
    NTwdmI2cWrite(address, bytes, n);
}
