// What the TV program tells the capture window in its frame: the capture parameters (kept in IVCAPARM.BIN),
// the capture audio format, the picture's size and depth, the freeze of the picture and the Recording
// Parameters dialog; the AVI capture with its file names and the snapshot file names; two window-to-clipboard
// grabs and the free space of a drive.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <stddef.h>

static_assert(sizeof(CAPTUREPARMS) == 96, "IVCAPARM.BIN holds the 96-byte capture parameters");

static const char CAP_PARAMS_FILE[] = "IVCAPARM.BIN";

// The capture parameters in memory: zero at the start, refreshed from the capture window before a change.
extern CAPTUREPARMS capParams;
// MVNTV.INI [VfwSize] CapFileSize, megabytes.
extern WORD capFileSizeMB;

// Mode 1 loads (IVCAPARM.BIN only on the process's first load), mode 2 saves; 1, or 0 when the file cannot
// be written.
int CapParamsFile(int mode);
// Takes the fields a stored record may set into the parameters and applies their limits: an abort key other
// than Space or F8 becomes Escape, less than 33333 microseconds per frame become 33333 (30 frames a second),
// the flags become 0 or 1; the left mouse button never aborts, the right one does, MCI control is off.
void CapParamsTakeStored(CAPTUREPARMS* params, const CAPTUREPARMS& stored);
// Resets the once-per-process load (for tests in one process).
void CapParamsReset();

// The picture format of the capture window (40-byte header, no colour table).
int VfwBitCountApply();
int VfwBitCountSave();
int VfwSetVideoSize(int width, int height);
int VfwSetVideoFormat(int width, int height, int bits);
// The depth MVNTV.INI [VFW] BitCount asks for: 12, 15, 16 and 32 as they are, anything else 24.
int VfwBitCountValid(int bits);
// A 40-byte header of an uncompressed picture.
void VfwFormatMake(BITMAPINFOHEADER* format, int width, int height, int bits);

// Frame commands 123 and 4112.
void FrameFreezeToggle();

// The Recording Parameters dialog (resource 400).
enum { IDD_RECORDING_PARAMS = 400 };
INT_PTR CALLBACK DlgRecordingParamsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The time limit of the dialog's hours, minutes and seconds: seconds beyond 59 carry into minutes and
// minutes beyond 59 into hours, then hours are held to 0..2.
unsigned RecLimitSeconds(unsigned hours, unsigned minutes, unsigned seconds);

void CopyWindowToClipboard(HWND window);
void SnapWindowToClipboard(HWND window);

// The root of a path's drive, as the free-space query asks about it: "\\server\share\" of a network path,
// else up to the first backslash ("C:\"). FALSE when it does not fit.
BOOL DiskRootOf(const char* fullPath, char* root, size_t size);
// Kilobytes from a byte count: held to the largest int, so a large disk never reads as "unavailable" (-1).
int DiskKBFromBytes(unsigned long long bytes);

// The AVI capture of frame command 122; returns when the capture has ended. 1.
int CapAviStart();
// Resets the pause between captures (for tests in one process).
void CapAviReset();
// Numbers a capture file name in place: the digits before its ".AVI" (or its end) plus one, at least three
// digits, then ".AVI". 0, leaving the name as it was, when the numbered name does not fit the buffer.
int CapAviNumber(char* name, size_t size);
// The name with ext (".JPG", ".BMP") in place of its last four characters (appended to a shorter name). FALSE
// when it does not fit.
BOOL CapNameSwapExt(const char* name, const char* ext, char* out, size_t size);
// Appends ext (".BMP") unless the name holds it in upper or lower case. FALSE when it does not fit.
BOOL CapNameEnsureExt(char* name, size_t size, const char* ext);

// Frame commands 101, 102 and 105.
void CapFileChoose();
int CapFileSaveAs();
void ImageFileChoose();
