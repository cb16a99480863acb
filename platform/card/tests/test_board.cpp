// Boards assembled from a description: the parser, the chip kinds' bus behaviour, and keys by board time.
#include "card/board.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

const LONGLONG kMs = 10000; // 100-ns units per millisecond

class BoardTest : public ::testing::Test
{
  protected:
    void SetUp() override { ScenarioBuiltIn(&scenario); }
    void TearDown() override
    {
        if (board)
            board->Release();
    }
    void Make(const char* chips)
    {
        BoardParseChips(chips, &desc);
        ASSERT_EQ(S_OK, CardBoard::Create(desc, scenario, &clock, &board));
    }
    // Programs the PLL tuner onto a frequency of the NTSC module (IF 45.75 MHz, 62.5 kHz steps).
    void Tune(double mhz)
    {
        const WORD divider = (WORD)((mhz + 45.75) * 16 + 0.5);
        const BYTE bytes[4] = {(BYTE)(divider >> 8), (BYTE)divider, 0x8E, 0xA0};
        ASSERT_EQ(I2C_OK, board->Bus().Write(0xC0, bytes, 4));
    }
    BYTE ReadReg(BYTE address, BYTE reg)
    {
        BYTE value = 0;
        EXPECT_EQ(I2C_OK, board->Bus().WriteRead(address, &reg, 1, &value, 1));
        return value;
    }

    CARD_SCENARIO scenario;
    BOARD_DESC desc;
    CardManualClock clock{false};
    CardBoard* board = nullptr;
};

TEST_F(BoardTest, DescriptionEntriesAndProblems)
{
    BoardParseChips("SAA7108@0x42, nicam@0xB0:0x21  bogus@0x10 TDA8425 PCF8574@0x41 port872@0x32:0x300", &desc);
    ASSERT_EQ(3u, desc.chips.size());
    EXPECT_EQ("SAA7108", desc.chips[0].kind);
    EXPECT_EQ(0x42, desc.chips[0].address);
    EXPECT_EQ(0x21u, desc.chips[1].value);
    EXPECT_EQ(0x40, desc.chips[2].address) << "the read flag is not part of the address";
    EXPECT_EQ(0xFFu, desc.chips[2].value) << "the kind's default";
    EXPECT_EQ(3u, desc.problems.size()) << "an unknown kind, no address, a value beyond a byte";
}

TEST_F(BoardTest, ClashingChipIsLeftOutAndSaid)
{
    Make("SAA7108@0x42 TDA8425@0x42 tuner@0xC0");
    EXPECT_NE(nullptr, board->ChipAs<Saa7108Chip>(0x42));
    EXPECT_NE(nullptr, board->Tuner());
    ASSERT_EQ(1u, board->Problems().size());
    EXPECT_NE(std::string::npos, board->Problems()[0].find("clashes"));
}

// The MSP3410 takes control words (subaddress 0x00) and register writes (0x10, 0x12), high bytes first; a
// write cut short counts as incomplete.
TEST_F(BoardTest, Msp3410Writes)
{
    Make("MSP3410@0x80");
    const BYTE control[] = {0x00, 0x80, 0x00};
    const BYTE demod[] = {0x10, 0x00, 0x30, 0x20, 0x00};
    const BYTE cut[] = {0x12, 0x00, 0x08};
    ASSERT_EQ(I2C_OK, board->Bus().Write(0x80, control, 3));
    ASSERT_EQ(I2C_OK, board->Bus().Write(0x80, demod, 5));
    ASSERT_EQ(I2C_OK, board->Bus().Write(0x80, cut, 3));
    Msp3410Chip* msp = board->ChipAs<Msp3410Chip>(0x80);
    ASSERT_NE(nullptr, msp);
    EXPECT_EQ(0x8000, msp->Value(0x00, 0));
    EXPECT_EQ(0x2000, msp->Value(0x10, 0x0030));
    EXPECT_EQ(-1, msp->Value(0x12, 0x0008));
    EXPECT_EQ(1u, msp->IncompleteWrites());
}

struct SoundCase {
    double mhz;
    BYTE tda9850; // first status byte
    BYTE nicam;   // register 0
    BYTE port;    // low bits of the sound ports
};

class BoardSound : public BoardTest, public ::testing::WithParamInterface<SoundCase>
{
};

// The stereo decoders and sound ports report the tuned station's sound: 55.25 stereo, 175.25 a second
// language, 61.25 mono, 67.25 nothing.
TEST_P(BoardSound, DecodersReportTheTunedStation)
{
    const SoundCase& c = GetParam();
    Make("tuner@0xC0 TDA9850@0xB6 NICAM@0xB0 port868@0x30 port872@0x32");
    Tune(c.mhz);
    BYTE status[2] = {0xAA, 0xAA};
    ASSERT_EQ(I2C_OK, board->Bus().Read(0xB6, status, 2));
    EXPECT_EQ(c.tda9850, status[0]);
    EXPECT_EQ(0x00, status[1]);
    EXPECT_EQ(c.nicam, ReadReg(0xB0, 0x00));
    EXPECT_EQ(0x11, ReadReg(0xB0, 0xFE));
    EXPECT_EQ(c.port, ReadReg(0x30, 0x01) & 3);
    BYTE port = 0;
    ASSERT_EQ(I2C_OK, board->Bus().Read(0x32, &port, 1));
    EXPECT_EQ(c.port | 0xFC, port);
}

// The Bt848 boards' sound decoder: bit 6 stereo, bit 5 second language; its masters write the mode
// registers in transfers of their own, and a read transfer after them is the status again.
TEST_P(BoardSound, MtsDecoderReportsTheTunedStation)
{
    const SoundCase& c = GetParam();
    Make("tuner@0xC0 MTSDEC@0x84");
    Tune(c.mhz);
    const BYTE mode[] = {0x00, 0x2A};
    ASSERT_EQ(I2C_OK, board->Bus().Write(0x84, mode, 2));
    BYTE status = 0xAA;
    ASSERT_EQ(I2C_OK, board->Bus().Read(0x84, &status, 1));
    EXPECT_EQ((c.tda9850 & 0x20 ? 0x40 : 0) | (c.tda9850 & 0x40 ? 0x20 : 0), status);
    EXPECT_EQ(0x2A, ReadReg(0x84, 0x00));
}

INSTANTIATE_TEST_SUITE_P(Table, BoardSound,
                         ::testing::Values(SoundCase{55.25, 0x20, 0x02, 0x01}, SoundCase{175.25, 0x40, 0x04, 0x02},
                                           SoundCase{61.25, 0x00, 0x00, 0x03}, SoundCase{67.25, 0x00, 0x00, 0x03}));

// A TDA9850 read after a subaddress reads its registers, not the status.
TEST_F(BoardTest, Tda9850RegistersAfterASubaddress)
{
    Make("TDA9850@0xB4");
    const BYTE write[] = {0x06, 0xC0};
    ASSERT_EQ(I2C_OK, board->Bus().Write(0xB4, write, 2));
    EXPECT_EQ(0xC0, ReadReg(0xB4, 0x06));
}

// Keys of the description come when the board's time reaches them, one read each, oldest first; the 868
// port hands them out at register 0, the expander at whatever it was written.
TEST_F(BoardTest, KeysByBoardTime)
{
    desc.keys = {{100, 0x12}, {200, 0x14}};
    Make("port868@0x30 PCF8574@0x40");
    EXPECT_EQ(0xFF, ReadReg(0x30, 0x00)) << "nothing pressed yet";
    clock.Set(250 * kMs);
    EXPECT_EQ(0x12, ReadReg(0x30, 0x00));
    EXPECT_EQ(0x14, ReadReg(0x40, 0x3F));
    EXPECT_EQ(0x3F, board->ChipAs<PortChip>(0x40)->Port());
    EXPECT_EQ(0xFF, ReadReg(0x30, 0x00));
    board->PressKey(0x07);
    EXPECT_EQ(0x07, ReadReg(0x30, 0x00));
}

TEST_F(BoardTest, LoadReadsTheSection)
{
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    const std::string file = std::string(path) + "boardtest.ini";
    WritePrivateProfileStringA("Board", "Chips", "SAA7108@0x42 tuner@0xC0", file.c_str());
    WritePrivateProfileStringA("Board", "Key", "300,0x12", file.c_str());
    WritePrivateProfileStringA("Board", "BusLog", "..\\x.log", file.c_str());
    ASSERT_TRUE(BoardLoad(file.c_str(), "Board", &desc));
    EXPECT_FALSE(BoardLoad(file.c_str(), "Other", &desc));
    DeleteFileA(file.c_str());
    EXPECT_EQ(2u, desc.chips.size());
    ASSERT_EQ(1u, desc.keys.size());
    EXPECT_EQ(300u, desc.keys[0].atMs);
    EXPECT_TRUE(desc.busLogPath.empty()) << "a path out of the Windows folder";
    EXPECT_EQ(1u, desc.problems.size());
}

} // namespace
