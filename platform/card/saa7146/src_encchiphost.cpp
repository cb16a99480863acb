/*
 * Plays the chip behind the card's bus: host words come in through Cycle or Block, are sorted by
 * port, and take the chip from reset through initialisation image, parameter block and run-time
 * image until a command starts the stream. An accepted boot step queues a delayed answer; RunDue
 * posts it to the message FIFO once card time reaches it, then moves a running stream on. Host
 * accesses and a worker thread both drive RunDue, so their shared state is kept under lock_. Boot
 * words that do not suit the current stage are dropped, and a refused one halts the chip until the
 * next reset.
 */
#include "card/encchiphost.h"

#include "card/cardtrace.h"
#include "encdriver/qlmicrocode.h"

#include <algorithm>

#include <string.h>

namespace {

enum ChipPort : USHORT {
    PORT_FIFO = 6,
    PORT_COMMAND = 8,
    PORT_IRQ_ENABLE = 10,
    PORT_STATUS = 12,
    PORT_ADDRESS_LOW = 14,
    PORT_ADDRESS_HIGH = 16,
    PORT_TRANSFER = 22,
    PORT_MICROCODE = 28,
    PORT_DATA = 0x8000,
};

// Values from several ports share this list, so equal numbers can mean different things: 0x2001
// opens the parameter block in the parameter stage and is the stop command once the chip is loaded
// or running.
enum ChipWord : WORD {
    STATUS_DATA_REQUEST = 0x0001,
    STATUS_MESSAGE = 0x0002,
    STATUS_READY = 0x0008,
    IRQ_SOURCES = STATUS_DATA_REQUEST | STATUS_MESSAGE,
    CMD_START = 0x1001,
    CMD_STOP = 0x2001,
    CMD_RESUME = 0x3001,
    CMD_HEADER_LOADED = 0x6001,
    PARAM_BLOCK_START = 0x2001,
    TRANSFER_WORDS = 0x8000,
    // Contains the TRANSFER_WORDS bit, so SetTransfer has to compare with this value before it
    // tests that bit.
    TRANSFER_STREAM = 0x8F00,
    MSG_STREAM_STARTED = 0x9999,
    MSG_END_OF_STREAM = 0xA5A5,
    CHIP_NUMBER = 0x5840,
    LARGEST_WIDTH = 720,
    LARGEST_HEIGHT = 576,
};

// The header's two windows onto one store: written through one, read back through the other.
const ULONG kHeaderWriteBase = 0x72C0;
const ULONG kHeaderReadBase = 0x7240;
const size_t kHeaderStoreWords = 64;
const size_t kMemoryWords = 0x10000;
// Upper limit for the length an image states about itself.
const size_t kImageMaxWords = 8192;

const ULONG ISR_CHIP = 0x00000008; // GPIO3, where the chip's interrupt is wired

// Card time (100-ns units).
const LONGLONG kCycleTicks = 3;           // one 16-bit cycle on the DEBI bus
const LONGLONG kDefaultWordTicks = 10;    // busy after a word on port 8 or 28
const LONGLONG kInitBootTicks = 200000;   // the initialisation microcode comes up (20 ms)
const LONGLONG kParamAnswerTicks = 20000; // the parameter block is taken (2 ms)
const LONGLONG kRunBootTicks = 100000;    // the run-time microcode comes up (10 ms)

// Any stage but the initialisation one yields the run-time image; TakeWord calls for an image
// check in the two code stages alone.
WORD ExpectedStage(QLCHIP_STAGE stage, bool encode)
{
    if (stage == QLCHIP_INIT_CODE)
        return encode ? kQlImageEncInit : kQlImageDecInit;
    return encode ? kQlImageEncRun : kQlImageDecRun;
}

} // namespace

// Holds the critical section for a scope, so that early returns release it too. Methods that
// expect the lock to be held already, such as RunDue or PostLocked, do not take it themselves.
struct EncoderChipHost::Held {
    explicit Held(CRITICAL_SECTION* lock) : lock(lock) { EnterCriticalSection(lock); }
    ~Held() { LeaveCriticalSection(lock); }
    CRITICAL_SECTION* lock;
};

EncoderChipHost::EncoderChipHost(Saa7146Bridge& bridge, Saa7146DebiEngine& debi)
    : bridge_(bridge), debi_(debi), card_(bridge.Card()), stage_(QLCHIP_OFF), encode_(true), resetPin_(false),
      heldAt_(0), now_(0), busyUntil_(0), wordTime_(kDefaultWordTicks), dataRequest_(0), enable_(0), line_(false),
      addressLow_(0), addressHigh_(0), transferControl_(0), transfer_(XFER_NONE), transferAddress_(0),
      transferLeft_(0), paramsExpected_(0), bootNext_(0), memory_(kMemoryWords, 0),
      headerStore_(kHeaderStoreWords, 0), headerWritten_(0), readBackIndex_(-1), readBackBoots_(0),
      silentStage_(0), silentBoots_(0), readBackFault_(false), silentFault_(0), started_(false), halted_(false),
      streamStart_(0), nextPicture_(0), blockAt_(0), pictureCounter_(0), haveShown_(false)
{
    InitializeCriticalSection(&lock_);
    memset(&counters_, 0, sizeof(counters_));
    shown_ = DECCHIP_PICTURE();
    {
        CardLock hold(card_);
        // The pin's present level is the starting point for edge detection. The chip stays off
        // until the pin goes from low to high, even if it is high already.
        resetPin_ = (card_.Gpio().Read(0x02) & 0x02) != 0;
    }
    // Registering comes last: from here on the bridge and the DEBI engine can call in, and they
    // need the lock and the pin state.
    bridge_.AddEngine(this);
    debi_.SetTarget(this);
}

EncoderChipHost::~EncoderChipHost()
{
    // The worker uses the bridge and the lock, so it has to end before either is let go.
    Halt();
    debi_.SetTarget(nullptr);
    bridge_.RemoveEngine(this);
    DeleteCriticalSection(&lock_);
}

// Acts on edges of the reset pin. The encode pin counts at the rising edge alone; changing it
// while the chip runs has no effect.
void EncoderChipHost::OnRegisterWritten(Saa7146Bridge&, ULONG offset, ULONG, ULONG)
{
    if (offset != saa7146::GPIO_CTRL)
        return;
    BYTE pins;
    {
        CardLock hold(card_);
        // The card's lock is released again before the chip's own is taken, so the two are not
        // nested here.
        pins = card_.Gpio().Read(0x06);
    }
    // Pins 0x06 boot the chip as the encoder, 0x02 as the decoder; with bit 0x02 low it is held in
    // reset.
    bool reset = (pins & 0x02) != 0, encode = (pins & 0x04) != 0;
    LONGLONG now = card_.Clock().Now();
    Held hold(&lock_);
    if (reset == resetPin_)
        return;
    resetPin_ = reset;
    // Queues and registers keep their contents while the pin is low; Reset clears them when it
    // rises.
    if (!reset) {
        // Held in reset: the chip stops whatever it did and ignores the host.
        heldAt_ = now;
        stage_ = QLCHIP_IN_RESET;
        return;
    }
    Reset(encode, now);
}

// Starts a fresh boot; the caller holds lock_. Memory outside the header store, the word time, the
// counters and the list of resets carry over from earlier boots.
void EncoderChipHost::Reset(bool encode, LONGLONG now)
{
    QLCHIP_RESET pulse = {heldAt_, now, encode};
    resets_.push_back(pulse);
    ++counters_.resets;
    encode_ = encode;
    stage_ = QLCHIP_INIT_CODE;
    now_ = now;
    // Busy until now means not busy: the host sees the ready bit at once and can send the first
    // image.
    busyUntil_ = now;
    fifo_.clear();
    posted_.clear();
    due_.clear();
    dataRequest_ = enable_ = 0;
    addressLow_ = addressHigh_ = transferControl_ = 0;
    transfer_ = XFER_NONE;
    transferLeft_ = 0;
    image_.clear();
    params_.clear();
    paramsExpected_ = 0;
    bootNext_ = 0;
    std::fill(headerStore_.begin(), headerStore_.end(), 0);
    headerWritten_ = 0;
    commands_.clear();
    started_ = halted_ = false;
    pending_.clear();
    haveShown_ = false;
    pictureCounter_ = 0;
    card_.Encoder().Reset();
    card_.MpegDecoder().Start();
    // A fault set for a number of boots holds for this one and counts it.
    readBackFault_ = readBackBoots_ != 0;
    // A negative count is never used up, so the fault then holds at every boot. A count of 2
    // covers this boot and the next.
    if (readBackBoots_ > 0)
        --readBackBoots_;
    silentFault_ = silentBoots_ != 0 ? silentStage_ : 0;
    if (silentBoots_ > 0)
        --silentBoots_;
    CardTrace("encoder chip: reset, boots as the %s", encode ? "encoder" : "decoder");
}

// Brings the chip up to the given time; the caller holds lock_. Host accesses call it first, so
// they see answers that have fallen due even if the worker has not woken yet.
void EncoderChipHost::RunDue(LONGLONG now)
{
    // Never moves back, since the ready bit is judged by now_.
    if (now > now_)
        now_ = now;
    for (size_t i = 0; i < due_.size();) {
        if (due_[i].at <= now) {
            PostLocked(due_[i].words);
            // Erasing moves the next entry to this index, so i advances only past entries that are
            // kept.
            due_.erase(due_.begin() + i);
        } else {
            ++i;
        }
    }
    if (stage_ == QLCHIP_RUNNING && started_ && !halted_) {
        if (encode_)
            Encode(now);
        else
            Decode(now);
    }
}

// Raises an interrupt when the line rises, not while it stays up: with a message left unread, a
// second one brings no new interrupt.
void EncoderChipHost::OnClock(Saa7146Bridge& bridge, LONGLONG now)
{
    bool raise = false;
    {
        Held hold(&lock_);
        RunDue(now);
        // The mask leaves out the ready bit, so enabling that bit has no effect on interrupts.
        bool line = (StatusLocked() & enable_ & IRQ_SOURCES) != 0;
        raise = line && !line_;
        line_ = line;
    }
    // Raised after the lock is released, so the bridge's handling does not run under lock_.
    if (raise)
        bridge.RaiseInterrupt(ISR_CHIP);
}

bool EncoderChipHost::Run()
{
    return worker_.Start(ThreadMain, this);
}

void EncoderChipHost::Halt()
{
    worker_.Stop();
}

// When the chip next has something to do: an answer due, or its stream's next frame period; otherwise a look
// now and then (the host may start something meanwhile).
LONGLONG EncoderChipHost::NextDue(LONGLONG now)
{
    const LONGLONG idle = 1000000; // 100 ms
    LONGLONG due = now + idle;
    for (const Due& d : due_)
        due = std::min(due, d.at);
    if (stage_ == QLCHIP_RUNNING && started_ && !halted_) {
        // nextPicture_ is a card time when decoding but a picture number when encoding. With 625
        // lines, picture 3 falls due 3 * 400000 ticks after streamStart_.
        if (!encode_)
            due = std::min(due, nextPicture_);
        else
            due = std::min(due, streamStart_ + nextPicture_ * FramePeriod(card_.VideoSignal().lines));
    }
    // At least one tick ahead, so the worker is never given a time already past.
    return std::max(due, now + 1);
}

// The lock covers just the choice of the next time; the wait runs without it, or host accesses
// would stall until the worker woke.
DWORD WINAPI EncoderChipHost::ThreadMain(void* self)
{
    EncoderChipHost* chip = (EncoderChipHost*)self;
    CardClock& clock = chip->card_.Clock();
    for (;;) {
        LONGLONG due;
        {
            Held hold(&chip->lock_);
            due = chip->NextDue(clock.Now());
        }
        DWORD waited = clock.WaitUntil(due, chip->worker_.StopEvent(), 100);
        // The stop event is looked at again because the wait may have ended for another reason; a
        // stop must take effect before the bridge is touched.
        if (waited == WAIT_OBJECT_0 + 1 || WaitForSingleObject(chip->worker_.StopEvent(), 0) == WAIT_OBJECT_0)
            break;
        // As a host access would: the bridge held, then the chip's hook.
        chip->bridge_.Hold();
        chip->OnClock(chip->bridge_, clock.Now());
        chip->bridge_.Unhold();
    }
    return 0;
}

// Queues a message for the host; the caller holds lock_. posted_ keeps every word accepted since
// the last reset, while fifo_ loses them as the host reads.
void EncoderChipHost::PostLocked(const std::vector<WORD>& words)
{
    // A message goes in whole or not at all: half of one would lead the host's parser astray.
    if (fifo_.size() + words.size() > QLCHIP_FIFO_WORDS) {
        ++counters_.messagesLost;
        return;
    }
    for (WORD word : words) {
        fifo_.push_back(word);
        posted_.push_back(word);
    }
    ++counters_.messagesPosted;
}

// Builds the status word from the state as RunDue last left it. The range test relies on the order
// of QLCHIP_STAGE: the stages between initialisation code and running must stay together.
WORD EncoderChipHost::StatusLocked()
{
    bool alive = stage_ >= QLCHIP_INIT_CODE && stage_ <= QLCHIP_RUNNING;
    WORD status = dataRequest_ ? STATUS_DATA_REQUEST : 0;
    if (!fifo_.empty())
        status |= STATUS_MESSAGE;
    if (alive && now_ >= busyUntil_)
        status |= STATUS_READY;
    return status;
}

// Serves one bus access. A four-byte read at address 12 returns the status in the low half and the
// low address register, port 14, in the high half.
Saa7146DebiAnswer EncoderChipHost::Cycle(Saa7146DebiCycle& cycle)
{
    Saa7146DebiAnswer answer = {kCycleTicks, 0};
    LONGLONG now = card_.Clock().Now();
    Held hold(&lock_);
    // Done before the port is touched, so a status read already shows messages that fell due by
    // now.
    RunDue(now);
    // Off or held in reset the chip does not drive the bus: reads find nothing, writes are lost.
    bool alive = stage_ != QLCHIP_OFF && stage_ != QLCHIP_IN_RESET;
    // Four bytes reach two neighbouring ports, as on a 16-bit bus in two cycles.
    int ports = cycle.count > 2 ? 2 : 1;
    ULONG value = 0;
    for (int i = 0; i < ports; ++i) {
        USHORT port = (USHORT)(cycle.address + 2 * i);
        if (cycle.read) {
            WORD word = alive ? ReadPort(port, now) : 0;
            value |= (ULONG)word << (16 * i);
        } else if (alive) {
            WritePort(port, (WORD)(cycle.value >> (16 * i)), now);
        }
    }
    if (cycle.read)
        cycle.value = value;
    return answer;
}

// Reading can change state: the FIFO port removes the word it returns, and the data port advances
// the transfer.
WORD EncoderChipHost::ReadPort(USHORT port, LONGLONG)
{
    switch (port) {
    case PORT_FIFO: {
        // An empty FIFO reads as 0, which a queued word could also be; the message bit in the
        // status tells the two apart.
        if (fifo_.empty())
            return 0;
        WORD word = fifo_.front();
        fifo_.pop_front();
        return word;
    }
    case PORT_IRQ_ENABLE:
        return enable_;
    case PORT_STATUS:
        return StatusLocked();
    case PORT_ADDRESS_LOW:
        return addressLow_;
    case PORT_ADDRESS_HIGH:
        return addressHigh_;
    case PORT_TRANSFER:
        return transferControl_;
    // Known ports without anything to read, so they are not counted as unknown.
    case PORT_COMMAND:
    case PORT_MICROCODE:
        return 0;
    case PORT_DATA:
        return DataRead();
    default:
        ++counters_.unknownPorts;
        return 0;
    }
}

void EncoderChipHost::WritePort(USHORT port, WORD value, LONGLONG now)
{
    switch (port) {
    case PORT_COMMAND:
    case PORT_MICROCODE:
        TakeWord(port == PORT_MICROCODE, value, now);
        break;
    case PORT_IRQ_ENABLE:
        enable_ = value;
        break;
    case PORT_ADDRESS_LOW:
        addressLow_ = value;
        break;
    case PORT_ADDRESS_HIGH:
        addressHigh_ = value;
        break;
    case PORT_TRANSFER:
        SetTransfer(value);
        break;
    case PORT_DATA:
        DataWrite(value);
        break;
    // The FIFO and status ports can be read but not written, so writes to them are counted here
    // too.
    default:
        ++counters_.unknownPorts;
        break;
    }
}

// Routes a word by port and stage: image words in the two code stages, parameters between them,
// commands once the run-time image is loaded. A word that fits none of these is dropped, yet still
// makes the chip busy.
void EncoderChipHost::TakeWord(bool microcode, WORD value, LONGLONG now)
{
    busyUntil_ = now + wordTime_;
    bool codeStage = stage_ == QLCHIP_INIT_CODE || stage_ == QLCHIP_RUN_CODE;
    if (microcode && codeStage) {
        image_.push_back(value);
        // The stated length is checked the moment it arrives. Passing it guarantees that the
        // header fields TakeImage reads are there and that the image has a bounded end.
        if (image_.size() == QL_IMAGE_LENGTH + 1 && (value <= QL_IMAGE_HEADER_WORDS || value > kImageMaxWords)) {
            ++counters_.imagesRefused;
            stage_ = QLCHIP_HALTED;
            CardTrace("encoder chip: microcode image of %u words refused", (unsigned)value);
        } else if (image_.size() > QL_IMAGE_LENGTH && image_.size() == image_[QL_IMAGE_LENGTH]) {
            TakeImage(now);
        }
    } else if (!microcode && stage_ == QLCHIP_PARAMETERS) {
        TakeParameter(value, now);
    } else if (!microcode && (stage_ == QLCHIP_LOADED || stage_ == QLCHIP_RUNNING)) {
        // A zero word is ignored: neither recorded nor counted as a command.
        if (value)
            Command(value, now);
    }
}

// Checks a complete image and moves to the next stage. The last word is the CRC of all the words
// before it.
void EncoderChipHost::TakeImage(LONGLONG now)
{
    const WORD* w = image_.data();
    size_t n = image_.size();
    WORD expected = ExpectedStage(stage_, encode_);
    const char* fault = nullptr;
    if (w[QL_IMAGE_STAGE] != expected)
        fault = "it is not the image of this stage";
    else if (QlImageCrc(w, n - 1) != w[n - 1])
        fault = "its CRC does not match";
    if (fault) {
        ++counters_.imagesRefused;
        stage_ = QLCHIP_HALTED;
        CardTrace("encoder chip: microcode image 0x%04x refused: %s", w[QL_IMAGE_STAGE], fault);
        image_.clear();
        return;
    }
    bool init = stage_ == QLCHIP_INIT_CODE;
    // Boot stages are numbered as FailBootStage takes them: 1 initialisation image, 2 parameter
    // block, 3 run-time image.
    int boot = init ? 1 : 3;
    Due answer;
    if (init) {
        // Kept for later: this word is the answer to the parameter block, and image_ is cleared
        // before that arrives.
        bootNext_ = w[QL_IMAGE_BOOT_NEXT];
        answer.at = now + kInitBootTicks;
        answer.words = {w[QL_IMAGE_BOOT], CHIP_NUMBER};
        if (encode_) {
            answer.words.push_back(LARGEST_WIDTH);
            answer.words.push_back(LARGEST_HEIGHT);
        }
        // The stage changes at once although the answer is due 20 ms later, so parameters sent
        // before the answer are taken as well.
        stage_ = QLCHIP_PARAMETERS;
    } else {
        answer.at = now + kRunBootTicks;
        answer.words = {w[QL_IMAGE_BOOT], w[QL_IMAGE_REVISION]};
        stage_ = QLCHIP_LOADED;
    }
    image_.clear();
    if (silentFault_ == boot) {
        CardTrace("encoder chip: boot stage %d does not answer (fault)", boot);
        stage_ = QLCHIP_HALTED;
        return;
    }
    due_.push_back(answer);
}

// Collects the block: a start word, a count, then that many words. A count of 3 makes 5 words in
// all; a count of 0 completes the block at its second word.
void EncoderChipHost::TakeParameter(WORD value, LONGLONG now)
{
    params_.push_back(value);
    if (params_.size() == 1 && value != PARAM_BLOCK_START) {
        ++counters_.imagesRefused;
        stage_ = QLCHIP_HALTED;
        CardTrace("encoder chip: parameter block starting 0x%04x refused", value);
        return;
    }
    if (params_.size() == 2)
        paramsExpected_ = 2 + (size_t)value;
    // The first test is needed because paramsExpected_ is still 0 until the count has arrived.
    if (params_.size() < 2 || params_.size() < paramsExpected_)
        return;
    // The decoder gets the block now; for the encoder it waits in params_ until the header-loaded
    // command.
    if (!encode_)
        card_.MpegDecoder().LoadParameters(params_.data(), params_.size());
    stage_ = QLCHIP_RUN_CODE;
    if (silentFault_ == 2) {
        CardTrace("encoder chip: boot stage 2 does not answer (fault)");
        stage_ = QLCHIP_HALTED;
        return;
    }
    Due answer = {now + kParamAnswerTicks, {bootNext_}};
    due_.push_back(answer);
}

// Records each command, unknown ones included, but counts in counters_.commands just the known
// ones.
void EncoderChipHost::Command(WORD command, LONGLONG now)
{
    commands_.push_back(command);
    switch (command) {
    case CMD_HEADER_LOADED:
        if (encode_) {
            // Has to come before pictures can be coded, as Encode does nothing while the encoder
            // is unconfigured.
            card_.Encoder().Configure(headerStore_.data(), headerWritten_, params_.data(), params_.size());
            CardTrace("encoder chip: configured from %u header and %u parameter words", (unsigned)headerWritten_,
                      (unsigned)params_.size());
        }
        break;
    case CMD_START:
        StartStream(now);
        break;
    case CMD_STOP:
        StopStream();
        break;
    case CMD_RESUME:
        // Works because StopStream leaves started_ set. Without a stopped stream the command is
        // counted but changes nothing.
        if (started_ && halted_) {
            halted_ = false;
            // Encoding picks up at the next frame period; decoding shows its next picture now.
            streamStart_ = now;
            nextPicture_ = encode_ ? 0 : now;
        }
        break;
    default:
        ++counters_.unknownCommands;
        CardTrace("encoder chip: unknown command 0x%04x", command);
        return;
    }
    ++counters_.commands;
}

void EncoderChipHost::SetTransfer(WORD control)
{
    transferControl_ = control;
    if (control == TRANSFER_STREAM) {
        // The request drops as the host opens a block and returns in EndBlock, which gives the
        // interrupt line a new edge.
        dataRequest_ = 0;
        transfer_ = XFER_STREAM;
        BeginBlock();
    } else if (control & TRANSFER_WORDS) {
        transfer_ = XFER_WORDS;
        // The address is latched here, so both address ports must be written before the transfer
        // port.
        transferAddress_ = (ULONG)addressHigh_ << 16 | addressLow_;
        // The low 15 bits count groups of four words: 0x8010 opens 16 * 4 = 64 words, the whole
        // header store.
        transferLeft_ = (ULONG)(control & 0x7FFF) * 4;
    } else {
        transfer_ = XFER_NONE;
        transferLeft_ = 0;
    }
}

// Both header windows are tested before the address wraps, so 0x172C0 reaches memory_[0x72C0] and
// not the header store.
WORD& EncoderChipHost::Memory(ULONG address)
{
    if (address >= kHeaderWriteBase && address < kHeaderWriteBase + kHeaderStoreWords)
        return headerStore_[address - kHeaderWriteBase];
    if (address >= kHeaderReadBase && address < kHeaderReadBase + kHeaderStoreWords)
        return headerStore_[address - kHeaderReadBase];
    return memory_[address % kMemoryWords];
}

WORD EncoderChipHost::DataRead()
{
    if (transfer_ == XFER_STREAM && encode_ && stage_ == QLCHIP_RUNNING) {
        // The earlier byte of the stream goes in the upper half of the word; DataWrite splits
        // words the same way.
        WORD word = (WORD)(block_[blockAt_] << 8 | block_[blockAt_ + 1]);
        blockAt_ += 2;
        if (blockAt_ >= block_.size())
            EndBlock();
        return word;
    }
    // Reading past the transfer's count, or with none open, yields 0 and is counted.
    if (transfer_ != XFER_WORDS || !transferLeft_) {
        ++counters_.windowOverruns;
        return 0;
    }
    ULONG address = transferAddress_++;
    --transferLeft_;
    WORD word = Memory(address);
    // The fault inverts the word on its way out through the read window; the store itself stays
    // intact, so Configure still gets what was written.
    if (readBackFault_ && address == kHeaderReadBase + (ULONG)readBackIndex_)
        word = (WORD)~word;
    return word;
}

void EncoderChipHost::DataWrite(WORD value)
{
    if (transfer_ == XFER_STREAM && !encode_ && stage_ == QLCHIP_RUNNING) {
        // Bytes gather in pending_, which holds whatever the decoder has not yet accepted.
        pending_.push_back((BYTE)(value >> 8));
        pending_.push_back((BYTE)value);
        blockAt_ += 2;
        if (blockAt_ >= QLCHIP_BLOCK_BYTES)
            EndBlock();
        return;
    }
    if (transfer_ != XFER_WORDS || !transferLeft_) {
        ++counters_.windowOverruns;
        return;
    }
    ULONG address = transferAddress_++;
    --transferLeft_;
    Memory(address) = value;
    // Tracks the highest word written plus one, whatever the order: a write to 0x72C9 alone makes
    // it 10. Writes through the read window reach the store but do not count.
    if (address >= kHeaderWriteBase && address < kHeaderWriteBase + kHeaderStoreWords)
        headerWritten_ = std::max(headerWritten_, (size_t)(address - kHeaderWriteBase + 1));
}

// Moves a run of words under one hold of the lock, with the stream brought up to date once at the
// start, so the whole run happens at a single card time.
void EncoderChipHost::DataWords(bool read, WORD* words, size_t count)
{
    LONGLONG now = card_.Clock().Now();
    Held hold(&lock_);
    RunDue(now);
    for (size_t i = 0; i < count; ++i) {
        if (read)
            words[i] = DataRead();
        else
            DataWrite(words[i]);
    }
}

Saa7146DebiAnswer EncoderChipHost::Block(USHORT address, bool read, WORD* words, size_t count)
{
    Saa7146DebiAnswer answer = {0, 0};
    // Blocks go through the data window alone. Elsewhere the error bit is returned and the
    // caller's words stay untouched.
    if (address != PORT_DATA) {
        Held hold(&lock_);
        ++counters_.unknownPorts;
        answer.errorBits = saa7146::SSR_DEBI_ERROR;
        return answer;
    }
    DataWords(read, words, count);
    return answer;
}

// The fault is armed at the next reset, not for the boot under way. The index is used directly, so
// it also shifts a fault already in force.
void EncoderChipHost::FailReadBack(int index, int boots)
{
    Held hold(&lock_);
    readBackIndex_ = index;
    readBackBoots_ = boots;
}

// Picked up at the next reset; the chip then halts at that boot stage instead of answering.
void EncoderChipHost::FailBootStage(int stage, int boots)
{
    Held hold(&lock_);
    silentStage_ = stage;
    silentBoots_ = boots;
}

// Applies from the next word on the command or microcode port and outlasts resets.
void EncoderChipHost::SetWordTime(LONGLONG ticks)
{
    Held hold(&lock_);
    wordTime_ = ticks;
}

// Puts a message in front of the host as if the chip had sent it; a full FIFO loses it, and its
// interrupt waits for the next OnClock.
void EncoderChipHost::Post(const std::vector<WORD>& words)
{
    Held hold(&lock_);
    PostLocked(words);
}

QLCHIP_STAGE EncoderChipHost::Stage()
{
    Held hold(&lock_);
    return stage_;
}

bool EncoderChipHost::Encoding()
{
    Held hold(&lock_);
    return encode_;
}

// Does not advance the chip, so the ready bit reflects the last access or clock call.
WORD EncoderChipHost::Status()
{
    Held hold(&lock_);
    return StatusLocked();
}

WORD EncoderChipHost::InterruptEnable()
{
    Held hold(&lock_);
    return enable_;
}

std::vector<QLCHIP_RESET> EncoderChipHost::Resets()
{
    Held hold(&lock_);
    return resets_;
}

std::vector<WORD> EncoderChipHost::Parameters()
{
    Held hold(&lock_);
    return params_;
}

// Returns the store up to the highest word written; words skipped on the way read as 0.
std::vector<WORD> EncoderChipHost::HeaderWords()
{
    Held hold(&lock_);
    return std::vector<WORD>(headerStore_.begin(), headerStore_.begin() + headerWritten_);
}

std::vector<WORD> EncoderChipHost::Commands()
{
    Held hold(&lock_);
    return commands_;
}

std::vector<WORD> EncoderChipHost::Posted()
{
    Held hold(&lock_);
    return posted_;
}

QLCHIP_COUNTERS EncoderChipHost::Counters()
{
    Held hold(&lock_);
    return counters_;
}

// Returns false and leaves *picture untouched until a picture has been shown since the last reset
// or stream start.
bool EncoderChipHost::ShownPicture(DECCHIP_PICTURE* picture)
{
    Held hold(&lock_);
    if (!haveShown_)
        return false;
    *picture = shown_;
    return true;
}
