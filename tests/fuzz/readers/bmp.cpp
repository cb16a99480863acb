// BMP files as the snapshot code and the skinned panel read them: the 24-bit converter, the JPEG encoder's
// reader (on the file and on the converter's output) and the painter of skin files.
#include "fuzz.h"

#include "stillimg/bmpfile.h"
#include "stillimg/jpegenc.h"

#include <string.h>

namespace
{

HWND g_window;

bool SetUp()
{
    // A window of its own to paint into, never shown.
    g_window = CreateWindowExA(0, "STATIC", "fuzz bmp", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    return g_window != nullptr;
}

// Pictures of every depth the program reads, written by its own writer.
void Seeds(std::vector<FuzzBytes>* out)
{
    const int depths[] = {1, 4, 8, 16, 24, 32};
    const int width = 13, height = 7; // odd sizes: every row has padding
    for (int bits : depths) {
        std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256);
        BITMAPINFOHEADER* bi = (BITMAPINFOHEADER*)block.data();
        bi->biSize = sizeof(BITMAPINFOHEADER);
        bi->biWidth = width;
        bi->biHeight = height;
        bi->biPlanes = 1;
        bi->biBitCount = (WORD)bits;
        bi->biCompression = BI_RGB;
        RGBQUAD* palette = (RGBQUAD*)(bi + 1);
        for (int i = 0; i < BmpPaletteEntries(bits); i++)
            palette[i] = RGBQUAD{(BYTE)(i * 3), (BYTE)(255 - i), (BYTE)(i * 7), 0};
        std::vector<uint8_t> rows((size_t)DibRowStride(bits, width) * height);
        for (size_t i = 0; i < rows.size(); i++)
            rows[i] = (uint8_t)(i * 37 + 11);
        char name[] = "SEED.BMP";
        if (BmpWriteFile(bi, rows.data(), name, 1) == -1)
            continue;
        out->push_back(FuzzReadFile("SEED.BMP")); // ratio 1 puts a P in the last place
    }
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("BM"), FUZZ_TOKEN("\x28\x00\x00\x00"), FUZZ_TOKEN("\x36\x00\x00\x00"), FUZZ_TOKEN("\x36\x04\x00\x00"),
    FUZZ_TOKEN("\x03\x00\x00\x00"), FUZZ_TOKEN("\xFF\x7F\x00\x00"), FUZZ_TOKEN("\x00\x80\x00\x00"),
    FUZZ_TOKEN("\xF9\xFF\xFF\xFF"), {nullptr, 0},
};

// A JPEG file made whole: it begins with its start marker and ends with its end marker.
void CheckJpeg(const char* path)
{
    FuzzBytes j = FuzzReadFile(path);
    FUZZ_CHECK(j.size() >= 4 && j[0] == 0xFF && j[1] == 0xD8 && j[j.size() - 2] == 0xFF && j[j.size() - 1] == 0xD9,
               "the JPEG file written is not whole (%u bytes)", (unsigned)j.size());
}

void Run(const uint8_t* data, size_t size)
{
    if (!FuzzWriteFile("IN.BMP", data, size))
        return FuzzFail("the BMP file could not be written");
    if (BmpTo24Bit("IN.BMP", "OUT24.BMP")) {
        // What the converter writes is a sound 24-bit picture.
        FuzzBytes o = FuzzReadFile("OUT24.BMP");
        BmpHeader h;
        FUZZ_CHECK(o.size() >= sizeof(h), "a converted file of %u bytes", (unsigned)o.size());
        if (o.size() >= sizeof(h)) {
            memcpy(&h, o.data(), sizeof(h));
            FUZZ_CHECK(h.info.biBitCount == 24 && BmpLayoutSound(&h, o.size()), "the converted file is unsound");
        }
        if (BmpToJpeg("OUT24.BMP", "OUT.JPG") == BMPJPEG_DONE)
            CheckJpeg("OUT.JPG");
    }
    // A file that is no BMP at all makes the encoder tell the user in a message box, so only files that begin
    // like one go to it here.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M' && BmpToJpeg("IN.BMP", "OUT.JPG") == BMPJPEG_DONE)
        CheckJpeg("OUT.JPG");
    BmpPaintFile(g_window, "IN.BMP", 0, 0, 40 + (int)(size % 7), 30, (int)(size % 2));
}

const FuzzReader kReader = {
    "bmp", "BMP readers: BmpTo24Bit, BmpToJpeg, BmpPaintFile (apps/tvmain/stillimg)", Seeds, kTokens, 256 * 1024,
    SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
