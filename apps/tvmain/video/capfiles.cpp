// The AVI capture of the capture window, its file names, and the snapshot file names.
#include "video/capture.h"

#include "video/frame.h"
#include "video/videoparts.h"

#include "settings/appstate.h"
#include "suite/dialog.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"

#include <commdlg.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace
{

// The capture window needs a moment between two captures to close its file.
const DWORD kCapturePauseMs = 1001;
// Tick count taken when the last capture command returned; it means something only while capEnded
// is set, since 0 is itself a possible tick count.
DWORD capEndTick;
int capEnded;

// Each filter is a label and pattern pair; the written \0 and the literal's own terminator
// together make the double null that ends the list.
const char kAviFilter[] = "Microsoft (*.AVI)\0*.AVI\0";
const char kBmpFilter[] = "Image File (*.BMP)\0*.BMP\0";
const char kJpgFilter[] = "Image File (*.JPG)\0*.JPG\0";

enum { NAME_SIZE = MAX_PATH + 8 }; // room for CapFileNameFix's dot and extension

// A file dialog with the program's current directory kept as it was.
BOOL FileDialog(bool save, const char* filter, char* name, DWORD size, const char* initialDir, DWORD flags)
{
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(saved), saved);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = panelState.hWndMain;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    // The buffer works both ways: it goes in holding the proposed name and comes back with the
    // chosen path, so callers must fill or empty it first.
    ofn.lpstrFile = name;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = initialDir && initialDir[0] ? initialDir : nullptr;
    ofn.Flags = flags;
    // The common dialogs' library is loaded only when a dialog opens: imported, it loads with every program
    // that links the frame, and under Wine it then held such processes at their end for minutes.
    typedef BOOL(WINAPI * FILE_DIALOG)(LPOPENFILENAMEA);
    BOOL ok = FALSE;
    if (HMODULE dialogs = LoadLibraryA("comdlg32.dll")) {
        const FILE_DIALOG run =
            (FILE_DIALOG)(void*)GetProcAddress(dialogs, save ? "GetSaveFileNameA" : "GetOpenFileNameA");
        // A missing library or entry point gives FALSE, which callers treat just like a cancelled
        // dialog. The pointer is dead once the library is freed.
        ok = run ? run(&ofn) : FALSE;
        FreeLibrary(dialogs);
    }
    // The dialog can move the current directory, and file names given relative to it, such as
    // ".\\" names, would then point elsewhere.
    if (saved[0])
        SetCurrentDirectoryA(saved);
    return ok;
}

void ClearReadOnly(const char* name)
{
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(name, attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool FileExists(const char* name)
{
    // A directory of the same name does not count as an existing file.
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The picture is larger than the smallest frame: the capture then runs from the preview, not the overlay.
bool PictureLarge()
{
    // The 320 pixels are widened by the left and right sizing borders: with 4-pixel borders, a
    // width of 328 is still small and 329 is large.
    return videoState.tvFrame || videoState.videoWidth > 320 + 2 * GetSystemMetrics(SM_CXFRAME);
}

} // namespace

// Raises the number at the end of the name in place: "CAP009.AVI" is cut back to "CAP", 9 becomes
// 10, and "010.AVI" is appended. Returns 0 with the name untouched when the result would not fit
// in size.
int CapAviNumber(char* name, size_t size)
{
    const size_t len = strlen(name);
    size_t p = len;
    if (len >= 4 && _stricmp(name + len - 4, ".AVI") == 0)
        p = len - 4;
    while (p > 0 && (isdigit((unsigned char)name[p - 1]) || name[p - 1] == '.'))
        p--;
    const long long n = (long long)StrToIntLead(name + p) + 1;
    char tail[32];
    // Three digits are a minimum, so after 999 comes 1000 and the name grows by a character; hence
    // the length check that follows.
    snprintf(tail, sizeof(tail), "%03lld.AVI", n);
    if (p + strlen(tail) + 1 > size)
        return 0;
    strcpy(name + p, tail);
    return 1;
}

// The last four characters are taken as the old extension, dot included: "KS001.BMP" keeps 5
// characters and becomes "KS001.JPG". A name under four characters is kept whole and ext is added.
// Nothing is written to out on FALSE.
BOOL CapNameSwapExt(const char* name, const char* ext, char* out, size_t size)
{
    const size_t len = strlen(name);
    const size_t keep = len >= 4 ? len - 4 : len;
    if (keep + strlen(ext) + 1 > size)
        return FALSE;
    // memmove lets out be the same buffer as name.
    memmove(out, name, keep);
    strcpy(out + keep, ext);
    return TRUE;
}

// Leaves a name alone when it already holds ext as given or in lower case; otherwise appends it,
// or returns FALSE with the name unchanged if there is no room.
BOOL CapNameEnsureExt(char* name, size_t size, const char* ext)
{
    char lower[8] = "";
    for (size_t i = 0; ext[i] && i + 1 < sizeof(lower); i++)
        lower[i] = (char)tolower((unsigned char)ext[i]);
    if (strstr(name, ext) || strstr(name, lower))
        return TRUE;
    if (strlen(name) + strlen(ext) + 1 > size)
        return FALSE;
    strcat(name, ext);
    return TRUE;
}

// Forgets the last capture, so the next CapAviStart does not have to wait out the pause.
void CapAviReset()
{
    capEnded = 0;
    capEndTick = 0;
}

int CapAviStart()
{
    // The unsigned subtraction stays right when the tick count wraps to 0. A start that comes too
    // early is dropped, not delayed, and still returns 1.
    if (capEnded && GetTickCount() - capEndTick < kCapturePauseMs)
        return 1;
    // The mode is read before the switch to preview, so that the test after the capture still
    // tells whether the overlay has to be restored.
    const int mode = videoState.previewMode;
    if (PictureLarge() && mode == 0) {
        LogWrite("SendMessageToCapture(IDM_O_PREVIEW)");
        SendMessageToCapture(IDM_O_PREVIEW);
        DelayBusy(300);
    }
    if (FrameHooks().remotePoll)
        FrameHooks().remotePoll();
    if (captureFiles.vfwAVIinc) {
        char* file = captureFiles.vfwAVIfile;
        // The number is raised only when the file is already there, so a fresh name is used as it
        // stands.
        if (FileExists(file))
            CapAviNumber(file, sizeof(captureFiles.vfwAVIfile));
        CapSend(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, (LPARAM)file);
        LogWrite(file);
    }
    CapSend(WM_CAP_SEQUENCE, 0, 0);
    if (mode == 0)
        SendMessageToCapture(FRAME_CMD_OVERLAY);
    // The pause counts from the return of the capture command, not from its start.
    capEndTick = GetTickCount();
    capEnded = 1;
    // A click or key that aborted the capture is not a command for the panel.
    for (int attempt = 0; attempt < 3; attempt++) {
        MSG msg;
        if (panelState.hWndMain && PeekMessageA(&msg, panelState.hWndMain, 0, 0, PM_REMOVE))
            break;
    }
    return 1;
}

void CapFileChoose()
{
    char name[NAME_SIZE];
    lstrcpynA(name, captureFiles.vfwAVIfile, sizeof(name));
    char dir[NAME_SIZE];
    lstrcpynA(dir, name, sizeof(dir));
    // The folder keeps its backslash: "C:\\TV\\A.AVI" gives "C:\\TV\\". A name without a folder
    // gives an empty text, which FileDialog passes on as no initial directory.
    if (char* slash = strrchr(dir, '\\'))
        slash[1] = 0;
    else
        dir[0] = 0;
    if (!FileDialog(false, kAviFilter, name, MAX_PATH, dir,
                    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN))
        return;
    // Reached only after a confirmed choice: a cancelled dialog leaves both the setting and the
    // capture window's file as they were.
    lstrcpynA(captureFiles.vfwAVIfile, name, sizeof(captureFiles.vfwAVIfile));
    CapSend(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, (LPARAM)captureFiles.vfwAVIfile);
}

int CapFileSaveAs()
{
    char name[NAME_SIZE] = "";
    char avi[] = "AVI";
    if (!CapWindowValid() || !CapSend(WM_CAP_FILE_GET_CAPTURE_FILEA, MAX_PATH, (LPARAM)name) || !name[0])
        return 0;
    // Cuts the name to MAX_PATH - 1 characters, which leaves the spare bytes of NAME_SIZE for the
    // dot and extension.
    name[MAX_PATH - 1] = 0;
    CapFileNameFix(name, avi);
    DlgBoxRunIdFlagSet(1);
    if (!FileDialog(true, kAviFilter, name, MAX_PATH, nullptr, OFN_PATHMUSTEXIST))
        return 0;
    // Done a second time because the dialog has replaced the name, and the user may have typed one
    // without an extension.
    CapFileNameFix(name, avi);
    CapSend(WM_CAP_FILE_SAVEASA, 0, (LPARAM)name);
    ClearReadOnly(name);
    return 1;
}

// Asks for one snapshot name, JPG or BMP by vfwBmp2Jpeg, and derives the other from it, so the two
// differ only in extension.
void ImageFileChoose()
{
    CAPTURE_FILES& f = captureFiles;
    const size_t size = sizeof(f.vfwBMPfile);
    // Defaults are filled in before the dialog opens, so they stay even if it is cancelled.
    if (!f.vfwBMPfile[0])
        lstrcpynA(f.vfwBMPfile, "KS001.BMP", (int)size);
    if (!f.vfwJPGfile[0])
        CapNameSwapExt(f.vfwBMPfile, ".JPG", f.vfwJPGfile, sizeof(f.vfwJPGfile));
    char name[NAME_SIZE];
    const DWORD flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
    if (!f.vfwBmp2Jpeg) {
        lstrcpynA(name, f.vfwBMPfile, MAX_PATH);
        if (!FileDialog(false, kBmpFilter, name, MAX_PATH, nullptr, flags))
            return;
        if (!CapNameEnsureExt(name, size, ".BMP"))
            return;
        char jpg[NAME_SIZE];
        // Both names are completed in local buffers before either setting is written; a name too
        // long for its field leaves the old pair intact.
        if (!CapNameSwapExt(name, ".JPG", jpg, sizeof(f.vfwJPGfile)))
            return;
        lstrcpynA(f.vfwBMPfile, name, (int)size);
        lstrcpynA(f.vfwJPGfile, jpg, sizeof(f.vfwJPGfile));
    } else {
        lstrcpynA(name, f.vfwJPGfile, MAX_PATH);
        if (!FileDialog(false, kJpgFilter, name, MAX_PATH, nullptr, flags))
            return;
        if (!CapNameEnsureExt(name, sizeof(f.vfwJPGfile), ".JPG"))
            return;
        char bmp[NAME_SIZE];
        if (!CapNameSwapExt(name, ".BMP", bmp, size))
            return;
        lstrcpynA(f.vfwJPGfile, name, sizeof(f.vfwJPGfile));
        lstrcpynA(f.vfwBMPfile, bmp, (int)size);
    }
}
