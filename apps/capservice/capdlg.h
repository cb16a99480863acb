// Dialog 102: Start and Stop buttons, About, and the check box that starts the service at every system start.
#pragma once

#include "capservice.h"

#include "mfc/dialog.h"

class CCapServiceDlg : public CDialog
{
  public:
    CCapServiceDlg() : CDialog(IDD_CAPSERVICE) {}

  protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnSysCommand(UINT id, LPARAM lParam) override;
    BOOL OnPaint() override;

  private:
    void OnStart();
    void OnStop();
    void OnAutoStart();
    void ShowAbout();

    CCaptureService service_;
    HICON icon_ = nullptr;
};
