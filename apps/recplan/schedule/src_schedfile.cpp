/*
 * Reads and writes the schedule as a plain run of SCHEDREC records with no header, so the file
 * size alone gives the entry count. SchedFileLoad replaces the one heap block held here and
 * SchedFileEntries lends it out. SchedFileWriteRecs saves the caller's array and leaves that block
 * alone, so saved changes show in SchedFileEntries only after another load.
 */
#include "schedule/schedfile.h"

#include "suite/filesave.h"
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

} // namespace

// An empty path is accepted and brings the default beside the program back at the next use.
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

// The pointer dies with the next SchedFileLoad or SchedFileFree, and is null with a count of 0
// when nothing is loaded.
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
    // Sizes from 4 GB on count as large enough for the whole schedule.
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    DWORD records = 0;
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides; a
    // failure leaves 0 records.
    if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
        records = high ? (DWORD)SCHED_MAX_ENTRIES : low / (DWORD)sizeof(SCHEDREC);
    if (records > SCHED_MAX_ENTRIES)
        records = SCHED_MAX_ENTRIES;
    if (records > 0)
        g_recs = static_cast<SCHEDREC*>(malloc(records * sizeof(SCHEDREC)));
    if (g_recs) {
        // Only whole records count, also when the file shrank since its size was taken.
        DWORD got = 0;
        if (!ReadFile(file, g_recs, records * sizeof(SCHEDREC), &got, nullptr))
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
    // The 5 are ".TMP" and its terminator: a path of 255 characters just fits the 260 bytes.
    if (!path[0] || strlen(path) + 5 > sizeof(temp) || (count > 0 && !recs))
        return FALSE;
    // timerrec.BIN -> timerrec.TMP beside it.
    strcpy(temp, path);
    char* dot = strrchr(temp, '.');
    char* slash = strrchr(temp, '\\');
    // A dot in a folder name is no extension: C:\a.b\rec becomes C:\a.b\rec.TMP.
    if (dot && (!slash || dot > slash))
        strcpy(dot, ".TMP");
    else
        strcat(temp, ".TMP");

    if (count < 0)
        count = 0;
    if (count > SCHED_MAX_ENTRIES)
        count = SCHED_MAX_ENTRIES;
    // malloc(0) may return null, which would make saving an empty schedule look like a lack of
    // memory.
    SCHEDREC* out = static_cast<SCHEDREC*>(malloc(count ? count * sizeof(SCHEDREC) : 1));
    if (!out)
        return FALSE;
    for (int i = 0; i < count; i++) {
        SCHEDREC& rec = out[i];
        rec = recs[i];
        rec.reserved = 0;
        rec.closeApp = rec.closeApp ? 1 : 0;
        rec.shutdown = rec.shutdown ? 1 : 0;
        rec.record = rec.record ? 1 : 0;
        rec.enabled = rec.enabled ? 1 : 0;
        // A negative length wraps within a day: -30 is stored as 1410.
        rec.minutes = SchedMinutesNonNegative(rec.minutes);
        CutTexts(&rec);
    }
    const BOOL ok = FileSaveWhole(path, temp, out, (DWORD)(count * sizeof(SCHEDREC)));
    free(out);
    return ok;
}
