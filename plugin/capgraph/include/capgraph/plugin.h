// What crosses the capture plug-in's one export, uvcCaptureProc: the command numbers, the records (fixed
// layouts shared with the editing host: 32-bit little-endian words), the callback codes and the error codes.
#pragma once

#include <windows.h>

// The host's callback: a code and its data; the answer's meaning depends on the code.
typedef int(WINAPI* CAPTURE_CALLBACK)(int code, void* data);

// The export: a command and its parameter (a record's address or a plain integer). 1 success, 0 failure.
typedef int(WINAPI* CAPTURE_PROC)(int command, LPARAM param);
extern "C" int WINAPI uvcCaptureProc(int command, LPARAM param);

enum CaptureCommand {
    CAPCMD_INITIALISE = 1,
    CAPCMD_UNINITIALISE = 2,
    CAPCMD_DESCRIBE = 3,
    CAPCMD_COUNT_DEVICES = 4,
    CAPCMD_DEVICE_NAME = 5,
    CAPCMD_OPEN_DEVICE = 6,
    CAPCMD_CLOSE_DEVICE = 7,
    CAPCMD_CAPABILITIES = 8,
    CAPCMD_PREVIEW = 9,
    CAPCMD_NOTHING = 10,
    CAPCMD_FILE_EXTENSION = 11,
    CAPCMD_STATUS = 14,
    CAPCMD_AUDIO_ENCODER_SETTINGS = 18,
    CAPCMD_CAPTURE_PROPERTIES = 19,
    CAPCMD_VIDEO_FORMAT = 20,
    CAPCMD_SET_FORMAT = 21,
    CAPCMD_CAPTURE = 27,
    CAPCMD_LAST_ERROR = 29,
    CAPCMD_ERROR_TEXT = 30,
};

// Command 9's parameter for "off" (any other value is "on").
enum { CAPTURE_PREVIEW_OFF = 3 };
// Command 8's answer.
enum { CAPTURE_CAPABILITIES = 0x44000000 };

// Callback codes, called on the host's thread inside command 27 only.
enum CaptureCallbackCode {
    CAPCB_START = 1,        // may the capture begin? 0 refuses
    CAPCB_STATUS = 2,       // data: CAPTURE_STATUS, every 50 ms
    CAPCB_RANGED_START = 3, // as 1 for a capture over a range
    CAPCB_CONTINUE = 4,     // right after each 2; 0 stops the capture
};

// Last-error codes the plug-in sets.
enum CaptureError {
    CAPERR_NONE = 0,
    CAPERR_HOST_REFUSED = 1,
    CAPERR_NO_MEMORY = 2,
    CAPERR_NO_WINDOW = 1002,
    CAPERR_CANNOT_CREATE = 1003,
    CAPERR_NO_INTERFACE = 1007,
    CAPERR_NO_HARDWARE = 1016,
    CAPERR_CAPTURE_GRAPH = 1017,
    CAPERR_CAPTURE_PROCESS = 1029,
    CAPERR_FILE_LIMIT = 1034,
};

#pragma pack(push, 1)

// Command 1.
struct CAPTURE_INIT {
    HWND parent;               // in: the host's window that holds the capture window
    DWORD style;               // in: style bits of the capture window
    HWND window;               // out: the capture window
    CAPTURE_CALLBACK callback; // in
};
static_assert(sizeof(CAPTURE_INIT) == 16, "initialisation record");

// Command 3.
struct CAPTURE_DESCRIPTION {
    char name[128];
    char description[256];
};
static_assert(sizeof(CAPTURE_DESCRIPTION) == 384, "description buffer");

// Command 5.
struct CAPTURE_DEVICE {
    LONG index;          // in
    char shortName[128]; // out
    char longName[20];   // out
};

// Command 27.
struct CAPTURE_REQUEST {
    const char* fileName; // ANSI code page
    DWORD unused4;
    BYTE unused8[16];
    DWORD unused24;
    LONG stopOnClick;   // a click in the capture window ends a capture without a time limit
    DWORD timeLimitMs;  // 0: none
    DWORD rangeStartMs; // with rangeEndMs: the limit becomes end - start, the host is asked with code 3
    DWORD rangeEndMs;
};
static_assert(sizeof(CAPTURE_REQUEST) == 44, "capture request");

// Command 14 and callback code 2.
struct CAPTURE_STATUS {
    DWORD frames;    // elapsed ms x frame rate x 0.001, truncated
    DWORD zero;
    DWORD elapsedMs; // since the capture started
    DWORD unused[8];
};
static_assert(sizeof(CAPTURE_STATUS) == 44, "capture status");

// Command 20: owned by the plug-in.
struct CAPTURE_FORMAT {
    LONG recordBytes;    // 40
    LONG width;          // 720
    LONG height;         // 576 or 480
    DWORD planesAndBits; // 16-bit 0, 16-bit 24
    LONG compression;    // 103
    LONG imageBytes;     // width x height x 3
    LONG unused24;
    LONG framesPer1000s; // 25000 or 29970
    LONG unused32;
    LONG unused36;       // -1
};
static_assert(sizeof(CAPTURE_FORMAT) == 40, "video format record");

#pragma pack(pop)
