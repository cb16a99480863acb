// A push button whose face the program draws: the object takes over a button of a dialog, makes it
// owner-drawn, and receives its drawing requests (which the system sends to the dialog) in DrawItem.
#pragma once

#include "mfc/wnd.h"

class COwnerDrawButton : public CWnd
{
  public:
    // Takes over the dialog's button of that id and gives it the owner-drawn style.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  protected:
    virtual void DrawItem(const DRAWITEMSTRUCT* item) = 0;
};
