// The multiplexer's property page: the nine settings, shown from the filter, written to the registry (so
// that the next filter starts with them) and then to the filter.
#include "psmuxfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/parsedecimal.h"

#include <new>
#include <stdio.h>

#include "resource.h"

namespace
{

// The page works on its own copy, values_: OnConnect fills it from the filter, OnActivate puts it
// into the controls, and ReadControls brings it back before it is saved or the dialog goes away. A
// setting added to kPsMuxSettings needs no new code here as long as it uses one of the three
// control kinds.
class CPsMuxPage : public DsPropertyPage
{
  public:
    explicit CPsMuxPage(IUnknown* outer) : DsPropertyPage("PsMuxPage", outer, IDD_PSMUX_PAGE, IDS_PSMUX_TITLE)
    {
        DefaultPsMuxSettings(&values_);
    }

    HRESULT OnConnect(IUnknown* object) override
    {
        // mux_ holds the filter's interface until OnDisconnect, so that OnApplyChanges can still
        // reach it long after this call.
        HRESULT hr = mux_.Take(object, IID_IPesJoin);
        return SUCCEEDED(hr) ? ReadPsMuxSettings(mux_.Get(), &values_) : hr;
    }
    HRESULT OnDisconnect() override
    {
        mux_.Release();
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        for (const PsMuxSettingRow& row : kPsMuxSettings) {
            switch (row.control) {
            case PSMUX_EDIT_NUMBER: {
                char text[16];
                // The longest text is "-2147483648", 11 characters and the terminator, which fits
                // in the 16.
                sprintf(text, "%d", (int)*SettingNumber(&values_, row));
                SetDlgItemTextA(Window(), row.controlId, text);
                break;
            }
            case PSMUX_CHECK:
                CheckDlgButton(Window(), row.controlId, *SettingNumber(&values_, row) ? BST_CHECKED : BST_UNCHECKED);
                break;
            case PSMUX_EDIT_NAME:
                SetDlgItemTextA(Window(), row.controlId, SettingName(&values_, row));
                break;
            }
        }
        // Set only after the controls are filled: SetDlgItemTextA makes an edit control send
        // EN_CHANGE through WM_COMMAND, which would otherwise mark an untouched page as changed.
        initialised_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        initialised_ = false;
        // The text is fetched while the window still exists; a later OnApplyChanges without a
        // window then uses what was kept in values_.
        ReadControls();
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        if (!mux_.Get())
            return E_UNEXPECTED;
        if (Window())
            ReadControls();
        // The registry first, so that a filter made later starts with these values too.
        SavePsMuxSettings(values_);
        return WritePsMuxSettings(mux_.Get(), &values_);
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
        if (!Window())
            return;
        for (const PsMuxSettingRow& row : kPsMuxSettings) {
            switch (row.control) {
            case PSMUX_EDIT_NUMBER: {
                char text[256] = "";
                GetDlgItemTextA(Window(), row.controlId, text, sizeof(text));
                *SettingNumber(&values_, row) = ParseDecimal(text);
                break;
            }
            case PSMUX_CHECK:
                *SettingNumber(&values_, row) = IsDlgButtonChecked(Window(), row.controlId) == BST_CHECKED ? 1 : 0;
                break;
            case PSMUX_EDIT_NAME:
                // The limit counts the terminator, so a longer name is cut to PESJOIN_NAME_CHARS -
                // 1 characters.
                GetDlgItemTextA(Window(), row.controlId, SettingName(&values_, row), PESJOIN_NAME_CHARS);
                break;
            }
        }
    }

    PageTarget<IPesJoin> mux_;
    PsMuxSettings values_;
    bool initialised_ = false;
};

} // namespace

DsUnknown* CreatePsMuxPage(IUnknown* outer, HRESULT* hr)
{
    // With nothrow a failed allocation gives null, reported through hr, instead of an exception
    // crossing into the caller.
    CPsMuxPage* page = new (std::nothrow) CPsMuxPage(outer);
    if (!page)
        *hr = E_OUTOFMEMORY;
    return page;
}
