// The bridge's registers as the capture driver uses them: where each one is, how wide the driver reaches it,
// how it behaves on a write, and which MC2 upload bit takes each of its bytes into effect.
#pragma once

#include <windows.h>

namespace saa7146 {

enum RegKind {
    REG_PLAIN = 0, // read and written as it is
    REG_SHADOW,    // written into a shadow; in effect after the MC2 upload of its byte's group
    REG_MC1,       // the high half enables writing the low half
    REG_MC2,       // as MC1, and its upload bits carry out uploads and read back whether they are done
    REG_ISR,       // a 1 written clears the bit
    REG_STATUS,    // PSR and SSR: the bridge's live status, not writable
    REG_GPIO,      // GPIO_CTRL: the card's GPIO pins' mode bytes
};

// Widths the driver reaches a register at (bytes, as a set of bits 1, 2 and 4).
enum : BYTE {
    W8 = 1,
    W16 = 2,
    W32 = 4,
};

struct RegInfo {
    ULONG offset; // of the register's first byte (a multiple of 4)
    const char* name;
    ULONG count;     // consecutive registers of the row (the audio time slots)
    BYTE widths;     // W8 | W16 | W32
    RegKind kind;
    WORD upload[4]; // REG_SHADOW: the MC2 upload bit of each byte, least significant first
};

// The row of the register holding the byte at offset, or null where the bridge has no register.
const RegInfo* RegFind(ULONG offset);

} // namespace saa7146
