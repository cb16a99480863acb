/*
 * Keeps the capture parameters, video format and audio format of the video capture window in step
 * with a parameter file and INI keys. Calls that change the format first read the window's current
 * one into a shared header, compare it, and rebuild and send it only when something differs.
 * Parameters start from what the window reports, and the stored record is laid over them on the
 * first load after a reset. The rest freezes the picture by grabbing a frame, copies windows or
 * the screen to the clipboard, and measures free disk space in kilobytes.
 */
#include "video/capture.h"

#include "video/frame.h"
#include "video/videoparts.h"

#include "settings/appstate.h"
#include "stillimg/bmpfile.h"
#include "suite/delay.h"
#include "suite/ini.h"

#include <mmreg.h>
#include <msacm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits.h>

CAPTUREPARMS capParams;
WORD capFileSizeMB = 15;

namespace
{

// Set by the first load in CapParamsFile, so later loads keep the values in memory instead of
// reading the file over them; CapParamsReset clears it.
int capParamsLoaded;
// Working copy shared by the format functions. It may be out of date between calls, so each of
// them runs FormatGet before comparing or reusing its fields.
BITMAPINFOHEADER capFormat;

enum {
    ABORT_KEY_ESCAPE = VK_ESCAPE,
    ABORT_KEY_SPACE = VK_SPACE,
    ABORT_KEY_F8 = VK_F8,
    MIN_USEC_PER_FRAME = 33333, // 30 frames a second: the fastest the capture is asked for
};

void LimitWrite()
{
    IniWriteInt("VFW", "CapLimitEnabled", capParams.fLimitEnabled ? 1 : 0, FM_INI);
    IniWriteInt("VFW", "CapTimeLimit", (int)capParams.wTimeLimit, FM_INI);
}

void FormatGet()
{
    CapSend(WM_CAP_GET_VIDEOFORMAT, sizeof(capFormat), (LPARAM)&capFormat);
}

// Rebuilds capFormat even when send is false; the result is then 0 and the window keeps its old
// format, which the next FormatGet asks for again.
int FormatSet(int width, int height, int bits, bool send)
{
    VfwFormatMake(&capFormat, width, height, bits);
    return send ? (int)CapSend(WM_CAP_SET_VIDEOFORMAT, sizeof(capFormat), (LPARAM)&capFormat) : 0;
}

} // namespace

// Copies chosen fields only, so the rest of p keeps what the capture window reported. Flags are
// brought to 0 or 1, an abort key other than Space or F8 becomes Escape, and the mouse and MCI
// fields get fixed values whatever was stored.
void CapParamsTakeStored(CAPTUREPARMS* p, const CAPTUREPARMS& s)
{
    p->dwRequestMicroSecPerFrame = s.dwRequestMicroSecPerFrame;
    p->fMakeUserHitOKToCapture = s.fMakeUserHitOKToCapture == 1 ? 1 : 0;
    p->wPercentDropForError = s.wPercentDropForError;
    p->fUsingDOSMemory = s.fUsingDOSMemory == 1 ? 1 : 0;
    p->wNumVideoRequested = s.wNumVideoRequested;
    p->fCaptureAudio = s.fCaptureAudio != 0 ? 1 : 0;
    p->vKeyAbort = s.vKeyAbort == ABORT_KEY_SPACE || s.vKeyAbort == ABORT_KEY_F8 ? s.vKeyAbort : (UINT)ABORT_KEY_ESCAPE;
    p->fLimitEnabled = s.fLimitEnabled;
    p->wTimeLimit = s.wTimeLimit;
    p->fAbortLeftMouse = 0;
    p->fAbortRightMouse = 1;
    p->fMCIControl = 0;
    p->fStepMCIDevice = 0;
    // A shorter interval means a faster rate: a stored 20000 (50 frames a second) is raised to
    // 33333, as is a stored 0.
    if (p->dwRequestMicroSecPerFrame < MIN_USEC_PER_FRAME)
        p->dwRequestMicroSecPerFrame = MIN_USEC_PER_FRAME;
}

void CapParamsReset()
{
    capParamsLoaded = 0;
    memset(&capParams, 0, sizeof(capParams));
    capFileSizeMB = 15;
    memset(&capFormat, 0, sizeof(capFormat));
}

// Mode 2 saves; any other mode loads and sends the result to the capture window. A save returns 1
// only when the whole record reached the file.
int CapParamsFile(int mode)
{
    if (mode == 2) {
        FILE* file = fopen(CAP_PARAMS_FILE, "wb");
        if (!file)
            return 0;
        // The structure is written as raw bytes, so the reader expects exactly the same size and
        // layout. Buffered data may fail only at the close, which is why that result counts too.
        const size_t written = fwrite(&capParams, sizeof(capParams), 1, file);
        const int closed = fclose(file);
        IniWriteInt("VfwSize", "CapFileSize", capFileSizeMB, TV_INI);
        return written == 1 && closed == 0 ? 1 : 0;
    }
    // The present value is the default, so a missing key leaves the size as it is.
    capFileSizeMB = (WORD)IniReadInt("VfwSize", "CapFileSize", capFileSizeMB, TV_INI);
    // The window's own parameters must be fetched first, because CapParamsTakeStored replaces only
    // part of them.
    CapSend(WM_CAP_GET_SEQUENCE_SETUP, sizeof(capParams), (LPARAM)&capParams);
    if (!capParamsLoaded) {
        capParamsLoaded = 1;
        if (FILE* file = fopen(CAP_PARAMS_FILE, "rb")) {
            CAPTUREPARMS stored;
            // A short file is not a record: the capture window's parameters stay.
            if (fread(&stored, sizeof(stored), 1, file) == 1)
                CapParamsTakeStored(&capParams, stored);
            fclose(file);
        }
    }
    CapSend(WM_CAP_SET_SEQUENCE_SETUP, sizeof(capParams), (LPARAM)&capParams);
    LimitWrite();
    return 1;
}

// Does its work for mode 1 only. The format starts as the window's current one, is overlaid with
// the INI values and then sent back.
void VfwVoiceIni(int mode)
{
    if (mode != 1 || !CapWindowValid())
        return;
    DWORD size = 0;
    // The compression manager is asked only here, when a capture window exists, so the program loads it
    // only then.
    if (HMODULE acm = LoadLibraryA("msacm32.dll")) {
        typedef MMRESULT(WINAPI * ACM_METRICS)(HACMOBJ, UINT, LPVOID);
        const ACM_METRICS metrics = (ACM_METRICS)(void*)GetProcAddress(acm, "acmMetrics");
        if (!metrics || metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size) != 0)
            size = 0;
        FreeLibrary(acm);
    }
    // With no buffer this message returns the bytes the format needs; the larger of this and the
    // compression manager's maximum is allocated.
    const DWORD windowSize = (DWORD)CapSend(WM_CAP_GET_AUDIOFORMAT, 0, 0);
    if (windowSize > size)
        size = windowSize;
    // The six fields are written whatever the two sizes say.
    if (size < sizeof(WAVEFORMATEX))
        size = sizeof(WAVEFORMATEX);
    WAVEFORMATEX* format = (WAVEFORMATEX*)calloc(1, size);
    if (!format)
        return;
    CapSend(WM_CAP_GET_AUDIOFORMAT, size, (LPARAM)format);
    // The first four fields fall back to what the window reported, but the two rates below fall
    // back to 11025 when their keys are missing.
    format->wFormatTag = (WORD)IniReadInt("VfwVoice", "wFormatTag", format->wFormatTag, TV_INI);
    format->nChannels = (WORD)IniReadInt("VfwVoice", "nChannels", format->nChannels, TV_INI);
    format->nBlockAlign = (WORD)IniReadInt("VfwVoice", "nBlockAlign", format->nBlockAlign, TV_INI);
    format->wBitsPerSample = (WORD)IniReadInt("VfwVoice", "wBitsPerSample", format->wBitsPerSample, TV_INI);
    char rate[32];
    GetPrivateProfileStringA("VfwVoice", "nSamplesPerSec", "11025", rate, sizeof(rate), TV_INI);
    format->nSamplesPerSec = (DWORD)StrToIntLead(rate);
    GetPrivateProfileStringA("VfwVoice", "nAvgBytesPerSec", "11025", rate, sizeof(rate), TV_INI);
    format->nAvgBytesPerSec = (DWORD)StrToIntLead(rate);
    format->cbSize = 0;
    // A zero in one of these five fields means an unusable format, so nothing is sent and the
    // window keeps its own. The format tag isn't tested.
    if (format->nChannels && format->nBlockAlign && format->wBitsPerSample && format->nSamplesPerSec &&
        format->nAvgBytesPerSec)
        CapSend(WM_CAP_SET_AUDIOFORMAT, size, (LPARAM)format);
    free(format);
}

// Depths outside the list become 24: 16 stays 16, while 8 gives 24.
int VfwBitCountValid(int bits)
{
    return bits == 12 || bits == 15 || bits == 16 || bits == 32 ? bits : 24;
}

void VfwFormatMake(BITMAPINFOHEADER* f, int width, int height, int bits)
{
    f->biSize = sizeof(BITMAPINFOHEADER);
    f->biWidth = width;
    f->biHeight = height;
    f->biPlanes = 1;
    f->biBitCount = (WORD)bits;
    f->biCompression = BI_RGB;
    // The image size is whole rows times height: with rows of 960 bytes and a height of 240 it is
    // 230400.
    f->biSizeImage = (DWORD)DibRowBytes(bits, width) * (DWORD)height;
    f->biXPelsPerMeter = 0;
    f->biYPelsPerMeter = 0;
    f->biClrUsed = 0;
    f->biClrImportant = 0;
}

// Without a stored depth the current one is the default, so normally nothing is sent. A current
// depth outside the accepted list, such as 8, still leads to a switch to 24.
int VfwBitCountApply()
{
    FormatGet();
    const int current = capFormat.biBitCount;
    const int bits = VfwBitCountValid(IniReadInt("VFW", "BitCount", current, TV_INI));
    if (bits != current)
        FormatSet(capFormat.biWidth, capFormat.biHeight, bits, true);
    return 1;
}

int VfwBitCountSave()
{
    FormatGet();
    // Stored before the switch below, so the INI keeps the depth that was in use and not the 24
    // forced for JPEG.
    IniWriteInt("VFW", "BitCount", capFormat.biBitCount, TV_INI);
    // The JPEG writer takes 24-bit pictures only.
    if (captureFiles.vfwBmp2Jpeg && capFormat.biBitCount != 24)
        FormatSet(capFormat.biWidth, capFormat.biHeight, 24, true);
    return 1;
}

// Accepts widths 160 and 320 only and always asks for 24 bits. The 0 returned for an unchanged or
// refused size is the same value FormatSet gives when sending is off.
int VfwSetVideoSize(int width, int height)
{
    FormatGet();
    if ((capFormat.biWidth == width && capFormat.biHeight == height) || (width != 160 && width != 320))
        return 0;
    return FormatSet(width, height, 24, frameState.setVideoFormat != 0);
}

int VfwSetVideoFormat(int width, int height, int bits)
{
    FormatGet();
    if (capFormat.biWidth == width && capFormat.biHeight == height && capFormat.biBitCount == bits)
        return 0;
    return FormatSet(width, height, bits, frameState.setVideoFormat != 0);
}

// The frozen flag picks the direction: when set, the live picture returns; otherwise one frame is
// grabbed and left standing.
void FrameFreezeToggle()
{
    if (frameState.frozen) {
        FramePictureSet(1);
        frameState.frozen = 0;
        return;
    }
    RECT r = {};
    HWND picture = CapWindowValid() ? videoState.hWndCapture : frameState.hWndCapHost;
    if (picture)
        GetClientRect(picture, &r);
    // Without a window the rectangle stays empty, which also takes this branch.
    if (r.right <= 320 && r.bottom <= 240 && !videoState.vfwCopyPreview) {
        FramePictureSet(0);
        CapSend(WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
    } else {
        // A larger picture is grabbed from a preview started for the grab.
        const bool preview = !CapDriverIs7146();
        if (preview)
            CapSend(WM_CAP_SET_PREVIEW, TRUE, 0);
        // The pauses on both sides of the grab keep messages running, so the preview can deliver a
        // picture before it and the grab can settle before the preview stops.
        DelayPump(30);
        CapSend(WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
        DelayPump(100);
        if (preview)
            CapSend(WM_CAP_SET_PREVIEW, FALSE, 0);
    }
    frameState.frozen = 1;
    OsdMarksClear();
}

namespace
{

// Copies an area of a device context into a display-compatible bitmap and puts it on the clipboard.
void AreaToClipboard(HDC source, int x, int y, int w, int h, HWND owner)
{
    HDC mem = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    if (mem && bitmap) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(mem, 0, 0, w, h, source, x, y, SRCCOPY);
        // A bitmap must be out of the device context before it is handed to the clipboard or
        // deleted.
        SelectObject(mem, old);
        if (OpenClipboard(owner)) {
            EmptyClipboard();
            if (SetClipboardData(CF_BITMAP, bitmap))
                bitmap = nullptr; // the clipboard owns it now
            CloseClipboard();
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (mem)
        DeleteDC(mem);
}

} // namespace

void CopyWindowToClipboard(HWND window)
{
    // A window's client area, or while the slide show runs its rectangle as the screen shows it; without a
    // window the whole screen.
    RECT r = {};
    const bool slideShow = window && FindWindowA(SLIDE_CLASS, nullptr);
    if (slideShow)
        GetWindowRect(window, &r);
    else if (window)
        GetClientRect(window, &r);
    // A null window gives the screen's device context, whose coordinates match GetWindowRect; the
    // client rectangle matches the window's own context.
    HWND from = slideShow ? nullptr : window;
    HDC source = GetDC(from);
    if (!source)
        return;
    if (!window) {
        r.right = GetDeviceCaps(source, HORZRES);
        r.bottom = GetDeviceCaps(source, VERTRES);
    }
    AreaToClipboard(source, r.left, r.top, r.right - r.left, r.bottom - r.top, panelState.hWndMain);
    ReleaseDC(from, source);
}

// Copies from the screen, so whatever covers the window would be copied too. The frame is
// therefore made topmost first, and the pause lets the windows repaint.
void SnapWindowToClipboard(HWND window)
{
    HWND frame = videoState.hWndFrame;
    if (frame)
        SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    DelayPump(100);
    RECT r = {};
    GetWindowRect(window, &r);
    if (HDC screen = GetDC(nullptr)) {
        AreaToClipboard(screen, r.left, r.top, r.right - r.left, r.bottom - r.top, window);
        ReleaseDC(nullptr, screen);
    }
    if (frame && !panelState.tvOnTop)
        SetWindowPos(frame, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// Cuts a full path down to its root, always ending in a backslash: "C:\video\a.avi" gives "C:\",
// and "\\srv\share" gives "\\srv\share\". Returns FALSE, leaving root untouched, when the result
// doesn't fit.
BOOL DiskRootOf(const char* full, char* root, size_t size)
{
    size_t end;
    if (full[0] == '\\' && full[1] == '\\') {
        // \\server\share\ : past the backslash that follows the share name (or the name's end plus one).
        const char* server = strchr(full + 2, '\\');
        const char* share = server ? strchr(server + 1, '\\') : nullptr;
        end = share ? (size_t)(share - full) + 1 : strlen(full);
    } else {
        const char* slash = strchr(full, '\\');
        end = slash ? (size_t)(slash - full) + 1 : strlen(full);
    }
    const bool addSlash = end == 0 || full[end - 1] != '\\';
    // Counts the kept part, the added backslash and the terminator, so "C:\" needs 4 bytes.
    if (end + (addSlash ? 1 : 0) + 1 > size)
        return FALSE;
    memcpy(root, full, end);
    if (addSlash)
        root[end++] = '\\';
    root[end] = 0;
    return TRUE;
}

// Rounds down, so 5000 bytes give 4, and stops at INT_MAX kilobytes (about 2 TB) instead of
// turning negative.
int DiskKBFromBytes(unsigned long long bytes)
{
    const unsigned long long kb = bytes >> 10;
    return kb > (unsigned long long)INT_MAX ? INT_MAX : (int)kb;
}

// An empty or null path means the current folder. Failure gives -1, which stays distinct from a
// full disk's 0.
int DiskFreeKB(const char* path)
{
    char full[MAX_PATH + 8];
    const DWORD n = GetFullPathNameA(path && path[0] ? path : ".", sizeof(full), full, nullptr);
    char root[MAX_PATH + 8];
    // A length not below the buffer size means the path was too long and the buffer holds no
    // usable result.
    if (n == 0 || n >= sizeof(full) || !DiskRootOf(full, root, sizeof(root)))
        return -1;
    typedef BOOL(WINAPI * FREE_EX)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FREE_EX freeEx = kernel ? (FREE_EX)(void*)GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
    if (freeEx) {
        ULARGE_INTEGER caller, total, totalFree;
        if (!freeEx(root, &caller, &total, &totalFree))
            return -1;
        // Reports the free space of the whole disk, not the share left to the calling user.
        return DiskKBFromBytes(totalFree.QuadPart);
    }
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return -1;
    // The cast makes the product 64 bits wide: 64 sectors of 512 bytes times 200000 clusters is
    // 6553600000 bytes, too much for 32 bits, and gives 6400000 KB.
    return DiskKBFromBytes((unsigned long long)sectorsPerCluster * bytesPerSector * freeClusters);
}
