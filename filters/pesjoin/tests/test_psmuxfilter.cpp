// The multiplexer filter as COM makes it from the module the prefix registered: IPesJoin in its slot order,
// its interfaces and pins, the settings it reads from the registry when it is made, and its property page.
#include "filtertestkit.h"
#include "psmuxtest.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>
#include <uuids.h>

#include <string>

using testsupport::ScratchRegKey;

namespace
{

// Relative to HKEY_CURRENT_USER. The tests seed, delete and read back values under this key, so it
// has to be the one the filter and its page use.
const char kSettingsKey[] = "Software\\Quarlon\\DSFilters\\MPEG2 Mux";

// A multiplexer made through COM, from the module the prefix registered.
HRESULT MakeMux(ComPtr<IPesJoin>* mux)
{
    // Asks for IPesJoin straight away, so a class that is registered but lacks the interface fails
    // here, and the caller sees that HRESULT.
    return CoCreateInstance(CLSID_PsMux, nullptr, CLSCTX_INPROC_SERVER, IID_IPesJoin, mux->OutVoid());
}

// Calls through the interface's table by slot number, as a caller built against it does.
typedef HRESULT(STDMETHODCALLTYPE* SetNumberSlot)(IPesJoin*, long);
typedef HRESULT(STDMETHODCALLTYPE* GetNumberSlot)(IPesJoin*, long*);
typedef HRESULT(STDMETHODCALLTYPE* NameSlot)(IPesJoin*, char*);
template <class Fn> Fn Slot(IPesJoin* mux, int slot)
{
    // The first pointer in a COM object is the address of its method table; the cast reads it and
    // indexes the table. Slots count from 0 and IUnknown takes 0 to 2, so IPesJoin's own methods
    // begin at 3. Nothing checks Fn against the slot: a wrong pairing compiles and calls with the
    // wrong arguments.
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(mux))[slot]);
}

class PesJoinInterface : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, MakeMux(&mux_));
    }
    void TearDown() override
    {
        // The filter has to go before the question is put: the member itself would be destroyed
        // only after TearDown, and a living object keeps the module from unloading.
        mux_.Reset();
        EXPECT_EQ(S_OK, PesJoinCanUnload());
    }
    // Declared before mux_, so it is constructed first and destroyed last.
    ComScope com_{COINIT_MULTITHREADED};
    ComPtr<IPesJoin> mux_;
};

// Every setter reaches its own value and only that one: each pair of slots is given a value of its own and
// all are read back afterwards, by slot and by name.
TEST_F(PesJoinInterface, EachSettingHasItsPairOfSlotsInOrder)
{
    // A getter sits one slot behind its setter, so setSlot 3 is read back through slot 4. The
    // member pointer reaches the same getter by name.
    struct NumberCase {
        int setSlot;
        long value;
        HRESULT (STDMETHODCALLTYPE IPesJoin::*get)(long*);
    } numbers[] = {
        {3, 123456, &IPesJoin::GetDTSStart},  {5, 234567, &IPesJoin::GetAudioPtsStart},
        {7, 1, &IPesJoin::GetAudioDisable},   {9, 2, &IPesJoin::GetWritePSFile},
        {11, 3, &IPesJoin::GetWriteVidFile},  {13, 4, &IPesJoin::GetWriteAudFile},
    };
    // The names carry on where the numbers end: setters at 15, 17 and 19, getters at 16, 18 and
    // 20.
    struct NameCase {
        int setSlot;
        const char* value;
        HRESULT (STDMETHODCALLTYPE IPesJoin::*get)(char*);
    } names[] = {
        {15, "C:\\capture\\program.mpg", &IPesJoin::GetPSFileName},
        {17, "C:\\capture\\video.m2v", &IPesJoin::GetVidFileName},
        {19, "C:\\capture\\audio.mp2", &IPesJoin::GetAudFileName},
    };
    // The setters all run before the first read, so one that wrote into a neighbour's field would
    // spoil a value checked later.
    for (const NumberCase& c : numbers)
        ASSERT_EQ(S_OK, Slot<SetNumberSlot>(mux_.Get(), c.setSlot)(mux_.Get(), c.value)) << c.setSlot;
    for (const NameCase& c : names)
        ASSERT_EQ(S_OK, Slot<NameSlot>(mux_.Get(), c.setSlot)(mux_.Get(), const_cast<char*>(c.value))) << c.setSlot;
    for (const NumberCase& c : numbers) {
        // No case uses -1, so a getter that returns S_OK without writing anything is caught.
        long bySlot = -1, byName = -1;
        EXPECT_EQ(S_OK, Slot<GetNumberSlot>(mux_.Get(), c.setSlot + 1)(mux_.Get(), &bySlot));
        // This call takes its slot from the interface declaration, the one above from the table of
        // cases. If the declaration were reordered, the two would no longer agree.
        EXPECT_EQ(S_OK, (mux_.Get()->*c.get)(&byName));
        EXPECT_EQ(c.value, bySlot) << "slot " << c.setSlot + 1;
        EXPECT_EQ(c.value, byName) << "slot " << c.setSlot + 1;
    }
    for (const NameCase& c : names) {
        // The getters are told no buffer length, so a caller has to provide the full
        // PESJOIN_NAME_CHARS.
        char bySlot[PESJOIN_NAME_CHARS] = "", byName[PESJOIN_NAME_CHARS] = "";
        EXPECT_EQ(S_OK, Slot<NameSlot>(mux_.Get(), c.setSlot + 1)(mux_.Get(), bySlot));
        EXPECT_EQ(S_OK, (mux_.Get()->*c.get)(byName));
        EXPECT_STREQ(c.value, bySlot) << "slot " << c.setSlot + 1;
        EXPECT_STREQ(c.value, byName) << "slot " << c.setSlot + 1;
    }
}

// Names are held in 260-character buffers: longer ones keep their first 259 characters; a null pointer is
// refused and changes nothing.
TEST_F(PesJoinInterface, NamesAreCutTo259CharactersAndNullIsRefused)
{
    // 259 is the longest name that fits with its terminating zero, 260 the first that has to be
    // cut.
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = {{0, 0}, {259, 259}, {260, 259}, {400, 259}};
    for (const Case& c : cases) {
        std::string name(c.length, 'n');
        // A running alphabet instead of one repeated letter, so that a copy from the wrong offset
        // shows in the comparison.
        for (size_t i = 0; i < c.length; ++i)
            name[i] = (char)('a' + i % 26);
        for (int setSlot : {15, 17, 19}) {
            // For length 0 this points at the string's own terminating zero, which makes it a
            // valid empty name and not a null pointer.
            ASSERT_EQ(S_OK, Slot<NameSlot>(mux_.Get(), setSlot)(mux_.Get(), &name[0]));
            // Eight spare bytes lie behind the buffer the getter may use, and the fill gives them
            // a known value.
            char out[PESJOIN_NAME_CHARS + 8];
            memset(out, 'x', sizeof(out));
            ASSERT_EQ(S_OK, Slot<NameSlot>(mux_.Get(), setSlot + 1)(mux_.Get(), out));
            EXPECT_EQ(c.kept, strlen(out)) << c.length << " slot " << setSlot;
            EXPECT_EQ(0, strncmp(out, name.c_str(), c.kept));
            EXPECT_EQ('x', out[PESJOIN_NAME_CHARS]) << "written past the 260 bytes";
        }
    }
    // Stored first so that the read at the end can tell whether the refused null calls disturbed
    // it.
    ASSERT_EQ(S_OK, mux_->SetPSFileName(const_cast<char*>("kept.mpg")));
    EXPECT_EQ(E_POINTER, mux_->SetPSFileName(nullptr));
    EXPECT_EQ(E_POINTER, mux_->GetPSFileName(nullptr));
    EXPECT_EQ(E_POINTER, mux_->GetDTSStart(nullptr));
    char out[PESJOIN_NAME_CHARS] = "";
    mux_->GetPSFileName(out);
    EXPECT_STREQ("kept.mpg", out);
}

TEST_F(PesJoinInterface, InterfacesPinsAndOutputType)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, mux_->QueryInterface(IID_IBaseFilter, filter.OutVoid()));
    CLSID clsid;
    ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_PsMux, clsid));

    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()));
    CAUUID pages = {};
    // GetPages allocates the array and the caller owns it, hence the CoTaskMemFree below.
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualGUID(CLSID_PsMuxPage, pages.pElems[0]));
    CoTaskMemFree(pages.pElems);
    ComPtr<IUnknown> reader;
    // IAsyncReader is how a downstream filter pulls data. The multiplexer pushes its stream, so
    // neither the filter nor, further down, its pins may offer it.
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IAsyncReader, reader.OutVoid()));

    // In the order in which the enumerator has to hand the pins out.
    struct PinCase {
        const wchar_t* name;
        PIN_DIRECTION direction;
    } pins[] = {{L"Video", PINDIR_INPUT}, {L"Audio", PINDIR_INPUT}, {L"Output", PINDIR_OUTPUT}};
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(e.Out()));
    for (const PinCase& c : pins) {
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, e->Next(1, pin.Out(), nullptr));
        PIN_INFO info;
        ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
        // QueryPinInfo adds a reference to the filter it reports. Left unreleased, it would keep
        // the filter alive and fail the unload check in TearDown.
        if (info.pFilter)
            info.pFilter->Release();
        EXPECT_STREQ(c.name, info.achName);
        EXPECT_EQ(c.direction, info.dir);
        EXPECT_EQ(E_NOINTERFACE, pin->QueryInterface(IID_IAsyncReader, reader.OutVoid())) << NarrowText(c.name);
    }
    ComPtr<IPin> extra;
    // S_FALSE on the fourth request shows that there are exactly three pins.
    EXPECT_EQ(S_FALSE, e->Next(1, extra.Out(), nullptr));

    // The inputs take every type; the output offers the one program-stream type.
    ComPtr<IPin> video, output;
    *video.Out() = FindFilterPin(filter.Get(), L"Video");
    *output.Out() = FindFilterPin(filter.Get(), L"Output");
    ASSERT_TRUE(video && output);
    DsMediaType anything;
    // Text is nothing a multiplexer could use, so its acceptance shows that the input does not
    // judge types at connection.
    anything.SetType(MEDIATYPE_Text);
    EXPECT_EQ(S_OK, video->QueryAccept(&anything));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, output->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, mt->majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_PROGRAM, mt->subtype));
    // The enumerator allocates the media type for the caller. The pointer is cleared afterwards so
    // that the next call does not start from a freed one.
    DsDeleteMediaType(mt);
    mt = nullptr;
    EXPECT_EQ(S_FALSE, types->Next(1, &mt, nullptr));
}

// The filter reads its nine settings from the registry once, when it is made; what is missing keeps its
// default.
TEST(PesJoinSettings, TakenFromTheRegistryWhenTheFilterIsMade)
{
    // No fixture here: it would make the filter before the registry values are in place.
    ComScope com(COINIT_MULTITHREADED);
    struct Case {
        const char* what;
        bool write;
        long numbers[6]; // DTSStart, AudioPtsStart, AudioDisable, WritePSFile, WriteVidFile, WriteAudFile
        const char* names[3];
    } cases[] = {
        {"stored", true, {12345, 23456, 1, 1, 0, 1}, {"C:\\rec\\ZU2000.MPG", "video.m2v", ""}},
        {"missing", false, {19000, 20000, 0, 0, 0, 0}, {"", "", ""}},
    };
    // Same order as Case::numbers and the got array below, since one index runs through all three.
    const char* numberValues[6] = {"DTSStart", "AudioPtsStart", "AudioDisable", "WritePSFile", "WriteVidFile",
                                   "WriteAudFile"};
    const char* nameValues[3] = {"PSFileName", "VidFileName", "AudFileName"};
    for (const Case& c : cases) {
        // Made anew for each case, and before the filter; the open below relies on the key being
        // there.
        ScratchRegKey key(HKEY_CURRENT_USER, kSettingsKey);
        if (c.write) {
            HKEY h;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_WRITE, &h));
            // A long has four bytes on Windows, which is the size of a REG_DWORD.
            for (int i = 0; i < 6; ++i)
                RegSetValueExA(h, numberValues[i], 0, REG_DWORD, (const BYTE*)&c.numbers[i], 4);
            // An empty name is left out: it stays empty.
            for (int i = 0; i < 3; ++i)
                if (c.names[i][0])
                    RegSetValueExA(h, nameValues[i], 0, REG_SZ, (const BYTE*)c.names[i], strlen(c.names[i]) + 1);
            RegCloseKey(h);
        } else {
            // Removes the key itself, so this case covers a missing key and not merely missing
            // values.
            RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        }
        ComPtr<IPesJoin> mux;
        // The settings are read during this call, so the registry has to be ready by now.
        ASSERT_EQ(S_OK, MakeMux(&mux));
        long got[6];
        mux->GetDTSStart(&got[0]);
        mux->GetAudioPtsStart(&got[1]);
        mux->GetAudioDisable(&got[2]);
        mux->GetWritePSFile(&got[3]);
        mux->GetWriteVidFile(&got[4]);
        mux->GetWriteAudFile(&got[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c.numbers[i], got[i]) << c.what << " " << numberValues[i];
        // One buffer serves three getters, so each must write its terminator even for an empty
        // name. In the stored case "video.m2v" would otherwise still stand there when the empty
        // audio name is read.
        char name[PESJOIN_NAME_CHARS];
        mux->GetPSFileName(name);
        EXPECT_STREQ(c.names[0], name) << c.what;
        mux->GetVidFileName(name);
        EXPECT_STREQ(c.names[1], name) << c.what;
        mux->GetAudFileName(name);
        EXPECT_STREQ(c.names[2], name) << c.what;
    }
}

std::string ControlText(HWND dialog, int id)
{
    // Text beyond 299 characters would be cut here.
    char text[300] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

// Gives 0xFFFFFFFF when the key or value is missing or is no REG_DWORD. None of the expected
// numbers equals it, so a failed lookup cannot pass for a stored value.
DWORD StoredNumber(const char* name)
{
    DWORD v = 0xFFFFFFFF, size = sizeof(v), type = 0;
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return v;
    // The marker is set again because a value of another type may already have overwritten v.
    if (RegQueryValueExA(h, name, nullptr, &type, (BYTE*)&v, &size) != ERROR_SUCCESS || type != REG_DWORD)
        v = 0xFFFFFFFF;
    RegCloseKey(h);
    return v;
}

// Failures come back as marker texts, so a failed comparison prints what went wrong with the
// value.
std::string StoredName(const char* name)
{
    // Zero-filled, so that strlen also stops behind a short value stored without its terminator.
    // "b.m2v" has to come back with size 6: five characters and the zero.
    char v[400] = "";
    DWORD size = sizeof(v), type = 0;
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<no key>";
    LONG r = RegQueryValueExA(h, name, nullptr, &type, (BYTE*)v, &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || type != REG_SZ)
        return "<no text>";
    // Stored with its terminating zero.
    return size == strlen(v) + 1 ? std::string(v) : "<unterminated>";
}

class PesJoinPage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, MakeMux(&mux_));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PsMuxPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         page_.OutVoid()));
        // A popup without WS_VISIBLE: it stands in for the property frame and never appears on
        // screen.
        parent_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override
    {
        // Page and filter both have to be released before the unload check. The window goes after
        // the page, whose dialog is its child.
        page_.Reset();
        mux_.Reset();
        DestroyWindow(parent_);
        EXPECT_EQ(S_OK, PesJoinCanUnload());
    }
    // The page owns a window, and windows belong to the thread that made them, so this fixture
    // uses a single-threaded apartment.
    ComScope com_{COINIT_APARTMENTTHREADED};
    ScratchRegKey key_{HKEY_CURRENT_USER, kSettingsKey};
    ComPtr<IPesJoin> mux_;
    ComPtr<IPropertyPage> page_;
    HWND parent_ = nullptr;
};

// The page shows the filter's settings, and Apply stores what was edited in the registry (numbers as
// REG_DWORD from their leading digits, names as REG_SZ) and hands it to the filter.
TEST_F(PesJoinPage, ShowsEditsStoresAndAppliesTheSettings)
{
    // These numbers differ from the defaults 19000 and 20000, so seeing them on the page proves
    // that it asked the filter.
    mux_->SetDTSStart(4321);
    mux_->SetAudioPtsStart(5432);
    mux_->SetAudioDisable(1);
    mux_->SetWritePSFile(1);
    mux_->SetWriteVidFile(0);
    mux_->SetWriteAudFile(1);
    mux_->SetPSFileName(const_cast<char*>("a.mpg"));
    mux_->SetVidFileName(const_cast<char*>("b.m2v"));
    mux_->SetAudFileName(const_cast<char*>("c.mp2"));

    TestPageSite site;
    // The order matters from here on: site first, then the object to edit, then Activate, which
    // creates the dialog and fills it from that object.
    ASSERT_EQ(S_OK, page_->SetPageSite(&site));
    PROPPAGEINFO info;
    ASSERT_EQ(S_OK, page_->GetPageInfo(&info));
    EXPECT_EQ("My Title", NarrowText(info.pszTitle));
    CoTaskMemFree(info.pszTitle);
    IUnknown* objects[1] = {mux_.Get()};
    ASSERT_EQ(S_OK, page_->SetObjects(1, objects));
    RECT r = {0, 0, 480, 300};
    ASSERT_EQ(S_OK, page_->Activate(parent_, &r, FALSE));
    // The parent has no other children, so the first one found is the page's dialog.
    HWND dialog = FindWindowExA(parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);

    EXPECT_EQ("4321", ControlText(dialog, 1012));
    EXPECT_EQ("5432", ControlText(dialog, 1014));
    struct Check {
        int id;
        UINT state;
    } checks[] = {{1015, BST_CHECKED}, {1005, BST_CHECKED}, {1006, BST_UNCHECKED}, {1007, BST_CHECKED}};
    for (const Check& c : checks)
        EXPECT_EQ(c.state, IsDlgButtonChecked(dialog, c.id)) << c.id;
    EXPECT_EQ("a.mpg", ControlText(dialog, 1008));
    EXPECT_EQ("b.m2v", ControlText(dialog, 1009));
    EXPECT_EQ("c.mp2", ControlText(dialog, 1010));
    EXPECT_NE(nullptr, FindWindowExA(dialog, nullptr, "Static", "Version 4.6"));
    // Filling the edits in Activate raises change notices too; those must not count as the user's
    // edits.
    EXPECT_EQ(S_FALSE, page_->IsPageDirty());

    // Longer than a name can be, so both the registry and the filter should end up with 259
    // characters.
    std::string longName(300, 'L');
    SetDlgItemTextA(dialog, 1012, "19000x"); // the edit's change notice marks the page dirty
    // An empty edit has no leading digits and is expected to be stored as 0.
    SetDlgItemTextA(dialog, 1014, "");
    SetDlgItemTextA(dialog, 1008, longName.c_str());
    // CheckDlgButton sends no click notice, so the page learns of these two boxes when Apply reads
    // their state.
    CheckDlgButton(dialog, 1015, BST_UNCHECKED);
    CheckDlgButton(dialog, 1006, BST_CHECKED);
    EXPECT_EQ(S_OK, page_->IsPageDirty());
    // The count of notices is left open; one call to the site is enough.
    EXPECT_GE(site.dirtyCalls, 1);
    ASSERT_EQ(S_OK, page_->Apply());
    EXPECT_EQ(S_FALSE, page_->IsPageDirty());

    struct Stored {
        const char* value;
        DWORD number;
        HRESULT (STDMETHODCALLTYPE IPesJoin::*get)(long*);
    } numbers[] = {
        {"DTSStart", 19000, &IPesJoin::GetDTSStart},    {"AudioPtsStart", 0, &IPesJoin::GetAudioPtsStart},
        {"AudioDisable", 0, &IPesJoin::GetAudioDisable}, {"WritePSFile", 1, &IPesJoin::GetWritePSFile},
        {"WriteVidFile", 1, &IPesJoin::GetWriteVidFile}, {"WriteAudFile", 1, &IPesJoin::GetWriteAudFile},
    };
    // Each number is checked twice: as stored in the registry and as the running filter now
    // reports it.
    for (const Stored& s : numbers) {
        EXPECT_EQ(s.number, StoredNumber(s.value)) << s.value;
        long got = -1;
        (mux_.Get()->*s.get)(&got);
        EXPECT_EQ((long)s.number, got) << s.value;
    }
    EXPECT_EQ(longName.substr(0, 259), StoredName("PSFileName"));
    // This name was not edited and had been given only to the filter, so Apply stores untouched
    // fields as well.
    EXPECT_EQ("b.m2v", StoredName("VidFileName"));
    EXPECT_EQ("c.mp2", StoredName("AudFileName"));
    char name[PESJOIN_NAME_CHARS];
    mux_->GetPSFileName(name);
    EXPECT_EQ(longName.substr(0, 259), name);

    ASSERT_EQ(S_OK, page_->Deactivate());
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(S_OK, page_->SetObjects(0, nullptr));
    // The site lives on this test's stack while the page lasts until TearDown, so the page has to
    // drop its pointer here.
    EXPECT_EQ(S_OK, page_->SetPageSite(nullptr));
}

TEST_F(PesJoinPage, RefusesAnObjectWithoutIPesJoin)
{
    // A filter that does not implement IPesJoin, which makes it an object the page cannot edit.
    RecordingSink* sink = RecordingSink::Create();
    ASSERT_NE(nullptr, sink);
    IUnknown* objects[1] = {sink->Filter()};
    EXPECT_EQ(E_NOINTERFACE, page_->SetObjects(1, objects));
    // With the object refused, the page has nothing to apply to and must say so instead of
    // reporting success.
    EXPECT_EQ(E_UNEXPECTED, page_->Apply());
    sink->Release();
}

} // namespace
