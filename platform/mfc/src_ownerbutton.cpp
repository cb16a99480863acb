#include "mfc/ownerbutton.h"

BOOL COwnerDrawButton::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!CWnd::SubclassDlgItem(id, parent))
        return FALSE;
    // The button's kind is the low four bits of its style; an owner-drawn button sends its drawing
    // requests to the dialog, which hands them back here.
    const LONG style = GetStyle();
    SetWindowLongA(m_hWnd, GWL_STYLE, (style & ~(LONG)BS_TYPEMASK) | BS_OWNERDRAW);
    Invalidate();
    return TRUE;
}

BOOL COwnerDrawButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return TRUE;
}
