// Dialog 102: one hover button per editor, enabled for the editors that are installed.
#pragma once

#include "editlaunch.h"
#include "hoverbtn.h"

#include "mfc/dialog.h"

class CEditLaunchDlg : public CDialog
{
  public:
    CEditLaunchDlg() : CDialog(IDD_EDITLAUNCH) {}

  protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    CHoverButton buttons_[EDITOR_COUNT];
};
