// Skin bitmaps: the pictures of a skinned panel. Each is a bitmap resource of the program, named like the
// record, that a file of the program's SKIN folder with the same name and exactly the same size replaces.
// A panel keeps its own table of records; these routines work on any record.
#pragma once

#include <windows.h>
#include <stdint.h>

enum { SKIN_NAME_SIZE = 16 };

struct SKINBMP {
    HBITMAP bitmap;        // 0 until loaded
    int32_t width, height; // fixed by the table; a skin file must match them
    int32_t flag;          // SKIN_FLAG_PAINT_FILE when the skin file is painted from disk each time
    char name[SKIN_NAME_SIZE];
};

// A skin file that exists but whose pixels could not be written into the bitmap.
const int32_t SKIN_FLAG_PAINT_FILE = -1;

// The window the skin paints on: the program's panel.
void SkinSurfaceSet(HWND window);
HWND SkinSurface();

// Loads the record's bitmap resource by its name; FALSE when the program has none.
BOOL SkinBitmapLoad(HINSTANCE instance, SKINBMP* record);
void SkinBitmapFree(SKINBMP* record);
// Applies the skin file "SKIN\<NAME>.BMP" (name upper-cased, ".BMP" appended unless there) over the loaded
// bitmap: 1 normally (also when there is no such file or it does not fit the record), 0 when the file fits
// but its pixels could not be written (the record's flag is then set).
int SkinBitmapLoadFile(SKINBMP* record, const char* name);
// The skin file's path for a name: "SKIN\" + the name upper-cased, ".BMP" appended unless it ends so.
BOOL SkinFilePath(const char* name, char* path, int size);
// Reads a BMP file into an existing bitmap of width x height: 0 when applied or not applicable (missing,
// foreign, damaged, of another size, or with an image size that disagrees with the file), -1 when it fits but
// its pixels could not be written. Only uncompressed files whose rows lie inside the file are read; a palette
// file is written with its own colour table.
int SkinBmpFileApply(HBITMAP bitmap, int width, int height, const char* path);
// A skin file named by a settings key (the value up to its first ";", trailing blanks and tabs removed),
// applied with SkinBmpFileApply; 1 unless that failed.
int SkinBmpFileIni(const char* section, const char* key, int width, int height, HBITMAP bitmap,
                   const char* settingsFile);
// Copies the bitmap at its own size onto the skin's window, or onto a device context.
void SkinBitmapDraw(const SKINBMP* record, int x, int y);
void SkinBitmapDrawDC(HDC dc, const SKINBMP* record, int x, int y);
