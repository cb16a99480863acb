// The simulated card: its I2C bus with the chips on it, GPIO pins, a clock and the scenario that says what
// the tuner and the inputs receive. Tests inspect the chips' registers, the bus log and the counters here;
// the card's direct device (carddevice.h) drives it the way the capture driver drives the hardware.
#pragma once

#include "card/cardbus.h"
#include "card/cardchips.h"
#include "card/cardclock.h"
#include "card/decchip.h"
#include "card/encchip.h"
#include "card/scenario.h"

#include <windows.h>

#include <memory>

enum CARD_INPUT {
    CARD_INPUT_NONE = 0, // a decoder input with nothing wired to it
    CARD_INPUT_TUNER,
    CARD_INPUT_COMPOSITE,
    CARD_INPUT_SVIDEO
};

// What the video decoder puts out at this moment.
struct CARD_VIDEO_SIGNAL {
    CARD_INPUT input;
    bool locked;        // a picture (horizontal lock)
    bool noise;         // the tuner input without a carrier: snow
    int lines;          // 525 or 625 (of the picture, or the last one when unlocked)
    int sourceId;       // station index, -2 composite, -3 S-Video, -1 none: picture identity for caches
    CARD_SOURCE source; // valid when locked
    BYTE brightness, contrast, saturation, hue; // decoder registers 0x0A to 0x0D
};

// What the card's sound output carries at this moment.
struct CARD_AUDIO_SIGNAL {
    bool present;
    DWORD toneHz;
    CARD_SOUND sound;
    double gain[2]; // left and right
};

// Counters of the data streams, readable by tests.
struct CARD_STREAM_COUNTERS {
    DWORD videoFrames;  // frames delivered
    DWORD videoDropped; // frames skipped because the reader came too late
    DWORD audioBlocks;
    DWORD audioDropped;
};

class CardModel
{
  public:
    // A card of its own (tests). The clock must outlive the card.
    static HRESULT Create(const CARD_SCENARIO& scenario, CardClock* clock, CardModel** card);
    ULONG AddRef();
    ULONG Release();

    CardI2cBus& Bus() { return bus_; }
    CardClock& Clock() { return *clock_; }
    const CARD_SCENARIO& Scenario() const { return scenario_; }

    RegisterChip& Decoder() { return *chips_[REGCHIP_DECODER]; }
    RegisterChip& VideoEncoder() { return *chips_[REGCHIP_ENCODER]; }
    RegisterChip& SoundDecoder() { return *chips_[REGCHIP_SOUND]; }
    RegisterChip& Eeprom() { return *chips_[REGCHIP_EEPROM]; }
    RegisterChip& Remote() { return *chips_[REGCHIP_REMOTE]; }
    TunerChip& Tuner() { return *tuner_; }
    AudioProcessorChip& AudioProcessor() { return *audio_; }
    CardGpio& Gpio() { return gpio_; }
    // The MPEG encoder chip's encoding half (its own lock; not the card lock).
    EncoderChip& Encoder() { return encoder_; }
    // Its decoding half, and the sound output of hardware playback (each with its own lock).
    DecoderChip& MpegDecoder() { return mpegDecoder_; }
    SoundOutput& SoundOut() { return soundOut_; }
    // Whether the chip answers on the bus (not fitted: the address is not acknowledged).
    bool Fitted(BYTE address) { return bus_.ChipAt(address) != nullptr; }

    // The decoder input its register 0x02 selects, through the board's wiring.
    CARD_INPUT DecoderInput();
    CARD_VIDEO_SIGNAL VideoSignal();
    CARD_AUDIO_SIGNAL AudioSignal();
    // The remote receiver's code byte: the oldest key pressed and not yet read, 0xFF for none.
    BYTE RemoteCode(bool consume);

    CARD_STREAM_COUNTERS StreamCounters();
    void CountVideo(DWORD delivered, DWORD dropped);
    void CountAudio(DWORD delivered, DWORD dropped);

    // One lock for the whole card (the bus lock).
    void Lock() const { bus_.Lock(); }
    void Unlock() const { bus_.Unlock(); }

  private:
    CardModel(const CARD_SCENARIO& scenario, CardClock* clock);
    ~CardModel();
    CardModel(const CardModel&) = delete;
    CardModel& operator=(const CardModel&) = delete;

    LONG refs_;
    CARD_SCENARIO scenario_;
    CardClock* clock_;
    CardI2cBus bus_;
    std::unique_ptr<RegisterChip> chips_[REGCHIP_KIND_COUNT];
    std::unique_ptr<TunerChip> tuner_;
    std::unique_ptr<AudioProcessorChip> audio_;
    CardGpio gpio_;
    EncoderChip encoder_;
    DecoderChip mpegDecoder_;
    SoundOutput soundOut_;
    size_t nextKey_;                // first scenario key not yet pressed
    std::vector<BYTE> keysWaiting_; // pressed, not yet read
    CARD_STREAM_COUNTERS streams_;
};

// Holds the card for a sequence of calls.
class CardLock
{
  public:
    explicit CardLock(const CardModel& card) : card_(card) { card_.Lock(); }
    ~CardLock() { card_.Unlock(); }
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

  private:
    const CardModel& card_;
};

// The card of this process: made on first use from QLCARD.INI in the Windows folder (the built-in scenario
// without one) on the real clock, and kept for the life of the process. Each call returns a new reference.
HRESULT CardModelOpen(CardModel** card);
