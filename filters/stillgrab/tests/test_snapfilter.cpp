// The snapshot filter as COM makes it from the module the prefix registered: its interfaces in slot order,
// the timing it reads from WIN.INI, what a graph file keeps, the types it takes, the effects on frames
// passing through a graph, and its property page.
#include "snaptest.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <uuids.h>

#include <math.h>
#include <string.h>

using testsupport::ScopedFile;
using testsupport::WinDirFile;

namespace
{

typedef HRESULT(STDMETHODCALLTYPE* GetEffectSlot)(ISnapEffect*, int*, double*, double*);
typedef HRESULT(STDMETHODCALLTYPE* SetEffectSlot)(ISnapEffect*, int, double, double);
template <class Fn> Fn Slot(ISnapEffect* e, int slot)
{
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(e))[slot]);
}

class SnapFilterTest : public ::testing::Test
{
  protected:
    void TearDown() override { testsupport::RemoveFile(testsupport::ExeDir() + "\\ERRAX.INI"); }
    ComScope com_{COINIT_MULTITHREADED};
    ScopedProfileValue start_{nullptr, "Quartz", "EffectStart"};
    ScopedProfileValue length_{nullptr, "Quartz", "EffectLength"};
    ScopedFile tvIni_{WinDirFile("MVNTV.INI")};
    ScopedFile tvFmIni_{WinDirFile("MVNTVFM.INI")};
};

TEST_F(SnapFilterTest, InterfacesPinsAndPage)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, MakeSnapFilter(filter.Out()));
    CLSID clsid;
    ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_SnapFilter, clsid));

    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()));
    CAUUID pages = {};
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualGUID(CLSID_SnapPage, pages.pElems[0]));
    CoTaskMemFree(pages.pElems);

    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IPersistStream, persist.OutVoid()));
    ASSERT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_SnapFilter, clsid));

    // The picture query is answered as no interface: the caller gets nothing to misuse.
    void* picture = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IPicture, &picture));
    EXPECT_EQ(nullptr, picture);

    struct PinCase {
        const wchar_t* name;
        PIN_DIRECTION direction;
    } pins[] = {{L"XForm In", PINDIR_INPUT}, {L"XForm Out", PINDIR_OUTPUT}};
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(e.Out()));
    for (const PinCase& c : pins) {
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, e->Next(1, pin.Out(), nullptr));
        PIN_INFO info;
        ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
        if (info.pFilter)
            info.pFilter->Release();
        EXPECT_STREQ(c.name, info.achName);
        EXPECT_EQ(c.direction, info.dir);
    }
    ComPtr<IPin> none;
    EXPECT_EQ(S_FALSE, e->Next(1, none.Out(), nullptr));
}

// The timing comes from WIN.INI [Quartz] as seconds at creation; a text that is no number, or one too large
// for the 64-bit field, gives the default.
TEST_F(SnapFilterTest, EffectAndTimingBySlotFromWinIni)
{
    struct Case {
        const char* start;  // null: no key
        const char* length;
        double startSeconds, lengthSeconds;
    } cases[] = {
        {nullptr, nullptr, 0.0, 5.0},
        {"1.5", "2.25", 1.5, 2.25},
        {"12", " 0.5x", 12.0, 0.5},
        {"abc", "", 0.0, 5.0},
        {"1e300", "-1e300", 0.0, 5.0},
    };
    for (const Case& c : cases) {
        start_.Set(c.start);
        length_.Set(c.length);
        ComPtr<ISnapEffect> effect;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapEffect,
                                         effect.OutVoid()));
        int number = 0;
        double start = -1, length = -1;
        ASSERT_EQ(S_OK, Slot<GetEffectSlot>(effect.Get(), 3)(effect.Get(), &number, &start, &length));
        EXPECT_EQ(SNAP_EFFECT_NONE, number);
        EXPECT_DOUBLE_EQ(c.startSeconds, start) << (c.start ? c.start : "none");
        EXPECT_DOUBLE_EQ(c.lengthSeconds, length) << (c.length ? c.length : "none");
    }

    ComPtr<ISnapEffect> effect;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapEffect,
                                     effect.OutVoid()));
    // Kept in 100 ns units, truncated: 0.00000019 s is one unit.
    ASSERT_EQ(S_OK, Slot<SetEffectSlot>(effect.Get(), 4)(effect.Get(), SNAP_EFFECT_POSTERIZE, 0.00000019, 3.0));
    int number = 0;
    double start = -1, length = -1;
    ASSERT_EQ(S_OK, effect->GetEffect(&number, &start, &length));
    EXPECT_EQ(SNAP_EFFECT_POSTERIZE, number);
    EXPECT_DOUBLE_EQ(0.0000001, start);
    EXPECT_DOUBLE_EQ(3.0, length);
    EXPECT_EQ(E_POINTER, effect->GetEffect(nullptr, &start, &length));
    EXPECT_EQ(E_POINTER, effect->GetEffect(&number, nullptr, &length));
    EXPECT_EQ(E_POINTER, effect->GetEffect(&number, &start, nullptr));
    // Any number is held; a time beyond the field is held as the nearest it can be.
    ASSERT_EQ(S_OK, effect->SetEffect(77, 1e300, -2.0));
    ASSERT_EQ(S_OK, effect->GetEffect(&number, &start, &length));
    EXPECT_EQ(77, number);
    EXPECT_GT(start, 9e11);
    EXPECT_DOUBLE_EQ(-2.0, length);
}

IStream* NewStream()
{
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    return s;
}

void Rewind(IStream* s)
{
    LARGE_INTEGER zero = {};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A graph file holds the effect number (4 bytes), the start and the length (8 bytes each, 100 ns units);
// what one filter saves, another loads.
TEST_F(SnapFilterTest, GraphFileKeepsTheEffectAndAShortOneChangesNothing)
{
    ComPtr<ISnapEffect> a, b;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapEffect, a.OutVoid()));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapEffect, b.OutVoid()));
    ASSERT_EQ(S_OK, a->SetEffect(SNAP_EFFECT_BLUR, 2.0, 0.5));
    ComPtr<IPersistStream> pa, pb;
    ASSERT_EQ(S_OK, a->QueryInterface(IID_IPersistStream, pa.OutVoid()));
    ASSERT_EQ(S_OK, b->QueryInterface(IID_IPersistStream, pb.OutVoid()));
    EXPECT_EQ(S_OK, pa->IsDirty());
    ULARGE_INTEGER max;
    ASSERT_EQ(S_OK, pa->GetSizeMax(&max));
    EXPECT_EQ(20u, max.QuadPart);

    IStream* s = NewStream();
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(S_OK, pa->Save(s, TRUE));
    EXPECT_EQ(S_FALSE, pa->IsDirty());
    STATSTG stat;
    ASSERT_EQ(S_OK, s->Stat(&stat, STATFLAG_NONAME));
    ASSERT_EQ(20u, stat.cbSize.QuadPart);
    const BYTE expected[20] = {0xEC, 0x03, 0, 0,                            // 1004
                               0x00, 0x2D, 0x31, 0x01, 0, 0, 0, 0,          // 20,000,000
                               0x40, 0x4B, 0x4C, 0x00, 0, 0, 0, 0};         // 5,000,000
    BYTE saved[20] = {};
    Rewind(s);
    ULONG got = 0;
    ASSERT_EQ(S_OK, s->Read(saved, sizeof(saved), &got));
    EXPECT_EQ(0, memcmp(expected, saved, sizeof(expected)));

    Rewind(s);
    ASSERT_EQ(S_OK, pb->Load(s));
    int number = 0;
    double start = 0, length = 0;
    ASSERT_EQ(S_OK, b->GetEffect(&number, &start, &length));
    EXPECT_EQ(SNAP_EFFECT_BLUR, number);
    EXPECT_DOUBLE_EQ(2.0, start);
    EXPECT_DOUBLE_EQ(0.5, length);
    s->Release();

    // Cut after the start: the load fails and the filter keeps what it had.
    IStream* cut = NewStream();
    const BYTE other[12] = {0xED, 0x03, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    cut->Write(other, sizeof(other), &got);
    Rewind(cut);
    EXPECT_EQ(STG_E_READFAULT, pb->Load(cut));
    ASSERT_EQ(S_OK, b->GetEffect(&number, &start, &length));
    EXPECT_EQ(SNAP_EFFECT_BLUR, number);
    EXPECT_DOUBLE_EQ(2.0, start);
    cut->Release();
}

// The input takes 24-bit RGB video described by a VIDEOINFOHEADER; another format block is refused as an
// invalid argument, any other type as a failure. The output offers the input's type alone.
TEST_F(SnapFilterTest, InputTypesAndTheOutputsType)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, MakeSnapFilter(filter.Out()));
    ComPtr<IPin> in, out;
    *in.Out() = FindFilterPin(filter.Get(), L"XForm In");
    *out.Out() = FindFilterPin(filter.Get(), L"XForm Out");
    ASSERT_TRUE(in && out);
    // A pin to connect from: the output of a test source.
    std::vector<SourcePinSpec> spec(1);
    spec[0].name = L"Video";
    spec[0].type = Rgb24Type(8, 4);
    TestSource* source = TestSource::Create(spec, TestSource::Options());
    ASSERT_NE(nullptr, source);
    ComPtr<IPin> from;
    *from.Out() = FindFilterPin(source->Filter(), L"Video");

    // Nothing to offer while the input is unconnected.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_NE(S_OK, types->Next(1, &mt, nullptr));

    struct Case {
        const char* what;
        DsMediaType type;
        HRESULT expected;
    };
    std::vector<Case> cases;
    cases.push_back({"RGB24", Rgb24Type(8, 4), S_OK});
    cases.push_back({"top-down RGB24", Rgb24Type(8, -4), S_OK});
    Case c{"VIDEOINFOHEADER2", Rgb24Type(8, 4), E_INVALIDARG};
    c.type.SetFormatType(FORMAT_VideoInfo2);
    cases.push_back(c);
    c = Case{"short format block", Rgb24Type(8, 4), E_INVALIDARG};
    c.type.cbFormat = 20;
    cases.push_back(c);
    c = Case{"RGB32", Rgb24Type(8, 4), E_FAIL};
    c.type.SetSubtype(MEDIASUBTYPE_RGB32);
    cases.push_back(c);
    c = Case{"audio", Rgb24Type(8, 4), E_FAIL};
    c.type.SetType(MEDIATYPE_Audio);
    cases.push_back(c);
    c = Case{"16 bits", Rgb24Type(8, 4), E_FAIL};
    ((VIDEOINFOHEADER*)c.type.Format())->bmiHeader.biBitCount = 16;
    cases.push_back(c);
    for (Case& k : cases) {
        HRESULT hr = in->ReceiveConnection(from.Get(), &k.type);
        EXPECT_EQ(k.expected, hr) << k.what;
        if (hr != S_OK)
            continue;
        // Connected: the output's one type is the input's.
        ASSERT_EQ(S_OK, out->EnumMediaTypes(types.Out()));
        ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr)) << k.what;
        EXPECT_TRUE(DsMediaTypesEqual(mt, &k.type)) << k.what;
        DsDeleteMediaType(mt);
        EXPECT_EQ(S_FALSE, types->Next(1, &mt, nullptr));
        EXPECT_EQ(S_OK, out->QueryAccept(&k.type));
        DsMediaType other = Rgb24Type(16, 4);
        EXPECT_EQ(S_FALSE, out->QueryAccept(&other)) << "a transform to another type";
        ASSERT_EQ(S_OK, in->Disconnect());
    }
    source->Release();
}

// The frame: rows that differ, values worked by hand for each effect (blue, green, red per pixel).
const BYTE kFrame[24] = {10, 20, 30, 40, 60, 80, 200, 100, 0, 255, 255, 255,
                         0,  0,  0,  1,  2,  3,  128, 255, 255, 9, 0,  0};

TestPicture EffectPicture()
{
    TestPicture p;
    p.width = 4;
    p.height = 2;
    p.stride = 12;
    p.bits.assign(kFrame, kFrame + sizeof(kFrame));
    return p;
}

TEST_F(SnapFilterTest, EachEffectOnFramesPassingThroughAGraph)
{
    struct Case {
        int effect;
        BYTE out[24];
    } cases[] = {
        // grey 128, then 128 + (mean of green and red - that of the pixel before), limited to +-127
        {SNAP_EFFECT_EMBOSS, {128, 128, 128, 173, 173, 173, 108, 108, 108, 255, 255, 255,
                              128, 128, 128, 130, 130, 130, 255, 255, 255, 1, 1, 1}},
        {SNAP_EFFECT_GREY, {25, 25, 25, 70, 70, 70, 50, 50, 50, 255, 255, 255, 0, 0, 0, 2, 2, 2, 255, 255, 255, 0, 0, 0}},
        // each pixel but the last two: the mean with the pixel two places on
        {SNAP_EFFECT_BLUR, {105, 60, 15, 147, 157, 167, 200, 100, 0, 255, 255, 255,
                            64, 127, 127, 5, 1, 1, 128, 255, 255, 9, 0, 0}},
        {SNAP_EFFECT_POSTERIZE, {0, 0, 0, 32, 32, 64, 192, 96, 0, 224, 224, 224,
                                 0, 0, 0, 0, 0, 0, 128, 224, 224, 0, 0, 0}},
        {SNAP_EFFECT_XOR, {245, 235, 225, 215, 195, 175, 55, 155, 255, 0, 0, 0,
                           255, 255, 255, 254, 253, 252, 127, 0, 0, 246, 255, 255}},
        {SNAP_EFFECT_DARKEN, {5, 10, 15, 20, 30, 40, 100, 50, 0, 127, 127, 127, 0, 0, 0, 0, 1, 1, 64, 127, 127, 4, 0, 0}},
        {SNAP_EFFECT_BLUE, {10, 0, 0, 40, 0, 0, 200, 0, 0, 255, 0, 0, 0, 0, 0, 1, 0, 0, 128, 0, 0, 9, 0, 0}},
        {SNAP_EFFECT_GREEN, {0, 20, 0, 0, 60, 0, 0, 100, 0, 0, 255, 0, 0, 0, 0, 0, 2, 0, 0, 255, 0, 0, 0, 0}},
        {SNAP_EFFECT_RED, {0, 0, 30, 0, 0, 80, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 3, 0, 0, 255, 0, 0, 0}},
    };
    SnapGraph graph;
    SnapGraph::Options options;
    options.frames = 20;
    ASSERT_EQ(S_OK, graph.Build(EffectPicture(), options));
    ASSERT_EQ(S_OK, graph.Run());
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, graph.Effect()->SetEffect(c.effect, 0, 0));
        graph.Sink()->Clear();
        ASSERT_TRUE(graph.Step()) << c.effect;
        SinkRecord r = graph.Sink()->Record();
        ASSERT_EQ(1u, r.lengths.size()) << c.effect;
        ASSERT_EQ(24u, r.bytes.size()) << c.effect;
        EXPECT_EQ(0, memcmp(c.out, r.bytes.data(), 24)) << c.effect;
    }
    // No effect, and numbers outside the table, pass the frame as it is.
    for (int effect : {(int)SNAP_EFFECT_NONE, 1001, 1012, -5, 0}) {
        ASSERT_EQ(S_OK, graph.Effect()->SetEffect(effect, 0, 0));
        graph.Sink()->Clear();
        ASSERT_TRUE(graph.Step()) << effect;
        SinkRecord r = graph.Sink()->Record();
        ASSERT_EQ(24u, r.bytes.size()) << effect;
        EXPECT_EQ(0, memcmp(kFrame, r.bytes.data(), 24)) << effect;
    }
}

// A frame larger than the output buffer (one frame of the type) is not passed on; the next one is.
TEST_F(SnapFilterTest, AFrameLargerThanTheOutputBufferIsSkipped)
{
    SnapGraph graph;
    SnapGraph::Options options;
    options.lengths = {24, 28, 24};
    ASSERT_EQ(S_OK, graph.Build(EffectPicture(), options));
    ASSERT_EQ(S_OK, graph.Run());
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(graph.Step()) << i;
    SinkRecord r = graph.Sink()->Record();
    EXPECT_EQ((std::vector<long>{24, 24}), r.lengths);
    EXPECT_EQ(S_OK, graph.Source()->DeliveryError());
}

// A window to hold the page, as a property frame would.
class PageHost
{
  public:
    PageHost()
    {
        window_ = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                nullptr);
    }
    ~PageHost() { DestroyWindow(window_); }
    HWND window() const { return window_; }

  private:
    HWND window_;
};

void Click(HWND page, int id)
{
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(page, id));
}

std::string ItemText(HWND page, int id)
{
    char text[300] = "";
    GetDlgItemTextA(page, id, text, sizeof(text));
    return text;
}

// The page's buttons ask for the next frame on the clipboard or in the BMP file it names; the effect and
// its timing are not on this dialog, so applying leaves them as they were.
TEST_F(SnapFilterTest, ThePageAsksForTheClipboardAndTheBmpFile)
{
    ComScope sta(COINIT_APARTMENTTHREADED); // no-op on this thread; the window lives here
    const std::string file = testsupport::ExeDir() + "\\page snap.bmp";
    testsupport::RemoveFile(file);
    WritePrivateProfileStringA("VFW", "BmpFile", "abc", "MVNTV.INI"); // too short to be a path
    ScopedProfileValue snapBmp(nullptr, "lorvik", "SnapBmp");
    const TestPicture picture = GradientPicture(16, 8);

    SnapGraph graph;
    SnapGraph::Options options;
    options.frames = 10;
    ASSERT_EQ(S_OK, graph.Build(picture, options));
    ASSERT_EQ(S_OK, graph.Effect()->SetEffect(SNAP_EFFECT_GREY, 1.25, 4.0));
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     page.OutVoid()));
    TestPageSite site;
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    IUnknown* objects[] = {graph.Snap()};
    ASSERT_EQ(S_OK, page->SetObjects(1, objects));
    PROPPAGEINFO info;
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    EXPECT_EQ("Morvane Snapshot Filter", NarrowText(info.pszTitle));
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    PageHost host;
    RECT rect = {0, 0, 300, 200};
    ASSERT_EQ(S_OK, page->Activate(host.window(), &rect, FALSE));
    HWND dialog = FindWindowExA(host.window(), nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("C:\\SNAP.BMP", ItemText(dialog, 1101));
    EXPECT_EQ(0, site.dirtyCalls);

    ASSERT_EQ(S_OK, graph.Run());
    EmptyTheClipboard();
    Click(dialog, 1016);
    EXPECT_GE(site.dirtyCalls, 1);
    EXPECT_EQ(S_OK, page->IsPageDirty());
    ASSERT_TRUE(graph.Step());
    BmpImage clip;
    ASSERT_TRUE(ClipboardImage(&clip));
    EXPECT_EQ(16, clip.width);
    EXPECT_EQ(8, clip.height);
    EXPECT_TRUE(picture.At(3, 5) == clip.At(3, 5));

    // A name the user typed goes to MVNTV.INI [VFW] BmpFile; the next frame is written there.
    SetDlgItemTextA(dialog, 1101, file.c_str());
    Click(dialog, 1017);
    char stored[300] = "";
    GetPrivateProfileStringA("VFW", "BmpFile", "", stored, sizeof(stored), "MVNTV.INI");
    EXPECT_EQ(file, stored);
    ASSERT_TRUE(graph.Step());
    BmpImage bmp;
    std::string why;
    ASSERT_TRUE(ReadBmp(file, &bmp, &why)) << why;
    EXPECT_EQ(16, bmp.width);
    EXPECT_EQ(8, bmp.height);
    EXPECT_EQ(0, memcmp(picture.bits.data(), bmp.rows.data(), picture.bits.size()));
    EXPECT_EQ(file, snapBmp.Get());

    // A name too short to be a path becomes the default, in the edit too (the file is not waited for: the
    // prefix's C: drive belongs to no test).
    SetDlgItemTextA(dialog, 1101, "a.b");
    Click(dialog, 1017);
    EXPECT_EQ("C:\\SNAP.BMP", ItemText(dialog, 1101));
    GetPrivateProfileStringA("VFW", "BmpFile", "", stored, sizeof(stored), "MVNTV.INI");
    EXPECT_STREQ("C:\\SNAP.BMP", stored);
    ASSERT_TRUE(graph.Step());
    testsupport::RemoveFile("C:\\SNAP.BMP");

    ASSERT_EQ(S_OK, page->Apply());
    int number = 0;
    double start = 0, length = 0;
    ASSERT_EQ(S_OK, graph.Effect()->GetEffect(&number, &start, &length));
    EXPECT_EQ(SNAP_EFFECT_GREY, number);
    EXPECT_DOUBLE_EQ(1.25, start);
    EXPECT_DOUBLE_EQ(4.0, length);

    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    page->SetPageSite(nullptr);
    graph.Release();
    testsupport::RemoveFile(file);
}

// The page works only with the filter's effect interface.
TEST_F(SnapFilterTest, ThePageNeedsTheEffectInterface)
{
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SnapPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     page.OutVoid()));
    ComPtr<IUnknown> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     graph.OutVoid()));
    IUnknown* objects[] = {graph.Get()};
    EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, objects));
}

} // namespace
