/*
 * Reads the logo switch and the start drive from the command line and fills the shared open-file
 * structure. AppFileDialogInit gets its start directory through AppCmdLineDrive, and the structure
 * then points into the shared ofn buffers, so these must outlive its use.
 */
#include "entry.h"

#include "appstate.h"

#include <ctype.h>
#include <string.h>

int AppCmdLineNoLogo(const char* cmdLine)
{
    if (!cmdLine)
        return 0;
    // Only these three spellings count, anywhere in the line: "Nologo" gives 0.
    return strstr(cmdLine, "NOLOGO") || strstr(cmdLine, "nologo") || strstr(cmdLine, "NoLogo") ? 1 : 0;
}

void AppCmdLineDrive(const char* cmdLine, char* root)
{
    char drive = 'C';
    // Testing cmdLine[0] first keeps the read of cmdLine[1] inside the string: "d:\x" gives "D:",
    // an empty line "C:".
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
    AppCmdLineDrive(cmdLine, ofnInitialDir);
    memset(&ofnFile, 0, sizeof(ofnFile));
    ofnFileName[0] = 0;
    ofnCustomFilter[0] = 0;
    ofnFile.lStructSize = sizeof(ofnFile);
    ofnFile.hwndOwner = owner;
    ofnFile.lpstrFilter = kFileFilters;
    ofnFile.lpstrCustomFilter = ofnCustomFilter;
    ofnFile.nMaxCustFilter = OFN_CUSTOM_FILTER_SIZE;
    // The index counts from 1, so the "Config File" pair is preselected.
    ofnFile.nFilterIndex = 1;
    ofnFile.lpstrFile = ofnFileName;
    ofnFile.nMaxFile = OFN_FILE_SIZE;
    ofnFile.lpstrInitialDir = ofnInitialDir;
    ofnFile.lpstrTitle = "Open file";
    ofnFile.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
}
