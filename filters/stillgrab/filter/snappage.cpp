// The snapshot filter's property page: asks for the next frame on the clipboard or in the BMP file, and
// shows and applies the filter's effect and its timing where its dialog has the controls for them.
#include "snapfilter.h"
#include "snapservice.h"

#include "resource.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>

namespace
{

// Shorter texts than this are no path the user meant: the default file is taken instead.
const int kShortestPath = 6;

class CSnapPage : public DsPropertyPage
{
  public:
    explicit CSnapPage(IUnknown* outer) : DsPropertyPage("SnapPage", outer, IDD_SNAP_PAGE, IDS_SNAP_TITLE) {}
    ~CSnapPage() override { OnDisconnect(); }

    HRESULT OnConnect(IUnknown* object) override
    {
        OnDisconnect();
        if (!object || FAILED(object->QueryInterface(IID_ISnapEffect, (void**)&effect_)) || !effect_) {
            effect_ = nullptr;
            return E_NOINTERFACE;
        }
        return effect_->GetEffect(&number_, &start_, &length_);
    }
    HRESULT OnDisconnect() override
    {
        if (effect_) {
            effect_->Release();
            effect_ = nullptr;
        }
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        char text[64];
        snprintf(text, sizeof(text), "%f", length_);
        SetDlgItemTextA(Window(), IDC_SNAP_LENGTH, text);
        snprintf(text, sizeof(text), "%f", start_);
        SetDlgItemTextA(Window(), IDC_SNAP_START, text);
        if (number_ >= IDC_SNAP_EFFECT_FIRST && number_ <= IDC_SNAP_EFFECT_LAST)
            CheckRadioButton(Window(), IDC_SNAP_EFFECT_FIRST, IDC_SNAP_EFFECT_LAST, number_);
        active_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        active_ = false;
        ReadControls();
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        if (!effect_)
            return E_UNEXPECTED;
        ReadControls();
        return effect_->SetEffect(number_, start_, length_);
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_INITDIALOG) {
            char path[256];
            SnapBmpPath(path, sizeof(path), kShortestPath);
            SetDlgItemTextA(hwnd, IDC_SNAP_BMPFILE, path);
            return TRUE;
        }
        if (msg != WM_COMMAND || !active_)
            return FALSE;
        SetDirty();
        if (HIWORD(wParam) != BN_CLICKED)
            return TRUE;
        switch (LOWORD(wParam)) {
        case IDC_SNAP_CLIPBOARD:
            SnapServiceRequest(SNAP_PENDING_CLIPBOARD);
            break;
        case IDC_SNAP_BITMAPFILE:
        case IDC_SNAP_SNAPSHOT:
            RequestBmpFile(hwnd);
            break;
        }
        return TRUE;
    }

  private:
    void RequestBmpFile(HWND hwnd)
    {
        if (!SnapServiceIdle())
            return;
        char path[256] = "";
        GetDlgItemTextA(hwnd, IDC_SNAP_BMPFILE, path, sizeof(path));
        if ((int)strlen(path) < kShortestPath) {
            lstrcpynA(path, "C:\\SNAP.BMP", sizeof(path));
            SetDlgItemTextA(hwnd, IDC_SNAP_BMPFILE, path);
        }
        // The path first: the streaming thread takes the request at its next frame.
        SnapSetBmpPath(path);
        SnapServiceRequest(SNAP_PENDING_BMPFILE);
    }

    // The timing and effect controls, where the dialog has them: start and length are kept only when both
    // read as numbers that are not negative, the effect only when one of its buttons is selected.
    void ReadControls()
    {
        HWND w = Window();
        if (!w)
            return;
        double start, length;
        if (ReadSeconds(w, IDC_SNAP_START, &start) && ReadSeconds(w, IDC_SNAP_LENGTH, &length) && start >= 0 &&
            length >= 0) {
            start_ = start;
            length_ = length;
        }
        for (int id = IDC_SNAP_EFFECT_FIRST; id <= IDC_SNAP_EFFECT_LAST; id++) {
            if (GetDlgItem(w, id) && IsDlgButtonChecked(w, id) == BST_CHECKED)
                number_ = id;
        }
    }
    static bool ReadSeconds(HWND w, int id, double* seconds)
    {
        if (!GetDlgItem(w, id))
            return false;
        char text[64] = "";
        GetDlgItemTextA(w, id, text, sizeof(text));
        char* end = nullptr;
        *seconds = strtod(text, &end);
        return end != text;
    }

    ISnapEffect* effect_ = nullptr;
    int number_ = SNAP_EFFECT_NONE;
    double start_ = 0;
    double length_ = 0;
    bool active_ = false;
};

} // namespace

DsUnknown* CreateSnapPage(IUnknown* outer, HRESULT* hr)
{
    CSnapPage* page = new (std::nothrow) CSnapPage(outer);
    if (!page)
        *hr = E_OUTOFMEMORY;
    return page;
}
