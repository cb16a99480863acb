// The simulated card's scenario file QLCARD.INI: loaded over the built-in scenario, then the pictures of its
// inputs and first stations drawn as the card shows them.
#include "fuzz.h"

#include "card/cardpicture.h"
#include "card/scenario.h"

#include <string.h>

namespace
{

// Run serves the input under this path and hands the same string to ScenarioLoad, so both must
// keep using this one spelling.
char g_path[MAX_PATH];
char g_windows[MAX_PATH];

bool SetUp()
{
    // The loader asks whether the file exists; its text comes from memory.
    GetFullPathNameA("QLCARD.INI", sizeof(g_path), g_path, nullptr);
    GetWindowsDirectoryA(g_windows, sizeof(g_windows));
    return FuzzWriteFile("QLCARD.INI", "", 0);
}

const char kExample[] =
    "[Card]\r\nTuner=NTSC\r\nAudioProcessor=1\r\nSoundDecoder=1\r\nCrystal48k=1\r\nRemoteI2C=0x30\r\n"
    "GpioInputs=0x0\r\nBuiltInStations=1\r\nBusLog=QLCARD.LOG\r\nPlaybackWav=PLAYBACK.WAV\r\n"
    "[Station1]\r\nFrequency=55.25\r\nName=QL-2 Bars\r\nPicture=bars\r\nColour=#0000FF\r\nTone=1000\r\n"
    "Sound=stereo\r\nLines=525\r\n"
    "[Station2]\r\nFrequency=175.250000\r\nName=Checker\r\nPicture=checker\r\nColour=red\r\nSound=dual\r\n"
    "[Composite]\r\nConnected=1\r\nName=Camera\r\nPicture=ramp\r\n[SVideo]\r\nPicture=solid\r\nColour=grey\r\n"
    "[Remote]\r\nKey=5000,0x12\r\nKey=100,7\r\n"
    "[Faults]\r\nNoAck=0xB0\r\nDataNoAck=0x42,100,200\r\n"
    "[Eeprom]\r\n46=0x71\r\n0=255\r\n";

void Seeds(std::vector<FuzzBytes>* out)
{
    out->push_back(FuzzBytes(kExample, kExample + sizeof(kExample) - 1));
    std::string pal = kExample;
    // 10 and 17 are the lengths of the searched texts, and kExample must keep both: find would
    // otherwise return npos and replace would throw std::out_of_range.
    pal.replace(pal.find("Tuner=NTSC"), 10, "Tuner=PAL");
    pal.replace(pal.find("BuiltInStations=1"), 17, "BuiltInStations=0");
    out->push_back(FuzzBytes(pal.begin(), pal.end()));
}

// The null entry ends the list, as the table is handed over without a count. Two tokens sit at the
// edges of the range Run checks: 999.999999 MHz is 1 Hz under the upper bound, 40.0000001 MHz a
// tenth of a hertz over the lower one.
const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[Station"), FUZZ_TOKEN("Frequency="), FUZZ_TOKEN("Name="), FUZZ_TOKEN("Picture="),
    FUZZ_TOKEN("Colour=#"), FUZZ_TOKEN("Tone="), FUZZ_TOKEN("Lines=625"), FUZZ_TOKEN("Key="),
    FUZZ_TOKEN("DataNoAck="), FUZZ_TOKEN("NoAck="), FUZZ_TOKEN("StreamError=1,"), FUZZ_TOKEN("BusLog="),
    FUZZ_TOKEN("[Eeprom]\r\n"),
    FUZZ_TOKEN("PlaybackWav=..\\"),
    FUZZ_TOKEN("[Remote]\r\n"), FUZZ_TOKEN("[Faults]\r\n"), FUZZ_TOKEN("[Composite]\r\n"), FUZZ_TOKEN("0x"),
    FUZZ_TOKEN("999.999999"), FUZZ_TOKEN("40.0000001"), FUZZ_TOKEN("magenta"), {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(g_path, data, size);
    CARD_SCENARIO sc;
    // No input may make the load fail: even an empty or garbled text has to yield a scenario that
    // passes the checks below.
    FUZZ_CHECK(ScenarioLoad(g_path, &sc), "the scenario file was not read");
    FUZZ_CHECK(sc.stations.size() <= CARD_MAX_STATIONS && sc.keys.size() <= CARD_MAX_KEYS &&
                   sc.faults.size() <= CARD_MAX_FAULTS,
               "%u stations, %u keys, %u faults", (unsigned)sc.stations.size(), (unsigned)sc.keys.size(),
               (unsigned)sc.faults.size());
    // Equal times pass, and a list of no or one key skips the loop. The example text gives
    // Key=5000 before Key=100, so file order alone would not satisfy this.
    for (size_t i = 1; i < sc.keys.size(); i++)
        FUZZ_CHECK(sc.keys[i - 1].atMs <= sc.keys[i].atMs, "the remote keys are out of time order");
    for (const CARD_STATION& st : sc.stations)
        FUZZ_CHECK(st.frequencyHz >= 40000000 && st.frequencyHz <= 1000000000 && st.source.name[47] == 0 &&
                       (st.source.lines == 525 || st.source.lines == 625),
                   "a station at %lu Hz with %d lines", st.frequencyHz, st.source.lines);
    // The files the card writes are plain names in the Windows folder, whatever the text asked for.
    for (const std::string* path : {&sc.busLogPath, &sc.playbackWavPath}) {
        if (path->empty())
            continue;
        const size_t slash = path->rfind('\\');
        // Without a backslash, slash is npos and npos + 1 wraps to 0: name is then the whole path,
        // and the check below fails on its first term instead of substr throwing.
        const std::string name = path->substr(slash + 1);
        // The split is at the last backslash, so a deeper folder fails too: C:\WINDOWS\..\x leaves
        // C:\WINDOWS\.. as the folder, which differs from g_windows.
        FUZZ_CHECK(slash != std::string::npos && lstrcmpiA(path->substr(0, slash).c_str(), g_windows) == 0 &&
                       !name.empty() && name.find_first_of("/:") == std::string::npos && name[0] != '.',
                   "the card writes %s", path->c_str());
    }
    // What the card shows of its inputs and first two stations.
    std::vector<BYTE> rgb(32 * 24 * 3);
    // 32 x 24 pixels of 3 bytes fill the 2304-byte buffer exactly. The drawings share it, and its
    // content is not compared.
    PictureMaker::DrawSource(sc.composite, 32, 24, rgb.data());
    PictureMaker::DrawSource(sc.svideo, 32, 24, rgb.data());
    for (size_t i = 0; i < sc.stations.size() && i < 2; i++)
        PictureMaker::DrawSource(sc.stations[i].source, 32, 24, rgb.data());
}

const FuzzReader kReader = {
    "scenario", "the simulated card's scenario file QLCARD.INI (platform/card/model)", Seeds, kTokens, 32 * 1024,
    SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
