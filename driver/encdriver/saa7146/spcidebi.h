// Single 16-bit immediate transfers over the SAA7146's DEBI port, on which the encoder chip's host interface
// sits. The configuration word is built once by Setup and written before every transfer; a transfer is started
// by the upload of the DEBI registers and ends when PSR bit 19 clears (done) or SSR shows an error the caller
// asked to hear of. No lock: the encoder library's calls are sequential.
#pragma once

#include "saa7146/spciio.h"

class CSpciDebi : public CSpciIo
{
  public:
    struct tDebiSetup {
        long timeout; // PCI clocks the bridge waits for the target, -1 to 15 (-1: no time-out)
        long swap;    // byte swap mode, bits 20-21
        long flag18;
        long flag17;
        long flag19;
        long flag28;
        long flag31;
        long flag30;
    };
    static_assert(sizeof(tDebiSetup) == 32, "the setup record is eight 32-bit integers");

    enum Error {
        DEBI_OK = 0,
        DEBI_NO_SETUP = 1,
        DEBI_TIMEOUT = 2,
        DEBI_NOT_ON_REVISION_0 = 9, // bits 28, 30 and 31 do not exist on a revision-0 bridge
    };

    // The setup is not used here: Setup is called separately.
    CSpciDebi(const CSpciIo& io, tDebiSetup* setup);

    // Builds the configuration word (clamping the record's timeout too); returns the error it leaves.
    unsigned long Setup(tDebiSetup* setup);
    // Writes value to the 16-bit port; with flags bit 0, waits for the transfer's end. Returns the error.
    unsigned long Out16(unsigned long address, unsigned long value, unsigned long flags);
    // The port's value, or 0xFFFFFFFF when the transfer failed or timed out.
    unsigned long In16(unsigned long address, unsigned long flags);
    // Waits for the transfer of count bytes: nonzero when done. flags << 21 selects the SSR errors that end it.
    int WaitDebiCompletion(long count, unsigned long flags);

    unsigned long GetConfig() const { return m_Config; }
    unsigned long GetError() const { return m_Error; }

  private:
    unsigned long m_Config; // DEBI_CONFIG
    unsigned long m_Error;
};
