// The TV hardware library's lifetime: the attach and detach steps that the shared library's entry runs, and
// that tvmain, which links the library, runs from its start-up and shutdown.
#pragma once

#include <windows.h>

// Which entry runs the attach and detach steps. The shared library's entry does more than tvmain's start-up
// and shutdown: it switches the system restore monitor off, marks the driver as not yet loaded for the
// other programs until its own load ends, counts attaches, closes the outside remote receiver's window and
// removes the channel-information files when no TV program shows video.
enum TvAttachKind {
    TV_ATTACH_LIBRARY, // tunerhw.dll loaded by tvremote, trayagent or an outside program
    TV_ATTACH_TVMAIN,  // the library linked into tvmain
};
// When the detach steps run. FreeLibrary (and tvmain's shutdown) release the back-end: its last bus writes
// switch the card's sound off, and its COM objects are released. At process exit (the library entry's
// reserved argument is not null) only the INI, log and flag steps run: under the loader lock nothing may
// wait for the capture driver or for COM, whose modules and threads may already be gone.
enum TvDetachWhen {
    TV_DETACH_RELEASE,
    TV_DETACH_PROCESS_EXIT,
};
// The attach and detach steps; attach always succeeds (1).
int TVwdmProcessAttach(HINSTANCE module, TvAttachKind kind);
void TVwdmProcessDetach(TvAttachKind kind, TvDetachWhen when);

// tvmain's forwarding entries: the library file name is ignored by the linked library, which always
// attaches (1).
int TVwdmAttach(const char* libraryFile);
void TVwdmDetach();
