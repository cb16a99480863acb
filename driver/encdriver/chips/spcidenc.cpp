/*
 * Finds which video encoder chip answers on the I2C bus and loads the register set for the current
 * line standard. InitializeDENC must come first, as it creates the I2C master that the register
 * writes need. After that, setting the source or the standard stores the choice and reloads the
 * set through WriteTable.
 */
#include "chips/spcidenc.h"

namespace {

const ULONG kSaa7121Slave = 0x46;
const ULONG kBt860Slave = 0x45;
const unsigned long kPciClockMHz = 33;
const unsigned long kBitRateKHz = 100;
const UCHAR kSaa7121ProbeSub = 0x28;
// The Bt860 register the decoder's reload disturbs, and the value the output needs there.
const UCHAR kDencCorrectedSub = 0x1A;
const UCHAR kDencCorrectedValue = 0x84;

} // namespace

CSpciDenc::CSpciDenc(const CSpciIo& master)
    : CSpciIo(master), m_Device(DENC_DEVICE_SAA7121), m_Slave(kSaa7121Slave), m_Source(DMSD_SOURCE_COMPOSITE),
      m_Standard(0), m_pI2c(nullptr)
{
}

CSpciDenc::~CSpciDenc()
{
    delete m_pI2c;
}

// May be called again: the old I2C master is deleted first. A bare subaddress write serves as the
// probe, and its acknowledgement selects the SAA7121. The NTSC set is then loaded as a start,
// while m_Standard stays as it was.
DENC_Return CSpciDenc::InitializeDENC(int flag)
{
    delete m_pI2c;
    m_Device = DENC_DEVICE_SAA7121;
    m_Slave = kSaa7121Slave;
    m_pI2c = new (NonPagedPool) CSpciI2c(*this, m_Slave);
    if (!m_pI2c)
        return DENC_FAILURE;
    m_pI2c->SetBitRate(kPciClockMHz, kBitRateKHz);
    unsigned long probe = kSaa7121ProbeSub;
    if (m_pI2c->WriteSeq(&probe, 1) != 0) {
        // Nothing at 0x46: the board carries the Bt860.
        delete m_pI2c;
        m_Device = DENC_DEVICE_BT860;
        m_Slave = kBt860Slave;
        m_pI2c = new (NonPagedPool) CSpciI2c(*this, m_Slave);
        if (!m_pI2c)
            return DENC_FAILURE;
        m_pI2c->SetBitRate(kPciClockMHz, kBitRateKHz);
    } else {
        unsigned long identity = 0;
        m_pI2c->ReadSeq(&identity, 1);
    }
    m_Source = DMSD_SOURCE_COMPOSITE;
    bool written = ChipWriteTable(*m_pI2c, DencTable((DencChip)m_Device, false));
    return written ? DENC_SUCCESS : DENC_FAILURE;
}

DENC_Return CSpciDenc::TerminateDENC()
{
    delete m_pI2c;
    // Cleared so that the destructor doesn't delete it twice and later register writes return
    // DENC_FAILURE.
    m_pI2c = nullptr;
    return DENC_SUCCESS;
}

DENC_Return CSpciDenc::WriteTable()
{
    bool pal = (m_Standard & DMSD_STANDARD_PAL_ALL) != 0;
    // This test precedes the one for the I2C master, so a source can be set before any standard
    // and still succeed without bus traffic.
    if (m_Standard != DMSD_STANDARD_NTSC && !pal)
        return DENC_SUCCESS; // no standard yet: nothing to load
    if (!m_pI2c)
        return DENC_FAILURE;
    return ChipWriteTable(*m_pI2c, DencTable((DencChip)m_Device, pal)) ? DENC_SUCCESS : DENC_FAILURE;
}

DENC_Return CSpciDenc::SetVideoSource(unsigned long source)
{
    if (source < DMSD_SOURCE_TUNER || source > DMSD_SOURCE_SVIDEO)
        return DENC_BAD_ARGUMENT;
    // The output knows composite and S-Video; the tuner's picture goes out as composite.
    m_Source = source == DMSD_SOURCE_SVIDEO ? DMSD_SOURCE_SVIDEO : DMSD_SOURCE_COMPOSITE;
    return WriteTable();
}

DENC_Return CSpciDenc::GetVideoSource(unsigned long* source)
{
    if (!source)
        return DENC_BAD_ARGUMENT;
    *source = m_Source;
    return DENC_SUCCESS;
}

// Accepts NTSC or exactly one PAL bit. Clearing the lowest bit with standard & (standard - 1)
// exposes a second one: 0x20 leaves 0, but 0x30 leaves 0x20 and is refused. Every PAL variant is
// stored as DMSD_STANDARD_PAL, which GetVideoStandard then returns.
DENC_Return CSpciDenc::SetVideoStandard(unsigned long standard)
{
    if (standard == DMSD_STANDARD_NTSC)
        m_Standard = DMSD_STANDARD_NTSC;
    else if (standard && (standard & ~(ULONG)DMSD_STANDARD_PAL_ALL) == 0 && (standard & (standard - 1)) == 0)
        m_Standard = DMSD_STANDARD_PAL;
    else
        return DENC_BAD_ARGUMENT;
    return WriteTable();
}

DENC_Return CSpciDenc::GetVideoStandard(unsigned long* standard)
{
    if (!standard)
        return DENC_BAD_ARGUMENT;
    *standard = m_Standard;
    return DENC_SUCCESS;
}

// Rewrites a single register, sparing a reload of the whole set.
DENC_Return CSpciDenc::CorrectSomeRegisters()
{
    if (!m_pI2c)
        return DENC_FAILURE;
    return ChipWriteReg(*m_pI2c, kDencCorrectedSub, kDencCorrectedValue) ? DENC_SUCCESS : DENC_FAILURE;
}
