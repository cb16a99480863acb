// The core of the JPEG encoder, apart from files: the fixed tables, the header writer and the strip encoder.
// BmpToJpeg feeds it one strip of BMP rows at a time; tests and the benchmark feed it pictures in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

// Fixed settings of the program's encoder.
const int JPEG_QUALITY_WORD = 12;     // scale (int)(12^0.6 + 0.5) = 4: each table entry is (entry x 4) >> 3
const int JPEG_SAMPLING_WORD = 2;     // 2: luminance sampled 2 x 2 (4:2:0); any other value 2 x 1
const int JPEG_OUTPUT_BUFFER = 32768; // entropy-coded bytes are written in pieces of this size

// The arithmetic kernels, by instruction set. All give the same integers, so the same file; the vector ones
// need the processor's support and a system that saves its registers. AUTO takes the best one available.
enum JpegKernels { JPEG_KERNELS_AUTO = 0, JPEG_KERNELS_PLAIN = 1, JPEG_KERNELS_SSE2 = 2, JPEG_KERNELS_AVX2 = 3 };
// TRUE when the SSE2 kernels can run here.
bool JpegSse2Available();
// TRUE when those kernels can run here (always for AUTO and PLAIN).
bool JpegKernelsAvailable(JpegKernels kernels);
// The kernels an encoder created with the request uses: the best available one for AUTO, and for a level the
// processor lacks the best one below it.
JpegKernels JpegKernelsUsed(JpegKernels requested);

// Where the encoder's bytes go: called with each full 32 KB piece and with the rest at the end; false stops
// the encoding.
typedef bool (*JpegSinkFn)(void* context, const uint8_t* bytes, size_t count);

struct JpegEncoder;

// A new encoder for a width x height picture (1 to 65535 each), grey (one byte a pixel) or colour (blue,
// green, red bytes). Null when memory is short or the size is out of range.
JpegEncoder* JpegCreate(int width, int height, bool grey, int samplingWord, JpegKernels kernels,
                        JpegSinkFn sink, void* context);
void JpegDestroy(JpegEncoder* enc);
// Rows of one strip (top row first) as the picture holds them.
int JpegStripRows(const JpegEncoder* enc);
// SOI, APP0 (JFIF 1.01), DQT, SOF0, DHT and SOS.
bool JpegWriteHeaders(JpegEncoder* enc);
// Encodes the next strip: rows[0..count-1] point at its picture rows, top first; count is the strip height,
// or fewer in the last strip (the last row is repeated to fill it).
bool JpegEncodeStrip(JpegEncoder* enc, const uint8_t* const* rows, int count);
// Completes the last byte with 1-bits, writes what is buffered and the EOI marker.
bool JpegFinish(JpegEncoder* enc);

// The whole picture in memory (rows top first, stride bytes apart) to a JPEG in out. False on failure.
bool JpegEncodeMemory(const uint8_t* pixels, int width, int height, int stride, bool grey, int samplingWord,
                      JpegKernels kernels, std::string* out);

// Tables as written to the file, for the tests: quantisation values in zigzag order, Huffman tables as their
// 16 code-length counts and symbols.
const uint8_t* JpegQuantTableZigzag(int table);
const uint8_t* JpegHuffCounts(int tableClass, int table); // tableClass 0 DC, 1 AC
const uint8_t* JpegHuffSymbols(int tableClass, int table, int* count);

// The kernels one by one, for the tests: the forward DCT of 64 samples (already less 128, natural order) into
// true coefficients, and the quantisation of 64 coefficients by a table in natural order.
void JpegForwardDct(const int16_t* samples, int16_t* coefs, JpegKernels kernels);
void JpegQuantize(const int16_t* coefs, const uint16_t* quantNatural, int16_t* out, JpegKernels kernels);
