// The encoder chip's host interface on the bridge's DEBI bus: 16-bit ports, its boot loader, its commands and
// the messages it posts, and the data window through which its streams move. Behind it sit the card's
// encoding and decoding cores (card/encchip.h, card/decchip.h), configured by the words the host loads.
//
// Ports: 6 the transmit FIFO (read: the oldest word, 0 when empty), 8 commands and parameter words, 10 the
// interrupt enable word, 12 status (bit 0 data request, bit 1 a word waits in the FIFO, bit 3 ready for the next
// word on port 8 or 28), 14/16 the memory address of the data window (low, high word), 22 transfer control
// (0x8000 + words / 4 for that many words at the address, 0x8F00 for a streaming transfer of one 30,720-byte
// block), 28 microcode, 0x8000 the data window. The chip's interrupt (to GPIO3, ISR bit 3) rises when status
// and enable share bit 0 or 1.
//
// Boot: GPIO1 held low resets the chip; when it is raised, GPIO2 picks the half that boots (high: encoder, low:
// decoder). The boot loader then takes the initialisation microcode on port 28 (checked: stage, length, CRC)
// and answers its boot word, the chip number 0x5840 and, for the encoder, its largest picture (720, 576); then
// the parameter block on port 8 (0x2001, a count, that many words) and the init image's second boot word; then
// the run-time microcode on port 28 and its boot word and revision. An image that fails its check leaves the
// chip silent until the next reset.
//
// The chip counts its buffers in 8-byte units. Encoding, it reports (0xFF09, level in 16-unit steps) after
// each picture; the stream moves in 30,720-byte blocks read through the data window, each 16-bit word carrying
// the earlier byte in its high half, and a finished block raises the data request. Decoding, it takes blocks
// written the same way, shows one decoded picture per frame period and reports (0xFF09, level in units, its
// picture counter, 0) after each block and each picture.
#pragma once

#include "card/cardpicture.h"
#include "card/enginethread.h"
#include "card/saa7146.h"
#include "card/saa7146debi.h"

#include <deque>
#include <vector>

enum QLCHIP_STAGE {
    QLCHIP_OFF = 0,       // no reset pulse seen yet: the chip ignores the host
    QLCHIP_IN_RESET,      // GPIO1 low
    QLCHIP_INIT_CODE,     // taking the initialisation microcode
    QLCHIP_PARAMETERS,    // taking the parameter block
    QLCHIP_RUN_CODE,      // taking the run-time microcode
    QLCHIP_LOADED,        // the run-time microcode runs; commands are taken
    QLCHIP_RUNNING,       // started
    QLCHIP_HALTED,        // an image failed its check: silent until the next reset
};

// One reset pulse: when GPIO1 was raised and the half GPIO2 picked.
struct QLCHIP_RESET {
    LONGLONG heldAt, releasedAt; // card time
    bool encode;
};

struct QLCHIP_COUNTERS {
    DWORD resets;
    DWORD imagesRefused;
    DWORD commands;          // commands carried out (start, stop, resume, header loaded)
    DWORD unknownCommands;
    DWORD messagesPosted;
    DWORD messagesLost;      // the FIFO was full
    DWORD blocksRead;        // encoding: 30,720-byte blocks read through the data window
    DWORD blocksWritten;     // decoding: blocks written through it
    DWORD underruns;         // block words the encoder had no bytes for (sent as 0)
    DWORD windowOverruns;    // data window accesses past the transfer the host set up
    DWORD picturesShown;     // decoding: pictures put on the video output
    DWORD unknownPorts;      // accesses of a port the chip does not have
};

enum {
    QLCHIP_FIFO_WORDS = 64,
    QLCHIP_BLOCK_BYTES = 30720,
    QLCHIP_LATE_PICTURES = 30, // encoding: frame periods the chip may catch up on; older ones are skipped
};

class EncoderChipHost : public Saa7146DebiTarget, public Saa7146Engine
{
  public:
    // Sits on the DEBI bus (the engine's target) and hears the bridge's GPIO pins and clock; both must outlive
    // it.
    EncoderChipHost(Saa7146Bridge& bridge, Saa7146DebiEngine& debi);
    ~EncoderChipHost();

    Saa7146DebiAnswer Cycle(Saa7146DebiCycle& cycle) override;
    void OnRegisterWritten(Saa7146Bridge& bridge, ULONG offset, ULONG before, ULONG after) override;
    void OnClock(Saa7146Bridge& bridge, LONGLONG now) override;

    // The data window by whole words, as a block transfer moves them (read: the chip's words into `words`).
    void DataWords(bool read, WORD* words, size_t count);
    // The bridge's block transfers reach the data window this way; other ports take no blocks.
    Saa7146DebiAnswer Block(USHORT address, bool read, WORD* words, size_t count) override;

    // The chip's work (boot answers, pictures, reports, its interrupt) is done as the host touches the bridge;
    // once Run is called also on the card's clock in a thread of its own, so a host that only waits for the
    // chip's interrupt gets it. Halt stops the thread (the destructor does too).
    bool Run();
    void Halt();

    // Faults. Header word `index` reads back with its bits inverted during the next `boots` boots (-1: every
    // boot); boot stage 1-3 never answers during the next `boots` boots.
    void FailReadBack(int index, int boots);
    void FailBootStage(int stage, int boots);
    // How long the chip is busy after each word on port 8 or 28 (100-ns units; default 1 us).
    void SetWordTime(LONGLONG ticks);
    // Words put into the FIFO as if the chip had posted them (a test's messages).
    void Post(const std::vector<WORD>& words);

    QLCHIP_STAGE Stage();
    bool Encoding();
    WORD Status();
    WORD InterruptEnable();
    std::vector<QLCHIP_RESET> Resets();
    // What the chip took: the parameter block, and the header words as they stand in its memory.
    std::vector<WORD> Parameters();
    std::vector<WORD> HeaderWords();
    // Commands received on port 8 since the last reset, zeros left out.
    std::vector<WORD> Commands();
    // Every word posted into the FIFO since the last reset.
    std::vector<WORD> Posted();
    QLCHIP_COUNTERS Counters();
    // Decoding: the picture on the chip's video output (false before the first).
    bool ShownPicture(DECCHIP_PICTURE* picture);

  private:
    EncoderChipHost(const EncoderChipHost&) = delete;
    EncoderChipHost& operator=(const EncoderChipHost&) = delete;

    struct Held;
    enum Transfer { XFER_NONE, XFER_WORDS, XFER_STREAM };

    void Reset(bool encode, LONGLONG now);
    void RunDue(LONGLONG now);
    void PostLocked(const std::vector<WORD>& words);
    WORD StatusLocked();
    WORD ReadPort(USHORT port, LONGLONG now);
    void WritePort(USHORT port, WORD value, LONGLONG now);
    void TakeWord(bool microcode, WORD value, LONGLONG now);
    void TakeImage(LONGLONG now);
    void TakeParameter(WORD value, LONGLONG now);
    void Command(WORD command, LONGLONG now);
    void SetTransfer(WORD control);
    WORD DataRead();
    void DataWrite(WORD value);
    WORD& Memory(ULONG address);
    // The streams (src_encchipdata.cpp).
    void Encode(LONGLONG now);
    void Decode(LONGLONG now);
    void StartStream(LONGLONG now);
    void StopStream();
    void BeginBlock();
    void EndBlock();
    void FeedDecoder();
    void ReportLevel();
    DWORD DecoderUnits();
    LONGLONG NextDue(LONGLONG now);
    // The frame period of the video input of this many lines (100-ns units).
    static LONGLONG FramePeriod(int lines);
    static DWORD WINAPI ThreadMain(void* self);

    CRITICAL_SECTION lock_;
    Saa7146Bridge& bridge_;
    Saa7146DebiEngine& debi_;
    CardModel& card_;
    QLCHIP_STAGE stage_;
    bool encode_;
    bool resetPin_; // GPIO1's level as last seen
    LONGLONG heldAt_;
    LONGLONG now_;  // the card time of the last event the chip saw
    LONGLONG busyUntil_;
    LONGLONG wordTime_;
    std::deque<WORD> fifo_;
    std::vector<WORD> posted_;
    // Answers due at a time: boot words after a stage's work.
    struct Due {
        LONGLONG at;
        std::vector<WORD> words;
    };
    std::vector<Due> due_;
    WORD dataRequest_;
    WORD enable_;
    bool line_;
    WORD addressLow_, addressHigh_, transferControl_;
    Transfer transfer_;
    ULONG transferAddress_, transferLeft_;
    std::vector<WORD> image_;  // microcode words being received
    std::vector<WORD> params_; // the parameter block being or as received
    size_t paramsExpected_;
    WORD bootNext_;            // the init image's answer to the parameter block
    std::vector<WORD> memory_; // chip memory behind the data window (64 K words)
    std::vector<WORD> headerStore_;
    size_t headerWritten_;
    std::vector<WORD> commands_;
    std::vector<QLCHIP_RESET> resets_;
    int readBackIndex_, readBackBoots_;
    int silentStage_, silentBoots_;
    bool readBackFault_; // this boot
    int silentFault_;    // the stage that stays silent this boot, 0 for none
    // Streams.
    bool started_, halted_; // start seen; stopped (0x2001) and not resumed
    LONGLONG streamStart_;
    LONGLONG nextPicture_; // encoding: the next frame number due; decoding: card time of the next picture
    std::vector<BYTE> block_;
    size_t blockAt_;
    std::vector<BYTE> planes_;
    PictureMaker picture_;
    std::vector<BYTE> pending_; // decoding: written bytes the decoder had no room for yet
    WORD pictureCounter_;
    DECCHIP_PICTURE shown_;
    bool haveShown_;
    QLCHIP_COUNTERS counters_;
    EngineThread worker_;
};
