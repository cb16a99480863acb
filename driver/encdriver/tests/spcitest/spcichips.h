// The I2C chip drivers of the bridge-layer test driver, and its calls on them.
#pragma once

#include "chips/spcidmsd.h"
#include "chips/spcituner.h"
#include "tests/spcitest/spcichipsproto.h"
#include "tests/spcitest/spciproto.h"

// Owns at most one decoder, one tuner and one encoder driver, kept between calls and deleted with
// this object. A caller asks Handles first; Call then opens a driver or passes the operation to
// the helper for its chip.
class CSpciChips
{
  public:
    CSpciChips() : m_pDmsd(nullptr), m_pTuner(nullptr), m_pDenc(nullptr) {}
    ~CSpciChips();
    // The range 200 to 251 has unused numbers in it; Call rejects those.
    static bool Handles(unsigned long op) { return op >= SPCI_OP_CHIPS_FIRST && op <= SPCI_OP_TABLE_PAIR; }
    NTSTATUS Call(CSpciIo& io, const SpciTestCall& call, SpciTestResult* result);

  private:
    NTSTATUS CallDmsd(const SpciTestCall& call, SpciTestResult* result);
    NTSTATUS CallTuner(const SpciTestCall& call, SpciTestResult* result);
    NTSTATUS CallDenc(const SpciTestCall& call, SpciTestResult* result);

    CSpciDmsd* m_pDmsd;
    CSpciTuner* m_pTuner;
    CSpciDenc* m_pDenc;
};
