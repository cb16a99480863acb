// The graphics board maker's I2C access library NVGPIO.DLL as the nVidia back-end loads it: its three entry
// points, their calling convention and the values they take. The library is loaded by name at run time and
// never linked; its own work (the port flags' meaning, the work word) is its business.
#pragma once

#include <windows.h>

#define NVGPIO_API __stdcall
#define NVGPIO_LIBRARY "NVGPIO.DLL"

// nvuI2CInit(1): non-zero when the bus is ready.
typedef WORD(NVGPIO_API* PFN_NVUI2CINIT)(DWORD mode);
// nvuI2CAccess32(work word, operation, data word, flags): one bus step, 0 when done.
typedef WORD(NVGPIO_API* PFN_NVUI2CACCESS32)(DWORD* work, DWORD operation, WORD* data, WORD flags);
// nvuGPIOAccess32: required, never called.
typedef WORD(NVGPIO_API* PFN_NVUGPIOACCESS32)(DWORD* work, DWORD operation, WORD* data, WORD flags);

enum NvI2cOperation {
    NVI2C_OPEN = 1,    // take the bus (flags = the port flags)
    NVI2C_CLOSE = 2,   // let it go (flags 0)
    NVI2C_SEND = 3,    // send the byte in the data word
    NVI2C_RECEIVE = 4, // receive one byte into the data word
};

// Step flags of sends and receives, or-ed with the port flags.
enum NvI2cFlags {
    NVI2C_START = 5,       // an address byte that begins a transfer (start condition first)
    NVI2C_MORE = 4,        // a byte followed by more bytes
    NVI2C_LAST = 2,        // the last byte of a transfer (stop condition after it)
    NVI2C_LAST_REGISTER = 6, // the last register byte of a write that carries no data
    NVI2C_PORT_NV17 = 0x40,  // port flags of the NV17, NV18, NV25 and NV28 boards
};
