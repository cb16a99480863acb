// The suite's directory of live windows: IFOLDER.INI in the Windows folder, where each program publishes the
// handle of its main window while it runs, so that the others can send it commands or close it. Handles are
// decimal text and 0 means none. A program that ended abnormally leaves its handle behind, and the system
// may since have given that number to another window, so a handle read back is used only after the window
// test.
#pragma once

#include <windows.h>

static const char WNDDIR_FILE[] = "IFOLDER.INI";

// Sections and keys that the programs of the suite publish.
static const char WNDDIR_VFW[] = "VFW";             // the TV programs and the card's outside programs
static const char WNDDIR_TRAYAGENT[] = "trayagent"; // the tray program, key hWnd
static const char WNDDIR_AUDIOGRAB[] = "audiograb"; // the outside audio program, key hWnd
static const char WNDDIR_HWND[] = "hWnd";
static const char WNDDIR_HWND_VFW[] = "hWndVFW";     // the panel of the TV program that shows video
static const char WNDDIR_HWND_RMT[] = "hWndRMT";     // the remote panel, or a TV panel without video
static const char WNDDIR_HWND_FRAME[] = "hWndFrame"; // the video frame window
static const char WNDDIR_EXEC_TYPE[] = "ExecType";   // "TV", or "FM" for an outside FM program
static const char WNDDIR_CLASS_TV[] = "ClassTV";     // window class of the TV program that started last
static const char WNDDIR_COPY_VFW[] = "nCopyVFW";    // the Save Clipboard command for outside programs

// The window classes of the suite's programs that publish their windows here.
static const char SUITE_CLASS_TVMAIN[] = "tvmainCLASS";     // the TV program's panel
static const char SUITE_CLASS_TVREMOTE[] = "tvremoteCLASS"; // the remote panel
static const char SUITE_CLASS_TRAYAGENT[] = "trayagent";    // the tray program's hidden window

// Parses a published handle: decimal digits with an optional sign, surrounded by blanks at most. Anything
// else (empty, "12abc", a number beyond 32 bits) is no handle and gives null.
HWND WndDirParse(const char* text);

// The handle published under the key as written, or null when the key holds 0 or no handle.
HWND WndDirRead(const char* section, const char* key);
// The handle published under the key when it names a window that exists, else null.
HWND WndDirFind(const char* section, const char* key);
// The window published under the key when it exists and belongs to the program that key names: a window of
// the suite's class for that key, or, for an outside program whose window class is not known, a window of a
// process running that program's file. A handle that went stale and now belongs to an unrelated program
// gives null, so that no closing request reaches that program; a key without a named owner gives null too.
HWND WndDirFindOwner(const char* section, const char* key);
// Whether a window of the class, in a process running the program file (its name without folder, or null
// when not known), is what the key names.
BOOL WndDirOwnerMatches(const char* section, const char* key, const char* cls, const char* program);

// Publishes a handle as decimal text; null writes 0. FALSE when the file cannot be written.
BOOL WndDirWrite(const char* section, const char* key, HWND window);
