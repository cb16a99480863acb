// The splitter as COM makes it from the module the prefix registered: IPesDemux in its slot order, its
// interfaces and pins, the fixed media types of its outputs, the delays it reads from the registry when it is
// made, and its property page.
#include "splitgraph.h"

#include "pesdemux/pesdemuxuids.h"
#include "testsupport.h"

#include <dvdmedia.h>
#include <gtest/gtest.h>
#include <mmreg.h>
#include <uuids.h>

#include <string>

using testsupport::ScratchRegKey;

namespace
{

// Used under HKEY_LOCAL_MACHINE by both the settings test and the page test, so creating or
// deleting it needs write access to the machine hive.
const char kSettingsKey[] = "Software\\Quarlon\\DSFilters\\MPEG2 Splitter";

// Going through CoCreateInstance exercises the registered class object and the module's lifetime
// count, which constructing the filter directly would bypass. The caller owns the one reference
// placed in split.
HRESULT MakeSplitter(ComPtr<IPesDemux>* split)
{
    return CoCreateInstance(CLSID_PsSplit, nullptr, CLSCTX_INPROC_SERVER, IID_IPesDemux, split->OutVoid());
}

// Asks the module itself whether any of its objects are still alive. S_OK means none are, so a
// leaked reference in a test shows up here as another result.
HRESULT PesDemuxCanUnload()
{
    // GetModuleHandleA takes no reference on the module, so the query does not keep it loaded. A
    // module that is not loaded has nothing outstanding and counts as unloadable.
    HMODULE m = GetModuleHandleA("pesdemux.ax");
    if (!m)
        return S_OK;
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn canUnload = (Fn)(void*)GetProcAddress(m, "DllCanUnloadNow");
    // A missing export gives E_FAIL rather than S_OK, so the callers' S_OK checks fail instead of
    // passing silently.
    return canUnload ? canUnload() : E_FAIL;
}

// Calls through the interface's table by slot number, as a caller built against it does.
typedef HRESULT(STDMETHODCALLTYPE* SetSlot)(IPesDemux*, long);
typedef HRESULT(STDMETHODCALLTYPE* GetSlot)(IPesDemux*, long*);
// Fn must match the slot's real signature, as the cast checks nothing. Slots 0 to 2 belong to
// IUnknown, so the interface's own methods start at 3.
template <class Fn> Fn Slot(IPesDemux* split, int slot)
{
    // A COM interface pointer points at an object whose first field is the address of its method
    // table; the first dereference fetches that table and the index picks the entry.
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(split))[slot]);
}

// Each test gets a fresh splitter and, once it is released, checks that the module has no live
// objects left. A test body's own ComPtrs are gone before TearDown runs, so only a real leak can
// fail that check.
class PesDemuxFilter : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(S_OK, MakeSplitter(&split_)); }
    void TearDown() override
    {
        // The fixture's reference has to go first; while it is held the module still has a live
        // object and the check below could not succeed.
        split_.Reset();
        EXPECT_EQ(S_OK, PesDemuxCanUnload());
    }
    // Declared before split_ so that COM is initialized first and uninitialized last, after the
    // pointer has been destroyed.
    ComScope com_{COINIT_MULTITHREADED};
    ComPtr<IPesDemux> split_;
};

TEST_F(PesDemuxFilter, EachDelayHasItsPairOfSlotsInOrder)
{
    // Both delays are set before either is read, with different values, so a swapped pair or two
    // setters sharing one field would be caught. The negative value shows that the sign survives.
    ASSERT_EQ(S_OK, Slot<SetSlot>(split_.Get(), 3)(split_.Get(), 12345));
    ASSERT_EQ(S_OK, Slot<SetSlot>(split_.Get(), 5)(split_.Get(), -678));
    long v = 0;
    EXPECT_EQ(S_OK, Slot<GetSlot>(split_.Get(), 4)(split_.Get(), &v));
    EXPECT_EQ(12345, v);
    EXPECT_EQ(S_OK, split_->GetVideoStartDelay(&v));
    EXPECT_EQ(12345, v);
    EXPECT_EQ(S_OK, Slot<GetSlot>(split_.Get(), 6)(split_.Get(), &v));
    EXPECT_EQ(-678, v);
    EXPECT_EQ(S_OK, split_->GetAudioStartDelay(&v));
    EXPECT_EQ(-678, v);
    EXPECT_EQ(E_POINTER, split_->GetVideoStartDelay(nullptr));
    EXPECT_EQ(E_POINTER, split_->GetAudioStartDelay(nullptr));
}

TEST_F(PesDemuxFilter, InterfacesAndPins)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, split_->QueryInterface(IID_IBaseFilter, filter.OutVoid()));
    CLSID clsid;
    ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_PsSplit, clsid));
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()));
    CAUUID pages = {};
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualGUID(CLSID_PsSplitPage, pages.pElems[0]));
    // GetPages allocates the array with the COM task allocator and leaves it to the caller to
    // free.
    CoTaskMemFree(pages.pElems);
    ComPtr<IUnknown> reader;
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IAsyncReader, reader.OutVoid()));

    struct PinCase {
        const wchar_t* name;
        PIN_DIRECTION direction;
    } pins[] = {{L"Input", PINDIR_INPUT}, {L"Video", PINDIR_OUTPUT}, {L"Audio", PINDIR_OUTPUT}};
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(e.Out()));
    for (const PinCase& c : pins) {
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, e->Next(1, pin.Out(), nullptr));
        PIN_INFO info;
        ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
        // QueryPinInfo hands back the owning filter with a reference added. Keeping it would hold
        // the splitter alive into TearDown and fail the unload check there.
        if (info.pFilter)
            info.pFilter->Release();
        EXPECT_STREQ(c.name, info.achName);
        EXPECT_EQ(c.direction, info.dir);
        EXPECT_EQ(E_NOINTERFACE, pin->QueryInterface(IID_IAsyncReader, reader.OutVoid())) << NarrowText(c.name);
        // Every pin takes every type: the input the stream, the outputs what their decoder proposes.
        DsMediaType anything;
        anything.SetType(MEDIATYPE_Text);
        EXPECT_EQ(S_OK, pin->QueryAccept(&anything)) << NarrowText(c.name);
    }
    ComPtr<IPin> extra;
    // S_FALSE with one pin requested means the enumerator is exhausted, so the three pins above
    // are the whole set and their order is fixed.
    EXPECT_EQ(S_FALSE, e->Next(1, extra.Out(), nullptr));
}

// Collects the types a pin enumerates, in the pin's order of preference. A missing pin or failed
// enumeration gives an empty vector, which the callers' size checks report. The caller owns each
// entry and must free it with DsDeleteMediaType.
std::vector<AM_MEDIA_TYPE*> OfferedTypes(IBaseFilter* filter, const wchar_t* pinName)
{
    std::vector<AM_MEDIA_TYPE*> out;
    ComPtr<IPin> pin;
    *pin.Out() = FindFilterPin(filter, pinName);
    ComPtr<IEnumMediaTypes> types;
    if (!pin || FAILED(pin->EnumMediaTypes(types.Out())))
        return out;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK && mt)
        out.push_back(mt);
    return out;
}

// The fixed blocks the decoders connect with, field by field from their published layouts.
TEST_F(PesDemuxFilter, OutputTypesAreTheFixedBlocks)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, split_->QueryInterface(IID_IBaseFilter, filter.OutVoid()));

    std::vector<AM_MEDIA_TYPE*> video = OfferedTypes(filter.Get(), L"Video");
    ASSERT_EQ(1u, video.size());
    const AM_MEDIA_TYPE& v = *video[0];
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, v.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_VIDEO, v.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_MPEG2Video, v.formattype));
    EXPECT_FALSE(v.bTemporalCompression);
    EXPECT_EQ(2048u, v.lSampleSize);
    ASSERT_EQ(152u, v.cbFormat);
    const BYTE* f = v.pbFormat;
    // Reads by byte offset instead of through the SDK structure, so the test pins down the binary
    // layout itself and not just the values of named fields.
    auto dword = [f](int at) { return *reinterpret_cast<const DWORD*>(f + at); };
    // rcSource 0,0,704,480 and rcTarget 0 at 0 and 16; bit rate at 32; frame time at 40; aspect at 56.
    EXPECT_EQ(704u, dword(8));
    EXPECT_EQ(480u, dword(12));
    // The OR of the four words is zero only if each of them is, so one check covers the whole
    // rcTarget rectangle.
    EXPECT_EQ(0u, dword(16) | dword(20) | dword(24) | dword(28));
    EXPECT_EQ(3998800u, dword(32));
    EXPECT_EQ(333667u, dword(40));
    EXPECT_EQ(704u, dword(56));
    EXPECT_EQ(480u, dword(60));
    // BITMAPINFOHEADER at 72.
    EXPECT_EQ(40u, dword(72));
    EXPECT_EQ(704u, dword(76));
    EXPECT_EQ(480u, dword(80));
    EXPECT_EQ(2000u, dword(96));
    EXPECT_EQ(53031u, dword(100));
    // dwStartTimeCode, cbSequenceHeader, dwProfile, dwLevel, dwFlags, then the sequence header.
    EXPECT_EQ(7209033u, dword(112));
    EXPECT_EQ(12u, dword(116));
    EXPECT_EQ(2u, dword(120));
    EXPECT_EQ(2u, dword(124));
    EXPECT_EQ(0u, dword(128));
    const BYTE sequence[20] = {0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0, 0x24, 0x09, 0xC3, 0x63, 0x80};
    // The array lists 12 bytes, matching cbSequenceHeader, and the language zeroes the other 8.
    // Comparing 20 bytes from offset 132 reaches exactly the end of the 152-byte block, so its
    // padding must be zero too.
    EXPECT_EQ(0, memcmp(f + 132, sequence, 20));
    DsDeleteMediaType(video[0]);

    std::vector<AM_MEDIA_TYPE*> audio = OfferedTypes(filter.Get(), L"Audio");
    ASSERT_EQ(2u, audio.size());
    const AM_MEDIA_TYPE& a0 = *audio[0];
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, a0.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG1AudioPayload, a0.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, a0.formattype));
    EXPECT_TRUE(a0.bFixedSizeSamples);
    EXPECT_EQ(51200u, a0.lSampleSize);
    ASSERT_EQ(40u, a0.cbFormat);
    const MPEG1WAVEFORMAT* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(a0.pbFormat);
    EXPECT_EQ(0x50, m->wfx.wFormatTag);
    EXPECT_EQ(2, m->wfx.nChannels);
    EXPECT_EQ(44100u, m->wfx.nSamplesPerSec); // before any source was probed
    EXPECT_EQ(1400u, m->wfx.nAvgBytesPerSec);
    EXPECT_EQ(0, m->wfx.nBlockAlign);
    EXPECT_EQ(0, m->wfx.wBitsPerSample);
    // The extra bytes after the 18-byte WAVEFORMATEX: 18 + 22 gives the 40 of cbFormat.
    EXPECT_EQ(22, m->wfx.cbSize);
    EXPECT_EQ(2, m->fwHeadLayer);
    EXPECT_EQ(11200u, m->dwHeadBitrate);
    EXPECT_EQ(0, m->fwHeadMode | m->fwHeadModeExt | m->wHeadEmphasis | m->fwHeadFlags);
    EXPECT_EQ(0u, m->dwPTSLow | m->dwPTSHigh);

    const AM_MEDIA_TYPE& a1 = *audio[1];
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_MPEG2_PES, a1.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_AUDIO, a1.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, a1.formattype));
    EXPECT_FALSE(a1.bFixedSizeSamples);
    EXPECT_EQ(1u, a1.lSampleSize);
    ASSERT_EQ(18u, a1.cbFormat);
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(a1.pbFormat);
    EXPECT_EQ(1, w->wFormatTag);
    EXPECT_EQ(2, w->nChannels);
    EXPECT_EQ(44100u, w->nSamplesPerSec);
    // The PCM fields agree with each other: 2 channels of 16 bits make a 4-byte block, and 44100
    // blocks of 4 bytes make 176400 bytes per second.
    EXPECT_EQ(176400u, w->nAvgBytesPerSec);
    EXPECT_EQ(4, w->nBlockAlign);
    EXPECT_EQ(16, w->wBitsPerSample);
    EXPECT_EQ(0, w->cbSize);
    for (AM_MEDIA_TYPE* t : audio)
        DsDeleteMediaType(t);
}

// The delays are read from the machine's key once, when the filter is made; missing ones are 180000.
TEST(PesDemuxSettings, TakenFromTheRegistryWhenTheFilterIsMade)
{
    ComScope com(COINIT_MULTITHREADED);
    struct Case {
        const char* what;
        bool write;
        DWORD video;
        DWORD audio;
    } cases[] = {{"stored", true, 90000, 45000}, {"missing", false, 180000, 180000}};
    for (const Case& c : cases) {
        // Set up before the case touches the key and, being declared first in the pass, destroyed
        // after the filter made below has been released.
        ScratchRegKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
        if (c.write) {
            HKEY h;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE,
                                                     nullptr, &h, nullptr));
            RegSetValueExA(h, "VideoStartDelay", 0, REG_DWORD, (const BYTE*)&c.video, 4);
            RegSetValueExA(h, "AudioStartDelay", 0, REG_DWORD, (const BYTE*)&c.audio, 4);
            RegCloseKey(h);
        } else {
            // Without this, values already under the key, such as those of the "stored" case,
            // could be read in place of the defaults.
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
        }
        ComPtr<IPesDemux> split;
        ASSERT_EQ(S_OK, MakeSplitter(&split));
        // -1 matches no expected delay, so a getter that leaves its argument untouched fails the
        // comparison.
        long v = -1, a = -1;
        split->GetVideoStartDelay(&v);
        split->GetAudioStartDelay(&a);
        EXPECT_EQ((long)c.video, v) << c.what;
        EXPECT_EQ((long)c.audio, a) << c.what;
    }
}

// Reads one stored delay straight from the registry, independently of the filter and the page. A
// missing key, a missing value or one that is not a REG_DWORD comes back as 0xFFFFFFFF, which a
// real value of that size could not be told apart from.
DWORD StoredDelay(const char* name)
{
    DWORD v = 0xFFFFFFFF, size = sizeof(v), type = 0;
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return v;
    // size goes in as 4, so a longer value fails with ERROR_MORE_DATA instead of overrunning v.
    if (RegQueryValueExA(h, name, nullptr, &type, (BYTE*)&v, &size) != ERROR_SUCCESS || type != REG_DWORD)
        v = 0xFFFFFFFF;
    RegCloseKey(h);
    return v;
}

std::string ControlText(HWND dialog, int id)
{
    char text[300] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

// The page shows the filter's delays; Apply stores the edited ones (their leading digits) in the registry
// and hands them to the filter.
TEST(PesDemuxPage, ShowsEditsStoresAndAppliesTheDelays)
{
    // The page creates windows, which belong to the thread that makes them, so this test uses a
    // single-threaded apartment, unlike the others.
    ComScope com(COINIT_APARTMENTTHREADED);
    ScratchRegKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    {
        // The inner block ends the life of the filters and the page, so that the unload check
        // after it sees no references from this test.
        ComPtr<IPesDemux> split;
        ASSERT_EQ(S_OK, MakeSplitter(&split));
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PsSplitPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         page.OutVoid()));
        HWND parent =
            CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, parent);
        // Set before SetObjects so that the page has known values to show; 0 also checks that a
        // zero delay appears as "0" and not as empty text.
        split->SetVideoStartDelay(4321);
        split->SetAudioStartDelay(0);

        TestPageSite site;
        ASSERT_EQ(S_OK, page->SetPageSite(&site));
        PROPPAGEINFO info;
        ASSERT_EQ(S_OK, page->GetPageInfo(&info));
        EXPECT_EQ("My Title", NarrowText(info.pszTitle));
        CoTaskMemFree(info.pszTitle);
        IUnknown* objects[1] = {split.Get()};
        ASSERT_EQ(S_OK, page->SetObjects(1, objects));
        RECT r = {0, 0, 480, 300};
        ASSERT_EQ(S_OK, page->Activate(parent, &r, FALSE));
        // With no class or title given, this finds the first child of the frame, which is the
        // dialog Activate has just created.
        HWND dialog = FindWindowExA(parent, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ("4321", ControlText(dialog, 1005));
        EXPECT_EQ("0", ControlText(dialog, 1006));
        for (const char* text : {"Video Start Delay (90 KHz)", "Audio Start Delay (90 KHz)", "Version 1.8"})
            EXPECT_NE(nullptr, FindWindowExA(dialog, nullptr, "Static", text)) << text;
        // Filling the controls during activation must not count as an edit.
        EXPECT_EQ(S_FALSE, page->IsPageDirty());

        // "90000ms" is cut at its first non-digit and gives 90000; "-5" has no leading digit, so
        // it gives 0 and not a negative delay.
        SetDlgItemTextA(dialog, 1005, "90000ms");
        SetDlgItemTextA(dialog, 1006, "-5");
        EXPECT_EQ(S_OK, page->IsPageDirty());
        EXPECT_GE(site.dirtyCalls, 1);
        ASSERT_EQ(S_OK, page->Apply());
        EXPECT_EQ(90000u, StoredDelay("VideoStartDelay"));
        EXPECT_EQ(0u, StoredDelay("AudioStartDelay"));
        long v = -1, a = -1;
        split->GetVideoStartDelay(&v);
        split->GetAudioStartDelay(&a);
        EXPECT_EQ(90000, v);
        EXPECT_EQ(0, a);

        // A filter made now starts with what was stored.
        ComPtr<IPesDemux> later;
        ASSERT_EQ(S_OK, MakeSplitter(&later));
        later->GetVideoStartDelay(&v);
        EXPECT_EQ(90000, v);

        ASSERT_EQ(S_OK, page->Deactivate());
        EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
        // The site is a local object that is destroyed before the page pointer, so the page has to
        // let go of it here.
        EXPECT_EQ(S_OK, page->SetPageSite(nullptr));

        RecordingSink* sink = RecordingSink::Create();
        ASSERT_NE(nullptr, sink);
        IUnknown* other[1] = {sink->Filter()};
        // The sink's filter does not offer the delay interface, and the page must refuse it rather
        // than accept an object it cannot edit.
        EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, other));
        sink->Release();
        DestroyWindow(parent);
    }
    EXPECT_EQ(S_OK, PesDemuxCanUnload());
}

} // namespace
