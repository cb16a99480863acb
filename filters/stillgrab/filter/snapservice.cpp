/*
 * Serves snapshot requests from the frames passing through the filter. A request arrives as a
 * command byte in a shared memory frame or through a single pending slot; SnapServiceServe, called
 * with each frame, picks at most one and hands it to the grab, clipboard or BMP file handler.
 * Progress goes back as a status byte, busy and then done, with the picture's size beside it. The
 * state sits in one module-wide structure shared by the filter instances, so SnapServiceAttach and
 * SnapServiceDetach must be called in pairs.
 */
#include "snapservice.h"

#include "snaplog.h"

#include "dsbase/lock.h"
#include "suite/appkill.h"
#include "suite/log.h"
#include "suite/progrun.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace
{

// Bare file names: the profile functions look for these in the Windows directory, not beside the
// program.
const char kTvIni[] = "MVNTV.INI";
const char kTvFmIni[] = "MVNTVFM.INI";
const char kSection[] = "VFW";
const char kDefaultBmp[] = "C:\\SNAP.BMP";
// The snapshot viewer, beside the program that shows the picture.
const char kViewer[] = "ShowBmp.Exe";

struct SnapModule {
    DsCritSec lock; // opening and closing of the shared frame
    LONG users = 0; // filters alive: the view goes only with the last of them
    HANDLE mapping = nullptr;
    SHAREDFRAME* frame = nullptr;
    SNAPLIMIT limit = SnapDefaultLimit();
    // The one request slot: SnapServiceRequest fills it only from idle, and SnapServiceServe moves
    // it to serving and back to idle.
    volatile LONG pending = SNAP_PENDING_IDLE;
    // Held by the one thread inside SnapServiceServe; a frame arriving on another thread meanwhile
    // goes by unserved.
    volatile LONG serving = 0;
    // Indexed by SNAP_REQUEST, so SNAP_REQUEST_BMPFILE must stay the highest value used here.
    volatile LONG busy[SNAP_REQUEST_BMPFILE + 1] = {};
};
SnapModule g_snap;

// A module-wide flag held for a scope; false when another thread holds it.
class BusyFlag
{
  public:
    // The exchange returns the old value, so only the thread that found 0 holds the flag; the
    // others go on at once without waiting.
    explicit BusyFlag(volatile LONG* flag) : flag_(flag), held_(InterlockedCompareExchange(flag, 1, 0) == 0) {}
    ~BusyFlag()
    {
        // A scope that did not get the flag must leave it alone, or it would release the holder's.
        if (held_)
            InterlockedExchange(flag_, 0);
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    explicit operator bool() const { return held_; }

  private:
    volatile LONG* flag_;
    const bool held_;
};

// The header of the shared frame, which another process reads while the filter writes it: the status byte
// goes last, after everything it announces.
void SetStatus(SHAREDFRAME* shm, uint8_t status)
{
    MemoryBarrier();
    *(volatile uint8_t*)&shm->header.status = status;
    // Keeps later writes behind the status as well: busy is visible before the size and pixels
    // start to change.
    MemoryBarrier();
}

void SetGeometry(SHAREDFRAME* shm, int width, int height, uint32_t size)
{
    shm->header.bitsPerPixel = SHAREDFRAME_BITS;
    // The header fields have 16 bits: a width of 70000 is stored as 65535 rather than wrapping to
    // 4464.
    shm->header.width = (uint16_t)(width > 0xFFFF ? 0xFFFF : width);
    shm->header.height = (uint16_t)(height > 0xFFFF ? 0xFFFF : height);
    shm->header.imageSize = size;
}

void SetBmpWriting(bool writing)
{
    WritePrivateProfileStringA(kSection, "BmpWriting", writing ? "1" : "0", kTvIni);
}

// The folded-layout test, only on the NT family from version 5, noted in the log each time it is made.
bool FoldedFrame(const SNAPFRAME& frame)
{
    OSVERSIONINFOA v;
    memset(&v, 0, sizeof(v));
    v.dwOSVersionInfoSize = sizeof(v);
    // Windows NT 4 stops here, Windows 2000 (5.0) passes. A failed version query counts as not
    // folded.
    if (!GetVersionExA(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
        return false;
    SnapLog("Snapshot: folded layout test");
    return SnapFoldedLayout(frame);
}

// Copies the picture into the shared frame. Without one there is nowhere to put it, so nothing is
// done.
void ServeGrab(SHAREDFRAME* shm, const SNAPFRAME& frame)
{
    BusyFlag busy(&g_snap.busy[SNAP_REQUEST_GRAB]);
    if (!busy || !shm)
        return;
    SetStatus(shm, SHM_STATUS_BUSY);
    SetBmpWriting(true);
    SNAPGRAB grab;
    if (FoldedFrame(frame)) {
        // A folded frame has a fixed width and ignores the size asked for; the plan cuts the rows
        // to what the pixel area holds.
        grab = SnapPlanFoldedGrab(frame);
        SetGeometry(shm, grab.width, grab.rows, grab.size);
        SnapCopyFoldedGrab(frame, grab, shm->pixels);
    } else {
        // The size asked for is read once: the requester may write the header while the copy runs.
        const uint16_t askedWidth = *(volatile uint16_t*)&shm->header.width;
        const uint16_t askedHeight = *(volatile uint16_t*)&shm->header.height;
        // Both fields must have been read by now: SetGeometry puts the resulting size into the
        // same ones.
        grab = SnapPlanGrab(frame, askedWidth, askedHeight, g_snap.limit);
        SetGeometry(shm, grab.width, grab.rows, grab.size);
        SnapCopyGrab(frame, grab, shm->pixels);
    }
    char line[80];
    snprintf(line, sizeof(line), "Snapshot: grab %d x %d", grab.width, grab.rows);
    SnapLog(line);
    SetBmpWriting(false);
    SetStatus(shm, SHM_STATUS_DONE);
}

// Works without a shared frame too; when there is one, only its header is filled, not its pixels.
void ServeClipboard(SHAREDFRAME* shm, const SNAPFRAME& frame, bool topDown)
{
    BusyFlag busy(&g_snap.busy[SNAP_REQUEST_CLIPBOARD]);
    if (!busy)
        return;
    SetBmpWriting(true);
    if (shm) {
        SetStatus(shm, SHM_STATUS_BUSY);
        SetGeometry(shm, frame.width, frame.rows, (uint32_t)frame.rows * frame.stride);
    }
    // The frame's rows are laid out as a DIB's already; the screen-compatible bitmap made from them is what
    // the clipboard holds.
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = frame.width;
    // A negative height tells GDI that the first row is the top one.
    info.bmiHeader.biHeight = topDown ? -frame.rows : frame.rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = (DWORD)frame.rows * frame.stride;
    HDC screen = GetDC(nullptr);
    // CBM_INIT copies the pixels into the bitmap during the call, so it does not depend on the
    // sample's buffer afterwards.
    HBITMAP bitmap = screen && frame.rows > 0
                         ? CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, frame.bits, &info, DIB_RGB_COLORS)
                         : nullptr;
    if (screen)
        ReleaseDC(nullptr, screen);
    bool placed = false;
    if (bitmap && OpenClipboard(nullptr)) {
        EmptyClipboard();
        placed = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
        CloseClipboard();
    }
    // Once placed, the bitmap belongs to the system and must not be deleted; in every other case
    // it is still ours to free.
    if (bitmap && !placed)
        DeleteObject(bitmap);
    char line[80];
    snprintf(line, sizeof(line), "Snapshot: clipboard %d x %d%s", frame.width, frame.rows,
             placed ? "" : " not placed");
    SnapLog(line);
    SetBmpWriting(false);
    if (shm)
        SetStatus(shm, SHM_STATUS_DONE);
}

bool WriteAll(FILE* f, const void* data, size_t bytes)
{
    return fwrite(data, 1, bytes, f) == bytes;
}

// The BMP file of a picture of width x height (negative: top-down) whose rows come from row(y, out).
template <class RowFn> bool WriteBmp(FILE* f, int width, int height, RowFn row)
{
    BYTE headers[SNAP_BMP_HEADERS];
    SnapBmpHeaders(width, height, headers);
    const int rows = height < 0 ? -height : height;
    const int stride = SnapStride(width);
    BYTE* line = new (std::nothrow) BYTE[stride];
    // A failed allocation makes ok false, which skips the header and the row loop; delete[]
    // accepts the null pointer.
    bool ok = line && WriteAll(f, headers, sizeof(headers));
    for (int y = 0; ok && y < rows; y++) {
        // The row callback need not fill the padding: at width 101 it writes 303 bytes of a
        // 304-byte row, and the last one stays zero.
        memset(line, 0, stride);
        row(y, line);
        ok = WriteAll(f, line, stride);
    }
    delete[] line;
    return ok;
}

// Writes the frame to the path in the settings, read anew for each request. Rows keep the order
// they have in the frame, and the sign of the height tells a reader which end is the top.
void ServeBmpFile(SHAREDFRAME* shm, const SNAPFRAME& frame, bool topDown)
{
    BusyFlag busy(&g_snap.busy[SNAP_REQUEST_BMPFILE]);
    if (!busy)
        return;
    const bool folded = FoldedFrame(frame);
    SetBmpWriting(true);
    if (shm)
        SetStatus(shm, SHM_STATUS_BUSY);
    char path[256]; // the setting holds up to 255 characters
    // A minimum of 1 replaces only an empty setting by the default; the property page asks for
    // more.
    SnapBmpPath(path, sizeof(path), 1);
    FILE* f = fopen(path, "wb");
    if (f) {
        WriteProfileStringA("lorvik", "SnapBmp", path);
        bool ok;
        if (folded) {
            // Every folded row goes to the file; the limit of the shared pixel area applies only
            // to a grab.
            const int rows = SnapFoldRows(frame);
            if (shm)
                SetGeometry(shm, SNAP_FOLD_WIDTH, rows, (uint32_t)rows * SNAP_FOLD_STRIDE);
            ok = WriteBmp(f, SNAP_FOLD_WIDTH, topDown ? -rows : rows,
                          [&](int y, BYTE* out) { SnapFoldRow(frame, y, out); });
        } else {
            if (shm)
                SetGeometry(shm, frame.width, frame.rows, (uint32_t)frame.rows * frame.stride);
            ok = WriteBmp(f, frame.width, topDown ? -frame.rows : frame.rows, [&](int y, BYTE* out) {
                memcpy(out, frame.bits + (size_t)y * frame.stride, frame.width * 3);
            });
        }
        // fclose comes first so that the file is closed even after a failed write; its own result
        // counts because buffered data may fail only then.
        ok = fclose(f) == 0 && ok;
        fflush(nullptr);
        char line[MAX_PATH + 40];
        snprintf(line, sizeof(line), "Snapshot: %s%s", path, ok ? "" : " not written whole");
        SnapLog(line);
        char edit[8] = "";
        GetPrivateProfileStringA(kSection, "Bmp2Edit", "", edit, sizeof(edit), kTvFmIni);
        if (!folded && strcmp(edit, "9") == 0) {
            AppKill_SHOWBMP();
            // By its full path, quoted: a blank in the program's folder never splits the command.
            char viewer[MAX_PATH];
            if (LogPathBesideExe(kViewer, viewer, sizeof(viewer)))
                ProgramStart(viewer, nullptr, SW_SHOWNORMAL);
        }
    } else {
        char line[MAX_PATH + 40];
        snprintf(line, sizeof(line), "Snapshot: cannot open %s", path);
        SnapLog(line);
    }
    // Reached after a failed open too, so neither the setting nor the status stays at busy.
    SetBmpWriting(false);
    if (shm)
        SetStatus(shm, SHM_STATUS_DONE);
}

} // namespace

void SnapServiceAttach()
{
    DsAutoLock lock(&g_snap.lock);
    g_snap.users++;
    if (!g_snap.frame) {
        // This only opens a mapping that already exists; if there is none, the next attach tries
        // again.
        HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, SHAREDFRAME_NAME);
        // The view is asked for at the frame's whole size: a mapping of that name smaller than a shared
        // frame is not mapped, so no picture is ever written past its end.
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SHAREDFRAME))
                             : nullptr;
        if (view) {
            g_snap.mapping = mapping;
            g_snap.frame = static_cast<SHAREDFRAME*>(view);
        } else if (mapping) {
            CloseHandle(mapping);
        }
    }
    if (g_snap.frame) {
        // The limit is worked out from the sizes the header holds at this moment, since serving a
        // request overwrites them.
        const SHAREDFRAME_HEADER h = g_snap.frame->header;
        g_snap.limit = SnapLimitFromHeader(h.width, h.height, h.imageSize);
    }
    InterlockedExchange(&g_snap.pending, SNAP_PENDING_IDLE);
    SnapLog("INIT CLEAR");
}

// With two filters alive, the first detach takes the count from 2 to 1 and keeps the view; the
// second unmaps it.
void SnapServiceDetach()
{
    DsAutoLock lock(&g_snap.lock);
    if (g_snap.users > 0)
        g_snap.users--;
    if (g_snap.users > 0 || !g_snap.frame)
        return;
    UnmapViewOfFile(g_snap.frame);
    CloseHandle(g_snap.mapping);
    g_snap.frame = nullptr;
    g_snap.mapping = nullptr;
}

void SnapServiceServe(const SNAPFRAME& frame, bool topDown)
{
    BusyFlag serving(&g_snap.serving);
    if (!serving || !frame.bits || frame.rows <= 0)
        return;
    SHAREDFRAME* shm = g_snap.frame;
    const uint8_t command = shm ? *(volatile uint8_t*)&shm->header.command : (uint8_t)SHM_CMD_NONE;
    const SNAP_REQUEST request = SnapChooseRequest(shm != nullptr, command, g_snap.pending);
    if (request == SNAP_REQUEST_NONE)
        return;
    // From here until the slot is idle again, SnapServiceRequest turns new requests down.
    InterlockedExchange(&g_snap.pending, SNAP_PENDING_SERVING);
    // Busy is set before the command is cleared, so a requester never sees its command gone with
    // an old status. Clearing it before the work keeps the next frame from serving it again.
    if (shm) {
        SetStatus(shm, SHM_STATUS_BUSY);
        *(volatile uint8_t*)&shm->header.command = SHM_CMD_NONE;
    }
    switch (request) {
    case SNAP_REQUEST_GRAB:
        ServeGrab(shm, frame);
        break;
    case SNAP_REQUEST_CLIPBOARD:
        ServeClipboard(shm, frame, topDown);
        break;
    case SNAP_REQUEST_BMPFILE:
        ServeBmpFile(shm, frame, topDown);
        break;
    case SNAP_REQUEST_NONE:
        break;
    }
    // Ends the busy status set above even when a handler returned early.
    if (shm)
        SetStatus(shm, SHM_STATUS_DONE);
    InterlockedExchange(&g_snap.pending, SNAP_PENDING_IDLE);
}

// Nothing is queued: false means that another request is waiting or being served, and this one is
// dropped.
bool SnapServiceRequest(SNAP_PENDING request)
{
    return InterlockedCompareExchange(&g_snap.pending, request, SNAP_PENDING_IDLE) == SNAP_PENDING_IDLE;
}

// Only a look at the moment: another thread may fill the slot right after, and the exchange in
// SnapServiceRequest decides.
bool SnapServiceIdle()
{
    return g_snap.pending == SNAP_PENDING_IDLE;
}

void SnapBmpPath(char* path, int size, int minLength)
{
    GetPrivateProfileStringA(kSection, "BmpFile", "", path, size, kTvIni);
    // With a minimum of 6, "a.bmp" (5 characters) gives way to the default and "ab.bmp" is kept.
    if ((int)strlen(path) < minLength)
        lstrcpynA(path, kDefaultBmp, size);
}

void SnapSetBmpPath(const char* path)
{
    // ServeBmpFile reads this when it runs, so the path must be set before the request is made.
    WritePrivateProfileStringA(kSection, "BmpFile", path, kTvIni);
}
