// The encoder card's back-end on a simulated card of the test's own, through the card's registered filters:
// the driver load and free, the I2C record transport, sources through the decoder, the registry and the
// crossbar, the line standards, the picture controls, the decoder refresh and the decoder's port bits.
#include "be5840_testenv.h"

#include "backends/be5840/tvbe5840.h"
#include "core/tvcardio.h"
#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include "graphhelp/graphhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>

using namespace tunerhw_test;

namespace
{

// Checks what a command does by comparing the views it leaves behind: the simulated card's ordered
// bus log, the chips' own registers, the registry values and the library's state record. QlBackend
// writes the card key and starts the card, but leaves the load to the test, so that settings can
// be put in place first. Commands then go in through SetTVParam and results come out through
// GetTVParam, while Mark starts a fresh stretch of the log that Bus returns. Log lines give chip
// address, direction, register, value and result, so "42 W 0A 5A ok" is a write of 0x5A to
// register 0x0A of the decoder.
const char* const kDriverKeys[] = {"Software\\KESTRAL", "Software\\Quar Lon", "Software\\Quarlon"};

// Compares whole lines and ignores where the line stands or how often it occurs. Tests that care
// about order, or about nothing else being sent, compare the complete vector instead.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Hex2(int v)
{
    // Two digits and the terminator need three characters. The mask keeps it so for negative or
    // larger arguments: 0x148 gives "48", the low byte that a chip register would hold.
    char text[4];
    snprintf(text, sizeof(text), "%02X", v & 0xFF);
    return text;
}

// The input that output 0 of the driver's crossbar is routed from, as a new instance of the filter says.
long RoutedInput()
{
    IBaseFilter* filter = AMwdmGetDevice(AM_KSCATEGORY_CROSSBAR, QLWDM_CROSSBAR_NAME);
    // The two error values lie outside the pins 0 to 2 that the tests expect, so a failed lookup
    // shows up as a mismatch with its own number: -100 for no filter, -101 for no interface or no
    // answer from it.
    if (!filter)
        return -100;
    IAMCrossbar* crossbar = nullptr;
    long input = -101;
    if (SUCCEEDED(filter->QueryInterface(IID_IAMCrossbar, (void**)&crossbar))) {
        crossbar->get_IsRoutedTo(0, &input);
        crossbar->Release();
    }
    filter->Release();
    return input;
}

// A read-modify-write of a decoder register in the bus log: the value read and the value written after it.
bool ModifyOf(const std::vector<std::string>& bus, int reg, int* read, int* written)
{
    // A register read is logged as one combined transfer, "42 W 0E R 4D ok", and the write after
    // it as "42 W 0E 5D ok". The read line therefore begins with the write's head too, and the
    // loop has to tell them apart by the character that follows.
    const std::string readHead = "42 W " + Hex2(reg) + " R ";
    const std::string writeHead = "42 W " + Hex2(reg) + " ";
    // The bound is written as i + 1 < size because size() - 1 would wrap round on an empty log.
    // Only two neighbouring lines count as a modify, the first such pair wins, and both outputs
    // stay as they were when none is found.
    for (size_t i = 0; i + 1 < bus.size(); i++) {
        if (bus[i].compare(0, readHead.size(), readHead) == 0 &&
            bus[i + 1].compare(0, writeHead.size(), writeHead) == 0 && bus[i + 1][writeHead.size()] != 'R') {
            *read = (int)strtoul(bus[i].c_str() + readHead.size(), nullptr, 16);
            *written = (int)strtoul(bus[i + 1].c_str() + writeHead.size(), nullptr, 16);
            return true;
        }
    }
    return false;
}

// The card key must exist before the load: without it Load returns TV_ERR_BUSY, which the tests
// built directly on QlCardWorld rely on.
class QlBackend : public QlCardWorld
{
  protected:
    void SetUp() override
    {
        QlCardWorld::SetUp();
        WriteCardKey();
        StartCard();
    }
    void SetQl5840(const char* key, const char* value)
    {
        // A null value deletes the key from the section, which is how a test gets back to the
        // library's default for it.
        WritePrivateProfileStringA("QL5840", key, value, settings_.c_str());
    }
    std::string Ql5840(const char* key) const { return IniGet("QL5840", key, settings_.path()); }
};

// --- Load and free ---

TEST_F(QlBackend, LoadFindsTheCardsCaptureFilterAndTakesTheCardRecord)
{
    // Taken before the first load, this count is the baseline for the last check of the test,
    // where every object that the two loads created must be gone again.
    const LONG before = LiveObjects();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(1, QLwdmStateGet().loaded);
    EXPECT_GT(LiveObjects(), before) << "the capture filter is held until the free";
    // The record of the shipped description, copied to the active-card key and mirrored.
    EXPECT_EQ("QL5840 PCI MPEG TV", RegGetString(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "Product"));
    // The mirror in the settings file is decimal text: 192 is the same address as the 0xC0 in
    // wdmTunerI2C.
    EXPECT_EQ("192", IniGet("TV", "I2C", settings_.path()));
    EXPECT_EQ("1", IniGet("Source", "SVHS", settings_.path()));
    EXPECT_EQ(0xC0, wdmTunerI2C);
    EXPECT_EQ(0x42, wdmDecoderI2C);
    EXPECT_EQ(0x30, wdmRemoteI2C);
    EXPECT_EQ(mvnWdmExt.MTSioST, mvnWdmExt.MTSioSW) << "the sound mode starts as stereo";
    EXPECT_TRUE(Bus().empty()) << "loading alone writes nothing to the card";

    // A second load frees the first: no sound is left on, and no filter is left behind.
    const LONG loaded = LiveObjects();
    // The object count must come out unchanged, since the second load gives up one set of objects
    // and takes another. As the first load wrote nothing to the bus, the log afterwards holds just
    // the three writes of the free.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ(loaded, LiveObjects());
    const std::vector<std::string> freeing = {"88 W FF 5B ok", "88 W FF 9F ok", "88 W FF BF ok"};
    EXPECT_EQ(freeing, Bus());
    TVwdmDetach();
    EXPECT_EQ(before, LiveObjects()) << "the free releases the property set and the filter";
}

TEST_F(QlBackend, FreeSwitchesTheSoundOffAndReleasesTheFilter)
{
    ASSERT_EQ(TV_OK, Load());
    // The tuner source moves the sound to input 1, so that the change to input 3 on the free can
    // be seen. Mark then drops the switching itself from the log.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(1, Card().AudioProcessor().Input()) << "the tuner's sound";
    Mark();
    TVwdmDetach();
    // Input select with AudioNC (3), then both speakers off.
    const std::vector<std::string> expected = {"88 W FF 5B ok", "88 W FF 9F ok", "88 W FF BF ok"};
    EXPECT_EQ(expected, Bus());
    EXPECT_EQ(3, Card().AudioProcessor().Input());
    EXPECT_EQ(0.0, Card().AudioProcessor().Gain(0));
    EXPECT_EQ(3u, DriverValue("Software\\Morvane\\QLTV", "AudioSW"));
    EXPECT_EQ(0, QLwdmStateGet().loaded);
}

TEST_F(QlCardWorld, UnconfiguredCardFailsTheLoadAndKeepsOffTheBus)
{
    // The card runs but has no card key, because this test uses QlCardWorld and not QlBackend.
    // That is the whole difference from a load that works.
    StartCard();
    EXPECT_EQ(TV_ERR_BUSY, Load());
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE)) << "the encoder card has no fallback";
    // Commands keep their usual results; reads report that nothing was read.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(-1, GetTVParam(TVP_BRIGHTNESS));
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
    // The upper word is the tuner's divider and the lower one its control word. 1616 is 0x650, or
    // (55.25 + 45.75) x 16.
    EXPECT_EQ(255, SetTVParam(TVP_TUNER_PLL, (1616 << 16) | 0x8EA0)) << "no tuner answered";
    EXPECT_TRUE(Bus().empty());
}

// A read that found no property interface used to leave the read marked as running, so that every later
// read of the process failed, even after the card had loaded.
TEST_F(QlCardWorld, ReadsWorkOnceTheCardLoadsAfterAFailedLoad)
{
    StartCard();
    ASSERT_EQ(TV_ERR_BUSY, Load());
    // This failing read is the step under test: it has to run between the failed load and the good
    // one, and must clear readBusy on its way out.
    ASSERT_EQ(-1, GetTVParam(TVP_CONTRAST));
    EXPECT_EQ(0, QLwdmStateGet().readBusy);
    WriteCardKey();
    ASSERT_EQ(TV_OK, Load());
    // 77 is 0x4D, the byte looked for in the bus log below. A value answered from memory alone
    // would satisfy the comparison but leave no such read in the log.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_BRIGHTNESS, 77));
    EXPECT_EQ(77, GetTVParam(TVP_BRIGHTNESS));
    EXPECT_TRUE(Has(Bus(), "42 W 0A R 4D ok")) << "the read reached the decoder";
}

// --- The I2C record transport ---

TEST_F(QlBackend, WritesCarryRegisterAndValueAndReadsAreOneCombinedTransfer)
{
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_BRIGHTNESS, 0x5A));
    ASSERT_EQ(0x5A, GetTVParam(TVP_BRIGHTNESS));
    // Read before the log is copied, so that its transfer is included. The expected line is built
    // from the returned status, as the test does not fix what the tuner reports. Three lines for
    // three commands show that none of them causes extra traffic.
    const int status = GetTVParam(TVP_TUNER_STATUS);
    const std::vector<std::string> bus = Bus();
    ASSERT_EQ(3u, bus.size());
    EXPECT_EQ("42 W 0A 5A ok", bus[0]);
    EXPECT_EQ("42 W 0A R 5A ok", bus[1]);
    EXPECT_EQ("C0 R " + Hex2(status) + " ok", bus[2]) << "the tuner's status byte: no register";
}

// --- Sources ---

struct SourceCase {
    // The columns count the same inputs differently: the tuner is crossbar pin 0 but driver source
    // 1, while composite is pin 1 but driver source 0. S-Video is 2 in both.
    int source;
    int inputByte;      // decoder register 2 as the card record gives it
    long crossbar;      // input pin routed to output 0
    DWORD driverSource; // VideoSource
    int apInput;        // PT2313 input of the source's sound
    int luma;           // decoder register 9
};

class Sources : public QlBackend, public ::testing::WithParamInterface<SourceCase>
{
};

// One source command has to reach all its destinations. The three driver keys must agree with each
// other, and the sound input must match in the chip and in its registry copy.
TEST_P(Sources, ReachDecoderRegistryCrossbarAndSound)
{
    const SourceCase& c = GetParam();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, c.source));
    const std::vector<std::string> bus = Bus();
    EXPECT_TRUE(Has(bus, "42 W 02 " + Hex2(c.inputByte) + " ok")) << c.source;
    EXPECT_EQ(c.crossbar, RoutedInput());
    for (const char* key : kDriverKeys) {
        EXPECT_EQ(c.driverSource, DriverValue(key, "VideoSource")) << key;
        EXPECT_EQ(0u, DriverValue(key, "VideoStandard")) << key << ": NTSC";
    }
    EXPECT_EQ(c.apInput, Card().AudioProcessor().Input());
    EXPECT_EQ((DWORD)c.apInput, DriverValue("Software\\Morvane\\QLTV", "AudioSW"));
    EXPECT_EQ(c.luma, Card().Decoder().Reg(0x09));
    EXPECT_EQ(c.source, QLwdmStateGet().videoSource);
    EXPECT_EQ(c.source, QLwdmStateGet().soundSource);
}

// The two tuner sources share all their hardware values and differ just in the number kept in the
// library's state. S-Video is the one row with bit 7 set in decoder register 9.
INSTANTIATE_TEST_SUITE_P(Table, Sources,
                         ::testing::Values(SourceCase{TV_SOURCE_COMPOSITE, 0xC0, 1, 0, 0, 0x01},
                                           SourceCase{TV_SOURCE_SVIDEO, 0xC7, 2, 2, 0, 0x81},
                                           SourceCase{TV_SOURCE_TUNER_CABLE, 0xC5, 0, 1, 1, 0x01},
                                           SourceCase{TV_SOURCE_TUNER_ANTENNA, 0xC5, 0, 1, 1, 0x01}));

TEST_F(QlBackend, FmRadioRoutesItsSoundAndKeepsThePicture)
{
    ASSERT_EQ(TV_OK, Load());
    // S-Video comes first because its 0x81 in register 9 differs from the tuner's 0x01. If the FM
    // command switched the picture as well, the last check would see it. The crossbar and the
    // drivers' VideoSource do move to the tuner, while the decoder and videoSource stay.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_SVIDEO));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_FM));
    EXPECT_EQ(TV_SOURCE_SVIDEO, QLwdmStateGet().videoSource);
    EXPECT_EQ(TV_SOURCE_FM, QLwdmStateGet().soundSource);
    EXPECT_EQ(1, Card().AudioProcessor().Input()) << "AudioFM";
    EXPECT_EQ(0L, RoutedInput());
    EXPECT_EQ(1u, DriverValue("Software\\Quar Lon", "VideoSource"));
    EXPECT_EQ(1, QLwdmStateGet().standard);
    EXPECT_EQ(0x81, Card().Decoder().Reg(0x09)) << "the picture is still the S-Video input's";
}

TEST_F(QlBackend, CameraIsRefusedBeforeAnythingChanges)
{
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_SOURCE, TV_SOURCE_CAMERA));
    EXPECT_TRUE(Bus().empty());
    // The driver's own key holds what the card's start wrote; the others only the library writes.
    EXPECT_EQ(0xDEADu, DriverValue("Software\\KESTRAL", "VideoSource"));
    // -1 means that no source has been recorded since the load, so the refused one was not stored
    // either.
    EXPECT_EQ(-1, QLwdmStateGet().videoSource);
}

// --- Standards ---

struct StandardCase {
    // is625 follows the line count and not the name: PAL_M is a 525-line standard and gives 0,
    // while PAL_N gives 1. The rows set the composite input's key, so the test selects that
    // source.
    const char* text; // [QL5840] StdComposite, null for none
    int format;
    DWORD is625;
    int chromaBits; // -1: the driver's tables (no write of register 0x0E)
};

class Standards : public QlBackend, public ::testing::WithParamInterface<StandardCase>
{
};

TEST_P(Standards, ComeFromTheSourcesKeyAndSetDecoderAndRegistry)
{
    const StandardCase& c = GetParam();
    // With no text the key stays absent and the library's default applies, which the table expects
    // to be format 1.
    if (c.text)
        SetQl5840("StdComposite", c.text);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ(c.format, QLwdmStateGet().standard);
    for (const char* key : kDriverKeys)
        EXPECT_EQ(c.is625, DriverValue(key, "VideoStandard")) << key;
    const std::vector<std::string> bus = Bus();
    int read = -1;
    int written = -1;
    if (c.chromaBits < 0) {
        EXPECT_FALSE(ModifyOf(bus, 0x0E, &read, &written)) << "left to the driver's decoder tables";
    } else {
        // An ASSERT, because the comparisons below would otherwise work on the starting values of
        // read and written.
        ASSERT_TRUE(ModifyOf(bus, 0x0E, &read, &written));
        // Mask 0x8F keeps bit 7 and bits 0 to 3 as they were read and replaces bits 4 to 6. For
        // PAL_M, a register holding 0x01 must become 0x31.
        EXPECT_EQ((read & 0x8F) | c.chromaBits, written);
        EXPECT_EQ(written, Card().Decoder().Reg(0x0E));
    }
    // The chroma gain's SECAM mode follows the standard.
    ASSERT_TRUE(ModifyOf(bus, 0x0F, &read, &written));
    EXPECT_EQ((read & 0x7F) | (c.format == 16 ? 0x80 : 0), written);
}

// Names are matched exactly, capitals included: "pal" and the unlisted "PAL_B" both end at format
// 1, like an absent key.
INSTANTIATE_TEST_SUITE_P(Table, Standards,
                         ::testing::Values(StandardCase{nullptr, 1, 0, -1}, StandardCase{"NTSC", 1, 0, -1},
                                           StandardCase{"PAL", 32, 1, -1},
                                           StandardCase{"NTSC_443", 5, 0, 0x20},
                                           StandardCase{"PAL_M", 36, 0, 0x30},
                                           StandardCase{"PAL_N", 37, 1, 0x20},
                                           StandardCase{"SECAM", 16, 1, 0x50}, StandardCase{"pal", 1, 0, -1},
                                           StandardCase{"PAL_B", 1, 0, -1}));

TEST_F(QlBackend, TunerSourcesTakeTheCountrysFormat)
{
    ASSERT_EQ(TV_OK, Load());
    // 36 is the PAL_M format of the table above, here taken from tvFormat and not from a settings
    // key. It brings the same results: VideoStandard 0 and chroma bits 0x30.
    tvFormat = 36;
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA));
    EXPECT_EQ(36, QLwdmStateGet().standard);
    EXPECT_EQ(0u, DriverValue("Software\\KESTRAL", "VideoStandard"));
    EXPECT_EQ(0x30, Card().Decoder().Reg(0x0E) & 0x70);
}

TEST_F(QlBackend, BrandBoardsSetTheOutputEncoderInOrder)
{
    SetCardText("Company", "hal vern electronics");
    SetQl5840("StdComposite", "PAL_N");
    ASSERT_EQ(TV_OK, Load());
    ASSERT_TRUE(QLwdmBrandBoard());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    // Four bytes go out from register 0x29 down to 0x26. Comparing the complete list for this
    // address fixes the order and also rules out further writes to the encoder.
    const std::vector<std::string> expected = {"8A W 29 21 ok", "8A W 28 F6 ok", "8A W 27 94 ok",
                                               "8A W 26 46 ok"};
    EXPECT_EQ(expected, BusAt(0x8A));
    EXPECT_EQ(0x21, Card().VideoEncoder().Reg(0x29));
}

TEST_F(QlBackend, OtherBoardsLeaveTheOutputEncoderAlone)
{
    SetQl5840("StdComposite", "SECAM");
    ASSERT_EQ(TV_OK, Load());
    ASSERT_FALSE(QLwdmBrandBoard());
    // The decoder and the sound are still switched here, so the check looks at the encoder's
    // address alone and not at the whole log.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_TRUE(BusAt(0x8A).empty());
}

TEST_F(QlBackend, PlaybackHandOverSwitchesNothingOnce)
{
    SetCardText("Company", "PENTRIX");
    SetQl5840("StdComposite", "NTSC_443");
    SetQl5840("PlayParamSet", "1");
    ASSERT_EQ(TV_OK, Load());
    // A PlayParamSet other than 0 is used up by one source command: the command reports success,
    // resets the key to "0" and leaves decoder, sound and registry as they are. 0xDEAD below is
    // the value from the card's start, so finding it proves that the library did not write there.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ("0", Ql5840("PlayParamSet"));
    const std::vector<std::string> encoder = {"8A W 29 2A ok", "8A W 28 09 ok", "8A W 27 8A ok",
                                              "8A W 26 CB ok"};
    EXPECT_EQ(encoder, Bus()) << "only the output encoder follows the playback's standard";
    EXPECT_EQ(0xDEADu, DriverValue("Software\\KESTRAL", "VideoSource"));
    // The next source command switches as usual.
    Mark();
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_TRUE(Has(Bus(), "42 W 02 C0 ok"));
    EXPECT_EQ(0u, DriverValue("Software\\KESTRAL", "VideoSource"));
}

TEST_F(QlBackend, PlaybackHandOverOnAnOrdinaryBoardWritesNothing)
{
    // A value other than 1 counts as set too, and it is reset to "0" even where no encoder has to
    // be programmed.
    SetQl5840("PlayParamSet", "7");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_SVIDEO));
    EXPECT_TRUE(Bus().empty());
    EXPECT_EQ("0", Ql5840("PlayParamSet"));
}

// --- Picture controls ---

struct PictureCase {
    int control;
    int value;
    int reg;
    int regValue;
    int readBack;
};

class Pictures : public QlBackend, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(Pictures, AreStoredScaledAndReadBackFromTheChip)
{
    const PictureCase& c = GetParam();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(c.control, c.value));
    EXPECT_EQ(c.regValue, Card().Decoder().Reg((BYTE)c.reg));
    // The log is compared before the read-back, which would add a line of its own. One control
    // must cause exactly one register write.
    EXPECT_EQ(std::vector<std::string>{"42 W " + Hex2(c.reg) + " " + Hex2(c.regValue) + " ok"}, Bus());
    EXPECT_EQ(c.readBack, GetTVParam(c.control));
}

// Brightness goes through unchanged. Contrast and saturation are halved and doubled again, so odd
// values lose one: 77 becomes 38 and reads back as 76. Hue is shifted by 128 within the byte: 200
// - 128 = 72 = 0x48, and 0 becomes 0x80.
INSTANTIATE_TEST_SUITE_P(Table, Pictures,
                         ::testing::Values(PictureCase{TVP_BRIGHTNESS, 0, 0x0A, 0x00, 0},
                                           PictureCase{TVP_BRIGHTNESS, 200, 0x0A, 200, 200},
                                           PictureCase{TVP_BRIGHTNESS, 255, 0x0A, 255, 255},
                                           PictureCase{TVP_CONTRAST, 200, 0x0B, 100, 200},
                                           PictureCase{TVP_CONTRAST, 255, 0x0B, 127, 254},
                                           PictureCase{TVP_CONTRAST, 1, 0x0B, 0, 0},
                                           PictureCase{TVP_SATURATION, 128, 0x0C, 64, 128},
                                           PictureCase{TVP_SATURATION, 77, 0x0C, 38, 76},
                                           PictureCase{TVP_HUE, 0, 0x0D, 0x80, 0},
                                           PictureCase{TVP_HUE, 128, 0x0D, 0x00, 128},
                                           PictureCase{TVP_HUE, 200, 0x0D, 0x48, 200}));

TEST_F(QlBackend, PictureReadsScaleWhatTheChipHolds)
{
    ASSERT_EQ(TV_OK, Load());
    struct {
        int control;
        BYTE reg, value;
        int expected;
    } cases[] = {{TVP_CONTRAST, 0x0B, 0x90, 128},   {TVP_SATURATION, 0x0C, 0x80, 128},
                 {TVP_SATURATION, 0x0C, 0x7F, 254}, {TVP_HUE, 0x0D, 0x00, 128},
                 {TVP_HUE, 0x0D, 0xFF, 127},        {TVP_BRIGHTNESS, 0x0A, 0x12, 0x12}};
    for (const auto& c : cases) {
        // Setting the chip directly bypasses the library, so a matching answer must come from the
        // register and not from a remembered value. Contrast 0x90 and saturation 0x80, both with
        // bit 7 set, read as 128, while 0x7F is doubled to 254.
        Card().Decoder().SetReg(c.reg, c.value);
        EXPECT_EQ(c.expected, GetTVParam(c.control)) << c.control << " " << (int)c.value;
    }
}

TEST_F(QlBackend, PictureValuesOutOfRangeNeverReachTheChip)
{
    ASSERT_EQ(TV_OK, Load());
    // Cut down to a byte, 256 would be 0 and -1 would be 255, both acceptable values. The range
    // check therefore has to come before any conversion, and the remembered values must stay at
    // those of the load.
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_HUE, 256));
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_CONTRAST, -1));
    EXPECT_TRUE(Bus().empty());
    EXPECT_EQ(128, QLwdmStateGet().hue);
    EXPECT_EQ(160, QLwdmStateGet().contrast);
}

TEST_F(QlBackend, RefreshPutsTheShadowsBackAndTheLumaModeOfTheSource)
{
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_SVIDEO));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_BRIGHTNESS, 90));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_HUE, 10));
    // Overwrites the five registers behind the library's back, so that only values it has
    // remembered can bring them back. Brightness 90 is 0x5A, contrast 160 / 2 is 0x50, saturation
    // 128 / 2 is 0x40 and hue 10 + 128 is 0x8A.
    for (BYTE reg = 0x09; reg <= 0x0D; reg++)
        Card().Decoder().SetReg(reg, 0x33);
    Mark();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_DECODER_REFRESH, 0));
    EXPECT_EQ(0x81, Card().Decoder().Reg(0x09));
    EXPECT_EQ(90, Card().Decoder().Reg(0x0A));
    EXPECT_EQ(80, Card().Decoder().Reg(0x0B)) << "contrast shadow 160 at load";
    EXPECT_EQ(64, Card().Decoder().Reg(0x0C)) << "saturation shadow 128 at load";
    EXPECT_EQ(138, Card().Decoder().Reg(0x0D));
    const std::vector<std::string> head = {"42 W 09 81 ok", "42 W 0A 5A ok", "42 W 0B 50 ok", "42 W 0C 40 ok",
                                           "42 W 0D 8A ok"};
    const std::vector<std::string> bus = Bus();
    // Only the first five writes are fixed; further ones may follow. The size must be asserted
    // first, because the iterator range below may not run past the end.
    ASSERT_GE(bus.size(), head.size());
    EXPECT_EQ(head, std::vector<std::string>(bus.begin(), bus.begin() + head.size()));
}

TEST_F(QlBackend, FixedGainValueIsStoredBackAsAByte)
{
    SetQl5840("GainControlFix", "1");
    SetQl5840("GainControlValue", "300");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, SetTVParam(TVP_DECODER_REFRESH, 0));
    // 300 does not fit a byte, and 300 - 256 = 44 is what the refresh stores back.
    EXPECT_EQ("44", Ql5840("GainControlValue"));
    // The capture driver keeps the decoder's gain registers to itself and refuses the writes; the refresh
    // goes on with the picture values.
    EXPECT_EQ(160, Card().Decoder().Reg(0x0A));
    SetQl5840("GainControlValue", nullptr);
    EXPECT_EQ(TV_OK, SetTVParam(TVP_DECODER_REFRESH, 0));
    EXPECT_EQ("85", Ql5840("GainControlValue")) << "the default is written back";
}

// --- The decoder's port bits (GPIO commands) ---

class PortBits : public QlBackend, public ::testing::WithParamInterface<int>
{
};

TEST_P(PortBits, DriveBitsThreeAndFourOfRegister85)
{
    const int value = GetParam();
    // The two bits cross over: bit 0 of the value drives port bit 4 and bit 1 drives port bit 3.
    // Value 2 gives 0x08, so the port becomes 0xE7 | 0x08 = 0xEF.
    static const int kBits[4] = {0x00, 0x10, 0x08, 0x18};
    ASSERT_EQ(TV_OK, Load());
    // With all bits set beforehand, any bit outside 3 and 4 that the command failed to keep would
    // show as a zero.
    Card().Decoder().SetReg(0x85, 0xFF);
    EXPECT_EQ(TV_OK, SetTVParam(TVP_GPIO_DATA, value));
    const int port = 0xE7 | kBits[value & 3];
    const std::vector<std::string> expected = {"42 W 84 00 ok", "42 W 86 F0 ok", "42 W 85 R FF ok",
                                               "42 W 85 " + Hex2(port) + " ok",
                                               "42 W 85 " + Hex2(port) + " ok"};
    EXPECT_EQ(expected, Bus());
    EXPECT_EQ(value & 3, GetTVParam(TVP_GPIO_DATA));
    EXPECT_EQ(value & 3, GetTVParam(TVP_GPIO_ENABLE));
    Mark();
    // The inverted value makes sure that the following read sees a real change. For 6 this is 5,
    // of which the two low bits leave 1.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_GPIO_ENABLE, value ^ 3));
    EXPECT_EQ((value ^ 3) & 3, GetTVParam(TVP_GPIO_DATA)) << "one port serves both commands";
}

// 6 has a bit above the two that are used and must behave like 2.
INSTANTIATE_TEST_SUITE_P(Table, PortBits, ::testing::Values(0, 1, 2, 3, 6));

} // namespace
