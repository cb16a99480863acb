// The editor launcher: prepares the capture settings of four outside video editors so that they capture
// from the card through the suite's capture plug-in, and starts the chosen editor with the remote panel.
#pragma once

#include <windows.h>

enum {
    IDD_EDITLAUNCH = 102,
    IDI_EDITLAUNCH = 128,
    IDC_EDITOR_FIRST = 1000, // one button per editor, in the order of the editor table
    EDITOR_COUNT = 4,
    EDITOR_COPIES = 3,
};

// The App Paths entries, under HKLM.
extern const char EDITLAUNCH_APP_PATHS[];
// The suite's own entry: without it no editor is offered.
extern const char EDITLAUNCH_SUITE_ENTRY[];
// The remote panel, started after the editor (found through the current folder and the search path).
extern const char EDITLAUNCH_REMOTE_PANEL[];

// Where a prepared settings file is copied to.
enum COPY_BASE {
    COPY_NONE,
    COPY_FOLDER,      // the editor's folder + the text
    COPY_ABSOLUTE,    // the text itself
    COPY_SYSTEM_ROOT, // the SystemRoot value of Software\Microsoft\Windows\CurrentVersion + the text
};
struct EDITOR_COPY {
    COPY_BASE base;
    const char* path;
};

struct EDITOR {
    int buttonId;
    const char* appPathsEntry;  // its entry under App Paths; the Path value is the editor's folder
    const char* program;        // appended to the folder
    const char* prepared;       // the prepared settings file
    const char* onlyWithoutKey; // the copies are made only while this HKLM key cannot be opened (or null)
    EDITOR_COPY copies[EDITOR_COPIES];
};

const EDITOR& EditorAt(int index);

// Whether the suite's own App Paths entry can be opened.
BOOL EditorSuiteInstalled();
// Looks the editor up: FALSE when its App Paths entry cannot be opened; else its folder is read and kept,
// and its prepared settings file copied to each target (failures ignored).
BOOL EditorPrepare(int index);
// The folder kept for the editor ("" until looked up).
const char* EditorFolder(int index);
// The copy target from its base; FALSE when the base is empty (an empty folder or SystemRoot would name the
// root of the current drive) or the path does not fit.
BOOL EditorCopyTarget(const EDITOR_COPY& copy, const char* folder, const char* systemRoot, char* target,
                      int size);
// Starts the editor's program, then the remote panel, both shown.
void EditorLaunch(int index);
