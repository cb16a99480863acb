/*
 * Supplies the two concrete capture graphs, one for the encoder card and one for the USB device.
 * Each picks its row from its own table of graph kinds and leaves the building, multiplexer
 * settings and teardown to FilterGraphBase. Property pages go through a table that maps a page
 * kind to a filter slot.
 */
#include "capgraph/filtergraph.h"

#include <strmif.h>

namespace
{

// A page kind's object: the filter of the slot, or the interface of it the page kind asks for.
struct PageKindRow {
    int pageKind;
    GraphFilterSlot slot;
    const IID* iid; // null: the filter itself
};

const PageKindRow kPciPageKinds[] = {
    {2, GF_CAPTURE, nullptr},
    {3, GF_CROSSBAR, &IID_IAMCrossbar},
    {4, GF_TUNER, &IID_IAMTVTuner},
    {5, GF_TVAUDIO, nullptr},
};
const PageKindRow kUsbPageKinds[] = {
    {2, GF_USB_SOURCE, nullptr},
};

// Returns 1 once the kind is in the table, even if the filter is absent or lacks the interface and
// no page appears; 0 means an unknown kind. The result of show is dropped.
int ShowPageKind(const PageKindRow* rows, int count, int pageKind, FilterGraphBase* graph, HWND owner,
                 int (*show)(IUnknown*, HWND))
{
    for (int i = 0; i < count; i++) {
        if (rows[i].pageKind != pageKind)
            continue;
        IBaseFilter* filter = graph->Filter(rows[i].slot);
        if (!filter)
            return 1;
        IUnknown* object = nullptr;
        if (rows[i].iid) {
            // Every COM interface begins with the methods of IUnknown, so the requested interface
            // can be held and released through this pointer.
            if (FAILED(filter->QueryInterface(*rows[i].iid, (void**)&object)))
                object = nullptr;
        } else {
            filter->QueryInterface(IID_IUnknown, (void**)&object);
        }
        if (object) {
            show(object, owner);
            object->Release();
        }
        return 1;
    }
    return 0;
}

} // namespace

// ---- the encoder card ----

PciCaptureGraph::PciCaptureGraph() = default;

PciCaptureGraph::~PciCaptureGraph()
{
    // The derived destructor has to do this itself: once the base destructor runs, the virtual
    // call no longer reaches this class.
    Teardown();
}

int PciCaptureGraph::Build(int kind, const BUILD_PARAMS* params)
{
    // An unknown kind returns before BuildRow, so the graph already built stays untouched.
    const GraphKindRow* row = FindGraphKind(kPciGraphKinds, kPciGraphKindCount, kind);
    if (!row)
        return 0;
    // A kind without filters passes a null row, which makes BuildRow create an empty graph and
    // record kind as given.
    return BuildRow(kind, row->filterCount ? row : nullptr, params);
}

int PciCaptureGraph::SetMuxParams(int settingsKind, const MUX_SETTINGS* settings)
{
    if (settingsKind != 1)
        return 0;
    return SetMuxParamsOn(filters_[GF_MUX], settings);
}

int PciCaptureGraph::ShowPropertyPage(int pageKind, HWND owner)
{
    return ShowPageKind(kPciPageKinds, ARRAYSIZE(kPciPageKinds), pageKind, this, owner, ShowPagesOf);
}

void PciCaptureGraph::Teardown()
{
    TeardownGraph();
}

// ---- the USB capture device ----

UsbCaptureGraph::UsbCaptureGraph() = default;

UsbCaptureGraph::~UsbCaptureGraph()
{
    Teardown();
}

int UsbCaptureGraph::Build(int kind, const BUILD_PARAMS* params)
{
    const GraphKindRow* row = FindGraphKind(kUsbGraphKinds, kUsbGraphKindCount, kind);
    if (!row)
        return 0;
    return BuildRow(kind, row, params);
}

int UsbCaptureGraph::SetMuxParams(int settingsKind, const MUX_SETTINGS* settings)
{
    if (settingsKind != 1)
        return 0;
    return SetMuxParamsOn(filters_[GF_MUX], settings);
}

int UsbCaptureGraph::ShowPropertyPage(int pageKind, HWND owner)
{
    return ShowPageKind(kUsbPageKinds, ARRAYSIZE(kUsbPageKinds), pageKind, this, owner, ShowPagesOf);
}

void UsbCaptureGraph::Teardown()
{
    TeardownGraph();
}
