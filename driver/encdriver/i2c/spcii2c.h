// The SAA7146's I2C master as the driver's chip drivers and the peripheral property requests use it. A
// transaction is packed three bytes to an I2C_TRANSFER word (one register round trip per three bytes), each
// byte with its attribute (START, CONT, STOP); a full word is sent at once, the last one when the sequence ends.
// Every caller's byte is the low byte of a 32-bit word, as in the property record of the I2C requests. The
// bridge has one master but the driver has many users of it (chip drivers, property requests, outside kernel
// clients, stream start), and a transaction spans several transfer words: every sequence, and every change of
// the master's clock, holds the bridge's I2C lock, so no other user's word lands inside it. Sequences therefore
// run at passive level; their waits are 1-microsecond stalls bounded by 100 ms deadlines.
#pragma once

#include "kernel/kmutex.h"
#include "saa7146/spciio.h"

// Holds the bridge's I2C lock for as long as it lives. The lock is recursive for its holder, so a caller may
// keep it across several sequences that belong together (a subaddress write and the read after it, a
// read-modify-write of a chip register).
class CI2cBusHold : public CMutexHold
{
  public:
    explicit CI2cBusHold(const CSpciIo& io) : CMutexHold(io.GetI2cLock()) {}
};

class CSpciI2c : public CSpciIo
{
  public:
    // Slot attributes of the transfer word.
    enum Attribute {
        IIC_NOP = 0,
        IIC_STOP = 1,
        IIC_CONT = 2,
        IIC_START = 3,
    };
    // Error bits of a step: the time-out of the step itself, beside I2C_STATUS's error flags 2-6.
    enum ErrorBit {
        IIC_ERR_TIMEOUT = 0x0001,
        IIC_ERR_STATUS = 0x007C,
    };

    // Clears the master's state: I2C_TRANSFER 0, I2C_STATUS the default clock selection (uploaded).
    CSpciI2c(const CSpciIo& io, unsigned long slave);

    void SetSlave(unsigned long slave) { m_Slave = slave & 0x7F; }
    // Selects the fastest bit clock not above rateKHz on a PCI clock of pciMHz; a rate no divider reaches
    // keeps the selection.
    void SetBitRate(unsigned long pciMHz, unsigned long rateKHz);
    USHORT GetBitRate();
    // Gives the master its current clock selection again, as a reset does. (Setting the rate GetBitRate reads
    // would not: that rate is rounded down, and no divider is fast enough for it but the next slower one.)
    void Reclock();
    // The failed steps since the last call; resets the count.
    unsigned long GetErrNo();

    // The sequences return the error bits of their last step (0: every step passed).
    USHORT WriteSeq(const unsigned long* bytes, unsigned long count);
    USHORT ReadSeq(unsigned long* words, unsigned long count);
    // Writes, then reads after a repeated start; the read part runs only when the write part passed.
    USHORT CombinedSeq(const unsigned long* writeBytes, unsigned long writeCount, unsigned long* readWords,
                       unsigned long readCount);
    // The read address alone, with START; ReadPartSeq then reads one byte at a time (last == 2: the final one).
    USHORT SetDevAddr();
    USHORT ReadPartSeq(unsigned long* word, int last);

  private:
    void Begin();
    void AddIICTRF(unsigned long byte, int attribute, unsigned long* result);
    void AddReads(unsigned long* words, unsigned long count);
    USHORT Finish(unsigned long errorsBefore, bool reads);
    void FlushIICTRF();
    void ReadIICTRF();
    int CheckIICSTATE();
    void DropResults();

    unsigned long m_Slave;         // 7-bit address
    USHORT m_ErrBits;              // of the last step
    unsigned long m_ErrCount;      // failed steps
    unsigned long m_Count;         // bytes in the current word
    unsigned long m_Word;          // the current transfer word
    unsigned long m_Status;        // I2C_STATUS: the clock selection
    unsigned long* m_pResult[3];   // per slot: the caller's word that receives the byte read, or null
    unsigned long m_PciClockKHz;   // wide enough for any bus clock
};
