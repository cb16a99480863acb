#include "i2c/spcii2c.h"

#include "saa7146/spcitime.h"

namespace {

enum {
    I2C_TRANSFER_BUSY = 0x01,
    I2C_TRANSFER_ERROR = 0x02,
    I2C_STATUS_ABORT = 0x80,
    I2C_STATUS_BUSY_ERR = 0x03,   // busy and the summary error
    I2C_STATUS_ANY = 0x7F,        // every status bit below the abort
    I2C_STATUS_FAILED = 0x7E,     // the error flags and the summary error
    MC2_I2C_UPLOAD_DONE = 0x01,
    kDefaultSelection = 0x600,    // 320 PCI clocks per bit
    kDefaultPciClockKHz = 33000,
    kStepDeadlineMs = 100,
};

// A word that timed out or failed: the error flag, and 0xFF in every byte a caller may be handed.
const unsigned long kFailedWord = 0xFFFFFF02;

// The bridge's bit clocks, fastest first: PCI clocks per bit and the I2C_STATUS bits 10-8 selecting them.
struct ClockDivider {
    unsigned long divider;
    unsigned long selection;
};

const ClockDivider kDividers[] = {
    {60, 0x300}, {80, 0x200}, {120, 0x000}, {240, 0x700}, {320, 0x600}, {480, 0x400}, {3200, 0x100}, {6400, 0x500},
};

unsigned long DividerOf(unsigned long selection)
{
    for (const ClockDivider& row : kDividers) {
        if (row.selection == (selection & 0x700))
            return row.divider;
    }
    return kDividers[0].divider;
}

} // namespace

CSpciI2c::CSpciI2c(const CSpciIo& io, unsigned long slave)
    : CSpciIo(io), m_Slave(slave & 0x7F), m_ErrBits(0), m_ErrCount(0), m_Count(0), m_Word(0),
      m_Status(kDefaultSelection), m_PciClockKHz(kDefaultPciClockKHz)
{
    DropResults();
    CI2cBusHold hold(*this);
    SetReg(I2C_TRANSFER, 0, 0);
    SetReg(I2C_STATUS, m_Status, 1);
}

void CSpciI2c::SetBitRate(unsigned long pciMHz, unsigned long rateKHz)
{
    m_PciClockKHz = pciMHz * 1000;
    // A rate of 0 (a property request asking for less than 1 kHz) reaches no divider, like one too slow.
    if (rateKHz) {
        unsigned long wanted = m_PciClockKHz / rateKHz;
        for (const ClockDivider& row : kDividers) {
            if (row.divider >= wanted) {
                m_Status = row.selection;
                break;
            }
        }
    }
    Reclock();
}

void CSpciI2c::Reclock()
{
    CI2cBusHold hold(*this);
    SetReg(I2C_TRANSFER, 0, 0);
    SetReg(I2C_STATUS, m_Status, 1);
}

USHORT CSpciI2c::GetBitRate()
{
    return (USHORT)(m_PciClockKHz / DividerOf(m_Status));
}

unsigned long CSpciI2c::GetErrNo()
{
    unsigned long count = m_ErrCount;
    m_ErrCount = 0;
    return count;
}

void CSpciI2c::DropResults()
{
    for (int slot = 0; slot < 3; ++slot)
        m_pResult[slot] = nullptr;
}

void CSpciI2c::Begin()
{
    m_Word = 0;
    m_Count = 0;
    DropResults();
}

// Places a byte in the next slot; the third fills the word, which goes out at once.
void CSpciI2c::AddIICTRF(unsigned long byte, int attribute, unsigned long* result)
{
    unsigned long slot = m_Count;
    m_Word |= (byte & 0xFF) << (24 - 8 * slot);
    m_Word |= (unsigned long)(attribute & 3) << (6 - 2 * slot);
    m_pResult[slot] = result;
    if (++m_Count < 3)
        return;
    FlushIICTRF();
    ReadIICTRF();
    CheckIICSTATE();
    m_Word = 0;
    m_Count = 0;
}

// Read slots for count words, all CONT but the last, which ends the transaction. Stops at a failed word.
void CSpciI2c::AddReads(unsigned long* words, unsigned long count)
{
    unsigned long errors = m_ErrCount;
    for (unsigned long i = 0; i < count && m_ErrCount == errors; ++i)
        AddIICTRF(words[i], i + 1 < count ? IIC_CONT : IIC_STOP, &words[i]);
}

// Sends what the last word holds (unless a step failed already) and checks it; a read's bytes of that word reach
// the caller only when the check passed.
USHORT CSpciI2c::Finish(unsigned long errorsBefore, bool reads)
{
    if (m_ErrCount == errorsBefore && m_Count) {
        FlushIICTRF();
        if (CheckIICSTATE() && reads)
            ReadIICTRF();
    }
    Begin();
    return m_ErrBits;
}

USHORT CSpciI2c::WriteSeq(const unsigned long* bytes, unsigned long count)
{
    CI2cBusHold hold(*this);
    Begin();
    unsigned long errors = m_ErrCount;
    AddIICTRF(m_Slave * 2, IIC_START, nullptr);
    for (unsigned long i = 0; i < count && m_ErrCount == errors; ++i)
        AddIICTRF(bytes[i], i + 1 < count ? IIC_CONT : IIC_STOP, nullptr);
    return Finish(errors, false);
}

USHORT CSpciI2c::ReadSeq(unsigned long* words, unsigned long count)
{
    CI2cBusHold hold(*this);
    Begin();
    unsigned long errors = m_ErrCount;
    AddIICTRF(m_Slave * 2 + 1, IIC_START, nullptr);
    if (m_ErrCount == errors)
        AddReads(words, count);
    return Finish(errors, true);
}

USHORT CSpciI2c::CombinedSeq(const unsigned long* writeBytes, unsigned long writeCount, unsigned long* readWords,
                             unsigned long readCount)
{
    CI2cBusHold hold(*this);
    Begin();
    unsigned long errors = m_ErrCount;
    AddIICTRF(m_Slave * 2, IIC_START, nullptr);
    for (unsigned long i = 0; i < writeCount && m_ErrCount == errors; ++i)
        AddIICTRF(writeBytes[i], IIC_CONT, nullptr);
    // The repeated start turns the bus round; the read part runs only after a clean write part.
    if (m_ErrCount == errors)
        AddIICTRF(m_Slave * 2 + 1, IIC_START, nullptr);
    if (m_ErrCount == errors)
        AddReads(readWords, readCount);
    return Finish(errors, true);
}

USHORT CSpciI2c::SetDevAddr()
{
    CI2cBusHold hold(*this);
    Begin();
    unsigned long errors = m_ErrCount;
    AddIICTRF(m_Slave * 2 + 1, IIC_START, nullptr);
    return Finish(errors, false);
}

USHORT CSpciI2c::ReadPartSeq(unsigned long* word, int last)
{
    CI2cBusHold hold(*this);
    Begin();
    unsigned long errors = m_ErrCount;
    AddIICTRF(*word, last == 2 ? IIC_STOP : IIC_CONT, word);
    return Finish(errors, true);
}

void CSpciI2c::FlushIICTRF()
{
    Sleep(1);
    m_ErrBits = 0;
    // A master still busy or in error from an earlier step is aborted and given its clock again first.
    if (GetReg(I2C_STATUS) & I2C_STATUS_BUSY_ERR) {
        SetReg(I2C_TRANSFER, 0, 0);
        SetReg(I2C_STATUS, m_Status | I2C_STATUS_ABORT, 1);
        SetReg(I2C_STATUS, m_Status, 1);
        Sleep(1);
        if (GetReg(I2C_STATUS) & I2C_STATUS_BUSY_ERR)
            SetReg(I2C_STATUS, m_Status, 1);
    }
    SetReg(I2C_TRANSFER, m_Word, 1);

    LARGE_INTEGER deadline = SetTimeOut_M(kStepDeadlineMs);
    Sleep(1);
    while (!(GetReg(MC2) & MC2_I2C_UPLOAD_DONE)) {
        if (!GetTimeOut_M(deadline)) {
            m_Word = kFailedWord;
            m_ErrBits |= IIC_ERR_TIMEOUT;
            return;
        }
        Sleep(1);
    }

    deadline = SetTimeOut_M(kStepDeadlineMs);
    Sleep(1);
    m_Word = GetReg(I2C_TRANSFER);
    while ((m_Word & I2C_TRANSFER_BUSY) && GetTimeOut_M(deadline)) {
        Sleep(1);
        m_Word = GetReg(I2C_TRANSFER);
    }
    if (m_Word & (I2C_TRANSFER_BUSY | I2C_TRANSFER_ERROR)) {
        m_Word = kFailedWord;
        m_ErrBits |= IIC_ERR_TIMEOUT;
    }

    Sleep(1);
    // A revision-0 bridge is left with an empty transfer word after every step.
    if (GetDeviceRevision() == 0)
        SetReg(I2C_TRANSFER, 0, 1);
}

void CSpciI2c::ReadIICTRF()
{
    for (int slot = 0; slot < 3; ++slot) {
        if (m_pResult[slot]) {
            *m_pResult[slot] = (m_Word >> (24 - 8 * slot)) & 0xFF;
            m_pResult[slot] = nullptr;
        }
    }
}

int CSpciI2c::CheckIICSTATE()
{
    unsigned long status = GetReg(I2C_STATUS);
    if (!(m_Word & I2C_TRANSFER_ERROR) && !(status & I2C_STATUS_FAILED))
        return 1;
    m_ErrBits |= (USHORT)(status & IIC_ERR_STATUS);
    // The master is aborted and given its clock again, so the next transaction starts clean.
    SetReg(I2C_STATUS, m_Status | I2C_STATUS_ABORT, 1);
    SetReg(I2C_STATUS, m_Status, 1);
    if (GetReg(I2C_STATUS) & I2C_STATUS_ANY)
        SetReg(I2C_STATUS, m_Status, 1);
    ++m_ErrCount;
    return 0;
}
