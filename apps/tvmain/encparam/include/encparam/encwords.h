// The two word files that the capture driver loads into the encoder chip each time its encoder stream
// starts. Both are text, one 16-bit word per line printed "%04hx" and written in text mode (CR LF):
//   .HDR  the MPEG video sequence header (and for MPEG-2 the sequence extension and sequence display
//         extension) as big-endian byte pairs, padded with zeros to a multiple of 8 bytes; no user data.
//   .PAR  0x2001, the count of words that follow, then the chip's parameter block.
// The audio encoder filter also reads the first words of the .HDR file for the picture height.
#pragma once

#include "encparam/encparam.h"

#include <stdint.h>

enum {
    ENC_HDR_BUFFER_BYTES = 1024,
    ENC_PAR_MAX_WORDS = 28 + 2 * (ENC_MOTION_ENTRIES - 1) + 108,
};

// The header under construction: complete bytes, the bits (0 to 7) of the byte being built, and the two
// lengths the parameter-word file records.
struct ENCHDRBUF {
    uint8_t bytes[ENC_HDR_BUFFER_BYTES];
    int byteCount;
    int bitCount;
    uint8_t partial;
    int headerLength;   // bytes before the user data
    int userDataLength; // always 0: no user data is written
};

// The process's header buffer; its two lengths are what EncParWrite records.
extern ENCHDRBUF encHdrBuf;

// Appends bits n-1 down to 0 of value, most significant first; n below 1 appends nothing. Bits that would
// not fit the buffer are dropped.
void HdrPutBits(ENCHDRBUF* buf, uint32_t value, int n);
void HdrAlignByte(ENCHDRBUF* buf);
void HdrAlign64(ENCHDRBUF* buf);

// Builds the header of the set into the buffer; returns the byte count.
int EncHdrBuild(const ENCPARAMSET* set, ENCHDRBUF* buf);
// Builds the header of the process's set and writes it; a file that cannot be opened is skipped, and the
// lengths of the header last written stay.
void EncHdrWrite(const char* path);

// Rounds the bit rate and computes the rate-control values of the parameter block.
void EncRateControlInit(ENCPARAMSET* set);
void EncRateControlInit();

uint32_t RcKbits(long long x);
long long RcFloor64(long long x);

// Builds the parameter block of the set (which it rounds and normalises as the chip needs) after a header
// of the given lengths; returns the number of words, 0 when the set has no motion table.
int EncParBuild(ENCPARAMSET* set, int headerLength, int userDataLength, uint16_t* words, int capacity);
// Builds the process's block and writes it; nothing happens for an empty path, a missing motion table or a
// file that cannot be opened.
void EncParWrite(const char* path);

// Writes words one per line ("%04hx", text mode), replacing the file; FALSE when it cannot be opened.
int EncWordFileWrite(const char* path, const uint16_t* words, int count);
