// The board's hardware services under kshost on the bridge model: the bridge-layer test driver makes a hardware
// object from its port configuration and calls it, and the provider entry points, operation by operation.
// Card and host run on one manual clock that moves as the driver waits and as the test advances it.
#pragma once

#include "spcichantest.h"
#include "tests/spcitest/spcihwproto.h"

#include <initializer_list>
#include <vector>

const unsigned long kStatusUnsuccessful = 0xC0000001;
const unsigned long kStatusInvalidHandle = 0xC0000008;
const unsigned long kStatusInvalidParameter = 0xC000000D;
const unsigned long kStatusNotSupported = 0xC00000BB;

// The provider records' values an outside client uses.
enum {
    kI2cRead = 1,
    kI2cWrite = 2,
    kI2cStatus = 4,
    kI2cReset = 8,
    kI2cStart = 0x01,
    kI2cStop = 0x02,
    kI2cError = 2,
    kGpioQuery = 0x01,
    kGpioOpen = 0x02,
    kGpioClose = 0x04,
    kGpioRead = 0x08,
    kGpioWrite = 0x10,
    kGpioError = 2,
    kGpioPending = 4,
};

const long long kMs = 10000; // 100-ns units

struct SpciHwRequest {
    KSPROPERTY property;
    SpciHwCall call;
};

class SpciHwTest : public SpciChannelTest
{
  protected:
    void SetUp() override
    {
        SpciChannelTest::SetUp();
        SpciHwResult made = Hw(HW_OP_NEW);
        ASSERT_EQ(0u, made.r[0]);
        ASSERT_EQ(1u, made.r[1]) << "the first hardware object serves the providers";
        card_->Bus().ClearLog();
        bridge_->ClearLog();
    }

    void TearDown() override
    {
        if (class_)
            Hw(HW_OP_DELETE);
        SpciChannelTest::TearDown();
    }

    SpciHwResult Send(const SpciHwCall& call)
    {
        SpciHwRequest request = {};
        request.property.Set = kSet;
        request.property.Id = SPCITEST_PROP_HW;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        request.call = call;
        SpciHwResult result = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &request, sizeof(request), &result, sizeof(result),
                                                  &returned))
            << "operation " << call.op;
        return result;
    }

    SpciHwResult Hw(unsigned long op, std::initializer_list<unsigned long> args = {},
                    std::initializer_list<unsigned long> words = {}, unsigned long slot = 0)
    {
        SpciHwCall call = {};
        call.op = op;
        call.slot = slot;
        unsigned long i = 0;
        for (unsigned long a : args)
            call.arg[i++] = a;
        i = 0;
        for (unsigned long w : words)
            call.words[i++] = w;
        return Send(call);
    }

    // Driver transfers of the listed bytes.
    unsigned long WriteI2C(unsigned long address, std::initializer_list<unsigned long> bytes)
    {
        return Hw(HW_OP_WRITE_I2C, {address, (unsigned long)bytes.size()}, bytes).r[0];
    }

    SpciHwResult I2cOpen(bool open, unsigned long cookie = 0)
    {
        SpciHwCall call = {};
        call.op = HW_OP_I2C_OPEN;
        call.arg[0] = open;
        call.i2c.cookie = cookie;
        return Send(call);
    }

    SpciHwResult I2cAccess(unsigned long cookie, unsigned long command, unsigned long data = 0,
                           unsigned long flags = 0, unsigned long clockRate = 100000)
    {
        SpciHwCall call = {};
        call.op = HW_OP_I2C_ACCESS;
        call.i2c = {command, cookie, data, flags, 0, clockRate};
        return Send(call);
    }

    SpciHwResult Gpio(unsigned long op, const SpciHwGpioRecord& record, unsigned long mask = 0,
                      unsigned long levels = 0, bool completion = false, unsigned long open = 0)
    {
        SpciHwCall call = {};
        call.op = op;
        call.gpio = record;
        call.arg[0] = op == HW_OP_GPIO_OPEN ? open : mask;
        call.arg[1] = levels;
        call.arg[2] = completion;
        return Send(call);
    }

    // A GPIO lease for the tests that need one.
    unsigned long GpioLease()
    {
        SpciHwResult opened = Gpio(HW_OP_GPIO_OPEN, {kGpioOpen}, 0, 0, false, 1);
        EXPECT_EQ(0u, opened.r[0]);
        EXPECT_EQ(4u, opened.gpio.pins);
        return opened.gpio.cookie;
    }

    // The bus log since the last clear.
    std::vector<I2C_LOG_ENTRY> BusLog() { return card_->Bus().Log(); }

    void Advance(long long ms) { clock_.Advance(ms * kMs); }
};

inline std::vector<unsigned char> Bytes(std::initializer_list<unsigned char> bytes) { return bytes; }
