/*
 * Property page that edits the count of the test source. OnConnect takes the source's interface
 * and caches its count, OnActivate shows the cached value, and OnApplyChanges reads the edit box
 * and writes the value back. The cache lets a typed number outlive the dialog between deactivation
 * and apply.
 */
#include "classes.h"
#include "testfilters.h"

#include <new>

namespace
{

class TestPage : public DsPropertyPage
{
  public:
    explicit TestPage(IUnknown* outer)
        : DsPropertyPage("TestPage", outer, IDD_DSTEST_PAGE, IDS_DSTEST_PAGE_TITLE)
    {
    }
    ~TestPage() override
    {
        // Covers a page destroyed without a disconnect; OnDisconnect clears the pointer, so it is
        // not released twice.
        if (source_)
            source_->Release();
    }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = object->QueryInterface(IID_ITestSource, (void**)&source_);
        if (FAILED(hr)) {
            source_ = nullptr;
            return E_NOINTERFACE;
        }
        return source_->GetCount(&count_);
    }
    HRESULT OnDisconnect() override
    {
        if (source_) {
            source_->Release();
            source_ = nullptr;
        }
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        SetDlgItemInt(Window(), IDC_DSTEST_COUNT, (UINT)count_, TRUE);
        // Set only after the edit box is filled, because filling it sends a change notice that
        // would otherwise mark the page dirty.
        initialised_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        initialised_ = false;
        // Keeps the typed value in count_ while the dialog still exists, so a later apply can use
        // it.
        ReadControls();
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        // Without a window the value saved at deactivation is applied.
        if (Window())
            ReadControls();
        return source_ ? source_->SetCount(count_) : E_UNEXPECTED;
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_COMMAND && initialised_) {
            SetDirty();
            return TRUE;
        }
        return FALSE;
    }

  private:
    void ReadControls()
    {
        BOOL ok = FALSE;
        int v = (int)GetDlgItemInt(Window(), IDC_DSTEST_COUNT, &ok, TRUE);
        // Text that is not a number leaves the previous count in place.
        if (ok)
            count_ = v;
    }

    ITestSource* source_ = nullptr;
    long count_ = 0;
    bool initialised_ = false;
};

} // namespace

DsUnknown* CreateTestPage(IUnknown* outer, HRESULT* hr)
{
    TestPage* p = new (std::nothrow) TestPage(outer);
    if (!p)
        *hr = E_OUTOFMEMORY;
    return p;
}
