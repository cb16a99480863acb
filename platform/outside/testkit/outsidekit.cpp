/*
 * Supplies the shared steps of the filter tests: creating a filter from its registration, checking
 * its pins and states, and running test streams through it in a real filter graph. A stream run
 * builds a graph around the filter, joins a test source and a recording sink to it by pin name,
 * and copies the record before the graph is torn down. The graph wrapper must be built before
 * anything is added or connected, and it stops the graph before letting go of it. The tone helpers
 * make signals of known pitch and level and measure how much of them survives in decoded PCM.
 */
#include "outsidekit.h"

#include <gtest/gtest.h>

#include "mpaudioenc/mase32.h"

#include <evcode.h>
#include <math.h>
#include <string.h>

namespace outsidetest
{

// A failed ASSERT leaves only this helper, not the test that called it, so the caller runs on with
// whatever the pointer then holds.
void MakeFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter)
{
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter->OutVoid()));
    ASSERT_TRUE(filter->Get() != nullptr);
}

// Checks two separate registrations: the entry in the filter category, which graph building
// enumerates, and the COM server key, which CoCreateInstance uses.
void ExpectRegistered(REFCLSID clsid, const char* name, const char* moduleFile)
{
    bool listed = false;
    for (const ListedDevice& d : ListCategory(CLSID_LegacyAmFilterCategory))
        if (IsEqualCLSID(d.clsid, clsid) && d.name == name)
            listed = true;
    EXPECT_TRUE(listed) << name << " is not among the DirectShow filters";

    WCHAR guid[64];
    StringFromGUID2(clsid, guid, 64);
    const std::string key = "CLSID\\" + NarrowText(guid) + "\\InprocServer32";
    char server[MAX_PATH] = "";
    LONG size = sizeof(server);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), server, &size)) << key;
    // Only the end of the path is compared, without case, as the folder depends on the
    // installation. For C:\dir\nulldest.ax, n is 18 and m is 11, so the comparison starts at
    // offset 7; testing n >= m first keeps that offset from going below zero.
    const size_t n = strlen(server), m = strlen(moduleFile);
    EXPECT_TRUE(n >= m && _stricmp(server + n - m, moduleFile) == 0) << name << " is served by " << server;
}

// Expects a filter with no connections, and the pins listed in the order the filter enumerates
// them. The list must be complete, as one pin more fails the last check.
void ExpectInterfacesAndPins(IBaseFilter* filter, REFCLSID clsid, std::initializer_list<PinSpec> pins)
{
    CLSID reported;
    ASSERT_EQ(S_OK, filter->GetClassID(&reported));
    EXPECT_TRUE(IsEqualCLSID(clsid, reported));
    for (REFIID iid : {IID_IMediaFilter, IID_IPersist, IID_IBaseFilter}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(S_OK, filter->QueryInterface(iid, p.OutVoid()));
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IAsyncReader, none.OutVoid()));

    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, filter->EnumPins(e.Out()));
    for (const PinSpec& spec : pins) {
        ComPtr<IPin> pin;
        ASSERT_EQ(S_OK, e->Next(1, pin.Out(), nullptr)) << "missing pin " << NarrowText(spec.name);
        PIN_INFO info;
        ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
        // QueryPinInfo hands out a counted reference to the owning filter, which would keep the
        // filter alive if it were not released.
        if (info.pFilter)
            info.pFilter->Release();
        EXPECT_STREQ(spec.name, info.achName);
        EXPECT_EQ(spec.direction, info.dir) << NarrowText(spec.name);
        ComPtr<IPin> found;
        EXPECT_EQ(S_OK, filter->FindPin(spec.name, found.Out())) << NarrowText(spec.name);
        ComPtr<IPin> peer;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(peer.Out()));
    }
    ComPtr<IPin> extra;
    EXPECT_EQ(S_FALSE, e->Next(1, extra.Out(), nullptr)) << "more pins than expected";
}

void ExpectStateChanges(IBaseFilter* filter)
{
    // The steps go from stopped to running both by way of pause and directly, and stop once from
    // paused and once from running.
    struct Step {
        const char* what;
        FILTER_STATE state;
    } steps[] = {{"pause", State_Paused}, {"run", State_Running}, {"pause", State_Paused},
                 {"stop", State_Stopped}, {"run", State_Running}, {"stop", State_Stopped}};
    for (const Step& s : steps) {
        HRESULT hr = s.state == State_Paused ? filter->Pause()
                     : s.state == State_Running ? filter->Run(0)
                                                : filter->Stop();
        EXPECT_TRUE(SUCCEEDED(hr)) << s.what << ": 0x" << std::hex << hr;
        // Starts as a value that is no state, so a GetState that leaves it untouched fails the
        // comparison below.
        FILTER_STATE now = (FILTER_STATE)-1;
        HRESULT got = filter->GetState(1000, &now);
        // VFW_S_CANT_CUE is a success code: the filter is paused but has no data to cue, which is
        // acceptable here.
        EXPECT_TRUE(got == S_OK || got == VFW_S_CANT_CUE) << s.what;
        EXPECT_EQ(s.state, now) << s.what;
    }
}

namespace
{
const double kPi = 3.14159265358979323846;
}

// Correlates one channel of interleaved PCM with a sine and a cosine, so the phase of the tone
// does not matter. The range should span whole cycles or very many of them, or the two sums are
// skewed. For a sine of amplitude 1000 over 4800 samples of whole cycles, ss is 2400000 and sc
// about 0, which gives 2 * 2400000 / 4800 = 1000.
ToneFit FitTone(const int16_t* pcm, int channels, int channel, int from, int to, double hz, int rate)
{
    double ss = 0, sc = 0, energy = 0;
    for (int i = from; i < to; i++) {
        const double x = pcm[(size_t)i * channels + channel];
        ss += x * sin(2 * kPi * hz * i / rate);
        sc += x * cos(2 * kPi * hz * i / rate);
        energy += x * x;
    }
    const double n = to > from ? to - from : 1;
    ToneFit fit;
    fit.amplitude = 2 * sqrt(ss * ss + sc * sc) / n;
    // A sine's mean power is half its squared amplitude, so this is the tone's share of the
    // energy; the remainder counts as noise. The floor of 1e-9 keeps a perfect fit, or a remainder
    // rounded below zero, from breaking the logarithm. Silence or an empty range gives minus
    // infinity.
    const double tone = fit.amplitude * fit.amplitude / 2 * n;
    fit.snrDb = 10 * log10(tone / (energy - tone > 1e-9 ? energy - tone : 1e-9));
    return fit;
}

// Writes stereo pairs, the right channel at half the left's level, so pcm needs room for 2 *
// samples values. n is the position of the first sample in the whole tone, which keeps the phase
// continuous from one frame to the next. The amplitude must fit 16 bits.
void ToneFrame(int n, int samples, double hz, int rate, double amplitude, int16_t* pcm)
{
    for (int i = 0; i < samples; i++) {
        const double v = amplitude * sin(2 * kPi * hz * (n + i) / rate);
        pcm[2 * i] = (int16_t)lround(v);
        pcm[2 * i + 1] = (int16_t)lround(v / 2);
    }
}

namespace
{
// The context is the vector that Mase32Tone passed to mase_init; encoded frames are appended to it
// in the order they arrive.
int MASEAPI CollectFrame(const uint8_t* frame, int32_t* length, void* context)
{
    std::vector<BYTE>* out = static_cast<std::vector<BYTE>*>(context);
    out->insert(out->end(), frame, frame + *length);
    return 0;
}
} // namespace

std::vector<BYTE> Mase32Tone(uint32_t headerWord, int frames, double hz, int rate, double amplitude)
{
    std::vector<BYTE> out;
    HMODULE lib = LoadLibraryA("Mase32.dll");
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(lib != nullptr) << "Mase32.dll is not installed in the prefix";
    if (!lib)
        return out;
    MaseInitFn init = (MaseInitFn)(void*)GetProcAddress(lib, "mase_init");
    MaseEncodeFn encode = (MaseEncodeFn)(void*)GetProcAddress(lib, "mase_encode");
    MaseCloseFn close = (MaseCloseFn)(void*)GetProcAddress(lib, "mase_close");
    const uint8_t params[MASE_PARAM_BLOCK_BYTES] = {0x01, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00};
    int32_t samples = 0;
    MASEHANDLE handle = nullptr;
    // The exports are tested before init is called, so a missing one also ends in the failure
    // branch below. The PCM buffer is sized only after this call, from the samples per frame it
    // stores.
    if (init && encode && close && init(CollectFrame, &out, &headerWord, params, &samples, 1, &handle) == 0) {
        uint8_t area[MASE_WORK_AREA_BYTES] = {};
        MaseWorkRecord work = {0, area};
        const MaseStreamRecord stream = {&headerWord, params};
        std::vector<int16_t> pcm((size_t)samples * 2);
        for (int f = 0; f < frames; f++) {
            // With 1152 samples per frame, frame 2 starts at sample 2304.
            ToneFrame(f * samples, samples, hz, rate, amplitude, pcm.data());
            const MaseFrameRecord record = {2, samples, pcm.data()};
            if (encode(&stream, &record, &work, handle) != 0) {
                ADD_FAILURE() << "mase_encode refused frame " << f;
                break;
            }
        }
        // Closed only after a successful init, and before the library that holds its code is
        // unloaded.
        close(&handle);
    } else {
        ADD_FAILURE() << "mase_init refused header word " << headerWord;
    }
    FreeLibrary(lib);
    return out;
}

OneFilterGraph::~OneFilterGraph()
{
    Release();
}

// Stops at the first failure and returns it. Both the filter and the clock may be null, which
// leaves that step out.
HRESULT OneFilterGraph::Build(IBaseFilter* filter, TestClock* clock)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  graph_.OutVoid());
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaControl, control_.OutVoid());
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaEvent, events_.OutVoid());
    if (SUCCEEDED(hr) && filter)
        hr = graph_->AddFilter(filter, L"Under test");
    if (SUCCEEDED(hr) && clock) {
        ComPtr<IMediaFilter> mf;
        hr = graph_->QueryInterface(IID_IMediaFilter, mf.OutVoid());
        if (SUCCEEDED(hr))
            hr = mf->SetSyncSource(clock);
    }
    return hr;
}

HRESULT OneFilterGraph::Add(IBaseFilter* filter, const wchar_t* name)
{
    return graph_->AddFilter(filter, name);
}

// The returned pin carries a reference that the caller must release; pins that do not match are
// released on the way. Null means no filter, no enumeration or no such name.
IPin* PinByName(IBaseFilter* filter, const wchar_t* name)
{
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(e.Out())))
        return nullptr;
    for (;;) {
        IPin* pin = nullptr;
        if (e->Next(1, &pin, nullptr) != S_OK)
            return nullptr;
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            if (info.pFilter)
                info.pFilter->Release();
            if (wcscmp(info.achName, name) == 0)
                return pin;
        }
        pin->Release();
    }
}

HRESULT OneFilterGraph::Connect(IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in)
{
    ComPtr<IPin> o, i;
    *o.Out() = PinByName(from, out);
    *i.Out() = PinByName(to, in);
    if (!o || !i)
        return VFW_E_NOT_FOUND;
    // ConnectDirect puts no other filter in between, and the null type leaves the two pins to
    // agree on a format.
    return graph_->ConnectDirect(o.Get(), i.Get(), nullptr);
}

bool OneFilterGraph::WaitComplete(DWORD ms)
{
    const DWORD begin = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps. Each wait gets only what is
        // left: with 10000 ms allowed and 400 spent, 9600.
        const DWORD spent = GetTickCount() - begin;
        if (spent >= ms)
            return false;
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Wine's graph answers E_ABORT at once when its event is still set from an event already taken; the
        // wait goes on until the time is up.
        if (events_->GetEvent(&code, &p1, &p2, ms - spent) != S_OK)
            continue;
        events_->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE)
            return true;
    }
}

void RunThroughFilter(IBaseFilter* filter, const wchar_t* inPin, const wchar_t* outPin, const SourcePinSpec& spec,
                      SinkRecord* record, DsMediaType* outType, DWORD waitMs)
{
    TestSource::Options options;
    options.endOfStream = true;
    TestSource* source = TestSource::Create({spec}, options);
    ASSERT_TRUE(source != nullptr);
    RecordingSink* sink = RecordingSink::Create();
    ASSERT_TRUE(sink != nullptr);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(filter));
    ASSERT_EQ(S_OK, g.Add(source->Filter(), L"Source"));
    ASSERT_EQ(S_OK, g.Add(sink->Filter(), L"Sink"));
    source->Release();
    sink->Release(); // the graph holds both; the sink lives until the graph goes
    // The input is joined first, since a transform filter generally cannot offer output types
    // until it knows its input type.
    ASSERT_EQ(S_OK, g.Connect(source->Filter(), spec.name.c_str(), filter, inPin));
    ASSERT_EQ(S_OK, g.Connect(filter, outPin, sink->Filter(), L"Input"));
    ComPtr<IPin> out;
    *out.Out() = PinByName(filter, outPin);
    AM_MEDIA_TYPE agreed;
    // Read before the run, so it is the type agreed at connection. The format block it returns
    // belongs to this function and is freed below.
    ASSERT_EQ(S_OK, out->ConnectionMediaType(&agreed));
    outType->Set(agreed);
    DsFreeMediaType(agreed);
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    // Not fatal, so after a timeout the record still receives what arrived.
    EXPECT_TRUE(sink->WaitEndOfStreams(1, waitMs));
    *record = sink->Record();
}

void OneFilterGraph::Release()
{
    // Stopping first ends streaming before the filters lose the graph's references. The pointer is
    // null when Build failed early or Release has already run.
    if (control_)
        control_->Stop();
    events_.Reset();
    control_.Reset();
    graph_.Reset();
}

} // namespace outsidetest
