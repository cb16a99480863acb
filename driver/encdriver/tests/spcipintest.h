// The tests of the card's driver with its pins on the bridge models: the driver loaded on a card whose clock
// moves only as the test moves it, the bridge's RPS model behind it, and the stream class steps every pin test
// takes (open, state changes, the driver unloaded). The picture pins' tests add the bridge's video port model
// and carry out fields one by one.
#pragma once

#include "card/saa7146rps.h"
#include "card/saa7146video.h"
#include "spcichantest.h"

#include <memory>
#include <vector>

class SpciPinTest : public SpciChannelTest
{
  protected:
    const char* DriverName() override { return "encdriver"; }
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        SpciChannelTest::Prepare(scenario, clock);
        KsHostSetClock(&hostClock_);
    }

    void SetUp() override
    {
        SpciChannelTest::SetUp();
        if (bridge_)
            rps_.reset(new Saa7146Rps(*bridge_));
    }

    void CloseStreams()
    {
        for (KsClassStream* stream : streams_)
            KsClassCloseStream(stream);
    }

    // The driver stopped and unloaded.
    void UnloadDriver()
    {
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
    }

    long Open(unsigned long number, const void* format, KsClassStream** stream)
    {
        long status = KsClassOpenStream(class_, number, format, 0, stream);
        if (status == kSuccess)
            streams_.push_back(*stream);
        return status;
    }

    long SetState(KsClassStream* stream, KSSTATE state)
    {
        KsClassCommand command = {};
        command.command = KS_SRB_SET_STREAM_STATE;
        command.value = state;
        return KsClassSend(class_, stream, &command, nullptr);
    }

    // Whether a request (anything with its request) has completed, and how.
    template <class Request> bool Done(Request* r, KsClassCompletion* completion = nullptr)
    {
        KsClassCompletion record = {};
        bool done = KsClassGetCompletion(r->request, &record) != 0;
        if (completion)
            *completion = record;
        return done;
    }

    std::unique_ptr<Saa7146Rps> rps_;
    std::vector<KsClassStream*> streams_;
};

class SpciVideoPinTest : public SpciPinTest
{
  protected:
    void SetUp() override
    {
        SpciPinTest::SetUp();
        if (bridge_)
            video_.reset(new Saa7146Video(*bridge_, rps_.get()));
    }

    // The driver unloaded and the bridge models gone; none of the video DMA channel's transfers (its fault
    // counter) went outside the buffers.
    void UnloadDriver(int channel, const char* what)
    {
        SpciPinTest::UnloadDriver();
        if (video_) {
            EXPECT_EQ(0u, video_->Counters().faults[channel]) << what;
        }
        video_.reset();
        rps_.reset();
    }

    LONGLONG Period() { return 10000000 / video_->FieldRate(); }
    // The driver's waits move the card's clock: the fields due by now are carried out, and their interrupts
    // handled, before the test goes on field by field.
    void CatchUp()
    {
        for (int i = 0; i < 3; ++i) {
            bridge_->Peek(saa7146::SSR);
            EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); }));
            EXPECT_TRUE(KsHostWaitIdle(5000));
        }
    }
    // Carries out the next count fields and waits until the driver has handled their interrupts.
    void RunFields(int count)
    {
        LONGLONG last = video_->FieldsBegun() + count - 1;
        while (video_->FieldsBegun() <= last) {
            clock_.Set(video_->FieldsBegun() * Period() + 1000);
            bridge_->Peek(saa7146::SSR);
            EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); }));
            EXPECT_TRUE(KsHostWaitIdle(5000));
        }
    }

    std::unique_ptr<Saa7146Video> video_;
};
