// The capture plug-in's own dialogs: "Capture Properties" over the property-page table of the open device,
// "Encode Parameters" that hands the chosen encoder parameter file over in the registry, and the audio
// encoder's settings. The dialog templates and texts come from the module given (capgraph_dialogs.rc).
#pragma once

#include <windows.h>

class FilterGraphBase;

enum { PROPERTY_PAGE_ENTRIES = 15 };
// Entries of the table the dialogs act on.
enum {
    PROPERTY_PAGE_CAPTURE_FILTER = 0,
    PROPERTY_PAGE_CROSSBAR = 3,
    PROPERTY_PAGE_TV_TUNER = 5,
    PROPERTY_PAGE_MPEG_SETTINGS = 10,
};

// What the property dialogs need of the capture controller: its table of offered pages, its graph object
// (may be null) and its video window (the owner when none is given).
struct PropertyPageContext {
    HINSTANCE resources;
    int pages[PROPERTY_PAGE_ENTRIES]; // non-zero: the entry is offered
    FilterGraphBase* graph;
    HWND videoWindow;
};

// The key under which the encoder parameter file is chosen.
#define CAPGRAPH_ENCODER_KEY "Software\\Quar Lon"

// Opens the page of the set entry at position (counting set entries only); nothing beyond the last.
void OpenPropertyPage(const PropertyPageContext* context, HWND owner, int position);
// "Capture Properties", modal over the owner.
INT_PTR ShowCaptureProperties(const PropertyPageContext* context, HWND owner);
// "Encode Parameters", modal over the owner. IDOK or IDCANCEL.
INT_PTR ShowEncodeParameters(HINSTANCE resources, HWND owner);
// The MPEG audio encoder's property pages in a frame at 30,30 in the window; nothing when the filter
// cannot be made or has no pages.
void ShowAudioEncoderSettings(HWND window);

// Centres the window over its owner (over the desktop without one), kept inside the screen.
void CentreOverOwner(HWND window);
