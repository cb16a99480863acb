// The splitter's property page: the two start delays, shown from the filter, written to the registry (so
// that the next filter starts with them) and then to the filter.
#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/parsedecimal.h"

#include <new>
#include <stdio.h>

#include "resource.h"

namespace
{

// values_ is the page's working copy: OnConnect fills it from the filter, OnActivate shows it, and
// ReadControls brings the edited text back before it is kept or applied.
class CPsSplitPage : public DsPropertyPage
{
  public:
    explicit CPsSplitPage(IUnknown* outer)
        : DsPropertyPage("PsSplitPage", outer, IDD_PSSPLIT_PAGE, IDS_PSSPLIT_TITLE)
    {
        // Gives both delays a value before a filter is connected.
        DefaultPsSplitSettings(&values_);
    }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = split_.Take(object, IID_IPesDemux);
        return SUCCEEDED(hr) ? ReadPsSplitSettings(split_.Get(), &values_) : hr;
    }
    HRESULT OnDisconnect() override
    {
        split_.Release();
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        for (const PsSplitSettingRow& row : kPsSplitSettings) {
            // A 32-bit long needs at most 12 bytes here: the 11 characters of -2147483648 and the
            // terminator.
            char text[16];
            sprintf(text, "%d", (int)*SettingNumber(&values_, row));
            SetDlgItemTextA(Window(), row.controlId, text);
        }
        // Set after the edits are filled, because SetDlgItemTextA makes an edit send WM_COMMAND,
        // which would mark an untouched page as changed.
        initialised_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        initialised_ = false;
        // Keeps unapplied edits in values_, so that the next OnActivate shows them again.
        ReadControls();
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        if (!split_.Get())
            return E_UNEXPECTED;
        ReadControls();
        // The registry first, so that a filter made later starts with these values too.
        SavePsSplitSettings(values_);
        return WritePsSplitSettings(split_.Get(), values_);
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
        // Without a window the values last read stay, so OnApplyChanges can still write them.
        if (!Window())
            return;
        for (const PsSplitSettingRow& row : kPsSplitSettings) {
            char text[256] = "";
            GetDlgItemTextA(Window(), row.controlId, text, sizeof(text));
            *SettingNumber(&values_, row) = ParseDecimal(text);
        }
    }

    PageTarget<IPesDemux> split_;
    PsSplitSettings values_;
    bool initialised_ = false;
};

} // namespace

DsUnknown* CreatePsSplitPage(IUnknown* outer, HRESULT* hr)
{
    CPsSplitPage* page = new (std::nothrow) CPsSplitPage(outer);
    // On failure the caller gets null along with the error; on success *hr is left as it came.
    if (!page)
        *hr = E_OUTOFMEMORY;
    return page;
}
