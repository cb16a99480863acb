// uvcCaptureProc: the commands of the editing host, the capture window and the plug-in's static objects.
#include "pluginlog.h"
#include "pluginstate.h"

#include <objbase.h>
#include <string.h>

// Constructed in this order when the library loads, destroyed in the reverse order when it goes.
CaptureController g_controller;
CaptureSettings g_settings;
// Has no constructor: static storage starts it at zero, and Initialise relies on the null window
// to know it has not run yet.
CapturePlugin g_plugin;
HINSTANCE g_module;

namespace
{

// COM of the host's thread, set up before the first command that needs it (never in the loader lock).
DWORD g_comThread;
// True only when CoInitializeEx succeeded, which includes S_FALSE for a thread already set up;
// each success needs its own CoUninitialize, a failure none.
bool g_comOwned;

// The thread is remembered even when the call fails, for instance because the host chose another
// threading model, so it is not tried again at each command.
void EnsureCom()
{
    if (g_comThread == GetCurrentThreadId())
        return;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_comThread = GetCurrentThreadId();
    g_comOwned = SUCCEEDED(hr);
}

// CoUninitialize must run on the thread that was set up, so from another thread only the record is
// cleared.
void ReleaseCom()
{
    if (g_comOwned && g_comThread == GetCurrentThreadId())
        CoUninitialize();
    g_comOwned = false;
    g_comThread = 0;
}

// Keeps the video at the window's size and takes the graph's notices, which arrive when the host
// pumps messages during a capture. An abort is only flagged here; the capture loop does the
// stopping, so the graph is not deleted in the middle of a callback.
LRESULT CALLBACK CaptureWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SIZE) {
        if (g_plugin.window && g_controller.HasGraph())
            g_controller.FitVideo(LOWORD(lParam), HIWORD(lParam));
    } else if (msg == WM_CAPTURE_GRAPH_NOTIFY && g_plugin.captureRunning) {
        if (g_controller.DrainEvents()) {
            g_plugin.stopRequested = true;
            return 0;
        }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool g_classRegistered;

// Refused while a capture window exists, so Uninitialise must come before a second call. The
// callback is required here because RunCapture calls it without a test.
int Initialise(CAPTURE_INIT* init)
{
    if (!init || g_plugin.window || !init->parent || !init->callback)
        return 0;
    g_plugin.parent = init->parent;
    g_plugin.style = init->style;
    g_plugin.callback = init->callback;
    if (!g_classRegistered) {
        WNDCLASSA wc = {};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CaptureWindowProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = CAPTURE_WINDOW_CLASS;
        // The class outlives the window, so it is registered once; finding it already there counts
        // as success.
        g_classRegistered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    RECT r = {0, 0, 0, 0};
    GetClientRect(init->parent, &r);
    // Messages sent during creation reach the window procedure while g_plugin.window is still
    // null, which keeps its resize branch idle.
    g_plugin.window = CreateWindowExA(0, CAPTURE_WINDOW_CLASS, "", init->style | WS_VISIBLE, 0, 0, r.right,
                                      r.bottom, init->parent, nullptr, g_module, nullptr);
    init->window = g_plugin.window;
    if (!g_plugin.window) {
        g_plugin.lastError = CAPERR_NO_WINDOW;
        return 0;
    }
    return 1;
}

// The order matters: graphs go before the window that owns their video, and COM goes last because
// releasing them needs it.
int Uninitialise()
{
    if (g_plugin.deviceOpen)
        g_controller.CloseDevice();
    // Every graph goes now, on the host's thread, not when the library is unloaded.
    g_controller.ReleaseAll();
    if (g_plugin.window && IsWindow(g_plugin.window))
        DestroyWindow(g_plugin.window);
    g_plugin.window = nullptr;
    ReleaseCom();
    return 1;
}

// The error code is itself the identifier of its text in the string table. The host gets a pointer
// into g_plugin, which the next command other than the two error commands empties.
int ErrorText(char** textOut)
{
    g_plugin.errorText[0] = 0;
    int n = LoadStringA(g_module, g_plugin.lastError, g_plugin.errorText, sizeof(g_plugin.errorText));
    if (n <= 0 || g_plugin.lastError == 0) {
        g_plugin.errorText[0] = 0;
        return 0;
    }
    if (textOut)
        *textOut = g_plugin.errorText;
    return 1;
}

} // namespace

extern "C" int WINAPI uvcCaptureProc(int command, LPARAM param)
{
    // The two error commands must not clear what they are asked to report; each other command
    // starts without an error.
    if (command != CAPCMD_LAST_ERROR && command != CAPCMD_ERROR_TEXT) {
        g_plugin.lastError = 0;
        g_plugin.errorText[0] = 0;
    }
    void* record = (void*)param;
    switch (command) {
    case CAPCMD_INITIALISE:
        return Initialise((CAPTURE_INIT*)record);
    case CAPCMD_UNINITIALISE:
        return Uninitialise();
    case CAPCMD_DESCRIBE: {
        CAPTURE_DESCRIPTION* d = (CAPTURE_DESCRIPTION*)record;
        if (!d)
            return 1;
        LoadStringA(g_module, 701, d->name, sizeof(d->name));
        LoadStringA(g_module, 702, d->description, sizeof(d->description));
        return 1;
    }
    case CAPCMD_COUNT_DEVICES: {
        EnsureCom();
        int n = g_controller.CountDevices();
        if (record)
            *(LONG*)record = n;
        return 1;
    }
    case CAPCMD_DEVICE_NAME:
        return record ? g_controller.GetDeviceNames((CAPTURE_DEVICE*)record) : 0;
    // Here the parameter is the device's index itself, not a pointer to a record.
    case CAPCMD_OPEN_DEVICE:
        if (!g_plugin.window)
            return 0;
        EnsureCom();
        g_plugin.deviceOpen = g_controller.OpenDevice(g_plugin.window, (int)param) != 0;
        return g_plugin.deviceOpen ? 1 : 0;
    case CAPCMD_CLOSE_DEVICE:
        if (!g_plugin.window)
            return 0;
        EnsureCom();
        g_controller.CloseDevice();
        return 1;
    case CAPCMD_CAPABILITIES:
        if (record)
            *(DWORD*)record = CAPTURE_CAPABILITIES;
        return 1;
    // Repeating the current state succeeds without touching the graph. The wish is kept in
    // previewWanted because RunCapture uses it to bring the preview back; a failure withdraws it,
    // so a later request tries again.
    case CAPCMD_PREVIEW: {
        bool on = param != CAPTURE_PREVIEW_OFF;
        if (on == g_plugin.previewWanted)
            return 1;
        EnsureCom();
        g_plugin.previewWanted = on;
        if (!g_controller.SetPreview(on)) {
            g_plugin.previewWanted = false;
            g_plugin.lastError = g_controller.ErrorCode();
            return 0;
        }
        return 1;
    }
    case CAPCMD_FILE_EXTENSION:
        if (record)
            memcpy(record, "MPG", 4);
        return 1;
    case CAPCMD_STATUS:
        return record ? g_controller.GetStatus((CAPTURE_STATUS*)record) : 1;
    case CAPCMD_AUDIO_ENCODER_SETTINGS:
        EnsureCom();
        ShowAudioEncoderSettings(g_plugin.parent);
        return 1;
    case CAPCMD_CAPTURE_PROPERTIES:
        if (!g_plugin.deviceOpen)
            return 0;
        EnsureCom();
        return g_controller.ShowCaptureProperties(g_plugin.parent);
    // Hands out the address of the controller's own record, not a copy, so the host must not free
    // it.
    case CAPCMD_VIDEO_FORMAT: {
        EnsureCom();
        CAPTURE_FORMAT* f = g_controller.GetFormat();
        if (!f)
            return 0;
        if (record)
            *(CAPTURE_FORMAT**)record = f;
        return 1;
    }
    case CAPCMD_CAPTURE:
        if (!g_plugin.window || !record)
            return 0;
        EnsureCom();
        return g_controller.RunCapture((const CAPTURE_REQUEST*)record);
    case CAPCMD_LAST_ERROR:
        if (record)
            *(DWORD*)record = g_plugin.lastError;
        return 1;
    case CAPCMD_ERROR_TEXT:
        return ErrorText((char**)record);
    // An unknown command counts as success.
    default:
        return 1;
    }
}
