#include "hoverbtn.h"

#include <windowsx.h>

namespace
{

// The icon beside the text, and the gap between them.
const int kIconSize = 16;
const int kIconGap = 4;
// The focus rectangle lies this far inside the button's edge.
const int kFocusInset = 3;

// A one-pixel frame: one colour on the top and left, the other on the bottom and right.
void Frame3d(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    const struct {
        int x, y, cx, cy;
        COLORREF colour;
    } strips[] = {
        {r.left, r.top, w - 1, 1, topLeft},
        {r.left, r.top, 1, h - 1, topLeft},
        {r.right - 1, r.top, 1, h, bottomRight},
        {r.left, r.bottom - 1, w, 1, bottomRight},
    };
    for (const auto& s : strips) {
        RECT strip = {s.x, s.y, s.x + s.cx, s.y + s.cy};
        SetBkColor(dc, s.colour);
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &strip, nullptr, 0, nullptr);
    }
}

} // namespace

CHoverButton::CHoverButton()
{
    SetColours(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE),
               GetSysColor(COLOR_BTNTEXT));
}

void CHoverButton::SetColours(COLORREF face, COLORREF text, COLORREF hoverFace, COLORREF hoverText)
{
    face_ = face;
    text_ = text;
    hoverFace_ = hoverFace;
    hoverText_ = hoverText;
}

LRESULT CHoverButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        break;
    case WM_KILLFOCUS:
        ClearHover(false);
        break;
    case WM_CAPTURECHANGED:
        // The capture went elsewhere (another window took it, or it was released): the mouse is no longer
        // followed, so the mark goes.
        ClearHover(false);
        break;
    case WM_LBUTTONDBLCLK:
        // An owner-drawn button would report a double click as its own notification; here it is a press.
        return CallSuper(WM_LBUTTONDOWN, wParam, lParam);
    case WM_ERASEBKGND:
        // DrawItem covers the whole button.
        return TRUE;
    default:
        break;
    }
    return Default();
}

void CHoverButton::OnMouseMove(WPARAM keys, LPARAM position)
{
    // While the button is held down its own tracking owns the capture.
    if (keys & MK_LBUTTON)
        return;
    POINT at = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    ClientToScreen(m_hWnd, &at);
    const bool over = WindowFromPoint(at) == m_hWnd;
    const bool active = GetActiveWindow() == GetAncestor(m_hWnd, GA_ROOT);
    if (over && active) {
        if (!hovered_) {
            hovered_ = true;
            Invalidate();
            // The capture tells when the mouse leaves the button.
            SetCapture(m_hWnd);
        }
    } else {
        ClearHover(true);
    }
}

void CHoverButton::ClearHover(bool releaseCapture)
{
    if (!hovered_)
        return;
    hovered_ = false;
    Invalidate();
    if (releaseCapture && GetCapture() == m_hWnd)
        ReleaseCapture();
}

void CHoverButton::PaintBackground(HDC dc, const RECT& area, COLORREF face)
{
    if (options_.transparent) {
        // The parent paints its own background into the bitmap, at the button's place.
        HWND parent = GetParent();
        POINT origin = {0, 0};
        MapWindowPoints(m_hWnd, parent, &origin, 1);
        POINT old;
        SetViewportOrgEx(dc, -origin.x, -origin.y, &old);
        ::SendMessageA(parent, WM_ERASEBKGND, (WPARAM)dc, 0);
        SetViewportOrgEx(dc, old.x, old.y, nullptr);
        return;
    }
    SetBkColor(dc, face);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

void CHoverButton::PaintEdge(HDC dc, const RECT& area, bool pressed)
{
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    if (pressed) {
        if (!options_.flat) {
            HBRUSH frame = CreateSolidBrush(shadow);
            FrameRect(dc, &area, frame);
            DeleteObject(frame);
        } else if (options_.drawBorder) {
            Frame3d(dc, area, shadow, highlight);
        }
        return;
    }
    if (!options_.flat) {
        RECT r = area;
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    } else if (hovered_ && options_.drawBorder) {
        Frame3d(dc, area, highlight, shadow);
    }
}

void CHoverButton::PaintContent(HDC dc, RECT area, bool pressed, bool disabled, COLORREF text)
{
    if (pressed)
        OffsetRect(&area, 1, 1);
    char caption[256] = "";
    if (options_.drawText)
        GetWindowText(caption, sizeof(caption));
    if (icon_) {
        // The icon and the text side by side, the pair centred.
        SIZE extent = {0, 0};
        if (caption[0])
            GetTextExtentPoint32A(dc, caption, lstrlenA(caption), &extent);
        const int pair = kIconSize + (caption[0] ? kIconGap + extent.cx : 0);
        const int x = area.left + (area.right - area.left - pair) / 2;
        const int y = area.top + (area.bottom - area.top - kIconSize) / 2;
        DrawIconEx(dc, x, y, icon_, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
        area.left = x + kIconSize + kIconGap;
        area.right = area.left + extent.cx;
    }
    if (!caption[0])
        return;
    SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // Greyed as the system greys a disabled button's text: a highlight copy one pixel down and right
        // under the text in the shadow colour.
        RECT lit = area;
        OffsetRect(&lit, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextA(dc, caption, -1, &lit, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextA(dc, caption, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    SetTextColor(dc, text);
    DrawTextA(dc, caption, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CHoverButton::DrawItem(const DRAWITEMSTRUCT* item)
{
    const RECT& rc = item->rcItem;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (width <= 0 || height <= 0)
        return;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    const bool focused = (item->itemState & ODS_FOCUS) != 0;
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    const bool lit = hovered_ || pressed;

    // Drawn off screen and copied in one go, so the button never shows half a face.
    HDC dc = CreateCompatibleDC(item->hDC);
    HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, width, height);
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = (HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const RECT area = {0, 0, width, height};

    PaintBackground(dc, area, lit ? hoverFace_ : face_);
    PaintEdge(dc, area, pressed);
    PaintContent(dc, area, pressed, disabled, lit ? hoverText_ : text_);
    if (focused && (!options_.flat || options_.focusWhenFlat)) {
        RECT focus = area;
        InflateRect(&focus, -kFocusInset, -kFocusInset);
        DrawFocusRect(dc, &focus);
    }

    BitBlt(item->hDC, rc.left, rc.top, width, height, dc, 0, 0, SRCCOPY);
    if (oldFont)
        SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
