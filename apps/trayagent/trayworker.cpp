#include "trayagent.h"

namespace
{

// The worker window's extra words: a -1 mark and the main window's handle.
enum { WORKER_WORD_MARK = 0, WORKER_WORD_MAIN = 4, WORKER_EXTRA_BYTES = 12 };

HANDLE workerReady;

LRESULT CALLBACK WorkerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongA(window, WORKER_WORD_MAIN, (LONG)(LONG_PTR)create->lpCreateParams);
        return 0;
    }
    case WM_COPYDATA:
        // Taken, and nothing done with it.
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI WorkerThread(void* mainWindow)
{
    HWND window = CreateWindowA(TRAY_WORKER_CLASS, TRAY_WORKER_CLASS, WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, tray.instance, mainWindow);
    if (window)
        SetWindowLongA(window, WORKER_WORD_MARK, -1);
    // Written before the main thread is told: from then on only the main thread reads it.
    tray.workerWindow = window;
    SetEvent(workerReady);
    if (!window)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

} // namespace

BOOL TrayWorkerStart()
{
    WNDCLASSA wc = {};
    if (!GetClassInfoA(tray.instance, TRAY_WORKER_CLASS, &wc)) {
        wc.lpfnWndProc = WorkerProc;
        wc.cbWndExtra = WORKER_EXTRA_BYTES;
        wc.hInstance = tray.instance;
        wc.lpszClassName = TRAY_WORKER_CLASS;
        RegisterClassA(&wc);
    }
    tray.workerWindow = nullptr;
    workerReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!workerReady)
        return FALSE;
    DWORD id = 0;
    tray.workerThread = CreateThread(nullptr, 0, WorkerThread, tray.mainWindow, 0, &id);
    const bool ready = tray.workerThread && WaitForSingleObject(workerReady, TRAY_WORKER_WAIT_MS) == WAIT_OBJECT_0;
    CloseHandle(workerReady);
    workerReady = nullptr;
    if (!ready || !tray.workerWindow) {
        TrayWorkerStop();
        return FALSE;
    }
    return TRUE;
}

void TrayWorkerStop()
{
    // A worker that no longer answers does not keep the program from ending: both waits have a limit.
    if (tray.workerWindow) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(tray.workerWindow, WM_CLOSE, 0, 0, SMTO_NORMAL, TRAY_WORKER_WAIT_MS, &result);
    }
    if (tray.workerThread) {
        WaitForSingleObject(tray.workerThread, TRAY_WORKER_WAIT_MS);
        CloseHandle(tray.workerThread);
    }
    tray.workerThread = nullptr;
    tray.workerWindow = nullptr;
}
