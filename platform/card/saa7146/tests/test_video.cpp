// The bridge's video ports and video DMA alone, on a clock the test moves: field timing, the vertical blanking
// bit, the field events an RPS program waits on, and the pictures the DMA channels write into a stand-in host
// memory, compared with the card's own pictures.
#include "card/saa7146video.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace saa7146;

namespace {

const ULONG kBase = 0x00200000; // physical address of the stand-in memory
const ULONG kBytes = 1 << 20;
const ULONG kProgram = kBase + kBytes - 4096; // an RPS program's place

class Memory : public Saa7146Memory
{
  public:
    Memory() : bytes(kBytes, 0xEE) {}
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        ++calls;
        if (physical < kBase || physical + length > kBase + kBytes || physical + length < physical) {
            ++outside;
            return nullptr;
        }
        return bytes.data() + (physical - kBase);
    }
    BYTE* At(ULONG physical) { return bytes.data() + (physical - kBase); }
    ULONG& Word(ULONG physical) { return *(ULONG*)At(physical); }
    std::vector<BYTE> bytes;
    ULONG calls = 0;
    ULONG outside = 0;
};

class VideoModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ScenarioBuiltIn(&scenario);
        Adjust(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
        bridge.reset(new Saa7146Bridge(*card));
        bridge->SetMemory(&memory);
        rps.reset(new Saa7146Rps(*bridge));
        video.reset(new Saa7146Video(*bridge, rps.get()));
    }
    void TearDown() override
    {
        video.reset();
        rps.reset();
        bridge.reset();
        card->Release();
    }
    virtual void Adjust(CARD_SCENARIO*) {}

    LONGLONG Period() { return 10000000 / video->FieldRate(); }
    // Moves the clock to a time inside field index, then lets the bridge see it.
    void ToField(LONGLONG index, LONGLONG into = 1000)
    {
        clock.Set(index * Period() + into);
        bridge->Peek(SSR);
    }
    void Set(ULONG reg, ULONG value) { bridge->Write(reg, 4, value); }
    void Upload(ULONG bits) { Set(MC2, bits << 16 | bits); }

    // Channel 1 from an acquisition of in pixels x lines to the HPS at 1:1, format code, two field bases.
    void Channel1(ULONG code, ULONG width, ULONG lines, ULONG odd, ULONG even, LONG pitch, ULONG protect,
                  ULONG page = 0)
    {
        Set(NUM_LINE_BYTE1, lines << 16 | width);
        Set(HPS_H_SCALE, 0x80000000 | 1024 << 12);
        Set(HPS_H_PRESCALE, 0);
        Set(HPS_V_SCALE, 0);
        Set(CLIP_FORMAT_CTRL, code << 24);
        Set(BASE_ODD1, odd);
        Set(BASE_EVEN1, even);
        Set(PROT_ADDR1, protect);
        Set(PITCH1, (ULONG)pitch);
        Set(BASE_PAGE1, page);
        Upload(MC2_UPLOAD_DMA1 | MC2_UPLOAD_HPS_V | MC2_UPLOAD_HPS_H);
        Set(MC1, 0x04400440);
    }

    // The card's picture of frame n in a layout, top-down, rows of pitch bytes.
    std::vector<BYTE> Picture(VIDEO_SUBTYPE subtype, int bits, int width, int height, LONGLONG n)
    {
        VIDEO_FORMAT f = {};
        f.subtype = subtype;
        f.width = width;
        f.height = height;
        f.stride = width * bits / 8;
        f.imageSize = f.stride * height;
        std::vector<BYTE> picture(f.imageSize);
        PictureMaker maker;
        maker.Frame(card->VideoSignal(), n, f, picture.data());
        return picture;
    }

    CARD_SCENARIO scenario;
    CardManualClock clock{false};
    CardModel* card = nullptr;
    Memory memory;
    std::unique_ptr<Saa7146Bridge> bridge;
    std::unique_ptr<Saa7146Rps> rps;
    std::unique_ptr<Saa7146Video> video;
};

TEST_F(VideoModelTest, FieldsFollowTheDecoderStandardAndBlankingShowsInSsr)
{
    ASSERT_EQ(525, card->VideoSignal().lines);
    EXPECT_EQ(60, video->FieldRate());
    EXPECT_EQ(166666, Period());
    // Plugged in at time 0: the field running then is not carried out; each one after is, once.
    EXPECT_EQ(1, video->FieldsBegun());
    ToField(1, 10);
    EXPECT_EQ(SSR_VERTICAL_BLANK, bridge->Peek(SSR) & SSR_VERTICAL_BLANK) << "inside the blanking interval";
    clock.Set(Period() + Period() / 12 + 10);
    EXPECT_EQ(0u, bridge->Peek(SSR) & SSR_VERTICAL_BLANK) << "past it";
    ToField(4, 10);
    EXPECT_EQ(SSR_VERTICAL_BLANK, bridge->Peek(SSR) & SSR_VERTICAL_BLANK);
    VideoCounters counters = video->Counters();
    EXPECT_EQ(4u, counters.fields);
    EXPECT_EQ(0u, counters.fieldsSkipped);
    // Far behind: the fields that passed are skipped, not carried out late.
    ToField(100);
    counters = video->Counters();
    EXPECT_EQ(101, video->FieldsBegun());
    EXPECT_LT(counters.fields, 10u);
    EXPECT_EQ(100u, counters.fields + counters.fieldsSkipped);
}

class PalVideoModelTest : public VideoModelTest
{
    void Adjust(CARD_SCENARIO* s) override
    {
        s->tuner = CARD_TUNER_PAL;
        for (CARD_STATION& station : s->stations)
            station.source.lines = 625;
        s->composite.lines = s->svideo.lines = 625;
    }
};

TEST_F(PalVideoModelTest, A625LineInputGivesFiftyFields)
{
    ASSERT_EQ(625, card->VideoSignal().lines);
    EXPECT_EQ(50, video->FieldRate());
    for (LONGLONG field = 1; field <= 10; ++field)
        ToField(field);
    EXPECT_EQ(10 * 200000 + 1000, clock.Now());
    EXPECT_EQ(10u, video->Counters().fields);
}

TEST_F(VideoModelTest, ProgramsWaitForTheirFieldAndLine)
{
    // Interrupt on every odd field of port A; a pause for the field or its line (as the driver builds them).
    ToField(1);
    Set(RPS_THRESH0, 7);
    const ULONG program[] = {0x20000000 | RPS_EVENT_FIELD_A_ODD | RPS_EVENT_LINE_A, 0x60000000,
                             0x20000000 | RPS_EVENT_FIELD_A_EVEN | RPS_EVENT_LINE_A, 0x80000000, kProgram};
    for (size_t i = 0; i < ARRAYSIZE(program); ++i)
        memory.Word(kProgram + 4 * (ULONG)i) = program[i];
    Set(RPS_ADDR0, kProgram);
    Set(MC1, 0x10001000);
    ULONG interrupts = 0;
    for (LONGLONG field = 2; field <= 9; ++field) {
        ToField(field);
        bool raised = (bridge->Peek(ISR) & kRpsInterruptBit[0]) != 0;
        if (raised) {
            ++interrupts;
            Set(ISR, kRpsInterruptBit[0]);
        }
        // Fields 2, 4, 6, 8 are odd (field 0 of the clock is the first odd one).
        EXPECT_EQ(field % 2 == 0, raised) << "field " << field;
    }
    EXPECT_EQ(4u, interrupts);
}

struct PictureCase {
    const char* name;
    ULONG code;
    ULONG page; // the byte swap in BASE_PAGE bits 1-0
    VIDEO_SUBTYPE subtype;
    int bits;
};

TEST_F(VideoModelTest, ChannelOneWritesTheCardsPictureInEachLayout)
{
    const PictureCase cases[] = {
        {"RGB32", 0x82, 0, VS_RGB32, 32}, {"RGB24", 0x81, 0, VS_RGB24, 24}, {"RGB565", 0x80, 0, VS_RGB565, 16},
        {"RGB555", 0x83, 0, VS_RGB555, 16}, {"UYVY", 0x00, 0, VS_UYVY, 16}, {"YUY2", 0x00, 1, VS_YUY2, 16},
        {"Y41P", 0x03, 0, VS_Y41P, 12},
    };
    const ULONG width = 64, lines = 48;
    LONGLONG field = 2;
    for (const PictureCase& c : cases) {
        memset(memory.bytes.data(), 0xEE, kBytes);
        const LONG pitch = width * c.bits / 8;
        // Both fields into one frame of twice the lines: the even field one line below the odd one.
        Channel1(c.code, width, lines, kBase, kBase + pitch, 2 * pitch, kBase + 2 * lines * pitch, c.page);
        ToField(field);
        ToField(field + 1);
        std::vector<BYTE> expected = Picture(c.subtype, c.bits, width, 2 * lines, field / 2);
        EXPECT_EQ(field / 2, video->LastFrame(0));
        EXPECT_EQ(0, memcmp(expected.data(), memory.At(kBase), expected.size())) << c.name;
        EXPECT_EQ(0xEE, *memory.At(kBase + (ULONG)expected.size())) << c.name << ": nothing past the frame";
        field += 2;
    }
    EXPECT_EQ(0u, memory.outside);
}

TEST_F(VideoModelTest, BottomUpPageTableAndProtection)
{
    const ULONG width = 32, lines = 40;
    const LONG row = width * 3;
    // A bottom-up picture: the base is the end of the picture, the pitch negative; the other field's base 0 is
    // below the protection address and writes nothing.
    Channel1(0x81, width, lines, kBase + lines * row, 0, -row, kBase);
    ToField(2);
    ToField(3);
    std::vector<BYTE> expected = Picture(VS_RGB24, 24, width, lines, 1);
    for (ULONG r = 0; r < lines; ++r)
        ASSERT_EQ(0, memcmp(expected.data() + r * row, memory.At(kBase + (lines - 1 - r) * row), row)) << r;
    EXPECT_EQ(1u, video->Counters().dmaFields[0]);
    EXPECT_EQ(2u, video->Counters().protectionStops[0]) << "the even fields 1 and 3";

    // Through a page table whose entries give the buffer's pages in reverse order.
    memset(memory.bytes.data(), 0xEE, kBytes);
    const ULONG table = kBase + 0x80000, pages = 4;
    for (ULONG i = 0; i < pages; ++i)
        memory.Word(table + 4 * i) = kBase + (pages - 1 - i) * 4096;
    const ULONG tall = 100; // 9600 bytes: three pages
    Channel1(0x81, width, tall, 0, tall * row + 4, row, tall * row, table | 0x800);
    ToField(4);
    expected = Picture(VS_RGB24, 24, width, tall, 2);
    for (ULONG offset = 0; offset < tall * row; ++offset) {
        ULONG physical = kBase + (pages - 1 - offset / 4096) * 4096 + offset % 4096;
        ASSERT_EQ(expected[offset], *memory.At(physical)) << offset;
    }

    // The protection address cuts the field short.
    memset(memory.bytes.data(), 0xEE, kBytes);
    Channel1(0x81, width, lines, kBase, kBase + 0x40000, row, kBase + 10 * row + 5);
    ToField(6);
    expected = Picture(VS_RGB24, 24, width, lines, 3);
    EXPECT_EQ(0, memcmp(expected.data(), memory.At(kBase), 10 * row + 5)) << "up to the protection address";
    EXPECT_EQ(0xEE, *memory.At(kBase + 10 * row + 5));
    EXPECT_EQ(0xEE, *memory.At(kBase + 11 * row));

    // A buffer outside host memory ends the field at its first line.
    ULONG faults = video->Counters().faults[0];
    Channel1(0x81, width, lines, 0x10000000, 0x10000000, row, 0x20000000);
    ToField(8);
    EXPECT_EQ(faults + 2, video->Counters().faults[0]) << "fields 7 and 8";
}

TEST_F(VideoModelTest, ChannelThreeGivesRawVbiLinesOrTheBrsPicture)
{
    // The BRS acquiring 4 lines from field line 10, 16 bytes each, no decimation: raw VBI lines.
    Set(NUM_LINE_BYTE3, 4 << 16 | 16);
    Set(BRS_CTRL, 10u << 19);
    Set(BASE_ODD3, kBase);
    Set(BASE_EVEN3, kBase + 0x1000);
    Set(PROT_ADDR3, kBase + 0x2000);
    Set(PITCH3, 16);
    Upload(MC2_UPLOAD_DMA3 | MC2_UPLOAD_BRS);
    Set(MC1, 0x04100410);
    ToField(2);
    ToField(3);
    for (ULONG field = 0; field < 2; ++field) {
        for (ULONG line = 0; line < 4; ++line) {
            const BYTE* at = memory.At(kBase + field * 0x1000 + line * 16);
            EXPECT_EQ(10 + line, at[0]);
            EXPECT_EQ(2 + field, at[1]) << "the field's number";
            EXPECT_EQ(1 + field, at[2]) << "odd 1, even 2";
            EXPECT_EQ((BYTE)(10 + line + 7), at[7]);
        }
    }
    EXPECT_EQ(3u, video->Counters().vbiFields) << "fields 1 to 3";

    // From the picture lines on, halved both ways: the card's picture in 4:2:2.
    Set(NUM_LINE_BYTE3, 40 << 16 | 64 * 2);
    Set(BRS_CTRL, 30u << 19 | 1 << 17 | 1 << 4);
    Set(PITCH3, 32 * 2);
    Upload(MC2_UPLOAD_DMA3 | MC2_UPLOAD_BRS);
    ToField(4);
    std::vector<BYTE> expected = Picture(VS_UYVY, 16, 32, 20, 2);
    EXPECT_EQ(0, memcmp(expected.data(), memory.At(kBase), expected.size()));
}

// On a clock that moves by itself, the fields come from the engine's own thread with no host access.
TEST(VideoModelThreadTest, FieldsRunOnTheirOwn)
{
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    CardModel* card = nullptr;
    ASSERT_EQ(S_OK, CardModel::Create(scenario, CardRealClock(), &card));
    {
        Saa7146Bridge bridge(*card);
        Saa7146Video video(bridge, nullptr);
        ASSERT_TRUE(video.RunFields());
        DWORD start = GetTickCount();
        while (video.Counters().fields < 3 && GetTickCount() - start < 5000)
            Sleep(5);
        video.HaltFields();
        EXPECT_GE(video.Counters().fields, 3u);
        ULONG fields = video.Counters().fields;
        Sleep(50);
        EXPECT_EQ(fields, video.Counters().fields) << "halted";
    }
    card->Release();
}

} // namespace
