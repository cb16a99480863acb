#include "card/cardmodel.h"
#include "core/tvtuner.h"

#include <gtest/gtest.h>

// The TV hardware library's own tables and divider rule against the simulated tuner: on every channel of a
// band that carries a station, the divider and band word the library computes lock the loop on that station.

namespace
{

struct BandCase {
    int format;
    int cable;
    CARD_TUNER_TYPE tuner;
    const char* why;
};

TEST(LibraryDividers, LockTheSimulatedTunerOnEveryChannel)
{
    const BandCase cases[] = {
        {1, 0, CARD_TUNER_NTSC, "US air"},    {1, 1, CARD_TUNER_NTSC, "US cable"},
        {2, 0, CARD_TUNER_NTSC, "Japan air"}, {32, 0, CARD_TUNER_PAL, "PAL air"},
        {32, 1, CARD_TUNER_PAL, "PAL cable"}, {42, 1, CARD_TUNER_PAL, "PAL cable, 8 MHz plan"},
    };
    for (const BandCase& c : cases) {
        const TVIF* rec = TunerGetTVIF(c.format, 0);
        ASSERT_NEAR(c.tuner == CARD_TUNER_NTSC ? 45.75 : 38.90, rec->ifMHz, 1e-9) << c.why;
        int count = 0;
        const double* table = TunerGetChTable(c.format, c.cable, &count);
        CARD_SCENARIO scenario;
        ScenarioBuiltIn(&scenario);
        scenario.tuner = c.tuner;
        scenario.stations.clear();
        for (int ch = 1; ch <= count; ch++) {
            if (table[ch] <= 0)
                continue;
            CARD_STATION st = {(DWORD)(table[ch] * 1000000 + 0.5), scenario.composite};
            scenario.stations.push_back(st);
        }
        CardManualClock clock;
        CardModel* card = nullptr;
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        int station = 0;
        for (int ch = 1; ch <= count; ch++) {
            if (table[ch] <= 0)
                continue;
            uint16_t divider = TunerDividerFor(table[ch], rec->ifMHz);
            uint16_t band = TunerBandWordFor(rec, table[ch], 0);
            BYTE d[2] = {(BYTE)(divider >> 8), (BYTE)divider};
            BYTE b[2] = {(BYTE)(band >> 8), (BYTE)band};
            card->Bus().Write(0xC0, d, 2);
            card->Bus().Write(0xC0, b, 2);
            TUNER_RECEPTION r = card->Tuner().Reception();
            EXPECT_TRUE(r.locked) << c.why << " channel " << ch;
            EXPECT_EQ(station, r.station) << c.why << " channel " << ch;
            // The divider drops the fraction of a step: the carrier lies at most one step above.
            EXPECT_TRUE(r.afc == 2 || r.afc == 3) << c.why << " channel " << ch;
            station++;
        }
        EXPECT_GT(station, 40) << c.why;
        card->Release();
    }
}

} // namespace
