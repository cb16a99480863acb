// The graph state of the process and the helpers every graph of the encoder card uses: stopping a graph,
// detaching and placing its video window, fitting it into the video frame, and the trace of the graphs.
#include "graphs/mpgen.h"

#include "settings/appstate.h"
#include "suite/ini.h"

#include <initializer_list>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Static storage starts zeroed, so every interface pointer is null and every flag 0 before the
// first graph is built.
MPGENSTATE mpgen;
int& mpgenCardReady = mpgen.mpgenCardReady;
int& mpgenRecGraphRunning = mpgen.mpgenRecGraphRunning;

namespace
{

// The frame's video area: its "IvCapWin" child with id 1, in which the graphs' video windows live.
HWND VideoArea()
{
    HWND frame = videoState.hWndFrame;
    if (!frame || !IsWindow(frame))
        return nullptr;
    HWND area = GetDlgItem(frame, 1);
    char cls[32] = "";
    // The id alone is not enough: another kind of child with id 1 is refused by its class name.
    if (!area || !GetClassNameA(area, cls, sizeof(cls)) || strcmp(cls, "IvCapWin") != 0)
        return nullptr;
    return area;
}

} // namespace

// Clearing the caller's pointer makes a second call harmless. Only the control's reference goes;
// the graph manager stays with its owner.
void MPGenControlStop(IMediaControl** control)
{
    if (!control || !*control)
        return;
    Sleep(200);
    (*control)->Stop();
    (*control)->Release();
    *control = nullptr;
}

void MPGenWindowDetach(IGraphBuilder* graph)
{
    if (!graph)
        return;
    IVideoWindow* window = nullptr;
    if (FAILED(graph->QueryInterface(IID_IVideoWindow, (void**)&window)) || !window)
        return;
    // The video window may be a child of the frame's video area, so it is unhooked here while its
    // graph still exists; MPGenPreviewClose does this before it takes the filters out.
    window->put_Owner(0);
    window->put_Visible(OAFALSE);
    window->Release();
}

void MPGenWindowRectIni(IVideoWindow* window, int mode)
{
    if (!window)
        return;
    if (mode == 1) {
        const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
        int w = IniReadInt("VFW", "Width", 328, TV_INI), h = IniReadInt("VFW", "Height", 272, TV_INI);
        // Too small falls back to the default, too large is cut to the screen: on a 1024 wide
        // screen 100 becomes 328 and 2000 becomes 1024. The size is settled first because the
        // position limits below depend on it.
        if (w < 120 || w > screenW)
            w = w < 120 ? 328 : screenW;
        if (h < 60 || h > screenH)
            h = h < 60 ? 272 : screenH;
        int x = IniReadInt("VFW", "PosX", 0, TV_INI), y = IniReadInt("VFW", "PosY", 0, TV_INI);
        // Keeps the whole window on the screen: with a width of 328 on 1024, a PosX of 900 becomes
        // 696.
        if (x < 0 || x > screenW - w)
            x = x < 0 ? 0 : screenW - w;
        if (y < 0 || y > screenH - h)
            y = y < 0 ? 0 : screenH - h;
        window->SetWindowPosition(x, y, w, h);
        return;
    }
    if (mode == 2) {
        long x = 0, y = 0, w = 0, h = 0;
        // A failed query leaves before any write, so the saved place is not overwritten with
        // zeros.
        if (FAILED(window->GetWindowPosition(&x, &y, &w, &h)))
            return;
        IniWriteInt("VFW", "PosX", (int)x, TV_INI);
        IniWriteInt("VFW", "PosY", (int)y, TV_INI);
        IniWriteInt("VFW", "Width", (int)w, TV_INI);
        IniWriteInt("VFW", "Height", (int)h, TV_INI);
    }
}

void FitFrame()
{
    HWND area = VideoArea();
    if (!area)
        return;
    RECT r = {};
    GetClientRect(area, &r);
    // The owner is compared below, so a graph's window must have been given to the area before
    // this call, as MPGenPreviewWindow does.
    for (IGraphBuilder* graph : {mpgen.mpgenBuilderPreview, mpgen.mpgenBuilderCapture, mpgen.mpgenBuilderHWPlay,
                                 mpgen.mpgenBuilderSWPlay}) {
        if (!graph)
            continue;
        IVideoWindow* window = nullptr;
        if (FAILED(graph->QueryInterface(IID_IVideoWindow, (void**)&window)) || !window)
            continue;
        OAHWND owner = 0;
        // Only a window that lives in the frame is fitted; a top-level one keeps its own place.
        if (SUCCEEDED(window->get_Owner(&owner)) && (HWND)owner == area)
            window->SetWindowPosition(0, 0, r.right - r.left, r.bottom - r.top);
        window->Release();
    }
}

void MPGenGraphFilterNames(IGraphBuilder* graph, char* text, int size)
{
    if (!text || size <= 0)
        return;
    // Set before anything can fail, so the caller can print the text without checking for success.
    text[0] = 0;
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters)
        return;
    int used = 0;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK && filter) {
        FILTER_INFO info = {};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            // Two bytes per character leave room for double-byte code pages.
            char name[MAX_FILTER_NAME * 2] = "";
            WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, sizeof(name), nullptr, nullptr);
            const int n = snprintf(text + used, (size_t)(size - used), "%s%s", used ? "|" : "", name);
            // snprintf returns the length it wanted, not what fitted, so used is held at the
            // terminator. With size 8, "AB" and then "CDEFGHI" give "AB|CDEF" and used 7; later
            // names then add nothing.
            if (n > 0)
                used = used + n < size ? used + n : size - 1;
            // QueryFilterInfo hands out a reference to the graph; keeping it would hold the graph
            // manager alive after its close.
            if (info.pGraph)
                info.pGraph->Release();
        }
        filter->Release();
        filter = nullptr;
    }
    filters->Release();
}

long MPGenCardLiveObjects()
{
    typedef LONG(WINAPI * LiveObjectsFn)();
    // GetModuleHandleA neither loads the module nor adds a reference, so asking for the count does
    // not change the module's lifetime.
    HMODULE card = GetModuleHandleA("qlksproxy.dll");
    LiveObjectsFn live = card ? (LiveObjectsFn)(void*)GetProcAddress(card, "KsProxyLiveObjects") : nullptr;
    return live ? (long)live() : -1L;
}

void GraphTrace(const char* format, ...)
{
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("SUITE_GRAPH_TRACE", path, sizeof(path));
    // Zero means the variable is unset or empty; a result of at least the buffer size means the
    // path did not fit.
    if (n == 0 || n >= sizeof(path))
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int len = vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (len < 0)
        return;
    // vsnprintf also returns the wanted length. A 2000 character line is cut to 1021, and the line
    // end makes 1023 bytes, which still fit; no terminator is needed because WriteFile gets the
    // length.
    if (len > (int)sizeof(line) - 3)
        len = (int)sizeof(line) - 3;
    line[len++] = '\r';
    line[len++] = '\n';
    // Appended whole, so that a reader in another process never sees half a line.
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, line, (DWORD)len, &written, nullptr);
    CloseHandle(f);
}

void MPGenTraceExit()
{
    // The count is taken before GraphTrace looks for a trace file, so the module is asked even
    // when tracing is off.
    GraphTrace("exit live=%ld", MPGenCardLiveObjects());
}
