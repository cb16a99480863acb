/*
 * Tunes the TV tuner by turning a frequency into a PLL divider and a band-dependent control word,
 * and sends both over I2C. InitializeTUNER has to run first: it sets the module type, the
 * intermediate frequency and the I2C object that SetFrequency needs. GetPllOffset then reads back
 * whether the loop has locked and how far off centre it is.
 */
#include "chips/spcituner.h"

namespace {

const ULONG kTunerSlave = 0x60;
const unsigned long kPciClockMHz = 33;
const unsigned long kBitRateKHz = 100;
const unsigned long kStepHz = 62500;
const ULONG kTypeFm1236 = 6;
const ULONG kTypeOther = 8;
// Dividers (in steps, IF included) where the bands end.
const unsigned long kLowBandLastDivider = 3248;
// With 62.5 kHz steps the limits are 203 MHz and 497 MHz, counted with the intermediate frequency
// added.
const unsigned long kMidBandLastDivider = 7952;
// The byte written alone before the divider and control word.
const unsigned long kTunerPreamble = 0x60;

enum {
    TUNER_STATUS_LOCK = 0x40, // the loop has locked onto a carrier
    TUNER_STATUS_AFC = 0x07,  // 2: centred
    TUNER_AFC_CENTRE = 2,
};

struct TunerCodeRow {
    ULONG type;
    unsigned long code[3]; // by TUNER_Band
};

const TunerCodeRow kTunerCodes[] = {
    {kTypeFm1236, {0x8EA0, 0x8E90, 0x8E30}},
    {kTypeOther, {0x8E01, 0x8E02, 0x8E08}},
};

} // namespace

// Both limits belong to the lower band: 3248 is low, 3249 and 7952 are mid, 7953 is high.
TUNER_Band TunerBandOf(unsigned long divider)
{
    if (divider <= kLowBandLastDivider)
        return TUNER_BAND_LOW;
    return divider > kMidBandLastDivider ? TUNER_BAND_HIGH : TUNER_BAND_MID;
}

unsigned long TunerControlCode(unsigned long type, unsigned long divider)
{
    for (const TunerCodeRow& row : kTunerCodes) {
        if (row.type == type)
            return row.code[TunerBandOf(divider)];
    }
    // No table entry is 0, so SetFrequency can take 0 as an unknown type.
    return 0;
}

CSpciTuner::CSpciTuner(const CSpciIo& master)
    : CSpciIo(master), m_Type(kTypeOther), m_Slave(kTunerSlave), m_Mode(0), m_IfHz(0), m_pI2c(nullptr)
{
}

CSpciTuner::~CSpciTuner()
{
    delete m_pI2c;
}

TUNER_Return CSpciTuner::InitializeTUNER(int fm1236, unsigned long mode, unsigned long ifHz)
{
    m_Type = fm1236 ? kTypeFm1236 : kTypeOther;
    delete m_pI2c;
    m_pI2c = new (NonPagedPool) CSpciI2c(*this, m_Slave);
    if (!m_pI2c)
        return TUNER_FAILURE;
    m_pI2c->SetBitRate(kPciClockMHz, kBitRateKHz);
    m_Mode = mode;
    m_IfHz = ifHz;
    return TUNER_SUCCESS;
}

TUNER_Return CSpciTuner::TerminateTUNER()
{
    delete m_pI2c;
    m_pI2c = nullptr;
    return TUNER_SUCCESS;
}

unsigned long CSpciTuner::GetControlCode(unsigned long divider)
{
    return TunerControlCode(m_Type, divider);
}

TUNER_Return CSpciTuner::SetFrequency(unsigned long frequencyHz)
{
    // The frequency is 0 until initialisation. After TerminateTUNER it keeps its value, and the
    // null m_pI2c stops the call instead.
    if (!m_IfHz)
        return TUNER_BAD_ARGUMENT;
    if (!m_pI2c)
        return TUNER_FAILURE;
    // The sum is made in 64 bits so it cannot wrap, and the division rounds down to a step. With
    // 175.25 MHz and an IF of 45.75 MHz, 221000000 / 62500 = 3536, which lies in the mid band.
    unsigned long divider = (unsigned long)(((ULONGLONG)frequencyHz + m_IfHz) / kStepHz);
    unsigned long code = GetControlCode(divider);
    // The divider has 15 bits, so the top bit of its first byte stays clear, unlike that of the
    // control word's first byte, 0x8E.
    if (!code || divider > 0x7FFF)
        return TUNER_BAD_ARGUMENT;
    unsigned long preamble = kTunerPreamble;
    // High byte first in both words: divider 3536 (0x0DD0) with code 0x8E90 goes out as 0D D0 8E
    // 90.
    unsigned long bytes[4] = {(divider >> 8) & 0xFF, divider & 0xFF, (code >> 8) & 0xFF, code & 0xFF};
    m_pI2c->SetSlave(m_Slave);
    // The preamble and the divider belong together: no other transfer to the tuner between them.
    CI2cBusHold hold(*this);
    if (m_pI2c->WriteSeq(&preamble, 1) != 0 || m_pI2c->WriteSeq(bytes, 4) != 0)
        return TUNER_FAILURE;
    return TUNER_SUCCESS;
}

TUNER_Return CSpciTuner::GetPllOffset(long* offset, unsigned long* unlocked)
{
    if (!offset || !unlocked)
        return TUNER_BAD_ARGUMENT;
    if (!m_pI2c)
        return TUNER_FAILURE;
    unsigned long status = 0;
    m_pI2c->SetSlave(m_Slave);
    if (m_pI2c->ReadSeq(&status, 1) != 0)
        return TUNER_FAILURE;
    *unlocked = (status & TUNER_STATUS_LOCK) ? 0 : TUNER_STATUS_LOCK;
    // *offset is left untouched without lock, so the caller must look at *unlocked first. A status
    // of 0x43 gives unlocked 0 and offset 3 - 2 = 1.
    if (status & TUNER_STATUS_LOCK)
        *offset = (long)(status & TUNER_STATUS_AFC) - TUNER_AFC_CENTRE;
    return TUNER_SUCCESS;
}
