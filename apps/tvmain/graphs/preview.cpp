// The encoder card's preview graph: the capture filter's uncompressed "Preview" stream rendered into the video
// frame, either through the snapshot filter and the colour space converter or, on a 525-line card shown in a
// better display mode, through the overlay mixer. Also the opening and closing of the preview around other
// work, the closing of every graph, and the property pages of the capture driver's filters.
#include <initguid.h>

#include "graphs/mpgen.h"

#include "encparam/encsections.h"
#include "graphhelp/graphhelp.h"
#include "panel/panel.h"
#include "settings/appstate.h"
#include "skin/textbox.h"
#include "skin/tooltip.h"
#include "stillgrab/stillgrabuids.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/registry.h"

#include <olectl.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{

// {A0025E90-E45B-11D1-ABE9-00A0C905F375}
DEFINE_GUID(CLSID_MPGenOverlayMixer2, 0xa0025e90, 0xe45b, 0x11d1, 0xab, 0xe9, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
// {70E102B0-5556-11CE-97C0-00AA0055595A}
DEFINE_GUID(CLSID_MPGenVideoRenderer, 0x70e102b0, 0x5556, 0x11ce, 0x97, 0xc0, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
// {1643E180-90F5-11CE-97D5-00AA0055595A}
DEFINE_GUID(CLSID_MPGenColorSpace, 0x1643e180, 0x90f5, 0x11ce, 0x97, 0xd5, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
DEFINE_GUID(CLSID_MPGenVideoInputCategory, 0x860bb310, 0x5d01, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce,
            0x86);
// {A799A801-A46D-11D0-A18C-00A02401DCD4}
DEFINE_GUID(CLSID_MPGenCrossbarCategory, 0xa799a801, 0xa46d, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0x24, 0x01, 0xdc,
            0xd4);

const char kCapture[] = "Quarlon 5840 PCI Capture";
const char kMixer[] = "Overlay Mixer2";
const char kRenderer[] = "Video Renderer";
const char kConverter[] = "Color Space Converter";
const char kSnapshot[] = "Morvane Snapshot";
const char kCrossbar[] = "Quarlon 5840 PCI CrossBar";
const char kTvAudio[] = "Quarlon 5840 PCI TvAudio";
const char kTvTuner[] = "Quarlon 5840 PCI TvTuner";

void Box(const char* text)
{
    MessageBoxA(nullptr, text, "", MB_OK);
}

void Status(const char* text)
{
    TextBoxShow(&statusBox, 0, 3, text);
}

template <class T> void ReleaseClear(T** p)
{
    if (*p) {
        (*p)->Release();
        *p = nullptr;
    }
}

// The first connected output pin of the filter, with a reference, or null.
IPin* ConnectedOutput(IBaseFilter* filter)
{
    IEnumPins* pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins)
        return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK && pin) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && pin->ConnectedTo(&peer) == S_OK && peer) {
            peer->Release();
            found = pin;
        } else {
            pin->Release();
        }
        pin = nullptr;
    }
    pins->Release();
    return found;
}

// Takes every pin of the filter off its peer, then the filter out of the graph.
void DisconnectAndRemove(IGraphBuilder* graph, IBaseFilter* filter)
{
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
            IPin* peer = nullptr;
            if (pin->ConnectedTo(&peer) == S_OK && peer) {
                graph->Disconnect(peer);
                peer->Release();
            }
            graph->Disconnect(pin);
            pin->Release();
            pin = nullptr;
        }
        pins->Release();
    }
    graph->RemoveFilter(filter);
}

// Takes every filter out of the graph. The graph gives up its own references as it removes them; the only
// references released here are those the enumeration handed out.
void RemoveAllFilters(IGraphBuilder* graph)
{
    std::vector<IBaseFilter*> filters;
    IEnumFilters* e = nullptr;
    if (SUCCEEDED(graph->EnumFilters(&e)) && e) {
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK && f) {
            filters.push_back(f);
            f = nullptr;
        }
        e->Release();
    }
    for (IBaseFilter* f : filters) {
        DisconnectAndRemove(graph, f);
        f->Release();
    }
}

// Walks the preview chain from the capture filter's preview pin downstream, peer by peer, every step checked:
// the filters in stream order, each with one reference of the walk's own.
std::vector<IBaseFilter*> PreviewChain()
{
    std::vector<IBaseFilter*> chain;
    if (!mpgen.mpgenPreviewCapture)
        return chain;
    mpgen.mpgenPreviewCapture->AddRef();
    chain.push_back(mpgen.mpgenPreviewCapture);
    IPin* out = mpgen.mpgenPreviewPin;
    if (out)
        out->AddRef();
    else
        out = AMwdmGetPin(mpgen.mpgenPreviewCapture, "Preview", AMWDM_PIN_OUTPUT);
    // A chain longer than any the build makes would be a loop.
    while (out && chain.size() < 8) {
        IPin* peer = nullptr;
        if (out->ConnectedTo(&peer) != S_OK || !peer)
            break;
        PIN_INFO info = {};
        const HRESULT hr = peer->QueryPinInfo(&info);
        peer->Release();
        if (FAILED(hr) || !info.pFilter)
            break;
        chain.push_back(info.pFilter);
        out->Release();
        out = ConnectedOutput(info.pFilter);
    }
    if (out)
        out->Release();
    return chain;
}

// The preview graph's filters as they are now, for the trace.
void TraceFilters(const char* event)
{
    char names[768];
    MPGenGraphFilterNames(mpgen.mpgenBuilderPreview, names, sizeof(names));
    GraphTrace("preview %s %s", event, names);
}

// The property pages of one object in a modal frame at (0, 0) with no owner.
void ShowPages(IUnknown* object, const WCHAR* caption)
{
    ISpecifyPropertyPages* spec = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, (void**)&spec)) || !spec)
        return;
    CAUUID pages = {};
    if (SUCCEEDED(spec->GetPages(&pages))) {
        GraphTrace("pages %ls %lu", caption, pages.cElems);
        OleCreatePropertyFrame(nullptr, 0, 0, caption, 1, &object, pages.cElems, pages.pElems, LOCALE_USER_DEFAULT, 0,
                               nullptr);
        CoTaskMemFree(pages.pElems);
    }
    spec->Release();
}

// The recording graph for a property page: only after a preview ran; built when missing.
bool PageGraphReady()
{
    if (!mpgen.mpgenPreviewReady)
        return false;
    if (!mpgen.mpgenBuilderCapture && !MPGenBuildGraphCapture())
        return false;
    return mpgen.mpgenBuilderCapture != nullptr;
}

void PageOfFilter(const char* name, const WCHAR* caption)
{
    if (!PageGraphReady())
        return;
    IBaseFilter* filter = GetFilterName(mpgen.mpgenBuilderCapture, name);
    if (!filter)
        return;
    ShowPages(filter, caption);
    filter->Release();
}

} // namespace

// What the encoder settings' standard and pause routines may borrow from the graphs (MPGENHOOKS); not yet
// handed to them: the start-up's pause toggle would step the preview's stream.
IBaseFilter* MPGenDecoderFilter()
{
    if (mpgen.mpgenPreviewCapture)
        return mpgen.mpgenPreviewCapture;
    IBaseFilter* capture = GetFilterName(mpgen.mpgenBuilderCapture, kCapture);
    if (capture)
        capture->Release(); // borrowed: the recording graph holds it
    return capture;
}

void MPGenPauseControls(IMediaControl* controls[MPGEN_PAUSE_GRAPHS])
{
    controls[0] = mpgen.mpgenControlHWPlay;
    controls[1] = mpgen.mpgenControlSWPlay;
    controls[2] = nullptr;
    controls[3] = mpgen.mpgenControlCapture;
    controls[4] = mpgen.mpgenControlPreview;
}

void MPGenGraphDiscard(IGraphBuilder** graph)
{
    if (!graph || !*graph)
        return;
    RemoveAllFilters(*graph);
    (*graph)->Release();
    *graph = nullptr;
}

int MPGenBuildGraphPreview()
{
    if (mpgen.mpgenBuilderPreview)
        return 1;
    IGraphBuilder* graph = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                        IID_IGraphBuilder, (void**)&graph);
    if (FAILED(hr) || !graph) {
        Box("CoCreateInstance(CLSID_FilterGraph, &mpgenBuilderPreview) ---> Fail !");
        return 0;
    }
    mpgen.mpgenBuilderPreview = graph;
    mpgen.mpgenSnapshotInGraph = 0;
    const DWORD standard = RegReadDwordDefault(HKEY_LOCAL_MACHINE, "Software\\Quar Lon", "VideoStandard", 0);
    const bool overlay = videoState.vfwPictureMode != 0 && standard == 0;
    bool ok;
    if (overlay) {
        ok = AMwdmAddDevice(graph, CLSID_MPGenVideoInputCategory, kCapture) &&
             AMwdmAddFilter(graph, CLSID_MPGenOverlayMixer2, kMixer) &&
             AMwdmAddFilter(graph, CLSID_MPGenVideoRenderer, kRenderer) &&
             ConnectFilter(graph, kCapture, "Preview", kMixer, "Input0") &&
             ConnectFilter(graph, kMixer, "Output", kRenderer, "Input");
    } else {
        ok = AMwdmAddDevice(graph, CLSID_MPGenVideoInputCategory, kCapture) &&
             AMwdmAddFilter(graph, CLSID_MPGenVideoRenderer, kRenderer) &&
             AMwdmAddFilter(graph, CLSID_SnapFilter, kSnapshot) &&
             AMwdmAddFilter(graph, CLSID_MPGenColorSpace, kConverter) &&
             ConnectFilter(graph, kCapture, "Preview", kSnapshot, "XForm In") &&
             ConnectFilter(graph, kSnapshot, "XForm Out", kConverter, "Input") &&
             ConnectFilter(graph, kConverter, "XForm Out", kRenderer, "Input");
        if (ok)
            mpgen.mpgenSnapshotInGraph = 1;
    }
    if (!ok) {
        // A partly built graph is no preview: the next start builds a fresh one.
        TraceFilters("failed");
        MPGenGraphDiscard(&mpgen.mpgenBuilderPreview);
        mpgen.mpgenSnapshotInGraph = 0;
        return 0;
    }
    TraceFilters(overlay ? "built overlay" : "built snapshot");
    return 1;
}

void MPGenPreviewWindow()
{
    if (!mpgen.mpgenBuilderPreview)
        return;
    ReleaseClear(&mpgen.mpgenControlPreview);
    if (FAILED(mpgen.mpgenBuilderPreview->QueryInterface(IID_IMediaControl, (void**)&mpgen.mpgenControlPreview)) ||
        !mpgen.mpgenControlPreview) {
        mpgen.mpgenControlPreview = nullptr;
        return;
    }
    const HRESULT run = mpgen.mpgenControlPreview->Run();
    GraphTrace("preview run 0x%08lx", (unsigned long)run);
    if (FAILED(run)) {
        mpgen.mpgenControlPreview->Stop();
        ReleaseClear(&mpgen.mpgenControlPreview);
    }
    IVideoWindow* window = nullptr;
    if (FAILED(mpgen.mpgenBuilderPreview->QueryInterface(IID_IVideoWindow, (void**)&window)) || !window)
        return;
    HWND frame = videoState.hWndFrame && IsWindow(videoState.hWndFrame) ? videoState.hWndFrame : nullptr;
    HWND area = frame ? GetDlgItem(frame, 1) : nullptr;
    char cls[32] = "";
    if (area && (!GetClassNameA(area, cls, sizeof(cls)) || strcmp(cls, "IvCapWin") != 0))
        area = nullptr;
    if (area) {
        BSTR caption = SysAllocString(L"MorvaneQL5840");
        window->put_Caption(caption);
        SysFreeString(caption);
        HWND video = FindWindowA(nullptr, "MorvaneQL5840");
        if (video)
            videoState.hWndCapture = video;
        // Shown and hidden by this program alone, not again by the graph's every run.
        window->put_AutoShow(OAFALSE);
        window->put_Owner((OAHWND)area);
        window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        window->put_Visible(OATRUE);
        Sleep(100);
        SendMessageA(frame, WM_SIZE, 0, 0);
        FitFrame();
        GraphTrace("preview window child");
    } else {
        window->put_Visible(OATRUE);
        window->SetWindowForeground(OATRUE);
        BSTR caption = SysAllocString(L"MPEG-II Encoder");
        window->put_Caption(caption);
        SysFreeString(caption);
        MPGenWindowRectIni(window, 1);
        GraphTrace("preview window top-level");
    }
    window->Release();
    Sleep(200);
}

void MPGenPreviewStop()
{
    if (!mpgen.mpgenBuilderPreview)
        return;
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(mpgen.mpgenBuilderPreview->QueryInterface(IID_IVideoWindow, (void**)&window)) && window) {
        window->put_Visible(OATRUE);
        window->SetWindowForeground(OATRUE);
        window->SetWindowPosition(0, 0, 328, 272);
        window->Release();
    }
    if (mpgen.mpgenControlPreview) {
        Sleep(200);
        mpgen.mpgenControlPreview->Stop();
        ReleaseClear(&mpgen.mpgenControlPreview);
    }
}

void MPGenPreviewKill()
{
    if (!mpgen.mpgenBuilderPreview)
        return;
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(mpgen.mpgenBuilderPreview->QueryInterface(IID_IVideoWindow, (void**)&window)) && window) {
        window->put_Visible(OAFALSE);
        window->Release();
    }
}

void MPGenPreviewClose()
{
    if (!mpgen.mpgenBuilderPreview)
        return;
    DelaySleep(100);
    if (mpgen.mpgenControlPreview) {
        Status("MPGenPreviewStop");
        MPGenPreviewStop();
        Status("MPGenPreviewKill");
        Sleep(100);
        MPGenPreviewKill();
    }
    IGraphBuilder* graph = mpgen.mpgenBuilderPreview;
    // The video window leaves the frame before its graph goes, and the frame forgets it.
    MPGenWindowDetach(graph);
    char caption[32] = "";
    HWND shown = videoState.hWndCapture;
    if (shown && (!IsWindow(shown) || (GetWindowTextA(shown, caption, sizeof(caption)) &&
                                       strcmp(caption, "MorvaneQL5840") == 0)))
        videoState.hWndCapture = nullptr;
    // Renderer first, capture filter last: each filter's pins off their peers, the filter out of the graph.
    std::vector<IBaseFilter*> chain = PreviewChain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        DisconnectAndRemove(graph, *it);
    // Only the references this code took are released; the graph gives up its own as filters leave it.
    for (IBaseFilter* f : chain)
        f->Release();
    ReleaseClear(&mpgen.mpgenPreviewPin);
    // Whatever the walk did not reach (a filter the graph put in between) leaves with the rest.
    RemoveAllFilters(graph);
    Sleep(200);
    ReleaseClear(&mpgen.mpgenPreviewCapture);
    ReleaseClear(&mpgen.mpgenPreviewRenderer);
    ReleaseClear(&mpgen.mpgenBuilderPreview);
    mpgen.mpgenSnapshotInGraph = 0;
    GraphTrace("preview closed");
}

void MPGenOnPreviewInit()
{
    ToolTipClose(TOOLTIP_CLOSE);
    Sleep(200);
    mpgen.mpgenHWPlayThumb = IniReadInt("QL5840", "HWPlayThumb", 0, FM_INI);
    mpgen.mpgenAutoInc = IniReadInt("QL5840", "AutoInc", 0, FM_INI);
    // Room for the extension the name may be given.
    char file[MPGEN_RECORD_FILE_SIZE + 8] = "";
    GetPrivateProfileStringA("QL5840", "File", "", file, MPGEN_RECORD_FILE_SIZE, FM_INI);
    if (!file[0]) {
        char dir[MAX_PATH] = "";
        const DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
        if (n && n < sizeof(dir))
            snprintf(file, MPGEN_RECORD_FILE_SIZE, "%s\\ZU2000.MPG", dir);
    }
    if (file[0]) {
        char extension[] = "MPG";
        CapFileNameFix(file, extension);
        file[MPGEN_RECORD_FILE_SIZE - 1] = 0;
        WritePrivateProfileStringA("QL5840", "File", file, FM_INI);
    }
    memcpy(mpgen.mpgenRecordFile, file, MPGEN_RECORD_FILE_SIZE);
    mpgen.mpgenRecordFile[MPGEN_RECORD_FILE_SIZE - 1] = 0;

    if (mpgen.mpgenBuilderCapture) {
        MPGenControlStop(&mpgen.mpgenControlCapture);
        MPGenWindowDetach(mpgen.mpgenBuilderCapture);
    }
    if (mpgen.mpgenBuilderHWPlay) {
        MPGenControlStop(&mpgen.mpgenControlHWPlay);
        MPGenWindowDetach(mpgen.mpgenBuilderHWPlay);
    }
    if (mpgen.mpgenBuilderSWPlay) {
        MPGenControlStop(&mpgen.mpgenControlSWPlay);
        MPGenWindowDetach(mpgen.mpgenBuilderSWPlay);
    }

    if (!mpgen.mpgenBuilderPreview && !MPGenBuildGraphPreview()) {
        Box("Cannot build QL5840 PCI preview graph!");
        mpgen.mpgenPreviewReady = 0;
        return;
    }
    // An existing graph is used as it is; the references of an earlier start are given back first.
    ReleaseClear(&mpgen.mpgenPreviewPin);
    ReleaseClear(&mpgen.mpgenPreviewCapture);
    ReleaseClear(&mpgen.mpgenPreviewRenderer);
    mpgen.mpgenPreviewCapture = GetFilterName(mpgen.mpgenBuilderPreview, kCapture);
    mpgen.mpgenPreviewRenderer = GetFilterName(mpgen.mpgenBuilderPreview, kRenderer);
    mpgen.mpgenPreviewPin = AMwdmGetPin(mpgen.mpgenPreviewCapture, "Preview", AMWDM_PIN_OUTPUT);
    if (mpgen.mpgenPreviewPin) {
        if (AMwdmRenderPin(mpgen.mpgenBuilderPreview, mpgen.mpgenPreviewPin) != S_OK) {
            Box("Capture device may in use by other application.");
            Sleep(200);
            return;
        }
        MPGenPreviewWindow();
        mpgen.mpgenPreviewReady = 1;
    }
    Sleep(200);
}

void MPGenOnPreviewExit()
{
    Sleep(100);
    if (mpgen.mpgenBuilderCapture) {
        Status("ControlStop.Capture");
        MPGenControlStop(&mpgen.mpgenControlCapture);
        Sleep(100);
        Status("Destroy.Capture");
        MPGenWindowDetach(mpgen.mpgenBuilderCapture);
    }
    if (mpgen.mpgenBuilderHWPlay) {
        Status("ControlStop.HWPlay");
        MPGenControlStop(&mpgen.mpgenControlHWPlay);
        Sleep(100);
        Status("Destroy.HWPlay");
        MPGenWindowDetach(mpgen.mpgenBuilderHWPlay);
        mpgen.mpgenControlHWPlay = nullptr;
    }
    if (mpgen.mpgenBuilderSWPlay) {
        Status("ControlStop.SWPlay");
        MPGenControlStop(&mpgen.mpgenControlSWPlay);
        Sleep(100);
        Status("Destroy.SWPlay");
        MPGenWindowDetach(mpgen.mpgenBuilderSWPlay);
        mpgen.mpgenControlSWPlay = nullptr;
    }
    if (mpgen.mpgenBuilderPreview)
        MPGenPreviewClose();
    Sleep(200);
}

void MPGenCloseAll()
{
    if (mpgen.mpgenBuilderPreview)
        MPGenPreviewClose();
    if (mpgen.mpgenBuilderCapture)
        MPGenCaptureClose();
    if (mpgen.mpgenBuilderHWPlay)
        MPGenHWPlayClose();
    if (mpgen.mpgenBuilderSWPlay)
        MPGenSWPlayClose();
    GraphTrace("closeall live=%ld", MPGenCardLiveObjects());
}

void MPGenPageTvAudio()
{
    PageOfFilter(kTvAudio, L"Quarlon 5840 PCI TV Audio");
}

void MPGenPageTvTuner()
{
    PageOfFilter(kTvTuner, L"Quarlon 5840 PCI TV Tuner");
}

void MPGenPageCapture()
{
    PageOfFilter(kCapture, L"Quarlon 5840 PCI");
}

void MPGenPageCrossbar()
{
    if (!PageGraphReady())
        return;
    IBaseFilter* capture = GetFilterName(mpgen.mpgenBuilderCapture, kCapture);
    if (!capture)
        return;
    capture->Release();
    IBaseFilter* crossbar = AMwdmGetDevice(CLSID_MPGenCrossbarCategory, kCrossbar);
    if (!crossbar)
        return;
    IPin* decoderOut = AMwdmGetPin(crossbar, "0: Video Decoder Out", AMWDM_PIN_OUTPUT);
    if (decoderOut) {
        AMwdmRenderPin(mpgen.mpgenBuilderCapture, decoderOut);
        decoderOut->Release();
    }
    ShowPages(crossbar, L"Quarlon 5840 PCI CrossBar");
    crossbar->Release();
}

void MPGenHWPlayFailed()
{
}
