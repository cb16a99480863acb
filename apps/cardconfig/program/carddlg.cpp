/*
 * Runs the utility's modal dialog and writes the model it settles on. CardDialogRun stores the
 * file path and model number in g_dlg before the window exists, and the handlers read them from
 * there. OnInit then takes one of two paths: a usable model number is written at once and the
 * dialog ends unseen, otherwise the combo box is filled and the user chooses. Both paths finish in
 * CardWriteRecord, which logs the outcome. Renew only leaves its two files in the current folder;
 * CardConfigRun moves the description file into place after the dialog has returned.
 */
#include "cardconfig.h"

#include "cardcore/cardrenew.h"
#include "cardkey/cardkey.h"
#include "suite/msgtext.h"
#include "suite/wnddir.h"

#include <vector>

namespace
{

const char kMsgCommon[] = "Dlg.Common";
const char kMsgCard[] = "cardconfig.Message";
const char kIconMain[] = "ICON_MAIN";
// The listing's one tab stop, in dialog units: past the longest value name ("%-16s"), so that the values
// line up.
const int kListTabStop = 76;

// The dialog's state: the description file, the model number still to be configured without the dialog.
struct CARD_DIALOG {
    std::string iniPath;
    int model = 0;
};
// Shared by all the handlers, so only one dialog can run at a time; CardDialogRun sets both fields
// anew for each run.
CARD_DIALOG g_dlg;

CardIni Ini()
{
    return CardIni(g_dlg.iniPath);
}

// Writes the model chosen last into the description file, which offers it first the next time.
void WriteDefault(const char* section, const char* file)
{
    WritePrivateProfileStringA(CARD_LIST_SECTION, CARD_KEY_DEFAULT, section, file);
}

// The list is cleared before the section is tested, so an empty name leaves an empty list instead
// of the previous model's values.
void ListModel(HWND dialog, const std::string& section)
{
    HWND list = GetDlgItem(dialog, IDC_CARD_VALUES);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    if (section.empty())
        return;
    for (const std::string& line : CardModelListing(CardModelRead(Ini(), section)))
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
}

// Takes the name from the combo box's own text, so it is empty once ClearLists has run; a name
// longer than CARD_TEXT_CHARS_RENEW is cut.
std::string SelectedModel(HWND dialog)
{
    char name[CARD_TEXT_CHARS_RENEW + 1] = "";
    GetDlgItemTextA(dialog, IDC_CARD_MODEL, name, sizeof(name));
    return name;
}

void ClearLists(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_CARD_MODEL, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dialog, IDC_CARD_VALUES, LB_RESETCONTENT, 0, 0);
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    // CREATE_ALWAYS empties a file left by an earlier run, so a shorter text leaves no old tail
    // behind.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr);
    CloseHandle(file);
    // WriteFile can succeed with fewer bytes than asked for, so the count is compared as well.
    return ok && written == text.size();
}

// "&ReNew": the description file rewritten in the clean layout beside the program, with the registry script
// of its default model. The rewritten file takes the description file's place when the utility ends.
void Renew(HWND dialog)
{
    HCURSOR old = SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
    const CardIni ini = Ini();
    // The callback shows each section in the title bar as progress while the message loop stands
    // still; the title is put back at the end.
    const std::vector<std::string> lines =
        CardRenewLines(ini, [dialog](const std::string& section) { SetWindowTextA(dialog, section.c_str()); });
    const std::string renew = std::string(".\\") + CARD_RENEW_NAME;
    // A failure is only logged, and the script below is still tried.
    if (!WriteTextFile(renew, CardJoinLines(lines, "\r\n")))
        CardLogf("%s cannot be written", CARD_RENEW_NAME);
    const std::string script = CardScriptName(CARD_RENEW_NAME);
    if (!WriteTextFile(".\\" + script, CardJoinLines(CardScriptLines(ini), "\r\n")))
        CardLogf("%s cannot be written", script.c_str());
    SetCursor(old ? old : LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    SetWindowTextA(dialog, CARD_TITLE);
}

// Preselects the model named by the default key. When that key is missing or names a model not in
// the list, index 0 is taken, the first in the combo box's order.
void FillModels(HWND dialog, const std::vector<CARD_LIST_ENTRY>& models)
{
    HWND combo = GetDlgItem(dialog, IDC_CARD_MODEL);
    for (const CARD_LIST_ENTRY& m : models)
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)m.section.c_str());
    const CardIni ini = Ini();
    LRESULT selected = 0;
    std::string chosen;
    if (ini.Value(CARD_LIST_SECTION, CARD_KEY_DEFAULT, nullptr)) {
        chosen = ini.Text(CARD_LIST_SECTION, CARD_KEY_DEFAULT);
        selected = SendMessageA(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)chosen.c_str());
        if (selected == CB_ERR)
            selected = 0;
    }
    SendMessageA(combo, CB_SETCURSEL, (WPARAM)selected, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the values of the preselected model must be listed
    // here.
    ListModel(dialog, SelectedModel(dialog));
}

// Prepares the dialog, or configures a numbered model and ends it. It returns FALSE on both paths:
// TRUE would let the dialog manager set the focus itself and undo the SetFocus on OK.
BOOL OnInit(HWND dialog)
{
    MsgSetDlgItemText(dialog, kMsgCommon, IDOK, "OK");
    MsgSetDlgItemText(dialog, kMsgCommon, IDCANCEL, "Cancel");
    MsgSetWindowText(dialog, kMsgCard, "TV Card Model Configuration");
    MsgSetDlgItemText(dialog, kMsgCard, IDC_CARD_MODEL_LABEL, "Model");
    MsgSetDlgItemText(dialog, kMsgCard, IDC_CARD_FUNCTION_LABEL, "Function");
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), kIconMain);
    // This changes the icon for the whole window class, which is why the dialog needs a class of
    // its own.
    if (icon)
        SetClassLongPtrA(dialog, GCLP_HICON, (LONG_PTR)icon);
    // AlreadyRunning in a second instance looks for this entry; CardConfigRun clears it after the
    // dialog.
    WndDirWrite(WNDDIR_VFW, CARD_WINDOW_KEY, dialog);
    SendDlgItemMessageA(dialog, IDC_CARD_VALUES, LB_SETTABSTOPS, 1, (LPARAM)&kListTabStop);

    const CardIni ini = Ini();
    // A number from the command line wins; the file's DefExec value counts only when none was
    // given.
    if (!g_dlg.model)
        g_dlg.model = ini.Int(CARD_LIST_SECTION, CARD_KEY_DEFEXEC, 0);
    const std::vector<CARD_LIST_ENTRY> models = CardModelList(ini, CARD_LIST_OFFERED);
    if (!models.empty()) {
        // A model given by number is configured at once, without the dialog ever being shown.
        const std::string key = CardListKey(g_dlg.model);
        // The number is looked up as a list key, not in models: 9 becomes "09", and if that key
        // exists its section is used even when the model is not among those offered. A negative
        // number or one without a key falls through to the visible dialog.
        if (g_dlg.model > 0 && ini.Value(CARD_LIST_SECTION, key.c_str(), nullptr)) {
            const std::string section = ini.Text(CARD_LIST_SECTION, key.c_str());
            CardLogf("model %d: %s", g_dlg.model, section.c_str());
            WriteDefault(section.c_str(), g_dlg.iniPath.c_str());
            CardWriteRecord(CardModelRead(ini, section));
            // Ending the dialog while it is still being initialised means it is never displayed.
            EndDialog(dialog, CARD_DLG_OK);
            return FALSE;
        }
        g_dlg.model = 0;
        FillModels(dialog, models);
    }
    SetFocus(GetDlgItem(dialog, IDOK));
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return FALSE;
}

void OnOk(HWND dialog)
{
    // Must be read before ClearLists, which empties the combo box the name comes from. With no
    // name nothing is written, yet the dialog still ends with CARD_DLG_OK.
    const std::string section = SelectedModel(dialog);
    ClearLists(dialog);
    if (!section.empty()) {
        CardLogf("chosen: %s", section.c_str());
        WriteDefault(section.c_str(), g_dlg.iniPath.c_str());
        WriteDefault(section.c_str(), CARD_SETTINGS_INI);
        CardWriteRecord(CardModelRead(Ini(), section));
    }
    EndDialog(dialog, CARD_DLG_OK);
}

// Returns TRUE for what it handled and FALSE to leave the rest to DefDlgProc. Escape and the close
// box also arrive here as IDCANCEL.
INT_PTR CALLBACK CardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInit(dialog);
    case WM_SETFOCUS:
        SetFocus(GetDlgItem(dialog, IDOK));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CARD_MODEL:
            // The combo box's other notifications, such as opening its list, are swallowed without
            // effect.
            if (HIWORD(wParam) == CBN_SELCHANGE)
                ListModel(dialog, SelectedModel(dialog));
            return TRUE;
        case IDOK:
            OnOk(dialog);
            return TRUE;
        case IDCANCEL:
            ClearLists(dialog);
            EndDialog(dialog, CARD_DLG_CANCEL);
            return TRUE;
        case IDC_CARD_RENEW:
            Renew(dialog);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

// Returns nothing, so callers end the dialog the same way whether or not the record was written;
// the log is the only trace of a failure.
void CardWriteRecord(const CARD_MODEL& model)
{
    switch (CardRecordWrite(model, CARD_SETTINGS_INI)) {
    case CARD_WRITTEN:
        CardLogf("card key written: HKLM\\%s", model.text[CARD_HKEY].c_str());
        break;
    case CARD_NO_HKEY:
        CardLogf("[%s] names no card key: nothing written", model.section.c_str());
        break;
    case CARD_HKEY_TOO_LONG:
        // Cut to its length the path would name another key.
        CardLogf("[%s] HKey is longer than %d characters: nothing written", model.section.c_str(),
                 (int)CARD_TEXT_CHARS);
        break;
    case CARD_KEY_FAILED:
        CardLogf("HKLM\\%s: a value could not be written", model.text[CARD_HKEY].c_str());
        break;
    }
}

INT_PTR CardDialogRun(HINSTANCE instance, const std::string& iniPath, int model)
{
    g_dlg.iniPath = iniPath;
    g_dlg.model = model;
    WNDCLASSA wc = {};
    // Registers the class only when this instance has not done so yet, so a further call does not
    // register it twice.
    if (!GetClassInfoA(instance, CARDCONFIG_CLASS, &wc)) {
        // A private dialog class must use DefDlgProc and reserve DLGWINDOWEXTRA bytes, where the
        // dialog manager keeps its own data.
        wc.lpfnWndProc = DefDlgProcA;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = CARDCONFIG_CLASS;
        RegisterClassA(&wc);
    }
    return DialogBoxParamA(instance, CARDCONFIG_DIALOG, nullptr, CardDialogProc, 0);
}
