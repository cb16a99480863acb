// Uncompressed Windows BMP files: a 14-byte file header beginning "BM", a 40-byte information header, an
// optional palette of 4-byte entries (blue, green, red, reserved) and pixel rows stored bottom-up, each
// padded to a multiple of 4 bytes. The snapshot code converts its BMP files to 24 bits before JPEG encoding,
// the skinned panel paints skin files from disk, and the clipboard saver writes packed DIBs through these
// routines.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <stdio.h>

#pragma pack(push, 1)
// The 54 bytes at the start of every BMP file the program reads or writes.
struct BmpHeader {
    BITMAPFILEHEADER file; // offset 0: "BM", file size, reserved words, pixel-data offset
    BITMAPINFOHEADER info; // offset 14: the DIB's own header
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes in a file");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes in a file");
static_assert(sizeof(BmpHeader) == 54, "BMP headers are 54 bytes");

// "BM" read as a little-endian word.
const WORD BMP_SIGNATURE = 0x4D42;
// Offset of the palette (and of the pixels of a file without one) in the files the program writes.
const DWORD BMP_HEADERS_SIZE = 54;

// Bytes of one DIB pixel row: 32 bits 4 x width; 24 bits 3 x width; 16 bits 2 x width; 8 bits width; 4 bits
// (width + 1) / 2; 2 bits (width + 3) / 4; any other depth (1 bit) (width + 7) / 8; rounded up to a multiple
// of 4. 0 for a width that is not positive or a row that does not fit an int.
int DibRowStride(int bits, int width);
// The same rule under the name the capture-format code uses.
inline int DibRowBytes(int bits, int width)
{
    return DibRowStride(bits, width);
}

// Palette entries of a picture of this depth: 2^bits for 8 bits or fewer, none above.
int BmpPaletteEntries(int bits);

// The headers of a new uncompressed BMP: pixel data behind the headers and a palette of 2^bits entries for
// 8 bits or fewer; file size = stride x height + pixel-data offset; image size = stride x height.
void BmpMakeHeader(int bits, int width, int height, BmpHeader* out);

// Copies name in upper case into out and replaces its last character by the ratio code: 1 "P", 2 to 9 the
// digit, 10 to 24 "A" to "O", 25 to 34 "Q" to "Z", 35 and above the character of code ratio + 93 (modulo
// 256). Returns out, or nullptr for an empty name, a ratio below 1 or a name that does not fit outSize.
char* BmpRatioName(const char* name, char* out, int outSize, int ratio);

// Reads the 54 header bytes from the start of an open file. TRUE when they are there and begin with "BM";
// an uncompressed file whose image size field is 0 gets file size minus pixel-data offset there.
BOOL BmpReadHeader(FILE* file, BmpHeader* hdr);
BOOL BmpReadHeaderFile(HANDLE file, BmpHeader* hdr);

// TRUE when the header describes a picture that the file of actualSize bytes really holds: width and height
// from 1 to 32767, a known depth, and pixel-data offset plus image size (stride x height at least) within the
// file. Every reader checks this before it trusts a header's sizes.
BOOL BmpLayoutSound(const BmpHeader* hdr, uint64_t actualSize);

// Reads palette entry index (4 bytes at offset 54 + 4 x index). FALSE, with the entry zeroed, when the file
// ends before it.
BOOL BmpReadPaletteEntry(FILE* file, int index, RGBQUAD* entry);

// Seeks to the pixel-data offset and reads the header's image size into out (outSize bytes at least), in
// pieces of 512 bytes. FALSE when the buffer is too small or the file ends early.
BOOL BmpReadBits(FILE* file, const BmpHeader* hdr, void* out, DWORD outSize);

// What a DIB header implies: depth, colour count (2^bits up to 8 bits, else 0), row stride and palette bytes.
struct DibSizes {
    int bits;
    int colors;
    int stride;
    int paletteBytes;
};
// Derives the sizes and stores the colour count and the image size (height x stride) into the header.
DibSizes DibDeriveSizes(BITMAPINFOHEADER* info);

// Copies the 40-byte header into block and reads paletteBytes of palette from offset 54 of the file into the
// block behind it. FALSE when the file ends early.
BOOL DibReadInfo(HANDLE file, void* block, const BITMAPINFOHEADER* info, int paletteBytes);

// A logical palette (version 0x300) from DIB palette entries; with count 0 the fixed 256-colour palette where
// entry i is red (i mod 8) x 32, green ((i / 8) mod 8) x 32, blue (i / 64) x 64. Null when GDI refuses.
HPALETTE DibCreatePalette(const RGBQUAD* entries, int count);

// Writes a 24-bit copy of a BMP of 1, 4, 8, 16, 24 or 32 bits per pixel: 1 when done, 0 when a file cannot be
// opened, the source is no BMP, its header does not match the file, its depth is not one of those, or memory
// is short. A target created before such a failure may stay behind, empty or with the header only.
int BmpTo24Bit(const char* source, const char* target);

// Writes the packed DIB at header (its palette right behind it) with its rows at bits as a BMP file named by
// BmpRatioName(name, ratio). Sets the header's image size to height x stride. Returns the value of the file
// handle it used, or -1 when the header is unusable or the file cannot be opened or written.
int BmpWriteFile(BITMAPINFOHEADER* header, const void* bits, const char* name, int ratio);

// An uncompressed BMP file read whole: its headers as read (image size filled in when the file leaves it 0),
// the header's own image size field, the file's size, and one block holding a plain 40-byte header, the
// colour table and the pixel rows.
struct BMPIMAGE {
    BmpHeader header;
    DWORD imageSizeField;
    DWORD fileSize;
    BYTE* block;
    BITMAPINFOHEADER* info; // the block's header, ready for GDI (palette behind it)
    BYTE* rows;
    DibSizes sizes;
};
// Reads a BMP file of 1 to 32 bits per pixel whose rows (stride x height) lie inside the file; FALSE, with
// nothing kept, for a missing, foreign, compressed or damaged file. Free with BmpImageFree.
BOOL BmpImageLoad(const char* file, BMPIMAGE* out);
void BmpImageFree(BMPIMAGE* image);

// Paints a BMP file into a rectangle of the window: stretched, or (stretch 0) centred and cut on a black
// background when the sizes differ. 0 for an empty name, else 1 (also when the file is missing, is no BMP or
// is damaged; nothing is painted then).
int BmpPaintFile(HWND window, const char* file, int x, int y, int width, int height, int stretch);
