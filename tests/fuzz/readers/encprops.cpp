// Property requests that programs hand the capture driver's filters through the stream class: the video
// control, picture, video decoder, crossbar, tuner and TV sound sets of the card's adapter
// (driver/encdriver/adapter), answered by the driver itself, which the kernel host runs in this process with
// its verifier on, started on the card's bridge model.
//
// The input is u8 set (index into kSets), u8 id, u8 kind (get, set, basic support), u16 property length, u16
// data length (little-endian), then the record's bytes after its KSPROPERTY header. Both buffers hold the
// header and then those bytes, each cut to its length.
#include "fuzz.h"

#include "card/cardclock.h"
#include "card/cardmodel.h"
#include "card/saa7146.h"
#include "card/saa7146i2c.h"
#include "card/scenario.h"
#include "kshost/ksclass.h"
#include "kshost/kshost.h"

#include <ks.h>
#include <ksmedia.h>
#include <string.h>

namespace
{

const GUID kSets[] = {
    {STATIC_PROPSETID_VIDCAP_VIDEOCONTROL},
    {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP},
    {STATIC_PROPSETID_VIDCAP_VIDEODECODER},
    {STATIC_PROPSETID_VIDCAP_CROSSBAR},
    {STATIC_PROPSETID_TUNER},
    {STATIC_PROPSETID_VIDCAP_TVAUDIO},
    {STATIC_PROPSETID_VIDCAP_CAMERACONTROL}, // one the card lacks
};
const size_t kSetCount = sizeof(kSets) / sizeof(kSets[0]);
const ULONG kKindFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT};
// Longer than any record of these sets, so that a length a caller gets wrong is tried on both sides.
const size_t kLargest = 256;
const size_t kHead = 7;
const unsigned long kVector = 11;

struct KsHostApi {
    decltype(&KsHostLoadDriver) loadDriver;
    decltype(&KsHostStartDevice) startDevice;
    decltype(&KsHostSetStopSink) setStopSink;
    decltype(&KsHostPoolUsage) poolUsage;
    decltype(&KsHostMapRegisters) mapRegisters;
    decltype(&KsHostSetInterruptLine) setInterruptLine;
    decltype(&KsHostPhysicalToVirtual) physicalToVirtual;
    decltype(&KsClassDeviceOf) deviceOf;
    decltype(&KsClassDeviceProperty) property;
};
KsHostApi g_api;
KsClassDevice* g_class;
CardModel* g_card;

class StopSink : public KsStopSink
{
  public:
    void OnStop(const KsStop& stop) override
    {
        FuzzFail("the kernel host stopped the driver in %s (%s): %s", stop.function, stop.where, stop.text);
    }
};
StopSink g_stops;

// The bridge as the host's PCI function, through the host's entry points this program found at run time.
class BridgeFunction : public KsRegisterSpace,
                       public KsPciConfigSpace,
                       public Saa7146InterruptSink,
                       public Saa7146Memory
{
  public:
    explicit BridgeFunction(Saa7146Bridge& bridge) : bridge_(bridge) {}
    bool Attach()
    {
        if (!g_api.mapRegisters(this, bridge_.WindowAddress(), saa7146::kWindowSize))
            return false;
        bridge_.SetMemory(this);
        bridge_.SetInterruptSink(this);
        return true;
    }
    unsigned long Read(unsigned long offset, int width) override { return bridge_.Read(offset, width); }
    void Write(unsigned long offset, int width, unsigned long value) override
    {
        bridge_.Write(offset, width, value);
    }
    unsigned long Read(unsigned long offset, void* buffer, unsigned long length) override
    {
        return bridge_.ConfigRead(offset, buffer, length);
    }
    unsigned long Write(unsigned long offset, const void* buffer, unsigned long length) override
    {
        return bridge_.ConfigWrite(offset, buffer, length);
    }
    void OnInterruptLine(bool asserted) override { g_api.setInterruptLine(kVector, asserted ? 1 : 0); }
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        return g_api.physicalToVirtual(physical, length, 1);
    }

  private:
    Saa7146Bridge& bridge_;
};

// kshost.dll and the driver live in the build's kshost folder, two levels above this program's.
std::string HostFolder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string p(path, n < sizeof(path) ? n : 0);
    for (int up = 0; up < 3 && !p.empty(); up++)
        p = p.substr(0, p.find_last_of('\\'));
    return p + "\\kshost\\";
}

// Loads the host, makes the card with its bridge and starts the driver on it, once per process (the card and
// the bridge live as long as the process).
bool Start()
{
    if (g_class)
        return true;
    const std::string folder = HostFolder();
    HMODULE host = LoadLibraryA((folder + "kshost.dll").c_str());
    if (!host)
        return false;
#define FUZZ_KS(field, name) g_api.field = (decltype(g_api.field))(void*)GetProcAddress(host, #name)
    FUZZ_KS(loadDriver, KsHostLoadDriver);
    FUZZ_KS(startDevice, KsHostStartDevice);
    FUZZ_KS(setStopSink, KsHostSetStopSink);
    FUZZ_KS(poolUsage, KsHostPoolUsage);
    FUZZ_KS(mapRegisters, KsHostMapRegisters);
    FUZZ_KS(setInterruptLine, KsHostSetInterruptLine);
    FUZZ_KS(physicalToVirtual, KsHostPhysicalToVirtual);
    FUZZ_KS(deviceOf, KsClassDeviceOf);
    FUZZ_KS(property, KsClassDeviceProperty);
#undef FUZZ_KS
    if (!g_api.loadDriver || !g_api.startDevice || !g_api.setStopSink || !g_api.poolUsage ||
        !g_api.mapRegisters || !g_api.setInterruptLine || !g_api.physicalToVirtual || !g_api.deviceOf ||
        !g_api.property)
        return false;
    static CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    CardModel* card = nullptr;
    if (FAILED(CardModel::Create(scenario, CardRealClock(), &card)))
        return false;
    g_card = card;
    // The bus log keeps every transfer's bytes: its ring is filled once here and emptied after every case, so
    // what a case leaves in it is no leak of the driver's.
    for (int i = 0; i < CardI2cBus::LogCapacity; i++) {
        BYTE value = 0;
        card->Bus().Read(0xA8, &value, 1);
    }
    card->Bus().ClearLog();
    static Saa7146Bridge* bridge = new Saa7146Bridge(*card);
    static Saa7146I2cEngine* i2c = new Saa7146I2cEngine(*bridge);
    static BridgeFunction* function = new BridgeFunction(*bridge);
    (void)i2c;
    if (!function->Attach())
        return false;
    g_api.setStopSink(&g_stops);
    KsDriver* driver = nullptr;
    if (g_api.loadDriver((folder + "encdriver.dll").c_str(), "encdriver", &driver) != 0)
        return false;
    KsDeviceSetup setup = {};
    setup.config = function;
    setup.driverKey = "Software\\QuarLon Fuzz\\encdriver";
    setup.interruptVector = kVector;
    KsDevice* device = nullptr;
    if (g_api.startDevice(driver, &setup, &device) != 0)
        return false;
    g_class = g_api.deviceOf(device);
    return g_class != nullptr;
}

long DriverBlocks()
{
    KsPoolTagUsage usage[64];
    const int count = g_api.poolUsage(usage, 64);
    for (int i = 0; i < count && i < 64; i++) {
        if (usage[i].tag == 0x206D6457) // 'Wdm '
            return usage[i].blocks;
    }
    return 0;
}

// One request in the input's form: its record's size for both buffers and the ULONGs after the header.
void Put(std::vector<FuzzBytes>* out, int set, ULONG id, int kind, size_t record,
         std::initializer_list<ULONG> words)
{
    FuzzBytes b = {(uint8_t)set,           (uint8_t)id,     (uint8_t)kind,         (uint8_t)record,
                   (uint8_t)(record >> 8), (uint8_t)record, (uint8_t)(record >> 8)};
    for (ULONG w : words) {
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(w >> (8 * i)));
    }
    b.resize(kHead + record - sizeof(KSPROPERTY), 0);
    out->push_back(b);
}

// Every item of the sets, asked as the card's DirectShow face asks it.
void Seeds(std::vector<FuzzBytes>* out)
{
    enum { GET, SET, SUPPORT };
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_CAPS, GET, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), {0});
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, GET,
        sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S), {0});
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_MODE, SET, sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), {0, 4});
    for (ULONG id = 0; id < 5; id++) {
        Put(out, 1, id, SET, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {100, 2, 2});
        Put(out, 1, id, GET, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {});
        Put(out, 1, id, SUPPORT, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {});
    }
    Put(out, 2, KSPROPERTY_VIDEODECODER_CAPS, GET, sizeof(KSPROPERTY_VIDEODECODER_CAPS_S), {});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STANDARD, SET, sizeof(KSPROPERTY_VIDEODECODER_S),
        {KS_AnalogVideo_PAL_B});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STANDARD, GET, sizeof(KSPROPERTY_VIDEODECODER_S), {});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STATUS, GET, sizeof(KSPROPERTY_VIDEODECODER_STATUS_S), {});
    Put(out, 3, KSPROPERTY_CROSSBAR_CAPS, GET, sizeof(KSPROPERTY_CROSSBAR_CAPS_S), {});
    Put(out, 3, KSPROPERTY_CROSSBAR_PININFO, GET, sizeof(KSPROPERTY_CROSSBAR_PININFO_S),
        {KSPIN_DATAFLOW_IN, 3});
    Put(out, 3, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {2, 0});
    Put(out, 3, KSPROPERTY_CROSSBAR_ROUTE, SET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {0, 0});
    Put(out, 3, KSPROPERTY_CROSSBAR_ROUTE, GET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {0, 1});
    Put(out, 4, KSPROPERTY_TUNER_CAPS, GET, sizeof(KSPROPERTY_TUNER_CAPS_S), {});
    Put(out, 4, KSPROPERTY_TUNER_MODE_CAPS, GET, sizeof(KSPROPERTY_TUNER_MODE_CAPS_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_MODE, SET, sizeof(KSPROPERTY_TUNER_MODE_S), {2});
    Put(out, 4, KSPROPERTY_TUNER_STANDARD, SET, sizeof(KSPROPERTY_TUNER_STANDARD_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_FREQUENCY, SET, sizeof(KSPROPERTY_TUNER_FREQUENCY_S), {61250000});
    Put(out, 4, KSPROPERTY_TUNER_INPUT, SET, sizeof(KSPROPERTY_TUNER_INPUT_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_STATUS, GET, sizeof(KSPROPERTY_TUNER_STATUS_S), {});
    Put(out, 5, KSPROPERTY_TVAUDIO_CAPS, GET, sizeof(KSPROPERTY_TVAUDIO_CAPS_S), {});
    Put(out, 5, KSPROPERTY_TVAUDIO_MODE, SET, sizeof(KSPROPERTY_TVAUDIO_S), {KS_TVAUDIO_MODE_LANG_A});
    Put(out, 5, KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, GET, sizeof(KSPROPERTY_TVAUDIO_S), {});
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\xFF\xFF\xFF\xFF"), // -1: no pin, disconnect
    FUZZ_TOKEN("\x80\xFF\xFF\xFF"), // -128: the lowest hue
    FUZZ_TOKEN("\x10\x71\x7F\x03"), // 58,683,664 Hz
    FUZZ_TOKEN("\x01\x10\x00\x00"), // 0x1001: the audio line
    {nullptr, 0},
};

bool SetUp()
{
    return Start();
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < kHead)
        return;
    KSPROPERTY header = {};
    header.Set = kSets[data[0] % kSetCount];
    header.Id = data[1];
    header.Flags = kKindFlags[data[2] % 3];
    const size_t propertySize = (data[3] | data[4] << 8) % (kLargest + 1);
    const size_t dataSize = (data[5] | data[6] << 8) % (kLargest + 1);
    // The record as the caller fills it: header, then the input's bytes, in both buffers.
    std::vector<uint8_t> record(kLargest, 0);
    memcpy(record.data(), &header, sizeof(header));
    const size_t body = size - kHead < kLargest - sizeof(header) ? size - kHead : kLargest - sizeof(header);
    memcpy(record.data() + sizeof(header), data + kHead, body);
    const uint8_t* property = propertySize ? FuzzPiece(record.data(), propertySize) : nullptr;
    uint8_t* answer = dataSize ? (uint8_t*)FuzzPiece(record.data(), dataSize) : nullptr;
    const long before = DriverBlocks();
    unsigned long returned = 0;
    const long status =
        g_api.property(g_class, property, (ULONG)propertySize, answer, (ULONG)dataSize, &returned);
    g_card->Bus().ClearLog();
    FUZZ_CHECK(status < 0 || returned <= dataSize, "the driver answered %lu bytes into %u", returned,
               (unsigned)dataSize);
    const long grew = DriverBlocks() - before;
    FUZZ_CHECK(grew <= 0, "the driver holds %ld pool blocks more after a request", grew);
}

const FuzzReader kReader = {
    "encprops",
    "property requests of the capture driver's filters, answered by its adapter (driver/encdriver)",
    Seeds,
    kTokens,
    kHead + kLargest,
    SetUp,
    Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
