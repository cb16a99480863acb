// The capture driver's own property set on the capture filter: user mode reads and writes the card's I2C
// devices and GPIO pins through it. The TV hardware library is its client; the card's direct device and the
// capture driver answer it.
#pragma once

// Kernel code has the DDK's headers in already (the driver answers from this header); user mode has Win32's.
#ifndef _WDMDDK_
#include <windows.h>
#endif

#include <ks.h>
#include <stddef.h>

// {C22468A0-2EE9-11D3-91B2-00C04F81B56B}
static const GUID PROPSETID_CAP_PERIPHERAL = {
    0xC22468A0, 0x2EE9, 0x11D3, {0x91, 0xB2, 0x00, 0xC0, 0x4F, 0x81, 0xB5, 0x6B}};

enum {
    KSPROPERTY_CAP_PERIPHERAL_I2C = 0,
    KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL = 1,
    KSPROPERTY_CAP_PERIPHERAL_GPIO = 2
};

enum {
    CAP_I2C_MAX_WRITE = 500, // bytes one request can write
    CAP_I2C_MAX_READ = 2500  // bytes one request can read
};

// The I2C request record of id 0: 3010 little-endian 32-bit words, one byte per word where bytes are carried.
// The client passes the record from DeviceAddress on as instance data and the whole record as property data.
struct KSPROPERTY_CAPTURE_I2C_ACCESS_S {
    KSPROPERTY Property;                // words 0-5
    ULONG DeviceAddress;                // word 6: the 8-bit write address (0x42 for the video decoder)
    ULONG WriteData[CAP_I2C_MAX_WRITE]; // words 7-506
    ULONG WriteCount;                   // word 507
    ULONG ReadData[CAP_I2C_MAX_READ];   // words 508-3007
    ULONG ReadCount;                    // word 3008
    ULONG Reserved;                     // word 3009
};
static_assert(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S) == 12040, "I2C record is 3010 words");
static_assert(offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, DeviceAddress) == 6 * 4, "word 6");
static_assert(offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, WriteCount) == 507 * 4, "word 507");
static_assert(offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, ReadData) == 508 * 4, "word 508");
static_assert(offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, ReadCount) == 3008 * 4, "word 3008");

// Id 1: the bridge's I2C bit clock.
struct CAP_PERIPHERAL_I2CCONTROL_S {
    KSPROPERTY Property;
    ULONG ClockRateHz; // word 6
    ULONG Unused;      // word 7
};
static_assert(sizeof(CAP_PERIPHERAL_I2CCONTROL_S) == 32, "I2C control record is 8 words");

// Id 2: GPIO pins 0 to 3 of the bridge.
struct CAP_PERIPHERAL_GPIO_S {
    KSPROPERTY Property;
    ULONG PinMask; // word 6: bit i = pin i
    ULONG Levels;  // word 7: bit i = level of pin i
};
static_assert(sizeof(CAP_PERIPHERAL_GPIO_S) == 32, "GPIO record is 8 words");
