// A flat push button that lights up under the mouse: owner-drawn into an off-screen bitmap, with a raised
// edge while hovered and a sunken one while pressed.
#pragma once

#include "mfc/ownerbutton.h"

class CHoverButton : public COwnerDrawButton
{
  public:
    CHoverButton();

    // The settings a button is created with; the editor buttons keep them.
    struct OPTIONS {
        bool flat = true;
        bool drawBorder = true;
        bool drawText = true;
        bool transparent = false;   // the parent's background under the button instead of the face colour
        bool focusWhenFlat = false; // a flat button shows the focus rectangle too
    };
    void SetOptions(const OPTIONS& options) { options_ = options; }
    void SetColours(COLORREF face, COLORREF text, COLORREF hoverFace, COLORREF hoverText);
    void SetIcon(HICON icon) { icon_ = icon; }
    bool Hovered() const { return hovered_; }

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(const DRAWITEMSTRUCT* item) override;

  private:
    void OnMouseMove(WPARAM keys, LPARAM position);
    void ClearHover(bool releaseCapture);
    void PaintBackground(HDC dc, const RECT& area, COLORREF face);
    void PaintEdge(HDC dc, const RECT& area, bool pressed);
    void PaintContent(HDC dc, RECT area, bool pressed, bool disabled, COLORREF text);

    OPTIONS options_;
    COLORREF face_, text_, hoverFace_, hoverText_;
    HICON icon_ = nullptr;
    bool hovered_ = false;
};
