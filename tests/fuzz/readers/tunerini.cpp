// The TV hardware library's settings load: the tuner keys, the country and the user channel table of
// MVNTVDIV.INI with its per-channel format overrides, as number and text readers of INI values; then every
// channel of both bands through the divider computation. The input serves as both MVNTVFM.INI and
// MVNTVDIV.INI (their sections are apart, except the frequency sections the library rewrites).
#include "fuzz.h"

#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "core/tvtuner.h"
#include "tunerhw/tvlib.h"

#include <math.h>
#include <string.h>

namespace
{

const char kSettings[] =
    "[Country]\r\nCountry=United States\r\n[Pixel]\r\nVideo System=NTSC\r\n"
    "[TV]\r\nBrand=2\r\nSystem=1\r\nDebug=1\r\nFast=0\r\nDualBand2CH=30\r\nEnableFreeScan=0\r\nLockFlag=0\r\n"
    "[User Table]\r\nEnable=1\r\n"
    "[AirFreq]\r\n002=55.25\r\n003=61.25\r\n004=67.25\r\n005=77.25\r\n014=471.25\r\n069=801.25\r\n"
    "[CableFreq]\r\n001=73.25\r\n002=55.25 ; 0479 8EA0\r\n099=  115.25\r\n125=805.25\r\n"
    "[AirFormat]\r\n005=00000000, 10\r\n[CableFormat]\r\n099=0000ABCD, 2F\r\n";

void Seeds(std::vector<FuzzBytes>* out)
{
    out->push_back(FuzzBytes(kSettings, kSettings + sizeof(kSettings) - 1));
    std::string pal = kSettings;
    pal.replace(pal.find("United States"), 13, "Germany");
    pal.replace(pal.find("EnableFreeScan=0"), 16, "EnableFreeScan=1");
    out->push_back(FuzzBytes(pal.begin(), pal.end()));
    std::string secam = kSettings;
    secam.replace(secam.find("United States"), 13, "France");
    secam.replace(secam.find("Enable=1"), 8, "Enable=0");
    out->push_back(FuzzBytes(secam.begin(), secam.end()));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[TV]\r\n"), FUZZ_TOKEN("[Country]\r\nCountry="), FUZZ_TOKEN("[AirFreq]\r\n"),
    FUZZ_TOKEN("[CableFreq]\r\n"), FUZZ_TOKEN("[AirFormat]\r\n"), FUZZ_TOKEN("[User Table]\r\nEnable=1\r\n"),
    FUZZ_TOKEN("Brand="), FUZZ_TOKEN("DualBand2CH="), FUZZ_TOKEN("EnableFreeScan=-1"), FUZZ_TOKEN("001="),
    FUZZ_TOKEN("125="), FUZZ_TOKEN("FFFFFFFF, FF"), FUZZ_TOKEN("4095.9375"), FUZZ_TOKEN("1e308"),
    FUZZ_TOKEN("(SECAM-L)"), FUZZ_TOKEN("(PAL-I)"), FUZZ_TOKEN("(NTSC-M) HRC"), {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(TV_INI_SETTINGS, data, size);
    FuzzIniServe(TV_INI_USERDIV, data, size);
    TunerStateReset();
    TunerSettingsLoad();
    for (int cable = 0; cable < 2; cable++) {
        int count = 0;
        const double* table = TunerGetChTable(tvFormat, cable, &count);
        FUZZ_CHECK(table && (count == TV_AIR_CHANNELS || count == TV_CABLE_CHANNELS), "a table of %d channels",
                   count);
        for (int ch = 0; table && ch <= count + 1; ch++) {
            uint16_t divider = 0, band = 0;
            int ok = TunerDiv(tvFormat, tvSettings.brand, ch, cable, &divider, &band);
            FUZZ_CHECK(!ok || (divider != 0 && ch >= 1 && ch <= count && isfinite(wdmChannelFreq) &&
                               wdmChannelFreq > 0.0),
                       "channel %d of band %d gives divider %u from %g MHz", ch, cable, divider, wdmChannelFreq);
        }
    }
    TunerUserTableClear();
}

const FuzzReader kReader = {
    "tunerini", "the tuner library's INI number readers and user channel table (libs/tunerhw/core)", Seeds,
    kTokens, 32 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
