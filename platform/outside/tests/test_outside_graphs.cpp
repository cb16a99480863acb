// The outside modules the card's graphs need, as the prefix's set-up installed them: every filter made by its
// class and listed under its name, Mase32.dll loaded by name, and graphs on the Xvfb display: the simulated
// card's "Preview" through "Color Space Converter" and through "Overlay Mixer2" into Wine's "Video Renderer"
// (the colour bars read back from the screen and kept as a BMP beside this program), MPEG audio made by
// Mase32.dll through "MPEG Audio Decoder" (the PCM holds the tone), a program stream through "Kestral MPEG2
// Splitter" into two null destinations that count what they take, and (from the host check that makes the
// files) a DVD file through "MPEG-2 Splitter", "CyberLink Video/SP Decoder" and "Overlay Mixer2", an MPEG-1
// file through "MPEG-I Stream Splitter" the same way (shown, and decoded into files the host check holds
// against ffmpeg's decode), and raw MPEG audio through the splitter's "Output" and "CyberLink Audio Decoder"
// into a null destination.
#include <initguid.h>

#include "kestraluids.h"
#include "mpeg1splituids.h"
#include "mpeg2splituids.h"
#include "mpgadecuids.h"
#include "mpgvdecuids.h"
#include "nulldest/nulldest.h"
#include "outsidekit.h"
#include "roundtrip.h"
#include "videomixuids.h"

#include "mpaudioenc/mase32.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <string>
#include <vector>

using namespace outsidetest;

namespace
{

struct Outside {
    const char* name;
    const CLSID* clsid;
};

const Outside kFilters[] = {
    {"Overlay Mixer2", &CLSID_OverlayMixer2},
    {"Overlay Mixer", &CLSID_OverlayMixer},
    {"Color Space Converter", &CLSID_Colour},
    {"MPEG Audio Decoder", &CLSID_CMpegAudioCodec},
    {"Quar Lon Null Destination", &CLSID_QuarLonNullDest},
    {"Kestral MPEG2 Splitter", &CLSID_KestralSplitter},
    {"MPEG-2 Splitter", &CLSID_Mpeg2Splitter},
    {"MPEG-I Stream Splitter", &CLSID_MpegISplitter},
    {"CyberLink Video/SP Decoder", &CLSID_CyberLinkVideoDecoder},
    {"MPEG Video Decoder", &CLSID_CMpegVideoCodec},
    {"CyberLink Audio Decoder", &CLSID_CyberLinkAudioDecoder},
};

class OutsideGraphs : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

TEST_F(OutsideGraphs, EveryNameIsMadeByItsClass)
{
    const std::vector<ListedDevice> listed = ListCategory(CLSID_LegacyAmFilterCategory);
    for (const Outside& o : kFilters) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(S_OK, CoCreateInstance(*o.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()))
            << o.name;
        bool found = false;
        for (const ListedDevice& d : listed)
            found = found || (d.name == o.name && IsEqualCLSID(d.clsid, *o.clsid));
        EXPECT_TRUE(found) << o.name << " is not listed under its class";
    }
    HMODULE mase = LoadLibraryA("Mase32.dll");
    ASSERT_TRUE(mase != nullptr);
    for (const char* entry : {"mase_init", "mase_encode", "mase_close"})
        EXPECT_TRUE(GetProcAddress(mase, entry) != nullptr) << entry;
    FreeLibrary(mase);
}

// The first device of the category whose friendly name contains the text, made through its moniker.
void FindDevice(REFCLSID category, const wchar_t* name, ComPtr<IBaseFilter>* filter)
{
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     devEnum.OutVoid()));
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(category, e.Out(), 0));
    for (;;) {
        ComPtr<IMoniker> m;
        if (e->Next(1, m.Out(), nullptr) != S_OK)
            break;
        ComPtr<IPropertyBag> bag;
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        VARIANT v;
        VariantInit(&v);
        const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                           wcsstr(v.bstrVal, name) != nullptr;
        VariantClear(&v);
        if (match) {
            ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter->OutVoid()));
            return;
        }
    }
    FAIL() << "no device " << NarrowText(name);
}

// The screen's pixels in a rectangle, as 0xRRGGBB.
struct Shot {
    int width = 0, height = 0;
    std::vector<DWORD> px;
    DWORD At(int x, int y) const { return px[(size_t)y * width + x] & 0xFFFFFF; }
};

Shot ScreenShot(const RECT& r)
{
    Shot s;
    s.width = r.right - r.left;
    s.height = r.bottom - r.top;
    if (s.width <= 0 || s.height <= 0)
        return s;
    s.px.resize((size_t)s.width * s.height);
    HDC screen = GetDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = s.width;
    bi.bmiHeader.biHeight = -s.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, s.width, s.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    memcpy(s.px.data(), bits, s.px.size() * 4);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen);
    return s;
}

// Writes the shot as a 24-bit BMP, for a person to look at.
void SaveBmp(const Shot& s, const std::string& path)
{
    const int stride = (s.width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof(ih);
    ih.biWidth = s.width;
    ih.biHeight = s.height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = (DWORD)(stride * s.height);
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    std::string bytes((const char*)&fh, sizeof(fh));
    bytes.append((const char*)&ih, sizeof(ih));
    std::string row((size_t)stride, '\0');
    for (int y = s.height - 1; y >= 0; y--) {
        for (int x = 0; x < s.width; x++) {
            const DWORD p = s.At(x, y);
            row[3 * x] = (char)(p & 0xFF);
            row[3 * x + 1] = (char)((p >> 8) & 0xFF);
            row[3 * x + 2] = (char)((p >> 16) & 0xFF);
        }
        bytes += row;
    }
    testsupport::WriteFileBytes(path, bytes);
}

// 75 % colour bars, left to right, in the row at that fraction of the picture's height (the card's bars fill
// the picture; a test pattern's fill its top two thirds): each bar's centre within the tolerance of its
// colour. Empty when they are there, else what differs.
std::string BarsDiffer(const Shot& s, double row, int tolerance)
{
    static const DWORD kBars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    if (s.width < 70 || s.height < 20)
        return "no picture";
    std::string why;
    for (int i = 0; i < 7; i++) {
        const DWORD p = s.At((2 * i + 1) * s.width / 14, (int)(s.height * row));
        for (int shift = 0; shift <= 16; shift += 8) {
            const int got = (int)((p >> shift) & 0xFF), want = (int)((kBars[i] >> shift) & 0xFF);
            if (got < want - tolerance || got > want + tolerance) {
                char line[80];
                sprintf(line, "bar %d is %06lx, not %06lx; ", i, (unsigned long)p, (unsigned long)kBars[i]);
                why += line;
                break;
            }
        }
    }
    return why;
}

// Runs the graph with its video window at the top left above every other window, until the colour bars show
// in its client area (or 15 s pass); the last screen shot is kept as a BMP beside this program.
void ExpectBarsShown(OneFilterGraph* g, const char* caption, const std::string& bmpName, double row, int tolerance)
{
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(S_OK, g->Graph()->QueryInterface(IID_IVideoWindow, window.OutVoid()));
    WCHAR wide[64];
    MultiByteToWideChar(CP_ACP, 0, caption, -1, wide, 64);
    BSTR title = SysAllocString(wide);
    window->put_Caption(title);
    SysFreeString(title);
    window->SetWindowPosition(40, 40, 400, 330);
    ASSERT_TRUE(SUCCEEDED(g->Control()->Run()));
    HWND hwnd = nullptr;
    std::string why = "no window";
    Shot shot;
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 15000;) {
        if (!hwnd && (hwnd = FindWindowA(nullptr, caption)) != nullptr)
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (hwnd) {
            RECT r;
            GetClientRect(hwnd, &r);
            MapWindowPoints(hwnd, nullptr, (POINT*)&r, 2);
            shot = ScreenShot(r);
            why = BarsDiffer(shot, row, tolerance);
            if (why.empty())
                break;
        }
        Sleep(100);
    }
    if (!shot.px.empty())
        SaveBmp(shot, testsupport::ExeDir() + "\\" + bmpName);
    EXPECT_EQ("", why) << "see " << bmpName << " beside the test program";
    window->put_Visible(OAFALSE);
    g->Release();
}

// The card's "Preview" through the filter (added by class) into Wine's "Video Renderer", shown at the top
// left of the screen above every other window; the colour bars must appear in its client area.
void ShowPreviewThrough(REFCLSID clsid, const wchar_t* inPin, const wchar_t* outPin, const char* caption,
                        const std::string& bmpName)
{
    ComPtr<IBaseFilter> capture, crossbar, middle, renderer;
    FindDevice(CLSID_VideoInputDeviceCategory, L"Quarlon 5840 PCI Capture", &capture);
    FindDevice(AM_KSCATEGORY_CROSSBAR, L"Quarlon 5840 PCI CrossBar", &crossbar);
    ASSERT_TRUE(capture && crossbar);
    // The composite input carries the colour bars (the tuner would show whatever station it is on).
    ComPtr<IAMCrossbar> route;
    ASSERT_EQ(S_OK, crossbar->QueryInterface(IID_IAMCrossbar, route.OutVoid()));
    ASSERT_EQ(S_OK, route->Route(0, 1));
    MakeFilter(clsid, &middle);
    MakeFilter(CLSID_VideoRenderer, &renderer);

    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(nullptr));
    ASSERT_EQ(S_OK, g.Add(capture.Get(), L"Quarlon 5840 PCI Capture"));
    ASSERT_EQ(S_OK, g.Add(middle.Get(), L"Middle"));
    ASSERT_EQ(S_OK, g.Add(renderer.Get(), L"Video Renderer"));
    ASSERT_EQ(S_OK, g.Connect(capture.Get(), L"Preview", middle.Get(), inPin));
    ASSERT_EQ(S_OK, g.Connect(middle.Get(), outPin, renderer.Get(), L"Input"));

    ExpectBarsShown(&g, caption, bmpName, 0.5, 12);
}

TEST_F(OutsideGraphs, PreviewThroughTheColorSpaceConverter)
{
    ShowPreviewThrough(CLSID_Colour, L"Input", L"XForm Out", "outside: color space converter",
                       "outside_csc.bmp");
}

TEST_F(OutsideGraphs, PreviewThroughTheOverlayMixer)
{
    ShowPreviewThrough(CLSID_OverlayMixer2, L"Input0", L"Output", "outside: overlay mixer", "outside_ovmix.bmp");
}

TEST_F(OutsideGraphs, Mase32AudioThroughTheMpegAudioDecoder)
{
    // 224 kbit/s at 48 kHz, as the recording graph asks for by default: header word 0xD0 | 11, code 1.
    const int kFrames = 50;
    const std::vector<BYTE> stream =
        Mase32Tone(MASE_HEADER_BASE | 11 | (MASE_FREQ_48000 << MASE_HEADER_FREQ_SHIFT), kFrames, 1000, 48000, 12000);
    ASSERT_EQ((size_t)kFrames * 672, stream.size());

    ComPtr<IBaseFilter> decoder;
    MakeFilter(CLSID_CMpegAudioCodec, &decoder);
    SourcePinSpec spec;
    spec.name = L"Output";
    spec.type.SetType(MEDIATYPE_Audio);
    spec.type.SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
    spec.type.SetFormatType(FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(spec.type.AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT)));
    wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wf->wfx.nChannels = 2;
    wf->wfx.nSamplesPerSec = 48000;
    wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    wf->fwHeadLayer = ACM_MPEG_LAYER2;
    for (size_t at = 0; at < stream.size(); at += 1500)
        spec.samples.push_back({stream.data() + at, (int)std::min<size_t>(1500, stream.size() - at), 0});
    SinkRecord r;
    DsMediaType out;
    RunThroughFilter(decoder.Get(), L"XForm In", L"XForm Out", spec, &r, &out);
    EXPECT_EQ(1, r.endOfStreams);

    ASSERT_EQ((size_t)kFrames * 1152 * 4, r.bytes.size());
    const int16_t* pcm = reinterpret_cast<const int16_t*>(r.bytes.data());
    const ToneFit left = FitTone(pcm, 2, 0, 4 * 1152, (kFrames - 1) * 1152, 1000, 48000);
    EXPECT_NEAR(12000, left.amplitude, 12000 * 0.06);
    EXPECT_GT(left.snrDb, 50.0);
    const ToneFit right = FitTone(pcm, 2, 1, 4 * 1152, (kFrames - 1) * 1152, 1000, 48000);
    EXPECT_NEAR(6000, right.amplitude, 6000 * 0.06);
}

TEST_F(OutsideGraphs, AProgramStreamThroughTheKestralSplitter)
{
    using namespace demuxtest;
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 3);
    char dir[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "ops", 0, name);
    ASSERT_TRUE(testsupport::WriteFileBytes(name, std::string(m.output.begin(), m.output.end())));
    HarnessOptions h;
    h.pull = true;
    LONGLONG want[2] = {0, 0};
    for (const OutSample& s : ExpectedSamples(m, h))
        want[s.stream] += (LONGLONG)s.bytes.size();
    ASSERT_GT(want[DEMUX_STREAM_VIDEO], 0);
    ASSERT_GT(want[DEMUX_STREAM_AUDIO], 0);
    {
        ComPtr<IBaseFilter> file, splitter, videoSink, audioSink;
        MakeFilter(CLSID_AsyncReader, &file);
        MakeFilter(CLSID_KestralSplitter, &splitter);
        MakeFilter(CLSID_QuarLonNullDest, &videoSink);
        MakeFilter(CLSID_QuarLonNullDest, &audioSink);
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(S_OK, file->QueryInterface(IID_IFileSourceFilter, load.OutVoid()));
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH);
        ASSERT_EQ(S_OK, load->Load(wide, nullptr));
        OneFilterGraph g;
        ASSERT_EQ(S_OK, g.Build(file.Get()));
        ASSERT_EQ(S_OK, g.Add(splitter.Get(), L"Kestral MPEG2 Splitter"));
        ASSERT_EQ(S_OK, g.Add(videoSink.Get(), L"Video"));
        ASSERT_EQ(S_OK, g.Add(audioSink.Get(), L"Audio"));
        ASSERT_EQ(S_OK, g.Connect(file.Get(), L"Output", splitter.Get(), L"Input"));
        ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Video", videoSink.Get(), L"Input"));
        ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Audio", audioSink.Get(), L"Input"));
        ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
        // The graph completes when both destinations have had their end of stream.
        EXPECT_TRUE(g.WaitComplete(20000));
        g.Control()->Stop();
        IBaseFilter* sinks[2] = {videoSink.Get(), audioSink.Get()};
        for (int stream : {DEMUX_STREAM_VIDEO, DEMUX_STREAM_AUDIO}) {
            ComPtr<INullDestCounts> counts;
            ASSERT_EQ(S_OK, sinks[stream]->QueryInterface(IID_INullDestCounts, counts.OutVoid()));
            NullDestCounts c;
            ASSERT_EQ(S_OK, counts->GetCounts(&c));
            EXPECT_EQ(want[stream], c.bytes) << "stream " << stream;
            EXPECT_EQ(1, c.endOfStreams) << "stream " << stream;
        }
    }
    DeleteFileA(name);
}

} // namespace

namespace
{

// A file the host check made, through File Source (Async.), the splitter, "CyberLink Video/SP Decoder" and the
// mixer into Wine's "Video Renderer": its test pattern's bars must show.
void PlayFile(const std::string& path, REFCLSID splitterClass, REFCLSID mixerClass, const char* caption,
              const std::string& bmpName)
{
    ComPtr<IBaseFilter> file, splitter, decoder, mixer, renderer;
    MakeFilter(CLSID_AsyncReader, &file);
    MakeFilter(splitterClass, &splitter);
    MakeFilter(CLSID_CyberLinkVideoDecoder, &decoder);
    MakeFilter(mixerClass, &mixer);
    MakeFilter(CLSID_VideoRenderer, &renderer);
    ComPtr<IFileSourceFilter> load;
    ASSERT_EQ(S_OK, file->QueryInterface(IID_IFileSourceFilter, load.OutVoid()));
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, load->Load(wide.c_str(), nullptr));
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(file.Get()));
    ASSERT_EQ(S_OK, g.Add(splitter.Get(), L"Splitter"));
    ASSERT_EQ(S_OK, g.Add(decoder.Get(), L"CyberLink Video/SP Decoder"));
    ASSERT_EQ(S_OK, g.Add(mixer.Get(), L"Mixer"));
    ASSERT_EQ(S_OK, g.Add(renderer.Get(), L"Video Renderer"));
    ASSERT_EQ(S_OK, g.Connect(file.Get(), L"Output", splitter.Get(), L"Input"));
    ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Video", decoder.Get(), L"Video In"));
    ASSERT_EQ(S_OK, g.Connect(decoder.Get(), L"Video Out", mixer.Get(), L"Input0"));
    ASSERT_EQ(S_OK, g.Connect(mixer.Get(), L"Output", renderer.Get(), L"Input"));
    ExpectBarsShown(&g, caption, bmpName, 0.3, 20);
}

// The software playback's graphs on files ffmpeg made (check_outside_playback.py names their folder in
// OUTSIDE_MEDIA): a DVD file through "MPEG-2 Splitter" and "Overlay Mixer2".
TEST_F(OutsideGraphs, SoftwarePlaybackOfADvdFile)
{
    char media[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("OUTSIDE_MEDIA", media, sizeof(media)))
        GTEST_SKIP() << "run by check_outside_playback.py, which makes the files with ffmpeg";
    PlayFile(std::string(media) + "\\bars.vob", CLSID_Mpeg2Splitter, CLSID_OverlayMixer2, "outside: DVD playback",
             "outside_dvd.bmp");
}

// An MPEG-1 system file through "MPEG-I Stream Splitter" and "Overlay Mixer2".
TEST_F(OutsideGraphs, SoftwarePlaybackOfAnMpeg1File)
{
    char media[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("OUTSIDE_MEDIA", media, sizeof(media)))
        GTEST_SKIP() << "run by check_outside_playback.py, which makes the files with ffmpeg";
    PlayFile(std::string(media) + "\\bars.mpg", CLSID_MpegISplitter, CLSID_OverlayMixer2,
             "outside: MPEG-1 playback", "outside_mpeg1.bmp");
}

// A file loaded into a new File Source (Async.) that is added to the graph.
void AddFileSource(OneFilterGraph* g, const std::string& path, ComPtr<IBaseFilter>* file)
{
    MakeFilter(CLSID_AsyncReader, file);
    ComPtr<IFileSourceFilter> load;
    ASSERT_EQ(S_OK, (*file)->QueryInterface(IID_IFileSourceFilter, load.OutVoid()));
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, load->Load(wide.c_str(), nullptr));
    ASSERT_EQ(S_OK, g->Build(file->Get()));
}

// The same MPEG-1 file through the splitter and both decoders into recording sinks: the pictures (YUY2) into
// bars.yuy2 with a line per picture in bars.times, the sound into bars.pcm, for the host check to hold
// against ffmpeg's decode.
TEST_F(OutsideGraphs, SoftwarePlaybackOfAnMpeg1FileDecoded)
{
    char media[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("OUTSIDE_MEDIA", media, sizeof(media)))
        GTEST_SKIP() << "run by check_outside_playback.py, which makes the files with ffmpeg";
    const std::string base = std::string(media) + "\\bars";
    OneFilterGraph g;
    ComPtr<IBaseFilter> file, splitter, video, audio;
    AddFileSource(&g, base + ".mpg", &file);
    MakeFilter(CLSID_MpegISplitter, &splitter);
    MakeFilter(CLSID_CyberLinkVideoDecoder, &video);
    MakeFilter(CLSID_CyberLinkAudioDecoder, &audio);
    RecordingSink* sinks[2] = {RecordingSink::Create(), RecordingSink::Create()};
    ASSERT_TRUE(sinks[0] && sinks[1]);
    ASSERT_EQ(S_OK, g.Add(splitter.Get(), L"MPEG-I Stream Splitter"));
    ASSERT_EQ(S_OK, g.Add(video.Get(), L"CyberLink Video/SP Decoder"));
    ASSERT_EQ(S_OK, g.Add(audio.Get(), L"CyberLink Audio Decoder"));
    ASSERT_EQ(S_OK, g.Add(sinks[0]->Filter(), L"Pictures"));
    ASSERT_EQ(S_OK, g.Add(sinks[1]->Filter(), L"Sound"));
    ASSERT_EQ(S_OK, g.Connect(file.Get(), L"Output", splitter.Get(), L"Input"));
    ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Video", video.Get(), L"Video In"));
    ASSERT_EQ(S_OK, g.Connect(video.Get(), L"Video Out", sinks[0]->Filter(), L"Input"));
    ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Audio", audio.Get(), L"Audio In"));
    ASSERT_EQ(S_OK, g.Connect(audio.Get(), L"Audio Out", sinks[1]->Filter(), L"Input"));
    DsMediaType out;
    ComPtr<IPin> videoOut;
    *videoOut.Out() = PinByName(video.Get(), L"Video Out");
    ASSERT_EQ(S_OK, videoOut->ConnectionMediaType(&out));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, out.subtype));
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    for (RecordingSink* s : sinks)
        EXPECT_TRUE(s->WaitEndOfStreams(1, 30000));
    g.Control()->Stop();
    const SinkRecord pictures = sinks[0]->Record(), sound = sinks[1]->Record();
    ASSERT_TRUE(testsupport::WriteFileBytes(base + ".yuy2",
                                            std::string(pictures.bytes.begin(), pictures.bytes.end())));
    std::string times;
    for (const SinkSample& s : pictures.samples)
        times += std::to_string(s.length) + " " + (s.timed ? "1 " : "0 ") + std::to_string(s.start) + "\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(base + ".times", times));
    ASSERT_TRUE(
        testsupport::WriteFileBytes(base + ".pcm", std::string(sound.bytes.begin(), sound.bytes.end())));
    g.Release();
    for (RecordingSink* s : sinks)
        s->Release();
}

// The software playback's audio graph: a raw MPEG audio file through the splitter's "Output" and "CyberLink
// Audio Decoder" into a null destination, which counts the PCM (tone.count, for the host check).
TEST_F(OutsideGraphs, SoftwarePlaybackAudioGraph)
{
    char media[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("OUTSIDE_MEDIA", media, sizeof(media)))
        GTEST_SKIP() << "run by check_outside_playback.py, which makes the files with ffmpeg";
    const std::string base = std::string(media) + "\\tone";
    NullDestCounts c = {};
    {
        OneFilterGraph g;
        ComPtr<IBaseFilter> file, splitter, decoder, sink;
        AddFileSource(&g, base + ".mp2", &file);
        MakeFilter(CLSID_MpegISplitter, &splitter);
        MakeFilter(CLSID_CyberLinkAudioDecoder, &decoder);
        MakeFilter(CLSID_QuarLonNullDest, &sink);
        ASSERT_EQ(S_OK, g.Add(splitter.Get(), L"MPEG-I Stream Splitter"));
        ASSERT_EQ(S_OK, g.Add(decoder.Get(), L"CyberLink Audio Decoder"));
        ASSERT_EQ(S_OK, g.Add(sink.Get(), L"Counting sink"));
        ASSERT_EQ(S_OK, g.Connect(file.Get(), L"Output", splitter.Get(), L"Input"));
        ASSERT_EQ(S_OK, g.Connect(splitter.Get(), L"Output", decoder.Get(), L"Audio In"));
        ASSERT_EQ(S_OK, g.Connect(decoder.Get(), L"Audio Out", sink.Get(), L"Input"));
        ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
        EXPECT_TRUE(g.WaitComplete(20000));
        g.Control()->Stop();
        ComPtr<INullDestCounts> counts;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_INullDestCounts, counts.OutVoid()));
        ASSERT_EQ(S_OK, counts->GetCounts(&c));
        g.Release();
    }
    EXPECT_EQ(1, c.endOfStreams);
    EXPECT_GT(c.samples, 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(base + ".count", std::to_string(c.bytes) + "\n"));
}

} // namespace
