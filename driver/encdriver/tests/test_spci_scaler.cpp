// The HPS and BRS scalers: their registers for given rectangles (worked by hand from the scalers' rules), the
// register lists they merge into, the colour and chroma-key controls and their refusals.
#include "spcirpstest.h"

namespace {

using namespace saa7146;

const unsigned long kHps = 0, kBrs = 1;
const unsigned long kSixArguments = 2;

struct HpsCase {
    const char* name;
    long acq[4], out[4];
    unsigned long fieldMode, format, mirror;
    // Expected register values (the bridge held none of these bits before).
    unsigned long prescale, hscale, vscale, vgain, ctrl, numLines, clip;
};

// Each row: p the prescale factor, s the fine scale, y the vertical scale and its phases.
const HpsCase kHpsCases[] = {
    // p 2 (field 1), row 2 {0x02, 4} (gain index 2), s 720 * 1024 / 720 + 2 = 1026 (filter 0x01); 480 to 480
    // lines interpolate with y 0, both phases 64.
    {"720 to 360", {8, 20, 720, 480}, {0, 0, 360, 480}, 0, 0, 0,
     0x10040202, 0x00402008, 0x00004080, 0x010000FF, 0x00014000, 0x01E002D0, 0x82000000},
    // p 1: bypass bit 17; s 1024 with bit 31; no fine filter.
    {"720 to 720", {0, 0, 720, 480}, {0, 0, 720, 480}, 0, 2, kSixArguments,
     0x00020000, 0x80400000, 0x00004080, 0x000000FF, 0x00000000, 0x01E002D0, 0x80000000},
    // Interlaced: 240 lines a field from 480, accumulation: y ((480 - 240 - 1) * 10240 / 480 + 9) / 10 = 510,
    // phases (510 + 15) / 16 = 32, length 0 (row 1 {0x0100, 2}, gain index 0). Format 7: 0x83 and bit 16.
    {"480 to 480 interlaced", {0, 0, 720, 480}, {0, 0, 720, 480}, 2, 7, 0,
     0x00020000, 0x80400000, 0xBFC02040, 0x00000100, 0x00000000, 0x01E002D0, 0x83010000},
    // 480 to 100 lines: y 809, phases 51, length 809 / 215 = 3 (row 4 {0x0106, 8}, gain index 2).
    {"480 to 100 lines", {0, 0, 720, 480}, {0, 0, 720, 100}, 0, 12, 0,
     0x00020000, 0x80400000, 0xE521B366, 0x00020106, 0x00000000, 0x01E002D0, 0x03000000},
    // 300 to 240 lines a field (mode 2): interpolation, y 300 * 1024 / 241 - 1024 = 250; even 250 / 16 = 15,
    // odd 15 + 250 / 64 = 18; mode 3 swaps them.
    {"300 to 480 interlaced, even first", {0, 0, 720, 300}, {0, 0, 720, 480}, 2, 0, 0,
     0x00020000, 0x80400000, 0x1F40121E, 0x000000FF, 0x00000000, 0x012C02D0, 0x82000000},
    {"300 to 480 interlaced, odd first", {0, 0, 720, 300}, {0, 0, 720, 480}, 3, 0, 0,
     0x00020000, 0x80400000, 0x1F400F24, 0x000000FF, 0x00000000, 0x012C02D0, 0x82000000},
    // Mirrored: at most 384 pixels after the prescaler, so p 2 and s 720 * 1024 / 1440 + 2 = 514; bit 29.
    {"720 to 720 mirrored", {0, 0, 720, 480}, {0, 0, 720, 480}, 0, 0, 1,
     0x10040202, 0x00202000, 0x00004080, 0x010000FF, 0x20000000, 0x01E002D0, 0x82000000},
    // 768 pixels are one too many for the scaler at once: p 2 though no shrinking is asked, s 768 * 1024 / 1536
    // + 2 = 514.
    {"768 to 768", {0, 0, 768, 480}, {0, 0, 768, 480}, 0, 0, 0,
     0x10040202, 0x00202000, 0x00004080, 0x010000FF, 0x00000000, 0x01E00300, 0x82000000},
};

TEST_F(SpciRpsTest, HpsRegistersForTheRectangles)
{
    Rps(SCALER_OP_NEW, {0, kHps});
    for (const HpsCase& c : kHpsCases) {
        // Clean registers for each case, so the scaler's value is the whole register.
        for (ULONG reg : {HPS_CTRL, HPS_V_SCALE, HPS_V_GAIN, HPS_H_PRESCALE, HPS_H_SCALE, NUM_LINE_BYTE1,
                          CLIP_FORMAT_CTRL})
            bridge_->SetEngineRegister(reg, 0);
        SpciRpsResult result = Rps(SCALER_OP_SET, {0, c.fieldMode, c.format, 1, c.mirror}, {}, c.acq, c.out);
        ASSERT_EQ(0u, result.r[0]) << c.name;
        EXPECT_EQ(c.prescale, bridge_->Shadow(HPS_H_PRESCALE)) << c.name;
        EXPECT_EQ(c.hscale, bridge_->Shadow(HPS_H_SCALE)) << c.name;
        EXPECT_EQ(c.vscale, bridge_->Shadow(HPS_V_SCALE)) << c.name;
        EXPECT_EQ(c.vgain, bridge_->Shadow(HPS_V_GAIN)) << c.name;
        EXPECT_EQ(c.ctrl, bridge_->Shadow(HPS_CTRL)) << c.name;
        EXPECT_EQ(c.numLines, bridge_->Shadow(NUM_LINE_BYTE1)) << c.name;
        EXPECT_EQ(c.clip, bridge_->Shadow(CLIP_FORMAT_CTRL)) << c.name;
    }
    Rps(SCALER_OP_DELETE, {0});
}

// The registers go into the stream's list under their masks (the rest of an entry stays), and are not written
// when the caller says not to; the planar-format page bit is written with its upload.
TEST_F(SpciRpsTest, HpsMergesIntoTheRegisterList)
{
    Rps(SCALER_OP_NEW, {0, kHps});
    bridge_->ClearLog();
    const long acq[4] = {8, 20, 720, 480}, out[4] = {0, 0, 360, 480};
    SpciRpsResult result = Rps(SCALER_OP_SET, {0, 0, 0, 0, 0},
                               {{HPS_H_SCALE, 0, 0}, {HPS_CTRL, 0, 0xC0000FFF}, {BCS_CTRL, 0, 0x1234}}, acq, out);
    ASSERT_EQ(0u, result.r[0]);
    EXPECT_EQ(HPS_H_SCALE, result.regs[0][0]);
    EXPECT_EQ(0xFFFFF000u | 0xFFF, result.regs[0][1]);
    EXPECT_EQ(0x00402008u, result.regs[0][2]);
    EXPECT_EQ(0x20FFF000u, result.regs[1][1]);
    EXPECT_EQ(0xC0014FFFu, result.regs[1][2]) << "bits outside the mask stay; bit 29 (mirror) cleared";
    EXPECT_EQ(0u, result.regs[2][1]);
    EXPECT_EQ(0x1234u, result.regs[2][2]);
    for (const Saa7146LogEntry& e : Accesses())
        EXPECT_NE(SAA_LOG_WRITE, e.kind) << Show(Accesses());

    Rps(SCALER_OP_SET, {0, 0, 24, 1, 0}, {}, acq, out);
    EXPECT_EQ(1u, bridge_->Active(BASE_PAGE1) & 3) << "format 24 sets the page bit, uploaded at once";
    Rps(SCALER_OP_DELETE, {0});
}

TEST_F(SpciRpsTest, ScalersRefuseWhatTheyCannotDo)
{
    Rps(SCALER_OP_NEW, {0, kHps});
    Rps(SCALER_OP_NEW, {1, kBrs});
    const long acq[4] = {0, 0, 720, 240};
    const long upscale[4] = {0, 0, 720, 480};
    const long empty[4] = {0, 0, 0, 480};
    const long fine[4] = {0, 0, 360, 120};
    const TestReg brsList[] = {{BRS_CTRL, 0, 0}, {NUM_LINE_BYTE3, 0, 0}};
    struct {
        const char* name;
        unsigned long slot, format;
        const long* acq;
        const long* out;
        bool list;
    } cases[] = {
        {"vertical upscale", 0, 0, acq, upscale, false},
        {"empty output", 0, 0, acq, empty, false},
        {"empty acquisition", 0, 0, empty, fine, false},
        {"format past the table", 0, 25, acq, fine, false},
        {"BRS format 0", 1, 0, acq, fine, true},
        {"BRS empty output", 1, 11, acq, empty, true},
        {"BRS without its registers in the list", 1, 11, acq, fine, false},
    };
    for (auto& c : cases) {
        SpciRpsResult result = c.list ? Rps(SCALER_OP_SET, {c.slot, 0, c.format, 1, 0}, {brsList[0], brsList[1]},
                                            c.acq, c.out)
                                      : Rps(SCALER_OP_SET, {c.slot, 0, c.format, 1, 0}, {}, c.acq, c.out);
        EXPECT_EQ(2u, result.r[0]) << c.name;
    }
    Rps(SCALER_OP_DELETE, {0});
    Rps(SCALER_OP_DELETE, {1});
}

// BRS decimation: the codes for each ratio and the size achieved, written back into the output rectangle.
TEST_F(SpciRpsTest, BrsDecimatesByPowersOfTwo)
{
    Rps(SCALER_OP_NEW, {0, kBrs});
    struct {
        const char* name;
        long acq[4], out[4];
        unsigned long fieldMode, format;
        unsigned long ctrl, numLines;
        long width, height;
    } cases[] = {
        // 720 <= 2 x 360: code 1, 360 wide; 480 > 2 x 180: code 3, 120 lines. Top 10 at bit 19, left 4 at bit 8.
        {"480 to 180", {4, 10, 720, 480}, {0, 0, 360, 180}, 0, 11, 0x00560410, 0x01E005A0, 360, 120},
        // Interlaced: 240 lines a field from 480, code 1 (240 achieved); 720 > 4 x 100: code 7, 90 wide.
        // Format 20: 3.
        {"interlaced 480 to 480", {0, 0, 720, 480}, {0, 0, 100, 480}, 2, 20, 0x00020073, 0x01E005A0, 90, 240},
        // Nothing to decimate: the output size stays. Format 13: 1; 19: 2.
        {"no decimation", {0, 0, 320, 240}, {0, 0, 320, 240}, 0, 13, 0x00000001, 0x00F00280, 320, 240},
        {"quarter width, half height", {0, 0, 640, 480}, {0, 0, 200, 300}, 0, 19, 0x00020032, 0x01E00500, 160,
         240},
    };
    for (auto& c : cases) {
        SpciRpsResult result = Rps(SCALER_OP_SET, {0, c.fieldMode, c.format, 1, kSixArguments},
                                   {{NUM_LINE_BYTE3, 0, 0}, {BRS_CTRL, 0, 0}}, c.acq, c.out);
        ASSERT_EQ(0u, result.r[0]) << c.name;
        EXPECT_EQ(0x0FFF0FFFu, result.regs[0][1]) << c.name;
        EXPECT_EQ(c.numLines, result.regs[0][2]) << c.name;
        EXPECT_EQ(0x1FFFFFF3u, result.regs[1][1]) << c.name;
        EXPECT_EQ(c.ctrl, result.regs[1][2]) << c.name;
        EXPECT_EQ(c.width, result.out[2]) << c.name;
        EXPECT_EQ(c.height, result.out[3]) << c.name;
    }
    // The BRS has no colour, key or mirror controls, and only its four formats.
    EXPECT_EQ(1u, Rps(SCALER_OP_SET_COLOR, {0, 0, 10, 1}).r[0]);
    EXPECT_EQ(1u, Rps(SCALER_OP_VANITY, {0, 1, 1}).r[0]);
    EXPECT_EQ(1u, Rps(SCALER_OP_CAPABILITY, {0, 0, 13}).r[0]);
    EXPECT_EQ(0u, Rps(SCALER_OP_CAPABILITY, {0, 0, 12}).r[0]);
    EXPECT_EQ(0u, Rps(SCALER_OP_CAPABILITY, {0, 1, 0}).r[0]);
    EXPECT_EQ(0u, bridge_->Shadow(BRS_CTRL)) << "the BRS only fills the list";
    Rps(SCALER_OP_DELETE, {0});
}

// The colour controls, chroma key and mirror: the first HPS user resets the colours, each control writes its
// own bits of its register.
TEST_F(SpciRpsTest, HpsColourKeyAndMirrorControls)
{
    Rps(SCALER_OP_NEW, {0, kHps});
    EXPECT_EQ(0x80400040u, bridge_->Active(BCS_CTRL)) << "written and uploaded by the first user";
    bridge_->SetEngineRegister(BCS_CTRL, 0x11223344);
    Rps(SCALER_OP_NEW, {1, kHps});
    EXPECT_EQ(0x11223344u, bridge_->Shadow(BCS_CTRL)) << "a second user leaves the colours alone";
    Rps(SCALER_OP_DELETE, {1});
    bridge_->SetEngineRegister(BCS_CTRL, 0x80400040);

    EXPECT_EQ(0u, Rps(SCALER_OP_SET_COLOR, {0, 1, 0xFF, 1}).r[0]);
    EXPECT_EQ(0x807F0040u, bridge_->Shadow(BCS_CTRL));
    EXPECT_EQ(0u, Rps(SCALER_OP_SET_COLOR, {0, 0, 0x12, 1}).r[0]);
    EXPECT_EQ(0u, Rps(SCALER_OP_SET_COLOR, {0, 2, 0x85, 1}).r[0]);
    EXPECT_EQ(0x127F0005u, bridge_->Shadow(BCS_CTRL));
    EXPECT_EQ(5u, Rps(SCALER_OP_SET_COLOR, {0, 3, 0, 1}).r[0]);
    struct {
        unsigned long type, value, maximum;
    } colours[] = {{0, 0x12, 255}, {1, 0x7F, 127}, {2, 0x05, 127}};
    for (auto& c : colours) {
        SpciRpsResult got = Rps(SCALER_OP_GET_COLOR, {0, c.type, 0});
        EXPECT_EQ(0u, got.r[0]);
        EXPECT_EQ(c.value, got.r[1]) << c.type;
        EXPECT_EQ(0u, got.r[2]);
        EXPECT_EQ(c.maximum, got.r[3]) << c.type;
    }
    EXPECT_EQ(6u, Rps(SCALER_OP_GET_COLOR, {0, 3, 0}).r[0]);
    EXPECT_EQ(6u, Rps(SCALER_OP_GET_COLOR, {0, 0, 1}).r[0]) << "no value pointer";

    EXPECT_EQ(0u, Rps(SCALER_OP_CHROMA_KEY, {0, 0x40302010, 1}).r[0]);
    EXPECT_EQ(0x40302010u, bridge_->Shadow(CHROMA_KEY_RANGE));
    EXPECT_EQ(3u, Rps(SCALER_OP_CHROMA_KEY, {0, 1, 0}, {{BCS_CTRL, 0, 0}}).r[0]);
    bridge_->SetEngineRegister(CLIP_FORMAT_CTRL, 0x82000300);
    EXPECT_EQ(0u, Rps(SCALER_OP_KEYING, {0, 1, 1}).r[0]);
    EXPECT_EQ(0x82000200u, bridge_->Shadow(CLIP_FORMAT_CTRL));
    EXPECT_EQ(0u, Rps(SCALER_OP_KEYING, {0, 2, 1}).r[0]);
    EXPECT_EQ(0x82000000u, bridge_->Shadow(CLIP_FORMAT_CTRL));
    EXPECT_EQ(4u, Rps(SCALER_OP_KEYING, {0, 3, 1}).r[0]);

    // Mirroring repeats the last geometry: 720 to 720 then needs p 2 (see the rectangle table).
    EXPECT_EQ(7u, Rps(SCALER_OP_VANITY, {0, 1, 1}).r[0]) << "no geometry yet";
    const long rect[4] = {0, 0, 720, 480};
    ASSERT_EQ(0u, Rps(SCALER_OP_SET, {0, 0, 0, 1, 0}, {}, rect, rect).r[0]);
    EXPECT_EQ(0x80400000u, bridge_->Shadow(HPS_H_SCALE));
    EXPECT_EQ(0u, Rps(SCALER_OP_VANITY, {0, 1, 1}).r[0]);
    EXPECT_EQ(0x00202000u, bridge_->Shadow(HPS_H_SCALE));
    EXPECT_EQ(0x20000000u, bridge_->Shadow(HPS_CTRL) & 0x20000000);

    struct {
        unsigned long kind, value, supported;
    } caps[] = {{0, 0, 1}, {0, 24, 1}, {0, 25, 0}, {1, 2, 1}, {1, 3, 0}, {2, 0, 0}};
    for (auto& c : caps)
        EXPECT_EQ(c.supported, Rps(SCALER_OP_CAPABILITY, {0, c.kind, c.value}).r[0]) << c.kind << " " << c.value;
    Rps(SCALER_OP_DELETE, {0});
}

} // namespace
