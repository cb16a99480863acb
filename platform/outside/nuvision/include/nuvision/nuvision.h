// NUVision.ax, the DirectShow module of Nogatech NT1003/NT1004 USB video boxes: two access objects for a
// capture filter of that chip, one for the chip's own registers and one for transfers on its I2C bus. The
// module reaches the chip through the capture filter's property set below; the TV hardware library imports
// the module by name and uses only the two exports and the objects' Read and Write.
#pragma once

#include <windows.h>
#include <strmif.h>

#ifdef NUVISION_BUILD
#define NUVISION_API extern "C" __declspec(dllexport)
#else
#define NUVISION_API extern "C" __declspec(dllimport)
#endif

// The chip's property set on its capture filter: {EB69CDA0-9DCA-11D2-9229-00A024AAAD37}. Id 0 carries a
// transfer: the instance data is an NT_TRANSFER, the property data the bytes read or written.
inline const GUID NT_PROPSET_CHIP = {0xEB69CDA0, 0x9DCA, 0x11D2, {0x92, 0x29, 0x00, 0xA0, 0x24, 0xAA, 0xAD, 0x37}};
enum { NT_PROPERTY_TRANSFER = 0 };

enum {
    NT_TARGET_ASIC = 0, // address: a chip register number
    NT_TARGET_I2C = 1,  // address: the 8-bit I2C address, bit 0 set for reads
    NT_TRANSFER_MAX = 16,
};

#pragma pack(push, 1)
struct NT_TRANSFER {
    DWORD target;
    DWORD address;
    DWORD count;
};
#pragma pack(pop)
static_assert(sizeof(NT_TRANSFER) == 12, "the driver's transfer record");

// An access object. Every operation returns 0 when done, non-zero when not.
struct INTIo {
    // Ends the object's use; the objects live as long as the module, so callers may leave it.
    virtual long __stdcall Close() = 0;
    // count bytes from the address into the buffer.
    virtual long __stdcall Read(DWORD address, BYTE* buffer, DWORD count) = 0;
    // count bytes from the buffer to the address.
    virtual long __stdcall Write(DWORD address, const BYTE* buffer, DWORD count) = 0;
};

// The objects for a capture filter of the chip: 0 and *io set when created; non-zero when the filter is no
// such filter (it lacks the chip's property set) or an argument is null.
NUVISION_API long NewNTAsicIo(IBaseFilter* filter, INTIo** io);
NUVISION_API long NewNTI2cIo(IBaseFilter* filter, INTIo** io);
