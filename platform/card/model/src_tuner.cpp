#include "card/cardchips.h"
#include "card/cardmodel.h"

#include <stdlib.h>

namespace
{

// Philips MK2 band bytes: the high nibble picks the band, the low nibble drives the module's port pins.
const TUNER_BAND_CODE kMk2Codes[] = {
    {0xF0, 0xA0, 0},
    {0xF0, 0x90, 1},
    {0xF0, 0x30, 2},
};

// The PAL module also takes the one-bit band bytes of the older modules (0x01 low, 0x02 mid, 0x04 or 0x08
// high), which the capture driver sends for it.
const TUNER_BAND_CODE kPalCodes[] = {
    {0xF0, 0xA0, 0}, {0xF0, 0x90, 1}, {0xF0, 0x30, 2}, {0xFF, 0x01, 0},
    {0xFF, 0x02, 1}, {0xFF, 0x04, 2}, {0xFF, 0x08, 2},
};

// Divider step by the control byte's ratio-select bits RSA (bit 2) and RSB (bit 1).
const DWORD kStepHz[4] = {50000, 31250, 166667, 62500};

} // namespace

// The bands overlap: the library splits low and mid at 163.25 or 170 MHz, the driver at a divider of 3248
// (157.25 MHz with the NTSC IF), and both must receive what they tune.
const TUNER_ROW kTunerRows[2] = {
    {"FM1236 NTSC tuner",
     45750000,
     kMk2Codes,
     ARRAYSIZE(kMk2Codes),
     {44000000, 140000000, 430000000},
     {176000000, 470000000, 900000000},
     31250,
     93750,
     1000000},
    {"PAL tuner",
     38900000,
     kPalCodes,
     ARRAYSIZE(kPalCodes),
     {44000000, 140000000, 430000000},
     {176000000, 470000000, 900000000},
     31250,
     93750,
     1000000},
};

TunerChip::TunerChip(const TUNER_ROW& row, BYTE address, CardModel* card)
    : TunerChip(row, address, &card->Scenario().stations)
{
}

TunerChip::TunerChip(const TUNER_ROW& row, BYTE address, const std::vector<CARD_STATION>* stations)
    : row_(row), address_(address & 0xFE), stations_(stations), divider_(0), control_(0), band_(0),
      powerOn_(true), pending_(0), position_(0), dividerWrites_(0), incompleteWrites_(0)
{
}

bool TunerChip::Start(bool read)
{
    position_ = 0;
    return true;
}

// Bytes come in pairs: divider high and low (the high byte's bit 7 is clear), or control and band (the
// control byte's bit 7 is set), in either order. A pair takes effect when its second byte arrives.
bool TunerChip::WriteByte(BYTE value)
{
    if ((position_ & 1) == 0) {
        pending_ = value;
    } else if (pending_ & 0x80) {
        control_ = pending_;
        band_ = value;
    } else {
        divider_ = (WORD)(((pending_ & 0x7F) << 8) | value);
        dividerWrites_++;
    }
    position_++;
    return true;
}

void TunerChip::Stop()
{
    if (position_ & 1)
        incompleteWrites_++;
    position_ = 0;
}

BYTE TunerChip::ReadByte()
{
    BYTE status = Status();
    powerOn_ = false;
    return status;
}

int TunerChip::Band() const
{
    for (int i = 0; i < row_.codeCount; i++) {
        if ((band_ & row_.codes[i].mask) == row_.codes[i].value)
            return row_.codes[i].band;
    }
    return -1;
}

DWORD TunerChip::StepHz() const
{
    return kStepHz[(control_ >> 1) & 3];
}

LONGLONG TunerChip::TunedHz() const
{
    if (divider_ == 0)
        return 0;
    return (LONGLONG)divider_ * StepHz() - row_.ifHz;
}

TUNER_RECEPTION TunerChip::Reception() const
{
    TUNER_RECEPTION r = {-1, 0, false, 4};
    int band = Band();
    LONGLONG tuned = TunedHz();
    if (band < 0 || tuned <= 0 || !(control_ & 0x80))
        return r;
    const std::vector<CARD_STATION>& stations = *stations_;
    LONGLONG best = 0;
    for (size_t i = 0; i < stations.size(); i++) {
        DWORD f = stations[i].frequencyHz;
        if (f < row_.bandLowHz[band] || f > row_.bandHighHz[band])
            continue;
        LONGLONG offset = (LONGLONG)f - tuned;
        if (llabs(offset) <= row_.lockWindowHz && (r.station < 0 || llabs(offset) < llabs(best))) {
            r.station = (int)i;
            best = offset;
        }
    }
    if (r.station < 0)
        return r;
    r.offsetHz = (LONG)best;
    r.locked = true;
    LONG centreHz = (LONG)row_.afcCentreHz, nearHz = (LONG)row_.afcNearHz;
    r.afc = best >= nearHz ? 4 : best >= centreHz ? 3 : best > -centreHz ? 2 : best > -nearHz ? 1 : 0;
    return r;
}

BYTE TunerChip::Status() const
{
    TUNER_RECEPTION r = Reception();
    return (BYTE)((powerOn_ ? TUNER_STATUS_POR : 0) | (r.locked ? TUNER_STATUS_LOCK : 0) | r.afc);
}
