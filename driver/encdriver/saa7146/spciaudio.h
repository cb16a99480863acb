// The bridge's four audio DMA channels over its audio interface. CSpciAudio drives the recording direction
// (channel 1, audio 1 in; it also serves 3 and 4) and CSpciPlay the playback direction (channel 2, audio 1 out).
// Each configures the audio interface and its time slots, runs one channel over a buffer described by a bridge
// page table, and calls its stream's callback each time the bridge has finished a half of it.
//
// Channels, their registers and bits:
//   1 audio 1 in   BASE 0x94 PROT 0x98 PAGE 0x9C  MC1 bit 0  interrupt 0x2000
//   2 audio 1 out  BASE 0xA0 PROT 0xA4 PAGE 0xA8  MC1 bit 1  interrupt 0x1000
//   3 audio 2 in   BASE 0xAC PROT 0xB0 PAGE 0xB4  MC1 bit 2  interrupt 0x8000
//   4 audio 2 out  BASE 0xB8 PROT 0xBC PAGE 0xC0  MC1 bit 3  interrupt 0x4000
//
// Each object answers only the interrupt bits of its own channels, so the recording and the playback
// directions running together each get every one of their halves. Stopping or pausing one channel turns off
// its own transfer only; ACON1's enable of a pair goes off once neither of its channels transfers.
#pragma once

#include "saa7146/spcidmamem.h"
#include "saa7146/spciio.h"

enum SState {
    SSTATE_CLOSED = 0,
    SSTATE_OPEN = 1,
    SSTATE_RUNNING = 2,
    SSTATE_STOPPED = 3,
    SSTATE_PAUSED = 4,
    SSTATE_DESTROYED = 5,
};

typedef ULONG SReturn;

// The recording callback gets the channel; both get the address of the buffer slot in use.
typedef void (*tAudioCallback)(void* context, ULONG channel, CSpciDmaMem** buffer);
typedef void (*tPlayCallback)(void* context, CSpciDmaMem** buffer);

struct DmaStream {
    ULONG bufferIndex; // 0 or 1
    void* context;
    void* callback;
    CSpciDmaMem* buffer[2];
    volatile LONG state; // SState
};

// What both directions share: the records, the interface set-up and the channel operations.
class CSpciAudioBase : public CSpciIo
{
  public:
    enum {
        kChannels = 4,
        kHalfBytes = 8192,
    };

    CSpciAudioBase(const CSpciIo& io, int shared, ULONG isrMask);
    ~CSpciAudioBase() override;

    SReturn Close(ULONG channel);
    SReturn Start(ULONG channel);
    SReturn Stop(ULONG channel);
    // The state of a channel (SSTATE_CLOSED for one out of range).
    ULONG State(ULONG channel) const;

    // Static: the interrupt bit and the MC1 transfer bit of channel 1 to 4.
    static ULONG InterruptBit(ULONG channel);
    static ULONG TransferBit(ULONG channel);

  protected:
    SReturn OpenChannel(ULONG channel, void* context, void* callback, CSpciDmaMem* buffer0,
                        CSpciDmaMem* buffer1);
    void SetupInterface();
    void Init(ULONG channel);
    // Turns the channel's transfer off and, when its pair has no transfer left, the pair's enable in ACON1.
    void TransferOff(ULONG channel);
    DmaStream* Record(ULONG channel) const;

    CSpciIo m_Io;
    DmaStream* m_pChannels; // five records, index 0 unused
    int m_bShared;
    ULONG m_IsrId;
};

class CSpciAudio : public CSpciAudioBase
{
  public:
    CSpciAudio(const CSpciIo& io, int shared);

    SReturn Open(ULONG channel, void* context, tAudioCallback callback, CSpciDmaMem* buffer0,
                 CSpciDmaMem* buffer1);
    // Calls the callback of each running channel among 1, 3 and 4 whose bit is in the status.
    void Isr(unsigned long status) override;
};

class CSpciPlay : public CSpciAudioBase
{
  public:
    enum { kChannel = 2 };

    CSpciPlay(const CSpciIo& io, int shared);

    // Always channel 2.
    SReturn Open(ULONG channel, void* context, tPlayCallback callback, CSpciDmaMem* buffer0,
                 CSpciDmaMem* buffer1);
    SReturn Pause(ULONG channel);
    SReturn Resume(ULONG channel);
    // Channel 2's bit only.
    void Isr(unsigned long status) override;
};
