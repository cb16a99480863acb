// The capture plug-in's graphs, built by Wine's filter graph manager on the simulated card with the suite's
// filters, the outside stand-ins and the USB device's test stubs: every kind holds exactly the filters and
// the connected pin pairs listed below (written from the graphs' descriptions, not from the build tables),
// and the preview runs. Files to play are made by check_capgraph_graphs.py with ffmpeg (CAPGRAPH_MEDIA).
#include <initguid.h>

#include "capgraph/filtergraph.h"
#include "comtest.h"
#include "pesjoin/ipesjoin.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{

bool ClassRegistered(const char* clsid);

// Whether a filter of the class can be made, by a module of the suite (not Wine's quartz.dll).
bool ClassUsable(const char* clsid)
{
    WCHAR wide[64];
    MultiByteToWideChar(CP_ACP, 0, clsid, -1, wide, 64);
    CLSID id;
    if (FAILED(CLSIDFromString(wide, &id)) || !ClassRegistered(clsid))
        return false;
    IBaseFilter* f = nullptr;
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&f)) || !f)
        return false;
    f->Release();
    return true;
}

std::string Media(const char* name)
{
    char dir[MAX_PATH];
    if (!GetEnvironmentVariableA("CAPGRAPH_MEDIA", dir, sizeof(dir)))
        return "";
    return std::string(dir) + "\\" + name;
}

// Whether the class is served by a module other than Wine's own (whose MPEG-I splitter in winegstreamer.dll
// cannot read a file without GStreamer): for the suite's own filters and stand-ins.
bool ClassRegistered(const char* clsid)
{
    HKEY key;
    std::string path = std::string("CLSID\\") + clsid + "\\InprocServer32";
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char server[MAX_PATH] = "";
    DWORD size = sizeof(server) - 1;
    RegQueryValueExA(key, nullptr, nullptr, nullptr, (BYTE*)server, &size);
    RegCloseKey(key);
    CharLowerA(server);
    return strstr(server, "quartz") == nullptr && strstr(server, "winegstreamer") == nullptr;
}

// The graphs make their file source by the class of "File Source (URL)", which Wine lacks; Wine's
// "File Source (Async.)" plays local files alike, so the class is treated as that one for this run.
const char* const kUrlSourceKey = "CLSID\\{701722E0-8AE3-11CE-A85C-00AA002FEAB5}";

// The USB device's stub filters, registered for this program's run only.
class StubModule
{
  public:
    StubModule()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kUrlSourceKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
        } else if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kUrlSourceKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                   nullptr) == ERROR_SUCCESS) {
            const char* async = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
            RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE*)"File Source (URL)", 18);
            HKEY treat;
            if (RegCreateKeyExA(key, "TreatAs", 0, nullptr, 0, KEY_WRITE, nullptr, &treat, nullptr) == ERROR_SUCCESS) {
                RegSetValueExA(treat, nullptr, 0, REG_SZ, (const BYTE*)async, (DWORD)strlen(async) + 1);
                RegCloseKey(treat);
            }
            RegCloseKey(key);
            treatAs_ = true;
        }
        module_ = LoadLibraryA(testsupport::HostPathToWin(CAPDEVICE_STUBS_PATH).c_str());
        if (module_) {
            typedef HRESULT(STDAPICALLTYPE * Fn)();
            Fn reg = (Fn)GetProcAddress(module_, "DllRegisterServer");
            registered_ = reg && SUCCEEDED(reg());
        }
    }
    ~StubModule()
    {
        if (module_) {
            typedef HRESULT(STDAPICALLTYPE * Fn)();
            Fn unreg = (Fn)GetProcAddress(module_, "DllUnregisterServer");
            if (registered_ && unreg)
                unreg();
        }
        if (treatAs_) {
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(kUrlSourceKey) + "\\TreatAs").c_str());
            RegDeleteKeyA(HKEY_CLASSES_ROOT, kUrlSourceKey);
        }
    }
    bool Registered() const { return registered_; }

  private:
    HMODULE module_ = nullptr;
    bool registered_ = false;
    bool treatAs_ = false;
};

std::string Narrow(const WCHAR* w)
{
    return NarrowText(w);
}

struct GraphShape {
    std::set<std::string> filters;
    std::set<std::string> links; // "out filter.pin -> in filter.pin"
};

GraphShape ShapeOf(IGraphBuilder* graph)
{
    GraphShape shape;
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.Out())))
        return shape;
    for (;;) {
        ComPtr<IBaseFilter> f;
        if (filters->Next(1, f.Out(), nullptr) != S_OK)
            break;
        FILTER_INFO fi;
        f->QueryFilterInfo(&fi);
        if (fi.pGraph)
            fi.pGraph->Release();
        shape.filters.insert(Narrow(fi.achName));
        ComPtr<IEnumPins> pins;
        f->EnumPins(pins.Out());
        for (;;) {
            ComPtr<IPin> pin;
            if (!pins || pins->Next(1, pin.Out(), nullptr) != S_OK)
                break;
            PIN_INFO pi;
            pin->QueryPinInfo(&pi);
            if (pi.pFilter)
                pi.pFilter->Release();
            ComPtr<IPin> peer;
            if (pi.dir != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(peer.Out())) || !peer)
                continue;
            PIN_INFO qi;
            peer->QueryPinInfo(&qi);
            FILTER_INFO qf = {};
            if (qi.pFilter) {
                qi.pFilter->QueryFilterInfo(&qf);
                if (qf.pGraph)
                    qf.pGraph->Release();
                qi.pFilter->Release();
            }
            shape.links.insert(Narrow(fi.achName) + "." + Narrow(pi.achName) + " -> " + Narrow(qf.achName) + "." +
                               Narrow(qi.achName));
        }
    }
    return shape;
}

std::string Listing(const std::set<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += "  " + s + "\n";
    return out;
}

// Names as the graphs give them.
const char* const kCapture = "Quarlon 5840 PCI Capture";
const char* const kCrossbar = "Quarlon 5840 PCI CrossBar";
const char* const kTuner = "Quarlon 5840 PCI TvTuner";
const char* const kTvAudio = "Quarlon 5840 PCI TvAudio";
const char* const kEncoder = "Quarlon MPEG Audio Compressor";
const char* const kMux = "Quar Lon MPEG2 Multiplexor";
const char* const kPsSplit = "Quar Lon Experimental Splitter";
const char* const kNullDest = "Quar Lon Null Destination";
const char* const kUsbSource = "Quarlon USB Video Source";
const char* const kAudioSource = "Quarlon Audio Source";
const char* const kUsbSink = "Quarlon USB Video Sink";
const char* const kDelay = "Quarlon PCM Delay Filter";
const char* const kKestral = "Kestral MPEG2 Splitter";
const char* const kVideoDec = "Cyberlink Video/SP Decoder";
const char* const kAudioDec = "Cyberlink Audio Decoder";
const char* const kMixer = "Overlay Mixer2";
const char* const kRenderer = "Video Renderer";
const char* const kSound = "Default DirectSound Device";
const char* const kFileSource = "File Source (Async.)";
const char* const kMpeg2Split = "MPEG-2 Splitter";
const char* const kMpeg1Split = "MPEG-I Stream Splitter";
const char* const kMpegVideoDec = "MPEG Video Decoder";

std::string L(const char* out, const char* outPin, const char* in, const char* inPin)
{
    return std::string(out) + "." + outPin + " -> " + in + "." + inPin;
}

enum MediaArg { NO_FILE, MPEG2_FIRST, MPEG1_FIRST, MPEG2_SECOND, MPEG2_SECOND_ONLY };

struct ExpectedGraph {
    const char* what;
    bool usb;
    int kind;
    MediaArg media;
    int result;
    int recordedKind;
    std::vector<const char*> filters;
    std::vector<std::string> links;
    int splitter;
    // Classes that must be registered for the case (the suite's audio encoder, the MPEG-1 splitter of our
    // own); without them the case is skipped.
    std::vector<const char*> needs;
};

const char* const kNeedEncoder = "{1DC68880-46F1-11D4-823F-0080C8DE2703}";
const char* const kNeedMpeg1Splitter = "{336475D0-942A-11CE-A870-00AA002FEAB5}";

const std::vector<ExpectedGraph>& Expectations()
{
    static const std::vector<ExpectedGraph> k = {
        {"card preview", false, 0, NO_FILE, 1, 0,
         {kCapture, kCrossbar, kTuner, kTvAudio, kMixer, kRenderer},
         {L(kCapture, "Preview", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input")},
         SPLITTER_NONE,
         {}},
        {"card capture", false, 1, NO_FILE, 1, 1,
         {kCapture, kCrossbar, kTuner, kTvAudio, kEncoder, kMux, kNullDest, kMixer, kRenderer},
         {L(kCapture, "Capture", kMux, "Video"), L(kCapture, "Audio Out", kEncoder, "XForm In"),
          L(kEncoder, "XForm Out", kMux, "Audio"), L(kMux, "Output", kNullDest, "Input"),
          L(kCapture, "Preview", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input")},
         SPLITTER_NONE,
         {kNeedEncoder}},
        {"card playback of an MPEG-2 file", false, 2, MPEG2_FIRST, 1, 2,
         {kFileSource, kMpeg2Split, kMpeg1Split, kVideoDec, kAudioDec, kMixer, kRenderer, kSound},
         {L("%FILE%", "Output", kMpeg2Split, "Input"), L(kMpeg2Split, "Video", kVideoDec, "Video In"),
          L(kVideoDec, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input"),
          L(kMpeg2Split, "Audio", kAudioDec, "Audio In"), L(kAudioDec, "Audio Out", kSound, "Audio Input pin (rendered)")},
         SPLITTER_MPEG2,
         {}},
        {"card playback of an MPEG-1 file", false, 2, MPEG1_FIRST, 1, 2,
         {kFileSource, kMpeg2Split, kMpeg1Split, kVideoDec, kAudioDec, kMixer, kRenderer, kSound},
         {L("%FILE%", "Output", kMpeg1Split, "Input"), L(kMpeg1Split, "Video", kVideoDec, "Video In"),
          L(kVideoDec, "Video Out", kRenderer, "Input"), L(kMpeg1Split, "Audio", kAudioDec, "Audio In"),
          L(kAudioDec, "Audio Out", kSound, "Audio Input pin (rendered)")},
         SPLITTER_MPEG1,
         {kNeedMpeg1Splitter}},
        {"card hardware playback", false, 3, MPEG2_FIRST, 1, 3,
         {kFileSource, kKestral, kAudioDec, kCapture, kMixer, kRenderer},
         {L("%FILE%", "Output", kKestral, "Input"), L(kKestral, "Video", kCapture, "MPEG Video In"),
          L(kKestral, "Audio", kAudioDec, "Audio In"), L(kAudioDec, "Audio Out", kCapture, "Audio Render"),
          L(kCapture, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input")},
         SPLITTER_NONE,
         {}},
        {"card video-only playback", false, 4, MPEG2_SECOND, 1, 4,
         {kFileSource, kMpeg2Split, kMpeg1Split, kVideoDec, kMpegVideoDec, kMixer, kRenderer},
         {L("%FILE%", "Output", kMpeg2Split, "Input"), L(kMpeg2Split, "Video", kVideoDec, "Video In"),
          L(kVideoDec, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input")},
         SPLITTER_MPEG2,
         {}},
        {"card nothing", false, 5, NO_FILE, 1, 5, {}, {}, SPLITTER_NONE, {}},
        {"card devices", false, 6, NO_FILE, 1, 6, {kCapture, kCrossbar, kTuner, kTvAudio}, {}, SPLITTER_NONE, {}},
        {"card video-only playback of the second file when the first is empty", false, 7, MPEG2_SECOND_ONLY, 1, 7,
         {kFileSource, kMpeg2Split, kMpeg1Split, kVideoDec, kMpegVideoDec, kMixer, kRenderer},
         {L("%FILE%", "Output", kMpeg2Split, "Input"), L(kMpeg2Split, "Video", kVideoDec, "Video In"),
          L(kVideoDec, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input")},
         SPLITTER_MPEG2,
         {}},
        {"usb preview", true, 0, NO_FILE, 1, 0,
         {kUsbSource, kAudioSource, kEncoder, kMux, kPsSplit, kVideoDec, kAudioDec, kMixer, kRenderer, kSound},
         {L(kUsbSource, "Source", kMux, "Video"), L(kAudioSource, "Wave stream", kEncoder, "XForm In"),
          L(kEncoder, "XForm Out", kMux, "Audio"), L(kMux, "Output", kPsSplit, "Input"),
          L(kPsSplit, "Video", kVideoDec, "Video In"), L(kPsSplit, "Audio", kAudioDec, "Audio In"),
          L(kVideoDec, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input"),
          L(kAudioDec, "Audio Out", kSound, "Audio Input pin (rendered)")},
         SPLITTER_NONE,
         {kNeedEncoder}},
        {"usb preview as kind 1", true, 1, NO_FILE, 1, 0,
         {kUsbSource, kAudioSource, kEncoder, kMux, kPsSplit, kVideoDec, kAudioDec, kMixer, kRenderer, kSound},
         {L(kUsbSource, "Source", kMux, "Video"), L(kAudioSource, "Wave stream", kEncoder, "XForm In"),
          L(kEncoder, "XForm Out", kMux, "Audio"), L(kMux, "Output", kPsSplit, "Input"),
          L(kPsSplit, "Video", kVideoDec, "Video In"), L(kPsSplit, "Audio", kAudioDec, "Audio In"),
          L(kVideoDec, "Video Out", kMixer, "Input0"), L(kMixer, "Output", kRenderer, "Input"),
          L(kAudioDec, "Audio Out", kSound, "Audio Input pin (rendered)")},
         SPLITTER_NONE,
         {kNeedEncoder}},
        // The USB kinds 2 to 5 load no file: the file source has no output, so the rest connects only as far
        // as it can without a source.
        {"usb playback", true, 2, NO_FILE, 1, 2,
         {kFileSource, kPsSplit, kVideoDec, kAudioDec, kMixer, kRenderer, kSound},
         {"%USB2%"},
         SPLITTER_NONE,
         {}},
        {"usb sink playback", true, 3, NO_FILE, 1, 3, {kFileSource, kPsSplit, kUsbSink, kAudioDec, kDelay, kSound},
         {"%USB3%"}, SPLITTER_NONE, {}},
        {"usb video playback", true, 4, NO_FILE, 1, 4, {kFileSource, kPsSplit, kVideoDec, kMixer, kRenderer},
         {"%USB4%"}, SPLITTER_NONE, {}},
        {"usb sink only", true, 5, NO_FILE, 1, 5, {kFileSource, kPsSplit, kUsbSink}, {"%USB5%"}, SPLITTER_NONE, {}},
    };
    return k;
}

class CaptureGraphs : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        com_ = new ComScope(COINIT_APARTMENTTHREADED);
        stubs_ = new StubModule();
    }
    static void TearDownTestSuite()
    {
        delete stubs_;
        delete com_;
    }
    static ComScope* com_;
    static StubModule* stubs_;
};
ComScope* CaptureGraphs::com_ = nullptr;
StubModule* CaptureGraphs::stubs_ = nullptr;

// The file source keeps the name it was added under, whatever file it loads.
std::string FileSourceName(const std::string& file)
{
    return kFileSource;
}

TEST_F(CaptureGraphs, EveryKindHoldsExactlyItsFiltersAndConnections)
{
    ASSERT_TRUE(stubs_->Registered()) << "the USB device's stubs could not be registered";
    const std::string mpeg2 = Media("program2.mpg"), mpeg1 = Media("system1.mpg");
    if (mpeg2.empty())
        GTEST_SKIP() << "run by check_capgraph_graphs.py, which makes the files with ffmpeg";
    int skipped = 0;
    std::string skips;
    for (const ExpectedGraph& e : Expectations()) {
        SCOPED_TRACE(e.what);
        bool missing = false;
        for (const char* clsid : e.needs)
            missing |= !ClassUsable(clsid);
        if (missing) {
            skipped++;
            skips += std::string(e.what) + " (needs a filter the prefix does not have yet: the suite's MPEG audio "
                                           "encoder or the MPEG-I Stream Splitter stand-in); ";
            continue;
        }
        std::string first, second;
        switch (e.media) {
        case MPEG2_FIRST:
            first = mpeg2;
            break;
        case MPEG1_FIRST:
            first = mpeg1;
            break;
        case MPEG2_SECOND:
            first = mpeg1;
            second = mpeg2;
            break;
        case MPEG2_SECOND_ONLY:
            second = mpeg2;
            break;
        case NO_FILE:
            break;
        }
        BUILD_PARAMS params = {first.c_str(), second.c_str()};
        PciCaptureGraph pci;
        UsbCaptureGraph usb;
        FilterGraphBase* g = e.usb ? static_cast<FilterGraphBase*>(&usb) : &pci;
        ASSERT_EQ(e.result, g->Build(e.kind, &params));
        EXPECT_EQ(e.recordedKind, g->Kind());
        ASSERT_NE(nullptr, g->GetGraph());
        EXPECT_EQ(e.splitter, g->SplitterUsed());

        GraphShape want;
        const std::string file = e.media == MPEG2_SECOND || e.media == MPEG2_SECOND_ONLY ? second : first;
        for (const char* f : e.filters)
            want.filters.insert(std::string(f) == kFileSource && !file.empty() ? FileSourceName(file) : f);
        for (std::string link : e.links) {
            size_t at = link.find("%FILE%");
            if (at != std::string::npos)
                link.replace(at, 6, FileSourceName(file));
            if (link[0] != '%')
                want.links.insert(link);
        }
        GraphShape got = ShapeOf(g->GetGraph());
        EXPECT_EQ(want.filters, got.filters) << "filters:\n" << Listing(got.filters);
        if (e.links.size() == 1 && e.links[0][0] == '%') {
            // No file: nothing may hang on the file source, and every connection the build reports as made
            // is in the graph.
            for (const std::string& l : got.links)
                EXPECT_EQ(std::string::npos, l.find(kFileSource)) << l;
            int made = 0;
            for (int i = 0; i < g->LinkCount(); i++)
                made += g->Link(i).connected ? 1 : 0;
            EXPECT_EQ((size_t)made, got.links.size()) << Listing(got.links);
            EXPECT_GE(g->FailedLinkCount(), 1);
        } else {
            EXPECT_EQ(want.links, got.links) << "connections:\n" << Listing(got.links);
        }
        g->Teardown();
        EXPECT_EQ(nullptr, g->GetGraph());
        EXPECT_EQ(-1, g->Kind());
    }
    if (skipped)
        GTEST_SKIP() << skips;
}

// The card's capture graph tells its controller whether the multiplexer reached its sink.
TEST_F(CaptureGraphs, FailedConnectionsAreRecorded)
{
    PciCaptureGraph g;
    ASSERT_EQ(1, g.Build(0, nullptr));
    EXPECT_EQ(0, g.FailedLinkCount());
    EXPECT_TRUE(g.LinkConnected(GF_CAPTURE, GF_OVERLAY_MIXER));
    EXPECT_FALSE(g.LinkConnected(GF_MUX, GF_NULL_DEST)); // not a connection of the preview

    // A USB kind without a file: the source's connection fails and is recorded, the build still succeeds.
    UsbCaptureGraph u;
    ASSERT_EQ(1, u.Build(5, nullptr));
    ASSERT_GE(u.LinkCount(), 1);
    EXPECT_TRUE(u.Link(0).tried);
    EXPECT_FALSE(u.Link(0).connected);
    EXPECT_FALSE(u.LinkConnected(GF_FILE_SOURCE, GF_PS_SPLITTER));
}

// The screen's pixels in a rectangle, 32 bits each, top row first; the file is kept as a BMP.
std::vector<DWORD> ScreenPixels(const RECT& r, const std::string& bmpPath)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<DWORD> px;
    if (w <= 0 || h <= 0)
        return px;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    px.assign((const DWORD*)bits, (const DWORD*)bits + (size_t)w * h);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + (DWORD)px.size() * 4;
    std::string out((const char*)&fh, sizeof(fh));
    out.append((const char*)&bi.bmiHeader, sizeof(bi.bmiHeader));
    out.append((const char*)bits, px.size() * 4);
    testsupport::WriteFileBytes(bmpPath, out);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return px;
}

// The card's preview on the screen: the renderer's window, kept above the others, must show the colour bars
// of the composite input (several colours; a window without frames stays one colour). The last screen shot
// is left beside the test program as capgraph_preview.bmp.
TEST_F(CaptureGraphs, PreviewRunsAndDeliversFrames)
{
    PciCaptureGraph g;
    ASSERT_EQ(1, g.Build(0, nullptr));
    ComPtr<IAMCrossbar> crossbar;
    ASSERT_TRUE(g.Filter(GF_CROSSBAR));
    ASSERT_EQ(S_OK, g.Filter(GF_CROSSBAR)->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid()));
    ASSERT_EQ(S_OK, crossbar->Route(0, 1));
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(S_OK, g.GetGraph()->QueryInterface(IID_IVideoWindow, window.OutVoid()));
    BSTR title = SysAllocString(L"capgraph preview");
    window->put_Caption(title);
    SysFreeString(title);
    window->SetWindowPosition(40, 40, 400, 330);
    g.Run();
    EXPECT_EQ(FilterGraphBase::STATE_RUNNING, g.State());
    HWND hwnd = nullptr;
    size_t colours = 0;
    const std::string shot = testsupport::ExeDir() + "\\capgraph_preview.bmp";
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 15000 && colours < 6;) {
        if (!hwnd && (hwnd = FindWindowA(nullptr, "capgraph preview")) != nullptr)
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (hwnd) {
            RECT r;
            GetClientRect(hwnd, &r);
            MapWindowPoints(hwnd, nullptr, (POINT*)&r, 2);
            std::vector<DWORD> px = ScreenPixels(r, shot);
            std::set<DWORD> seen;
            for (size_t i = 0; i < px.size(); i += 97)
                seen.insert(px[i] & 0xF0F0F0);
            colours = seen.size();
        }
        if (colours < 6)
            testsupport::PumpFor(100);
    }
    EXPECT_GE(colours, 6u) << "colours in the video window; see capgraph_preview.bmp";
    window->put_Visible(OAFALSE);
    g.Stop();
    EXPECT_EQ(FilterGraphBase::STATE_STOPPED, g.State());
}

TEST_F(CaptureGraphs, BuildingAgainTearsDownAndMakesANewGraphManager)
{
    PciCaptureGraph g;
    ASSERT_EQ(1, g.Build(0, nullptr));
    IGraphBuilder* old = g.GetGraph();
    old->AddRef();
    ASSERT_EQ(1, g.Build(6, nullptr));
    EXPECT_NE(old, g.GetGraph());
    EXPECT_EQ(6, g.Kind());
    EXPECT_TRUE(ShapeOf(old).filters.empty()) << Listing(ShapeOf(old).filters);
    old->Release();
}

TEST_F(CaptureGraphs, NamesMatchExactly)
{
    PciCaptureGraph g;
    ASSERT_EQ(1, g.Build(5, nullptr));
    // A friendly name that merely contains the text is taken, under the alias; case matters.
    EXPECT_EQ(1, g.AddDeviceFilter(CLSID_VideoInputDeviceCategory, "5840 PCI Capt", "Capture"));
    EXPECT_EQ(0, g.AddDeviceFilter(CLSID_VideoInputDeviceCategory, "quarlon 5840 pci capture", nullptr));
    ComPtr<IBaseFilter> capture;
    *capture.Out() = g.FindFilter("Capture");
    ASSERT_TRUE(capture);
    EXPECT_EQ(nullptr, g.FindFilter("capture"));
    EXPECT_EQ(S_OK, g.AddFilterByClsid(CLSID_VideoRenderer, "Video Renderer"));
    // The failing step's result comes back.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, g.AddFilterByClsid(CLSID_NULL, "Nothing"));

    int before = 0;
    ComPtr<IPin> pin;
    *pin.Out() = g.FindPin(capture.Get(), "Preview", PINDIR_OUTPUT, &before);
    EXPECT_TRUE(pin);
    EXPECT_EQ(2, before) << "\"Capture\" and \"VBI\" come before \"Preview\"";
    *pin.Out() = g.FindPin(capture.Get(), "preview", PINDIR_OUTPUT, &before);
    EXPECT_FALSE(pin);
    *pin.Out() = g.FindPin(capture.Get(), nullptr, PINDIR_INPUT, &before);
    EXPECT_TRUE(pin);
    EXPECT_EQ(0, before);
    EXPECT_EQ(-1, (g.FindPin(nullptr, "Preview", PINDIR_OUTPUT, &before), before));

    EXPECT_EQ(0, g.ConnectPins("Capture", "preview", "Video Renderer", "Input"));
    EXPECT_EQ(1, g.ConnectPins("Capture", "Preview", "Video Renderer", "Input"));
}

TEST_F(CaptureGraphs, UsbPreviewWithoutItsSourceReturnsTwo)
{
    // Without the stubs the USB source is unknown.
    delete stubs_;
    stubs_ = nullptr;
    UsbCaptureGraph u;
    EXPECT_EQ(2, u.Build(0, nullptr));
    EXPECT_EQ(-1, u.Kind());
    EXPECT_TRUE(ShapeOf(u.GetGraph()).filters.empty());
    EXPECT_EQ(3, u.Build(3, nullptr));
    EXPECT_EQ(-1, u.Kind());
    u.Teardown();
    EXPECT_EQ(nullptr, u.GetGraph());
    stubs_ = new StubModule();
}

// The filters in the graph, each with a reference of the caller's.
std::vector<IBaseFilter*> HoldFilters(IGraphBuilder* graph)
{
    std::vector<IBaseFilter*> held;
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.Out())))
        return held;
    IBaseFilter* f = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK)
        held.push_back(f);
    return held;
}

// A build that stops at a filter it cannot make (the USB sink playback without the USB device's filters: 3)
// has added the filters before it to its graph. Whatever comes next (Teardown, another build, the graph object
// going), every one of them is let go: the caller's reference is the last.
TEST_F(CaptureGraphs, BuildThatStopsEarlyLetsGoOfItsFilters)
{
    delete stubs_;
    stubs_ = nullptr;
    enum Next { TEARDOWN, BUILD_AGAIN, DESTROY };
    const struct {
        const char* what;
        Next next;
    } cases[] = {{"Teardown", TEARDOWN}, {"another build", BUILD_AGAIN}, {"the graph object goes", DESTROY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbCaptureGraph* u = new UsbCaptureGraph();
        ASSERT_EQ(3, u->Build(3, nullptr));
        std::vector<IBaseFilter*> held = HoldFilters(u->GetGraph());
        EXPECT_GE(held.size(), 1u) << "the filters before the USB sink";
        IGraphBuilder* graph = u->GetGraph();
        graph->AddRef();
        switch (c.next) {
        case TEARDOWN:
            u->Teardown();
            EXPECT_EQ(nullptr, u->GetGraph());
            break;
        case BUILD_AGAIN:
            ASSERT_EQ(1, u->Build(5, nullptr));
            EXPECT_NE(graph, u->GetGraph());
            break;
        case DESTROY:
            delete u;
            u = nullptr;
            break;
        }
        EXPECT_EQ(0u, graph->Release()) << "the graph manager is held";
        for (IBaseFilter* f : held)
            EXPECT_EQ(0u, f->Release()) << "a filter is held";
        delete u;
    }
    stubs_ = new StubModule();
}

// ---- the multiplexer's settings ----

TEST_F(CaptureGraphs, SetMuxParamsHandsTheMultiplexerItsSettings)
{
    PciCaptureGraph g;
    ASSERT_EQ(1, g.Build(1, nullptr));
    ASSERT_NE(nullptr, g.Filter(GF_MUX));
    MUX_SETTINGS s = {12345, 23456, 1, "C:\\capture.mpg", 1, "C:\\video.m2v", 1, "C:\\audio.mp2", 1};
    EXPECT_EQ(0, g.SetMuxParams(0, &s));
    ComPtr<IPesJoin> join;
    ASSERT_EQ(S_OK, g.Filter(GF_MUX)->QueryInterface(IID_IPesJoin, join.OutVoid()));
    long v = -1;
    join->GetDTSStart(&v);
    EXPECT_NE(12345, v) << "kind 0 touches nothing";
    EXPECT_EQ(1, g.SetMuxParams(1, &s));
    char name[PESJOIN_NAME_CHARS];
    join->GetDTSStart(&v);
    EXPECT_EQ(12345, v);
    join->GetAudioPtsStart(&v);
    EXPECT_EQ(23456, v);
    join->GetWritePSFile(&v);
    EXPECT_EQ(1, v);
    join->GetPSFileName(name);
    EXPECT_STREQ("C:\\capture.mpg", name);
    join->GetWriteVidFile(&v);
    EXPECT_EQ(1, v);
    join->GetVidFileName(name);
    EXPECT_STREQ("C:\\video.m2v", name);
    join->GetWriteAudFile(&v);
    EXPECT_EQ(1, v);
    join->GetAudFileName(name);
    EXPECT_STREQ("C:\\audio.mp2", name);
    join->GetAudioDisable(&v);
    EXPECT_EQ(1, v);

    // The preview holds no multiplexer.
    PciCaptureGraph p;
    ASSERT_EQ(1, p.Build(0, nullptr));
    EXPECT_EQ(0, p.SetMuxParams(1, &s));
}

} // namespace
