/*
 * Tests, moves and paints the panel's bitmap buttons and remembers the one last hit. Painting a
 * table shares one memory context among its buttons, while a state change paints its single button
 * at once on the surface window instead of waiting for WM_PAINT.
 */
#include "skin/skinbutton.h"

#include "stillimg/bmpfile.h"
#include "stillimg/imagebuf.h"

static SKINBUTTON* g_lastHit;

int SkinButtonContains(const SKINBUTTON* button, int x, int y)
{
    if (!button)
        return 0;
    // Both edges count: a button at x 10 with width 20 takes the columns 10 to 30, so two buttons
    // that touch both contain the shared edge.
    return x >= button->x && x <= button->x + button->width && y >= button->y &&
                   y <= button->y + button->height
               ? 1
               : 0;
}

// A miss leaves the last hit button as it was; the caller clears it with SkinButtonLastHitSet.
int SkinButtonHit(SKINBUTTON* button, int x, int y)
{
    if (!SkinButtonContains(button, x, y))
        return 0;
    g_lastHit = button;
    return 1;
}

SKINBUTTON* SkinButtonLastHit()
{
    return g_lastHit;
}

void SkinButtonLastHitSet(SKINBUTTON* button)
{
    g_lastHit = button;
}

int SkinButtonInRect(const SKINBUTTON* button, const RECT* rect)
{
    if (!button || !rect)
        return 0;
    return button->x <= rect->right && button->x + button->width >= rect->left && button->y <= rect->bottom &&
                   button->y + button->height >= rect->top
               ? 1
               : 0;
}

void SkinButtonOffset(SKINBUTTON* button, int dx, int dy)
{
    if (!button)
        return;
    button->x += dx;
    button->y += dy;
}

void SkinButtonPaint(HDC panelDc, HDC memDc, const SKINBUTTON* button)
{
    if (!panelDc || !button)
        return;
    const SKINBMP* pic = button->state == 1 ? button->onPicture : button->offPicture;
    if (!pic)
        return;
    const int x = button->x, y = button->y, w = button->width, h = button->height;
    if (w > pic->width || h > pic->height) {
        RECT face = {x + 1, y + 1, x + w - 1, y + h - 1};
        FillRect(panelDc, &face, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
        DrawBevel(panelDc, x, y, x + w - 1, y + h - 1, button->state == 1 ? 1 : 0);
    }
    char file[MAX_PATH];
    // The file is painted onto the surface window, not onto panelDc. When it has gone from the
    // disk, the loaded bitmap is drawn below instead.
    if (pic->flag == SKIN_FLAG_PAINT_FILE && SkinFilePath(pic->name, file, sizeof(file)) &&
        GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES) {
        BmpPaintFile(SkinSurface(), file, x, y, w, h, 0);
        return;
    }
    if (!memDc || !pic->bitmap)
        return;
    // A 30-pixel picture in a 40-pixel button starts 5 pixels in. In a button smaller than the
    // picture the offset is 0 and the picture is cut at the button's size.
    const int dx = w > pic->width ? (w - pic->width) / 2 : 0;
    const int dy = h > pic->height ? (h - pic->height) / 2 : 0;
    HGDIOBJ old = SelectObject(memDc, pic->bitmap);
    BitBlt(panelDc, x + dx, y + dy, w < pic->width ? w : pic->width, h < pic->height ? h : pic->height, memDc,
           0, 0, SRCCOPY);
    SelectObject(memDc, old);
}

void SkinButtonsPaint(HDC panelDc, const SKINBUTTON* buttons, int count, const RECT* rect)
{
    HDC mem = CreateCompatibleDC(panelDc);
    for (int i = 0; i < count; i++) {
        if (SkinButtonInRect(&buttons[i], rect))
            SkinButtonPaint(panelDc, mem, &buttons[i]);
    }
    if (mem)
        DeleteDC(mem);
}

void SkinButtonSet(SKINBUTTON* button, int on)
{
    if (!button)
        return;
    // Reduced to 0 or 1 because the painting compares the state with 1. It is stored before the
    // window is looked up, so without a surface the new state still shows at the next paint.
    button->state = on ? 1 : 0;
    HWND window = SkinSurface();
    if (!window)
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    HDC mem = CreateCompatibleDC(dc);
    SkinButtonPaint(dc, mem, button);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(window, dc);
}

void SkinButtonToggle(SKINBUTTON* button)
{
    if (button)
        SkinButtonSet(button, !button->state);
}
