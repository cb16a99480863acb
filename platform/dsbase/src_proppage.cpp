/*
 * Implements the host-facing side of a COM property page, leaving the content to the On... hooks.
 * The host sets a site, connects an object through SetObjects and shows the dialog with Activate;
 * DialogProc then routes window messages to the page object. Edits set dirty_ through SetDirty,
 * which tells the site, and Apply writes them through OnApplyChanges. hwnd_ is non-null only while
 * the page has a dialog, and connected_ tells whether OnConnect has succeeded.
 */
#include "dsbase/proppage.h"

#include "dsbase/module.h"

#include <string.h>

DsPropertyPage::DsPropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId)
    : DsUnknown(name, outer), dialogId_(dialogId), titleId_(titleId), hwnd_(nullptr), site_(nullptr),
      dirty_(false), connected_(false)
{
}

DsPropertyPage::~DsPropertyPage()
{
    if (hwnd_)
        DestroyWindow(hwnd_);
    if (site_)
        site_->Release();
}

STDMETHODIMP DsPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IPropertyPage))
        return DsGetInterface(static_cast<IPropertyPage*>(this), ppv);
    return DsUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A site can be replaced only by passing null first; a second non-null site is refused. The page
// keeps its own reference until then or until destruction.
STDMETHODIMP DsPropertyPage::SetPageSite(IPropertyPageSite* site)
{
    if (site && site_)
        return E_UNEXPECTED;
    if (site)
        site->AddRef();
    if (site_)
        site_->Release();
    site_ = site;
    return S_OK;
}

INT_PTR CALLBACK DsPropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DsPropertyPage* page;
    // The page pointer arrives only with WM_INITDIALOG. Messages sent earlier, such as WM_SETFONT,
    // find no pointer and get the default handling.
    if (msg == WM_INITDIALOG) {
        page = reinterpret_cast<DsPropertyPage*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, (LONG_PTR)page);
        if (!page)
            return TRUE;
        // Set here as well as in Activate, because the page handles WM_INITDIALOG before
        // CreateDialogParamA has returned.
        page->hwnd_ = hwnd;
    } else {
        page = reinterpret_cast<DsPropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    if (!page)
        return FALSE;
    return page->OnReceiveMessage(hwnd, msg, wParam, lParam);
}

STDMETHODIMP DsPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL modal)
{
    if (!rect)
        return E_POINTER;
    if (hwnd_)
        return E_UNEXPECTED;
    HWND hwnd =
        CreateDialogParamA(DsModuleHandle(), MAKEINTRESOURCEA(dialogId_), parent, DialogProc, (LPARAM)this);
    if (!hwnd)
        return E_OUTOFMEMORY;
    hwnd_ = hwnd;
    // The hook runs before the window is moved and shown, so controls can be filled unseen. Its
    // failure is returned, yet the dialog stays open until Deactivate.
    HRESULT hr = OnActivate();
    Move(rect);
    Show(SW_SHOWNORMAL);
    DsTrace("%s: Activate 0x%08lx", ObjectName(), hr);
    return hr;
}

STDMETHODIMP DsPropertyPage::Deactivate()
{
    if (!hwnd_)
        return E_UNEXPECTED;
    HRESULT hr = OnDeactivate();
    HWND hwnd = hwnd_;
    // The handle and the stored page pointer are cleared before destruction, so messages sent by
    // DestroyWindow no longer reach the page.
    hwnd_ = nullptr;
    SetWindowLongPtrA(hwnd, DWLP_USER, 0);
    DestroyWindow(hwnd);
    return hr;
}

STDMETHODIMP DsPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    memset(info, 0, sizeof(*info));
    info->cb = sizeof(*info);
    char title[256] = "";
    LoadStringA(DsModuleHandle(), titleId_, title, sizeof(title));
    // The count includes the terminator: a four-letter title gives 5 characters and so 10 bytes.
    // The caller frees the string with CoTaskMemFree.
    int chars = MultiByteToWideChar(CP_ACP, 0, title, -1, nullptr, 0);
    info->pszTitle = (LPOLESTR)CoTaskMemAlloc(chars * sizeof(WCHAR));
    if (!info->pszTitle)
        return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, title, -1, info->pszTitle, chars);

    // The size in pixels is that of the dialog as the system lays it out; make it hidden once to see.
    HWND probe =
        CreateDialogParamA(DsModuleHandle(), MAKEINTRESOURCEA(dialogId_), GetDesktopWindow(), DialogProc, 0);
    // The probe is created with a null page pointer, so DialogProc leaves hwnd_ alone and no page
    // code runs. If creation fails, the size stays zero and the call still succeeds.
    if (probe) {
        RECT r;
        GetWindowRect(probe, &r);
        info->size.cx = r.right - r.left;
        info->size.cy = r.bottom - r.top;
        DestroyWindow(probe);
    }
    return S_OK;
}

// Only the first object is used. A count of zero disconnects, and a new object replaces the old
// one after OnDisconnect.
STDMETHODIMP DsPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 0) {
        if (!connected_)
            return S_OK;
        connected_ = false;
        return OnDisconnect();
    }
    if (!objects || !objects[0])
        return E_POINTER;
    if (connected_) {
        connected_ = false;
        OnDisconnect();
    }
    HRESULT hr = OnConnect(objects[0]);
    // OnDisconnect also follows a failed OnConnect, so it must cope with a half-made connection.
    if (SUCCEEDED(hr))
        connected_ = true;
    else
        OnDisconnect();
    DsTrace("%s: SetObjects %lu 0x%08lx", ObjectName(), count, hr);
    return hr;
}

STDMETHODIMP DsPropertyPage::Show(UINT cmdShow)
{
    if (!hwnd_)
        return E_UNEXPECTED;
    ShowWindow(hwnd_, cmdShow);
    InvalidateRect(hwnd_, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP DsPropertyPage::Move(LPCRECT rect)
{
    if (!rect)
        return E_POINTER;
    if (!hwnd_)
        return E_UNEXPECTED;
    MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP DsPropertyPage::IsPageDirty()
{
    // S_FALSE is a success code too, so callers have to compare with S_OK.
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP DsPropertyPage::Apply()
{
    if (!connected_)
        return E_UNEXPECTED;
    if (!dirty_)
        return S_OK;
    HRESULT hr = OnApplyChanges();
    // A failed apply leaves the page dirty, so it can be tried again.
    if (SUCCEEDED(hr))
        dirty_ = false;
    DsTrace("%s: Apply 0x%08lx", ObjectName(), hr);
    return hr;
}

STDMETHODIMP DsPropertyPage::Help(LPCOLESTR helpDir)
{
    return E_NOTIMPL;
}

STDMETHODIMP DsPropertyPage::TranslateAccelerator(MSG* msg)
{
    if (!msg)
        return E_POINTER;
    if (hwnd_ && IsDialogMessageA(hwnd_, msg))
        return S_OK;
    return S_FALSE;
}

void DsPropertyPage::SetDirty(bool dirty)
{
    dirty_ = dirty;
    // Only the change to dirty is reported; clearing the flag is silent.
    if (dirty && site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
