// The snapshot filter on the simulated card, as the TV program's preview graph holds it: the capture
// filter's "Preview" pin, tuned to the colour-bars station, through "Morvane Snapshot" into a null renderer,
// the shared frame made as the TV program makes it, and a second process asking for a BMP file, the
// clipboard and a grab. The pictures are left in the output folder for the host-side check; the viewer the
// BMP request starts is closed again.
//
//   stillgrab_cardrun <requester exe> <output folder>
#include <initguid.h>

#include "comtest.h"
#include "stillgrab/stillgrabuids.h"
#include "suite/sharedframe.h"

#include <ks.h>
#include <ksmedia.h>
#include <stdio.h>
#include <string.h>

#include <string>

// {C1F400A4-3F08-11D3-9F0B-006008039E37}: the system's Null Renderer.
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37);

namespace
{

// Tries the category's monikers in turn and binds the first whose FriendlyName equals name; a
// match that cannot be bound is passed over and the search goes on. The caller owns the reference
// that comes back; null means that no device fitted.
IBaseFilter* BindDevice(REFCLSID category, const char* name)
{
    ComPtr<ICreateDevEnum> devEnum;
    ComPtr<IEnumMoniker> monikers;
    // An empty category makes CreateClassEnumerator return S_FALSE with a null enumerator, which
    // SUCCEEDED would let through, so the result is compared with S_OK.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.OutVoid())) ||
        devEnum->CreateClassEnumerator(category, monikers.Out(), 0) != S_OK)
        return nullptr;
    for (;;) {
        ComPtr<IMoniker> m;
        if (monikers->Next(1, m.Out(), nullptr) != S_OK)
            return nullptr;
        ComPtr<IPropertyBag> bag;
        VARIANT v;
        VariantInit(&v);
        // The variant's type is checked before bstrVal is read. VariantInit has to come first,
        // because VariantClear below runs even when Read was never reached.
        bool match = SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) &&
                     SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                     NarrowText(v.bstrVal) == name;
        VariantClear(&v);
        IBaseFilter* filter = nullptr;
        if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&filter)))
            return filter;
    }
}

// FindPin looks a pin up by its identifier and adds a reference, which passes to the caller. A
// null filter gives null, so a device that was not found shows up in the caller's pin check.
IPin* PinNamed(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    return filter && SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

// A TV program's own grab, to see the station's picture arrive before the second process asks.
bool BarsArrived(SHAREDFRAME* shm)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
        volatile SHAREDFRAME_HEADER* h = &shm->header;
        // The status is cleared before the command is set, or the "done" of the previous round
        // would pass for this round's answer. Width and height 0 ask for no size limit, and the
        // size of the picture is read back from the same two fields.
        h->status = 0;
        h->width = 0;
        h->height = 0;
        // The command byte is what sets off the grab, so the barrier keeps the cleared fields from
        // being written after it.
        MemoryBarrier();
        h->command = SHM_CMD_GRAB;
        // This wait counts from the same start as the outer loop, so all the rounds together stay
        // within about 15 seconds.
        while (h->status != SHM_STATUS_DONE && GetTickCount() - start < 15000)
            Sleep(5);
        const int width = h->width, height = h->height, stride = (width * 3 + 3) & ~3;
        // With at least 7 pixels each of the seven bars has one of its own. The columns taken are
        // the middles of the first and sixth bars, 1/14 and 11/14 of the width: for 320 pixels
        // these are 22 and 251, the sixth bar running from about 229 to 274.
        if (h->status == SHM_STATUS_DONE && width >= 7 && height > 0) {
            // The first bar is grey 191, the sixth red, in the middle row.
            const BYTE* row = shm->pixels + (size_t)(height / 2) * stride;
            const BYTE* grey = row + (width / 14) * 3;
            const BYTE* red = row + (width * 11 / 14) * 3;
            // Pixels are stored blue, green, red, so the red bar reads 0, 0, 191. A picture with
            // other colours is no failure yet: the loop grabs again until the time is up.
            if (grey[0] == 191 && grey[1] == 191 && grey[2] == 191 && red[0] == 0 && red[1] == 0 && red[2] == 191)
                return true;
        }
        Sleep(20);
    }
    return false;
}

// Runs the requester to its end and returns its exit code; -1 means that it could not be started,
// -2 that it had not ended after 30 seconds. That is longer than the requester's own 20-second
// wait, so its code 11 for "no answer" still gets through.
int Request(const std::string& requester, const std::string& args)
{
    // The program path is quoted because it may hold spaces. CreateProcessA takes the command line
    // as a non-const buffer, hence the local string.
    std::string line = "\"" + requester + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    DWORD code = (DWORD)-2;
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("request %s: %d\n", args.c_str(), (int)code);
    return (int)code;
}

// The viewer the BMP request started: its window "Snap" is closed and waited for.
bool CloseViewer()
{
    HWND w = nullptr;
    // Up to 500 tries 20 ms apart give the viewer about 10 seconds to show its window.
    for (int i = 0; i < 500 && !(w = FindWindowA(nullptr, "Snap")); i++)
        Sleep(20);
    if (!w)
        return false;
    // PostMessageA returns before the window has handled the message, so the loop below polls
    // until the handle is no longer a window.
    PostMessageA(w, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && IsWindow(w); i++)
        Sleep(20);
    return !IsWindow(w);
}

// One [VFW] setting kept over the run. An empty value also stands for a missing key, and main puts
// both back by deleting the key.
struct Saved {
    const char* file;
    const char* key;
    char value[300];
};

int Run(const std::string& requester, const std::string& folder)
{
// Prints the first condition that fails and leaves Run with 1; the ComPtr locals release what they
// hold on the way out.
#define CHECK(what, cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            printf("FAIL: %s\n", what);                                                                      \
            return 1;                                                                                        \
        }                                                                                                    \
    } while (0)
    ComPtr<IBaseFilter> capture, crossbarFilter, tunerFilter, snap, sink;
    *capture.Out() = BindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture");
    *crossbarFilter.Out() = BindDevice(AM_KSCATEGORY_CROSSBAR, "Quarlon 5840 PCI CrossBar");
    *tunerFilter.Out() = BindDevice(AM_KSCATEGORY_TVTUNER, "Quarlon 5840 PCI TvTuner");
    CHECK("the card's filters", capture && crossbarFilter && tunerFilter);

    // The tuner's input to the video decoder, US air channel 2: the colour bars.
    ComPtr<IAMCrossbar> crossbar;
    ComPtr<IAMTVTuner> tuner;
    CHECK("crossbar", SUCCEEDED(crossbarFilter->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid())) &&
                          crossbar->Route(0, 0) == S_OK);
    // The channel is put last because the country code and the input type decide which frequency a
    // channel number means.
    CHECK("tuner", SUCCEEDED(tunerFilter->QueryInterface(IID_IAMTVTuner, tuner.OutVoid())) &&
                       tuner->put_Mode(AMTUNER_MODE_TV) == S_OK && tuner->put_CountryCode(1) == S_OK &&
                       tuner->put_InputType(0, TunerInputAntenna) == S_OK &&
                       tuner->put_Channel(2, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT) == S_OK);

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CHECK("graph", SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, graph.OutVoid())) &&
                       SUCCEEDED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())));
    CHECK("Morvane Snapshot", SUCCEEDED(CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER,
                                                         IID_IBaseFilter, snap.OutVoid())));
    CHECK("Null Renderer", SUCCEEDED(CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                                      IID_IBaseFilter, sink.OutVoid())));
    CHECK("add", graph->AddFilter(capture.Get(), L"Quarlon 5840 PCI Capture") == S_OK &&
                     graph->AddFilter(snap.Get(), L"Morvane Snapshot") == S_OK &&
                     graph->AddFilter(sink.Get(), L"Null Renderer") == S_OK);
    ComPtr<IPin> preview, in, out, render;
    *preview.Out() = PinNamed(capture.Get(), L"Preview");
    *in.Out() = PinNamed(snap.Get(), L"XForm In");
    *out.Out() = PinNamed(snap.Get(), L"XForm Out");
    *render.Out() = PinNamed(sink.Get(), L"In");
    CHECK("pins", preview && in && out && render);
    // ConnectDirect puts no other filter in between, so the check fails if the two pins cannot
    // agree on a format themselves; Connect could hide that behind a converter.
    CHECK("Preview to XForm In", graph->ConnectDirect(preview.Get(), in.Get(), nullptr) == S_OK);
    CHECK("XForm Out to the renderer", graph->ConnectDirect(out.Get(), render.Get(), nullptr) == S_OK);
    // Run may return S_FALSE while the graph is still on its way to running, so any success code
    // will do.
    CHECK("run", SUCCEEDED(control->Run()));

    CHECK("the station's bars through the shared frame", BarsArrived(ShmFrame()));
    // The outcomes are only noted here and checked after the graph has been stopped and taken
    // apart, so a failed request does not skip the teardown. CloseViewer follows the BMP request
    // directly, as that request starts the viewer.
    const bool bmp = Request(requester, "bmpfile 0 0") == 0;
    const bool viewerClosed = CloseViewer();
    const bool clip = Request(requester, "clipboard 0 0 \"" + folder + "\\card clip.bmp\"") == 0;
    const bool grab = Request(requester, "grab 0 0 \"" + folder + "\\card grab.bmp\"") == 0;
    control->Stop();
    for (IBaseFilter* f : {sink.Get(), snap.Get(), capture.Get()})
        graph->RemoveFilter(f);
    CHECK("BMP file request", bmp);
    CHECK("the viewer started and closed", viewerClosed);
    CHECK("clipboard request", clip);
    CHECK("grab request", grab);
#undef CHECK
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string requester = argv[1], out = argv[2];
    // The frame must exist, with its header set up, before Run creates the filter: the filter only
    // opens it, and takes its largest picture from the header at that moment.
    if (!ShmCreate(SHAREDFRAME_NAME, sizeof(SHAREDFRAME)))
        return 3;
    SharedFrameHeaderInit(&ShmFrame()->header);

    // The settings the BMP request reads, put back afterwards.
    Saved saved[] = {{"MVNTV.INI", "BmpFile", ""}, {"MVNTVFM.INI", "Bmp2Edit", ""}};
    for (Saved& s : saved)
        GetPrivateProfileStringA("VFW", s.key, "", s.value, sizeof(s.value), s.file);
    WritePrivateProfileStringA("VFW", "BmpFile", (out + "\\card snap.bmp").c_str(), "MVNTV.INI");
    WritePrivateProfileStringA("VFW", "Bmp2Edit", "9", "MVNTVFM.INI");

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Run is a function of its own so that its COM pointers are released before CoUninitialize.
    const int result = Run(requester, out);
    CoUninitialize();

    // A null value deletes the key, so a setting that was not there before is gone again.
    for (Saved& s : saved)
        WritePrivateProfileStringA("VFW", s.key, s.value[0] ? s.value : nullptr, s.file);
    ShmClose();
    return result;
}
