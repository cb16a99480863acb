// The card's TV tuner module: a PLL tuner at 0x60 taking a divider of 62.5 kHz steps (the intermediate
// frequency included) and a control word with the band bits, and giving a status byte with the loop's lock
// and the AFC reading.
#pragma once

#include "chips/spcivirt.h"
#include "i2c/spcii2c.h"

enum TUNER_Band {
    TUNER_BAND_LOW = 0,
    TUNER_BAND_MID = 1,
    TUNER_BAND_HIGH = 2,
};

// The band of a divider: low up to 3248, high above 7952, mid between.
TUNER_Band TunerBandOf(unsigned long divider);
// The control word of a tuner type (6 FM1236, 8 the other module) for a divider; 0 for a type not known.
unsigned long TunerControlCode(unsigned long type, unsigned long divider);

class CSpciTuner : public CSpciIo, public CSpciVirtTuner
{
  public:
    explicit CSpciTuner(const CSpciIo& master);
    ~CSpciTuner() override;
    void Isr(unsigned long status) override {}
    TUNER_Return InitializeTUNER(int fm1236, unsigned long mode, unsigned long ifHz) override;
    TUNER_Return TerminateTUNER() override;
    TUNER_Return SetMode(unsigned long mode) override { return TUNER_SUCCESS; }
    TUNER_Return SetStandard(unsigned long standard) override { return TUNER_SUCCESS; }
    // Tunes to the picture carrier; a tuner that does not answer keeps the frequency it had.
    TUNER_Return SetFrequency(unsigned long frequencyHz) override;
    TUNER_Return SetInput(unsigned long input) override { return TUNER_SUCCESS; }
    // unlocked 0x40 when the loop has not locked; when locked, the AFC reading centred on 0 (-2 to 2).
    TUNER_Return GetPllOffset(long* offset, unsigned long* unlocked) override;
    unsigned long GetControlCode(unsigned long divider) override;

  private:
    ULONG m_Type;      // 6 FM1236, 8 the other module
    ULONG m_Slave;     // 7-bit address
    ULONG m_Mode;      // the mode word given at initialisation
    ULONG m_IfHz;      // intermediate frequency, 0 before initialisation
    CSpciI2c* m_pI2c;
};
