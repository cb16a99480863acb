// A modal dialog over the system's dialog manager: the template comes from the program's resources, and the
// dialog's messages go to virtual handlers that a program's class overrides.
#pragma once

#include "mfc/wnd.h"

class CDialog : public CWnd
{
  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog until EndDialog; its result, or -1 when the dialog could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    UINT GetTemplateId() const { return m_templateId; }

  protected:
    // The controls exist; TRUE lets the dialog manager set the focus.
    virtual BOOL OnInitDialog();
    // WM_COMMAND; the default sends IDOK to OnOK and IDCANCEL to OnCancel. TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnOK();
    virtual void OnCancel();
    // WM_SYSCOMMAND; TRUE when handled, else the system's handling follows.
    virtual BOOL OnSysCommand(UINT id, LPARAM lParam);
    // WM_PAINT; TRUE when handled, else the dialog manager paints.
    virtual BOOL OnPaint();
    // Every message, before the handlers above; the default routes them. TRUE when handled, with the
    // answer stored through SetMsgResult when the message has one.
    virtual BOOL DialogProc(UINT message, WPARAM wParam, LPARAM lParam);
    void SetMsgResult(LRESULT result);

  private:
    static INT_PTR CALLBACK StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    CWnd* m_parent;
};
