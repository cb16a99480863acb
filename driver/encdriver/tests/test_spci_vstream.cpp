// The video stream engine on the bridge model with its RPS engines and video ports: the test moves the card's
// clock field by field, so every field's RPS program, DMA and callbacks can be counted exactly. Expected values
// are worked out by hand from the bridge's register layout and the DMA formulas; the pictures are compared with
// the card's own pictures (the direct device's PictureMaker) of the same format.
#include "card/saa7146video.h"
#include "spcirpstest.h"
#include "tests/spcitest/spcivsproto.h"

#include <algorithm>
#include <map>

namespace {

// The property request of one stream call.
struct SpciVsRequest {
    KSPROPERTY property;
    SpciVsCall call;
};

struct Rect {
    long left, top, width, height;
};

// A stream's video port and memory port as the test writes them.
struct MemStream {
    long port = 1;
    long fieldRate = 30;
    long sync = 0;
    Rect acquisition = {0, 0, 640, 480};
    long format = 1;
    long fieldMode = 0;
    long pitch = 320 * 3;
    long pageTable = 0;
    unsigned long base = 0;
    long slots = 30;
    bool callback = false;
    Rect output = {0, 0, 320, 240};
};

const unsigned long BASE_ODD1 = 0x00, BASE_EVEN1 = 0x04, PROT_ADDR1 = 0x08, PITCH1 = 0x0C, BASE_PAGE1 = 0x10;
const unsigned long BASE_ODD3 = 0x30, BASE_EVEN3 = 0x34, PROT_ADDR3 = 0x38, PITCH3 = 0x3C;
const unsigned long kOddHalf = 0x15555555;  // slots 0, 2, ... 28
const unsigned long kEvenHalf = 0x2AAAAAAA; // slots 1, 3, ... 29

class SpciVsTest : public SpciRpsTest
{
  protected:
    // The card's clock moves only as the test moves it, field by field; the host keeps its own.
    void Prepare(CARD_SCENARIO*, CardClock** clock) override { *clock = &clock_; }

    void SetUp() override
    {
        SpciRpsTest::SetUp();
        if (bridge_)
            video_.reset(new Saa7146Video(*bridge_, rps_.get()));
    }

    void TearDown() override
    {
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
        if (video_) {
            EXPECT_EQ(0u, video_->Counters().faults[0] + video_->Counters().faults[2]) << "DMA outside the buffers";
        }
        video_.reset();
        SpciRpsTest::TearDown();
    }

    SpciVsResult Vs(unsigned long op, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0,
                    const SpciVsCall* with = nullptr)
    {
        SpciVsRequest request = {};
        if (with)
            request.call = *with;
        request.property.Set = kSet;
        request.property.Id = SPCITEST_PROP_VSTREAM;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        request.call.op = op;
        request.call.arg[0] = a0;
        request.call.arg[1] = a1;
        request.call.arg[2] = a2;
        std::unique_ptr<SpciVsResult> result(new SpciVsResult());
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &request, sizeof(request), result.get(), sizeof(*result),
                                                  &returned))
            << "operation " << op;
        return *result;
    }

    // Makes stream slot when needed and opens it on memory; the engine's result.
    unsigned long Open(unsigned long slot, const MemStream& s, unsigned long scaler = 0)
    {
        if (!made_[slot]) {
            Vs(VS_OP_NEW, slot);
            made_[slot] = true;
        }
        SpciVsCall call = {};
        long port[11] = {s.port, 0, s.fieldRate, 2, 0, s.sync, 2,
                         s.acquisition.left, s.acquisition.top, s.acquisition.width, s.acquisition.height};
        long output[13] = {s.format, s.fieldMode, s.pitch, 0, s.pageTable, (long)s.base, s.slots,
                           s.callback ? 1 : 0, 0, s.output.left, s.output.top, s.output.width, s.output.height};
        std::copy(port, port + 11, call.port);
        std::copy(output, output + 13, call.output);
        return Vs(VS_OP_OPEN, slot, 0, scaler, &call).r[0];
    }

    // A stream of raw lines through the video data port on the BRS: 12 lines a field from field line 10.
    unsigned long OpenVdp(unsigned long slot, long line, long lines, long fieldMode = 0, unsigned long base = 0,
                          bool callback = false)
    {
        if (!made_[slot]) {
            Vs(VS_OP_NEW, slot);
            made_[slot] = true;
        }
        SpciVsCall call = {};
        long port[11] = {1, 0, 30, 2, 0, 0, 2, 0, 10, 720, 12};
        long output[10] = {11, fieldMode, line, lines, 1440, 0, 0, (long)base, callback ? 1 : 0, 0};
        std::copy(port, port + 11, call.port);
        std::copy(output, output + 10, call.output);
        return Vs(VS_OP_OPEN, slot, 1, 1, &call).r[0];
    }

    unsigned long Start(unsigned long slot, unsigned long partner = kSpciVsNone)
    {
        return Vs(VS_OP_START, slot, partner).r[0];
    }
    unsigned long StopStream(unsigned long slot) { return Vs(VS_OP_STOP, slot, kSpciVsNone).r[0]; }
    SpciVsResult Info(unsigned long slot) { return Vs(VS_OP_INFO, slot); }

    // A register of the stream's list: {mask, value}.
    static std::pair<unsigned long, unsigned long> Entry(const SpciVsResult& info, unsigned long reg)
    {
        for (unsigned long i = 0; i < kSpciVsRegs; ++i) {
            if (info.regs[i][0] == reg)
                return {info.regs[i][1], info.regs[i][2]};
        }
        ADD_FAILURE() << "no entry for 0x" << std::hex << reg;
        return {0, 0};
    }

    // A DMA buffer of the test driver: its physical address (or page table) and where the test reads it.
    struct Buffer {
        unsigned long physical;
        unsigned long table;
        const BYTE* data;
        unsigned long size;
    };
    Buffer NewBuffer(unsigned long slot, unsigned long size, bool pageTable = false)
    {
        Call(SPCI_OP_DMA_NEW, slot, size, pageTable ? 1 : 0);
        SpciTestResult info = Call(SPCI_OP_DMA_INFO, slot, 0);
        EXPECT_EQ(size, info.r[0]);
        return {info.r[3], info.r[2], (const BYTE*)(ULONG_PTR)info.r[1], info.r[0]};
    }

    LONGLONG Period() { return 10000000 / video_->FieldRate(); }
    // Carries out fields up to and including index, and waits until the driver has handled their interrupts.
    void RunTo(LONGLONG index)
    {
        while (video_->FieldsBegun() <= index) {
            LONGLONG next = video_->FieldsBegun();
            clock_.Set(next * Period() + 1000);
            bridge_->Peek(saa7146::SSR);
            Settle();
        }
    }
    void RunFields(int count) { RunTo(video_->FieldsBegun() + count - 1); }

    std::vector<std::vector<unsigned long>> Calls()
    {
        SpciVsResult result = Vs(VS_OP_CALLS);
        std::vector<std::vector<unsigned long>> calls;
        for (unsigned long i = 0; i < result.callCount; ++i)
            calls.push_back({result.calls[i][0], result.calls[i][1], result.calls[i][2]});
        return calls;
    }

    // The card's picture of frame n, as the direct device gives it.
    std::vector<BYTE> Picture(VIDEO_SUBTYPE subtype, int width, int height, int bits, bool bottomUp, LONGLONG n)
    {
        VIDEO_FORMAT f = {};
        f.subtype = subtype;
        f.width = width;
        f.height = height;
        f.bottomUp = bottomUp;
        f.stride = width * bits / 8;
        f.imageSize = f.stride * height;
        std::vector<BYTE> picture(f.imageSize);
        PictureMaker maker;
        maker.Frame(card_->VideoSignal(), n, f, picture.data());
        return picture;
    }

    // The host's writes in the log since it was cleared, as {offset, value}.
    std::vector<std::pair<unsigned long, unsigned long>> Writes()
    {
        std::vector<std::pair<unsigned long, unsigned long>> writes;
        for (const Saa7146LogEntry& e : Accesses()) {
            if (e.kind == SAA_LOG_WRITE)
                writes.push_back({e.offset, e.value});
        }
        return writes;
    }

    CardManualClock clock_{false};
    std::unique_ptr<Saa7146Video> video_;
    bool made_[kSpciVsStreams] = {};
};

TEST_F(SpciVsTest, StreamsShareTheFieldSlotsOfTheirPort)
{
    MemStream half;
    half.slots = 15;
    ASSERT_EQ(0u, Open(0, half));
    ASSERT_EQ(0u, Open(1, half));
    SpciVsResult first = Info(0), second = Info(1);
    EXPECT_EQ(kOddHalf, first.r[2]);
    EXPECT_EQ(0u, first.r[3]);
    EXPECT_EQ(kEvenHalf, second.r[2]) << "each slot taken goes to the next free one";
    EXPECT_EQ(1u, first.r[4]) << "two streams on one port need an RPS program";
    EXPECT_EQ(1u, second.r[4]);
    EXPECT_EQ(0u, first.r[6]) << "no odd slot left";
    EXPECT_EQ(30u, first.r[7]);

    // A third stream asking for more than is free is refused and changes nothing.
    MemStream more;
    more.slots = 2;
    EXPECT_EQ(2u, Open(2, more));
    EXPECT_EQ(kOddHalf, Info(0).r[2]);
    EXPECT_EQ(kEvenHalf, Info(1).r[2]);
    EXPECT_EQ(0u, Info(2).r[2]);
    EXPECT_EQ(0u, Info(0).r[6]);
    // Even fields are free: there it fits (2 slots of 30: 0 and 15), as does a source at another rate nowhere.
    more.fieldMode = 1;
    EXPECT_EQ(0u, Open(2, more));
    EXPECT_EQ((1u << 0) | (1u << 15), Info(2).r[3]);
    more.fieldRate = 25;
    EXPECT_EQ(2u, Open(3, more)) << "a 625-line source on a port running at 30";

    // Closing gives the slots back; a stream alone on its port with every slot needs no program.
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 1).r[0]);
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 1).r[0]) << "closing a closed stream";
    EXPECT_EQ(15u, Info(0).r[6]);
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 0).r[0]);
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 2).r[0]);
    MemStream all;
    ASSERT_EQ(0u, Open(0, all));
    EXPECT_EQ(0x3FFFFFFFu, Info(0).r[2]);
    EXPECT_EQ(0u, Info(0).r[4]);
}

struct AddressCase {
    const char* name;
    long fieldMode, pitch, sync, acqHeight;
    Rect output;
    unsigned long dmaMode, odd, even, protect, pitchReg; // odd/even/protect relative to the base (0: 0 itself)
    bool evenIsZero, oddIsZero;
};

TEST_F(SpciVsTest, DmaAddressesFollowTheFieldModeAndPitch)
{
    const unsigned long base = 0x01000000; // the registers only: no DMA runs here
    const AddressCase cases[] = {
        // Top-down, one field type: protection after the last byte + 4, the other field's base past it.
        {"top-down odd", 0, 960, 0, 480, {8, 10, 320, 240}, 0, 960 * 10 + 24, 960 * 249 + 24 * 328 / 8 + 4 + 4,
         960 * 249 + 24 * 328 / 8 + 4, 960, false, false},
        // Bottom-up: the start is (top + height) x |pitch|, the other field's base 0.
        {"bottom-up odd", 0, -960, 0, 480, {0, 0, 320, 240}, 0, 240 * 960, 0, 0, (unsigned long)-960, true, false},
        {"bottom-up even", 1, -960, 0, 480, {0, 10, 320, 240}, 1, 0, 250 * 960, 10 * 960, (unsigned long)-960, false,
         true},
        // Both fields into frames taller than the acquisition: interleaved, the even field one line down.
        {"interleaved", 2, 960, 0, 240, {0, 0, 320, 480}, 2, 0, 960, 960 * 479 + 960 + 4, 1920, false, false},
        // ... with the even field first on a 525-line source with sync selection 8.
        {"even first", 2, 960, 8, 240, {0, 0, 320, 480}, 3, 960, 0, 960 * 479 + 960 + 4, 1920, false, false},
        // Both fields but no taller than the acquisition: each field a whole picture.
        {"both, not taller", 2, 960, 0, 480, {0, 0, 320, 240}, 0, 0, 960 * 239 + 960 + 4 + 4, 960 * 239 + 960 + 4,
         960, false, false},
    };
    for (const AddressCase& c : cases) {
        MemStream s;
        s.fieldMode = c.fieldMode;
        s.pitch = c.pitch;
        s.sync = c.sync;
        s.acquisition.height = c.acqHeight;
        s.output = c.output;
        s.base = base;
        bridge_->ClearLog();
        ASSERT_EQ(0u, Open(0, s)) << c.name;
        SpciVsResult info = Info(0);
        EXPECT_EQ(c.dmaMode, info.r[1]) << c.name;
        unsigned long odd = c.oddIsZero ? 0 : base + c.odd, even = c.evenIsZero ? 0 : base + c.even;
        EXPECT_EQ(odd, Entry(info, BASE_ODD1).second) << c.name;
        EXPECT_EQ(even, Entry(info, BASE_EVEN1).second) << c.name;
        EXPECT_EQ(base + c.protect, Entry(info, PROT_ADDR1).second) << c.name;
        EXPECT_EQ(c.pitchReg, Entry(info, PITCH1).second) << c.name;
        // The channel-1 registers carry the same at once.
        EXPECT_EQ(odd, bridge_->Shadow(BASE_ODD1)) << c.name;
        EXPECT_EQ(even, bridge_->Shadow(BASE_EVEN1)) << c.name;
        EXPECT_EQ(0u, bridge_->Shadow(BASE_PAGE1) & 0x800) << c.name << ": no page table";
        // The callback's address is the picture's first byte, with the pitch's magnitude.
        EXPECT_EQ(base + 960 * (unsigned long)c.output.top + 24 * (unsigned long)c.output.left / 8, info.r[8])
            << c.name;
        EXPECT_EQ((unsigned long)(c.output.width * c.output.height * 3), info.r[9]) << c.name;
    }
    // Through a page table the addresses are offsets, and the page-table word carries its enable bit.
    MemStream paged;
    paged.pageTable = 1;
    paged.base = 0x02345000;
    ASSERT_EQ(0u, Open(0, paged));
    SpciVsResult info = Info(0);
    EXPECT_EQ(0u, Entry(info, BASE_ODD1).second);
    EXPECT_EQ(0x02345800u, Entry(info, BASE_PAGE1).second);
    EXPECT_EQ(0x02345800u, bridge_->Shadow(BASE_PAGE1));
}

TEST_F(SpciVsTest, OperationsOutsideTheirStateAndBadConfigurationsAreRefused)
{
    MemStream s;
    Vs(VS_OP_NEW, 0);
    made_[0] = true;
    EXPECT_EQ(7u, Start(0)) << "a new stream";
    EXPECT_EQ(7u, Vs(VS_OP_CLOSE, 0).r[0]) << "a new stream";
    s.format = 24;
    EXPECT_EQ(3u, Open(0, s)) << "format 24 on a revision-1 bridge";
    EXPECT_EQ(16u, Vs(VS_OP_BPP, 24).r[0]);
    EXPECT_EQ(12u, Vs(VS_OP_BPP, 17).r[0]);
    s.format = 1;
    s.port = 5;
    EXPECT_EQ(1u, Open(0, s)) << "no port 5";
    s.port = 1;
    s.output = {0, 0, 320, 600};
    EXPECT_EQ(9u, Open(0, s)) << "the HPS does not scale up";
    EXPECT_EQ(30u, Info(0).r[6]) << "a failed open holds no slot";
    s.output = {0, 0, 320, 240};
    ASSERT_EQ(0u, Open(0, s));
    // Alone on its port, the stream starts after a vertical blanking edge; on a card whose fields stand still
    // the wait gives up after two field periods for each edge.
    DWORD started = GetTickCount();
    ASSERT_EQ(0u, Start(0));
    EXPECT_LT(GetTickCount() - started, 1000u);
    EXPECT_EQ(0u, StopStream(0));
    EXPECT_EQ(0u, StopStream(0)) << "stop on stopped";
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 0).r[0]);
    EXPECT_EQ(7u, Start(0)) << "start on closed";
    EXPECT_EQ(7u, StopStream(0)) << "stop on closed";
    EXPECT_EQ(1u, OpenVdp(1, 7, 12)) << "the data port's line must be past the first line";
}

TEST_F(SpciVsTest, OpenAndRebuildWriteTheVideoPortAndUploads)
{
    MemStream half;
    half.slots = 15;
    half.callback = true;
    bridge_->ClearLog();
    ASSERT_EQ(0u, Open(0, half));
    std::vector<Saa7146LogEntry> log = Accesses();
    auto at = std::find_if(log.begin(), log.end(),
                           [](const Saa7146LogEntry& e) { return SameAccess(e, SAA_LOG_WRITE, 0x50, 4, 0x07000000); });
    ASSERT_NE(log.end(), at) << Show(log);
    EXPECT_TRUE(SameAccess(*(at + 1), SAA_LOG_WRITE, 0x100, 4, 0x06000600)) << "DD1_INIT with its upload";
    EXPECT_TRUE(SameAccess(*(at + 2), SAA_LOG_WRITE, 0x56, 2, 0x0400)) << "DD1_STREAM_A";
    EXPECT_TRUE(SameAccess(*(at + 3), SAA_LOG_WRITE, 0x100, 4, 0x02000200));
    // The list: port 1's DD1 A side with the default sync selection 3, the HPS from port 1.
    SpciVsResult info = Info(0);
    EXPECT_EQ(std::make_pair(0xE7000000ul | 0x80000000ul, 0x82000000ul), Entry(info, 0x50));
    EXPECT_EQ(std::make_pair(0xC400ul, 0x0400ul), Entry(info, 0x56));
    EXPECT_EQ(0xC0000000ul, Entry(info, 0x5C).first & 0xC0000000ul);
    EXPECT_EQ(0ul, Entry(info, 0x5C).second & 0xC0000000ul);

    bridge_->ClearLog();
    ASSERT_EQ(0u, Start(0));
    std::vector<std::pair<unsigned long, unsigned long>> writes = Writes();
    // The program runs (its engine's MC1 bit), then the DD1 upload, then the stream's own enable word.
    auto run = std::find(writes.begin(), writes.end(), std::make_pair(0xFCul, 0x10001000ul));
    auto dd1 = std::find(writes.begin(), writes.end(), std::make_pair(0x100ul, 0x06000600ul));
    auto enable = std::find(writes.begin(), writes.end(), std::make_pair(0xFCul, 0x04600440ul));
    ASSERT_NE(writes.end(), run);
    ASSERT_NE(writes.end(), dd1);
    ASSERT_NE(writes.end(), enable);
    EXPECT_LT(run, dd1);
    EXPECT_LT(dd1, enable);
    EXPECT_NE(0u, Info(0).r[5]) << "the port has its program";
    // The list's MC1 entry: video port and channel 1 on, channel 2 off.
    EXPECT_EQ(std::make_pair(0xFFFFFFFFul, 0x04600440ul), Entry(Info(0), 0xFC));
    EXPECT_EQ(0u, StopStream(0));
    EXPECT_EQ(0u, Info(0).r[5]) << "the program goes with the last started stream";
    EXPECT_EQ(std::make_pair(0xFFFFFFFFul, 0x04600400ul), Entry(Info(0), 0xFC));
}

TEST_F(SpciVsTest, CallbacksComeOncePerFieldOrOncePerFrame)
{
    // One stream on the odd fields, one on the even fields, both called back: each field calls back its own.
    Buffer odd = NewBuffer(0, 320 * 3 * 240), even = NewBuffer(1, 320 * 3 * 240);
    MemStream s;
    s.callback = true;
    s.base = odd.physical;
    ASSERT_EQ(0u, Open(0, s));
    s.fieldMode = 1;
    s.base = even.physical;
    ASSERT_EQ(0u, Open(1, s));
    ASSERT_EQ(0u, Start(0));
    ASSERT_EQ(0u, Start(1));
    RunFields(2); // the program finds its field
    Calls();
    RunFields(10);
    std::vector<std::vector<unsigned long>> calls = Calls();
    ASSERT_EQ(10u, calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_NE(calls[i][0], calls[(i + 1) % calls.size()][0]) << "odd and even fields in turn";
        unsigned long stream = calls[i][0];
        EXPECT_EQ((std::vector<unsigned long>{stream, stream ? even.physical : odd.physical, 320 * 240 * 3}),
                  calls[i]);
    }
    EXPECT_EQ(0u, StopStream(0));
    EXPECT_EQ(0u, StopStream(1));
    EXPECT_EQ(0u, Info(0).r[5]) << "no program without a started stream";
    EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 1).r[0]);

    // Interleaved frames: the stream holds every slot of both fields, and is called back once a frame.
    Buffer frame = NewBuffer(2, 320 * 3 * 480);
    MemStream frames;
    frames.callback = true;
    frames.fieldMode = 2;
    frames.acquisition.height = 240;
    frames.output.height = 480;
    frames.base = frame.physical;
    ASSERT_EQ(0u, Open(0, frames));
    ASSERT_EQ(2u, Info(0).r[1]);
    ASSERT_EQ(0x3FFFFFFFu, Info(0).r[2]);
    ASSERT_EQ(0x3FFFFFFFu, Info(0).r[3]);
    ASSERT_EQ(0u, Start(0));
    RunFields(2);
    Calls();
    RunFields(10);
    EXPECT_EQ(5u, Calls().size());
    EXPECT_EQ(0u, StopStream(0));
    RunFields(4);
    EXPECT_TRUE(Calls().empty()) << "stopped";

    // Half the odd slots: every other odd field is the stream's, the rest of the fields stop the video and call
    // nobody back.
    MemStream half;
    half.callback = true;
    half.slots = 15;
    half.base = odd.physical;
    ASSERT_EQ(0u, Open(0, half));
    ASSERT_EQ(0u, Start(0));
    RunFields(2);
    Calls();
    RunFields(20);
    EXPECT_EQ(5u, Calls().size());
    EXPECT_EQ(0u, StopStream(0));
}

struct PictureCase {
    const char* name;
    long format;
    VIDEO_SUBTYPE subtype;
    int bits;
    long fieldMode;
    long acqHeight, outHeight;
    bool bottomUp;
    bool pageTable;
};

TEST_F(SpciVsTest, TargetBuffersHoldTheCardsPictures)
{
    const PictureCase cases[] = {
        {"RGB24 odd fields", 1, VS_RGB24, 24, 0, 480, 240, false, false},
        {"RGB24 bottom-up", 1, VS_RGB24, 24, 0, 480, 240, true, false},
        {"RGB32 page table", 0, VS_RGB32, 32, 1, 480, 240, false, true},
        {"UYVY interleaved", 11, VS_UYVY, 16, 2, 240, 480, false, false},
        {"RGB565 interleaved bottom-up", 2, VS_RGB565, 16, 2, 240, 480, true, true},
    };
    for (const PictureCase& c : cases) {
        const long width = 320, pitch = width * c.bits / 8;
        const unsigned long size = (unsigned long)(pitch * c.outHeight);
        Buffer buffer = NewBuffer(1, size, c.pageTable);
        memset((void*)buffer.data, 0xEE, size);
        MemStream s;
        s.format = c.format;
        s.fieldMode = c.fieldMode;
        s.acquisition.height = c.acqHeight;
        s.output.height = c.outHeight;
        s.pitch = c.bottomUp ? -pitch : pitch;
        s.pageTable = c.pageTable;
        s.base = c.pageTable ? buffer.table : buffer.physical;
        ASSERT_EQ(0u, Open(0, s)) << c.name;
        ASSERT_EQ(0u, Info(0).r[4]) << c.name << ": alone with every slot, no program";
        ASSERT_EQ(0u, Start(0)) << c.name;
        // Past a whole frame: for the odd-field stream an odd field, for the even one an even field.
        RunFields(3);
        // An interleaved frame is whole after its even field.
        if (c.fieldMode == 2 && (video_->FieldsBegun() - 1) % 2 == 0)
            RunFields(1);
        LONGLONG frame = video_->LastFrame(0);
        ASSERT_GE(frame, 0) << c.name;
        std::vector<BYTE> expected = Picture(c.subtype, width, c.outHeight, c.bits, c.bottomUp, frame);
        EXPECT_EQ(0, memcmp(expected.data(), buffer.data, size)) << c.name;
        EXPECT_EQ(0u, StopStream(0)) << c.name;
        EXPECT_EQ(0u, Vs(VS_OP_CLOSE, 0).r[0]) << c.name;
        Call(SPCI_OP_DMA_DELETE, 1);
    }
}

TEST_F(SpciVsTest, APreviewBesideABrsStreamKeepsItsDmaRegisters)
{
    Buffer preview = NewBuffer(0, 320 * 240 * 3);
    Buffer capture = NewBuffer(1, 320 * 240 * 2);
    memset((void*)capture.data, 0xEE, capture.size);
    MemStream hps;
    hps.base = preview.physical;
    ASSERT_EQ(0u, Open(0, hps));
    ASSERT_EQ(0u, Start(0));
    const unsigned long odd = bridge_->Shadow(BASE_ODD1), even = bridge_->Shadow(BASE_EVEN1);
    const unsigned long protect = bridge_->Shadow(PROT_ADDR1), pitch = bridge_->Shadow(PITCH1);
    ASSERT_EQ(preview.physical, odd);

    // The BRS stream takes the even fields at 4:2:2, halved both ways, and calls back.
    MemStream brs;
    brs.format = 11;
    brs.fieldMode = 1;
    brs.pitch = 320 * 2;
    brs.base = capture.physical;
    brs.callback = true;
    ASSERT_EQ(0u, Open(1, brs, 1));
    EXPECT_EQ(odd, bridge_->Shadow(BASE_ODD1)) << "the BRS stream's open left channel 1 alone";
    ASSERT_EQ(0u, Start(1));
    RunFields(6);
    Calls();
    RunFields(4);
    EXPECT_EQ(2u, Calls().size()) << "the BRS stream: even fields only";
    // Channel 1 still holds the preview's addresses; channel 3 holds the capture's, put there by the program.
    EXPECT_EQ(odd, bridge_->Active(BASE_ODD1));
    EXPECT_EQ(even, bridge_->Active(BASE_EVEN1));
    EXPECT_EQ(protect, bridge_->Active(PROT_ADDR1));
    EXPECT_EQ(pitch, bridge_->Active(PITCH1));
    EXPECT_EQ(capture.physical, bridge_->Active(BASE_EVEN3));
    EXPECT_EQ(320u * 2, bridge_->Active(PITCH3));
    EXPECT_EQ(capture.physical + 320 * 2 * 239 + 320 * 2 + 4, bridge_->Active(PROT_ADDR3));
    // Both buffers hold their pictures.
    LONGLONG frame = video_->LastFrame(2);
    ASSERT_GE(frame, 0);
    std::vector<BYTE> expected = Picture(VS_UYVY, 320, 240, 16, false, frame);
    EXPECT_EQ(0, memcmp(expected.data(), capture.data, capture.size));
    frame = video_->LastFrame(0);
    expected = Picture(VS_RGB24, 320, 240, 24, false, frame);
    EXPECT_EQ(0, memcmp(expected.data(), preview.data, preview.size));
    EXPECT_EQ(0u, StopStream(1));
    EXPECT_EQ(0u, StopStream(0));
}

TEST_F(SpciVsTest, TheVideoDataPortTakesEveryFieldsRawLines)
{
    // Both fields' 12 lines interleaved into 24 lines of 1440 bytes, called back every field.
    const unsigned long pitch = 1440, lines = 24;
    Buffer vbi = NewBuffer(0, pitch * lines);
    memset((void*)vbi.data, 0xEE, vbi.size);
    ASSERT_EQ(0u, OpenVdp(0, 21, (long)lines, 2, vbi.physical, true));
    SpciVsResult info = Info(0);
    EXPECT_EQ(2u, info.r[1]) << "interleaved by the DMA";
    EXPECT_EQ(pitch * lines, info.r[9]);
    EXPECT_EQ(vbi.physical, Entry(info, BASE_ODD3).second);
    EXPECT_EQ(vbi.physical + pitch, Entry(info, BASE_EVEN3).second);
    EXPECT_EQ(2 * pitch, Entry(info, PITCH3).second);
    EXPECT_EQ(vbi.physical + pitch * lines, Entry(info, PROT_ADDR3).second);
    EXPECT_EQ(1u, info.r[4]) << "a stream with a callback runs from a program";
    ASSERT_EQ(0u, Start(0));
    RunFields(2);
    Calls();
    RunFields(6);
    EXPECT_EQ(6u, Calls().size());
    if ((video_->FieldsBegun() - 1) % 2 == 0)
        RunFields(1); // end on an even field
    LONGLONG evenField = video_->FieldsBegun() - 1;
    for (unsigned long row = 0; row < lines; ++row) {
        const BYTE* line = vbi.data + row * pitch;
        bool odd = row % 2 == 0;
        EXPECT_EQ(10 + row / 2, line[0]) << row;
        EXPECT_EQ((BYTE)(odd ? evenField - 1 : evenField), line[1]) << row;
        EXPECT_EQ(odd ? 1 : 2, line[2]) << row;
        EXPECT_EQ((BYTE)(10 + row / 2 + 100), line[100]) << row;
    }
    EXPECT_EQ(0u, StopStream(0));
}

} // namespace
