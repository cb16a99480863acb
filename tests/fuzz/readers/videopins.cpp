// Picture formats that programs hand the capture driver's video pins through the stream class: a format a pin
// is opened with, or a range it is asked to intersect, on the analog video input, the preview, the
// decoded-video, the capture, the MPEG video input and the VBI pins (driver/encdriver/adapter), read by the
// driver itself, which the kernel host runs in this process with its verifier on, started on the card's bridge
// model.
//
// The input is u8 operation (even: open, odd: intersect), u8 stream (index into kStreams), then the format or
// range; its FormatSize is cut to the bytes given, as the stream class guarantees that many can be read.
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

const unsigned long kStreams[] = {3, 5, 0, 1, 6, 2};
const size_t kStreamCount = sizeof(kStreams) / sizeof(kStreams[0]);
const size_t kLargest = 512;
const size_t kHead = 2;
const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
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
    decltype(&KsClassOpenStream) openStream;
    decltype(&KsClassCloseStream) closeStream;
    decltype(&KsClassDataIntersection) intersection;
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
    FUZZ_KS(openStream, KsClassOpenStream);
    FUZZ_KS(closeStream, KsClassCloseStream);
    FUZZ_KS(intersection, KsClassDataIntersection);
#undef FUZZ_KS
    if (!g_api.loadDriver || !g_api.startDevice || !g_api.setStopSink || !g_api.poolUsage ||
        !g_api.mapRegisters || !g_api.setInterruptLine || !g_api.physicalToVirtual || !g_api.deviceOf ||
        !g_api.openStream || !g_api.closeStream || !g_api.intersection)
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
    setup.driverKey = "Software\\QuarLon Fuzz\\encdriver video";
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

void Add(std::vector<FuzzBytes>* out, uint8_t op, uint8_t stream, const void* format, size_t size)
{
    FuzzBytes b = {op, stream};
    b.insert(b.end(), (const uint8_t*)format, (const uint8_t*)format + size);
    out->push_back(b);
}

// The formats and ranges a capture graph hands the pins.
void Seeds(std::vector<FuzzBytes>* out)
{
    KS_DATAFORMAT_VIDEOINFOHEADER info = {};
    info.DataFormat.FormatSize = sizeof(info);
    info.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    info.DataFormat.SubFormat = kRgb24;
    info.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    info.VideoInfoHeader.AvgTimePerFrame = 333333;
    info.VideoInfoHeader.rcTarget = {8, 8, 328, 248};
    KS_BITMAPINFOHEADER& bitmap = info.VideoInfoHeader.bmiHeader;
    bitmap.biSize = sizeof(bitmap);
    bitmap.biWidth = 640;
    bitmap.biHeight = 480;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 24;
    bitmap.biSizeImage = info.DataFormat.SampleSize = 640 * 480 * 3;
    Add(out, 0, 0, &info, sizeof(info));
    Add(out, 0, 1, &info, sizeof(info));

    KS_DATAFORMAT_VIDEOINFOHEADER2 info2 = {};
    info2.DataFormat.FormatSize = sizeof(info2);
    info2.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    info2.DataFormat.SubFormat = kRgb32;
    info2.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO2;
    info2.VideoInfoHeader2.AvgTimePerFrame = 666666;
    KS_BITMAPINFOHEADER& bitmap2 = info2.VideoInfoHeader2.bmiHeader;
    bitmap2.biSize = sizeof(bitmap2);
    bitmap2.biWidth = 320;
    bitmap2.biHeight = -240;
    bitmap2.biPlanes = 1;
    bitmap2.biBitCount = 32;
    bitmap2.biSizeImage = info2.DataFormat.SampleSize = 320 * 240 * 4;
    Add(out, 0, 0, &info2, sizeof(info2));
    info2.DataFormat.SubFormat = kUyvy;
    bitmap2.biBitCount = 16;
    bitmap2.biCompression = 0x59565955;
    Add(out, 0, 1, &info2, sizeof(info2));

    KS_DATARANGE_VIDEO range = {};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range.DataRange.SubFormat = kRgb24;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    range.VideoInfoHeader.bmiHeader = bitmap;
    Add(out, 1, 0, &range, sizeof(range));

    KS_DATARANGE_ANALOGVIDEO analog = {};
    analog.DataRange.FormatSize = sizeof(analog);
    analog.DataRange.SampleSize = 16;
    analog.DataRange.MajorFormat = KSDATAFORMAT_TYPE_ANALOGVIDEO;
    analog.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_NONE;
    analog.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_ANALOGVIDEO;
    Add(out, 0, 2, &analog, sizeof(analog));
    Add(out, 1, 2, &analog, sizeof(analog));

    // The VBI pin: an NTSC format of 12 lines of 1440 bytes, and its range.
    KS_DATAFORMAT_VBIINFOHEADER vbi = {};
    vbi.DataFormat.FormatSize = sizeof(vbi);
    vbi.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VBI;
    vbi.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_RAW8;
    vbi.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VBI;
    vbi.DataFormat.SampleSize = 17280;
    vbi.VBIInfoHeader.StartLine = 10;
    vbi.VBIInfoHeader.EndLine = 21;
    vbi.VBIInfoHeader.SamplingFrequency = 27000000;
    vbi.VBIInfoHeader.SamplesPerLine = 1440;
    vbi.VBIInfoHeader.StrideInBytes = 1440;
    vbi.VBIInfoHeader.BufferSize = 17280;
    vbi.VBIInfoHeader.VideoStandard = KS_AnalogVideo_NTSC_M;
    Add(out, 0, 5, &vbi, sizeof(vbi));
    KS_DATARANGE_VIDEO_VBI vbiRange = {};
    vbiRange.DataRange = vbi.DataFormat;
    vbiRange.DataRange.FormatSize = sizeof(vbiRange);
    vbiRange.VBIInfoHeader = vbi.VBIInfoHeader;
    Add(out, 1, 5, &vbiRange, sizeof(vbiRange));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x80\x02\x00\x00"), // 640
    FUZZ_TOKEN("\xE0\x01\x00\x00"), // 480
    FUZZ_TOKEN("\x10\xFE\xFF\xFF"), // -496
    FUZZ_TOKEN("\x15\x16\x05\x00"), // 333,333
    FUZZ_TOKEN("\x00\x10\x0E\x00"), // 921,600
    FUZZ_TOKEN("\xC0\xFC\x9B\x01"), // 27,000,000
    FUZZ_TOKEN("\xA0\x05\x00\x00"), // 1440
    {nullptr, 0},
};

// Each pin keeps a copy of the format it was last opened with: one open of each with a valid format first, so
// that a case's open only replaces that copy.
bool SetUp()
{
    if (!Start())
        return false;
    std::vector<FuzzBytes> seeds;
    Seeds(&seeds);
    for (const FuzzBytes& seed : seeds) {
        if (seed[0] % 2 != 0)
            continue;
        KsClassStream* stream = nullptr;
        if (g_api.openStream(g_class, kStreams[seed[1] % kStreamCount], seed.data() + kHead, 0, &stream) == 0)
            g_api.closeStream(stream);
    }
    return true;
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < kHead + sizeof(KSDATAFORMAT))
        return;
    const bool open = data[0] % 2 == 0;
    const unsigned long number = kStreams[data[1] % kStreamCount];
    size_t length = size - kHead < kLargest ? size - kHead : kLargest;
    std::vector<uint8_t> copy(data + kHead, data + kHead + length);
    KSDATAFORMAT* format = (KSDATAFORMAT*)copy.data();
    if (format->FormatSize > length || format->FormatSize < sizeof(KSDATAFORMAT))
        format->FormatSize = (ULONG)length;
    const void* piece = FuzzPiece(copy.data(), format->FormatSize);
    const long before = DriverBlocks();
    if (open) {
        KsClassStream* stream = nullptr;
        if (g_api.openStream(g_class, number, piece, 0, &stream) == 0) {
            FUZZ_CHECK(stream != nullptr, "an open that succeeded gave no stream");
            if (stream)
                g_api.closeStream(stream);
        }
    } else {
        std::vector<uint8_t> answer(kLargest, 0);
        unsigned long returned = 0;
        const long status =
            g_api.intersection(g_class, number, piece, answer.data(), (unsigned long)answer.size(), &returned);
        FUZZ_CHECK(status < 0 || returned <= answer.size(), "the driver answered %lu bytes into %u", returned,
                   (unsigned)answer.size());
    }
    g_card->Bus().ClearLog();
    const long grew = DriverBlocks() - before;
    FUZZ_CHECK(grew <= 0, "the driver holds %ld pool blocks more after a request", grew);
}

const FuzzReader kReader = {
    "videopins",
    "picture formats and ranges the capture driver's video pins are given (driver/encdriver)",
    Seeds,
    kTokens,
    kHead + kLargest,
    SetUp,
    Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
