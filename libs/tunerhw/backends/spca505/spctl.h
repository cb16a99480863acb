// The control interface of the SunPlus SPCA505A capture driver, as its capture filter hands it out: 32-bit
// command words in, 32-bit answers out, always under id 4. The back-end and the tests' stand-in driver share
// this description.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {3DC2E821-4713-11D2-BA41-00A0C90D2B06}
static const GUID IID_ISpcaControl = {
    0x3dc2e821, 0x4713, 0x11d2, {0xba, 0x41, 0x00, 0xa0, 0xc9, 0x0d, 0x2b, 0x06}};

struct ISpcaControl : public IUnknown {
    // Not used by the library (the driver's own settings page).
    virtual HRESULT STDMETHODCALLTYPE Reserved(DWORD id, DWORD* value) = 0;
    // The answer to the last query word.
    virtual HRESULT STDMETHODCALLTYPE Get(DWORD id, DWORD* answer) = 0;
    // One command or query word.
    virtual HRESULT STDMETHODCALLTYPE Set(DWORD id, DWORD* word) = 0;
};

enum : DWORD {
    SPCA_CONTROL_ID = 4,
    SPCA_I2C_ADDRESS = 0x00070400,  // | address: the device of the next transfer
    SPCA_I2C_FIRST = 0x00070100,    // | byte: first byte of a pair (register, or a word's high byte)
    SPCA_I2C_SECOND = 0x00070000,   // | byte: second byte; the pair goes to the device
    SPCA_I2C_READ = 0x00070203,     // start the read of one byte
    SPCA_QUERY_STATUS = 0x01070300, // answer bit 0 set while the read is busy
    SPCA_QUERY_DATA = 0x01070000,   // answer bits 0-7: the byte read
    SPCA_AUDIO_INPUT = 0x00030367,  // | (input & 3) << 3
    SPCA_STATUS_BUSY = 0x01,
};
