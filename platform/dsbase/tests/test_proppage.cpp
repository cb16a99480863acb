/*
 * Drives the test module's property page the way a property frame would: site, page info, objects,
 * activation, edit, apply, deactivation and disconnection. The source filter starts with a count
 * of 10, the page shows it, and an edit must reach the filter only through Apply. The fixture
 * supplies a hidden parent window and, after each test, checks that no object of the module is
 * still alive.
 */
#include "testmodule.h"

#include <gtest/gtest.h>
#include <ocidl.h>

#include <string>

namespace
{

// Page site that counts dirty notices. It lives on the test's stack, so AddRef and Release return
// fixed values and nothing is deleted.
class Site : public IPropertyPageSite
{
  public:
    int dirtyCalls = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // The flags are a bit mask, so the dirty bit is tested alone and may arrive together with
        // others.
        if (flags & PROPPAGESTATUS_DIRTY)
            ++dirtyCalls;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* id) override { return (*id = 0), S_OK; }
    STDMETHODIMP GetPageContainer(IUnknown** c) override { return (*c = nullptr), E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

class PropertyPageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded());
        parent_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override
    {
        DestroyWindow(parent_);
        // The smart pointers are locals of the test body and have released their objects by now,
        // so anything still counted is a leaked reference.
        EXPECT_EQ(0, module_.LiveObjects());
    }
    ComScope com_{COINIT_APARTMENTTHREADED};
    TestModule module_;
    HWND parent_ = nullptr;
};

TEST_F(PropertyPageTest, PageReadsShowsAndAppliesTheFilterSetting)
{
    ComPtr<IUnknown> source;
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSource, IID_IUnknown, source.OutVoid()));
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestPage, IID_IPropertyPage, page.OutVoid()));

    // The filter names its page.
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()));
    CAUUID pages;
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualGUID(CLSID_DsTestPage, pages.pElems[0]));
    // GetPages allocates the array with the COM allocator and hands its ownership to the caller.
    CoTaskMemFree(pages.pElems);

    Site site;
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    PROPPAGEINFO info;
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    char title[64] = "";
    WideCharToMultiByte(CP_ACP, 0, info.pszTitle, -1, title, sizeof(title), nullptr, nullptr);
    EXPECT_STREQ("Counting Source", title);
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    CoTaskMemFree(info.pszTitle);

    IUnknown* objects[1] = {source.Get()};
    ASSERT_EQ(S_OK, page->SetObjects(1, objects));
    RECT r = {0, 0, 300, 200};
    ASSERT_EQ(S_OK, page->Activate(parent_, &r, FALSE));
    // The frame window has no other child, so a search without class or title finds the page's
    // dialog.
    HWND dialog = FindWindowExA(parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);
    char text[32] = "";
    GetDlgItemTextA(dialog, IDC_DSTEST_COUNT, text, sizeof(text));
    EXPECT_STREQ("10", text);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());

    SetDlgItemTextA(dialog, IDC_DSTEST_COUNT, "25"); // the edit's change notice marks the page dirty
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_GE(site.dirtyCalls, 1);
    ASSERT_EQ(S_OK, page->Apply());
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    ComPtr<ITestSource> ctl;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_ITestSource, ctl.OutVoid()));
    long count = 0;
    ctl->GetCount(&count);
    // Apply passed the edited 25 to SetCount, replacing the initial 10.
    EXPECT_EQ(25, count);

    ASSERT_EQ(S_OK, page->Deactivate());
    EXPECT_FALSE(IsWindow(dialog));
    // An empty object list makes the page let go of the source, and the null site below drops its
    // pointer to the local Site before that goes out of scope.
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
}

TEST_F(PropertyPageTest, PageRefusesAnObjectWithoutItsInterface)
{
    ComPtr<IUnknown> sink;
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSink, IID_IUnknown, sink.OutVoid()));
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestPage, IID_IPropertyPage, page.OutVoid()));
    IUnknown* objects[1] = {sink.Get()};
    // The sink does not expose ITestSource, so the page stays without a source and the Apply below
    // has nothing to write to.
    EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, objects));
    EXPECT_EQ(E_UNEXPECTED, page->Apply());
}

} // namespace
