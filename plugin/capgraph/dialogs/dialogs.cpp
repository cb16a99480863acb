/*
 * Runs two modal dialogs and one system property frame for the capture plugin. The capture dialog
 * lists the pages its context flags as present and remembers a list position, which
 * OpenPropertyPage turns back into a page by walking the same flags. The encoder dialog reads a
 * folder and a current name from the registry, offers the folder's .par files and writes the
 * choice back on OK. Both dialogs keep their state on the stack of the function that opens them
 * and reach it through DWLP_USER.
 */
#include "capgraph/dialogs.h"

#include "capgraph/filtergraph.h"
#include "capgraph/registrykey.h"
#include "capgraph/resource.h"

#include <ocidl.h>
#include <olectl.h>
#include <string.h>

#include <string>

namespace
{

const GUID kClsidAudioEncoder = {0x1dc68880, 0x46f1, 0x11d4, {0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03}};

// The page kind of the graph object that an entry of the table opens (0: none).
struct PageEntryRow {
    int entry;
    int pageKind;
};
// The kinds must be ones the graph's ShowPropertyPage knows. PROPERTY_PAGE_MPEG_SETTINGS needs no
// row, because OpenPropertyPage handles it before it searches here.
const PageEntryRow kPageEntries[] = {
    {PROPERTY_PAGE_CAPTURE_FILTER, 2},
    {PROPERTY_PAGE_CROSSBAR, 3},
    {PROPERTY_PAGE_TV_TUNER, 4},
};

// ---- "Capture Properties" ----

struct CaptureDialogState {
    const PropertyPageContext* context;
    // Counts the entries shown in the list, not the indexes of context->pages; the two differ as
    // soon as one flag is clear.
    int position;
};

INT_PTR CALLBACK CapturePropertiesProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG stores the pointer, so a message that arrives before that finds no
    // state and must not use it.
    CaptureDialogState* state = (CaptureDialogState*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        state = (CaptureDialogState*)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
        CentreOverOwner(dialog);
        HWND list = GetDlgItem(dialog, IDC_PROPERTY_LIST);
        for (int n = 0; n < PROPERTY_PAGE_ENTRIES; n++) {
            if (!state->context->pages[n])
                continue;
            char text[64];
            // A name that cannot be loaded still adds an empty line. Leaving the line out would
            // shift every later position against the flags that OpenPropertyPage counts.
            if (!LoadStringA(state->context->resources, IDS_PROPERTY_PAGE_FIRST + n, text, sizeof(text)))
                text[0] = 0;
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)text);
        }
        SendMessageA(list, CB_SETCURSEL, 0, 0);
        state->position = 0;
        return TRUE;
    }
    case WM_COMMAND:
        if (!state)
            break;
        switch (LOWORD(wParam)) {
        case IDC_PROPERTY_LIST:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                LRESULT sel = SendDlgItemMessageA(dialog, IDC_PROPERTY_LIST, CB_GETCURSEL, 0, 0);
                if (sel != CB_ERR)
                    state->position = (int)sel;
            }
            return TRUE;
        case IDC_PROPERTY_OPEN:
            OpenPropertyPage(state->context, dialog, state->position);
            SetFocus(dialog);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// ---- "Encode Parameters" ----

struct ParameterDialogState {
    int position; // -1: nothing chosen
};

// Both strings come back empty when the key or a value cannot be read, since GetString empties its
// buffer before it opens the key.
void ReadEncoderKey(std::string* folder, std::string* parFileName)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, CAPGRAPH_ENCODER_KEY);
    char text[MAX_PATH];
    key.GetString("ParameterPath", text, sizeof(text));
    *folder = text;
    key.GetString("ParFileName", text, sizeof(text));
    *parFileName = text;
}

void FillParameterList(HWND dialog, ParameterDialogState* state)
{
    std::string folder, current;
    ReadEncoderKey(&folder, &current);
    std::string pattern = folder;
    // Adds the backslash just where the folder lacks one: both "C:\enc" and "C:\enc\" search
    // "C:\enc\*.par".
    pattern += (!folder.empty() && folder.back() == '\\') ? "*.par" : "\\*.par";
    HWND combo = GetDlgItem(dialog, IDC_PARAMETER_COMBO);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while loop, continue jumps to the condition, so a skipped entry still moves
            // the search on through FindNextFileA.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // The working copy the TV application writes is never offered.
            if (found.cFileName[0] == '.' || strcmp(found.cFileName, "current.par") == 0)
                continue;
            SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    state->position = -1;
    std::string wanted = current + ".par";
    // CB_FINDSTRING compares the start of each entry and ignores case; -1 begins at the top. With
    // the current name "movie" it looks for "movie.par". If nothing fits, position stays -1 and OK
    // writes nothing unless the user picks an entry.
    LRESULT at = SendMessageA(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)wanted.c_str());
    if (at != CB_ERR) {
        SendMessageA(combo, CB_SETCURSEL, at, 0);
        state->position = (int)at;
    }
}

void WriteChosenParameters(HWND dialog, const ParameterDialogState* state)
{
    // Nothing chosen (an empty list, or no entry of the current name): the registry stays as it is.
    if (state->position < 0)
        return;
    HWND combo = GetDlgItem(dialog, IDC_PARAMETER_COMBO);
    LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, state->position, 0);
    if (len == CB_ERR || len <= 0)
        return;
    // The length leaves out the terminating zero that CB_GETLBTEXT also writes, hence the extra
    // character; the resize below cuts it off again.
    std::string text((size_t)len + 1, '\0');
    if (SendMessageA(combo, CB_GETLBTEXT, state->position, (LPARAM)&text[0]) == CB_ERR)
        return;
    text.resize(strlen(text.c_str()));
    // Cuts at the last dot only: "film.high.par" gives "film.high", and a name without a dot is
    // kept whole.
    std::string name = text.substr(0, text.rfind('.') == std::string::npos ? text.size() : text.rfind('.'));
    if (name.empty())
        return;
    std::string folder, current;
    ReadEncoderKey(&folder, &current);
    CRegistryKey key(HKEY_LOCAL_MACHINE, CAPGRAPH_ENCODER_KEY);
    key.SetString("ParFileName", name.c_str());
    key.SetString("ParFilePath", (folder + name + ".par").c_str());
    key.SetString("HdrFilePath", (folder + name + ".hdr").c_str());
}

INT_PTR CALLBACK EncodeParametersProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ParameterDialogState* state = (ParameterDialogState*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        state = (ParameterDialogState*)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
        CentreOverOwner(dialog);
        FillParameterList(dialog, state);
        return TRUE;
    case WM_COMMAND:
        if (!state)
            break;
        switch (LOWORD(wParam)) {
        case IDC_PARAMETER_COMBO:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                LRESULT sel = SendDlgItemMessageA(dialog, IDC_PARAMETER_COMBO, CB_GETCURSEL, 0, 0);
                if (sel != CB_ERR)
                    state->position = (int)sel;
            }
            return TRUE;
        case IDOK:
            // The registry is written here alone, so changing the selection and then cancelling
            // leaves it as it was.
            WriteChosenParameters(dialog, state);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

// Centres the window over its owner, or over the desktop if it has none. For an owner from 100 to
// 500 and a window 300 wide, x is 100 + (400 - 300) / 2 = 150.
void CentreOverOwner(HWND window)
{
    HWND owner = GetWindow(window, GW_OWNER);
    RECT area, rc;
    GetWindowRect(owner ? owner : GetDesktopWindow(), &area);
    GetWindowRect(window, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // The right and bottom edges are corrected first and the left and top last, so a window larger
    // than the screen keeps its top left corner visible.
    if (x + w > screenW)
        x = screenW - w;
    if (y + h > screenH)
        y = screenH - h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Finds the page by counting set flags up to position. With flags 1, 0, 1, 1, position 1 is entry
// 2, because entry 1 is not counted. A negative position, or one past the last set flag, opens
// nothing.
void OpenPropertyPage(const PropertyPageContext* context, HWND owner, int position)
{
    if (!context || position < 0)
        return;
    int entry = -1;
    for (int n = 0, seen = 0; n < PROPERTY_PAGE_ENTRIES; n++) {
        if (!context->pages[n])
            continue;
        if (seen++ == position) {
            entry = n;
            break;
        }
    }
    if (entry < 0)
        return;
    if (!owner)
        owner = context->videoWindow;
    // This page works on the registry and not on a filter, so it opens even when the context has
    // no graph.
    if (entry == PROPERTY_PAGE_MPEG_SETTINGS) {
        ShowEncodeParameters(context->resources, owner);
        return;
    }
    for (const PageEntryRow& row : kPageEntries) {
        if (row.entry == entry && context->graph)
            context->graph->ShowPropertyPage(row.pageKind, owner);
    }
}

INT_PTR ShowCaptureProperties(const PropertyPageContext* context, HWND owner)
{
    if (!context)
        return -1;
    // The state can live on the stack because DialogBoxParamA returns only after the dialog has
    // ended. Position 0 matches the first line, which WM_INITDIALOG selects.
    CaptureDialogState state = {context, 0};
    return DialogBoxParamA(context->resources, MAKEINTRESOURCEA(IDD_CAPTURE_PROPERTY), owner,
                           CapturePropertiesProc, (LPARAM)&state);
}

INT_PTR ShowEncodeParameters(HINSTANCE resources, HWND owner)
{
    ParameterDialogState state = {-1};
    return DialogBoxParamA(resources, MAKEINTRESOURCEA(IDD_PARAMETER_DIALOG), owner, EncodeParametersProc,
                           (LPARAM)&state);
}

// Creates an encoder of its own just for the property frame, outside any graph. The frame is
// modal, so the filter is released only after the user has closed it.
void ShowAudioEncoderSettings(HWND window)
{
    IBaseFilter* encoder = nullptr;
    if (FAILED(CoCreateInstance(kClsidAudioEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                (void**)&encoder)) ||
        !encoder)
        return;
    ISpecifyPropertyPages* specify = nullptr;
    if (SUCCEEDED(encoder->QueryInterface(IID_ISpecifyPropertyPages, (void**)&specify)) && specify) {
        CAUUID pages = {0, nullptr};
        if (SUCCEEDED(specify->GetPages(&pages))) {
            if (pages.cElems > 0) {
                IUnknown* object = encoder;
                OleCreatePropertyFrame(window, 30, 30, L"", 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
            }
            // GetPages allocates the array of page ids and the caller has to free it, also when
            // the frame was not opened.
            CoTaskMemFree(pages.pElems);
        }
        specify->Release();
    }
    encoder->Release();
}
