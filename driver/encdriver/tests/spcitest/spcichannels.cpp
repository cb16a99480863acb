/*
 * Carries out one test operation on an I2C master, a DEBI port or the chip drivers, objects that
 * live on from one call to the next. Call copies the call's list into a local word buffer, passes
 * chip operations on, and handles the two opens before it checks that the needed object exists.
 * I2C operations leave the switch and share one copy of buffer words into the result, while the
 * DEBI ones return early with their own layout.
 */
#include "tests/spcitest/spcichannels.h"

#include <string.h>

CSpciChannels::~CSpciChannels()
{
    delete m_pI2c;
    delete m_pDebi;
}

NTSTATUS CSpciChannels::Call(CSpciIo& io, const SpciTestCall& call, SpciTestResult* result)
{
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    // The call is const and the read operations write into their buffer, so they work on this
    // copy. Its 24 words are the list's 8 entries of 3.
    unsigned long words[kSpciTestWords];
    memcpy(words, call.list, sizeof(words));
    static_assert(sizeof(words) == sizeof(call.list), "the list is the word buffer");

    if (CSpciChips::Handles(call.op))
        return m_Chips.Call(io, call, result);
    if (call.op == SPCI_OP_I2C_OPEN) {
        delete m_pI2c;
        // A failed allocation leaves the pointer null, so later I2C operations end at the state
        // check below.
        m_pI2c = new (NonPagedPool) CSpciI2c(io, a[0]);
        return m_pI2c ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (call.op == SPCI_OP_DEBI_OPEN) {
        delete m_pDebi;
        m_pDebi = new (NonPagedPool) CSpciDebi(io, nullptr);
        return m_pDebi ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }
    // This range test relies on the enum order: the I2C operations that need an object are
    // numbered 101 to 109, the DEBI ones 111 to 113.
    if (call.op >= SPCI_OP_I2C_SLAVE && call.op <= SPCI_OP_I2C_READ_PART && !m_pI2c)
        return STATUS_INVALID_DEVICE_STATE;
    if (call.op >= SPCI_OP_DEBI_SETUP && call.op <= SPCI_OP_DEBI_IN16 && !m_pDebi)
        return STATUS_INVALID_DEVICE_STATE;
    unsigned long readFrom = 0;
    switch (call.op) {
    case SPCI_OP_I2C_SLAVE:
        m_pI2c->SetSlave(a[0]);
        break;
    case SPCI_OP_I2C_BITRATE:
        m_pI2c->SetBitRate(a[0], a[1]);
        r[0] = m_pI2c->GetBitRate();
        break;
    case SPCI_OP_I2C_GET_BITRATE:
        r[0] = m_pI2c->GetBitRate();
        break;
    case SPCI_OP_I2C_ERRNO:
        r[0] = m_pI2c->GetErrNo();
        break;
    case SPCI_OP_I2C_WRITE:
        if (a[0] > kSpciTestWords)
            return STATUS_INVALID_PARAMETER;
        r[0] = m_pI2c->WriteSeq(words, a[0]);
        break;
    case SPCI_OP_I2C_READ:
        // The limit is 6 because the result has 8 values and the words start at r2.
        if (a[0] > kSpciTestReadWords)
            return STATUS_INVALID_PARAMETER;
        r[0] = m_pI2c->ReadSeq(words, a[0]);
        break;
    case SPCI_OP_I2C_COMBINED:
        if (a[1] > kSpciTestReadWords || a[0] + a[1] > kSpciTestWords)
            return STATUS_INVALID_PARAMETER;
        r[0] = m_pI2c->CombinedSeq(words, a[0], words + a[0], a[1]);
        // The read words follow the written ones: with 4 written, they begin at words[4], and the
        // copy below starts there.
        readFrom = a[0];
        break;
    case SPCI_OP_I2C_DEV_ADDR:
        r[0] = m_pI2c->SetDevAddr();
        break;
    case SPCI_OP_I2C_READ_PART:
        words[0] = a[1];
        r[0] = m_pI2c->ReadPartSeq(words, (int)a[0]);
        break;
    case SPCI_OP_DEBI_SETUP: {
        CSpciDebi::tDebiSetup setup;
        memcpy(&setup, words, sizeof(setup));
        // The record is filled even when null is passed, so r2 then returns the list's own
        // timeout.
        r[0] = m_pDebi->Setup(a[0] ? &setup : nullptr);
        r[1] = m_pDebi->GetConfig();
        r[2] = (unsigned long)setup.timeout;
        return STATUS_SUCCESS;
    }
    case SPCI_OP_DEBI_OUT16:
        r[0] = m_pDebi->Out16(a[0], a[1], a[2]);
        return STATUS_SUCCESS;
    case SPCI_OP_DEBI_IN16:
        r[0] = m_pDebi->In16(a[0], a[1]);
        r[1] = m_pDebi->GetError();
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    // Operations that read nothing come through here too and get the first six buffer words back
    // in r2 to r7.
    for (unsigned long i = 0; i < kSpciTestReadWords; ++i)
        r[2 + i] = words[readFrom + i];
    return STATUS_SUCCESS;
}
