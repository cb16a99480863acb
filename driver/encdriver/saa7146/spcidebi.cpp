/*
 * Reads and writes 16-bit values over the bridge's DEBI port by programming its registers and
 * polling for completion. Setup packs the options into a configuration word that each transfer
 * writes before its command, so it has to run before the first transfer. Out16 waits on request,
 * whereas In16 has to wait for its data. The polling sleeps, so a waiting caller must be in a
 * context that allows it.
 */
#include "saa7146/spcidebi.h"

#include "saa7146/spcitime.h"

namespace {

enum {
    DEBI_CONFIG_NO_TIMEOUT = 0x00010000,
    DEBI_CONFIG_TIMEOUT_SHIFT = 22,
    DEBI_CONFIG_SWAP_SHIFT = 20,
    DEBI_COMMAND_WRITE_2 = 0x00040000, // two bytes
    DEBI_COMMAND_READ_2 = 0x00050000,  // two bytes, read
    DEBI_ADDRESS = 0xFFFF,
    MC2_DEBI_UPLOAD_DONE = 0x02,
    PSR_DEBI_BUSY = 0x00080000,
    ISR_DEBI_DONE = 0x00080000,
    ISR_DEBI_ERROR = 0x00040000,
    SSR_ERROR_SHIFT = 21,
    kMinimumWaitMs = 20,
};

const unsigned long kFailedRead = 0xFFFFFFFF;

} // namespace

CSpciDebi::CSpciDebi(const CSpciIo& io, tDebiSetup*) : CSpciIo(io), m_Config(0), m_Error(DEBI_OK)
{
}

unsigned long CSpciDebi::Setup(tDebiSetup* setup)
{
    if (!setup)
        return m_Error = DEBI_NO_SETUP;
    if ((setup->flag28 || setup->flag31 || setup->flag30) && GetDeviceRevision() == 0)
        return m_Error = DEBI_NOT_ON_REVISION_0;
    // The limits are written back into the caller's structure. A timeout of 20 becomes 15 and
    // fills the field as 0x03C00000, while -1 leaves the field at 0 and sets the no-timeout bit.
    if (setup->timeout < -1)
        setup->timeout = -1;
    if (setup->timeout > 15)
        setup->timeout = 15;
    unsigned long timeout = setup->timeout == -1 ? 0 : (unsigned long)setup->timeout;
    m_Config = (unsigned long)(setup->flag31 != 0) << 31 | (unsigned long)(setup->flag30 != 0) << 30 |
               (unsigned long)(setup->flag28 != 0) << 28 | timeout << DEBI_CONFIG_TIMEOUT_SHIFT |
               ((unsigned long)setup->swap & 3) << DEBI_CONFIG_SWAP_SHIFT | (unsigned long)(setup->flag19 != 0) << 19 |
               (unsigned long)(setup->flag18 != 0) << 18 | (unsigned long)(setup->flag17 != 0) << 17 |
               (setup->timeout == -1 ? DEBI_CONFIG_NO_TIMEOUT : 0);
    return m_Error = DEBI_OK;
}

unsigned long CSpciDebi::Out16(unsigned long address, unsigned long value, unsigned long flags)
{
    m_Error = DEBI_OK;
    SetReg(DEBI_CONFIG, m_Config, 0);
    // The value must be in place before the command that sends it.
    SetReg(DEBI_AD, value, 0);
    SetReg(DEBI_COMMAND, (address & DEBI_ADDRESS) | DEBI_COMMAND_WRITE_2, 1);
    // Without bit 0 of the flags the call returns DEBI_OK as soon as the transfer is issued,
    // before its outcome is known.
    if (flags & 1)
        WaitDebiCompletion(2, flags);
    return m_Error;
}

unsigned long CSpciDebi::In16(unsigned long address, unsigned long flags)
{
    SetReg(DEBI_CONFIG, m_Config, 0);
    SetReg(DEBI_COMMAND, (address & DEBI_ADDRESS) | DEBI_COMMAND_READ_2, 1);
    if (!WaitDebiCompletion(2, flags))
        return kFailedRead;
    return GetReg(DEBI_AD) & 0xFFFF;
}

int CSpciDebi::WaitDebiCompletion(long count, unsigned long flags)
{
    m_Error = DEBI_OK;
    if (count <= 0)
        return 1;
    // The limit is one millisecond per 8 bytes: 800 bytes get 100 ms, while a 2-byte transfer
    // gives 0 and is raised to 20 ms.
    unsigned long limitMs = (unsigned long)count / 8;
    if (limitMs < kMinimumWaitMs)
        limitMs = kMinimumWaitMs;
    LARGE_INTEGER deadline = SetTimeOut_M(limitMs);
    // The upload waits while the port is still busy with an earlier transfer; a port that never finishes must
    // not hold the caller for good, so this wait counts against the same limit.
    while (!(GetReg(MC2) & MC2_DEBI_UPLOAD_DONE)) {
        if (!GetTimeOut_M(deadline)) {
            m_Error = DEBI_TIMEOUT;
            return 0;
        }
        Sleep(1);
    }
    for (;;) {
        if (!(GetReg(PSR) & PSR_DEBI_BUSY)) {
            SetReg(ISR, ISR_DEBI_DONE, 0);
            return 1;
        }
        // The flags choose which error bits end the wait; bit 0 selects 0x00200000, and with flags
        // of 0 no error bit is looked at.
        if (GetReg(SSR) & (flags << SSR_ERROR_SHIFT)) {
            SetReg(ISR, ISR_DEBI_ERROR, 0);
            return 0;
        }
        if (!GetTimeOut_M(deadline)) {
            m_Error = DEBI_TIMEOUT;
            return 0;
        }
        Sleep(1);
    }
}
