/*
 * Pins down how scenario text becomes a card description. The first tests feed tables of strings
 * straight to the value parsers; the later ones write an INI file to the temporary folder, load it
 * and compare the resulting CARD_SCENARIO field by field. A bad value is expected to leave its
 * default in place and add a line to the problems list, so many tests check both. One test goes
 * further and builds a card model from the loaded scenario. No state passes between tests: each
 * makes its own scenario and files.
 */
#include "card/cardbus.h"
#include "card/cardclock.h"
#include "card/cardmodel.h"
#include "card/scenario.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>

using namespace testsupport;

namespace
{

// A scenario file of the test's own in the temporary folder, removed at the end.
class ScenarioFile
{
  public:
    // With 0 as its third argument GetTempFileNameA picks an unused name and creates an empty file
    // under it, so the name is already reserved when WriteFileBytes fills it.
    explicit ScenarioFile(const std::string& bytes)
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof(dir), dir);
        char name[MAX_PATH];
        GetTempFileNameA(dir, "qlc", 0, name);
        path_ = name;
        WriteFileBytes(path_, bytes);
    }
    // The file goes with the object, so a ScenarioFile must still be in scope when ScenarioLoad
    // opens its path; in the loops each pass makes and removes its own.
    ~ScenarioFile() { RemoveFile(path_); }
    const char* c_str() const { return path_.c_str(); }

  private:
    std::string path_;
};

// Looks for the text anywhere inside a problem line, with case counting. Callers can therefore
// pass just the section and key, such as "[Card] BusLog=", and leave the rest of the message open.
bool HasProblem(const CARD_SCENARIO& sc, const char* text)
{
    for (const std::string& p : sc.problems) {
        if (p.find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(ScenarioValues, MegahertzAreExactToTheHertz)
{
    // The range is 40 to 1000 MHz with both ends allowed, and at most six digits may follow the
    // point, since the sixth is one hertz. "77.3125" has its fraction filled up to 312500, giving
    // 77312500. A point needs digits on both sides, and the twelve-digit number would not fit a
    // DWORD even before scaling.
    struct {
        const char* text;
        bool ok;
        DWORD hz;
    } cases[] = {
        {"55.25", true, 55250000},  {" 77.3125 ", true, 77312500},
        {"471", true, 471000000},   {"40", true, 40000000},
        {"1000", true, 1000000000}, {"999.999999", true, 999999999},
        {"39.99", false, 0},        {"1000.5", false, 0},
        {"55.", false, 0},          {".25", false, 0},
        {"55.25MHz", false, 0},     {"55.1234567", false, 0},
        {"-55.25", false, 0},       {"", false, 0},
        {"123456789012", false, 0},
    };
    for (auto& c : cases) {
        DWORD hz = 1;
        EXPECT_EQ(c.ok, ScenarioParseMHz(c.text, &hz)) << c.text;
        // After a refusal only the return value is checked; what the parser leaves in hz is not
        // part of this test.
        if (c.ok) {
            EXPECT_EQ(c.hz, hz) << c.text;
        }
    }
}

TEST(ScenarioValues, NumbersColoursAndNames)
{
    // The maximum itself is accepted: "1" passes with a maximum of 1 and "5" does not. 4294967296
    // is 2 to the 32nd, which would wrap to 0 in a DWORD and slip under the limit, so the parser
    // has to notice the overflow. A "0x" without digits is no number.
    struct {
        const char* text;
        DWORD max;
        bool ok;
        DWORD value;
    } numbers[] = {
        {"0x30", 0xFE, true, 0x30},
        {"48", 255, true, 48},
        {"0x1FF", 0xFF, false, 0},
        {"256", 255, false, 0},
        {"4294967295", 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"4294967296", 0xFFFFFFFF, false, 0},
        {"12abc", 100, false, 0},
        {"0x", 100, false, 0},
        {"5", 1, false, 0},
        {" 1 ", 1, true, 1},
    };
    for (auto& c : numbers) {
        DWORD v = 7;
        EXPECT_EQ(c.ok, ScenarioParseNumber(c.text, c.max, &v)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
    COLORREF colour = 0;
    EXPECT_TRUE(ScenarioParseColour("#102030", &colour));
    // RGB puts red in the lowest byte, so "#102030" must come out as 0x00302010 and not as the
    // digits read in order.
    EXPECT_EQ(RGB(0x10, 0x20, 0x30), colour);
    EXPECT_TRUE(ScenarioParseColour("Blue", &colour));
    EXPECT_EQ(RGB(0, 0, 255), colour);
    // Exactly six hex digits are wanted: four and seven are both refused.
    EXPECT_FALSE(ScenarioParseColour("#1020", &colour));
    EXPECT_FALSE(ScenarioParseColour("#1020304", &colour));
    EXPECT_FALSE(ScenarioParseColour("chartreuse", &colour));
    CARD_PICTURE picture;
    EXPECT_TRUE(ScenarioParsePicture(" checker ", &picture));
    EXPECT_EQ(CARD_PICTURE_CHECKER, picture);
    // Names must match as a whole; a known name with a letter added is refused, while blanks
    // around it and its case do not matter.
    EXPECT_FALSE(ScenarioParsePicture("checkers", &picture));
    CARD_SOUND sound;
    EXPECT_TRUE(ScenarioParseSound("DUAL", &sound));
    EXPECT_EQ(CARD_SOUND_DUAL, sound);
}

TEST(ScenarioValues, BridgeRevisionWithItsOptionalStatusDword)
{
    // Revisions 0 to 2 are accepted. The second number is optional and becomes 0 when left out,
    // and it may use all 32 bits but no more.
    struct {
        const char* text;
        bool ok;
        BYTE revision;
        DWORD config80;
    } cases[] = {
        {"0", true, 0, 0},
        {"2", true, 2, 0},
        {"1,0x80000000", true, 1, 0x80000000},
        {" 1 , 0x80000000 ", true, 1, 0x80000000},
        {"3", false, 9, 9},
        {"1,0x100000000", false, 9, 9},
        {"1,2,3", false, 9, 9},
        {"", false, 9, 9},
        {"B", false, 9, 9},
    };
    for (auto& c : cases) {
        // Both outputs start at 9, and the refused rows expect 9 back, so the parser may store
        // nothing until the whole text has passed. "1,0x100000000" shows why: its revision is
        // good, yet it must not be written.
        BYTE revision = 9;
        DWORD config80 = 9;
        EXPECT_EQ(c.ok, ScenarioParseBridgeRevision(c.text, &revision, &config80)) << c.text;
        EXPECT_EQ(c.revision, revision) << c.text;
        EXPECT_EQ(c.config80, config80) << c.text;
    }
}

TEST(ScenarioFileRead, NoFileGivesTheBuiltInScenario)
{
    CARD_SCENARIO sc;
    // A false return still leaves a complete scenario behind, which is why the fields can be
    // checked after it.
    EXPECT_FALSE(ScenarioLoad("C:\\no such folder\\QLCARD.INI", &sc));
    EXPECT_EQ("built-in", sc.origin);
    ASSERT_EQ(5u, sc.stations.size());
    EXPECT_EQ(55250000u, sc.stations[0].frequencyHz);
    EXPECT_EQ(77312500u, sc.stations[2].frequencyHz);
    EXPECT_TRUE(sc.audioProcessor);
    EXPECT_EQ(0x30, sc.remoteAddress);
    // Byte 44 is 0x00 here and becomes 0x42 when a file sets Crystal48k=0.
    EXPECT_EQ(0x00, sc.eeprom[44]);
    EXPECT_EQ(0x21, sc.eeprom[46]);
    EXPECT_EQ(1, sc.bridgeRevision);
    EXPECT_EQ(0u, sc.bridgeConfig80);
    EXPECT_TRUE(sc.problems.empty());
}

TEST(ScenarioFileRead, EveryKeyOfTheFormat)
{
    // Each value differs from the default where the tests show one, so a key that was ignored
    // would be noticed. The remote keys stand out of time order on purpose, and [StationB] has no
    // Name.
    ScenarioFile file("[Card]\r\nTuner=PAL\r\nAudioProcessor=0\r\nSoundDecoder=0\r\nCrystal48k=0\r\n"
                      "RemoteI2C=0x34\r\nGpioInputs=0x5\r\nBusLog=QLBUS.LOG\r\nPlaybackWav=QLPLAY.WAV\r\n"
                      "BridgeRevision=1,0x80000000\r\n"
                      "[Station1]\r\nFrequency=48.25\r\nName=Erste\r\nPicture=solid\r\nColour=#00FF00\r\n"
                      "Tone=700\r\nSound=dual\r\n"
                      "[StationB]\r\nFrequency=175.25\r\nLines=525\r\n"
                      "[Composite]\r\nConnected=0\r\n"
                      "[SVideo]\r\nName=Camera\r\nPicture=ramp\r\n"
                      "[Remote]\r\nKey=3000,0x15\r\nKey=1000,0x12\r\nKey=1000,0x13\r\n"
                      "[Faults]\r\nNoAck=0xB0\r\nDataNoAck=0x88,100,200\r\nStreamError=1,1500,0x80070070\r\n"
                      "[Eeprom]\r\n0=0x5A\r\n46=0x71\r\n");
    CARD_SCENARIO sc;
    ASSERT_TRUE(ScenarioLoad(file.c_str(), &sc));
    for (const std::string& p : sc.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(CARD_TUNER_PAL, sc.tuner);
    EXPECT_FALSE(sc.audioProcessor);
    EXPECT_FALSE(sc.soundDecoder);
    EXPECT_FALSE(sc.crystal48k);
    EXPECT_EQ(0x34, sc.remoteAddress);
    EXPECT_EQ(0x05, sc.gpioInputs);
    EXPECT_EQ(1, sc.bridgeRevision);
    EXPECT_EQ(0x80000000u, sc.bridgeConfig80);
    // The file gives a bare name and the loaded path has a folder in front of it; only the
    // backslash and the name are checked, so the folder may differ between machines.
    EXPECT_NE(std::string::npos, sc.busLogPath.find("\\QLBUS.LOG"));
    EXPECT_NE(std::string::npos, sc.playbackWavPath.find("\\QLPLAY.WAV"));
    ASSERT_EQ(2u, sc.stations.size());
    EXPECT_EQ(48250000u, sc.stations[0].frequencyHz);
    EXPECT_STREQ("Erste", sc.stations[0].source.name);
    EXPECT_EQ(CARD_PICTURE_SOLID, sc.stations[0].source.picture);
    EXPECT_EQ(RGB(0, 255, 0), sc.stations[0].source.colour);
    EXPECT_EQ(700u, sc.stations[0].source.toneHz);
    EXPECT_EQ(CARD_SOUND_DUAL, sc.stations[0].source.sound);
    EXPECT_EQ(625, sc.stations[0].source.lines); // a PAL card's default
    // Without a Name key the section's own name serves as the station's name.
    EXPECT_STREQ("StationB", sc.stations[1].source.name);
    // An explicit Lines wins over the 625 that the PAL tuner would give.
    EXPECT_EQ(525, sc.stations[1].source.lines);
    EXPECT_FALSE(sc.compositeConnected);
    EXPECT_TRUE(sc.svideoConnected);
    EXPECT_STREQ("Camera", sc.svideo.name);
    EXPECT_EQ(CARD_PICTURE_RAMP, sc.svideo.picture);
    ASSERT_EQ(3u, sc.keys.size()); // in time order, same times in file order
    EXPECT_EQ(0x12, sc.keys[0].code);
    EXPECT_EQ(0x13, sc.keys[1].code);
    EXPECT_EQ(3000u, sc.keys[2].atMs);
    ASSERT_EQ(2u, sc.faults.size());
    EXPECT_EQ(0xB0, sc.faults[0].address);
    EXPECT_EQ(I2C_FAULT_NO_ACK, sc.faults[0].kind);
    EXPECT_EQ(I2C_FAULT_DATA_NO_ACK, sc.faults[1].kind);
    // The two numbers after the address are the start and end of the fault in milliseconds.
    EXPECT_EQ(100u, sc.faults[1].fromMs);
    EXPECT_EQ(200u, sc.faults[1].toMs);
    ASSERT_EQ(1u, sc.streamFaults.size());
    EXPECT_EQ(1, sc.streamFaults[0].pin);
    EXPECT_EQ(1500u, sc.streamFaults[0].afterMs);
    // The cast is needed because HRESULT is signed while the literal 0x80070070 is unsigned.
    EXPECT_EQ((HRESULT)0x80070070, sc.streamFaults[0].result);
    EXPECT_EQ(0x5A, sc.eeprom[0]);
    EXPECT_EQ(0x42, sc.eeprom[44]); // the crystal says so
    EXPECT_EQ(0x71, sc.eeprom[46]); // explicit bytes win
}

TEST(ScenarioFileRead, BadValuesKeepDefaultsAndSayWhy)
{
    // Every key line here is faulty except Station2's Frequency, which keeps that station alive so
    // that its other defaults can be read. Key=100,256 has a code too big for a byte, NoAck=0x42,1
    // a start time without an end, and the last StreamError a result of 5, which is not a failure
    // code as an HRESULT.
    ScenarioFile file(
        "[Card]\r\nTuner=SECAM\r\nRemoteI2C=0x1FF\r\nAudioProcessor=yes\r\nBridgeRevision=7\r\n"
        "BusLog=..\\..\\windows\\system32\\evil.dll\r\nPlaybackWav=C:\\boot.ini\r\n"
        "[Station1]\r\nFrequency=abc\r\n"
        "[Station2]\r\nFrequency=61.25\r\nTone=-5\r\nLines=600\r\nColour=#12\r\nPicture=snow\r\n"
        "[Remote]\r\nKey=abc\r\nKey=100,256\r\nPress=100,1\r\nKey=100\r\n"
        "[Faults]\r\nNoAck=0x300\r\nStuck=0x42\r\nNoAck=0x42,1\r\nStreamError=8,1,0x80004005\r\n"
        "StreamError=1,100,5\r\n"
        "[Eeprom]\r\n300=1\r\nxyz\r\n");
    CARD_SCENARIO sc;
    ASSERT_TRUE(ScenarioLoad(file.c_str(), &sc));
    EXPECT_EQ(CARD_TUNER_NTSC, sc.tuner);
    EXPECT_EQ(0x30, sc.remoteAddress);
    EXPECT_TRUE(sc.audioProcessor);
    // Both paths name a folder, unlike the bare names accepted elsewhere, and are dropped entirely
    // instead of being cut down to the file name.
    EXPECT_TRUE(sc.busLogPath.empty());
    EXPECT_TRUE(sc.playbackWavPath.empty());
    // Station1 is left out because its frequency cannot be read, so Station2 moves up to index 0.
    ASSERT_EQ(1u, sc.stations.size());
    EXPECT_EQ(61250000u, sc.stations[0].frequencyHz);
    EXPECT_EQ(1000u, sc.stations[0].source.toneHz);
    EXPECT_EQ(525, sc.stations[0].source.lines);
    EXPECT_EQ(RGB(255, 255, 255), sc.stations[0].source.colour);
    EXPECT_EQ(CARD_PICTURE_BARS, sc.stations[0].source.picture);
    EXPECT_TRUE(sc.keys.empty());
    EXPECT_TRUE(sc.faults.empty());
    EXPECT_TRUE(HasProblem(sc, "[Card] Tuner=SECAM"));
    EXPECT_TRUE(HasProblem(sc, "[Card] BridgeRevision=7"));
    EXPECT_EQ(1, sc.bridgeRevision);
    EXPECT_TRUE(HasProblem(sc, "[Card] BusLog="));
    EXPECT_TRUE(HasProblem(sc, "[Card] PlaybackWav="));
    EXPECT_TRUE(HasProblem(sc, "[Station1] Frequency=abc"));
    EXPECT_TRUE(HasProblem(sc, "[Station2] Tone=-5"));
    EXPECT_TRUE(HasProblem(sc, "[Station2] Lines"));
    EXPECT_TRUE(HasProblem(sc, "[Remote] Press=100,1"));
    EXPECT_TRUE(HasProblem(sc, "[Faults] Stuck=0x42"));
    EXPECT_TRUE(HasProblem(sc, "[Eeprom] 300=1"));
    EXPECT_TRUE(HasProblem(sc, "[Faults] StreamError=8,1"));
    EXPECT_TRUE(HasProblem(sc, "[Faults] StreamError=1,100,5"));
    EXPECT_TRUE(sc.streamFaults.empty());
    // One problem for each bad line: 6 in [Card], 1 in [Station1], 4 in [Station2], 4 in [Remote],
    // 5 in [Faults] and 2 in [Eeprom]. A line added to the file above changes this sum.
    EXPECT_EQ(22u, sc.problems.size());
}

TEST(ScenarioFileRead, VideoDecoderAndEncoderVariants)
{
    // Byte 46 follows from the decoder and the tuner together: 0x21 and 0x71 differ by decoder,
    // 0x71 and 0x70 by tuner. In the last row both chip names are unknown, so both defaults return
    // and both lines are reported.
    struct {
        const char* text;
        CARD_DECODER decoder;
        CARD_ENCODER encoder;
        BYTE board; // EEPROM byte 46
        BYTE encoderAddress;
        const char* decoderName;
        bool problem;
    } cases[] = {
        {"", CARD_DECODER_SAA7114, CARD_ENCODER_BT860, 0x21, 0x8A, "SAA7114 video decoder", false},
        {"VideoDecoder=SAA7118\r\nVideoEncoder=SAA7121\r\n", CARD_DECODER_SAA7118, CARD_ENCODER_SAA7121, 0x71,
         0x8C, "SAA7118 video decoder", false},
        {"Tuner=PAL\r\nVideoDecoder=saa7118\r\n", CARD_DECODER_SAA7118, CARD_ENCODER_BT860, 0x70, 0x8A,
         "SAA7118 video decoder", false},
        {"VideoDecoder=SAA7113\r\nVideoEncoder=Bt868\r\n", CARD_DECODER_SAA7114, CARD_ENCODER_BT860, 0x21, 0x8A,
         "SAA7114 video decoder", true},
    };
    for (auto& c : cases) {
        ScenarioFile file(std::string("[Card]\r\n") + c.text);
        CARD_SCENARIO sc;
        ASSERT_TRUE(ScenarioLoad(file.c_str(), &sc));
        EXPECT_EQ(c.decoder, sc.videoDecoder) << c.text;
        EXPECT_EQ(c.encoder, sc.videoEncoder) << c.text;
        EXPECT_EQ(c.board, sc.eeprom[46]) << c.text;
        // Comparing with the flag also proves that the good rows report nothing.
        EXPECT_EQ(c.problem, HasProblem(sc, "[Card] VideoDecoder=SAA7113")) << c.text;
        EXPECT_EQ(c.problem, HasProblem(sc, "[Card] VideoEncoder=Bt868")) << c.text;
        // The card is given the clock's address, so the clock is declared first and the card
        // released before the pass ends.
        CardManualClock clock(false);
        CardModel* card = nullptr;
        ASSERT_EQ(S_OK, CardModel::Create(sc, &clock, &card));
        EXPECT_STREQ(c.decoderName, card->Decoder().Name());
        EXPECT_TRUE(card->Fitted(0x42));
        EXPECT_EQ(c.encoderAddress, card->VideoEncoder().Address());
        EXPECT_TRUE(card->Fitted(c.encoderAddress)) << c.text;
        // Flipping bits 0x06 turns 0x8A into 0x8C and back, so this asks for the address of the
        // encoder that was not chosen.
        EXPECT_FALSE(card->Fitted(c.encoderAddress ^ 0x06)) << "one encoder only: " << c.text;
        card->Release();
    }
}

TEST(ScenarioFileRead, DeviceChoosesDirectOrDriver)
{
    // Case and surrounding blanks are ignored, and an unknown word falls back to direct with a
    // problem noted.
    struct {
        const char* text;
        CARD_DEVICE device;
        bool problem;
    } cases[] = {
        {"", CARD_DEVICE_DIRECT, false},
        {"Device=driver\r\n", CARD_DEVICE_DRIVER, false},
        {"Device= Driver \r\n", CARD_DEVICE_DRIVER, false},
        {"Device=direct\r\n", CARD_DEVICE_DIRECT, false},
        {"Device=kernel\r\n", CARD_DEVICE_DIRECT, true},
    };
    for (auto& c : cases) {
        ScenarioFile file(std::string("[Card]\r\n") + c.text);
        CARD_SCENARIO sc;
        ASSERT_TRUE(ScenarioLoad(file.c_str(), &sc));
        EXPECT_EQ(c.device, sc.device) << c.text;
        EXPECT_EQ(c.problem, HasProblem(sc, "[Card] Device=kernel")) << c.text;
    }
}

TEST(ScenarioFileRead, BuiltInStationsCanBeSwitchedOff)
{
    ScenarioFile file("[Card]\r\nBuiltInStations=0\r\n");
    CARD_SCENARIO sc;
    ASSERT_TRUE(ScenarioLoad(file.c_str(), &sc));
    EXPECT_TRUE(sc.stations.empty());
    // An empty station list asked for this way is a valid setup, not a problem.
    EXPECT_TRUE(sc.problems.empty());
}

TEST(ScenarioFileRead, HostileFilesNeverBreakTheReader)
{
    // Binary noise with zero bytes, one enormous line, thousands of stations and keys.
    std::string noise;
    unsigned seed = 12345;
    for (int i = 0; i < 200000; i++) {
        // The fixed seed gives the same noise on every run, and unsigned arithmetic wraps without
        // undefined behaviour. The byte is taken from bit 16 upwards because the low bits of such
        // a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        noise += (char)(seed >> 16);
    }
    std::string longLine = "[Station1]\r\nFrequency=55.25\r\nName=" + std::string(100000, 'x') + "\r\n";
    std::string many;
    // The frequencies run from 50 to 349 MHz, all inside the accepted range, so stations are lost
    // to the count limit alone.
    for (int i = 0; i < 300; i++)
        many += "[Station" + std::to_string(i) + "]\r\nFrequency=" + std::to_string(50 + i) + "\r\n";
    many += "[Remote]\r\n";
    for (int i = 0; i < 3000; i++)
        many += "Key=" + std::to_string(i) + ",1\r\n";
    for (const std::string* bytes : {&noise, &longLine, &many}) {
        ScenarioFile file(*bytes);
        CARD_SCENARIO sc;
        // Loading must succeed whatever the bytes are; the limits below then hold for stations,
        // keys and even the problems list, which noise could otherwise swell without end.
        EXPECT_TRUE(ScenarioLoad(file.c_str(), &sc));
        EXPECT_LE(sc.stations.size(), (size_t)CARD_MAX_STATIONS);
        EXPECT_LE(sc.keys.size(), (size_t)CARD_MAX_KEYS);
        EXPECT_LE(sc.problems.size(), 100u);
        // The 100,000-letter name has to be cut so that its closing zero still fits the fixed
        // array.
        for (const CARD_STATION& st : sc.stations)
            EXPECT_LT(strlen(st.source.name), sizeof(st.source.name));
    }
    ScenarioFile file(many);
    CARD_SCENARIO sc;
    ScenarioLoad(file.c_str(), &sc);
    // The loop only asked for no more than the limit; this asks that the list is filled right up
    // to it and that the surplus is reported.
    EXPECT_EQ((size_t)CARD_MAX_STATIONS, sc.stations.size());
    EXPECT_TRUE(HasProblem(sc, "too many stations"));
}

} // namespace
