// The capture window: a child of the TV program's capture host that answers the WM_CAP_* requests from its
// scripted state, logs each request with the values it received, and paints colour bars while its picture
// is on.
#include "capwin.h"

#include <mmreg.h>
#include <vfw.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// Filled by ScriptRead from the [Capture] section of the script file when a new window's state is
// set up, so an edit to these keys takes effect with the next window and not in a living one.
struct SCRIPT {
    char log[MAX_PATH];
    int drivers;
    char name[64];
    // Reported through WM_CAP_DRIVER_GET_CAPS. Of the four, just overlay also gates a request:
    // WM_CAP_SET_OVERLAY fails when it is 0.
    int overlay, dlgSource, dlgFormat, dlgDisplay;
    int width, height, bitCount;
    int dialogResult;
    DWORD sequenceMs;
};

// One capture window per process: the TV program has one frame.
struct CAPWIN {
    // Null until CapWinCreate has made the window, and null again after WM_DESTROY, so that a
    // later call can make a fresh one.
    HWND window;
    SCRIPT script;
    int connected; // a driver is connected
    int driver;
    // At most one of the two is 1, because switching either on in Answer clears the other.
    int preview, overlay;
    DWORD previewRateMs;
    // Has two writers: Sequence keeps the progress fields current, and StatusRefresh fills the
    // size, mode and file fields just before a caller gets its copy.
    CAPSTATUS status;
    CAPTUREPARMS params;
    BITMAPINFOHEADER format;
    WAVEFORMATEX audio;
    char captureFile[MAX_PATH];
} cw;

const char kSection[] = "Capture";

int ScriptInt(const char* key, int def)
{
    return (int)GetPrivateProfileIntA(kSection, key, def, CAPWIN_SCRIPT);
}

// Each key has a default, so the window also works without a script file. The log path falls back
// to CAPWIN.LOG in the Windows directory.
void ScriptRead(SCRIPT* s)
{
    char dir[MAX_PATH] = "";
    GetWindowsDirectoryA(dir, sizeof(dir));
    char def[MAX_PATH];
    snprintf(def, sizeof(def), "%s\\CAPWIN.LOG", dir);
    GetPrivateProfileStringA(kSection, "Log", def, s->log, sizeof(s->log), CAPWIN_SCRIPT);
    s->drivers = ScriptInt("Drivers", 2);
    GetPrivateProfileStringA(kSection, "Name", "Quarlon 5840 Capture", s->name, sizeof(s->name), CAPWIN_SCRIPT);
    s->overlay = ScriptInt("Overlay", 1);
    s->dlgSource = ScriptInt("DlgSource", 1);
    s->dlgFormat = ScriptInt("DlgFormat", 1);
    s->dlgDisplay = ScriptInt("DlgDisplay", 1);
    s->width = ScriptInt("Width", 320);
    s->height = ScriptInt("Height", 240);
    s->bitCount = ScriptInt("BitCount", 24);
    s->dialogResult = ScriptInt("DialogResult", 1);
    s->sequenceMs = (DWORD)ScriptInt("SequenceMs", 500);
}

// A driver refuses a connect when the script lists it under Refuse (read at each connect).
bool Refuses(int index)
{
    char list[128] = "";
    GetPrivateProfileStringA(kSection, "Refuse", "", list, sizeof(list), CAPWIN_SCRIPT);
    // Picks the integers out of the list whatever separates them: where strtol finds no number,
    // the loop steps one character. With "0, 2" and index 2 it reads 0, steps over the comma, then
    // reads 2 and refuses.
    for (char* p = list; *p;) {
        char* end = nullptr;
        const long n = strtol(p, &end, 10);
        if (end == p) {
            p++;
            continue;
        }
        if (n == index)
            return true;
        p = end;
    }
    // An index outside 0 to drivers - 1 is refused even when the list does not name it; with the
    // default of 2 drivers, 0 and 1 are left.
    return index < 0 || index >= cw.script.drivers;
}

// Runs for each new window before it is created, so the format, parameters, audio format and file
// name that requests set on an earlier window do not carry over.
void StateInit()
{
    ScriptRead(&cw.script);
    // A new window starts out connected without asking Refuses, so requests that need a driver
    // work before the first WM_CAP_DRIVER_CONNECT.
    cw.connected = 1;
    cw.driver = ScriptInt("Driver", 0);
    cw.preview = cw.overlay = 0;
    cw.previewRateMs = 66;
    memset(&cw.format, 0, sizeof(cw.format));
    cw.format.biSize = sizeof(cw.format);
    cw.format.biWidth = cw.script.width;
    cw.format.biHeight = cw.script.height;
    cw.format.biPlanes = 1;
    cw.format.biBitCount = (WORD)cw.script.bitCount;
    // Bitmap rows are padded to a multiple of 4 bytes. 320 pixels at 24 bits take 960 bytes, so
    // 240 rows make 230400; 321 pixels would take 963 bytes, rounded up to 964.
    cw.format.biSizeImage = (DWORD)(((cw.script.width * cw.script.bitCount / 8 + 3) & ~3) * cw.script.height);
    // The documented defaults of a capture window's parameters.
    memset(&cw.params, 0, sizeof(cw.params));
    cw.params.dwRequestMicroSecPerFrame = 66667;
    cw.params.wPercentDropForError = 10;
    cw.params.wNumVideoRequested = 5;
    cw.params.fCaptureAudio = TRUE;
    cw.params.wNumAudioRequested = 4;
    cw.params.vKeyAbort = VK_ESCAPE;
    cw.params.fAbortLeftMouse = TRUE;
    cw.params.fAbortRightMouse = TRUE;
    cw.params.wTimeLimit = 30;
    cw.params.wStepCaptureAverageFrames = 3;
    cw.params.AVStreamMaster = AVSTREAMMASTER_AUDIO;
    cw.audio = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
    lstrcpynA(cw.captureFile, "C:\\CAPTURE.AVI", sizeof(cw.captureFile));
}

// Works these fields out at the moment of the request, so the code that changes the format, the
// modes or the file name need not keep them in step.
void StatusRefresh()
{
    CAPSTATUS& s = cw.status;
    s.uiImageWidth = (UINT)cw.format.biWidth;
    s.uiImageHeight = (UINT)cw.format.biHeight;
    s.fLiveWindow = cw.preview;
    s.fOverlayWindow = cw.overlay;
    s.fAudioHardware = TRUE;
    s.fCapFileExists = GetFileAttributesA(cw.captureFile) != INVALID_FILE_ATTRIBUTES;
}

// Writes the request, wParam in decimal, any details and the result, as in "WM_CAP_SET_PREVIEW 1
// -> 1". The second blank appears only with details, and text beyond the buffer is cut.
void Log(const char* request, WPARAM wParam, const char* details, LRESULT result)
{
    char line[512];
    snprintf(line, sizeof(line), "%s %lu%s%s -> %ld", request, (unsigned long)wParam, details[0] ? " " : "",
             details, (long)result);
    CapWinLog(line);
}

// Copies as much of a record as the caller's size asks for.
LRESULT CopyOut(void* to, WPARAM size, const void* from, size_t have)
{
    if (!to)
        return 0;
    // A smaller size copies the leading part of the record; a larger one copies the record and
    // leaves the rest of the caller's buffer untouched.
    memcpy(to, from, size < have ? size : have);
    return TRUE;
}

// Passed to CapWinWriteAvi as the source of its pictures. It writes three bytes per pixel and
// steps rows by stride, so padding at the end of a row is left as it was.
void Bars(unsigned char* pixels, int width, int height, int stride, int frame)
{
    static const unsigned char kBars[8][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                              {192, 0, 192},   {0, 0, 192},   {192, 0, 0},   {0, 0, 0}};
    for (int y = 0; y < height; y++) {
        unsigned char* row = pixels + (size_t)y * stride;
        for (int x = 0; x < width; x++) {
            // At width 320 a bar is 40 pixels wide: x = 100 gives 800 / 320 = 2, and frame 7 turns
            // that into (2 + 7) % 8 = 1. The pattern repeats after eight frames.
            const int bar = ((x * 8 / width) + frame) % 8; // the bars move a step per frame
            row[3 * x] = kBars[bar][0];                     // blue, green, red
            row[3 * x + 1] = kBars[bar][1];
            row[3 * x + 2] = kBars[bar][2];
        }
    }
}

// The capture: frames at the parameters' rate until the script's time, the time limit, the abort key or an
// abort mouse button ends it; the window keeps handling messages meanwhile (so requests that arrive during a
// capture see it running), then the AVI file is written.
LRESULT Sequence(char* details, size_t size)
{
    if (!cw.connected)
        return FALSE;
    // A reference, not a copy: a WM_CAP_SET_SEQUENCE_SETUP dispatched by the loop below changes
    // the abort settings of the running capture, while usec and limitMs keep the values computed
    // here.
    const CAPTUREPARMS& p = cw.params;
    // The frame number is found by dividing by usec, so a requested rate of 0 is replaced by the
    // default.
    const DWORD usec = p.dwRequestMicroSecPerFrame ? p.dwRequestMicroSecPerFrame : 66667;
    DWORD limitMs = cw.script.sequenceMs;
    // wTimeLimit is in seconds and can only shorten the script's time: an enabled limit of 30
    // leaves 500 ms alone but cuts 60000 ms to 30000.
    if (p.fLimitEnabled && p.wTimeLimit * 1000 < limitMs)
        limitMs = p.wTimeLimit * 1000;
    cw.status.fCapturingNow = TRUE;
    cw.status.dwCurrentVideoFrame = 0;
    CapWinLog("sequence started");
    const DWORD start = GetTickCount();
    const char* ended = "time";
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        cw.status.dwCurrentTimeElapsedMS = elapsed;
        // The frame number follows from the time passed, not from the number of loop turns: 500 ms
        // at 66667 microseconds gives 500000 / 66667 = 7. The 64-bit product avoids an overflow
        // that 32 bits would reach after about 71 minutes.
        cw.status.dwCurrentVideoFrame = (DWORD)((unsigned long long)elapsed * 1000 / usec);
        if (elapsed >= limitMs)
            break;
        // A vKeyAbort of 0 switches the key off. The mask keeps the low byte, which holds the
        // virtual-key code, and the high bit of the answer means the key is down now.
        if (p.vKeyAbort && (GetAsyncKeyState((int)(p.vKeyAbort & 0xFF)) & 0x8000)) {
            ended = "key";
            break;
        }
        if ((p.fAbortLeftMouse && (GetAsyncKeyState(VK_LBUTTON) & 0x8000)) ||
            (p.fAbortRightMouse && (GetAsyncKeyState(VK_RBUTTON) & 0x8000))) {
            ended = "mouse";
            break;
        }
        MSG msg;
        // The null window takes messages for the whole thread, not just for this window, so the
        // program's other windows on it stay responsive although Answer has not returned yet.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage((int)msg.wParam);
                ended = "quit";
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
    // Frame numbers start at 0, so the last number 7 means 8 frames, and a capture aborted at once
    // still writes one.
    const int frames = (int)cw.status.dwCurrentVideoFrame + 1;
    const BOOL written =
        CapWinWriteAvi(cw.captureFile, cw.format.biWidth, cw.format.biHeight, usec, frames, Bars);
    cw.status.fCapturingNow = FALSE;
    cw.status.dwCurrentVideoFrame = (DWORD)frames;
    snprintf(details, size, "frames=%d ended=%s file=%s written=%d usec=%lu limit=%d,%u abort=%u audio=%d", frames,
             ended, cw.captureFile, written ? 1 : 0, (unsigned long)usec, p.fLimitEnabled ? 1 : 0, p.wTimeLimit,
             p.vKeyAbort, p.fCaptureAudio ? 1 : 0);
    return written;
}

// Called after the new parameters are stored, so the log shows what is in force, including old
// values kept where the caller's record was short.
void ParamsText(const CAPTUREPARMS& p, char* details, size_t size)
{
    snprintf(details, size,
             "usec=%lu ok=%d drop=%u yield=%d dos=%d video=%u audio=%d key=%u left=%d right=%d limit=%d,%u mci=%d,%d",
             (unsigned long)p.dwRequestMicroSecPerFrame, p.fMakeUserHitOKToCapture ? 1 : 0, p.wPercentDropForError,
             p.fYield ? 1 : 0, p.fUsingDOSMemory ? 1 : 0, p.wNumVideoRequested, p.fCaptureAudio ? 1 : 0,
             p.vKeyAbort, p.fAbortLeftMouse ? 1 : 0, p.fAbortRightMouse ? 1 : 0, p.fLimitEnabled ? 1 : 0,
             p.wTimeLimit, p.fMCIControl ? 1 : 0, p.fStepMCIDevice ? 1 : 0);
}

struct REQUEST_NAME {
    UINT message;
    const char* name;
};
// A WM_CAP_* message without a row here never reaches Answer and is logged as unanswered, so a new
// case in Answer needs a row too. The text requests are listed in their ANSI form.
const REQUEST_NAME kNames[] = {
    {WM_CAP_GET_STATUS, "WM_CAP_GET_STATUS"},
    {WM_CAP_DRIVER_CONNECT, "WM_CAP_DRIVER_CONNECT"},
    {WM_CAP_DRIVER_DISCONNECT, "WM_CAP_DRIVER_DISCONNECT"},
    {WM_CAP_DRIVER_GET_CAPS, "WM_CAP_DRIVER_GET_CAPS"},
    {WM_CAP_DRIVER_GET_NAMEA, "WM_CAP_DRIVER_GET_NAME"},
    {WM_CAP_SET_PREVIEW, "WM_CAP_SET_PREVIEW"},
    {WM_CAP_SET_OVERLAY, "WM_CAP_SET_OVERLAY"},
    {WM_CAP_SET_PREVIEWRATE, "WM_CAP_SET_PREVIEWRATE"},
    {WM_CAP_GET_SEQUENCE_SETUP, "WM_CAP_GET_SEQUENCE_SETUP"},
    {WM_CAP_SET_SEQUENCE_SETUP, "WM_CAP_SET_SEQUENCE_SETUP"},
    {WM_CAP_GET_VIDEOFORMAT, "WM_CAP_GET_VIDEOFORMAT"},
    {WM_CAP_SET_VIDEOFORMAT, "WM_CAP_SET_VIDEOFORMAT"},
    {WM_CAP_GET_AUDIOFORMAT, "WM_CAP_GET_AUDIOFORMAT"},
    {WM_CAP_SET_AUDIOFORMAT, "WM_CAP_SET_AUDIOFORMAT"},
    {WM_CAP_DLG_VIDEOFORMAT, "WM_CAP_DLG_VIDEOFORMAT"},
    {WM_CAP_DLG_VIDEOSOURCE, "WM_CAP_DLG_VIDEOSOURCE"},
    {WM_CAP_DLG_VIDEODISPLAY, "WM_CAP_DLG_VIDEODISPLAY"},
    {WM_CAP_DLG_VIDEOCOMPRESSION, "WM_CAP_DLG_VIDEOCOMPRESSION"},
    {WM_CAP_PAL_PASTE, "WM_CAP_PAL_PASTE"},
    {WM_CAP_GRAB_FRAME, "WM_CAP_GRAB_FRAME"},
    {WM_CAP_GRAB_FRAME_NOSTOP, "WM_CAP_GRAB_FRAME_NOSTOP"},
    {WM_CAP_SEQUENCE, "WM_CAP_SEQUENCE"},
    {WM_CAP_STOP, "WM_CAP_STOP"},
    {WM_CAP_ABORT, "WM_CAP_ABORT"},
    {WM_CAP_FILE_SET_CAPTURE_FILEA, "WM_CAP_FILE_SET_CAPTURE_FILE"},
    {WM_CAP_FILE_GET_CAPTURE_FILEA, "WM_CAP_FILE_GET_CAPTURE_FILE"},
    {WM_CAP_FILE_SAVEASA, "WM_CAP_FILE_SAVEAS"},
};

const char* RequestName(UINT message)
{
    for (const REQUEST_NAME& r : kNames) {
        if (r.message == message)
            return r.name;
    }
    return nullptr;
}

// Carries out one request and returns the result its sender sees. details arrives empty and is
// filled for the log line that CapWinProc writes afterwards.
LRESULT Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, char* details, size_t size)
{
    const bool driver = cw.connected != 0;
    switch (message) {
    case WM_CAP_GET_STATUS:
        StatusRefresh();
        return CopyOut((void*)lParam, wParam, &cw.status, sizeof(cw.status));
    case WM_CAP_DRIVER_CONNECT:
        // A refused connect changes nothing: the driver connected before stays connected.
        if (Refuses((int)wParam))
            return FALSE;
        cw.connected = 1;
        cw.driver = (int)wParam;
        return TRUE;
    case WM_CAP_DRIVER_DISCONNECT:
        cw.connected = 0;
        // With both modes cleared, a later connect shows black until preview or overlay is
        // requested again.
        cw.preview = cw.overlay = 0;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case WM_CAP_DRIVER_GET_CAPS: {
        if (!driver)
            return FALSE;
        CAPDRIVERCAPS caps = {};
        caps.wDeviceIndex = (UINT)cw.driver;
        caps.fHasOverlay = cw.script.overlay;
        caps.fHasDlgVideoSource = cw.script.dlgSource;
        caps.fHasDlgVideoFormat = cw.script.dlgFormat;
        caps.fHasDlgVideoDisplay = cw.script.dlgDisplay;
        caps.fCaptureInitialized = TRUE;
        snprintf(details, size, "overlay=%d", caps.fHasOverlay ? 1 : 0);
        return CopyOut((void*)lParam, wParam, &caps, sizeof(caps));
    }
    case WM_CAP_DRIVER_GET_NAMEA:
        if (!driver || !lParam || !wParam)
            return FALSE;
        // wParam counts the terminating null, so a name that is too long is cut but still ends
        // properly.
        lstrcpynA((char*)lParam, cw.script.name, (int)wParam);
        return TRUE;
    case WM_CAP_SET_PREVIEW:
    case WM_CAP_SET_OVERLAY:
        if (!driver || (message == WM_CAP_SET_OVERLAY && !cw.script.overlay))
            return FALSE;
        (message == WM_CAP_SET_PREVIEW ? cw.preview : cw.overlay) = wParam ? 1 : 0;
        // Switching one mode on switches the other off, but switching one off leaves the other
        // alone: WM_CAP_SET_OVERLAY with 0 does not stop a running preview.
        if (wParam)
            (message == WM_CAP_SET_PREVIEW ? cw.overlay : cw.preview) = 0;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case WM_CAP_SET_PREVIEWRATE:
        cw.previewRateMs = (DWORD)wParam;
        return driver;
    case WM_CAP_GET_SEQUENCE_SETUP:
        return CopyOut((void*)lParam, wParam, &cw.params, sizeof(cw.params));
    case WM_CAP_SET_SEQUENCE_SETUP:
        if (!lParam)
            return FALSE;
        // A short record replaces just the leading fields, and the ones after it keep their
        // values; bytes beyond the structure are ignored.
        memcpy(&cw.params, (void*)lParam, wParam < sizeof(cw.params) ? wParam : sizeof(cw.params));
        ParamsText(cw.params, details, size);
        return TRUE;
    case WM_CAP_GET_VIDEOFORMAT:
        if (!driver)
            return 0;
        // A null buffer asks for the size, so a caller can allocate first and request again.
        if (!lParam)
            return sizeof(cw.format);
        CopyOut((void*)lParam, wParam, &cw.format, sizeof(cw.format));
        // The result is the number of bytes copied, not TRUE: a size of 16 returns 16, and a size
        // of 1064 returns the header's 40.
        return wParam < sizeof(cw.format) ? wParam : sizeof(cw.format);
    case WM_CAP_SET_VIDEOFORMAT: {
        if (!driver || !lParam || wParam < sizeof(BITMAPINFOHEADER))
            return FALSE;
        const BITMAPINFOHEADER* f = (const BITMAPINFOHEADER*)lParam;
        snprintf(details, size, "%ldx%ldx%u size=%lu", (long)f->biWidth, (long)f->biHeight, f->biBitCount,
                 (unsigned long)f->biSizeImage);
        // Takes the header alone, so a colour table behind it is dropped. The next status request
        // and the next capture use this width and height.
        cw.format = *f;
        return TRUE;
    }
    case WM_CAP_GET_AUDIOFORMAT:
        if (!lParam)
            return sizeof(cw.audio);
        CopyOut((void*)lParam, wParam, &cw.audio, sizeof(cw.audio));
        return wParam < sizeof(cw.audio) ? wParam : sizeof(cw.audio);
    case WM_CAP_SET_AUDIOFORMAT: {
        // 16 bytes reach through wBitsPerSample, the last field read below. A record of that size
        // has no cbSize, and the stored one is then kept.
        if (!lParam || wParam < 16)
            return FALSE;
        const WAVEFORMATEX* f = (const WAVEFORMATEX*)lParam;
        snprintf(details, size, "tag=%u channels=%u rate=%lu bytes=%lu align=%u bits=%u", f->wFormatTag,
                 f->nChannels, (unsigned long)f->nSamplesPerSec, (unsigned long)f->nAvgBytesPerSec, f->nBlockAlign,
                 f->wBitsPerSample);
        memcpy(&cw.audio, f, wParam < sizeof(cw.audio) ? wParam : sizeof(cw.audio));
        return TRUE;
    }
    case WM_CAP_DLG_VIDEOFORMAT:
    case WM_CAP_DLG_VIDEOSOURCE:
    case WM_CAP_DLG_VIDEODISPLAY:
    case WM_CAP_DLG_VIDEOCOMPRESSION:
        // No dialog opens; the script's DialogResult stands in for the user's choice, the same for
        // all four requests.
        return driver ? cw.script.dialogResult : FALSE;
    case WM_CAP_PAL_PASTE:
    case WM_CAP_GRAB_FRAME:
    case WM_CAP_GRAB_FRAME_NOSTOP:
    case WM_CAP_STOP:
    case WM_CAP_ABORT:
        return driver;
    case WM_CAP_SEQUENCE:
        // Returns when the capture is over, so requests handled meanwhile are logged before this
        // one.
        return Sequence(details, size);
    case WM_CAP_FILE_SET_CAPTURE_FILEA:
        if (!lParam)
            return FALSE;
        lstrcpynA(cw.captureFile, (const char*)lParam, sizeof(cw.captureFile));
        snprintf(details, size, "%s", cw.captureFile);
        return TRUE;
    case WM_CAP_FILE_GET_CAPTURE_FILEA:
        if (!lParam || !wParam)
            return FALSE;
        lstrcpynA((char*)lParam, cw.captureFile, (int)wParam);
        return TRUE;
    case WM_CAP_FILE_SAVEASA: {
        if (!lParam)
            return FALSE;
        const char* to = (const char*)lParam;
        snprintf(details, size, "%s", to);
        // FALSE lets the copy replace an existing target; the result is 0 when the capture file
        // does not exist.
        return CopyFileA(cw.captureFile, to, FALSE);
    }
    default:
        return FALSE;
    }
}

void Paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    if (!cw.connected || (!cw.preview && !cw.overlay)) {
        FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
    } else {
        // The same colours in the same order as in Bars, which lists them as blue, green, red.
        static const COLORREF kBars[8] = {RGB(192, 192, 192), RGB(192, 192, 0), RGB(0, 192, 192), RGB(0, 192, 0),
                                          RGB(192, 0, 192),   RGB(192, 0, 0),   RGB(0, 0, 192),   RGB(0, 0, 0)};
        for (int i = 0; i < 8; i++) {
            // A bar's right edge and the next bar's left edge come from the same formula, so
            // rounding leaves no gap: a width of 100 gives edges at 0, 12, 25, 37 and so on.
            RECT bar = {r.right * i / 8, 0, r.right * (i + 1) / 8, r.bottom};
            HBRUSH brush = CreateSolidBrush(kBars[i]);
            FillRect(dc, &bar, brush);
            DeleteObject(brush);
        }
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK CapWinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_CAP_START && message <= WM_CAP_UNICODE_END) {
        char details[400] = "";
        const char* name = RequestName(message);
        const LRESULT result = name ? Answer(window, message, wParam, lParam, details, sizeof(details)) : 0;
        if (name) {
            Log(name, wParam, details, result);
        } else {
            char unknown[32];
            snprintf(unknown, sizeof(unknown), "WM_CAP_%u", message - WM_CAP_START);
            Log(unknown, wParam, "unanswered", 0);
        }
        return result;
    }
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, which avoids flicker; both branches of Paint cover the
        // whole client area.
        return 1;
    case WM_NCHITTEST:
        // The picture takes no mouse input: it goes on to the capture host beneath (the frame's own mouse).
        return HTTRANSPARENT;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        Log(message == WM_QUERYNEWPALETTE ? "WM_QUERYNEWPALETTE" : "WM_PALETTECHANGED", wParam, "", 0);
        return 0;
    case WM_DESTROY:
        CapWinLog("destroyed");
        cw.window = nullptr;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

void CapWinLog(const char* line)
{
    // The path is empty until the first StateInit has run; a line logged before that goes to the
    // current directory.
    const char* path = cw.script.log[0] ? cw.script.log : "CAPWIN.LOG";
    // Append access puts each line at the end of what is there. Opening and closing per line, with
    // full sharing, lets others read or delete the log in between.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char text[600];
    const int n = snprintf(text, sizeof(text), "%s\r\n", line);
    DWORD written = 0;
    // snprintf returns the length the whole text would have had, so the count is held to the 599
    // characters that fit.
    WriteFile(file, text, (DWORD)(n < (int)sizeof(text) ? n : (int)sizeof(text) - 1), &written, nullptr);
    CloseHandle(file);
}

HWND CapWinCreate(HWND host)
{
    // While a window lives it is returned whatever host is passed, so repeated create requests do
    // not make a second one or reset its state.
    if (cw.window && IsWindow(cw.window))
        return cw.window;
    // Must come before anything below: the log path and the state that the window procedure uses
    // during creation are set here.
    StateInit();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CapWinProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = CAPWIN_CLASS;
    // The class outlives the window, so a second window in the same process finds it registered
    // already and goes on.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        CapWinLog("class not registered");
        return nullptr;
    }
    RECT r = {};
    GetClientRect(host, &r);
    cw.window = CreateWindowA(CAPWIN_CLASS, "Capture", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, r.right,
                              r.bottom, host, (HMENU)0, wc.hInstance, nullptr);
    if (!cw.window) {
        CapWinLog("window not created");
        return nullptr;
    }
    // The video frame takes the window as its capture window.
    PostMessageA(GetParent(host), WM_COMMAND, 3001, (LPARAM)cw.window);
    char line[64];
    snprintf(line, sizeof(line), "registered %lu", (unsigned long)(UINT_PTR)cw.window);
    CapWinLog(line);
    return cw.window;
}
