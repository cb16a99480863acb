// The property-page base: an IPropertyPage over a dialog template of the module's resources. A derived
// page reads its object's settings on connect, fills its controls on activate, reads them back on
// deactivate and applies them on apply; any change marks it dirty and tells the page site.
#pragma once

#include "dsbase/unknown.h"

#include <ocidl.h>

class DsPropertyPage : public DsUnknown, public IPropertyPage
{
  public:
    // dialogId: the page's dialog template; titleId: the string resource of its title.
    DsPropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId);
    ~DsPropertyPage() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT cmdShow) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;

    // --- what a derived page overrides ---
    // The first object of SetObjects (typically the filter); ask it for the settings interface here.
    virtual HRESULT OnConnect(IUnknown* object) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    // The dialog exists (Window()); fill the controls.
    virtual HRESULT OnActivate() { return S_OK; }
    // The dialog is about to go; read the controls back.
    virtual HRESULT OnDeactivate() { return S_OK; }
    // Apply was asked while dirty.
    virtual HRESULT OnApplyChanges() { return S_OK; }
    // The dialog's messages; the result is the dialog procedure's.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return FALSE; }

    // Marks the page dirty (or clean) and tells the page site.
    void SetDirty(bool dirty = true);
    bool IsDirty() const { return dirty_; }
    HWND Window() const { return hwnd_; }
    IPropertyPageSite* PageSite() const { return site_; }

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    int dialogId_;
    int titleId_;
    HWND hwnd_;
    IPropertyPageSite* site_; // held
    bool dirty_;
    bool connected_;
};
