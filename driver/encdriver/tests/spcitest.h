// The SAA7146 layer's tests: the bridge-layer test driver loaded by kshost and started on the card's bridge
// model, whose register log shows every access the driver made. Every test ends with no verifier stop it did
// not provoke, no block of the driver's tag left, and no register reached at a width the driver never uses.
#pragma once

#include "card/saa7146.h"
#include "card/saa7146debi.h"
#include "card/saa7146i2c.h"
#include "kshost/ksbridge.h"
#include "kshost/ksclass.h"
#include "kstest.h"
#include "tests/spcitest/spciproto.h"

#include <windows.h>
#include <shlwapi.h>
#include <ks.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

const long kSuccess = 0;
const unsigned long kVector = 11;
const char kDriverKey[] = "Software\\QuarLon Test\\spcitest\\Driver";
const char kTestKeys[] = "Software\\QuarLon Test\\spcitest";

// The property request of one call: the call follows the KSPROPERTY.
struct SpciCallProperty {
    KSPROPERTY property;
    SpciTestCall call;
};

class SpciTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ScenarioBuiltIn(&scenario_);
        CardClock* clock = CardRealClock();
        Prepare(&scenario_, &clock);
        ASSERT_EQ(S_OK, CardModel::Create(scenario_, clock, &card_));
        bridge_.reset(new Saa7146Bridge(*card_));
        // The bridge's engines the layer drives, and a logging device on the DEBI bus.
        i2c_.reset(new Saa7146I2cEngine(*bridge_));
        debi_.reset(new Saa7146DebiEngine(*bridge_));
        debi_->SetTarget(&debiTarget_);
        host_.reset(new KsBridgeDevice(*bridge_, kVector));
        ASSERT_TRUE(host_->Attach());
        KsHostSetStopSink(&stops_);
        ASSERT_EQ(kSuccess, KsHostLoadDriver(DriverPath(DriverName()).c_str(), DriverName(), &driver_));
        Start();
    }

    void TearDown() override
    {
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
        KsHostFailAllocations(0, 0);
        KsHostSetClock(nullptr);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKeys);
        std::vector<KsStop> stops = stops_.Take();
        EXPECT_TRUE(stops.empty()) << Describe(stops);
        EXPECT_EQ(0, LiveBlocks("Wdm ")) << "the driver's blocks outlived it";
        KsHostSetStopSink(nullptr);
        if (bridge_) {
            Saa7146Counters counters = bridge_->Counters();
            EXPECT_EQ(0u, counters.unexpectedWidth) << "a register reached at a width it is never used at";
            EXPECT_EQ(0u, counters.unknownRegister) << "an access where the bridge has no register";
        }
        host_.reset();
        debi_.reset();
        i2c_.reset();
        bridge_.reset();
        if (card_)
            card_->Release();
    }

    // A test's own card scenario or clock, before the card is made (the host's clock is the test's to set).
    virtual void Prepare(CARD_SCENARIO* scenario, CardClock** clock) {}
    // The driver started on the bridge: the bridge layer's test driver, or the card's own.
    virtual const char* DriverName() { return "spcitestdrv"; }

    void Start()
    {
        KsDeviceSetup setup = host_->Setup(kDriverKey);
        ASSERT_EQ(kSuccess, KsHostStartDevice(driver_, &setup, &device_));
        class_ = KsClassDeviceOf(device_);
        ASSERT_NE(nullptr, class_);
        bridge_->ClearLog();
    }

    void Stop()
    {
        if (device_) {
            EXPECT_EQ(kSuccess, KsHostStopDevice(device_));
        }
        device_ = nullptr;
        class_ = nullptr;
    }

    SpciTestResult Call(unsigned long op, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0,
                        unsigned long a3 = 0, const SpciTestCall* extra = nullptr)
    {
        SpciCallProperty request = {};
        if (extra)
            request.call = *extra;
        request.property.Set = kSet;
        request.property.Id = SPCITEST_PROP_CALL;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        request.call.op = op;
        unsigned long args[4] = {a0, a1, a2, a3};
        for (int i = 0; i < 4; ++i)
            request.call.arg[i] = args[i];
        SpciTestResult result = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &request, sizeof(request), &result, sizeof(result),
                                                  &returned))
            << "operation " << op;
        return result;
    }

    SpciTestState State()
    {
        KSPROPERTY property = {};
        property.Set = kSet;
        property.Id = SPCITEST_PROP_STATE;
        property.Flags = KSPROPERTY_TYPE_GET;
        std::unique_ptr<SpciTestState> state(new SpciTestState());
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &property, sizeof(property), state.get(), sizeof(*state),
                                                  &returned));
        return *state;
    }

    // The handler calls the driver saw, as {caller, status}.
    std::vector<std::pair<unsigned long, unsigned long>> Calls()
    {
        SpciTestState state = State();
        std::vector<std::pair<unsigned long, unsigned long>> calls;
        for (unsigned long i = 0; i < state.callCount; ++i)
            calls.push_back({state.calls[i].caller, state.calls[i].status});
        return calls;
    }

    // The host's register and configuration accesses since the log was cleared.
    std::vector<Saa7146LogEntry> Accesses()
    {
        std::vector<Saa7146LogEntry> accesses;
        for (const Saa7146LogEntry& entry : bridge_->Log()) {
            if (entry.kind != SAA_LOG_SOURCE)
                accesses.push_back(entry);
        }
        return accesses;
    }

    // Sources raised as the bridge's engines raise them; returns once the driver's interrupt routine and its DPC
    // are done with them.
    void Fire(unsigned long bits)
    {
        bridge_->RaiseInterrupt(bits);
        EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); })) << "interrupt 0x" << std::hex << bits;
        EXPECT_TRUE(KsHostWaitIdle(5000));
    }

    template <class Condition> static bool WaitFor(Condition condition, DWORD timeoutMs = 5000)
    {
        DWORD start = GetTickCount();
        while (!condition()) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            Sleep(1);
        }
        return true;
    }

    const GUID kSet = SPCITEST_PROPSET_BYTES;
    CARD_SCENARIO scenario_;
    CardModel* card_ = nullptr;
    std::unique_ptr<Saa7146Bridge> bridge_;
    std::unique_ptr<Saa7146I2cEngine> i2c_;
    std::unique_ptr<Saa7146DebiEngine> debi_;
    Saa7146DebiTestTarget debiTarget_;
    std::unique_ptr<KsBridgeDevice> host_;
    StopCollector stops_;
    KsDriver* driver_ = nullptr;
    KsDevice* device_ = nullptr;
    KsClassDevice* class_ = nullptr;
};

inline bool SameAccess(const Saa7146LogEntry& entry, Saa7146LogKind kind, unsigned long offset, int width,
                       unsigned long value)
{
    return entry.kind == kind && entry.offset == offset && entry.width == width && entry.value == value;
}

inline std::string Show(const std::vector<Saa7146LogEntry>& log)
{
    static const char* const kKinds[] = {"?", "read", "write", "config read", "config write", "source"};
    std::string text;
    char line[96];
    for (const Saa7146LogEntry& e : log) {
        snprintf(line, sizeof(line), "  %s 0x%03lx/%d = 0x%08lx%s\n", kKinds[e.kind], e.offset, e.width, e.value,
                 e.upload ? " (upload)" : "");
        text += line;
    }
    return text;
}
