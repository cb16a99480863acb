/*
 * Tests the property pages through their real dialogs. The fixture makes a filter and its page
 * from the module, gives the page a site and the filter, activates it inside a frame window and
 * hands the test the dialog. A test then reads the controls as text, changes them as a user would,
 * calls Apply and checks the values that reached the stub device behind the filter. Teardown takes
 * the page apart in the reverse direction and expects no live object and no reference to the
 * device to remain.
 */
#include "face_test.h"

#include "../resource.h"

#include <gtest/gtest.h>
#include <ocidl.h>

#include <string>

namespace
{

class Site : public IPropertyPageSite
{
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the site is a member of the fixture, not a heap object: no
    // Release may delete it, and QueryInterface can hand it out without AddRef.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID* id) override { return (*id = 0), S_OK; }
    STDMETHODIMP GetPageContainer(IUnknown** c) override { return (*c = nullptr), E_NOTIMPL; }
    // S_FALSE tells the page that the site did not use the keystroke.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

std::string ItemText(HWND dialog, int id)
{
    char text[128] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

std::string ComboText(HWND dialog, int id, int item)
{
    // CB_GETLBTEXT takes no buffer size, so an entry must stay under 128 characters. A bad index
    // copies nothing and gives an empty string.
    char text[128] = "";
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, (WPARAM)item, (LPARAM)text);
    return text;
}

std::string ComboSelection(HWND dialog, int id)
{
    LRESULT item = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    return item == CB_ERR ? std::string() : ComboText(dialog, id, (int)item);
}

// Selects the item and tells the page, as the user's choice would.
void ChooseCombo(HWND dialog, int id, int item)
{
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, (WPARAM)item, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so without this message the page would not
    // hear of the choice.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(dialog, id));
}

// Each filter's page, shown in a frame window of the test for the filter the module made.
class PageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
        // STATIC is a system class, so nothing needs registering, and without WS_VISIBLE the frame
        // stays off the screen.
        parent_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override
    {
        // Null when the test never opened a page or Open failed early. Otherwise the dialog goes
        // while its parent window still exists, then the page lets go of the filter and the site.
        if (page_) {
            page_->Deactivate();
            page_->SetObjects(0, nullptr);
            page_->SetPageSite(nullptr);
        }
        page_.Reset();
        filter_.Reset();
        DestroyWindow(parent_);
        // Counted only after both pointers are reset, since either would still hold module
        // objects.
        EXPECT_EQ(0, module_.LiveObjects());
        EXPECT_EQ(0, stub_.HeldByFilters());
    }
    // Opens the page on the filter and answers its dialog.
    HWND Open(REFCLSID filter, REFCLSID page, const char* title)
    {
        // EXPECT, not ASSERT, because ASSERT returns void and this function returns a window;
        // callers assert on the null result instead.
        EXPECT_EQ(S_OK, module_.Create(filter, IID_IUnknown, filter_.OutVoid()));
        EXPECT_EQ(S_OK, module_.Create(page, IID_IPropertyPage, page_.OutVoid()));
        if (!filter_ || !page_)
            return nullptr;
        EXPECT_EQ(S_OK, page_->SetPageSite(&site_));
        PROPPAGEINFO info;
        EXPECT_EQ(S_OK, page_->GetPageInfo(&info));
        char text[64] = "";
        WideCharToMultiByte(CP_ACP, 0, info.pszTitle, -1, text, sizeof(text), nullptr, nullptr);
        EXPECT_STREQ(title, text);
        CoTaskMemFree(info.pszTitle);
        IUnknown* objects[1] = {filter_.Get()};
        EXPECT_EQ(S_OK, page_->SetObjects(1, objects));
        RECT r = {0, 0, 400, 300};
        EXPECT_EQ(S_OK, page_->Activate(parent_, &r, FALSE));
        // The frame has no other child window, so the first one found is the page's dialog, or
        // null if none was made.
        return FindWindowExA(parent_, nullptr, nullptr, nullptr);
    }

    // Declared first so that it is destroyed last, after the COM pointers below.
    ComScope com_{COINIT_APARTMENTTHREADED};
    FaceModule module_;
    StubScope stub_{&module_};
    Site site_;
    HWND parent_ = nullptr;
    ComPtr<IUnknown> filter_;
    ComPtr<IPropertyPage> page_;
};

TEST_F(PageTest, CapturePageShowsAndSetsThePictureControls)
{
    HWND dialog = Open(CLSID_QlCaptureFilter, CLSID_QlCapturePage, "Video Proc Amp");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("128", ItemText(dialog, IDC_QL_BRIGHTNESS));
    EXPECT_EQ("0 to 255", ItemText(dialog, IDC_QL_BRIGHTNESS_RANGE));
    EXPECT_EQ("-128 to 127", ItemText(dialog, IDC_QL_HUE_RANGE));
    EXPECT_EQ("NTSC M", ItemText(dialog, IDC_QL_STANDARD));
    EXPECT_EQ("locked, 525 lines", ItemText(dialog, IDC_QL_LOCKED));
    // Filling the controls on activation must not count as an edit.
    EXPECT_EQ(S_FALSE, page_->IsPageDirty());

    SetDlgItemTextA(dialog, IDC_QL_BRIGHTNESS, "200");
    SetDlgItemTextA(dialog, IDC_QL_CONTRAST, "999"); // beyond the range: brought to its end
    EXPECT_EQ(S_OK, page_->IsPageDirty());
    ASSERT_EQ(S_OK, page_->Apply());
    EXPECT_EQ(200, stub_->ProcAmpValue(VideoProcAmp_Brightness));
    // 999 arrives as 127, the top of the contrast range, while brightness takes 200 unchanged
    // within 0 to 255.
    EXPECT_EQ(127, stub_->ProcAmpValue(VideoProcAmp_Contrast));
}

TEST_F(PageTest, CrossbarPageListsTheRoutableInputsAndRoutes)
{
    HWND dialog = Open(CLSID_QlCrossbarFilter, CLSID_QlCrossbarPage, "Crossbar");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("0: Video Decoder Out", ItemText(dialog, IDC_QL_XBAR_OUT0));
    EXPECT_EQ("1: Audio Decoder Out", ItemText(dialog, IDC_QL_XBAR_OUT1));
    ASSERT_EQ(3, (int)SendDlgItemMessageA(dialog, IDC_QL_XBAR_IN0, CB_GETCOUNT, 0, 0));
    EXPECT_EQ("0: Video Tuner In", ComboText(dialog, IDC_QL_XBAR_IN0, 0));
    EXPECT_EQ("2: Video SVideo In", ComboText(dialog, IDC_QL_XBAR_IN0, 2));
    EXPECT_EQ("1: Video Composite In", ComboSelection(dialog, IDC_QL_XBAR_IN0));
    EXPECT_EQ("3: Audio Tuner In", ComboSelection(dialog, IDC_QL_XBAR_IN1));

    // For this output the list position equals the pin number: position 2 is input 2.
    ChooseCombo(dialog, IDC_QL_XBAR_IN0, 2);
    EXPECT_EQ(S_OK, page_->IsPageDirty());
    ASSERT_EQ(S_OK, page_->Apply());
    EXPECT_EQ(2, stub_->Route(0));
    // Output 1 was not touched, so it must still be on input 3 after Apply.
    EXPECT_EQ(3, stub_->Route(1));
}

TEST_F(PageTest, TunerPageTunesTheChannelOfTheInputType)
{
    HWND dialog = Open(CLSID_QlTvTunerFilter, CLSID_QlTvTunerPage, "TV Tuner");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("1", ItemText(dialog, IDC_QL_TUNER_COUNTRY));
    EXPECT_EQ("Cable", ComboSelection(dialog, IDC_QL_TUNER_INPUT));
    SetDlgItemTextA(dialog, IDC_QL_TUNER_CHANNEL, "5");
    ChooseCombo(dialog, IDC_QL_TUNER_INPUT, 1);
    ASSERT_EQ(S_OK, page_->Apply());
    EXPECT_EQ(77250000u, stub_->TunerFrequency());
    // Apply also refreshes the open dialog: 77250000 Hz reads as 77.25 MHz.
    EXPECT_EQ("77.25 MHz", ItemText(dialog, IDC_QL_TUNER_FREQUENCY));
    EXPECT_EQ("present", ItemText(dialog, IDC_QL_TUNER_SIGNAL));
}

TEST_F(PageTest, TvAudioPageOffersTheAvailableModes)
{
    HWND dialog = Open(CLSID_QlTvAudioFilter, CLSID_QlTvAudioPage, "TV Audio");
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(3, (int)SendDlgItemMessageA(dialog, IDC_QL_TVAUDIO_MODE, CB_GETCOUNT, 0, 0));
    EXPECT_EQ("Mono", ComboSelection(dialog, IDC_QL_TVAUDIO_MODE));
    EXPECT_EQ("Language A", ComboText(dialog, IDC_QL_TVAUDIO_MODE, 2));
    // List positions are not mode flags: position 1 must reach the device as
    // AMTVAUDIO_MODE_STEREO, which is 2.
    ChooseCombo(dialog, IDC_QL_TVAUDIO_MODE, 1);
    ASSERT_EQ(S_OK, page_->Apply());
    EXPECT_EQ((ULONG)AMTVAUDIO_MODE_STEREO, stub_->TvAudioMode());
}

// A page given an object without its interface refuses it.
TEST_F(PageTest, PagesRefuseOtherObjects)
{
    ASSERT_EQ(S_OK, module_.Create(CLSID_QlTvAudioFilter, IID_IUnknown, filter_.OutVoid()));
    // The TV audio page is left out because this filter is the one it accepts.
    for (const CLSID* page : {&CLSID_QlCapturePage, &CLSID_QlCrossbarPage, &CLSID_QlTvTunerPage}) {
        ComPtr<IPropertyPage> p;
        ASSERT_EQ(S_OK, module_.Create(*page, IID_IPropertyPage, p.OutVoid()));
        IUnknown* objects[1] = {filter_.Get()};
        EXPECT_EQ(E_NOINTERFACE, p->SetObjects(1, objects));
    }
}

} // namespace
