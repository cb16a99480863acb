/*
 * Builds, runs and dismantles a DirectShow graph from table rows. BuildRow clears the old graph,
 * adds the row's filters, loads the file and then makes the links in table order, noting the
 * outcome of each in links_. The filters_ slots hold one reference per filter until TeardownGraph
 * disconnects and releases them. Run, Pause and the two stop methods move state_, which decides
 * what calls are accepted.
 */
#include "capgraph/filtergraph.h"

#include "pesjoin/ipesjoin.h"

#include <ocidl.h>
#include <olectl.h>
#include <stdio.h>
#include <string.h>

namespace
{

const GUID kClsidFilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kClsidSystemDeviceEnum = {0x62be5d10, 0x60eb, 0x11d0, {0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

// ANSI text to UTF-16 in a buffer of chars characters, cut to fit.
void ToWide(const char* text, WCHAR* out, int chars)
{
    out[0] = 0;
    if (!text)
        return;
    // The text is cut as ANSI before the conversion, since MultiByteToWideChar fails outright if
    // its output does not fit.
    char cut[FilterGraphBase::kFileChars];
    lstrcpynA(cut, text, chars < (int)sizeof(cut) ? chars : (int)sizeof(cut));
    if (!MultiByteToWideChar(CP_ACP, 0, cut, -1, out, chars))
        out[0] = 0;
    out[chars - 1] = 0;
}

void Say(const char* text)
{
    fputs(text, stdout);
    fflush(stdout);
}

// Clears the pointer as well, so a second release of the same variable does nothing.
template <class T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

FilterGraphBase::FilterGraphBase()
    : state_(STATE_STOPPED), graph_(nullptr), kind_(-1), filters_(), splitterUsed_(SPLITTER_NONE), links_(),
      linkCount_(0)
{
}

FilterGraphBase::~FilterGraphBase()
{
    // Teardown is virtual and cannot reach a derived class from here: each derived destructor runs it. What
    // is left (nothing, normally) is let go the same way.
    TeardownGraph();
    state_ = STATE_NONE;
}

IGraphBuilder* FilterGraphBase::GetGraph()
{
    return graph_;
}

// Returns a new reference that the caller must release, or null without a graph.
IMediaControl* FilterGraphBase::MediaControl()
{
    IMediaControl* control = nullptr;
    if (!graph_ || FAILED(graph_->QueryInterface(IID_IMediaControl, (void**)&control)))
        return nullptr;
    return control;
}

// Accepted from stopped or paused only. The state changes only if the graph agrees, so after a
// failure it still names the earlier state and the call can be repeated.
void FilterGraphBase::Run()
{
    if (state_ != STATE_STOPPED && state_ != STATE_PAUSED)
        return;
    IMediaControl* control = MediaControl();
    if (control && SUCCEEDED(control->Run()))
        state_ = STATE_RUNNING;
    else
        Say("FILTERGRAPH: Can't play\n");
    SafeRelease(control);
}

void FilterGraphBase::Pause()
{
    if (state_ != STATE_RUNNING && state_ != STATE_STOPPED)
        return;
    IMediaControl* control = MediaControl();
    if (control && SUCCEEDED(control->Pause()))
        state_ = STATE_PAUSED;
    else
        Say("FILTERGRAPH: Can't pause\n");
    SafeRelease(control);
}

// Unlike Stop, this keeps the running or paused state when the graph refuses, so the caller can
// see the failure and try again.
void FilterGraphBase::StopChecked()
{
    if (state_ != STATE_RUNNING && state_ != STATE_PAUSED)
        return;
    IMediaControl* control = MediaControl();
    if (control && SUCCEEDED(control->Stop()))
        state_ = STATE_STOPPED;
    else
        Say("FILTERGRAPH: Can't stop\n");
    SafeRelease(control);
}

void FilterGraphBase::Stop()
{
    if (state_ != STATE_RUNNING && state_ != STATE_PAUSED)
        return;
    IMediaControl* control = MediaControl();
    if (control) {
        // The controller goes on as if stopped whatever the graph answers.
        control->Stop();
        control->Release();
    } else {
        Say("FILTERGRAPH: Can't Stop\n");
    }
    state_ = STATE_STOPPED;
}

HRESULT FilterGraphBase::AddFilterByClsid(REFCLSID clsid, const char* name)
{
    if (!graph_)
        return E_UNEXPECTED;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter);
    if (FAILED(hr))
        return hr;
    WCHAR wide[kNameChars];
    ToWide(name, wide, kNameChars);
    hr = graph_->AddFilter(filter, wide);
    // The graph holds its own reference after AddFilter, so the local one is given up whether or
    // not the call succeeded.
    filter->Release();
    // AddFilter also has success codes other than S_OK, for instance when it had to change a
    // duplicate name. They are folded into S_OK because AddCatalogueFilter compares with exactly
    // that value.
    return FAILED(hr) ? hr : S_OK;
}

// Adds the first device of the category whose friendly name contains text, with case respected:
// "Capture" fits "USB Capture 2" but "capture" does not. Returns 1 only if that device was bound
// and added.
int FilterGraphBase::AddDeviceFilter(REFCLSID category, const char* text, const char* alias)
{
    if (!graph_ || !text)
        return 0;
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(kClsidSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)&devices)))
        return 0;
    int added = 0;
    IEnumMoniker* monikers = nullptr;
    // S_FALSE: the category is empty.
    if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
        IMoniker* moniker = nullptr;
        while (!added && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            bool matches = false;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
                    char friendly[kNameChars];
                    WCHAR cut[kNameChars];
                    lstrcpynW(cut, v.bstrVal, kNameChars);
                    if (WideCharToMultiByte(CP_ACP, 0, cut, -1, friendly, sizeof(friendly), nullptr, nullptr))
                        matches = strstr(friendly, text) != nullptr;
                }
                VariantClear(&v);
                bag->Release();
            }
            if (matches) {
                IBaseFilter* filter = nullptr;
                if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&filter))) {
                    WCHAR wide[kNameChars];
                    // Without an alias the search text becomes the name in the graph, not the
                    // device's full name. AddCatalogueFilter relies on this when it looks the
                    // filter up again.
                    ToWide(alias && *alias ? alias : text, wide, kNameChars);
                    added = SUCCEEDED(graph_->AddFilter(filter, wide)) ? 1 : 0;
                    filter->Release();
                }
                // The first device whose name matches is the one: a second one is not tried.
                moniker->Release();
                break;
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return added;
}

IBaseFilter* FilterGraphBase::FindFilter(const char* name)
{
    if (!graph_ || !name)
        return nullptr;
    WCHAR wide[kNameChars];
    ToWide(name, wide, kNameChars);
    IBaseFilter* filter = nullptr;
    if (FAILED(graph_->FindFilterByName(wide, &filter)))
        return nullptr;
    return filter;
}

// Returns the first pin of the direction whose name is equal, or simply the first one if pinName
// is null; the caller releases it. before receives the number of pins of that direction passed
// over: with outputs "A", "B", "C", a search for "B" gives 1. A failed search gives the total, and
// -1 means the pins could not be listed.
IPin* FilterGraphBase::FindPin(IBaseFilter* filter, const char* pinName, PIN_DIRECTION direction, int* before)
{
    int count = -1;
    IPin* found = nullptr;
    IEnumPins* pins = nullptr;
    if (filter && SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        count = 0;
        WCHAR wide[kNameChars];
        ToWide(pinName, wide, kNameChars);
        IPin* pin = nullptr;
        while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_INFO info;
            if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                // QueryPinInfo hands out a reference to the owning filter, which would leak if it
                // were not released for each pin.
                if (info.pFilter)
                    info.pFilter->Release();
                if (info.dir == direction) {
                    if (!pinName || lstrcmpW(info.achName, wide) == 0) {
                        found = pin;
                        // Skips the Release below, so the reference passes to the caller; the loop
                        // then ends because found is set.
                        continue;
                    }
                    count++;
                }
            }
            pin->Release();
        }
        pins->Release();
    }
    if (before)
        *before = count;
    return found;
}

// Looks both filters up by their names in the graph and releases all four references whatever
// happens. A missing filter or pin gives 0, the same as a refused connection.
int FilterGraphBase::ConnectPins(const char* outFilter, const char* outPin, const char* inFilter, const char* inPin)
{
    int done = 0;
    IBaseFilter* from = FindFilter(outFilter);
    IBaseFilter* to = FindFilter(inFilter);
    IPin* out = from ? FindPin(from, outPin, PINDIR_OUTPUT, nullptr) : nullptr;
    IPin* in = to ? FindPin(to, inPin, PINDIR_INPUT, nullptr) : nullptr;
    if (out && in && graph_)
        done = SUCCEEDED(graph_->Connect(out, in)) ? 1 : 0;
    SafeRelease(in);
    SafeRelease(out);
    SafeRelease(to);
    SafeRelease(from);
    return done;
}

bool FilterGraphBase::AddCatalogueFilter(GraphFilterSlot slot)
{
    const GraphFilterInfo& info = kGraphFilters[slot];
    bool added = info.source == GFS_DEVICE ? AddDeviceFilter(*info.clsidOrCategory, info.graphName, nullptr) != 0
                                           : AddFilterByClsid(*info.clsidOrCategory, info.graphName) == S_OK;
    // FindFilter returns a reference of its own, which the slot keeps until TeardownGraph. A slot
    // already filled is left alone, since overwriting it would lose that reference.
    if (added && !filters_[slot])
        filters_[slot] = FindFilter(info.graphName);
    return added;
}

// Returns 1 when the row has been worked through, 0 if no graph could be created, or the abort
// code of a required filter that could not be added. Failed links do not change the result;
// FailedLinkCount and LinkConnected report them.
int FilterGraphBase::BuildRow(int kind, const GraphKindRow* row, const BUILD_PARAMS* params)
{
    // Goes through the virtual method so that a derived class takes part. The direct call after it
    // also clears slots left without a graph and does nothing if all is already released.
    if (graph_)
        Teardown();
    TeardownGraph();
    linkCount_ = 0;
    splitterUsed_ = SPLITTER_NONE;
    if (FAILED(CoCreateInstance(kClsidFilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                (void**)&graph_))) {
        graph_ = nullptr;
        return 0;
    }
    if (!row) {
        kind_ = kind;
        return 1;
    }

    for (int i = 0; i < row->filterCount; i++) {
        // A filter without an abort code is optional and its failure is passed over. On an abort
        // the filters added so far stay in the graph until the next teardown, and kind_ remains
        // -1.
        if (!AddCatalogueFilter(row->filters[i]) && row->abortCodes && row->abortCodes[i])
            return row->abortCodes[i];
    }

    const char* file = nullptr;
    if (params) {
        switch (row->file) {
        case GFA_FIRST:
            file = params->firstFileName;
            break;
        case GFA_SECOND:
            file = params->secondFileName;
            break;
        case GFA_FIRST_OR_SECOND:
            file = params->firstFileName && *params->firstFileName ? params->firstFileName
                                                                    : params->secondFileName;
            break;
        case GFA_NONE:
            break;
        }
    }
    // The file has to be loaded before any link is made, because the source's output pin gets its
    // media type from the file.
    if (file && filters_[GF_FILE_SOURCE]) {
        IFileSourceFilter* source = nullptr;
        if (SUCCEEDED(filters_[GF_FILE_SOURCE]->QueryInterface(IID_IFileSourceFilter, (void**)&source))) {
            WCHAR wide[kFileChars];
            ToWide(file, wide, kFileChars);
            source->Load(wide, nullptr);
            source->Release();
        }
    }

    // The first connection of a playback kind decides its branch: the MPEG-2 splitter took the file or not.
    bool primary = false;
    for (int i = 0; i < row->linkCount && linkCount_ < kMaxLinks; i++) {
        const GraphLinkRow& link = row->links[i];
        GraphLinkResult& result = links_[linkCount_++];
        result.row = &link;
        result.connected = false;
        // GL_ALWAYS is tried in any case. Otherwise the two truth values must agree: with primary
        // true only GL_IF_PRIMARY rows are tried, with primary false only the others. At the first
        // link primary is still false, so a GL_IF_PRIMARY row in that place would be skipped.
        result.tried = link.when == GL_ALWAYS || (link.when == GL_IF_PRIMARY) == primary;
        if (!result.tried)
            continue;
        result.connected = ConnectPins(kGraphFilters[link.outFilter].graphName, link.outPin,
                                       kGraphFilters[link.inFilter].graphName, link.inPin) != 0;
        if (i == 0)
            primary = result.connected;
        if (result.connected && link.outFilter == GF_FILE_SOURCE && link.inFilter == GF_MPEG2_SPLITTER)
            splitterUsed_ = SPLITTER_MPEG2;
        if (result.connected && link.outFilter == GF_FILE_SOURCE && link.inFilter == GF_MPEG1_SPLITTER)
            splitterUsed_ = SPLITTER_MPEG1;
    }
    kind_ = row->recordedKind;
    return 1;
}

// Disconnects and removes the filters in the slots, then drops the graph. A second call finds null
// pointers and does nothing, which lets derived and base destructors both run it. links_ and
// linkCount_ are kept, so the results of the last build can still be read.
void FilterGraphBase::TeardownGraph()
{
    for (int slot = 0; slot < GF_COUNT; slot++) {
        IBaseFilter* filter = filters_[slot];
        if (!filter)
            continue;
        if (graph_) {
            IEnumPins* pins = nullptr;
            if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
                IPin* pin = nullptr;
                while (pins->Next(1, &pin, nullptr) == S_OK) {
                    IPin* peer = nullptr;
                    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                        // Disconnect acts on one pin only, so both ends of the connection need
                        // their own call.
                        graph_->Disconnect(peer);
                        graph_->Disconnect(pin);
                        peer->Release();
                    }
                    pin->Release();
                }
                pins->Release();
            }
            // Comes before the slot's reference is released, so the pointer is still valid when
            // the graph lets the filter go.
            graph_->RemoveFilter(filter);
        }
        SafeRelease(filters_[slot]);
    }
    SafeRelease(graph_);
    kind_ = -1;
}

// Tells whether the last build made this link. Links that were skipped or failed both count as not
// connected.
bool FilterGraphBase::LinkConnected(GraphFilterSlot outFilter, GraphFilterSlot inFilter) const
{
    for (int i = 0; i < linkCount_; i++)
        if (links_[i].row->outFilter == outFilter && links_[i].row->inFilter == inFilter && links_[i].connected)
            return true;
    return false;
}

int FilterGraphBase::FailedLinkCount() const
{
    int failed = 0;
    for (int i = 0; i < linkCount_; i++)
        if (links_[i].tried && !links_[i].connected)
            failed++;
    return failed;
}

// Passes the settings to the multiplexer through IPesJoin. 0 means there was no filter, no
// settings or no such interface; 1 means the setters were called, and their own results are not
// looked at.
int FilterGraphBase::SetMuxParamsOn(IBaseFilter* mux, const MUX_SETTINGS* settings)
{
    if (!mux || !settings)
        return 0;
    IPesJoin* join = nullptr;
    if (FAILED(mux->QueryInterface(IID_IPesJoin, (void**)&join)) || !join)
        return 0;
    // The setters take writable text; the multiplexer copies it.
    char name[PESJOIN_NAME_CHARS];
    // All three names share this one buffer, so each setter has to be done with the text before
    // the next copy overwrites it. Null becomes an empty name, and longer text is cut to fit.
    auto copy = [&name](const char* text) {
        lstrcpynA(name, text ? text : "", sizeof(name));
        return name;
    };
    join->SetDTSStart(settings->videoDtsStart);
    join->SetAudioPtsStart(settings->audioPtsStart);
    join->SetWritePSFile(settings->writePsFile);
    join->SetPSFileName(copy(settings->psFileName));
    join->SetWriteVidFile(settings->writeVideoFile);
    join->SetVidFileName(copy(settings->videoFileName));
    join->SetWriteAudFile(settings->writeAudioFile);
    join->SetAudFileName(copy(settings->audioFileName));
    join->SetAudioDisable(settings->audioDisable);
    join->Release();
    return 1;
}

// Returns 1 in every case, also when the object has no pages, so the result does not tell whether
// a frame was shown. The frame is modal, and the caller's reference has to last until it closes.
int FilterGraphBase::ShowPagesOf(IUnknown* object, HWND owner)
{
    if (!object)
        return 1;
    ISpecifyPropertyPages* specify = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_ISpecifyPropertyPages, (void**)&specify)) && specify) {
        CAUUID pages = {0, nullptr};
        if (SUCCEEDED(specify->GetPages(&pages))) {
            if (pages.cElems > 0)
                OleCreatePropertyFrame(owner, 30, 30, L"", 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
            CoTaskMemFree(pages.pElems);
        }
        specify->Release();
    }
    return 1;
}
