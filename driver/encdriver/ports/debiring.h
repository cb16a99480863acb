// The hardware-playback port's data path without the hardware: the 983,040-byte ring of 32 transfer blocks
// into which written MPEG data is copied, the 30,720-byte blocks taken out of it for the chip, the
// presentation-time table the copies fill, the video type of the played stream, and the port's decisions on
// each write and each interrupt (wait for a block before starting the chip, copy only what fits, hold writes
// while paused). Plain types only, so the same code runs in the driver and in user-mode tests.
//
// The ring never overwrites unread data: a request is copied only when all its data fits into the free room,
// otherwise it stays queued; a request larger than the whole ring can never be played and is refused. A block
// is always 30,720 bytes, a short tail padded with what the ring holds after it, but the read offset advances
// by the data it carried only, so data written after an underrun is read from where it was put.
#pragma once

enum {
    DEBI_RING_BYTES = 983040, // 32 blocks
    DEBI_BLOCK_BYTES = 30720, // one streaming transfer of the chip
    DEBI_TIME_TABLE = 256,
    DEBI_PAUSED_WRITES = 5, // writes held while paused before the oldest is copied
};

// The data of one stream header of a write request.
struct tDebiPiece {
    const unsigned char* data;
    unsigned long used; // DataUsed
    int timeValid;      // the header's presentation time is valid
    long long time;     // its presentation time (100-ns units)
};

// The picture type of a stream from its first bytes: 2 MPEG-2 (a sequence header followed by a sequence
// extension), 1 MPEG-1 (a sequence header without one), 0 neither, or too few bytes to tell. Reads no byte
// past `size`.
unsigned long GetMpegVideoType(const unsigned char* data, unsigned long size);

class CDebiRing
{
  public:
    CDebiRing() : m_pMemory(nullptr), m_Fill(0), m_Read(0), m_Write(0) {}

    // The ring's memory (DEBI_RING_BYTES, owned by the caller), or null; the ring starts empty.
    void Attach(unsigned char* memory);
    void Reset() { m_Fill = m_Read = m_Write = 0; }

    unsigned long Fill() const { return m_Fill; }
    unsigned long Room() const { return m_pMemory ? DEBI_RING_BYTES - m_Fill : 0; }
    unsigned long ReadOffset() const { return m_Read; }
    unsigned long WriteOffset() const { return m_Write; }

    // Copies bytes at the write offset, split at the ring's end; false (nothing copied) when they do not fit
    // into the free room.
    bool Put(const unsigned char* data, unsigned long length);
    // One transfer block into `block` (DEBI_BLOCK_BYTES): the bytes from the read offset, wrapping at the
    // ring's end; the read offset and the fill advance by the data it carries. Returns that count, 0 for an
    // empty ring (nothing copied).
    unsigned long Take(unsigned char* block);

  private:
    unsigned char* m_pMemory;
    unsigned long m_Fill, m_Read, m_Write;
};

// What a request asks of the ring.
enum DEBI_FIT {
    DEBI_FITS = 0, // all its data fits into the free room now
    DEBI_WAIT,     // not now: it waits in the queue
    DEBI_NEVER,    // more than the ring holds, or its sizes overflow: it can never be copied
};

// The playback port's state over the ring: what the port does with a queued write, on each write and at each
// interrupt. The port owns the queue and the chip; these calls say what to do.
class CDebiPlayback
{
  public:
    CDebiPlayback() { Acquire(nullptr); }

    // At acquire: the ring's memory, everything reset (the video type becomes unknown again).
    void Acquire(unsigned char* ring);
    // At start: true when the chip starts now (more than one block buffered); otherwise the port waits.
    bool Start();
    void Stop() { m_bStarted = m_bWaiting = false; }

    // Whether a request of these pieces can be copied now.
    DEBI_FIT Fits(const tDebiPiece* pieces, unsigned long count) const;
    // Copies a request that fits (Fits gave DEBI_FITS; otherwise nothing is copied and 0 returned): every
    // header's data into the ring in order, its valid presentation times into the time table (the index
    // advancing modulo 256), the video type from the first header ever copied; returns the request's total.
    unsigned long Copy(const tDebiPiece* pieces, unsigned long count, long long* timeTable,
                       unsigned long* tableIndex);

    // A write request was queued. Returns what the port does with the oldest queued request.
    enum WriteAction {
        WRITE_NOTHING = 0,
        WRITE_COPY,           // copy it (when it fits)
        WRITE_START_AND_COPY, // start the chip, then copy it (when it fits)
    };
    WriteAction OnWrite(bool queued);
    // The oldest request was copied by a write (after OnWrite): held writes count again from there.
    void Copied()
    {
        if (!m_bWaiting && !m_bStarted)
            m_WriteCounter = 0;
    }
    // At an interrupt, whether the oldest queued request (when there is one) is copied now; a request that
    // does not fit counts an overflow and waits for a later interrupt.
    bool CopyAtInterrupt(DEBI_FIT fit);
    // At an interrupt whose transfer is starting: the next block into `block`; 0 when the ring is empty
    // (nothing to send).
    unsigned long NextBlock(unsigned char* block) { return m_Ring.Take(block); }

    const CDebiRing& Ring() const { return m_Ring; }
    unsigned long VideoType() const { return m_VideoType; }
    bool VideoTypeKnown() const { return m_bTypeKnown; }
    bool Waiting() const { return m_bWaiting; }
    bool Started() const { return m_bStarted; }
    unsigned long WriteCounter() const { return m_WriteCounter; }
    unsigned long Largest() const { return m_Largest; }
    unsigned long Overflows() const { return m_Overflows; }

  private:
    CDebiRing m_Ring;
    unsigned long m_WriteCounter;
    bool m_bWaiting, m_bStarted;
    unsigned long m_Largest;
    unsigned long m_Overflows;
    unsigned long m_VideoType;
    bool m_bTypeKnown;
};
