/*
 * Loads panel pictures from the program's resources, overwrites their pixels from skin files and
 * copies them to a window or device context. A file is written into the existing bitmap, so the
 * handle and size stay as they were and the resource has to be loaded before its file is applied.
 * The remembered surface window supplies the device context for writing pixels and for
 * SkinBitmapDraw.
 */
#include "skin/skinbmp.h"

#include "skin/skintrace.h"
#include "stillimg/bmpfile.h"

#include <string.h>

static HWND g_surface;

void SkinSurfaceSet(HWND window)
{
    g_surface = window;
}

HWND SkinSurface()
{
    return g_surface;
}

BOOL SkinBitmapLoad(HINSTANCE instance, SKINBMP* record)
{
    if (!record)
        return FALSE;
    record->bitmap = LoadBitmapA(instance, record->name);
    record->flag = 0;
    return record->bitmap != nullptr;
}

// The handle is cleared after deletion, so a second call does nothing.
void SkinBitmapFree(SKINBMP* record)
{
    if (record && record->bitmap) {
        DeleteObject(record->bitmap);
        record->bitmap = nullptr;
    }
}

BOOL SkinFilePath(const char* name, char* path, int size)
{
    static const char kFolder[] = "SKIN\\";
    static const char kExt[] = ".BMP";
    const size_t len = strlen(name);
    const bool hasExt = len >= 4 && lstrcmpiA(name + len - 4, kExt) == 0;
    // Counts the folder with its backslash, the name, a missing extension and the closing zero:
    // "mute" needs 5 + 4 + 4 + 1 = 14 characters.
    if (sizeof(kFolder) - 1 + len + (hasExt ? 0 : 4) + 1 > (size_t)size)
        return FALSE;
    strcpy(path, kFolder);
    strcat(path, name);
    CharUpperA(path);
    if (!hasExt)
        strcat(path, kExt);
    return TRUE;
}

int SkinBmpFileApply(HBITMAP bitmap, int width, int height, const char* path)
{
    if (!bitmap || !path || !path[0])
        return 0;
    BMPIMAGE image;
    if (!BmpImageLoad(path, &image))
        return 0;
    const BmpHeader& h = image.header;
    // The file must be the record's picture: its size, and an image size that, when given, is what the file
    // holds behind its pixel offset.
    const bool fits =
        h.info.biWidth == width && h.info.biHeight == height &&
        (image.imageSizeField == 0 || image.fileSize == h.file.bfOffBits + image.imageSizeField);
    int result = 0;
    if (fits) {
        HWND window = g_surface;
        // With no surface set yet, GetDC(nullptr) gives the screen's context, so pixels can be
        // written before the panel exists.
        HDC dc = GetDC(window);
        const int lines = dc ? SetDIBits(dc, bitmap, 0, (UINT)height, image.rows,
                                         (const BITMAPINFO*)image.info, DIB_RGB_COLORS)
                             : 0;
        if (dc)
            ReleaseDC(window, dc);
        // SetDIBits returns the number of rows it wrote; anything short of the full height counts
        // as failed.
        result = lines == height ? 0 : -1;
    }
    SkinTrace("skinfile %s %s", path, !fits ? "ignored" : result == 0 ? "applied" : "failed");
    BmpImageFree(&image);
    return result;
}

int SkinBitmapLoadFile(SKINBMP* record, const char* name)
{
    char path[MAX_PATH];
    if (!record || !name || !SkinFilePath(name, path, sizeof(path)))
        return 1;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return 1;
    if (SkinBmpFileApply(record->bitmap, record->width, record->height, path) != -1)
        return 1;
    record->flag = SKIN_FLAG_PAINT_FILE;
    return 0;
}

int SkinBmpFileIni(const char* section, const char* key, int width, int height, HBITMAP bitmap,
                   const char* settingsFile)
{
    char name[MAX_PATH] = "";
    GetPrivateProfileStringA(section, key, "", name, sizeof(name), settingsFile);
    char* semi = strchr(name, ';');
    if (semi)
        *semi = 0;
    // Trimmed after the cut at the semicolon: "logo.bmp ; mine" first becomes "logo.bmp " and then
    // "logo.bmp". An empty value reaches SkinBmpFileApply as an empty path, which it ignores, so
    // the result is 1.
    size_t len = strlen(name);
    while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\t'))
        name[--len] = 0;
    return SkinBmpFileApply(bitmap, width, height, name) == -1 ? 0 : 1;
}

void SkinBitmapDrawDC(HDC dc, const SKINBMP* record, int x, int y)
{
    if (!dc || !record || !record->bitmap)
        return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem)
        return;
    HGDIOBJ old = SelectObject(mem, record->bitmap);
    BitBlt(dc, x, y, record->width, record->height, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory context, because a bitmap can be selected into only one
    // context at a time and cannot be deleted while selected.
    SelectObject(mem, old);
    DeleteDC(mem);
}

void SkinBitmapDraw(const SKINBMP* record, int x, int y)
{
    HWND window = g_surface;
    if (!window)
        return;
    HDC dc = GetDC(window);
    SkinBitmapDrawDC(dc, record, x, y);
    if (dc)
        ReleaseDC(window, dc);
}
