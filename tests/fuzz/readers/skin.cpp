// Skin bitmaps: a file of the SKIN folder written over the panel's bitmap of the same name and size, and the
// logo and brand pictures a settings key names, then drawn on the panel. The record's size is the one the
// file claims, when it is a size a panel could have, so most inputs reach the pixels.
#include "fuzz.h"

#include "skin/skinbmp.h"
#include "stillimg/bmpfile.h"

#include <string.h>

namespace
{

HWND g_window;
char g_ini[MAX_PATH];

bool SetUp()
{
    // A window of its own to paint on, never shown.
    g_window = CreateWindowExA(0, "STATIC", "fuzz skin", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    GetFullPathNameA("MVNTVFM.INI", sizeof(g_ini), g_ini, nullptr);
    SkinSurfaceSet(g_window);
    return g_window && CreateDirectoryA("SKIN", nullptr);
}

// Skin files of every depth the panel meets, written by the suite's own writer.
void Seeds(std::vector<FuzzBytes>* out)
{
    const int depths[] = {1, 4, 8, 24, 32};
    const int width = 21, height = 9; // odd sizes: every row has padding
    for (int bits : depths) {
        std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256);
        BITMAPINFOHEADER* bi = (BITMAPINFOHEADER*)block.data();
        bi->biSize = sizeof(BITMAPINFOHEADER);
        bi->biWidth = width;
        bi->biHeight = bits == 8 ? -height : height; // a top-down one too
        bi->biPlanes = 1;
        bi->biBitCount = (WORD)bits;
        bi->biCompression = BI_RGB;
        RGBQUAD* palette = (RGBQUAD*)(bi + 1);
        for (int i = 0; i < BmpPaletteEntries(bits); i++)
            palette[i] = RGBQUAD{(BYTE)(i * 5), (BYTE)(200 - i), (BYTE)(i * 3), 0};
        std::vector<uint8_t> rows((size_t)DibRowStride(bits, width) * height);
        for (size_t i = 0; i < rows.size(); i++)
            rows[i] = (uint8_t)(i * 29 + 3);
        char name[] = "SEED.BMP";
        if (BmpWriteFile(bi, rows.data(), name, 1) == -1)
            continue;
        out->push_back(FuzzReadFile("SEED.BMP"));
    }
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("BM"),
    FUZZ_TOKEN("\x28\x00\x00\x00"),
    FUZZ_TOKEN("\x0C\x00\x00\x00"),
    FUZZ_TOKEN("\x36\x00\x00\x00"),
    FUZZ_TOKEN("\x36\x04\x00\x00"),
    FUZZ_TOKEN("\x01\x00\x00\x00"),
    FUZZ_TOKEN("\x03\x00\x00\x00"),
    FUZZ_TOKEN("\xF7\xFF\xFF\xFF"),
    FUZZ_TOKEN("\x00\x01\x00\x00"),
    {nullptr, 0},
};

// The size the header claims, when a panel's bitmap could have it; else a fixed one.
void RecordSize(const uint8_t* data, size_t size, int* width, int* height)
{
    *width = 21;
    *height = 9;
    if (size < 26)
        return;
    int32_t w, h;
    memcpy(&w, data + 18, 4);
    memcpy(&h, data + 22, 4);
    if (h < 0 && h != INT32_MIN)
        h = -h;
    if (w > 0 && w <= 640 && h > 0 && h <= 480) {
        *width = w;
        *height = h;
    }
}

void Run(const uint8_t* data, size_t size)
{
    if (!FuzzWriteFile("SKIN\\BUTTON.BMP", data, size))
        return FuzzFail("the skin file could not be written");
    SKINBMP record = {};
    RecordSize(data, size, &record.width, &record.height);
    lstrcpyA(record.name, "button");
    HDC dc = GetDC(g_window);
    record.bitmap = CreateCompatibleBitmap(dc, record.width, record.height);
    ReleaseDC(g_window, dc);
    if (!record.bitmap)
        return FuzzFail("no bitmap of %d x %d", record.width, record.height);
    const int loaded = SkinBitmapLoadFile(&record, record.name);
    FUZZ_CHECK(loaded == 1 || record.flag == SKIN_FLAG_PAINT_FILE, "a skin file that failed left no mark");
    SkinBitmapDraw(&record, 0, 0);
    // The logo picture a settings key names (its comment and trailing blanks dropped).
    FuzzIniServeText(g_ini, "[TV]\r\nLogo=SKIN\\BUTTON.BMP  ; the station logo\r\n");
    SkinBmpFileIni("TV", "Logo", record.width, record.height, record.bitmap, g_ini);
    SkinBitmapFree(&record);
    FUZZ_CHECK(!record.bitmap, "the bitmap was not let go");
}

const FuzzReader kReader = {
    "skin", "skin bitmaps of the SKIN folder and the settings (apps/tvmain/skin)", Seeds, kTokens, 256 * 1024,
    SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
