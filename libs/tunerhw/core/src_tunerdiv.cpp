#include "core/tvstate.h"
#include "core/tvtuner.h"

#include "core/tvuser.h"

#include "suite/ini.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// No television channel lies below this.
const double kUserLowestMHz = 40.0;

const char* BandSection(int cable)
{
    return cable ? "CableFreq" : "AirFreq";
}

void ChannelKey(int channel, char* key, size_t size)
{
    snprintf(key, size, "%03d", channel);
}

// A frequency stored as text; what does not start with a number reads as 0.
double IniReadMHz(const char* section, const char* key, const char* file)
{
    char text[64] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), file);
    return strtod(text, nullptr);
}

// MVNTVDIV.INI may give a channel its own format ("%08lX, %02X": an unused number, then the format code),
// for a station of a neighbouring country's standard. Only the band record follows it.
int FormatOverride(int format, int channel, int cable)
{
    char key[16];
    ChannelKey(channel, key, sizeof(key));
    char value[64] = "";
    GetPrivateProfileStringA(cable ? "CableFormat" : "AirFormat", key, "", value, sizeof(value),
                             TV_INI_USERDIV);
    if (!value[0])
        return format;
    unsigned long unused = 0;
    unsigned int own = 0;
    if (sscanf(value, "%8lX, %2X", &unused, &own) == 2 && own != 0)
        return (int)own;
    return format;
}

// The leading decimal number of a hand-edited frequency ("61.25", " 61.25 ; note"): blanks, a sign, digits and
// one decimal point. Hexadecimal, exponents, "inf" and "nan", which the C library's conversion would take,
// read only as far as their decimal beginning goes.
double LeadingDecimalMHz(const char* text)
{
    char number[32];
    size_t n = 0;
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+' || *text == '-')
        number[n++] = *text++;
    bool digits = false;
    bool point = false;
    for (; n + 1 < sizeof(number); text++) {
        if (*text >= '0' && *text <= '9') {
            digits = true;
        } else if (*text == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number[n++] = *text;
    }
    number[n] = 0;
    return digits ? strtod(number, nullptr) : 0.0;
}

} // namespace

uint16_t TunerDividerFor(double freqMHz, double ifMHz)
{
    if (!(freqMHz > 0.0))
        return 0;
    // The sum is rounded to a double before it is scaled: the x87 unit would otherwise keep extra bits and
    // truncate an oscillator frequency such as 224.60 + 38.90 MHz one step short.
    volatile double oscMHz = freqMHz + ifMHz;
    const double steps = oscMHz * 16.0;
    if (!(steps >= 0.0 && steps < 65536.0))
        return 0;
    return (uint16_t)steps;
}

uint16_t TunerBandWordFor(const TVIF* rec, double freqMHz, int alternate)
{
    const uint16_t* words = alternate ? rec->altBandWord : rec->bandWord;
    if (freqMHz < rec->splitLowMidMHz)
        return words[0];
    if (freqMHz < rec->splitMidHighMHz)
        return words[1];
    return words[2];
}

int TunerDiv(int format, int brand, int channel, int cable, uint16_t* divider, uint16_t* bandWord)
{
    cable = cable ? 1 : 0;
    if (divider)
        *divider = 0;
    if (bandWord)
        *bandWord = 0;
    int count = 0;
    const double* table = TunerGetChTable(format, cable, &count);
    format = FormatOverride(format, channel, cable);
    const TVIF* rec = TunerGetTVIF(format, brand);
    if (channel < 1 || channel > count)
        return 0;
    const double f = table[channel];
    if (f == 0.0)
        return 0;
    const uint16_t d = TunerDividerFor(f, rec->ifMHz);
    if (d == 0)
        return 0;
    wdmChannelFreq = f;

    // SECAM-L tuners switch to their L' band words from channel DualBand2CH on.
    const int alternate = !tvSettings.userTable && format == 16 && rec->altBandWord[0] != 0 &&
                          channel >= tvSettings.dualBand2CH;
    const uint16_t b = TunerBandWordFor(rec, f, alternate);

    if (tvSettings.debug) {
        char key[16];
        ChannelKey(channel, key, sizeof(key));
        char line[160];
        snprintf(line, sizeof(line), "F%02X, T%02X[%d], CH%3d, %04X, %04X, Freq %6.2fMHz, PC %5.2fMHz",
                 format, brand, cable, channel, d, b, f, rec->ifMHz);
        WritePrivateProfileStringA("TunerDiv", key, line, TV_INI_TUNERDBG);
    }
    if (divider)
        *divider = d;
    if (bandWord)
        *bandWord = b;
    return 1;
}

uint16_t TunerDivChannel(int channel, int cable)
{
    uint16_t d = 0;
    uint16_t b = 0;
    if (!TunerDiv(tvFormat, tvSettings.brand, channel, cable, &d, &b))
        return 0;
    return d;
}

void TunerFreqLineFormat(char* line, size_t size, double freqMHz, uint16_t divider, uint16_t bandWord)
{
    snprintf(line, size, "%6.2f ; %04X %04X", freqMHz, divider, bandWord);
}

namespace
{

// .\MVTVFREQ.INI: the format's channel frequencies for service, one section per band, each written whole.
void DumpBand(int cable)
{
    int count = 0;
    const double* table = TunerGetChTable(tvFormat, cable, &count);
    // Lines "nnn=%6.2f ; ", each ended by a zero, and one more zero after the last.
    char section[TV_CABLE_CHANNELS * 48 + 1];
    size_t used = 0;
    for (int n = 1; n <= count; n++) {
        const int w = snprintf(section + used, sizeof(section) - used, "%03d=%6.2f ; ", n, table[n]);
        if (w < 0 || used + (size_t)w + 2 > sizeof(section))
            break;
        used += (size_t)w + 1;
    }
    section[used] = 0;
    WritePrivateProfileSectionA(BandSection(cable), section, TV_INI_FREQDUMP);
}

// MVNTVFM.INI [AirFreq]/[CableFreq]: frequency, divider and band word per channel, the values the channel
// setting reads. FreeScan results (a first channel above 40 MHz while FreeScan is on) are kept, and with
// EnableFreeScan -1 the sections are not touched at all.
void RewriteBand(int cable)
{
    const char* section = BandSection(cable);
    const double first = IniReadMHz(section, "001", TV_INI_SETTINGS);
    if (tvSettings.enableFreeScan == 1 && first > 40.0)
        return;
    if (tvSettings.enableFreeScan == -1)
        return;
    const int count = cable ? TV_CABLE_CHANNELS : TV_AIR_CHANNELS;
    for (int n = 1; n <= count; n++) {
        uint16_t d = 0;
        uint16_t b = 0;
        double f = 0.0;
        if (TunerDiv(tvFormat, tvSettings.brand, n, cable, &d, &b))
            f = wdmChannelFreq;
        char key[16];
        ChannelKey(n, key, sizeof(key));
        char value[64];
        TunerFreqLineFormat(value, sizeof(value), f, d, b);
        WritePrivateProfileStringA(section, key, value, TV_INI_SETTINGS);
    }
}

void LoadUserBand(int cable)
{
    const char* section = BandSection(cable);
    double* table = TunerUserTable(cable);
    const int count = cable ? TV_CABLE_CHANNELS : TV_AIR_CHANNELS;
    // A hand-edited frequency the tuner cannot receive is no channel: below 40 MHz no station is searched,
    // and outside the band record's range the divider would wrap or fall into another band.
    const TVIF* rec = TunerGetTVIF(tvFormat, tvSettings.brand);
    for (int n = 1; n <= count; n++) {
        char key[16];
        ChannelKey(n, key, sizeof(key));
        char text[64] = "";
        GetPrivateProfileStringA(section, key, "", text, sizeof(text), TV_INI_USERDIV);
        double f = LeadingDecimalMHz(text);
        if (!(f >= kUserLowestMHz && f >= rec->lowestMHz && f <= rec->highestMHz))
            f = 0.0;
        table[n] = f;
        char value[64];
        snprintf(value, sizeof(value), "%.2f", f);
        WritePrivateProfileStringA(section, key, value, TV_INI_TUNERDBG);
    }
}

} // namespace

void TunerSysInit()
{
    TVwdmLogWrite("TunerSysInit");
    DumpBand(0);
    DumpBand(1);
    RewriteBand(0);
    RewriteBand(1);
    TunerUserTableLoad();
}

void TunerUserTableLoad()
{
    char videoSystem[64] = "";
    GetPrivateProfileStringA("Pixel", "Video System", "", videoSystem, sizeof(videoSystem), TV_INI_SETTINGS);
    if (!videoSystem[0] || IniReadInt("User Table", "Enable", 0, TV_INI_USERDIV) == 0)
        return;
    LoadUserBand(0);
    LoadUserBand(1);
}
