// Sound-chip routines that several chipset back-ends drive, each over its own I2C transport. A back-end
// hands them a port: its one-register write and read, and its log (null for none).
#pragma once

struct CHIP_PORT {
    // Writes one byte to a register of the device at the 8-bit address.
    void (*write)(int address, int reg, int value);
    // Reads one byte from a register: 0..255, or -1 when the device did not answer.
    int (*read)(int address, int reg);
    // One line in the library log (printf form); null writes none.
    void (*trace)(const char* format, ...);
};
