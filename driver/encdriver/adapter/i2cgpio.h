// The platform's I2C and GPIO provider interfaces: other kernel drivers (an audio or teletext driver on the same
// card) find the card through IRP_MN_QUERY_INTERFACE and get two entry points each, through which they open a
// lease on the bus or the pins and then transfer. The records are the platform's, 32-bit fields throughout.
#pragma once

#include "kernel/kmemory.h"

// {02295E86-BB3F-11D0-80CE-0020AFF7491E}
static const GUID GUID_I2C_INTERFACE = {0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
// {02295E87-BB3F-11D0-80CE-0020AFF7491E}
static const GUID GUID_GPIO_INTERFACE = {0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};

enum I2cCommand {
    I2C_COMMAND_NULL = 0,
    I2C_COMMAND_READ = 1,
    I2C_COMMAND_WRITE = 2,
    I2C_COMMAND_STATUS = 4,
    I2C_COMMAND_RESET = 8,
};

enum I2cFlag {
    I2C_FLAGS_START = 0x01, // a write's data byte is the device's 8-bit address
    I2C_FLAGS_STOP = 0x02,  // the byte ends the sequence
    I2C_FLAGS_DATACHAINING = 0x04,
    I2C_FLAGS_ACK = 0x10,
};

enum I2cResult {
    I2C_RESULT_NOERROR = 0,
    I2C_RESULT_ERROR = 2,
};

struct I2CControl {
    ULONG Command;
    ULONG dwCookie;
    UCHAR Data;
    UCHAR Reserved[3];
    ULONG Flags;
    ULONG Status;
    ULONG ClockRate; // Hz
};
static_assert(sizeof(I2CControl) == 24, "the I2C control record is six 32-bit fields");

enum GpioCommand {
    GPIO_COMMAND_QUERY = 0x01,
    GPIO_COMMAND_OPEN = 0x02,
    GPIO_COMMAND_CLOSE = 0x04,
    GPIO_COMMAND_READ_BUFFER = 0x08,
    GPIO_COMMAND_WRITE_BUFFER = 0x10,
};

enum GpioResult {
    GPIO_RESULT_NOERROR = 0,
    GPIO_RESULT_ERROR = 2,
    GPIO_RESULT_PENDING = 4, // a completion routine was given; the request has still been carried out
};

// The only transfer form the card knows: the pins named by a one-byte mask, their levels in one byte.
const ULONG kGpioFlagsMaskedByte = 1;

struct GPIOControl {
    ULONG Command;
    ULONG Flags;
    ULONG dwCookie;
    ULONG Status;
    ULONG nBytes;
    ULONG nBufferSize;
    ULONG nPins;
    UCHAR* Pins;   // the pin mask (bit i = pin i)
    UCHAR* Buffer; // the levels
    void(NTAPI* AsyncCompletionRoutine)(PVOID context);
    PVOID AsyncCompletionContext;
};
static_assert(sizeof(GPIOControl) == 44, "the GPIO control record is eleven 32-bit fields");

typedef NTSTATUS(NTAPI* I2COPEN)(PDEVICE_OBJECT device, ULONG open, I2CControl* control);
typedef NTSTATUS(NTAPI* I2CACCESS)(PDEVICE_OBJECT device, I2CControl* control);
typedef NTSTATUS(NTAPI* GPIOOPEN)(PDEVICE_OBJECT device, ULONG open, GPIOControl* control);
typedef NTSTATUS(NTAPI* GPIOACCESS)(PDEVICE_OBJECT device, GPIOControl* control);

// The interface blocks a query fills: the 16-byte interface header, then the two entry points.
struct I2CINTERFACE {
    INTERFACE Header;
    I2COPEN i2cOpen;
    I2CACCESS i2cAccess;
};
static_assert(sizeof(I2CINTERFACE) == 24, "the I2C interface is 24 bytes");

struct GPIOINTERFACE {
    INTERFACE Header;
    GPIOOPEN gpioOpen;
    GPIOACCESS gpioAccess;
};
static_assert(sizeof(GPIOINTERFACE) == 24, "the GPIO interface is 24 bytes");
