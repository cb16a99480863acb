/*
 * Carries audio between blocks of different sizes through byte rings. Capture data goes in by
 * halves and out by frames; render data goes in by packets of varying length through CopyData and
 * out by halves through TakeHalf, with a second ring of packet times beside it. A byte count per
 * ring tells full from empty when the positions meet. Puts and takes change the same count and no
 * lock is taken here, so callers must keep them apart.
 */
#include "ports/audioring.h"

#include <string.h>

namespace
{

const long long kSecond = 10000000;

// Bytes into a ring at `at`, split at its end; returns the new position.
unsigned long RingPut(unsigned char* ring, unsigned long size, unsigned long at, const unsigned char* data,
                      unsigned long n)
{
    // The position must be below size and n at most size, since the ring wraps once at most. With
    // size 100, at 90 and n 25, 10 bytes go to the end, 15 to the start, and 15 is returned.
    unsigned long first = size - at < n ? size - at : n;
    if (data) {
        memcpy(ring + at, data, first);
        memcpy(ring, data + first, n - first);
    } else {
        memset(ring + at, 0, first);
        memset(ring, 0, n - first);
    }
    at += n;
    return at >= size ? at - size : at;
}

unsigned long RingGet(const unsigned char* ring, unsigned long size, unsigned long at, unsigned char* out,
                      unsigned long n)
{
    unsigned long first = size - at < n ? size - at : n;
    memcpy(out, ring + at, first);
    memcpy(out + first, ring, n - first);
    at += n;
    return at >= size ? at - size : at;
}

} // namespace

long long AudioDuration(unsigned long bytes, unsigned long byteRate)
{
    if (!byteRate)
        byteRate = AUDIO_DEFAULT_BYTE_RATE;
    // 19,200 bytes at 192,000 a second give 1,000,000 units of 100 ns, a tenth of a second.
    return (long long)bytes * kSecond / byteRate;
}

// ---------------------------------------------------------------------------------------------------------------

bool CAudioCaptureRing::PutHalf(const unsigned char* half)
{
    if (!m_pMemory || m_Held + AUDIO_HALF_BYTES > AUDIO_CAPTURE_RING)
        return false;
    m_Write = RingPut(m_pMemory, AUDIO_CAPTURE_RING, m_Write, half, AUDIO_HALF_BYTES);
    m_Held += AUDIO_HALF_BYTES;
    return true;
}

bool CAudioCaptureRing::TakeFrame(unsigned char* frame)
{
    if (!m_pMemory || m_Held < AUDIO_FRAME_BYTES)
        return false;
    m_Read = RingGet(m_pMemory, AUDIO_CAPTURE_RING, m_Read, frame, AUDIO_FRAME_BYTES);
    m_Held -= AUDIO_FRAME_BYTES;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

void CAudioRenderRing::Reset()
{
    m_Queued = m_Read = m_Write = 0;
    memset(m_Packets, 0, sizeof(m_Packets));
    // Equal indices mean no packet time is waiting; the first timed packet goes into slot 0.
    m_PacketWrite = m_PacketRead = AUDIO_PACKETS - 1;
    m_Owed = 0;
    m_CurrentTime = 0;
}

void CAudioRenderRing::Put(const unsigned char* data, unsigned long n)
{
    m_Write = RingPut(m_pMemory, AUDIO_RENDER_RING, m_Write, data, n);
    m_Queued += n;
}

CAudioRenderRing::CopyResult CAudioRenderRing::CopyData(const unsigned char* data, unsigned long n, bool timeValid,
                                                        long long time, tAudioSync* sync, unsigned long* accepted)
{
    *accepted = 0;
    if (!m_pMemory || n > AUDIO_RENDER_RING)
        return COPY_TOO_LARGE;
    unsigned long drop = 0;
    if (sync && sync->lateCorrections < sync->lateCount)
        drop = n < AUDIO_CORRECTION_BYTES ? n : (unsigned long)AUDIO_CORRECTION_BYTES;
    if (!Fits(n - drop))
        return COPY_NO_ROOM;
    // Counted only once the data fits, so a packet refused with COPY_NO_ROOM still has its
    // correction due when offered again.
    if (drop)
        ++sync->lateCorrections;
    unsigned long bytes = n - drop;
    Put(data + drop, bytes);
    if (sync && sync->earlyCorrections < sync->earlyCount && Fits(AUDIO_CORRECTION_BYTES)) {
        Put(nullptr, AUDIO_CORRECTION_BYTES);
        ++sync->earlyCorrections;
        bytes += AUDIO_CORRECTION_BYTES;
    }
    if (timeValid) {
        m_PacketWrite = (m_PacketWrite + 1) % AUDIO_PACKETS;
        m_Packets[m_PacketWrite].time = time;
        m_Packets[m_PacketWrite].bytes = bytes;
    } else {
        m_Packets[m_PacketWrite].bytes += bytes;
    }
    *accepted = bytes;
    return COPY_DONE;
}

bool CAudioRenderRing::TakeHalf(unsigned char* half, bool* timeChanged)
{
    *timeChanged = false;
    if (!m_pMemory || m_Queued < AUDIO_HALF_BYTES) {
        memset(half, 0, AUDIO_HALF_BYTES);
        return false;
    }
    m_Read = RingGet(m_pMemory, AUDIO_RENDER_RING, m_Read, half, AUDIO_HALF_BYTES);
    m_Queued -= AUDIO_HALF_BYTES;
    // m_Owed is what the current packet still covers beyond the last half. With halves of 100 and
    // packets of 150, the first call takes a packet and owes 50, the second takes another and owes
    // 100, the third takes none and leaves timeChanged false.
    unsigned long covered = m_Owed;
    while (covered < AUDIO_HALF_BYTES && m_PacketRead != m_PacketWrite) {
        m_PacketRead = (m_PacketRead + 1) % AUDIO_PACKETS;
        covered += m_Packets[m_PacketRead].bytes;
        m_CurrentTime = m_Packets[m_PacketRead].time;
        *timeChanged = true;
    }
    m_Owed = covered > AUDIO_HALF_BYTES ? covered - AUDIO_HALF_BYTES : 0;
    return true;
}
