// Huffman coding of the scan: quantised blocks to the entropy-coded bytes, with byte stuffing.
#pragma once

#include "jpegkernels.h"

#include <stdint.h>

// One Huffman table pair (DC and AC) as the coder uses it: for each symbol and sign, the code shifted left by
// the value's bit count, with the size in the top 5 bits; adding the value gives the bits to send.
struct JpegHuffWords {
    uint32_t dc[32];  // [16 x negative + size]
    uint32_t ac[512]; // [32 x run + 16 x negative + size]
};

// The words of table 0 (luminance) or 1 (chrominance).
void JpegHuffWordsInit(JpegHuffWords* words, int table);

// Which component and which tables each block of an MCU codes with.
struct JpegMcuLayout {
    int blocks;
    uint8_t comp[6];
    const JpegHuffWords* words[6];
};

// The bits still pending between calls and the DC predictors.
struct JpegScanState {
    uint32_t buffer; // pending bits in the low 32 - free bits, the first the highest
    int free;        // 1 to 32
    int pred[3];
};

// The most bytes one block can add: 64 codes of at most 26 bits, every byte stuffed, and a whole buffer.
const int JPEG_MAX_BLOCK_BYTES = 2 * (64 * 26 / 8 + 1) + 8;

// Codes the blocks of mcus MCUs at out; returns the end of what was written.
uint8_t* JpegCodeMcus(JpegScanState* state, const JpegCoefBlock* blocks, int mcus, const JpegMcuLayout& layout,
                      uint8_t* out);
// Completes the last byte with 1-bits and writes the whole bytes still pending; returns the end.
uint8_t* JpegCodeFinish(JpegScanState* state, uint8_t* out);
