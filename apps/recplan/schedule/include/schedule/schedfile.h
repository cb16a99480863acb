// The schedule file timerrec.BIN in the scheduler's folder: a plain array of 256-byte SCHEDREC records with
// no header. The running scheduler keeps one copy of it in memory and reloads it after every edit; the
// schedule dialog is the only writer.
#pragma once

#include "schedule/schedrec.h"

#include <windows.h>

// The file the schedule lives in. By default "timerrec.BIN" beside the running program; the scheduler names
// its folder at start. FALSE when the path does not fit.
BOOL SchedFileSetPath(const char* path);
const char* SchedFilePath();

// Frees the schedule in memory, then reads the file: its size divided by 256, at most 400 entries; a trailing
// part shorter than a record is ignored. A missing or unreadable file is an empty schedule. Each record's
// date and notes are cut to their fields and alarm entries normalised (SchedRecNormalise). Returns the count.
int SchedFileLoad();
// Frees the schedule in memory; the count becomes 0.
void SchedFileFree();
// The schedule in memory, in file order; null with a count of 0 when it is empty.
const SCHEDREC* SchedFileEntries(int* count);

// Writes the entries (at most 400) as the new file. The records are written through a temporary file that
// replaces the old one only when it is complete, so a failed write keeps the schedule that was there. Flags
// are stored as 0 or 1, the reserved field as 0, a negative length brought into 0..1439. FALSE when the file
// could not be written.
BOOL SchedFileWriteRecs(const SCHEDREC* recs, int count);
