/*
 * Finds the capture device, shows its picture and records it to a file for the host's commands. A
 * device must be counted before it can be opened, and opened before preview or capture. Preview
 * and capture share one graph pointer, so starting a capture tears the preview's graph down and
 * the preview is built anew afterwards. RunCapture keeps the host's thread in a loop until an
 * abort, a stop condition or a nearly full drive ends it. A step that records its failure in
 * errorCode_ has it passed on from there to g_plugin.lastError.
 */
#include "pluginlog.h"
#include "pluginstate.h"

#include "capgraph/registrykey.h"

#include <initguid.h>

#include <new>
#include <stdio.h>
#include <string.h>

namespace
{

DEFINE_GUID(kClsidUsbVideoSource, 0x76001800, 0x5325, 0x11d4, 0x89, 0x4b, 0x00, 0x10, 0xa4, 0xec, 0xdc, 0x5e);
DEFINE_GUID(kClsidUsbAudioSource, 0xaf0a94a1, 0x8b14, 0x11d4, 0xad, 0xa9, 0x00, 0x50, 0xda, 0x4d, 0xe9, 0xdd);

// Compared with each device's FriendlyName regardless of case; a card under another name is
// skipped without being instantiated.
const char* const kCardNames[] = {"Philips SAA7146 Capture", "Quarlon 5840 PCI Capture"};

// TV formats of the 625-line column (PAL_G is not among them).
const long kPal625Mask = 0xFB0;

// The graph's window style: child, clip siblings, clip children.
const long kVideoWindowStyle = 0x46000000;

// The free-space clock, shared by every capture of the process.
DWORD g_freeSpaceClock;

// Compared after a whole division by 1024: 10239 KB counts as 9 and ends the capture, 10240 KB
// counts as 10 and lets it go on.
const LONG kLowSpaceMb = 10;

} // namespace

FREE_SPACE_QUERY g_freeSpaceQuery = QueryRootFreeKb;
bool CaptureController::processEnding = false;

// The extended call is looked up by name, so the library still loads where kernel32 lacks it.
// kernel32 is already in the process, so its handle is borrowed and must not be freed.
LONGLONG QueryRootFreeKb(const char* root)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    GET_DISK_FREE_EX getFreeEx =
        kernel ? (GET_DISK_FREE_EX)(void*)GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
    return QueryRootFreeKbWith(root, getFreeEx, GetDiskFreeSpaceA);
}

LONGLONG QueryRootFreeKbWith(const char* root, GET_DISK_FREE_EX getFreeEx, GET_DISK_FREE getFree)
{
    // Where the extended call exists its answer is final: a failure gives -1 and does not fall
    // back to the cluster figures.
    if (getFreeEx) {
        ULARGE_INTEGER available, total, totalFree;
        if (!getFreeEx(root, &available, &total, &totalFree))
            return -1;
        // The drive's total free bytes are taken, not the caller's share, which a disk quota can
        // make smaller.
        return (LONGLONG)(totalFree.QuadPart / 1024);
    }
    // For example 8 sectors of 512 bytes and 2,000,000 free clusters are 8,192,000,000 bytes,
    // which gives 8,000,000 KB.
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!getFree || !getFree(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return -1;
    // In 64 bits: a large drive's free bytes do not fit 32.
    return (LONGLONG)((ULONGLONG)sectorsPerCluster * bytesPerSector * freeClusters / 1024);
}

// The closing backslash is kept: "C:\clips\a.mpg" gives "C:\", and "\\srv\share\a.mpg" gives
// "\\srv\share\". A path without that backslash, such as "\\srv\share", is refused and the root is
// left unwritten.
bool CaptureDriveRoot(const char* fullPath, char* root, size_t size)
{
    const char* end;
    if (fullPath[0] == '\\' && fullPath[1] == '\\') {
        const char* share = strchr(fullPath + 2, '\\');
        end = share ? strchr(share + 1, '\\') : nullptr;
    } else {
        end = strchr(fullPath, '\\');
    }
    // The root's length must stay below the size to leave room for the terminator: "C:\" is 3
    // characters and needs a buffer of 4.
    if (!end || (size_t)(end - fullPath + 1) >= size)
        return false;
    memcpy(root, fullPath, end - fullPath + 1);
    root[end - fullPath + 1] = 0;
    return true;
}

namespace
{

// The free space of the drive holding the file, in kilobytes; -1 when it cannot be read.
LONGLONG CaptureFileFreeKb(const char* fileName)
{
    char full[MAX_PATH], root[MAX_PATH];
    // Makes a relative name absolute first, since the root is cut from the front of the path. A
    // result of at least the buffer's size means the path did not fit, and it is then treated as
    // unreadable.
    DWORD n = GetFullPathNameA(fileName, sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full) || !CaptureDriveRoot(full, root, sizeof(root)))
        return -1;
    return g_freeSpaceQuery(root);
}

} // namespace

// Runs while the library loads, as g_settings is a static object. A missing file or key gives 0.
CaptureSettings::CaptureSettings()
{
    char dir[MAX_PATH] = "", path[MAX_PATH + 16];
    GetWindowsDirectoryA(dir, MAX_PATH);
    snprintf(path, sizeof(path), "%s\\capgraph.ini", dir);
    audioSource = (int)GetPrivateProfileIntA("MainSec", "AudioSource", 0, path);
}

// Writes the value back even when nothing changed it.
CaptureSettings::~CaptureSettings()
{
    char dir[MAX_PATH] = "", path[MAX_PATH + 16];
    GetWindowsDirectoryA(dir, MAX_PATH);
    snprintf(path, sizeof(path), "%s\\capgraph.ini", dir);
    char text[16];
    snprintf(text, sizeof(text), "%d", audioSource);
    WritePrivateProfileStringA("MainSec", "AudioSource", text, path);
}

CaptureController::CaptureController()
    : errorCode_(0), graphBuilt_(false), capturePrepared_(false), previewing_(false), capturing_(false),
      formatFixed_(true), captureStartTick_(0), videoWindow_(nullptr), notifyWindow_(nullptr), notifyMessage_(0),
      format_(nullptr), usb_(false), graph_(nullptr), events_(nullptr), deviceCount_(0), openIndex_(0),
      decoder_(nullptr)
{
    deviceName_[0] = 0;
    memset(&pages_, 0, sizeof(pages_));
    memset(devices_, 0, sizeof(devices_));
}

// When the library is unloaded from a living process this releases what is left. After
// Uninitialise that is nothing, because ReleaseAll sets each pointer to null as it lets go.
CaptureController::~CaptureController()
{
    if (processEnding)
        return; // the process goes: COM may be gone, nothing is worth releasing
    ReleaseAll();
}

// May be called repeatedly. It also frees the format record, so a pointer the host got from
// GetFormat is dead afterwards.
void CaptureController::ReleaseAll()
{
    ReleaseEvents();
    DeleteGraph();
    if (decoder_) {
        decoder_->Release();
        decoder_ = nullptr;
    }
    delete format_;
    format_ = nullptr;
}

// The notify window is cleared before the release, so that the graph posts no more notices to a
// window that may soon be destroyed.
void CaptureController::ReleaseEvents()
{
    if (events_) {
        events_->SetNotifyWindow(0, 0, 0);
        events_->Release();
        events_ = nullptr;
    }
}

// The event interface goes first because its reference would keep the filter graph alive.
// pages_.graph points to the same object and must be cleared with it, or the property pages would
// use a deleted graph.
void CaptureController::DeleteGraph()
{
    ReleaseEvents();
    delete graph_;
    graph_ = nullptr;
    pages_.graph = nullptr;
}

// Succeeds when at least one listed card can be instantiated. decoder_ is taken from the first
// such card and held until the next search or ReleaseAll, while deviceName_ ends up with the last
// one's name.
bool CaptureController::FindCard()
{
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)&devEnum)) ||
        !devEnum) {
        errorCode_ = CAPERR_CANNOT_CREATE;
        return false;
    }
    IEnumMoniker* monikers = nullptr;
    HRESULT hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devEnum->Release();
    // An empty device category answers S_FALSE, which is a success code, with no enumerator;
    // testing with FAILED alone would miss it.
    if (hr != S_OK || !monikers) {
        if (monikers)
            monikers->Release();
        errorCode_ = CAPERR_NO_HARDWARE;
        PluginLog("Sorry, you have no video capture hardware");
        return false;
    }
    int kept = 0;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        char name[81] = "";
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag)) && bag) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, name, 80, nullptr, nullptr);
            // A conversion that does not fit may leave the text without a terminator; the 81st
            // byte is kept back for one.
            name[80] = 0;
            VariantClear(&v);
            bag->Release();
        }
        bool wanted = false;
        for (const char* card : kCardNames)
            wanted = wanted || lstrcmpiA(name, card) == 0;
        IBaseFilter* filter = nullptr;
        if (wanted && SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&filter)) &&
            filter) {
            lstrcpynA(deviceName_, name, sizeof(deviceName_));
            // Only the first card supplies the decoder. The one held from an earlier search is
            // released here, so repeated searches do not pile up references.
            if (kept == 0) {
                if (decoder_)
                    decoder_->Release();
                decoder_ = nullptr;
                filter->QueryInterface(IID_IAMAnalogVideoDecoder, (void**)&decoder_);
            }
            filter->Release();
            kept++;
        }
        moniker->Release();
    }
    monikers->Release();
    return kept > 0;
}

// Creates both filters only to see that they can be created, and releases them at once. The second
// is tried even when the first fails, so the log names each one that is missing.
bool CaptureController::FindUsb()
{
    IBaseFilter* f = nullptr;
    bool video = SUCCEEDED(CoCreateInstance(kClsidUsbVideoSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                            (void**)&f)) &&
                 f;
    if (f)
        f->Release();
    else
        PluginLog("Error : Cannot create USB video source filter");
    f = nullptr;
    bool audio = SUCCEEDED(CoCreateInstance(kClsidUsbAudioSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                            (void**)&f)) &&
                 f;
    if (f)
        f->Release();
    else
        PluginLog("Error : Cannot create USB audio source filter");
    return video && audio;
}

// Fills the table without gaps, card first: with both present USB is entry 1, with USB alone it is
// entry 0. Indexes are therefore valid only for the latest count.
int CaptureController::CountDevices()
{
    deviceCount_ = 0;
    if (FindCard())
        devices_[deviceCount_++] = {0, false};
    if (FindUsb()) {
        devices_[deviceCount_] = {deviceCount_, true};
        deviceCount_++;
    }
    return deviceCount_;
}

int CaptureController::GetDeviceNames(CAPTURE_DEVICE* record)
{
    if (record->index != 0 && record->index != 1)
        return 0;
    bool usb = devices_[record->index].usb;
    lstrcpynA(record->shortName, usb ? "QL USB" : "QL PCI", sizeof(record->shortName));
    lstrcpynA(record->longName, usb ? "Quar Lon USB device" : "Quar Lon PCI device", sizeof(record->longName));
    return 1;
}

// Refuses every index until CountDevices has run, as the count starts at 0. No graph is built
// here; that waits for the first preview or capture.
int CaptureController::OpenDevice(HWND videoWindow, int index)
{
    if (index < 0 || index >= deviceCount_)
        return 0;
    formatFixed_ = true;
    openIndex_ = index;
    usb_ = devices_[index].usb;
    // The card is searched for again because CloseDevice releases decoder_, and a device may be
    // reopened without a new count.
    if (!usb_ && !FindCard())
        return 0;
    memset(pages_.pages, 0, sizeof(pages_.pages));
    pages_.pages[PROPERTY_PAGE_CAPTURE_FILTER] = 1;
    if (!usb_) {
        pages_.pages[PROPERTY_PAGE_CROSSBAR] = 1;
        pages_.pages[PROPERTY_PAGE_TV_TUNER] = 1;
        pages_.pages[PROPERTY_PAGE_MPEG_SETTINGS] = 1;
    }
    videoWindow_ = videoWindow;
    pages_.resources = g_module;
    pages_.videoWindow = videoWindow;
    return 1;
}

// g_plugin.deviceOpen is cleared last: SetPreview refuses to work without it, so the preview could
// not be stopped otherwise.
void CaptureController::CloseDevice()
{
    if (g_plugin.previewWanted) {
        SetPreview(false);
        g_plugin.previewWanted = false;
    }
    if (graph_) {
        bool capture = capturePrepared_;
        DeleteGraph();
        if (capture)
            PluginLog("Stop Capture");
    }
    graphBuilt_ = capturePrepared_ = previewing_ = capturing_ = false;
    ReleaseAll();
    g_plugin.deviceOpen = false;
}

// Makes the graph's video a child of the capture window, at the size of its client area. The
// message drain passes mouse and keyboard input over the video to that window, where StopTest
// looks for clicks.
bool CaptureController::SetUpVideoWindow(FilterGraphBase* graph)
{
    IGraphBuilder* builder = graph->GetGraph();
    IVideoWindow* video = nullptr;
    if (!builder || FAILED(builder->QueryInterface(IID_IVideoWindow, (void**)&video)) || !video)
        return false;
    RECT r = {0, 0, 0, 0};
    GetClientRect(videoWindow_, &r);
    video->put_Owner((OAHWND)videoWindow_);
    video->put_MessageDrain((OAHWND)videoWindow_);
    video->put_WindowStyle(kVideoWindowStyle);
    video->SetWindowPosition(0, 0, r.right, r.bottom);
    video->put_Visible(OATRUE);
    video->Release();
    return true;
}

void CaptureController::FitVideo(int width, int height)
{
    if (!graph_ || !graph_->GetGraph())
        return;
    IVideoWindow* video = nullptr;
    if (SUCCEEDED(graph_->GetGraph()->QueryInterface(IID_IVideoWindow, (void**)&video)) && video) {
        video->SetWindowPosition(0, 0, width, height);
        video->Release();
    }
}

// The graph is stored in graph_ and pages_.graph before it is built, so a failed build can still
// be deleted. The card's branch leaves that to SetPreview; the USB branch deletes its own.
int CaptureController::BuildPreview()
{
    if (!usb_) {
        PciCaptureGraph* g = new PciCaptureGraph();
        graph_ = g;
        pages_.graph = g;
        if (g->Build(0, nullptr) != 1)
            return 0;
        if (!SetUpVideoWindow(g)) {
            errorCode_ = CAPERR_NO_INTERFACE;
            PluginLog("This graph cannot preview properly");
            return 0;
        }
        return 1;
    }
    UsbCaptureGraph* g = new UsbCaptureGraph();
    graph_ = g;
    pages_.graph = g;
    // For USB a successful build is not enough: the source filter itself must also be in the
    // graph.
    if (g->Build(0, nullptr) != 1 || !g->Filter(GF_USB_SOURCE)) {
        DeleteGraph();
        return 0;
    }
    if (!SetUpVideoWindow(g)) {
        PluginLog("Error : Cannot find video windows interface ");
        DeleteGraph();
        return 0;
    }
    MUX_SETTINGS s = {19000, 40000, 0, "", 0, "", 0, "", 0};
    g->SetMuxParams(1, &s);
    return 1;
}

// Builds the graph on demand and runs it once; asking again while it runs changes nothing.
// Switching off deletes the graph, so the next start builds a new one.
int CaptureController::SetPreview(bool on)
{
    if (!g_plugin.deviceOpen)
        return 0; // preview and capture need an open device
    if (!graphBuilt_) {
        DeleteGraph();
        if (!BuildPreview()) {
            DeleteGraph();
            return 0;
        }
        graphBuilt_ = true;
    }
    if (on) {
        if (!previewing_) {
            graph_->Run();
            previewing_ = true;
            PluginLog("Start Preview");
        }
    } else if (previewing_) {
        graph_->Stop();
        DeleteGraph();
        graphBuilt_ = false;
        previewing_ = false;
    }
    return 1;
}

// The multiplexer and the sound path must all have connected, or the capture writes nothing.
bool CaptureController::CaptureGraphComplete() const
{
    if (!graph_->Filter(GF_MUX))
        return false;
    bool intoMux = false;
    // A link that was never tried does not count against the graph, but one tried and failed on
    // the recording path does. With video connected to the multiplexer and the audio encoder's
    // link failed, the answer is false; with no link into the multiplexer it is false as well.
    for (int i = 0; i < graph_->LinkCount(); i++) {
        const GraphLinkResult& link = graph_->Link(i);
        GraphFilterSlot out = link.row->outFilter, in = link.row->inFilter;
        bool recording = out == GF_MUX || in == GF_MUX || out == GF_AUDIO_ENCODER || in == GF_AUDIO_ENCODER ||
                         out == GF_AUDIO_SOURCE || in == GF_AUDIO_SOURCE || out == GF_PCM_DELAY ||
                         in == GF_PCM_DELAY;
        if (recording && link.tried && !link.connected)
            return false;
        if (in == GF_MUX && link.connected)
            intoMux = true;
    }
    return intoMux;
}

// Replaces any preview graph with one that writes the file, and runs it. On failure the partly
// built graph may stay in graph_; RunCapture calls StopCapture to delete it.
int CaptureController::PrepareCapture(const char* fileName)
{
    if (capturePrepared_)
        return 1;
    if (graph_ && previewing_)
        graph_->Stop();
    DeleteGraph();
    graphBuilt_ = previewing_ = false;
    if (!usb_) {
        PciCaptureGraph* g = new PciCaptureGraph();
        graph_ = g;
        pages_.graph = g;
        if (g->Build(1, nullptr) != 1) {
            errorCode_ = CAPERR_CAPTURE_GRAPH;
            return 0;
        }
        if (!SetUpVideoWindow(g)) {
            errorCode_ = CAPERR_NO_INTERFACE;
            PluginLog("This graph cannot preview properly");
            return 0;
        }
        MUX_SETTINGS s = {19000, 20000, 1, fileName, 0, "", 0, "", 0};
        g->SetMuxParams(1, &s);
    } else {
        if (!BuildPreview())
            return 0;
        // Replaces the settings BuildPreview has just made, which carry no file name. This must
        // happen before the graph runs.
        MUX_SETTINGS s = {19000, 40000, 1, fileName, 0, "", 0, "", 0};
        graph_->SetMuxParams(1, &s);
    }
    if (!CaptureGraphComplete()) {
        errorCode_ = CAPERR_CAPTURE_GRAPH;
        PluginLog("The capture graph is incomplete");
        return 0;
    }
    // Notices are wanted before the graph runs, so that an early abort is not missed. Without this
    // interface the capture still starts, but DrainEvents has nothing to read.
    if (notifyWindow_ && notifyMessage_ && graph_->GetGraph() &&
        SUCCEEDED(graph_->GetGraph()->QueryInterface(IID_IMediaEventEx, (void**)&events_)) && events_)
        events_->SetNotifyWindow((OAHWND)notifyWindow_, notifyMessage_, 0);
    capturePrepared_ = true;
    graph_->Run();
    return 1;
}

// Also cleans up after a failed preparation or a host's refusal, so it must cope with having no
// graph; captureRunning is cleared in either case.
void CaptureController::StopCapture()
{
    PluginLog("begin stop");
    if (graph_) {
        graph_->Stop();
        DeleteGraph();
        capturing_ = capturePrepared_ = false;
        graphBuilt_ = previewing_ = false;
        // Repaints the window at once, so that the last picture does not stay on it after the
        // graph is gone.
        InvalidateRect(videoWindow_, nullptr, TRUE);
        UpdateWindow(videoWindow_);
        PluginLog("Stop Capture");
    }
    PluginLog("end stop");
    g_plugin.captureRunning = false;
}

// Called both by the window procedure and by the capture loop; whichever takes the abort sets
// stopRequested, and the other finds the queue without it. Before capturing_ is set, events stay
// queued.
bool CaptureController::DrainEvents()
{
    if (!events_ || !capturing_)
        return false;
    long code;
    LONG_PTR p1, p2;
    // The timeout of 0 makes this return at once when nothing waits. Each event's parameters must
    // be freed; p1 may still be read below because for an abort it is a plain result code, not a
    // pointer.
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        PluginLogF("Event Num : %d", (int)code);
        events_->FreeEventParams(code, p1, p2);
        if (code == EC_ERRORABORT) {
            PluginLog("EC_ERRORABORT");
            HRESULT why = (HRESULT)p1;
            errorCode_ = (why == (HRESULT)0x80070005 || why == (HRESULT)0x80070057) ? CAPERR_FILE_LIMIT
                                                                                     : CAPERR_CAPTURE_PROCESS;
            PluginLog("ERROR during capture - disk possibly full");
            return true;
        }
    }
    return false;
}

// True when the capture should end normally. The tests run in order, so the host is asked last and
// only when nothing else has ended the capture.
bool CaptureController::StopTest()
{
    if (!g_plugin.captureRunning)
        return false;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    if (g_plugin.timeLimitMs && GetTickCount() - g_plugin.loopStartTick > g_plugin.timeLimitMs)
        return true;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYDOWN, PM_REMOVE) &&
        (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE)
        return true;
    // A click counts only when there is no time limit, which a ranged capture normally has. The
    // message is left in the queue for the window to handle.
    if (g_plugin.stopOnClick && !g_plugin.timeLimitMs &&
        PeekMessageA(&msg, g_plugin.window, WM_LBUTTONDOWN, WM_RBUTTONUP, PM_NOREMOVE))
        return true;
    // The host gets the status first and is then asked whether to go on; 0 ends the capture.
    if (g_plugin.callback) {
        CAPTURE_STATUS status;
        GetStatus(&status);
        g_plugin.callback(CAPCB_STATUS, &status);
        if (g_plugin.callback(CAPCB_CONTINUE, nullptr) == 0)
            return true;
    }
    return false;
}

// Returns only when the capture is over, 1 when it ended without an error. The host's callback
// runs inside this call, on the same thread.
int CaptureController::RunCapture(const CAPTURE_REQUEST* request)
{
    if (!g_plugin.window)
        return 0;
    g_plugin.lastError = 0;
    g_plugin.stopRequested = false;
    g_plugin.stopOnClick = request->stopOnClick != 0;
    g_plugin.timeLimitMs = request->timeLimitMs;
    g_plugin.rangeStartMs = request->rangeStartMs;
    g_plugin.rangeEndMs = request->rangeEndMs;
    if (!g_plugin.deviceOpen || !request->fileName)
        return 0;
    notifyWindow_ = g_plugin.window;
    notifyMessage_ = WM_CAPTURE_GRAPH_NOTIFY;

    if (!PrepareCapture(request->fileName)) {
        g_plugin.lastError = errorCode_;
        StopCapture();
        if (g_plugin.previewWanted)
            SetPreview(true);
        return 0;
    }
    bool ranged = request->rangeStartMs || request->rangeEndMs;
    int answer;
    if (ranged) {
        // The range sets the limit in place of the request's own: 5000 to 12000 ms gives 7000 ms.
        g_plugin.timeLimitMs = request->rangeEndMs - request->rangeStartMs;
        answer = g_plugin.callback(CAPCB_RANGED_START, nullptr);
    } else {
        answer = g_plugin.callback(CAPCB_START, nullptr);
    }
    // The graph already runs when the host is asked, so a refusal has to stop it and bring the
    // preview back.
    if (answer == 0) {
        StopCapture();
        g_plugin.lastError = ranged ? CAPERR_CANNOT_CREATE : CAPERR_HOST_REFUSED;
        if (g_plugin.previewWanted)
            SetPreview(true);
        return 0;
    }

    captureStartTick_ = GetTickCount();
    SetForegroundWindow(videoWindow_);
    PluginLog("Start Capture");
    capturing_ = true;
    g_plugin.captureRunning = true;
    g_plugin.loopStartTick = GetTickCount();

    for (;;) {
        // Zero means the clock was never started, so the low bit is set to keep a real tick from
        // being 0. That may put it 1 ms ahead; the sleep below passes before it is subtracted, or
        // the unsigned difference would be huge. The clock is not reset between captures, so a
        // later one may check the drive on its first pass.
        if (!g_freeSpaceClock)
            g_freeSpaceClock = GetTickCount() | 1;
        Sleep(50);
        // The graph's events are taken here too: a host that does not pump messages in its callback would
        // otherwise never see an abort, and the capture would run on to its limit and claim success.
        if (DrainEvents())
            g_plugin.stopRequested = true;
        if (g_plugin.stopRequested || StopTest())
            break;
        if (GetTickCount() - g_freeSpaceClock >= 1000) {
            g_freeSpaceClock = GetTickCount() | 1;
            LONGLONG kb = CaptureFileFreeKb(request->fileName);
            // Free space that cannot be read ends the capture just as a nearly full drive does.
            if (kb < 0 || kb / 1024 < kLowSpaceMb) {
                g_plugin.lastError = CAPERR_CAPTURE_PROCESS;
                break;
            }
        }
    }
    StopCapture();
    // stopRequested is set only after DrainEvents has met an abort and filled errorCode_. A stop
    // by limit, Escape, click or host records no error here.
    if (g_plugin.stopRequested)
        g_plugin.lastError = errorCode_;

    PluginLog("PASS EVENT LOOP");
    if (g_plugin.previewWanted)
        SetPreview(true);
    PluginLog("AFTER PREVIEW");
    return g_plugin.lastError == 0 ? 1 : 0;
}

// Outside a capture the record is left untouched, yet the answer is still 1.
int CaptureController::GetStatus(CAPTURE_STATUS* status)
{
    DWORD standard = usb_ ? CRegistryKey(HKEY_CURRENT_USER, "Software\\Quar Lon\\DS Filters\\USB Source")
                                .GetDword("VideoSource", 0)
                          : CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Quar Lon").GetDword("VideoStandard", 0);
    if (capturing_) {
        memset(status, 0, sizeof(*status));
        DWORD elapsed = GetTickCount() - captureStartTick_;
        status->elapsedMs = elapsed;
        // Estimated from the elapsed time, not counted: 10000 ms gives 250 frames at 25 per second
        // and 299 at 29.97, the fraction being dropped.
        status->frames = (DWORD)(elapsed * (standard != 0 ? 25.0 : 29.97) * 0.001);
    }
    return 1;
}

// The controller keeps the record; the pointer holds until the next call or ReleaseAll. Without a
// decoder, or when its format cannot be read, the 480-line values are used.
CAPTURE_FORMAT* CaptureController::GetFormat()
{
    delete format_;
    format_ = nullptr;
    long tvFormat = 0;
    bool pal = decoder_ && SUCCEEDED(decoder_->get_TVFormat(&tvFormat)) && (tvFormat & kPal625Mask) != 0;
    format_ = new (std::nothrow) CAPTURE_FORMAT;
    if (!format_) {
        errorCode_ = CAPERR_NO_MEMORY;
        return nullptr;
    }
    format_->recordBytes = 40;
    format_->width = 720;
    format_->height = pal ? 576 : 480;
    format_->planesAndBits = 0x00180000;
    format_->compression = 103;
    // Three bytes a pixel: 1,244,160 for 576 lines and 1,036,800 for 480.
    format_->imageBytes = 720 * format_->height * 3;
    format_->unused24 = 0;
    format_->framesPer1000s = pal ? 25000 : 29970;
    format_->unused32 = 0;
    format_->unused36 = -1;
    return format_;
}

void CaptureController::OpenPropertyPage(HWND owner, int position)
{
    ::OpenPropertyPage(&pages_, owner, position);
}

int CaptureController::ShowCaptureProperties(HWND owner)
{
    // Refreshed on each call, as graph_ is replaced with every preview or capture and is null
    // between them.
    pages_.resources = g_module;
    pages_.graph = graph_;
    pages_.videoWindow = videoWindow_;
    ::ShowCaptureProperties(&pages_, owner);
    return 1;
}
