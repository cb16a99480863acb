/*
 * Checks what one call of TVCFG_SetCountry leaves behind by reading the settings file, the FM file
 * and the registry afterwards. The driver tests take instance numbers with Free, create keys with
 * Make, seed values in them and then call the function, whose result is the number of instances
 * with a changed audio country code. Instances may already exist under HKEY_LOCAL_MACHINE, so the
 * fixture uses unoccupied numbers only and drops its keys before the base class tears down.
 */
#include "core/tvcountry.h"
#include "core/tvstate.h"

#include "tunerhw_testenv.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;
using namespace tunerhw_test;

namespace {

const char* const kNtClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}";
const char* const k9xClass = "System\\CurrentControlSet\\Services\\Class\\MEDIA";

// Instance subkeys are named with at least four digits, so number 7 under a class key becomes
// "\0007". The numbers 0 to 63 that Free hands out fit the small buffer with room to spare.
std::string Instance(const char* classKey, int i)
{
    char n[8];
    snprintf(n, sizeof(n), "%04d", i);
    return std::string(classKey) + "\\" + n;
}

DWORD Dword(const std::string& path, const char* name)
{
    // The result of the read is not checked. A value that cannot be read shows up as this filler,
    // which no test writes, so a comparison fails visibly, and a test can also expect the filler
    // to prove that a value is absent.
    DWORD v = 0xA5A5A5A5;
    RegGetDword(HKEY_LOCAL_MACHINE, path, name, &v);
    return v;
}

// Capture-driver instance keys made for one test, on instance numbers that are free in both class keys.
class DriverInstances : public TunerWorld {
protected:
    // The n-th free instance number (0-based) of the 64 the library looks at.
    int Free(int n)
    {
        // A number counts as free only when neither class key has it, because one test later
        // creates the same numbers under the second key too.
        for (int i = 0; i < 64; i++) {
            if (RegKeyExists(HKEY_LOCAL_MACHINE, Instance(kNtClass, i)) ||
                RegKeyExists(HKEY_LOCAL_MACHINE, Instance(k9xClass, i)))
                continue;
            // The countdown passes over n free numbers before it returns one: if 0 and 2 are
            // taken, Free(0) gives 1 and Free(1) gives 3.
            if (n-- == 0)
                return i;
        }
        // ADD_FAILURE records the failure without leaving the test, so a number within the range
        // still has to be returned.
        ADD_FAILURE() << "no free instance number";
        return 63;
    }
    // An instance key (and its DriverData key when asked), removed after the test.
    std::string Make(const char* classKey, int i, bool driverData)
    {
        // With driverData set, the scratch path reaches down to the DriverData subkey, yet the
        // caller gets the instance path back and appends "\\DriverData" itself.
        std::string path = Instance(classKey, i) + (driverData ? "\\DriverData" : "");
        keys_.push_back(std::make_unique<ScratchRegPath>(HKEY_LOCAL_MACHINE, path));
        return Instance(classKey, i);
    }
    void TearDown() override
    {
        // Keys go in reverse order of creation, and before the base class teardown, so that they
        // are gone while the rest of the test world still stands.
        while (!keys_.empty())
            keys_.pop_back();
        TunerWorld::TearDown();
    }

    // Owns the scratch keys. They are held by pointer, so growth of the vector does not move or
    // destroy a key object in the middle of a test.
    std::vector<std::unique_ptr<ScratchRegPath>> keys_;
};

using SetCountryTest = DriverInstances;

} // namespace

TEST_F(SetCountryTest, WritesTheCountryFormatAndSoundSystemEverywhere)
{
    // Both bands start with a stored frequency, so the "0" expected below can only come from the
    // call.
    WriteFileBytes(settings_.path(),
                   "[AirFreq]\r\n001=61.25 ; 0990 8EA0\r\n[CableFreq]\r\n001=61.25 ; 0990 8EA0\r\n");
    tvFormat = 1;
    // The result is a count of changed driver instances, not a status: 0 means that no instance
    // had its audio country code changed.
    EXPECT_EQ(0, TVCFG_SetCountry("Germany"));
    EXPECT_EQ("8800", IniGet("FM", "Base", fm_.path()));
    EXPECT_EQ("0", IniGet("FM", "Mode", fm_.path()));
    EXPECT_EQ("Germany", IniGet("Country", "Country", settings_.path()));
    EXPECT_EQ("0x20", IniGet("Country", "TvFormat", settings_.path()));
    // The same format goes out in two notations: 0x20 under [Country] and decimal 32 here.
    EXPECT_EQ("32", IniGet("TV", "System", settings_.path()));
    EXPECT_EQ("38", IniGet("Country", "TVAudio", settings_.path()));
    EXPECT_EQ("0", IniGet("AirFreq", "001", settings_.path())) << "the next settings load rebuilds the band";
    EXPECT_EQ("0", IniGet("CableFreq", "001", settings_.path()));
    EXPECT_EQ("Germany", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvCountry"));
    EXPECT_EQ("Germany", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "tvCountry"));
    EXPECT_EQ(32u, Dword("Software\\Morvane\\BTTV", "tvFormat"));
    EXPECT_EQ(32u, Dword("Software\\Morvane\\TV1", "tvFormat"));
    EXPECT_EQ(38u, Dword("Software\\Morvane\\TVAudio", "AudioMode"));
    EXPECT_EQ(1, tvFormat) << "the library's own format changes only at its next settings load";
}

TEST_F(SetCountryTest, JapanSetsTheFmBandAndCaseMattersOnlyThere)
{
    // Two separate comparisons are at work. The FM one ignores case but wants the whole text, so
    // "japan" gets 7000 and "Japan (cable)" gets 8800. The format lookup minds case but accepts
    // the longer text, so "japan" ends at -1, written as 0xffffffff, while "Japan (cable)" still
    // gets 0x02.
    struct {
        const char* country;
        const char* base;
        const char* mode;
        const char* tvFormatText;
        DWORD audio;
    } cases[] = {
        {"japan", "7000", "3", "0xffffffff", 0}, // no country name matches "japan"
        {"NTSC-J", "7000", "3", "0xffffffff", 0},  {"Japan", "7000", "3", "0x02", 2},
        {"Japan (cable)", "8800", "0", "0x02", 2}, {"Korea,South", "8800", "0", "0x01", 36},
        {"China Beijing", "8800", "0", "0x2a", 0},
    };
    // The files are not reset between rows, so each call has to overwrite the previous one: "Japan
    // (cable)" must bring the FM values back from 7000 and 3 to 8800 and 0.
    for (auto& c : cases) {
        EXPECT_EQ(0, TVCFG_SetCountry(c.country)) << c.country;
        EXPECT_EQ(c.base, IniGet("FM", "Base", fm_.path())) << c.country;
        EXPECT_EQ(c.mode, IniGet("FM", "Mode", fm_.path())) << c.country;
        EXPECT_EQ(c.country, IniGet("Country", "Country", settings_.path()));
        EXPECT_EQ(c.tvFormatText, IniGet("Country", "TvFormat", settings_.path())) << c.country;
        EXPECT_EQ(c.audio, TVCFG_GetAudioMode()) << c.country;
    }
}

TEST_F(SetCountryTest, ACountryTextEndsAtItsFirstLineBreak)
{
    // Written out whole, this text would add a [TV] section and a key of its own to the settings
    // file. Cut at the line break, "France" remains and still finds its format, 0x10.
    EXPECT_EQ(0, TVCFG_SetCountry("France\r\n[TV]\r\nEnableFreeScan=1"));
    EXPECT_EQ("France", IniGet("Country", "Country", settings_.path()));
    EXPECT_EQ("<missing>", IniGet("TV", "EnableFreeScan", settings_.path()));
    EXPECT_EQ("France", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvCountry"));
    EXPECT_EQ("0x10", IniGet("Country", "TvFormat", settings_.path()));

    // A null country is taken as an empty one. It replaces the "France" stored before instead of
    // leaving it in place.
    EXPECT_EQ(0, TVCFG_SetCountry(nullptr));
    EXPECT_EQ("", IniGet("Country", "Country", settings_.path()));
    EXPECT_EQ("0x01", IniGet("Country", "TvFormat", settings_.path())) << "an empty country reads as NTSC-M";
}

TEST_F(SetCountryTest, CountsInstancesWhoseAudioCountryCodeChanged)
{
    // All numbers are taken before the first key is made. A key made in between would occupy its
    // number, and the next Free call would count from a different set.
    const int a = Free(0), b = Free(1), same = Free(2), other = Free(3);
    const std::string ia = Make(kNtClass, a, true);
    const std::string ib = Make(kNtClass, b, true);
    const std::string isame = Make(kNtClass, same, true);
    const std::string iother = Make(kNtClass, other, true);
    // Four starting points: a different number, a different code stored as text, the code Germany
    // already uses, and no code at all. Only the first two count as changed, which gives the 2
    // expected below.
    RegSetDword(HKEY_LOCAL_MACHINE, ia + "\\DriverData", "WWAudioCountryCode", 1);
    RegSetString(HKEY_LOCAL_MACHINE, ib + "\\DriverData", "WWAudioCountryCode", "1");
    RegSetDword(HKEY_LOCAL_MACHINE, isame + "\\DriverData", "WWAudioCountryCode", 49);
    RegSetDword(HKEY_LOCAL_MACHINE, iother + "\\DriverData", "SomethingElse", 7);

    EXPECT_EQ(2, TVCFG_SetCountry("Germany"));
    // The unchanged instance is checked as well: its settings are written even though it adds
    // nothing to the count.
    for (const std::string& i : {ia, ib, isame}) {
        const std::string dd = i + "\\DriverData";
        EXPECT_EQ(49u, Dword(dd, "WWAudioCountryCode")) << i;
        EXPECT_EQ(1u, Dword(dd, "ColorKillEnable")) << i;
        EXPECT_EQ(16u, Dword(dd, "VideoStandard")) << i;
        EXPECT_EQ(0u, Dword(dd, "Pll27")) << i;
        EXPECT_EQ(38u, Dword(dd, "OddDelay")) << i;
        EXPECT_EQ(38u, Dword(dd, "EvenDelay")) << i;
        EXPECT_EQ(576u, Dword(dd, "OddActive")) << i;
        EXPECT_EQ(576u, Dword(dd, "EvenActive")) << i;
    }
    EXPECT_EQ(0xA5A5A5A5u, Dword(iother + "\\DriverData", "VideoStandard")) << "not a driver this concerns";
    EXPECT_EQ(7u, Dword(iother + "\\DriverData", "SomethingElse"));

    EXPECT_EQ(0, TVCFG_SetCountry("Austria")) << "same audio country code, nothing changed";

    // The same two instances under the Windows 9x key as well: four changes.
    const std::string ja = Make(k9xClass, a, true);
    const std::string jb = Make(k9xClass, b, true);
    // Four instances start at 44 and the third at 86, the code of the next country, so the
    // expected count separates changed instances from merely visited ones.
    RegSetDword(HKEY_LOCAL_MACHINE, ja + "\\DriverData", "WWAudioCountryCode", 44);
    RegSetDword(HKEY_LOCAL_MACHINE, jb + "\\DriverData", "WWAudioCountryCode", 44);
    RegSetDword(HKEY_LOCAL_MACHINE, ia + "\\DriverData", "WWAudioCountryCode", 44);
    RegSetDword(HKEY_LOCAL_MACHINE, ib + "\\DriverData", "WWAudioCountryCode", 44);
    RegSetDword(HKEY_LOCAL_MACHINE, isame + "\\DriverData", "WWAudioCountryCode", 86);
    EXPECT_EQ(4, TVCFG_SetCountry("Hungary")) << "two instances under both keys; the third already had 86";
    EXPECT_EQ(32u, Dword(ja + "\\DriverData", "VideoStandard"));
}

TEST_F(SetCountryTest, DriverDataRowsByCountryAndTheConexantTunerType)
{
    const int cap = Free(0), cx = Free(1), notCx = Free(2);
    const std::string icap = Make(kNtClass, cap, true);
    const std::string icx = Make(k9xClass, cx, false);
    const std::string inot = Make(kNtClass, notCx, false);
    // The presence of the value marks an instance as one to update, so even 0 will do. Without it,
    // the instance would be left alone like the one holding only SomethingElse in the test above.
    RegSetDword(HKEY_LOCAL_MACHINE, icap + "\\DriverData", "WWAudioCountryCode", 0);
    // This instance has no DriverData key, so finding TunerType there later shows that the call
    // created it. The next instance's longer driver name, with ".OLD" at the end, must not match.
    RegSetString(HKEY_LOCAL_MACHINE, icx, "NTMPDriver", "cx88tune.SYS");
    RegSetString(HKEY_LOCAL_MACHINE, inot, "NTMPDriver", "CX88TUNE.SYS.OLD");

    struct {
        const char* country;
        // A delay of 28 goes with 480 active and 38 with 576. The tuner type is chosen apart from
        // the other columns: Germany and Australia agree in all of them but get 2 and 6. The
        // unmatched "japan" falls back to the values of the United States, except for its tuner
        // type 6.
        DWORD code, colorKill, standard, delay, active, tunerType;
    } cases[] = {
        {"Brazil", 1, 1, 512, 28, 480, 1},
        {"United States", 1, 1, 1, 28, 480, 1},
        {"Japan", 81, 0, 2, 28, 480, 1},
        {"United Kingdom", 44, 1, 256, 38, 576, 3},
        {"China GuangZhou", 44, 1, 256, 38, 576, 3},
        {"Greece", 49, 1, 4096, 38, 576, 7},
        {"Germany", 49, 1, 16, 38, 576, 2},
        {"Australia", 49, 1, 16, 38, 576, 6},
        {"Russia", 86, 1, 8192, 38, 576, 7},
        {"Poland", 86, 1, 32, 38, 576, 6},
        {"France", 33, 1, 16384, 38, 576, 7},
        {"Argentina", 54, 1, 1024, 38, 576, 1},
        {"Uruguay", 54, 1, 1024, 38, 576, 1},
        {"japan", 1, 1, 1, 28, 480, 6},
    };
    // The result is ignored because it depends on the row before: Brazil changes the code from 0
    // to 1, and the United States then finds 1 already there.
    for (auto& c : cases) {
        TVCFG_SetCountry(c.country);
        const std::string dd = icap + "\\DriverData";
        EXPECT_EQ(c.code, Dword(dd, "WWAudioCountryCode")) << c.country;
        EXPECT_EQ(c.colorKill, Dword(dd, "ColorKillEnable")) << c.country;
        EXPECT_EQ(c.standard, Dword(dd, "VideoStandard")) << c.country;
        EXPECT_EQ(c.delay, Dword(dd, "OddDelay")) << c.country;
        EXPECT_EQ(c.delay, Dword(dd, "EvenDelay")) << c.country;
        EXPECT_EQ(c.active, Dword(dd, "OddActive")) << c.country;
        EXPECT_EQ(c.active, Dword(dd, "EvenActive")) << c.country;
        EXPECT_EQ(c.tunerType, Dword(icx + "\\DriverData", "TunerType")) << c.country;
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, inot + "\\DriverData")) << c.country;
    }
}
