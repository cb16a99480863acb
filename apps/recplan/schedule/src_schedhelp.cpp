#include "schedule/schedhelp.h"

#include "suite/log.h"
#include "suite/msgtext.h"

#include <stdio.h>
#include <string.h>

namespace
{

// The scheduler reads its texts from the file in its own folder (its current folder) and nowhere else.
const char kMsgFile[] = ".\\MVNTVMSG.INI";
const char kLabelSection[] = "recplan.Message";

// [section] key of the message file, "" when it has none.
const char* MsgText(const char* section, const char* key)
{
    char* text = MsgTextBuffer();
    GetPrivateProfileStringA(section, key, "", text, MSG_TEXT_SIZE, kMsgFile);
    return text;
}

// The log's numbering restarts after this line; the file stays.
const int kLogLastLine = 2000;
char g_logPath[MAX_PATH];
int g_logLine;

} // namespace

void SchedDlgItemMsgText(HWND dialog, const char* section, int controlId, const char* key)
{
    const char* text = MsgText(section, key);
    if (text[0])
        SetDlgItemTextA(dialog, controlId, text);
}

void SchedWindowMsgText(HWND window, const char* section, const char* key)
{
    const char* text = MsgText(section, key);
    if (text[0])
        SetWindowTextA(window, text);
}

void SchedMsgLabel(const char* key, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (!key)
        return;
    const char* text = MsgText(kLabelSection, key);
    lstrcpynA(buffer, text[0] ? text : key, size);
}

LONGLONG SchedDiskFreeKB(const char* path)
{
    char root[MAX_PATH];
    const char* query = nullptr;
    if (path && path[0] && path[1] == ':') {
        snprintf(root, sizeof(root), "%c:\\", path[0]);
        query = root;
    } else if (path && path[0] == '\\' && path[1] == '\\') {
        // \\server\share\ : the root ends after the share name.
        const char* server = path + 2;
        const char* share = strchr(server, '\\');
        if (!share || share == server)
            return -1;
        const char* end = strchr(share + 1, '\\');
        const size_t len = end ? (size_t)(end - path) : strlen(path);
        if (len == (size_t)(share + 1 - path) || len + 2 > sizeof(root))
            return -1;
        memcpy(root, path, len);
        root[len] = '\\';
        root[len + 1] = 0;
        query = root;
    }

    // Present on every system since the later Windows 95 releases; looked up so the program still runs
    // on the first one.
    typedef BOOL(WINAPI * FREEEX)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FREEEX freeEx = kernel ? (FREEEX)(void*)GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
    if (freeEx) {
        ULARGE_INTEGER available, total, free;
        if (!freeEx(query, &available, &total, &free))
            return -1;
        return (LONGLONG)(free.QuadPart / 1024);
    }
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!GetDiskFreeSpaceA(query, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return -1;
    return (LONGLONG)sectorsPerCluster * bytesPerSector * freeClusters / 1024;
}

void SchedDiskFreeText(char drive, LONGLONG freeKB, char* text, int size)
{
    if (!text || size <= 0)
        return;
    snprintf(text, size, "%c: %lld MB", drive, freeKB > 0 ? freeKB / 1024 : 0LL);
}

void SchedLogWrite(const char* text)
{
    if (!g_logPath[0] && !LogPathBesideExe("recplan.INI", g_logPath, sizeof(g_logPath)))
        return;
    if (text && lstrcmpiA(text, "INIT CLEAR") == 0) {
        DeleteFileA(g_logPath);
        g_logLine = 0;
        return;
    }
    if (!LogAppendLine(g_logPath, g_logLine, text))
        return;
    if (++g_logLine > kLogLastLine)
        g_logLine = 1;
}
