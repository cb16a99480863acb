// The bridge-layer test driver's operations on the I2C master and the DEBI port, through the same call property
// (SpciTestCall in, SpciTestResult out). Byte buffers travel in the call's list, read as 24 words in a row.
#pragma once

#include "tests/spcitest/spciproto.h"

enum SpciChannelOp {
    SPCI_OP_I2C_OPEN = 100,  // a new CSpciI2c at slave arg0 (the old one deleted)
    SPCI_OP_I2C_SLAVE,       // SetSlave(arg0)
    SPCI_OP_I2C_BITRATE,     // SetBitRate(arg0 MHz, arg1 kHz) -> r0 GetBitRate
    SPCI_OP_I2C_GET_BITRATE, // -> r0 GetBitRate
    SPCI_OP_I2C_ERRNO,       // -> r0 GetErrNo
    SPCI_OP_I2C_WRITE,       // WriteSeq(words, arg0) -> r0 error bits
    SPCI_OP_I2C_READ,        // ReadSeq(words, arg0) -> r0 error bits, r2.. the words (they start as the list's)
    SPCI_OP_I2C_COMBINED,    // CombinedSeq(words, arg0, words + arg0, arg1) -> r0 error bits, r2.. the read words
    SPCI_OP_I2C_DEV_ADDR,    // SetDevAddr -> r0 error bits
    SPCI_OP_I2C_READ_PART,   // ReadPartSeq(word arg1, last arg0) -> r0 error bits, r2 the word
    SPCI_OP_DEBI_OPEN,       // a new CSpciDebi (the old one deleted)
    SPCI_OP_DEBI_SETUP,      // arg0 0: Setup(null); else Setup of the list's first eight words -> r0 error,
                             // r1 configuration word, r2 the record's timeout afterwards
    SPCI_OP_DEBI_OUT16,      // Out16(arg0, arg1, flags arg2) -> r0 error
    SPCI_OP_DEBI_IN16,       // In16(arg0, flags arg1) -> r0 value, r1 error
};

const unsigned long kSpciTestWords = 24;  // words a call's list carries
const unsigned long kSpciTestReadWords = 6; // read words a result carries, from r2
