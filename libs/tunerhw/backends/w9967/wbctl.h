// The control interface of the Winbond W9967 capture driver, as its capture pin hands it out: the bridge's
// 16-bit registers, read and written under id 8. The back-end and the tests' stand-in driver share this
// description.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {6D80DD40-F02E-11D3-B79A-009027101F53}
static const GUID IID_IW9967Control = {
    0x6d80dd40, 0xf02e, 0x11d3, {0xb7, 0x9a, 0x00, 0x90, 0x27, 0x10, 0x1f, 0x53}};

struct IW9967Control : public IUnknown {
    // Not used by the library (the driver's own settings page).
    virtual HRESULT STDMETHODCALLTYPE Reserved(DWORD id, DWORD* value) = 0;
    // A register write; the value 0xFFFFFFFF prepares a read of the register instead.
    virtual HRESULT STDMETHODCALLTYPE Set(DWORD id, DWORD value, DWORD reg) = 0;
    // The register prepared by the last Set.
    virtual HRESULT STDMETHODCALLTYPE Get(DWORD id, DWORD* value, DWORD reg) = 0;
};

enum : DWORD {
    W9967_CONTROL_ID = 8,
    W9967_READ_PREPARE = 0xFFFFFFFF,
    // Register 1: bit 0 clock and bit 1 data of the bit-banged I2C lines (and the sound input), bit 3 the
    // data line as it reads, bit 4 set while a line is driven high, bits 4-5 the fast-I2C engine's mode.
    W9967_REG_LINES = 1,
    W9967_LINE_CLOCK = 0x01,
    W9967_LINE_DATA = 0x02,
    W9967_LINE_SOUND = 0x03,
    W9967_LINE_DATA_IN = 0x08,
    W9967_LINE_DRIVEN = 0x10,
    W9967_FAST_MODE = 0x30,
    W9967_FAST_ON = 0x20,
    // Registers 6-9: the four words of a fast-I2C package, low word first; the engine runs it when register 9
    // is written.
    W9967_REG_PACKAGE = 6,
    W9967_PACKAGE_WORDS = 4,
};
