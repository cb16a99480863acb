/*
 * Buffers written MPEG data in a byte ring and hands it out in fixed blocks for the chip, while
 * deciding when a queued request may be copied. Fits sizes up a request, Copy moves its pieces
 * into the ring and notes their times, and NextBlock drains the ring. OnWrite and CopyAtInterrupt
 * return decisions without copying, so the caller has to act on them. Acquire has to supply the
 * ring memory first: until then the room is 0 and data waits.
 */
#include "ports/debiring.h"

namespace
{

const unsigned char kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
const unsigned char kSequenceExtension[4] = {0x00, 0x00, 0x01, 0xB5};

bool Same4(const unsigned char* a, const unsigned char* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

} // namespace

unsigned long GetMpegVideoType(const unsigned char* data, unsigned long size)
{
    if (!data || size < 12 || !Same4(data, kSequenceHeader))
        return 0;
    // The quantiser matrix flags: load_intra_quantiser_matrix is bit 1 of byte 11;
    // load_non_intra_quantiser_matrix follows it, or the 64 bytes of the intra matrix when that is loaded.
    unsigned long p = 12;
    // Loading the intra matrix shifts the second flag by exactly 64 bytes, from bit 0 of byte 11
    // to bit 0 of byte 75, hence the need for 76 bytes. With both matrices loaded p is 12 + 64 +
    // 64 = 140, and 144 bytes are needed to see the next start code.
    bool nonIntra;
    if (data[11] & 0x02) {
        p += 64;
        if (size < 76)
            return 0;
        nonIntra = (data[75] & 0x01) != 0;
    } else {
        nonIntra = (data[11] & 0x01) != 0;
    }
    if (nonIntra)
        p += 64;
    if (size < p + 4)
        return 0;
    return Same4(data + p, kSequenceExtension) ? 2 : 1;
}

void CDebiRing::Attach(unsigned char* memory)
{
    m_pMemory = memory;
    Reset();
}

bool CDebiRing::Put(const unsigned char* data, unsigned long length)
{
    if (!m_pMemory || length > Room() || (length && !data))
        return false;
    // At write offset 983,000 a length of 100 is split into 40 bytes up to the ring's end and 60
    // at its start; without a wrap the second copy has length 0.
    unsigned long first = DEBI_RING_BYTES - m_Write;
    if (first > length)
        first = length;
    __builtin_memcpy(m_pMemory + m_Write, data, first);
    __builtin_memcpy(m_pMemory, data + first, length - first);
    m_Write = (m_Write + length) % DEBI_RING_BYTES;
    // The fill is kept apart from the offsets because equal offsets can mean an empty ring or a
    // full one.
    m_Fill += length;
    return true;
}

unsigned long CDebiRing::Take(unsigned char* block)
{
    if (!m_pMemory || !m_Fill)
        return 0;
    // After a padded tail the read offset is no longer on a block boundary, so a block may wrap.
    unsigned long first = DEBI_RING_BYTES - m_Read;
    if (first > DEBI_BLOCK_BYTES)
        first = DEBI_BLOCK_BYTES;
    __builtin_memcpy(block, m_pMemory + m_Read, first);
    __builtin_memcpy(block + first, m_pMemory, DEBI_BLOCK_BYTES - first);
    // With 10,000 bytes held, the block still gets 30,720 bytes, but the offset and the fill move
    // by 10,000 and 10,000 is returned.
    unsigned long data = m_Fill < (unsigned long)DEBI_BLOCK_BYTES ? m_Fill : (unsigned long)DEBI_BLOCK_BYTES;
    m_Read = (m_Read + data) % DEBI_RING_BYTES;
    m_Fill -= data;
    return data;
}

void CDebiPlayback::Acquire(unsigned char* ring)
{
    m_Ring.Attach(ring);
    m_WriteCounter = 0;
    m_bWaiting = m_bStarted = false;
    m_Largest = 0;
    m_Overflows = 0;
    m_VideoType = 0;
    m_bTypeKnown = false;
}

bool CDebiPlayback::Start()
{
    // Exactly one block is not enough here; the port then waits, and OnWrite can start it at that
    // fill.
    bool now = m_Ring.Fill() > DEBI_BLOCK_BYTES;
    m_bWaiting = !now;
    m_bStarted = true;
    m_Largest = 0;
    return now;
}

DEBI_FIT CDebiPlayback::Fits(const tDebiPiece* pieces, unsigned long count) const
{
    unsigned long total = 0;
    for (unsigned long i = 0; i < count; ++i) {
        unsigned long used = pieces[i].used;
        // Testing the single size first keeps total + used from wrapping, since both terms are
        // then at most 983,040. An empty piece may have a null pointer.
        if (used > DEBI_RING_BYTES || total + used > DEBI_RING_BYTES || (used && !pieces[i].data))
            return DEBI_NEVER;
        total += used;
    }
    return total <= m_Ring.Room() ? DEBI_FITS : DEBI_WAIT;
}

unsigned long CDebiPlayback::Copy(const tDebiPiece* pieces, unsigned long count, long long* timeTable,
                                  unsigned long* tableIndex)
{
    // The whole request is checked before the loop, so no piece is left out for lack of room after
    // earlier ones went in.
    if (Fits(pieces, count) != DEBI_FITS)
        return 0;
    unsigned long total = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const tDebiPiece& piece = pieces[i];
        total += piece.used;
        if (piece.timeValid && timeTable && tableIndex) {
            timeTable[*tableIndex % DEBI_TIME_TABLE] = piece.time;
            *tableIndex = (*tableIndex + 1) % DEBI_TIME_TABLE;
        }
        if (!m_bTypeKnown) {
            unsigned long type = GetMpegVideoType(piece.data, piece.used);
            // An undecided type counts as MPEG-2, and later pieces are not examined until Acquire
            // clears the known flag.
            m_VideoType = type == 1 || type == 2 ? type : 2;
            m_bTypeKnown = true;
        }
        m_Ring.Put(piece.data, piece.used);
    }
    if (total > m_Largest)
        m_Largest = total;
    return total;
}

CDebiPlayback::WriteAction CDebiPlayback::OnWrite(bool queued)
{
    ++m_WriteCounter;
    if (!queued)
        return WRITE_NOTHING;
    if (m_bWaiting) {
        // The fill before this write's own copy decides: a block is there, the chip may start.
        if (m_Ring.Fill() >= DEBI_BLOCK_BYTES) {
            m_bWaiting = false;
            return WRITE_START_AND_COPY;
        }
        return WRITE_COPY;
    }
    // While stopped, the first five counted writes are held and the sixth returns WRITE_COPY;
    // Copied then restarts the count. Once the chip runs, copying is left to the interrupts.
    if (!m_bStarted && m_WriteCounter > DEBI_PAUSED_WRITES)
        return WRITE_COPY;
    return WRITE_NOTHING;
}

bool CDebiPlayback::CopyAtInterrupt(DEBI_FIT fit)
{
    if (fit == DEBI_FITS)
        return true;
    // A request that can never fit is counted here too, not just one that has to wait.
    ++m_Overflows;
    return false;
}
