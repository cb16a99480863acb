// The I2C master's and the DEBI port's tests: the bridge-layer test driver on a card whose clock moves only as
// the driver waits, so every time the driver spends on the bus is exact card time.
#pragma once

#include "kshost/kscardclock.h"
#include "spcitest.h"
#include "tests/spcitest/spcichanproto.h"

#include <stdio.h>

class SpciChannelTest : public SpciTest
{
  protected:
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        *clock = &clock_;
        if (scenarioText_.empty())
            return;
        char folder[MAX_PATH], path[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "sct", 0, path);
        FILE* file = fopen(path, "w");
        ASSERT_NE(nullptr, file);
        fputs(scenarioText_.c_str(), file);
        fclose(file);
        EXPECT_TRUE(ScenarioLoad(path, scenario));
        EXPECT_TRUE(scenario->problems.empty());
        DeleteFileA(path);
    }

    // The driver's waits move the card's clock from here on; the device started on the real one.
    void SetUp() override
    {
        SpciTest::SetUp();
        KsHostSetClock(&hostClock_);
    }

    // A call whose byte buffer is the list, read as words in a row.
    SpciTestResult CallWords(unsigned long op, const std::vector<unsigned long>& words, unsigned long a0 = 0,
                             unsigned long a1 = 0, unsigned long a2 = 0)
    {
        SpciTestCall call = {};
        unsigned long* list = &call.list[0][0];
        for (size_t i = 0; i < words.size() && i < kSpciTestWords; ++i)
            list[i] = words[i];
        return Call(op, a0, a1, a2, 0, &call);
    }

    // The host's writes of one register, in order.
    std::vector<Saa7146LogEntry> Writes(unsigned long offset)
    {
        std::vector<Saa7146LogEntry> writes;
        for (const Saa7146LogEntry& entry : Accesses()) {
            if (entry.kind == SAA_LOG_WRITE && entry.offset == offset)
                writes.push_back(entry);
        }
        return writes;
    }

    CardManualClock clock_{true};
    KsCardClock hostClock_{&clock_};
    std::string scenarioText_;
};
