// DirectShow graph helpers: every graph of the TV programs is put together from these. Filters are added
// under a caller-chosen name and found again by exactly that name; capture devices are chosen by a
// case-insensitive part of their friendly name, pins by a case-insensitive part of their name and their
// direction. Results are 1/0 or a pointer/null; a returned filter or pin carries one reference for the
// caller. Only filter creation and device binding show a message box (caption "DirectShow Filter").
#pragma once

#include <windows.h>
#include <dshow.h>

// Creates the filter in-process by class identifier and adds it to the graph under name (at most 255
// characters). 1 when added (also under a name the graph had to alter), else 0 after the error box.
int AMwdmAddFilter(IGraphBuilder* graph, REFCLSID clsid, const char* name);

// The first device of the category whose friendly name contains namePart (ignoring case), bound as a
// filter; null when none (an empty part matches nothing). Shows nothing.
IBaseFilter* AMwdmFindDevice(REFCLSID category, const char* namePart);
// The same search; the entry the TV hardware library uses for the crossbar, tuner and TV-audio filters.
IBaseFilter* AMwdmGetDevice(REFCLSID category, const char* namePart);
// Binds the matching device and adds it to the graph under namePart itself (at most 127 characters), so
// later lookups find it by the same text. 1 when added, else 0 after the error box.
int AMwdmAddDevice(IGraphBuilder* graph, REFCLSID category, const char* namePart);

// The graph's filter of exactly this name, or null (also for a null graph).
IBaseFilter* GetFilterName(IGraphBuilder* graph, const char* name);

enum { AMWDM_PIN_INPUT = 0, AMWDM_PIN_OUTPUT = 1 };
// The filter's first pin of the direction whose name contains namePart (ignoring case), or null.
IPin* AMwdmGetPin(IBaseFilter* filter, const char* namePart, int direction);

// Connects the named output pin of one named filter to the named input pin of another with the graph's
// intelligent connect. 1 when connected, else 0 and one line in the diagnostic log.
int ConnectFilter(IGraphBuilder* graph, const char* sourceFilter, const char* sourcePin,
                  const char* targetFilter, const char* targetPin);

// Reads a GUID written as text ("{xxxxxxxx-xxxx-...}", braces and leading blanks optional, any case).
// Upper-cases the text in place. 1 and the GUID filled, or 0 and the GUID untouched.
int GuidFromText(GUID* guid, char* text);

// Asks the graph to render an output pin. A pin that is connected already counts as rendered (S_OK)
// without asking the graph, which may otherwise refuse it. Every render of the programs goes through here.
HRESULT AMwdmRenderPin(IGraphBuilder* graph, IPin* pin);

// The panel's status field (line, indent in pixels, text), set by the program that owns the panel; the
// helpers show their step names there. Null (the default) shows nothing.
typedef void (*GraphStatusFn)(int line, int indent, const char* text);
void GraphHelpSetStatusHook(GraphStatusFn show);
