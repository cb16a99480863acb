// The card's clocks as the host's clock: the one place where the host meets the card's time.
#pragma once

#include "card/cardclock.h"
#include "kshost/ksclock.h"

class KsCardClock : public KsClock
{
  public:
    explicit KsCardClock(CardClock* clock) : clock_(clock) {}
    long long Now() override { return clock_->Now(); }
    unsigned long WaitUntil(long long due, void* event, unsigned long timeoutMs) override
    {
        return clock_->WaitUntil(due, event, timeoutMs);
    }

  private:
    CardClock* clock_;
};
