// The RPS and scaler tests: the bridge-layer test driver with the bridge's RPS engines plugged in, and its
// second property, through which a test drives RPS programs and scalers.
#pragma once

#include "card/saa7146rps.h"
#include "spcitest.h"
#include "tests/spcitest/spcirpsproto.h"

#include <initializer_list>

// The property request of one RPS or scaler call.
struct SpciRpsRequest {
    KSPROPERTY property;
    SpciRpsCall call;
};

// A register list entry as the test writes it.
struct TestReg {
    unsigned long reg, mask, value;
};

class SpciRpsTest : public SpciTest
{
  protected:
    void SetUp() override
    {
        SpciTest::SetUp();
        if (bridge_)
            rps_.reset(new Saa7146Rps(*bridge_));
    }

    void TearDown() override
    {
        // The driver's objects stop their engines as they go: the engines stay plugged in until it is gone.
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
        rps_.reset();
        SpciTest::TearDown();
    }

    SpciRpsResult Rps(unsigned long op, std::initializer_list<unsigned long> args,
                      std::initializer_list<TestReg> regs = {}, const long* acq = nullptr, const long* out = nullptr)
    {
        SpciRpsRequest request = {};
        request.property.Set = kSet;
        request.property.Id = SPCITEST_PROP_RPS;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        request.call.op = op;
        unsigned long i = 0;
        for (unsigned long a : args)
            request.call.arg[i++] = a;
        i = 0;
        for (const TestReg& r : regs) {
            request.call.regs[i][0] = r.reg;
            request.call.regs[i][1] = r.mask;
            request.call.regs[i][2] = r.value;
            ++i;
        }
        request.call.regCount = i;
        for (int k = 0; k < 4; ++k) {
            request.call.acq[k] = acq ? acq[k] : 0;
            request.call.out[k] = out ? out[k] : 0;
        }
        SpciRpsResult result = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &request, sizeof(request), &result, sizeof(result),
                                                  &returned))
            << "operation " << op;
        return result;
    }

    // Waits until the interrupts raised so far are handled: the line released and the DPC done.
    void Settle()
    {
        EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); }));
        EXPECT_TRUE(KsHostWaitIdle(5000));
    }

    std::unique_ptr<Saa7146Rps> rps_;
};
