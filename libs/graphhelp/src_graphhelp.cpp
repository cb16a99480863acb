/*
 * Builds DirectShow graphs from text names: filters enter a graph through AMwdmAddFilter or
 * AMwdmAddDevice, and ConnectFilter later finds them again with GetFilterName, picks their pins
 * with AMwdmGetPin and joins them. Adding must therefore come before connecting, under the same
 * text. Device lookups all run through SearchDevice, which needs COM initialised on the calling
 * thread, as AMwdmAddFilter does. The status hook is the one piece of state kept between calls;
 * interface pointers are either released here or handed to the caller.
 */
#include "graphhelp/graphhelp.h"

#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Null until GraphHelpSetStatusHook sets it; ShowStatus tests it before calling.
GraphStatusFn g_statusHook = nullptr;

// Widening of caller texts for AddFilter and FindFilterByName.
enum { FILTER_NAME_CHARS = 256, DEVICE_NAME_CHARS = 128, NARROW_NAME_BYTES = 128 };
// Filters and devices need a moment after creation before the graph uses them.
const DWORD kSettleMs = 90;
const char kBoxCaption[] = "DirectShow Filter";

void Trace(const char* format, ...)
{
    char line[600] = "graphhelp: ";
    size_t head = strlen(line);
    va_list args;
    va_start(args, format);
    // The limit keeps two bytes back for the newline and terminator: the prefix takes 11 of 600,
    // so at most 587 characters are formatted. A cut text fills up to index 597, the newline then
    // lands at 598 and the zero at 599.
    _vsnprintf(line + head, sizeof(line) - head - 2, format, args);
    va_end(args);
    line[sizeof(line) - 2] = 0;
    strcat(line, "\n");
    OutputDebugStringA(line);
}

void ShowStatus(const char* text)
{
    if (g_statusHook)
        g_statusHook(0, 3, text);
}

// Widens into at most cap characters (terminator included); a longer text is cut.
void Widen(const char* text, WCHAR* out, int cap)
{
    out[0] = 0;
    if (!text)
        return;
    // With a length of -1 the count includes the terminator, so a text of 127 single-byte
    // characters needs 128 and just fits a 128-character field.
    int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (need <= 0)
        return;
    if (need <= cap) {
        MultiByteToWideChar(CP_ACP, 0, text, -1, out, cap);
        return;
    }
    // The conversion fails outright when the output is too small, so a long text is converted in
    // full first and then cut. With cap 128 and 200 single-byte characters, need is 201; 127
    // characters are copied and the terminator goes to index 127.
    std::vector<WCHAR> all(need);
    MultiByteToWideChar(CP_ACP, 0, text, -1, all.data(), need);
    memcpy(out, all.data(), (cap - 1) * sizeof(WCHAR));
    out[cap - 1] = 0;
}

// Narrows into a field of NARROW_NAME_BYTES; a longer name keeps its first 127 bytes.
void Narrow(const WCHAR* text, char* out)
{
    out[0] = 0;
    if (!text)
        return;
    int need = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return;
    std::vector<char> all(need);
    WideCharToMultiByte(CP_ACP, 0, text, -1, all.data(), need, nullptr, nullptr);
    strncpy(out, all.data(), NARROW_NAME_BYTES - 1);
    out[NARROW_NAME_BYTES - 1] = 0;
}

// A null or empty part must not match, or a search without a name would take the first device or
// pin it met.
bool NameContains(const char* name, const char* part)
{
    return part && part[0] && StrFindNoCase(name, part) != nullptr;
}

void FilterError(const char* name)
{
    char text[400];
    _snprintf(text, sizeof(text), "Unable to instantiate the DirectShow filter \"%s\".", name ? name : "");
    // _snprintf leaves out the terminator when the text fills the buffer.
    text[sizeof(text) - 1] = 0;
    // Logged before the box, because MessageBoxA does not return until the user closes it.
    LogWrite(text);
    MessageBoxA(nullptr, text, kBoxCaption, MB_OK);
}

// The device search shared by the finders and AMwdmAddDevice.
IBaseFilter* SearchDevice(REFCLSID category, const char* namePart)
{
    IBaseFilter* found = nullptr;
    ICreateDevEnum* devEnum = nullptr;
    IEnumMoniker* monikers = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)&devEnum)) ||
        !devEnum)
        return nullptr;
    // S_FALSE: the category has no devices and no enumerator comes back.
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) {
        devEnum->Release();
        return nullptr;
    }
    monikers->Reset();
    for (;;) {
        IMoniker* moniker = nullptr;
        if (monikers->Next(1, &moniker, nullptr) != S_OK || !moniker)
            break;
        // A device that cannot tell its name, or cannot be bound, ends the search.
        IPropertyBag* bag = nullptr;
        bool stop = FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag)) || !bag;
        char name[NARROW_NAME_BYTES] = "";
        if (!stop) {
            VARIANT v;
            VariantInit(&v);
            // Presetting the type asks the property bag for a string; the result is still checked
            // before bstrVal is read.
            v.vt = VT_BSTR;
            if (FAILED(bag->Read(L"FriendlyName", &v, nullptr)) || v.vt != VT_BSTR)
                stop = true;
            else
                Narrow(v.bstrVal, name);
            // Frees the string the bag allocated; Narrow has already copied what is needed into
            // name.
            VariantClear(&v);
            bag->Release();
        }
        if (!stop && NameContains(name, namePart)) {
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&found)) && found)
                DelaySleep(kSettleMs);
            else
                found = nullptr;
            // The first name that matches settles the search even when binding failed: a second
            // device with a matching name is not tried, and the caller gets null.
            stop = true;
        }
        moniker->Release();
        if (stop)
            break;
    }
    monikers->Release();
    devEnum->Release();
    return found;
}

} // namespace

void GraphHelpSetStatusHook(GraphStatusFn show)
{
    g_statusHook = show;
}

int AMwdmAddFilter(IGraphBuilder* graph, REFCLSID clsid, const char* name)
{
    Trace("AMwdmAddFilter(%p, \"%s\")", (void*)graph, name ? name : "(null)");
    // A null graph keeps this value and so ends in the same error box as a failed creation.
    HRESULT hr = E_POINTER;
    if (graph) {
        ShowStatus(name ? name : "");
        IBaseFilter* filter = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter);
        if (SUCCEEDED(hr) && filter) {
            WCHAR wide[FILTER_NAME_CHARS];
            Widen(name, wide, FILTER_NAME_CHARS);
            hr = graph->AddFilter(filter, wide);
            DelaySleep(kSettleMs);
            // The graph holds its own reference once it has accepted the filter, so ours goes on
            // both outcomes; after a refusal this release lets the filter go.
            filter->Release();
        } else if (SUCCEEDED(hr)) {
            // Success without a pointer is turned into a failure, so that it isn't reported as
            // added.
            hr = E_NOINTERFACE;
        }
    }
    if (SUCCEEDED(hr))
        return 1;
    Trace("AMwdmAddFilter failed 0x%08lx", hr);
    FilterError(name);
    return 0;
}

IBaseFilter* AMwdmFindDevice(REFCLSID category, const char* namePart)
{
    Trace("AMwdmFindDevice(\"%s\")", namePart ? namePart : "(null)");
    return SearchDevice(category, namePart);
}

IBaseFilter* AMwdmGetDevice(REFCLSID category, const char* namePart)
{
    Trace("AMwdmGetDevice(\"%s\")", namePart ? namePart : "(null)");
    return SearchDevice(category, namePart);
}

int AMwdmAddDevice(IGraphBuilder* graph, REFCLSID category, const char* namePart)
{
    Trace("AMwdmAddDevice(%p, \"%s\")", (void*)graph, namePart ? namePart : "(null)");
    // SearchDevice has already waited after binding, so no further delay follows here. A null
    // graph skips the search and goes straight to the error box.
    IBaseFilter* device = graph ? SearchDevice(category, namePart) : nullptr;
    if (device) {
        WCHAR wide[DEVICE_NAME_CHARS];
        Widen(namePart, wide, DEVICE_NAME_CHARS);
        HRESULT hr = graph->AddFilter(device, wide);
        device->Release();
        if (SUCCEEDED(hr))
            return 1;
        // A device the graph would not take is as unusable as a missing one.
        Trace("AMwdmAddDevice: AddFilter failed 0x%08lx", hr);
    }
    FilterError(namePart);
    return 0;
}

IBaseFilter* GetFilterName(IGraphBuilder* graph, const char* name)
{
    Trace("GetFilterName(%p, \"%s\")", (void*)graph, name ? name : "(null)");
    if (!graph)
        return nullptr;
    WCHAR wide[FILTER_NAME_CHARS];
    // Cuts at the same 255 characters as AMwdmAddFilter, so an overlong name given to both still
    // yields the same text.
    Widen(name, wide, FILTER_NAME_CHARS);
    IBaseFilter* filter = nullptr;
    if (FAILED(graph->FindFilterByName(wide, &filter)))
        return nullptr;
    return filter;
}

IPin* AMwdmGetPin(IBaseFilter* filter, const char* namePart, int direction)
{
    Trace("AMwdmGetPin(%p, \"%s\", %d)", (void*)filter, namePart ? namePart : "(null)", direction);
    if (!filter)
        return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return nullptr;
    pins->Reset();
    IPin* found = nullptr;
    for (;;) {
        IPin* pin = nullptr;
        if (pins->Next(1, &pin, nullptr) != S_OK || !pin)
            break;
        PIN_INFO info;
        if (FAILED(pin->QueryPinInfo(&info))) {
            pin->Release();
            break;
        }
        char name[NARROW_NAME_BYTES];
        info.achName[MAX_PIN_NAME - 1] = 0;
        Narrow(info.achName, name);
        // QueryPinInfo returns the owning filter with a reference added; without this release each
        // pin examined would keep the filter alive.
        if (info.pFilter)
            info.pFilter->Release();
        // The cast works because AMWDM_PIN_INPUT and AMWDM_PIN_OUTPUT have the values 0 and 1 of
        // PINDIR_INPUT and PINDIR_OUTPUT.
        if ((int)info.dir == direction && NameContains(name, namePart)) {
            // Leaving the loop here skips the release below, so the reference from Next passes to
            // the caller.
            found = pin;
            break;
        }
        pin->Release();
    }
    pins->Release();
    return found;
}

int ConnectFilter(IGraphBuilder* graph, const char* sourceFilter, const char* sourcePin,
                  const char* targetFilter, const char* targetPin)
{
    Trace("ConnectFilter([%s][%s] -> [%s][%s])", sourceFilter ? sourceFilter : "", sourcePin ? sourcePin : "",
          targetFilter ? targetFilter : "", targetPin ? targetPin : "");
    int ok = 0;
    // Each lookup runs only if the one before it succeeded, so the first miss leaves the rest null
    // and in stays null. A null graph needs no check of its own, since GetFilterName returns null
    // for it.
    IBaseFilter* source = GetFilterName(graph, sourceFilter);
    IPin* out = source ? AMwdmGetPin(source, sourcePin, AMWDM_PIN_OUTPUT) : nullptr;
    IBaseFilter* target = out ? GetFilterName(graph, targetFilter) : nullptr;
    IPin* in = target ? AMwdmGetPin(target, targetPin, AMWDM_PIN_INPUT) : nullptr;
    if (in) {
        HRESULT hr = graph->Connect(out, in);
        ok = SUCCEEDED(hr) ? 1 : 0;
        if (!ok)
            Trace("ConnectFilter: Connect failed 0x%08lx", hr);
    }
    // The lookups each returned a reference, and these are dropped whether or not the connection
    // was made; a connected graph keeps its own.
    if (in)
        in->Release();
    if (target)
        target->Release();
    if (out)
        out->Release();
    if (source)
        source->Release();
    // A missing filter, a missing pin and a refused connection all give this same log line; only
    // the last also leaves an HRESULT in the debug trace.
    if (!ok) {
        char text[600];
        _snprintf(text, sizeof(text), "Unable to connect [%s][%s] to [%s][%s]\n",
                  sourceFilter ? sourceFilter : "", sourcePin ? sourcePin : "",
                  targetFilter ? targetFilter : "", targetPin ? targetPin : "");
        text[sizeof(text) - 1] = 0;
        LogWrite(text);
    }
    return ok;
}

HRESULT AMwdmRenderPin(IGraphBuilder* graph, IPin* pin)
{
    if (!graph || !pin)
        return E_POINTER;
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) == S_OK && peer) {
        // ConnectedTo adds a reference to the peer, which is wanted only as proof of a connection.
        peer->Release();
        Trace("AMwdmRenderPin: already connected");
        return S_OK;
    }
    HRESULT hr = graph->Render(pin);
    Trace("AMwdmRenderPin: Render 0x%08lx", hr);
    // Passed on unchanged, so success codes other than S_OK, such as a partial render, reach the
    // caller.
    return hr;
}
