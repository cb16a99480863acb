// The bridge's audio interface and its four audio DMA channels. The board's audio ADC and DAC sit on the
// bridge's audio port: the recording channels (1: audio 1 in, 3: audio 2 in) carry the card's sound (the line-in
// or tuner sound the direct device's "Audio Out" gives, SoundFill) into host memory, the playback channels
// (2: audio 1 out, 4: audio 2 out) take PCM out of host memory into the card's sound output (SoundOut).
//
// The interface is set up through PCI_BT_A, the time slots (A_TIME_SLOT1/2) and ACON2, which the model keeps as
// written: a channel does not move while ACON2 or the first time slot is 0 (counted as unconfigured). The samples
// are 16-bit stereo at the rate the video decoder's audio clock (registers 0x34 to 0x36) selects: 44.1, 48 or
// 32 kHz by either crystal's increments, 44.1 kHz for an increment the tables do not hold.
//
// A channel runs while MC1 has the audio port (bit 9) and its transfer bit (bit 0 to 3 for channels 1 to 4)
// and ACON1 its pair's enable (bit 29 for channels 1 and 2, bit 30 for 3 and 4). It moves its bytes in a ring
// from BASE: with PAGE bit 11 the ring is (32 << (code + 1)) bytes for the size code in PAGE bits 7-4 and its
// addresses go through the page table at PAGE bits 31-12, without it the ring ends at PROT; no byte at or past
// PROT is moved. Each half of the ring is done at the time its last sample is due on the card clock (from the
// channel's start), and then the channel's interrupt bit is raised: 0x2000, 0x1000, 0x8000, 0x4000 for
// channels 1 to 4. Every host memory access goes through the bridge's memory: outside the device's buffers it
// is the host's fault (under kshost a verifier stop), and the half is not moved.
//
// A change of the decoder's audio clock while a channel runs takes effect from the next half on.
//
// Halves run as the host touches the bridge and, once RunHalves is called, on the card clock in a thread of
// their own. A half more than eight halves late is skipped (counted); its sound is lost, as on the card.
#pragma once

#include "card/enginethread.h"
#include "card/saa7146.h"

namespace saa7146 {

const ULONG MC1_AUDIO_PORT = 0x0200;
const ULONG ACON1_AUDIO1 = 0x20000000;
const ULONG ACON1_AUDIO2 = 0x40000000;
const int kAudioChannels = 4;

struct AudioCounters {
    ULONG halves[kAudioChannels];          // halves moved, per channel (index 0 = channel 1)
    ULONGLONG bytes[kAudioChannels];       // bytes moved
    ULONG skipped[kAudioChannels];         // halves that passed while nothing ran the bridge
    ULONG faults[kAudioChannels];          // halves not moved: host memory outside the device's buffers
    ULONG protectionStops[kAudioChannels]; // halves cut short by PROT
    ULONG starts[kAudioChannels];          // times the channel began to run
    ULONG unconfigured;                    // starts refused: the interface's time slots or ACON2 not set
};

// The interrupt bit of channel 1 to 4.
ULONG AudioInterruptBit(int channel);
// The rate the decoder's audio clock increment (registers 0x34, 0x35, 0x36) selects.
DWORD AudioClockRate(BYTE r34, BYTE r35, BYTE r36);

} // namespace saa7146

class Saa7146Audio : public Saa7146Engine
{
  public:
    // Plugs itself into the bridge, which must outlive it.
    explicit Saa7146Audio(Saa7146Bridge& bridge);
    ~Saa7146Audio();

    bool RunHalves();
    void HaltHalves();
    // Carries out every half done by now.
    void CatchUp();

    // The rate the decoder's audio clock selects now.
    DWORD SampleRate();
    // Channel 1 to 4: whether it runs, the absolute sample frame (card time x rate) its first half began at, the
    // rate it runs at, and the halves done since its start.
    bool Running(int channel);
    LONGLONG FirstSample(int channel);
    DWORD ChannelRate(int channel);
    saa7146::AudioCounters Counters();

    void OnRegisterWritten(Saa7146Bridge& bridge, ULONG offset, ULONG before, ULONG after) override;
    void OnMc1Changed(Saa7146Bridge& bridge, ULONG before, ULONG after) override;
    void OnClock(Saa7146Bridge& bridge, LONGLONG now) override;

  private:
    Saa7146Audio(const Saa7146Audio&) = delete;
    Saa7146Audio& operator=(const Saa7146Audio&) = delete;

    struct Channel {
        bool running;
        DWORD rate;
        LONGLONG start;       // card time it began
        LONGLONG firstSample; // absolute sample frame at its start
        ULONGLONG halvesDone; // since start
        ULONG parity;         // the ring half at start (after a change of rate, where it had come to)
    };

    bool ShouldRun(int index);
    void Update(LONGLONG now);
    void RunDue(LONGLONG now);
    void Half(int index, ULONGLONG half);
    // The ring's extent and whether its addresses go through the page table.
    ULONG RingBytes(int index, bool* paged);
    bool Move(int index, ULONG address, BYTE* data, ULONG length, bool toHost);
    LONGLONG NextDue();
    static DWORD WINAPI ThreadMain(void* self);

    Saa7146Bridge& bridge_;
    Channel channels_[saa7146::kAudioChannels];
    saa7146::AudioCounters counters_;
    bool inRun_;
    std::vector<BYTE> half_;
    EngineThread worker_;
};
