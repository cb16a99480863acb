// The test driver's fourth property: the board's hardware object, called operation by operation, and the
// provider entry points other kernel drivers would call. Plain types only: the records travel as their
// fields.
#pragma once

enum SpciHwProperty {
    SPCITEST_PROP_HW = 3, // get, the property carrying a SpciHwCall: a SpciHwResult
};

const unsigned long kSpciHwSlots = 2;
const unsigned long kSpciHwWords = 64;

// Operations on the hardware object of the call's slot; r0 is the operation's NTSTATUS (the request itself
// succeeds).
enum SpciHwOp {
    HW_OP_NEW = 1,         // a C7146Hardware on the port configuration (the old one deleted) -> r1 registered,
                           // r2 objects made: 1 register access, 2 I2C, 4 scaler, 8 decoder, 16 tuner, 32 DEBI
    HW_OP_DELETE,          // -> r1 whether another object is registered now
    HW_OP_I2C_OPEN,        // I2COpen(open arg0, the call's I2C record) -> the record
    HW_OP_I2C_ACCESS,      // I2CAccess(the call's I2C record) -> the record
    HW_OP_GPIO_OPEN,       // GpioOpen(open arg0, the call's GPIO record) -> the record
    HW_OP_GPIO_ACCESS,     // GpioAccess(the call's GPIO record, mask byte arg0, level byte arg1, arg2: a completion
                           // routine given) -> the record, r1 the level byte
    HW_OP_READ_I2C,        // ReadI2C(address arg0, count arg1) -> words
    HW_OP_WRITE_I2C,       // WriteI2C(address arg0, count arg1, the call's words)
    HW_OP_COMBINED_I2C,    // CombinedI2C(address arg0, the call's first arg1 words, read count arg2) -> words
    HW_OP_READ_GPIO,       // ReadGPIO(mask arg0) -> r1 value
    HW_OP_WRITE_GPIO,      // WriteGPIO(mask arg0, levels arg1)
    HW_OP_SET_I2C_CONTROL, // SetI2CControl(arg0 Hz) -> r1 GetI2CControl
    HW_OP_GET_I2C_CONTROL, // -> r1 Hz
    HW_OP_ENCODE_AUDIO,    // EncodeAudioSetup(video type arg0)
    HW_OP_DECODE_AUDIO,    // DecodeAudioSetup()
    HW_OP_CRYSTAL,         // the board's 48 kHz audio crystal flag := arg0
    HW_OP_TUNER_INIT,      // Tuner()->InitializeTUNER(FM1236 arg0, mode arg1, IF arg2 Hz) -> r1 its result
    HW_OP_TUNER_FREQUENCY, // Tuner()->SetFrequency(arg0 Hz) -> r1 its result
    HW_OP_SETTINGS,        // the adapter's settings from this device's Parameters (standard arg0) -> words: debi,
                           // transport, transport port, video port, sync A, sync B, AdjustHyo, SAA7114 flag
    HW_OP_BOARD,           // the board flags from the EEPROM -> words: 48 kHz crystal, PT2313, FM1236, SAA7114
};

struct SpciHwI2cRecord {
    unsigned long command;
    unsigned long cookie;
    unsigned long data;
    unsigned long flags;
    unsigned long status;
    unsigned long clockRate;
};

struct SpciHwGpioRecord {
    unsigned long command;
    unsigned long flags;
    unsigned long cookie;
    unsigned long status;
    unsigned long bytes;
    unsigned long bufferSize;
    unsigned long pins;
};

// Follows the KSPROPERTY of a SPCITEST_PROP_HW request.
struct SpciHwCall {
    unsigned long op;
    unsigned long slot;
    unsigned long arg[4];
    SpciHwI2cRecord i2c;
    SpciHwGpioRecord gpio;
    unsigned long words[kSpciHwWords];
};

struct SpciHwResult {
    unsigned long r[4];
    SpciHwI2cRecord i2c;
    SpciHwGpioRecord gpio;
    unsigned long words[kSpciHwWords];
};
