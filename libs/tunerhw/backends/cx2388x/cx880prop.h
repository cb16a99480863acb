// The private KS property set of the Conexant CX2388x WDM capture driver, as the TV hardware library uses
// it: every request passes a buffer of a 24-byte KS property header (left zero) followed by the payload,
// and the payload alone as instance data. Fields not named are zero.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// {C44A1A10-0A37-11D2-8328-006097BA83AB}
static const GUID CX880_PROPSET = {
    0xC44A1A10, 0x0A37, 0x11D2, {0x83, 0x28, 0x00, 0x60, 0x97, 0xBA, 0x83, 0xAB}};

enum {
    CX880_PROP_GPIO = 2,
    CX880_PROP_I2C = 4,
    CX880_PROP_REGISTER = 6,
    CX880_HEADER_BYTES = 24,
};

// Commands.
enum : uint32_t {
    CX880_GPIO_ENABLE = 7,            // Set: GPIO output-enable mask := value
    CX880_I2C_ADDRESS = 0x11000018,   // Set: address phase (address & 0xFE)
    CX880_I2C_READ = 0x11000006,      // Get: one byte from address | 1
    CX880_I2C_WRITE1 = 0x11000008,    // Set: one byte to address & 0xFE
    CX880_I2C_WRITE2 = 0x11000009,    // Set: two bytes to address & 0xFE
    CX880_REG_PREPARE_A = 0x30000001, // Set, Set: prepare a register read of the address
    CX880_REG_PREPARE_B = 0x30000003,
    CX880_REG_READ = 0x11000019,  // Get: the 32-bit register
    CX880_REG_WRITE = 0x30000005, // Set: write the 32-bit register
};

// The GPIO lines as three byte lanes: a written value is (output-enable byte << 8) | data byte; a read
// gives the data byte in bits 0-7.
enum : uint32_t { CX880_GPIO_LANE0 = 0x350010, CX880_GPIO_LANE_STEP = 4, CX880_GPIO_LANES = 3 };

#pragma pack(push, 1)
struct CX880_GPIO_PAYLOAD {
    uint32_t command;
    uint32_t status; // returned
    uint8_t reserved1[12];
    uint32_t value;
    uint8_t reserved2[280];
};
struct CX880_I2C_PAYLOAD {
    uint32_t command;
    uint32_t status; // returned
    uint8_t reserved1[16];
    uint8_t address;
    uint8_t reserved2;
    uint8_t data0; // first data byte; the byte read on reads
    uint8_t data1;
    uint8_t reserved3[68];
};
struct CX880_REG_PAYLOAD {
    uint32_t command;
    uint32_t address;
    uint32_t value; // written, or returned on reads
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(CX880_GPIO_PAYLOAD) == 304 && offsetof(CX880_GPIO_PAYLOAD, value) == 20, "GPIO layout");
static_assert(sizeof(CX880_I2C_PAYLOAD) == 96 && offsetof(CX880_I2C_PAYLOAD, address) == 24 &&
                  offsetof(CX880_I2C_PAYLOAD, data0) == 26 && offsetof(CX880_I2C_PAYLOAD, data1) == 27,
              "I2C layout");
static_assert(sizeof(CX880_REG_PAYLOAD) == 16 && offsetof(CX880_REG_PAYLOAD, value) == 8, "register layout");
