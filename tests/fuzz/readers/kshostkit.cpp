/*
 * Loads the kernel host's DLL, starts drivers in this process and gives the readers the class
 * device that their requests go to. Calls into the host pass through the function table g_ks,
 * which is filled once and must be complete before anything else here is used; both ways of
 * starting a driver see to that first. A driver starts either without a PCI configuration space or
 * on the card model's bridge. In the second case BridgeFunction stands between the two: register
 * and configuration accesses go from the host to the bridge, interrupt line changes and physical
 * address lookups from the bridge to the host.
 */
#include "kshostkit.h"

#include "fuzz.h"

#include "card/cardclock.h"
#include "card/cardmodel.h"
#include "card/saa7146.h"
#include "card/saa7146i2c.h"
#include "card/scenario.h"

#include <string>

FuzzKsApi g_ks;

namespace
{

// The device setup and the bridge's interrupt line both use this number; if they differed, the
// line would be raised on a vector the device was not given.
const unsigned long kVector = 11;

// Turns a stop by the host into a failure of the reader, with the place and the reason.
class StopSink : public KsStopSink
{
  public:
    void OnStop(const KsStop& stop) override
    {
        FuzzFail("the kernel host stopped the driver in %s (%s): %s", stop.function, stop.where, stop.text);
    }
};
StopSink g_stops;

// kshost.dll and the drivers live in the build's kshost folder, two levels above this program's.
std::string HostFolder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    // GetModuleFileNameA returns the full buffer size when it cuts the path, so such a path is
    // dropped and not used in part.
    std::string p(path, n < sizeof(path) ? n : 0);
    // The first cut takes off the program's file name, the other two go up a folder each:
    // C:\b\x\y\f.exe becomes C:\b, and the result C:\b\kshost\.
    for (int up = 0; up < 3 && !p.empty(); up++)
        p = p.substr(0, p.find_last_of('\\'));
    return p + "\\kshost\\";
}

// The bridge as the host's PCI function.
class BridgeFunction : public KsRegisterSpace,
                       public KsPciConfigSpace,
                       public Saa7146InterruptSink,
                       public Saa7146Memory
{
  public:
    explicit BridgeFunction(Saa7146Bridge& bridge) : bridge_(bridge) {}
    // Must succeed before a driver is started on the bridge, because it maps the register window
    // and gives the bridge its way to memory and interrupts.
    bool Attach()
    {
        if (!g_ks.mapRegisters(this, bridge_.WindowAddress(), saa7146::kWindowSize))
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
    // This overload, with a buffer, serves the configuration space; the one with a width serves
    // the registers.
    unsigned long Read(unsigned long offset, void* buffer, unsigned long length) override
    {
        return bridge_.ConfigRead(offset, buffer, length);
    }
    unsigned long Write(unsigned long offset, const void* buffer, unsigned long length) override
    {
        return bridge_.ConfigWrite(offset, buffer, length);
    }
    void OnInterruptLine(bool asserted) override { g_ks.setInterruptLine(kVector, asserted ? 1 : 0); }
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        return g_ks.physicalToVirtual(physical, length, 1);
    }

  private:
    Saa7146Bridge& bridge_;
};

// A null config starts a driver that has no PCI function behind it.
KsClassDevice* Start(const char* name, const char* driverKey, KsPciConfigSpace* config)
{
    KsDriver* driver = nullptr;
    const std::string file = HostFolder() + name + ".dll";
    if (g_ks.loadDriver(file.c_str(), name, &driver) != 0)
        return nullptr;
    KsDeviceSetup setup = {};
    setup.config = config;
    setup.driverKey = driverKey;
    setup.interruptVector = kVector;
    KsDevice* device = nullptr;
    if (g_ks.startDevice(driver, &setup, &device) != 0)
        return nullptr;
    // The host's device is exchanged for the class device, which is what the request functions in
    // g_ks take.
    return g_ks.deviceOf(device);
}

} // namespace

bool FuzzKsLoad()
{
    static int loaded = -1;
    // -1 means not tried yet. The value goes to 0 before the attempt, so a failure at any step
    // below is remembered and later calls return false without trying again.
    if (loaded >= 0)
        return loaded == 1;
    loaded = 0;
    HMODULE host = LoadLibraryA((HostFolder() + "kshost.dll").c_str());
    if (!host)
        return false;
// The cast takes its type from the field itself. An export that is not found gives null, which the
// test after the list catches.
#define FUZZ_KS(field, name) g_ks.field = (decltype(g_ks.field))(void*)GetProcAddress(host, #name)
    FUZZ_KS(loadDriver, KsHostLoadDriver);
    FUZZ_KS(startDevice, KsHostStartDevice);
    FUZZ_KS(setStopSink, KsHostSetStopSink);
    FUZZ_KS(poolUsage, KsHostPoolUsage);
    FUZZ_KS(mapRegisters, KsHostMapRegisters);
    FUZZ_KS(setInterruptLine, KsHostSetInterruptLine);
    FUZZ_KS(physicalToVirtual, KsHostPhysicalToVirtual);
    FUZZ_KS(deviceOf, KsClassDeviceOf);
    FUZZ_KS(property, KsClassDeviceProperty);
    FUZZ_KS(streamFormat, KsClassGetStreamFormat);
    FUZZ_KS(intersect, KsClassDataIntersection);
    FUZZ_KS(openStream, KsClassOpenStream);
    FUZZ_KS(closeStream, KsClassCloseStream);
#undef FUZZ_KS
    if (!g_ks.loadDriver || !g_ks.startDevice || !g_ks.setStopSink || !g_ks.poolUsage || !g_ks.mapRegisters ||
        !g_ks.setInterruptLine || !g_ks.physicalToVirtual || !g_ks.deviceOf || !g_ks.property ||
        !g_ks.streamFormat || !g_ks.intersect || !g_ks.openStream || !g_ks.closeStream)
        return false;
    // Set here, ahead of any driver load, so that a stop during a driver's start is reported too.
    g_ks.setStopSink(&g_stops);
    loaded = 1;
    return true;
}

KsClassDevice* FuzzKsStartDriver(const char* name, const char* driverKey)
{
    if (!FuzzKsLoad())
        return nullptr;
    return Start(name, driverKey, nullptr);
}

KsClassDevice* FuzzKsStartOnBridge(const char* driverKey, CardModel** cardOut)
{
    static CardModel* card = nullptr;
    static BridgeFunction* function = nullptr;
    if (!FuzzKsLoad())
        return nullptr;
    // The card and its bridge are built on the first call and kept for later ones.
    if (!card) {
        static CARD_SCENARIO scenario;
        ScenarioBuiltIn(&scenario);
        if (FAILED(CardModel::Create(scenario, CardRealClock(), &card)))
            return nullptr;
        // The bus log keeps every transfer's bytes: its ring is filled once here and emptied after every case,
        // so what a case leaves in it is no leak of the driver's.
        for (int i = 0; i < CardI2cBus::LogCapacity; i++) {
            BYTE value = 0;
            card->Bus().Read(0xA8, &value, 1);
        }
        card->Bus().ClearLog();
        // These objects are never deleted, since the driver goes on using the bridge after this
        // function returns.
        Saa7146Bridge* bridge = new Saa7146Bridge(*card);
        new Saa7146I2cEngine(*bridge);
        function = new BridgeFunction(*bridge);
        if (!function->Attach())
            return nullptr;
    }
    *cardOut = card;
    return Start("encdriver", driverKey, function);
}

// Counts the pool blocks held under one tag, 0 if the tag is not listed. Callers compare the
// counts before and after a request. The host must be loaded first.
long FuzzKsDriverBlocks()
{
    KsPoolTagUsage usage[64];
    const int count = g_ks.poolUsage(usage, 64);
    // The second bound keeps the loop inside the array should the host report more than 64 tags.
    for (int i = 0; i < count && i < 64; i++) {
        if (usage[i].tag == 0x206D6457) // 'Wdm '
            return usage[i].blocks;
    }
    return 0;
}
