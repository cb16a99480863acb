// The encoder chip library running the chip: start, stop and resume through the command mailbox, the chip's
// interrupt and messages, the message parser and the data-request accounting as tables, a streaming transfer
// read through the data window, and the RPS program of a transfer.
#include "qltest.h"

#include "card/encchip.h"
#include "card/saa7146rps.h"

#include <algorithm>

namespace {

const unsigned long kEncode = 1, kDecode = 0;

class QlChipTest : public QlTest
{
  protected:
    // The record's fields set from a row: everything else as the record holds it now.
    template <class Change> void Set(Change change)
    {
        QlTestFields f = Fields();
        change(f);
        Ql(QL_OP_SET, {}, &f);
    }

    size_t CountCommand(WORD command)
    {
        std::vector<WORD> commands = chip_->Commands();
        return (size_t)std::count(commands.begin(), commands.end(), command);
    }
};

struct ParseRow {
    const char* name;
    unsigned long mode;
    unsigned long state; // before the words
    std::vector<WORD> words;
    unsigned long after;
    unsigned long streamStarted, endOfStream, transferDue;
    long level;
};

// Every row starts with a level of 0x100, nothing started and transfer-due clear (set for the end of stream,
// which clears it).
const ParseRow kParseRows[] = {
    {"boot words are ignored", kEncode, 0, {0x5A01, 0x5A02, 0x5A03}, 0, 0, 0, 0, 0x100},
    {"stream started while encoding", kEncode, 0, {0x9999}, 0, 1, 0, 0, 0x100},
    {"stream started while decoding asks for data", kDecode, 0, {0x9999}, 0, 1, 0, 1, 0x100},
    {"end of stream", kEncode, 0, {0xA5A5}, 0, 0, 1, 0, 0x100},
    {"FF06 and FF07 carry nothing", kEncode, 0, {0xFF06, 0xFF07}, 0, 0, 0, 0, 0x100},
    {"FF08: first of two words", kEncode, 0, {0xFF08}, 6, 0, 0, 0, 0x100},
    {"FF08: second of two words", kEncode, 0, {0xFF08, 0x9999}, 7, 0, 0, 0, 0x100},
    {"FF08: both words consumed", kEncode, 0, {0xFF08, 0x9999, 0xA5A5}, 0, 0, 0, 0, 0x100},
    {"FF09 while encoding: 16 bytes a step", kEncode, 0, {0xFF09, 0x0400}, 0, 0, 0, 0, 0x4000},
    {"FF09 while decoding: the level as it is", kDecode, 0, {0xFF09, 0x1234}, 9, 0, 0, 0, 0x1234},
    {"FF09 while decoding: the counter", kDecode, 0, {0xFF09, 0x1234, 5}, 10, 0, 0, 0, 0x1234},
    {"FF09 while decoding: the last word", kDecode, 0, {0xFF09, 0x1234, 5, 0xA5A5}, 0, 0, 0, 0, 0x1234},
    {"FF10", kEncode, 0, {0xFF10}, 11, 0, 0, 0, 0x100},
    {"FF11", kEncode, 0, {0xFF11}, 12, 0, 0, 0, 0x100},
    {"FF80", kEncode, 0, {0xFF80}, 13, 0, 0, 0, 0x100},
    {"FF83", kEncode, 0, {0xFF83}, 14, 0, 0, 0, 0x100},
    {"FF84", kEncode, 0, {0xFF84}, 15, 0, 0, 0, 0x100},
    {"FF85", kEncode, 0, {0xFF85}, 16, 0, 0, 0, 0x100},
    {"FF85's word consumed", kEncode, 0, {0xFF85, 0x9999}, 0, 0, 0, 0, 0x100},
    {"FF86", kEncode, 0, {0xFF86, 1}, 18, 0, 0, 0, 0x100},
    {"FF86's two words", kEncode, 0, {0xFF86, 0, 0xFF09}, 0, 0, 0, 0, 0x100},
    {"FF87", kEncode, 0, {0xFF87, 1}, 20, 0, 0, 0, 0x100},
    {"FF87's two words", kEncode, 0, {0xFF87, 1, 2}, 0, 0, 0, 0, 0x100},
    {"FF81, FF82, FF88 and others", kEncode, 0, {0xFF81, 0xFF82, 0xFF88, 0x1234, 0xFFFF}, 0, 0, 0, 0, 0x100},
    {"a state with no way in leads back", kEncode, 3, {0x9999}, 0, 0, 0, 0, 0x100},
    {"encoding leaves the counter state at once", kEncode, 9, {0x0010}, 0, 0, 0, 0, 0x100},
};

TEST_F(QlChipTest, TheMessageParser)
{
    ResetAs(kEncode); // a chip that answers on its ports
    for (const ParseRow& row : kParseRows) {
        Set([&](QlTestFields& f) {
            f.mode = row.mode;
            f.parserState = row.state;
            f.streamStarted = f.endOfStream = 0;
            f.transferDue = f.dataReady = row.endOfStream;
            f.bufferLevel = 0x100;
            f.checkEnable = 0;
        });
        chip_->Post(row.words);
        QlTestFields f = {};
        for (size_t i = 0; i < row.words.size(); ++i)
            f = Ql(QL_OP_PARSE).fields;
        EXPECT_EQ(row.after, f.parserState) << row.name;
        EXPECT_EQ(row.streamStarted, f.streamStarted) << row.name;
        EXPECT_EQ(row.endOfStream, f.endOfStream) << row.name;
        EXPECT_EQ(row.transferDue, f.transferDue) << row.name;
        EXPECT_EQ(row.transferDue, f.dataReady) << row.name;
        EXPECT_EQ(row.level, f.bufferLevel) << row.name;
    }
}

struct LatenessRow {
    const char* name;
    unsigned long enable, checkMode;
    long last;
    unsigned long previous, advance, threshold;
    WORD counter;
    long ms; // the picture's time less the sound's
    unsigned long late, early;
    long lastAfter;
    unsigned long thresholdAfter, indexAfter, advanceAfter;
};

// The word after a decoding level report is the chip's picture counter: past the threshold, the picture's time
// against the sound's.
const LatenessRow kLatenessRows[] = {
    {"mode 2: above 100 ms is late", 1, 2, 0, 100, 10, 20, 120, 101, 1, 0, 0, 35, 1, 30},
    {"mode 2: 100 ms is in time", 1, 2, 0, 100, 10, 20, 120, 100, 0, 0, 0, 35, 1, 30},
    {"mode 2: below -50 ms is early", 1, 2, 0, 100, 10, 20, 120, -51, 0, 1, 0, 35, 1, 30},
    {"mode 1: a first late finding only marks", 1, 1, 0, 100, 10, 20, 120, 151, 0, 0, 1, 35, 1, 30},
    {"mode 1: a second late finding counts", 1, 1, 1, 100, 10, 20, 120, 151, 1, 0, 1, 35, 1, 30},
    {"mode 1: a second early finding counts", 1, 1, -1, 100, 10, 20, 120, -51, 0, 1, -1, 35, 1, 30},
    {"mode 1: in time clears the mark", 1, 1, 1, 100, 10, 20, 120, 150, 0, 0, 0, 35, 1, 30},
    {"from no advance the threshold grows by 12", 1, 2, 0, 100, 0, 10, 120, 0, 0, 0, 0, 22, 1, 20},
    {"not past the threshold: no check", 1, 2, 0, 100, 10, 40, 120, 500, 0, 0, 0, 40, 0, 30},
    {"checks off: nothing counted", 0, 2, 0, 100, 10, 20, 120, 500, 0, 0, 0, 20, 0, 30},
    {"the counter wraps", 1, 2, 0, 0xFFF0, 10, 20, 0x0010, 0, 0, 0, 0, 35, 1, 42},
};

TEST_F(QlChipTest, PictureAgainstSoundChecks)
{
    ResetAs(kDecode);
    for (const LatenessRow& row : kLatenessRows) {
        Set([&](QlTestFields& f) {
            f.mode = kDecode;
            f.parserState = 9;
            f.checkEnable = row.enable;
            f.checkMode = row.checkMode;
            f.lastLateness = row.last;
            f.previousCounter = row.previous;
            f.counterAdvance = row.advance;
            f.checkThreshold = row.threshold;
            f.tableIndex = 0;
            f.referenceTime = 50000000;
            f.time0 = 50000000 + (long long)row.ms * 10000;
            f.lateCount = f.earlyCount = 0;
        });
        chip_->Post({row.counter});
        QlTestFields f = Ql(QL_OP_PARSE).fields;
        EXPECT_EQ(10u, f.parserState) << row.name;
        EXPECT_EQ(row.late, f.lateCount) << row.name;
        EXPECT_EQ(row.early, f.earlyCount) << row.name;
        EXPECT_EQ(row.lastAfter, f.lastLateness) << row.name;
        EXPECT_EQ(row.thresholdAfter, f.checkThreshold) << row.name;
        EXPECT_EQ(row.indexAfter, f.tableIndex) << row.name;
        EXPECT_EQ(row.advanceAfter, f.counterAdvance) << row.name;
        EXPECT_EQ(row.counter, f.previousCounter) << row.name;
    }
}

TEST_F(QlChipTest, DataRequestsKeepTheLevel)
{
    struct {
        const char* name;
        unsigned long mode, endOfStream;
        long level, levelAfter;
        unsigned long due, served;
    } rows[] = {
        {"encoding: a block less, still enough for another", kEncode, 0, 0x5000, 0x4100, 1, 2},
        {"encoding: 0x4000 left is enough", kEncode, 0, 0x4F00, 0x4000, 1, 2},
        {"encoding: less is not", kEncode, 0, 0x4E00, 0x3F00, 0, 2},
        {"encoding: never below empty", kEncode, 0, 100, 0, 0, 2},
        {"encoding after the end of stream: nothing", kEncode, 1, 0x8000, 0x8000, 0, 0},
        {"decoding: room for a block", kDecode, 0, 0xBFFF, 0xBFFF + 3840, 1, 0},
        {"decoding: full", kDecode, 0, 0xC000, 0xC000, 0, 0},
    };
    for (const auto& row : rows) {
        Set([&](QlTestFields& f) {
            f.mode = row.mode;
            f.endOfStream = row.endOfStream;
            f.bufferLevel = row.level;
            f.transferDue = f.dataReady = 0;
            f.transferFlags = 0;
        });
        QlTestFields f = Ql(QL_OP_DATA_REQUEST).fields;
        EXPECT_EQ(row.levelAfter, f.bufferLevel) << row.name;
        EXPECT_EQ(row.due, f.transferDue) << row.name;
        EXPECT_EQ(row.due, f.dataReady) << row.name;
        EXPECT_EQ(row.served, f.transferFlags) << row.name;
    }
}

TEST_F(QlChipTest, StopWaitsInTheMailboxAndASecondIsNotPosted)
{
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    EXPECT_EQ(0u, Ql(QL_OP_START).r[0]);
    EXPECT_EQ((std::vector<WORD>{0x6001, 0x1001}), chip_->Commands());
    EXPECT_EQ(0x0802, chip_->InterruptEnable());
    EXPECT_EQ(QLCHIP_RUNNING, chip_->Stage());

    QlTestFields f = Ql(QL_OP_STOP).fields;
    EXPECT_EQ(1u, f.commandPending);
    EXPECT_EQ(0x2001u, f.pendingCommand);
    Ql(QL_OP_STOP);
    EXPECT_EQ(0u, Ql(QL_OP_SEND, {0x3001}).r[0]) << "the mailbox is still full";
    EXPECT_EQ(0u, CountCommand(0x2001)) << "nothing reaches the chip before its interrupt";

    // The interrupt that finds the chip ready delivers the one stop; the chip answers with the end of stream.
    f = Ql(QL_OP_HANDLER).fields;
    EXPECT_EQ(1u, f.streamStarted);
    EXPECT_EQ(1u, f.stopped);
    EXPECT_EQ(0u, f.commandPending);
    EXPECT_EQ(1u, CountCommand(0x2001));
    f = Ql(QL_OP_HANDLER).fields;
    EXPECT_EQ(1u, f.endOfStream);
    EXPECT_EQ(1u, CountCommand(0x2001)) << "the second stop was never posted";
    EXPECT_EQ(0x0802, chip_->InterruptEnable());

    f = Ql(QL_OP_RESUME).fields;
    EXPECT_EQ(0u, f.stopped);
    EXPECT_EQ(0u, f.endOfStream);
    EXPECT_EQ(1u, f.transferDue);
    EXPECT_EQ(1u, CountCommand(0x3001));
    EXPECT_EQ(0x0803, chip_->InterruptEnable());
}

TEST_F(QlChipTest, TheChipsInterruptRunsTheHandler)
{
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    ASSERT_NE(0u, Ql(QL_OP_IRQ, {1}).r[0]);
    Ql(QL_OP_START);
    // The stream-started message raises the chip's line (GPIO3, ISR bit 3) once interrupts are enabled.
    EXPECT_TRUE(WaitFor([&] { return Fields().streamStarted == 1; }));
    EXPECT_TRUE(KsHostWaitIdle(5000));
    QlTestFields f = Fields();
    EXPECT_GE(f.handlerCalls, 1u);
    EXPECT_EQ(0x0802, chip_->InterruptEnable()) << "enabled again after the service";
    Ql(QL_OP_IRQ, {0});
}

TEST_F(QlChipTest, StreamingTransfersReadTheCodedStream)
{
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    ASSERT_NE(0u, Ql(QL_OP_IRQ, {1}).r[0]);
    Ql(QL_OP_START);
    // Frame periods pass; each picture's level report interrupts, until the chip holds enough for a block.
    for (int period = 0; period < 90 && !Fields().streaming; ++period) {
        clock_.Advance(333667);
        bridge_->Peek(saa7146::PSR);
        KsHostWaitIdle(5000);
    }
    ASSERT_EQ(1u, Fields().streaming) << "the handler started a streaming transfer";
    Ql(QL_OP_IRQ, {0});
    EXPECT_EQ(0x0A00, chip_->InterruptEnable());
    std::vector<BYTE> stream;
    for (int block = 0; block < 3; ++block) {
        std::vector<WORD> words(15360);
        chip_->DataWords(true, words.data(), words.size());
        for (WORD w : words) {
            stream.push_back((BYTE)(w >> 8));
            stream.push_back((BYTE)w);
        }
        EXPECT_EQ(1, chip_->Status() & 1) << "a finished block raises the data request";
        // The RPS program's interrupt at the block's end runs the handler.
        QlTestFields f = Ql(QL_OP_HANDLER).fields;
        EXPECT_EQ(2u, f.transferFlags & 2) << "block " << block << " served";
        if (!(f.transferFlags & 1)) {
            for (int period = 0; period < 90 && !(f.transferFlags & 1); ++period) {
                clock_.Advance(333667);
                f = Ql(QL_OP_HANDLER).fields;
            }
        }
        ASSERT_EQ(1u, f.transferFlags & 1) << "block " << block + 1 << " started";
    }
    EXPECT_EQ(0u, chip_->Counters().underruns);
    EXPECT_EQ(3u, chip_->Counters().blocksRead);
    // The stream starts with the sequence header of the loaded words: 704 x 480.
    ASSERT_GE(stream.size(), 8u);
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0}),
              std::vector<BYTE>(stream.begin(), stream.begin() + 7));
}

// The library's RPS program on the bridge's RPS engine: 960 DEBI blocks from the chip's data window into a
// page-table buffer, in stream order, and the engine's interrupt when the block is in memory.
TEST_F(QlChipTest, AnRpsTransferBringsTheCodedStreamIntoHostMemory)
{
    Saa7146Rps rps(*bridge_);
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    ASSERT_NE(0u, Ql(QL_OP_IRQ, {1}).r[0]);
    Ql(QL_OP_START);
    for (int period = 0; period < 90 && !Fields().streaming; ++period) {
        clock_.Advance(333667);
        bridge_->Peek(saa7146::PSR);
        KsHostWaitIdle(5000);
    }
    ASSERT_EQ(1u, Fields().streaming);
    Ql(QL_OP_IRQ, {0});
    QlTestResult buffer = Ql(QL_OP_DATA_BUFFER, {30720, 1});
    ASSERT_NE(0u, buffer.r[0]);
    bridge_->Write(saa7146::ISR, 4, 0xFFFFFFFF);
    ASSERT_EQ(0u, Ql(QL_OP_RPS, {30720}).r[0]);
    EXPECT_EQ(0x10000000u, bridge_->Peek(saa7146::ISR) & 0x10000000u) << "RPS engine 1's interrupt";
    Saa7146DebiCounters debi = debi_->Counters();
    EXPECT_EQ(960u, debi.blocks);
    EXPECT_EQ(0u, debi.blockFaults);
    QLCHIP_COUNTERS chip = chip_->Counters();
    EXPECT_EQ(1u, chip.blocksRead);
    EXPECT_EQ(0u, chip.windowOverruns);
    EXPECT_EQ(1, chip_->Status() & 1) << "the finished block raised the data request";
    // The buffer page by page through its table: the stream starts with the loaded sequence header (704 x 480).
    const unsigned long* table = (const unsigned long*)KsHostPhysicalToVirtual(buffer.r[0], 4096, 0);
    ASSERT_NE(nullptr, table);
    std::vector<BYTE> stream;
    for (int page = 0; page < 8; ++page) {
        const BYTE* at = (const BYTE*)KsHostPhysicalToVirtual(table[page] & ~0xFFFul, 4096, 0);
        ASSERT_NE(nullptr, at) << page;
        stream.insert(stream.end(), at, at + (page < 7 ? 4096 : 30720 - 7 * 4096));
    }
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0}),
              std::vector<BYTE>(stream.begin(), stream.begin() + 7));
    Ql(QL_OP_STOP);

    // A block aimed at memory the driver never gave the device is the driver's fault: a verifier stop, and
    // nothing moves.
    bridge_->Write(saa7146::DEBI_PAGE, 4, 0);
    bridge_->Write(saa7146::DEBI_AD, 4, 0x00001000);
    bridge_->Write(saa7146::DEBI_COMMAND, 4, 0x00418000);
    bridge_->Write(saa7146::MC2, 4, 0x00020002);
    std::vector<KsStop> seen = stops_.Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(KS_STOP_DMA_OUT_OF_BOUNDS, seen[0].kind);
    EXPECT_EQ(1u, debi_->Counters().blockFaults);
}

TEST_F(QlChipTest, TheChipRunsOnTheCardClockWithoutTheHost)
{
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    ASSERT_NE(0u, Ql(QL_OP_IRQ, {1}).r[0]);
    Ql(QL_OP_START);
    ASSERT_TRUE(chip_->Run());
    // Nothing but the chip's interrupt brings the driver in: the chip codes its frame periods on the clock, its
    // level reports interrupt, and the handler starts a streaming transfer once enough is coded.
    EXPECT_TRUE(WaitFor([&] { return chip_->InterruptEnable() == 0x0A00; }, 20000));
    chip_->Halt();
    EXPECT_TRUE(KsHostWaitIdle(5000));
    Ql(QL_OP_IRQ, {0});
    EXPECT_GT(card_->Encoder().Counters().picturesFed, 4u);
    EXPECT_EQ(1u, Fields().streaming);
}

// An MPEG-2 stream of the chip's own encoding half: pictures of moving bars at 704 x 480.
std::vector<BYTE> TestStream(int pictures)
{
    EncoderChip encoder;
    EXPECT_TRUE(encoder.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                                  ENCCHIP_BUILTIN_PARAM_WORDS));
    const int w = 704, h = 480;
    std::vector<BYTE> y(w * h), c(w * h / 4, 128);
    for (int n = 0; n < pictures; ++n) {
        for (int i = 0; i < w * h; ++i)
            y[i] = (BYTE)(((i % w) + 8 * n) / 44 * 16);
        encoder.FeedPicture(y.data(), c.data(), c.data(), w, w / 2);
    }
    encoder.Finish();
    std::vector<BYTE> stream(encoder.BytesReady());
    encoder.TakeBytes(stream.data(), stream.size());
    return stream;
}

TEST_F(QlChipTest, DecodingTakesBlocksAndReportsItsPictures)
{
    ASSERT_EQ(kSuccess, CallStatus(QL_OP_SETUP, {65536, 0x01}));
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kDecode, 3}).r[0]);
    std::vector<BYTE> stream = TestStream(30);
    stream.resize((stream.size() + 30719) / 30720 * 30720, 0); // the port pads its last block
    Ql(QL_OP_START);
    // The stream-started message asks for data at once.
    QlTestFields f = Ql(QL_OP_HANDLER).fields;
    ASSERT_EQ(1u, f.streamStarted);
    ASSERT_EQ(1u, f.transferFlags & 1) << "a streaming transfer starts";
    EXPECT_EQ(0x0A00, chip_->InterruptEnable());
    size_t blocks = stream.size() / 30720;
    for (size_t block = 0; block < blocks; ++block) {
        std::vector<WORD> words(15360);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = (WORD)(stream[block * 30720 + 2 * i] << 8 | stream[block * 30720 + 2 * i + 1]);
        chip_->DataWords(false, words.data(), words.size());
        EXPECT_EQ(1, chip_->Status() & 1) << "block " << block << " taken";
        f = Ql(QL_OP_HANDLER).fields;
        if (block + 1 < blocks) {
            ASSERT_EQ(1u, f.transferFlags & 1) << "room for block " << block + 1;
        }
    }
    EXPECT_EQ(blocks, chip_->Counters().blocksWritten);
    // Frame periods pass: the chip shows its pictures and reports its counter with its level.
    for (int period = 0; period < 40; ++period) {
        clock_.Advance(333667);
        f = Ql(QL_OP_HANDLER).fields;
    }
    EXPECT_GE(chip_->Counters().picturesShown, 20u);
    EXPECT_EQ(chip_->Counters().picturesShown, f.previousCounter) << "the counter word of the last report";
    DECCHIP_PICTURE shown;
    ASSERT_TRUE(chip_->ShownPicture(&shown));
    EXPECT_EQ(704, shown.width);
    EXPECT_EQ(480, shown.height);
    EXPECT_EQ(0u, card_->MpegDecoder().Counters().errors);
}

TEST_F(QlChipTest, AFailingPortEndsTheInterruptService)
{
    ASSERT_EQ(1u, Ql(QL_OP_LOAD, {kEncode, 3}).r[0]);
    Ql(QL_OP_START);
    // Every port read now fails (0xFFFFFFFF): nothing is taken as pending, and the service ends.
    Saa7146DebiTestTarget silent;
    silent.SetAnswer(saa7146::kDebiNeverEnds, 0);
    debi_->SetTarget(&silent);
    LONGLONG before = clock_.Now();
    QlTestFields f = Ql(QL_OP_HANDLER).fields;
    EXPECT_EQ(0u, f.streamStarted) << "no message was read";
    EXPECT_EQ(0u, f.streaming);
    EXPECT_LT(clock_.Now() - before, 10000000) << "a few port time-outs, not a loop of them";
    debi_->SetTarget(chip_.get());
}

TEST_F(QlChipTest, RpsProgramOfATransfer)
{
    ASSERT_EQ(kSuccess, CallStatus(QL_OP_SETUP, {122880, 0}));
    Set([](QlTestFields& f) { f.mode = kEncode; });
    // Through a page table: the page register points past the table's first half, addresses are offsets.
    QlTestResult buffer = Ql(QL_OP_DATA_BUFFER, {0x7C00, 1});
    ASSERT_NE(0u, buffer.r[0]);
    bridge_->ClearLog();
    QlTestResult r = Ql(QL_OP_RPS, {0x7C00});
    ASSERT_EQ(0u, r.r[0]);
    unsigned long program = r.r[1];
    std::vector<unsigned long> words;
    for (unsigned long at = 0; at < 6 + 992 * 7; at += kQlTestWords) {
        QlTestResult part = Ql(QL_OP_RPS_WORDS, {at});
        words.insert(words.end(), part.words, part.words + kQlTestWords);
    }
    words.resize(6 + 992 * 7);
    EXPECT_EQ((std::vector<unsigned long>{0x9000011F, 0x03DA0000, 0x9000013F, 0x08800880}),
              std::vector<unsigned long>(words.begin(), words.begin() + 4));
    for (unsigned long k : {0ul, 1ul, 991ul}) {
        std::vector<unsigned long> block(words.begin() + 4 + 7 * k, words.begin() + 4 + 7 * k + 7);
        std::vector<unsigned long> expected = {0x90000320, 0x00418000, buffer.r[0] + 0x800, 32 * k,
                                               0x00100002, 0x40000002, k == 991 ? 0x20000002ul : 0x20100002ul};
        EXPECT_EQ(expected, block) << "block " << k;
    }
    EXPECT_EQ((std::vector<unsigned long>{0x60000000, 0x50000000}),
              std::vector<unsigned long>(words.end() - 2, words.end()));
    std::vector<std::pair<unsigned long, unsigned long>> writes, expectedWrites = {
        {0xFC, 0x20000000}, {0xD8, 0}, {0x108, program}, {0xC8, 0}, {0xFC, 0x20002000}};
    for (const Saa7146LogEntry& e : Accesses()) {
        if (e.kind == SAA_LOG_WRITE)
            writes.push_back({e.offset, e.value});
    }
    EXPECT_EQ(expectedWrites, writes);

    // A linear buffer while decoding: no page register, physical addresses, written to the chip.
    Set([](QlTestFields& f) { f.mode = kDecode; });
    buffer = Ql(QL_OP_DATA_BUFFER, {30720, 0});
    ASSERT_EQ(0u, Ql(QL_OP_RPS, {30720}).r[0]);
    QlTestResult part = Ql(QL_OP_RPS_WORDS, {4 + 7 * 2});
    EXPECT_EQ((std::vector<unsigned long>{0x90000320, 0x00408000, 0, buffer.r[1] + 64}),
              std::vector<unsigned long>(part.words, part.words + 4));

    // Refused sizes write nothing.
    for (unsigned long bytes : {0x7C20ul, 40ul, 0ul}) {
        bridge_->ClearLog();
        EXPECT_EQ(0xFFFFFFFFu, Ql(QL_OP_RPS, {bytes}).r[0]) << bytes;
        EXPECT_TRUE(Accesses().empty()) << bytes;
    }
}

} // namespace
