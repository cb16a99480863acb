#include "schedule/schedfile.h"

#include "suite/log.h"

#include <stdlib.h>
#include <string.h>

namespace
{

char g_path[MAX_PATH];
SCHEDREC* g_recs;
int g_count;

const char* Path()
{
    if (!g_path[0] && !LogPathBesideExe("timerrec.BIN", g_path, sizeof(g_path)))
        g_path[0] = 0;
    return g_path;
}

// The texts of a record from the file end inside their fields, whatever the file held.
void CutTexts(SCHEDREC* rec)
{
    rec->date[SCHED_DATE_SIZE - 1] = 0;
    rec->notes[SCHED_NOTES_SIZE - 1] = 0;
}

bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
}

} // namespace

BOOL SchedFileSetPath(const char* path)
{
    if (!path || strlen(path) >= sizeof(g_path))
        return FALSE;
    strcpy(g_path, path);
    return TRUE;
}

const char* SchedFilePath()
{
    return Path();
}

void SchedFileFree()
{
    free(g_recs);
    g_recs = nullptr;
    g_count = 0;
}

const SCHEDREC* SchedFileEntries(int* count)
{
    if (count)
        *count = g_count;
    return g_recs;
}

int SchedFileLoad()
{
    SchedFileFree();
    HANDLE file = CreateFileA(Path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size;
    LONGLONG records = 0;
    if (GetFileSizeEx(file, &size))
        records = size.QuadPart / (LONGLONG)sizeof(SCHEDREC);
    if (records > SCHED_MAX_ENTRIES)
        records = SCHED_MAX_ENTRIES;
    if (records > 0)
        g_recs = static_cast<SCHEDREC*>(malloc((size_t)records * sizeof(SCHEDREC)));
    if (g_recs) {
        // Only whole records count, also when the file shrank since its size was taken.
        DWORD got = 0;
        if (!ReadFile(file, g_recs, (DWORD)records * sizeof(SCHEDREC), &got, nullptr))
            got = 0;
        g_count = (int)(got / sizeof(SCHEDREC));
        for (int i = 0; i < g_count; i++) {
            CutTexts(&g_recs[i]);
            SchedRecNormalise(&g_recs[i]);
        }
        if (!g_count)
            SchedFileFree();
    }
    CloseHandle(file);
    return g_count;
}

BOOL SchedFileWriteRecs(const SCHEDREC* recs, int count)
{
    const char* path = Path();
    char temp[MAX_PATH];
    const size_t len = strlen(path);
    if (!path[0] || len + 5 > sizeof(temp) || (count > 0 && !recs))
        return FALSE;
    // timerrec.BIN -> timerrec.TMP beside it.
    strcpy(temp, path);
    char* dot = strrchr(temp, '.');
    char* slash = strrchr(temp, '\\');
    if (dot && (!slash || dot > slash))
        strcpy(dot, ".TMP");
    else
        strcat(temp, ".TMP");

    if (count > SCHED_MAX_ENTRIES)
        count = SCHED_MAX_ENTRIES;
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    bool ok = true;
    for (int i = 0; ok && i < count; i++) {
        SCHEDREC rec = recs[i];
        rec.reserved = 0;
        rec.closeApp = rec.closeApp ? 1 : 0;
        rec.shutdown = rec.shutdown ? 1 : 0;
        rec.record = rec.record ? 1 : 0;
        rec.enabled = rec.enabled ? 1 : 0;
        rec.minutes = SchedMinutesNonNegative(rec.minutes);
        CutTexts(&rec);
        ok = WriteAll(file, &rec, sizeof(rec));
    }
    ok = CloseHandle(file) && ok;
    if (ok)
        ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileA(temp);
    return ok ? TRUE : FALSE;
}
