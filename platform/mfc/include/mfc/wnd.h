// The small part of the MFC class library that the dialog utilities are written on: a thin window wrapper
// that can also take over (subclass) an existing control, so that a class of the program sees the control's
// messages first and passes the rest to the control's own procedure.
#pragma once

#include <windows.h>

class CWnd
{
  public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to the window (by SubclassWindow, or a dialog while it runs), or null.
    static CWnd* FromHandlePermanent(HWND window);

    // Takes over the window: its messages reach WindowProc first. FALSE when the window does not exist or
    // already belongs to an object.
    BOOL SubclassWindow(HWND window);
    // The same for the dialog's control of that id.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Gives the window back its own procedure; the window, or null when none was taken over.
    HWND UnsubclassWindow();

    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int show) { return ::ShowWindow(m_hWnd, show); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL SetWindowText(const char* text) { return ::SetWindowTextA(m_hWnd, text); }
    int GetWindowText(char* text, int size) const { return ::GetWindowTextA(m_hWnd, text, size); }
    LONG GetStyle() const { return (LONG)::GetWindowLongA(m_hWnd, GWL_STYLE); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    HICON SetIcon(HICON icon, BOOL big)
    {
        return (HICON)::SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, (LPARAM)icon);
    }

    // A notification the parent received for this control (WM_DRAWITEM, WM_COMMAND from it): the control's
    // object handles it in its own class. TRUE when handled, with the parent's answer in result.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  protected:
    // Every message of a window taken over; the default passes it to the window's own procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message being handled, passed on to the window's own procedure.
    LRESULT Default();
    // Another message straight to the window's own procedure.
    LRESULT CallSuper(UINT message, WPARAM wParam, LPARAM lParam);
    // The window is being destroyed: the object lets go of it.
    virtual void PostNcDestroy() {}

    // Attaches the object to the window without taking over its procedure (dialogs: the dialog manager calls
    // the object's procedure itself).
    BOOL Attach(HWND window);
    HWND Detach();

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_pfnSuper = nullptr;
    // The message WindowProc is handling, for Default.
    UINT m_message = 0;
    WPARAM m_wParam = 0;
    LPARAM m_lParam = 0;
};

// The parent's notifications that belong to a control: the control's object gets them first.
BOOL MfcReflectToChild(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
