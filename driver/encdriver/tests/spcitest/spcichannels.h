// The I2C master and DEBI objects of the bridge-layer test driver, and its calls on them.
#pragma once

#include "i2c/spcii2c.h"
#include "saa7146/spcidebi.h"
#include "tests/spcitest/spcichips.h"
#include "tests/spcitest/spcichanproto.h"

class CSpciChannels
{
  public:
    CSpciChannels() : m_pI2c(nullptr), m_pDebi(nullptr) {}
    ~CSpciChannels();
    // STATUS_INVALID_PARAMETER for an operation that is not one of SpciChannelOp.
    NTSTATUS Call(CSpciIo& io, const SpciTestCall& call, SpciTestResult* result);

  private:
    CSpciI2c* m_pI2c;
    CSpciDebi* m_pDebi;
    CSpciChips m_Chips; // the I2C chip drivers
};
