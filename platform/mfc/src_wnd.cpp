/*
 * Ties an object to a window through a window property and, for a window taken over, puts
 * SubclassProc in place of its procedure. SubclassProc finds the object by that property and calls
 * the virtual WindowProc, whose default goes through CallSuper to the saved procedure. m_pfnSuper
 * tells the two kinds of attachment apart: it stays null for a window joined by Attach alone.
 */
#include "mfc/wnd.h"

namespace
{

// The window property that names a window's object. A property, not the user data slot, since the window
// taken over may use its own slot.
const char kObjectProp[] = "MfcObject";

} // namespace

CWnd::~CWnd()
{
    // UnsubclassWindow ends in Detach itself, so one branch is enough.
    if (m_pfnSuper)
        UnsubclassWindow();
    else if (m_hWnd)
        Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    return window ? static_cast<CWnd*>(GetPropA(window, kObjectProp)) : nullptr;
}

BOOL CWnd::Attach(HWND window)
{
    // Keeps the pairing one to one: an object that already has a window is refused, as is a window
    // that already has an object.
    if (!window || !IsWindow(window) || m_hWnd || FromHandlePermanent(window))
        return FALSE;
    if (!SetPropA(window, kObjectProp, this))
        return FALSE;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window)
        RemovePropA(window, kObjectProp);
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (!Attach(window))
        return FALSE;
    m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)SubclassProc));
    if (!m_pfnSuper) {
        Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, (int)id));
}

HWND CWnd::UnsubclassWindow()
{
    if (!m_pfnSuper)
        return nullptr;
    // The procedure goes back before Detach, which clears m_hWnd.
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuper);
    m_pfnSuper = nullptr;
    return Detach();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallSuper(message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return CallSuper(m_message, m_wParam, m_lParam);
}

LRESULT CWnd::CallSuper(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

LRESULT CALLBACK CWnd::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* self = FromHandlePermanent(window);
    if (!self || !self->m_pfnSuper)
        return DefWindowProcA(window, message, wParam, lParam);
    // Handlers send messages to their own window, so the message being handled is kept per nesting level.
    const UINT savedMessage = self->m_message;
    const WPARAM savedWParam = self->m_wParam;
    const LPARAM savedLParam = self->m_lParam;
    self->m_message = message;
    self->m_wParam = wParam;
    self->m_lParam = lParam;
    LRESULT result;
    if (message == WM_NCDESTROY) {
        // The last message of the window: the object lets go before the window's own procedure ends it.
        WNDPROC super = self->m_pfnSuper;
        // This clears m_pfnSuper and m_hWnd, hence the copy in super and the use of the window
        // parameter below. This branch does not touch self after PostNcDestroy.
        self->UnsubclassWindow();
        self->PostNcDestroy();
        return CallWindowProcA(super, window, message, wParam, lParam);
    }
    result = self->WindowProc(message, wParam, lParam);
    self->m_message = savedMessage;
    self->m_wParam = savedWParam;
    self->m_lParam = savedLParam;
    return result;
}

BOOL MfcReflectToChild(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    HWND child = nullptr;
    switch (message) {
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // For a menu item hwndItem holds a menu handle, not a window.
        if (item && item->CtlType != ODT_MENU)
            child = item->hwndItem;
        break;
    }
    case WM_COMMAND:
        // A command from a menu or an accelerator has 0 here and so is not reflected.
        child = reinterpret_cast<HWND>(lParam);
        break;
    default:
        break;
    }
    // Only a direct child of this parent gets the notification.
    if (!child || ::GetParent(child) != parent)
        return FALSE;
    CWnd* object = CWnd::FromHandlePermanent(child);
    return object && object->OnChildNotify(message, wParam, lParam, result);
}
