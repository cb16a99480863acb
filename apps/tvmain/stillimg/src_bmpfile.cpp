/*
 * Works out row strides and palette sizes for device-independent bitmaps and reads, checks and
 * builds BMP headers. A caller reads a header first, which also fills in a missing image size, has
 * BmpLayoutSound compare it with the real file size, and only then fetches palette and rows. No
 * state is kept between calls, and each file read seeks to an absolute position first, so the
 * palette and the rows can be read in either order.
 */
#include "stillimg/bmpfile.h"

#include <string.h>

// Largest width or height the readers accept: GDI's coordinate range on the Windows 9x family.
static const LONG kBmpMaxSide = 32767;

// Bytes from one row to the next, padded to a multiple of 4: 24 bits at width 5 gives 15 bytes,
// and (15 + 3) & ~3 makes 16. A width out of range gives 0, which callers can test for.
int DibRowStride(int bits, int width)
{
    if (width <= 0 || width > kBmpMaxSide * 4)
        return 0;
    int bytes;
    switch (bits) {
    case 32:
        return 4 * width;
    case 24:
        bytes = 3 * width;
        break;
    case 16:
        bytes = 2 * width;
        break;
    case 8:
        bytes = width;
        break;
    case 4:
        bytes = (width + 1) / 2;
        break;
    case 2:
        bytes = (width + 3) / 4;
        break;
    // Depth 1 lands here, and so does a depth not listed, which is then measured at one bit per
    // pixel.
    default:
        bytes = (width + 7) / 8;
        break;
    }
    return (bytes + 3) & ~3;
}

// The full palette of the depth, whatever biClrUsed says: 256 entries for 8 bits, none above 8.
int BmpPaletteEntries(int bits)
{
    return (bits >= 1 && bits <= 8) ? 1 << bits : 0;
}

// An 8-bit picture of 5 x 2 gets a stride of 8, 16 bytes of rows, and a pixel offset of the
// headers plus 1024 palette bytes.
void BmpMakeHeader(int bits, int width, int height, BmpHeader* out)
{
    memset(out, 0, sizeof(*out));
    DWORD stride = (DWORD)DibRowStride(bits, width);
    DWORD offset = BMP_HEADERS_SIZE + 4 * (DWORD)BmpPaletteEntries(bits);
    out->file.bfType = BMP_SIGNATURE;
    out->file.bfOffBits = offset;
    out->file.bfSize = stride * (DWORD)height + offset;
    out->info.biSize = sizeof(BITMAPINFOHEADER);
    out->info.biWidth = width;
    out->info.biHeight = height;
    out->info.biPlanes = 1;
    out->info.biBitCount = (WORD)bits;
    out->info.biCompression = BI_RGB;
    out->info.biSizeImage = stride * (DWORD)height;
}

char* BmpRatioName(const char* name, char* out, int outSize, int ratio)
{
    if (!name || !out || ratio < 1)
        return nullptr;
    size_t len = strlen(name);
    if (len == 0 || len + 1 > (size_t)outSize)
        return nullptr;
    memcpy(out, name, len + 1);
    CharUpperBuffA(out, (DWORD)len);

    char code;
    if (ratio == 1)
        code = 'P';
    else if (ratio <= 9)
        code = (char)('0' + ratio);
    else if (ratio <= 24)
        code = (char)('A' + ratio - 10);
    else if (ratio <= 34)
        code = (char)('Q' + ratio - 25);
    else
        code = (char)((ratio + 93) & 0xFF);
    out[len - 1] = code;
    return out;
}

// The image size as the readers take it: the header's own value, or for an uncompressed file that leaves it 0
// the file size minus the pixel-data offset (0 when that would be negative).
static void BmpFillImageSize(BmpHeader* hdr)
{
    // A compressed file that leaves the size 0 keeps it, and BmpLayoutSound then refuses it.
    if (hdr->info.biCompression == BI_RGB && hdr->info.biSizeImage == 0)
        hdr->info.biSizeImage =
            hdr->file.bfSize > hdr->file.bfOffBits ? hdr->file.bfSize - hdr->file.bfOffBits : 0;
}

BOOL BmpReadHeader(FILE* file, BmpHeader* hdr)
{
    memset(hdr, 0, sizeof(*hdr));
    if (!file || fseek(file, 0, SEEK_SET) != 0 || fread(hdr, 1, sizeof(*hdr), file) != sizeof(*hdr))
        return FALSE;
    if (hdr->file.bfType != BMP_SIGNATURE)
        return FALSE;
    BmpFillImageSize(hdr);
    return TRUE;
}

BOOL BmpReadHeaderFile(HANDLE file, BmpHeader* hdr)
{
    memset(hdr, 0, sizeof(*hdr));
    DWORD got = 0;
    // ReadFile also succeeds with fewer bytes at the end of a file, so the count has to be
    // compared as well.
    if (file == INVALID_HANDLE_VALUE || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(file, hdr, sizeof(*hdr), &got, nullptr) || got != sizeof(*hdr))
        return FALSE;
    if (hdr->file.bfType != BMP_SIGNATURE)
        return FALSE;
    BmpFillImageSize(hdr);
    return TRUE;
}

// Accepts only positive heights, so a top-down picture is refused. The stated image size may
// exceed stride x height but not fall short of it.
BOOL BmpLayoutSound(const BmpHeader* hdr, uint64_t actualSize)
{
    const BITMAPINFOHEADER& bi = hdr->info;
    if (bi.biWidth < 1 || bi.biWidth > kBmpMaxSide || bi.biHeight < 1 || bi.biHeight > kBmpMaxSide)
        return FALSE;
    switch (bi.biBitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return FALSE;
    }
    // Formed in 64 bits: the largest case, 131068 x 32767, is beyond a signed int.
    uint64_t rows = (uint64_t)DibRowStride(bi.biBitCount, bi.biWidth) * (uint64_t)bi.biHeight;
    if (bi.biSizeImage < rows)
        return FALSE;
    return (uint64_t)hdr->file.bfOffBits + bi.biSizeImage <= actualSize;
}

// An entry that cannot be reached comes back as zeros, which is black.
BOOL BmpReadPaletteEntry(FILE* file, int index, RGBQUAD* entry)
{
    memset(entry, 0, sizeof(*entry));
    if (!file || index < 0 || fseek(file, (long)(BMP_HEADERS_SIZE + 4 * (DWORD)index), SEEK_SET) != 0)
        return FALSE;
    return fread(entry, 1, sizeof(*entry), file) == sizeof(*entry);
}

// Needs the image size filled in by the header readers. On failure the buffer may already hold the
// first pieces; 1300 bytes arrive as 512, 512 and 276.
BOOL BmpReadBits(FILE* file, const BmpHeader* hdr, void* out, DWORD outSize)
{
    DWORD size = hdr->info.biSizeImage;
    if (!file || size > outSize || fseek(file, (long)hdr->file.bfOffBits, SEEK_SET) != 0)
        return FALSE;
    BYTE* p = (BYTE*)out;
    for (DWORD done = 0; done < size;) {
        DWORD piece = size - done < 512 ? size - done : 512;
        if (fread(p + done, 1, piece, file) != piece)
            return FALSE;
        done += piece;
    }
    return TRUE;
}

// Overwrites biClrUsed and biSizeImage with values derived from depth and dimensions. These are
// not range-checked here, so BmpImageLoad passes the result through BmpLayoutSound before
// allocating.
DibSizes DibDeriveSizes(BITMAPINFOHEADER* info)
{
    DibSizes s;
    s.bits = info->biBitCount;
    s.colors = BmpPaletteEntries(s.bits);
    s.stride = DibRowStride(s.bits, info->biWidth);
    s.paletteBytes = s.colors * 4;
    info->biClrUsed = (DWORD)s.colors;
    info->biSizeImage = (DWORD)info->biHeight * (DWORD)s.stride;
    return s;
}

// The block must have room for the header and paletteBytes behind it.
BOOL DibReadInfo(HANDLE file, void* block, const BITMAPINFOHEADER* info, int paletteBytes)
{
    memcpy(block, info, sizeof(*info));
    if (paletteBytes <= 0)
        return TRUE;
    DWORD got = 0;
    if (SetFilePointer(file, BMP_HEADERS_SIZE, nullptr, FILE_BEGIN) != BMP_HEADERS_SIZE)
        return FALSE;
    BYTE* palette = (BYTE*)block + sizeof(*info);
    return ReadFile(file, palette, (DWORD)paletteBytes, &got, nullptr) && got == (DWORD)paletteBytes;
}

// Without entries it builds a fixed spread of 8 reds, 8 greens and 4 blues: index 77 gives red
// 160, green 32, blue 64. The caller deletes the returned palette.
HPALETTE DibCreatePalette(const RGBQUAD* entries, int count)
{
    int n = count > 0 ? (count > 256 ? 256 : count) : 256;
    // Laid out like LOGPALETTE, which itself declares room for just one entry.
    struct {
        WORD version;
        WORD entries;
        PALETTEENTRY e[256];
    } pal;
    pal.version = 0x300;
    pal.entries = (WORD)n;
    for (int i = 0; i < n; i++) {
        if (count > 0) {
            pal.e[i].peRed = entries[i].rgbRed;
            pal.e[i].peGreen = entries[i].rgbGreen;
            pal.e[i].peBlue = entries[i].rgbBlue;
        } else {
            pal.e[i].peRed = (BYTE)((i % 8) * 32);
            pal.e[i].peGreen = (BYTE)(((i / 8) % 8) * 32);
            pal.e[i].peBlue = (BYTE)((i / 64) * 64);
        }
        pal.e[i].peFlags = 0;
    }
    return CreatePalette((const LOGPALETTE*)&pal);
}
