#include "suite/msgtext.h"

#include <string.h>

static char g_msgText[MSG_TEXT_SIZE];

char* MsgTextBuffer()
{
    return g_msgText;
}

int MsgGetText(const char* section, const char* key, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!key)
        return 0;

    // The current folder's copy is asked only when it exists: a bare name would fall back to the Windows
    // folder, and an absent relative file must not shadow the installed one.
    static const char* const files[] = {".\\MVNTVMSG.INI", "MVNTVMSG.INI", "MVNTVMSG.BAK"};
    for (int i = 0; i < 3; i++) {
        if (i == 0 && GetFileAttributesA(files[0]) == INVALID_FILE_ATTRIBUTES)
            continue;
        DWORD n = GetPrivateProfileStringA(section, key, "", buffer, (DWORD)size, files[i]);
        if (n > 0 && buffer[0])
            return (int)n;
    }
    lstrcpynA(buffer, key, size);
    return 0;
}

void MsgSetDlgItemText(HWND dialog, const char* section, int controlId, const char* key)
{
    MsgGetText(section, key, g_msgText, MSG_TEXT_SIZE);
    SetDlgItemTextA(dialog, controlId, g_msgText);
}

void MsgSetWindowText(HWND window, const char* section, const char* key)
{
    MsgGetText(section, key, g_msgText, MSG_TEXT_SIZE);
    SetWindowTextA(window, g_msgText);
}

void MsgErrorBox(HWND owner, const char* key)
{
    MsgGetText("ErrorCode", key, g_msgText, MSG_TEXT_SIZE);
    MessageBoxA(owner, g_msgText, nullptr, MB_OK | MB_ICONEXCLAMATION);
}
