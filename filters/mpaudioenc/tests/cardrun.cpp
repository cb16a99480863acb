// The audio encoder on the simulated card, as the TV program's recording graph holds it: the capture
// filter's "Audio Out", tuned to channel 2 (a 1000 Hz tone on the left, 1500 Hz on the right), through
// "Quarlon MPEG Audio Compressor" into a recording sink whose bytes become an .mp2 file for the host-side
// check. The header-word file is the one the TV program's encoder set-up writes for the recording format,
// named by HdrFilePath with AudioAutoSetup on, and the bit rate is the user's "Audio Bitrate"; the registry
// values are put back afterwards.
//
//   mpaudioenc_cardrun <output folder> <format> <standard> <kbit/s> <seconds>
#include <initguid.h>

#include "encparam/encparam.h"
#include "encparam/encsections.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"
#include "filtercommon/regsettings.h"
#include "filtertestkit.h"
#include "mpaudioenc/audioenccore.h"
#include "mpaudioenc/iqlaudio.h"
#include "mpaudioenc/mpaudioencuids.h"

#include <ks.h>
#include <ksmedia.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace
{

// Walks a device category for the first filter whose friendly name equals name and which can be
// created. The caller owns the returned reference; nullptr means that the category is empty or
// nothing matched.
IBaseFilter* BindDevice(REFCLSID category, const char* name)
{
    ComPtr<ICreateDevEnum> devEnum;
    ComPtr<IEnumMoniker> monikers;
    // CreateClassEnumerator answers S_FALSE, with no enumerator, for an empty category, so
    // anything but S_OK ends here before monikers is used.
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
        // Initialised before the tests below, because VariantClear runs even when the bag could
        // not be opened or the name was not read.
        VariantInit(&v);
        // The order matters: the bag exists only once BindToStorage has succeeded, and bstrVal may
        // be read only when the type is VT_BSTR.
        bool match = SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) &&
                     SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                     NarrowText(v.bstrVal) == name;
        VariantClear(&v);
        IBaseFilter* filter = nullptr;
        // A device that matches but cannot be bound does not end the search; the loop goes on to
        // the next moniker.
        if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&filter)))
            return filter;
    }
}

// A registry value as it was, put back (or removed) at the end.
struct SavedValue {
    HKEY root;
    // Only the pointers are kept, so both strings must outlive the object; main passes literals.
    const char* key;
    const char* name;
    bool present = false;
    DWORD type = 0;
    BYTE data[600] = {};
    DWORD size = 0;

    // Takes the value's type and raw bytes, so numbers and strings are restored alike. When the
    // key or the value does not exist, present stays false and the destructor deletes whatever the
    // run stored.
    SavedValue(HKEY r, const char* k, const char* n) : root(r), key(k), name(n)
    {
        HKEY h;
        if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) == ERROR_SUCCESS) {
            // In and out: the buffer's capacity for the query, then the stored length, which the
            // destructor writes back.
            size = sizeof(data);
            present = RegQueryValueExA(h, name, nullptr, &type, data, &size) == ERROR_SUCCESS;
            RegCloseKey(h);
        }
    }
    ~SavedValue()
    {
        HKEY h;
        if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
            return;
        if (present)
            RegSetValueExA(h, name, 0, type, data, size);
        else
            RegDeleteValueA(h, name);
        RegCloseKey(h);
    }
};

// The header-word file of the recording format, as the encoder set-up writes it.
bool WriteHdr(const std::string& path, const char* format, const char* standard)
{
    // The motion tables allocated here are let go by EncParamMotionFree once the file is written.
    if (!EncParamMotionAlloc())
        return false;
    EncParamRead(nullptr);
    double mbps = 4.0;
    int vbr = 0;
    char abr[32] = "", ahz[32] = "";
    EncParamPreset(format, standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
    EncParamCheck();
    EncRateControlInit();
    EncHdrWrite(path.c_str());
    EncParamMotionFree();
    // Success is judged by the file being there, as no result is taken from EncHdrWrite.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One whole recording: registry, card, graph, wait, file. Returns 0, or 1 at the first failed
// CHECK, whose return leaves this function only, so main still restores the registry.
int Run(const std::string& folder, const char* format, const char* standard, DWORD kbps, int seconds)
{
#define CHECK(what, cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            printf("FAIL: %s\n", what);                                                                      \
            return 1;                                                                                        \
        }                                                                                                    \
    } while (0)
    const std::string hdr = folder + "\\Default.HDR";
    CHECK("the header-word file", WriteHdr(hdr, format, standard));
    RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
    machine.SetDword(AUDIOENC_AUTO_VALUE, 1);
    machine.SetString(AUDIOENC_HDR_VALUE, hdr.c_str());
    // The TV program stores the format's frequency with its files, so the card's sound type has it.
    const char* ahz = EncFormatFind(format)->ahz;
    // The same codes as AudioCodeOfFrequency, but from kHz text: "48" gives 1, "32" gives 2 and
    // "44.1" gives 0.
    machine.SetDword(AUDIOENC_FREQ_VALUE, atof(ahz) == 48.0 ? 1 : atof(ahz) == 32.0 ? 2 : 0);
    // Stored before the encoder is created, since the filter takes the bit rate from here at its
    // creation and again at every Run.
    RegSettings(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY).SetDword(AUDIOENC_BITRATE_VALUE, kbps);

    ComPtr<IBaseFilter> capture, crossbarFilter, tunerFilter, enc;
    *capture.Out() = BindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture");
    *crossbarFilter.Out() = BindDevice(AM_KSCATEGORY_CROSSBAR, "Quarlon 5840 PCI CrossBar");
    *tunerFilter.Out() = BindDevice(AM_KSCATEGORY_TVTUNER, "Quarlon 5840 PCI TvTuner");
    // The crossbar and the tuner are never added to the graph; they are only held to set the
    // card's inputs, and their pointers keep them alive until this function returns.
    CHECK("the card's filters", capture && crossbarFilter && tunerFilter);
    ComPtr<IAMCrossbar> crossbar;
    ComPtr<IAMTVTuner> tuner;
    CHECK("crossbar", SUCCEEDED(crossbarFilter->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid())) &&
                          crossbar->Route(0, 0) == S_OK);
    // The && chain runs in order and stops at the first refusal: TV mode, country and antenna
    // input are set before channel 2 is tuned.
    CHECK("tuner", SUCCEEDED(tunerFilter->QueryInterface(IID_IAMTVTuner, tuner.OutVoid())) &&
                       tuner->put_Mode(AMTUNER_MODE_TV) == S_OK && tuner->put_CountryCode(1) == S_OK &&
                       tuner->put_InputType(0, TunerInputAntenna) == S_OK &&
                       tuner->put_Channel(2, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT) == S_OK);

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CHECK("graph", SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, graph.OutVoid())) &&
                       SUCCEEDED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())));
    CHECK("the encoder", SUCCEEDED(CoCreateInstance(CLSID_AudioEnc, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IBaseFilter, enc.OutVoid())));
    RecordingSink* sink = RecordingSink::Create();
    CHECK("the sink", sink != nullptr);
    CHECK("add", graph->AddFilter(capture.Get(), L"Quarlon 5840 PCI Capture") == S_OK &&
                     graph->AddFilter(enc.Get(), L"Quarlon MPEG Audio Compressor") == S_OK &&
                     graph->AddFilter(sink->Filter(), L"Sink") == S_OK);
    // This connection must come first: until XForm In is connected, the encoder's output pin
    // answers VFW_E_NOT_CONNECTED when asked for its type.
    CHECK("Audio Out to XForm In",
          SUCCEEDED(ConnectPins(graph.Get(), capture.Get(), L"Audio Out", enc.Get(), L"XForm In")));
    CHECK("XForm Out to the sink",
          SUCCEEDED(ConnectPins(graph.Get(), enc.Get(), L"XForm Out", sink->Filter(), L"Input")));
    // Run may answer S_FALSE while the graph is still getting under way, hence SUCCEEDED and not
    // S_OK. The filter chooses its bit rate and frequency here, so the settings read below are
    // those really in use.
    CHECK("run", SUCCEEDED(control->Run()));
    // One sample of the first frame, then ten frames a sample: about four samples a second.
    const bool arrived = sink->WaitSamples(1 + seconds * 4, (DWORD)(seconds + 20) * 1000);
    long kbpsTaken = 0, hzTaken = 0;
    ComPtr<IQLAudio> settings;
    if (SUCCEEDED(enc->QueryInterface(IID_IQLAudio, settings.OutVoid()))) {
        settings->GetBitrate(&kbpsTaken);
        settings->GetSampleFreq(&hzTaken);
    }
    control->Stop();
    // Taken after Stop, when the stream has ended, and before the sink is released, since the file
    // and the report below are made from it.
    SinkRecord r = sink->Record();
    for (IBaseFilter* f : {sink->Filter(), enc.Get(), capture.Get()})
        graph->RemoveFilter(f);
    sink->Release();
    // Checked only now, so that a timeout still stops and empties the graph. For 10 seconds the
    // wait was for 41 samples, at most 30 seconds: one frame and then 400, each 1152 samples long,
    // last about 10.5 seconds at 44100 Hz.
    CHECK("the encoded sound arrived", arrived);
    const std::string out = folder + "\\card.mp2";
    // Binary mode, because text mode would put a carriage return before every 0x0A byte of the
    // MPEG stream.
    FILE* f = fopen(out.c_str(), "wb");
    CHECK("the .mp2 file", f && fwrite(r.bytes.data(), 1, r.bytes.size(), f) == r.bytes.size());
    fclose(f);
    // The frequency code is read back from the registry to show what the filter wrote during Run;
    // 99 stands for a missing value, as the codes are 0 to 2.
    printf("%s %s: %lu bytes in %lu samples, %ld kbit/s, %ld Hz, Audio SampleFreq %lu\n", format, standard,
           (unsigned long)r.bytes.size(), (unsigned long)r.lengths.size(), kbpsTaken, hzTaken,
           (unsigned long)machine.GetDword(AUDIOENC_FREQ_VALUE, 99));
#undef CHECK
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Five arguments and the program's name; exit code 2 marks wrong usage, apart from Run's 0 and
    // 1.
    if (argc < 6)
        return 2;
    // Built before Run changes anything; the destructors put the four values back when main
    // returns, whether the run passed or failed.
    SavedValue saved[] = {{HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY, AUDIOENC_AUTO_VALUE},
                          {HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY, AUDIOENC_HDR_VALUE},
                          {HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY, AUDIOENC_FREQ_VALUE},
                          {HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY, AUDIOENC_BITRATE_VALUE}};
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = Run(argv[1], argv[2], argv[3], (DWORD)atoi(argv[4]), atoi(argv[5]));
    // Run has returned by now, so its interface pointers are already released; COM must not be
    // shut down while they are held.
    CoUninitialize();
    return result;
}
