// The video frame "IvCap": the top-level window that hosts the Video for Windows capture window of an outside
// program. The frame carries two "IvCapWin" children - the capture host child, in which the outside program
// creates its capture window, and the on-screen display child "IvOsdWin" -, paints the skinned border around
// the picture and takes the frame commands 101 to 189. The capture window is driven with the WM_CAP_*
// messages; every one goes out only after a validity test of the window, so without a capture window every
// operation here still works and changes only the program's own records.
#pragma once

#include <windows.h>
#include <vfw.h>

static const char FRAME_CLASS[] = "IvCap";
static const char FRAME_CHILD_CLASS[] = "IvCapWin";
static const char FRAME_OSD_TITLE[] = "IvOsdWin";
// The windows of the long loops that take the frame's mouse and sizing while they exist.
static const char SLIDE_CLASS[] = "IvSlide";
static const char SCAN_CLASS[] = "IvScan";
static const char LIVE_CLASS[] = "IvLive";

// The frame commands: menu entries of the frame and commands the panel forwards to it.
enum FRAME_COMMAND {
    FRAME_CMD_CAPTURE_FILE = 101,
    FRAME_CMD_SAVE_AS = 102,
    FRAME_CMD_ALLOCATE = 103,
    FRAME_CMD_EXIT = 104,
    FRAME_CMD_IMAGE_FILE = 105,
    FRAME_CMD_COPY = 111,
    FRAME_CMD_PAL_PASTE = 112,
    FRAME_CMD_TOPMOST_ON = 113,
    FRAME_CMD_TOPMOST_OFF = 114,
    FRAME_CMD_SAVE_BMP = 121,
    FRAME_CMD_SAVE_AVI = 122,
    FRAME_CMD_FREEZE = 123,
    FRAME_CMD_CAPTURE_SETTINGS = 124,
    IDM_O_PREVIEW = 131,
    FRAME_CMD_OVERLAY = 132,
    FRAME_CMD_AUDIO_FORMAT = 133,
    FRAME_CMD_VIDEO_FORMAT = 135,
    FRAME_CMD_VIDEO_SOURCE = 136,
    FRAME_CMD_VIDEO_DISPLAY = 137,
    FRAME_CMD_COMPRESSION = 140,
    FRAME_CMD_DRIVER_FIRST = 150, // 150 + n connects capture driver n (0 to 9)
    FRAME_CMD_DRIVER_LAST = 159,
    FRAME_CMD_LAST = 189,
    FRAME_CMD_PLAY_PERCENT = 3010, // the outside player's position
    FRAME_CMD_PLAY_PIXELS = 3011,
    FRAME_CMD_ELAPSED = 3013,
};

enum { CAP_DRIVER_NAME_SIZE = 128 };

// The frame's own state (one frame per process).
struct FRAME_STATE {
    HWND hWndCapHost; // "IvCapWin", child id 1: the outside program makes its capture window in it
    HWND hWndOsd;     // "IvCapWin" titled "IvOsdWin", child id 0
    int frozen;       // the picture is frozen (FrameFreezeToggle); a move, size or click resumes it
    int capDriverIndex;                      // the capture driver connected (0 to 9)
    char capDriverName[CAP_DRIVER_NAME_SIZE]; // MVNTVFM.INI [VFW] DefaultVideo as used
    int setVideoFormat;                      // MVNTV.INI [VFW] SetVideoFormat: 0 keeps picture sizes unsent
    CAPSTATUS capStatus;                     // refreshed before every frame command
    CAPDRIVERCAPS capDriverCaps;             // refreshed when a driver is connected
};
extern FRAME_STATE frameState;

static_assert(sizeof(CAPSTATUS) == 76, "the capture window fills 76 bytes of status");
static_assert(sizeof(CAPDRIVERCAPS) == 44, "the capture window fills 44 bytes of capabilities");

// What the frame needs of the program above it: the shutdown (frame command 104), the sound's mute (an AVI
// capture switches the sound on) and the remote control's reads. Null entries are skipped.
struct FRAME_HOOKS {
    void (*programShutdown)(HWND panel);
    int (*soundMuted)();
    int (*soundMuteToggle)();
    void (*remotePoll)();
    int (*remoteReadCode)();
};
void FrameHooksSet(const FRAME_HOOKS* hooks);
const FRAME_HOOKS& FrameHooks();

// Puts the frame's state back to its start (no windows, driver 0, nothing frozen).
void FrameStateReset();

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void FrameOnCommand(HWND window, int command, LPARAM lParam);

// The capture window registered by WM_COMMAND 3001 when it is still a window.
BOOL CapWindowValid();
// A WM_CAP_* request to the capture window after the validity test; 0 without a valid capture window.
LRESULT CapSend(UINT message, WPARAM wParam, LPARAM lParam);

// Drivers whose preview the frame never switches (their picture is an overlay only).
int CapDriverIs7146();
int CapDriverIsBt8xx();
int CapDriverNameIs7146(const char* name);
int CapDriverNameIsBt8xx(const char* name);
// MVNTVFM.INI [VFW] DefaultVideo as the frame uses it: empty, or holding "Conexant" in any letter case,
// becomes "Brooktree" (those cards share the Brooktree driver family's behaviour).
void CapDriverNameFix(char* name, int size);

// Switches the picture on (resume) or off in the current mode: preview (WM_CAP_SET_PREVIEW, never for the
// 7146 class) or overlay (WM_CAP_SET_OVERLAY, only when the driver has an overlay).
void FramePictureSet(int on);
// Connects capture driver n (commands 150 to 159): 1 when switched, 0 when nothing was to do or the previous
// driver was connected back, -1 when even that failed.
int FrameDriverSwitch(int index);
// The skinned border on the frame's client area.
void FrameBorderPaint(HWND frame, HDC dc);
// Where the border's pieces go for a client area of w x h: one rectangle per piece, in painting order.
struct FRAME_PIECE {
    int skinId; // SKIN_* of panel/skinbuttons.h
    int x, y, width, height;
};
int FrameBorderLayout(int w, int h, FRAME_PIECE* pieces, int capacity);
// Writes the handle as MVNTV.INI wants it: "%d, (%X)".
void FrameHandleText(HWND window, char* text, int size);
