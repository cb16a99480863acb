/*
 * Reads start options from the command line and prepares the shared structure for the file open
 * dialog.
 */
#include "program/entry.h"

#include "settings/appstate.h"

#include <ctype.h>
#include <string.h>

int AppCmdLineNoLogo(const char* cmdLine)
{
    if (!cmdLine)
        return 0;
    // Matches these three spellings anywhere in the line, even inside a longer word; Nologo, for
    // example, is not found.
    return strstr(cmdLine, "NOLOGO") || strstr(cmdLine, "nologo") || strstr(cmdLine, "NoLogo") ? 1 : 0;
}

// root needs room for three characters. A line starting with d: gives D:, while a null, empty or
// quoted line falls back to C:.
void AppCmdLineDrive(const char* cmdLine, char* root)
{
    char drive = 'C';
    if (cmdLine && cmdLine[0] && cmdLine[1] == ':')
        drive = (char)toupper((unsigned char)cmdLine[0]);
    root[0] = drive;
    root[1] = ':';
    root[2] = 0;
}

// Pairs of description and pattern, ending in an empty pair.
static const char kFileFilters[] = "Config File\0***.CFG\0Batch File\0***.CMD\0Data File\0***.DAT\0"
                                   "All Files\0*.*\0";

void AppFileDialogInit(HWND owner, const char* cmdLine)
{
    // Survives the memset below, which clears just the dialog structure and not the buffers beside
    // it.
    AppCmdLineDrive(cmdLine, fileDialog.ofnInitialDir);
    memset(&fileDialog.ofnFile, 0, sizeof(fileDialog.ofnFile));
    // The dialog shows this buffer as the initial name, so it must start empty.
    fileDialog.ofnFileName[0] = 0;
    fileDialog.ofnCustomFilter[0] = 0;
    fileDialog.ofnFile.lStructSize = sizeof(fileDialog.ofnFile);
    fileDialog.ofnFile.hwndOwner = owner;
    fileDialog.ofnFile.lpstrFilter = kFileFilters;
    fileDialog.ofnFile.lpstrCustomFilter = fileDialog.ofnCustomFilter;
    fileDialog.ofnFile.nMaxCustFilter = OFN_CUSTOM_FILTER_SIZE;
    // Filter indices count from 1, so this selects the first pair.
    fileDialog.ofnFile.nFilterIndex = 1;
    fileDialog.ofnFile.lpstrFile = fileDialog.ofnFileName;
    fileDialog.ofnFile.nMaxFile = OFN_FILE_SIZE;
    fileDialog.ofnFile.lpstrInitialDir = fileDialog.ofnInitialDir;
    fileDialog.ofnFile.lpstrTitle = "Open file";
    fileDialog.ofnFile.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
}
