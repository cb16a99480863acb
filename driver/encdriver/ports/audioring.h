// The audio streams' data paths without the hardware: the capture ring (recorded halves in, 44,100-byte frames
// out) and the render ring (written sound in, 8,192-byte DMA halves out, with the packet times the halves
// consume and the lip-sync corrections of hardware playback). Plain types only, so the same code runs in the
// driver and in user-mode tests.
//
// Neither ring ever overwrites unread data: a half that does not fit into the capture ring is dropped, a write
// that does not fit into the render ring stays queued for a later half; a write larger than the whole ring can
// never be played and is refused.
#pragma once

enum {
    AUDIO_HALF_BYTES = 8192,          // one half of the audio DMA buffer
    AUDIO_FRAME_BYTES = 44100,        // one capture frame
    AUDIO_CAPTURE_RING = 264600,      // 1.5 s at 176,400 bytes a second
    AUDIO_RENDER_RING = 1058400,      // 6 s
    AUDIO_CORRECTION_BYTES = 4608,    // what one lip-sync correction drops or inserts
    AUDIO_PACKETS = 256,
    AUDIO_DEFAULT_BYTE_RATE = 176400, // 44.1 kHz, 16-bit stereo
};

// 100-ns units for bytes at a byte rate (the default rate for 0).
long long AudioDuration(unsigned long bytes, unsigned long byteRate);

class CAudioCaptureRing
{
  public:
    CAudioCaptureRing() : m_pMemory(nullptr), m_Held(0), m_Read(0), m_Write(0) {}

    // The ring's memory (AUDIO_CAPTURE_RING bytes, owned by the caller); the ring starts empty.
    void Attach(unsigned char* memory) { m_pMemory = memory; Reset(); }
    void Reset() { m_Held = m_Read = m_Write = 0; }
    unsigned long Held() const { return m_Held; }

    // A finished half at the write position (wrapping); false (dropped) when it does not fit.
    bool PutHalf(const unsigned char* half);
    // One frame of AUDIO_FRAME_BYTES from the read position (wrapping) into `frame`; false (nothing copied)
    // while fewer are held.
    bool TakeFrame(unsigned char* frame);

  private:
    unsigned char* m_pMemory;
    unsigned long m_Held, m_Read, m_Write;
};

// The hardware playback's lip-sync counts: the encoder chip library raises the counts, the render ring makes
// the corrections.
struct tAudioSync {
    unsigned long lateCount, lateCorrections;
    unsigned long earlyCount, earlyCorrections;
};

class CAudioRenderRing
{
  public:
    CAudioRenderRing() : m_pMemory(nullptr) { Reset(); }

    void Attach(unsigned char* memory) { m_pMemory = memory; Reset(); }
    // Positions, the queued count, the packet table (its write index at 255) and the current time.
    void Reset();
    unsigned long Queued() const { return m_Queued; }
    long long CurrentTime() const { return m_CurrentTime; }
    bool Fits(unsigned long bytes) const { return m_Queued + bytes <= AUDIO_RENDER_RING; }

    enum CopyResult {
        COPY_DONE,     // accepted (the count says how many bytes the ring took)
        COPY_NO_ROOM,  // does not fit now: stays queued
        COPY_TOO_LARGE // can never fit: refuse it
    };
    // One write of n bytes. A late count above the corrections made drops the write's first 4,608 bytes (all
    // of a shorter one); an early count above them appends 4,608 bytes of silence when the ring has that much
    // more room. A write with a valid time opens the next packet entry, else its bytes join the current one.
    CopyResult CopyData(const unsigned char* data, unsigned long n, bool timeValid, long long time,
                        tAudioSync* sync, unsigned long* accepted);
    // The next DMA half into `half` (AUDIO_HALF_BYTES): silence while fewer bytes are queued (they stay), else
    // the bytes from the read position, consuming the packet entries they cover. Returns whether it carried
    // sound; *timeChanged is set when a packet entry gave a new current time.
    bool TakeHalf(unsigned char* half, bool* timeChanged);

  private:
    struct tPacket {
        long long time;
        unsigned long bytes;
    };
    void Put(const unsigned char* data, unsigned long n);

    unsigned char* m_pMemory;
    unsigned long m_Queued, m_Read, m_Write;
    tPacket m_Packets[AUDIO_PACKETS];
    unsigned long m_PacketWrite, m_PacketRead;
    unsigned long m_Owed; // bytes of the last consumed packet still to come in the next half
    long long m_CurrentTime;
};
