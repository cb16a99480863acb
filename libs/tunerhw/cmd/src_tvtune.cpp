#include "cmd/tunecore.h"

#include "core/tvcardio.h"
#include "tunerhw/tvdelay.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"
#include "core/tvtuner.h"
#include "core/tvtunerules.h"

#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/reentry.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

uint16_t wdmDivider = 0;
uint16_t wdmBandWord = 0;
int wdmMicroLock = 0;

namespace
{

int g_channelSetBusy;
// Tuners of these brands settle on their own; once one is seen, no AFC search runs for the process.
int g_fastForced;

bool IsTunerSource(int source)
{
    return source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA;
}

bool FastOn()
{
    return tvSettings.fast || g_fastForced;
}

void ForceFastForBrand(int brand)
{
    if (brand == 64 || brand == 65 || brand == 68 || brand == 84)
        g_fastForced = 1;
}

void Format(char* line, size_t size, const char* format, va_list args)
{
    vsnprintf(line, size, format, args);
    line[size - 1] = 0;
}

// --- Identification of the module ---

// Writes the channel and learns from the status bytes around it whether a known module tunes it. tvmain
// looks only while it scans: otherwise the divider is written once and counts as tuned when the tuner
// answered.
bool Identify(int channel, uint16_t d, uint16_t b)
{
    if (!tvwdmTuneBuild.identifyAlways && !TuneScanning()) {
        const int s = TunerPllWrite(d, b);
        TuneTrace("CH.%3d (%04X, %04X)", channel, d, b);
        return s != 255;
    }
    char line[96];
    const char* label;
    int identified = 0;
    const int s = TunerPllWrite(d, b);
    if (s == 2) {
        label = "Philips MK2";
        identified = 1;
        snprintf(line, sizeof(line), "[%04X][%04X] [--] [--] [%2X] [--] [--] %s", d, b, s, label);
    } else {
        TunePause();
        const int p = TunerPllWrite(d + 1, b);
        if (s == 3 && p == 1) {
            label = "LG/PH.MK2";
            identified = 1;
            snprintf(line, sizeof(line), "[%04X][%04X] [--] [--] [%2X] [%02X] [--] %s", d, b, s, p, label);
        } else {
            // The tuner is left at the table divider, read last.
            const int offsets[5] = {-2, -1, 2, 1, 0};
            int st[5];
            for (int i = 0; i < 5; i++) {
                TunePause();
                st[i] = TunerPllWrite(d + offsets[i], b);
            }
            const int m2 = st[0], m1 = st[1], p2 = st[2], p1 = st[3], s0 = st[4];
            label = TunerIdClassify(m2, m1, s0, p1, p2, &identified);
            snprintf(line, sizeof(line), "[%04X][%04X] [%2X] [%2X] [%2X] [%2X] [%2X] %s", d, b, m2, m1, s0,
                     p1, p2, label);
        }
    }
    char key[8];
    TuneChannelKey(channel, key, sizeof(key));
    TuneTraceKey("Tuner", key, "%s", line);
    return identified != 0;
}

// --- Automatic fine tuning ---

// Steps the divider by the AFC bits until the carrier is centred. Found: the tuner stays at the found
// divider. Not found: the table divider is written again.
int AfcSearch(int channel, uint16_t d, uint16_t b)
{
    const int brand32 = mvnWdmExt.TunerBrand == 32;
    int c = d;
    int r = 0;
    int steps = 0;
    int noAnswer = 0;
    int found = 0;
    while (steps < TUNER_AFC_STEPS && noAnswer < TUNER_AFC_NO_ANSWERS && !found) {
        TunePause();
        const int s = TunerPllWrite(c, b);
        char line[64];
        snprintf(line, sizeof(line), "P[%3d] %2d %2d %04X %04X %X", channel, steps, noAnswer, c & 0xFFFF, b,
                 s);
        TVwdmLogWrite(line);
        if (s == 255) {
            noAnswer++;
            continue;
        }
        const int a = s & 7;
        found = TunerAfcStep(brand32, a, r, d, steps, &c);
        r = a;
        steps++;
        noAnswer = 0;
    }
    if (found) {
        char key[8];
        TuneChannelKey(channel, key, sizeof(key));
        TuneTraceKey("AFE", key, "%d", c - d);
        return TV_OK;
    }
    TunerPllWrite(d, b);
    return TV_ERR_NO_CARRIER;
}

} // namespace

// --- Shared helpers ---

int TuneCableBand()
{
    return IniReadInt("VFW", "Source", TV_SOURCE_TUNER_CABLE, TV_INI_TV) != TV_SOURCE_TUNER_ANTENNA;
}

int TuneBandCount(int cable)
{
    return cable ? TV_CABLE_CHANNELS : TV_AIR_CHANNELS;
}

const char* TuneBandSection(int cable)
{
    return cable ? "CableFreq" : "AirFreq";
}

void TuneChannelKey(int channel, char* key, size_t size)
{
    snprintf(key, size, "%03d", channel);
}

int TuneFreeScanEnabled()
{
    tvSettings.enableFreeScan =
        IniReadInt("TV", "EnableFreeScan", tvSettings.enableFreeScan, TV_INI_SETTINGS);
    // 0 is off, and -1 (the key missing, or the setup dialog's "hide the switch") is off too: only the
    // search that 1 asks for may rewrite the stored channel list.
    return tvSettings.enableFreeScan == 1;
}

int TuneFreeScanSearch()
{
    return IniReadInt("TV", "FreeScan", 0, TV_INI_SETTINGS) != 0;
}

int TuneScanning()
{
    return IniReadInt("TV", "Scanning", 0, TV_INI_SETTINGS) != 0;
}

double TuneReadChannelLine(int cable, int channel, char* text, size_t size)
{
    char key[8];
    TuneChannelKey(channel, key, sizeof(key));
    // The stored line is read up to 31 characters, as every program that keeps it does.
    char own[32];
    if (!text || size == 0) {
        text = own;
        size = sizeof(own);
    }
    if (size > sizeof(own))
        size = sizeof(own);
    GetPrivateProfileStringA(TuneBandSection(cable), key, "", text, (DWORD)size, TV_INI_SETTINGS);
    return strtod(text, nullptr);
}

double TuneReadChannelMHz(int cable, int channel)
{
    char text[32];
    return TuneReadChannelLine(cable, channel, text, sizeof(text));
}

void TuneWriteChannelLine(int cable, int channel, const char* value)
{
    char key[8];
    TuneChannelKey(channel, key, sizeof(key));
    WritePrivateProfileStringA(TuneBandSection(cable), key, value, TV_INI_SETTINGS);
}

void TunePause()
{
    const DWORD ms = TunerSettleMs(30);
    if (tvwdmTuneBuild.busyPauses)
        DelayBusy(ms);
    else
        SleepMs(ms);
}

// With [TV] Debug: the line goes to the library log, or to the key of a section of MVNTNDBG.INI when one is
// named.
static void TraceTo(const char* section, const char* key, const char* format, va_list args)
{
    if (!tvSettings.debug)
        return;
    char line[160];
    Format(line, sizeof(line), format, args);
    if (section)
        WritePrivateProfileStringA(section, key, line, TV_INI_TUNERDBG);
    else
        TVwdmLogWrite(line);
}

void TuneTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceTo(nullptr, nullptr, format, args);
    va_end(args);
}

void TuneTraceKey(const char* section, const char* key, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceTo(section, key, format, args);
    va_end(args);
}

// --- Entry points ---

int TunerChannelSet(int channel)
{
    ReentryGuard busy(g_channelSetBusy);
    if (!busy)
        return TV_ERR_BUSY;
    TuneTrace("TunerChannelSet(%d)", channel);
    int result = TV_ERR_NOT_TUNER;
    if (IsTunerSource(wdmSource)) {
        ForceFastForBrand(tvSettings.brand);
        result = TuneFreeScanEnabled() ? TunerFreeScan(channel) : TunerPllTune(channel);
    }
    TVwdmDecoderRefresh();
    return result;
}

int TunerPllTune(int channel)
{
    if (!IsTunerSource(wdmSource))
        return TV_ERR_NOT_TUNER;
    const bool soundOn = !wdmAudioMuted;
    if (wdmMicroTuner)
        return MicroChannelSet(channel);
    uint16_t d = 0;
    uint16_t b = 0;
    if (!TunerDiv(tvFormat, tvSettings.brand, channel, TuneCableBand(), &d, &b))
        return TV_ERR_NO_CARRIER;
    // The other programs keep off the bus while the tuner changes (chChanging 2) and skip one remote poll
    // after it (1), so that the tuner settles.
    if (!WdmFlagTryHold(WDM_CH_CHANGING, 2))
        return TV_ERR_BUSY;
    wdmChChanging = 2;
    const bool mute = soundOn && tvwdmTuneBuild.muteAroundTuning;
    if (mute)
        TVwdmAudioEnable(0);
    wdmChannel = channel;
    wdmDivider = d;
    wdmBandWord = b;
    const bool identified = Identify(channel, d, b);
    WdmFlagRelease(WDM_CH_CHANGING);
    if (mute)
        TVwdmAudioEnable(1);
    if (tvwdmTuneBuild.statusAfterTuning)
        TVwdmTunerStatus();
    wdmChChanging = 1;

    if (identified && TVwdmDecoderLocked())
        return TV_OK;
    if (FastOn())
        return TV_ERR_NO_CARRIER;
    return AfcSearch(channel, d, b);
}

int TunerFineTune(int value)
{
    if (value < 0 || value > 255)
        return TV_ERR_RANGE;
    const double offsetMHz = (value - 128) * 0.0625;
    if (wdmMicroTuner) {
        if (wdmChannelFreq == 0.0)
            return TV_ERR_NO_CARRIER;
        return MicroTune(wdmChannel, wdmChannelFreq + offsetMHz);
    }
    if (TuneFreeScanEnabled()) {
        // The channel's stored station, moved by the offset.
        const double f = TuneReadChannelMHz(TuneCableBand(), wdmChannel);
        if (!(f > 40.0))
            return TV_ERR_NO_CARRIER;
        const double moved = f + offsetMHz;
        const TVIF* rec = TunerGetTVIF(tvFormat, tvSettings.brand);
        const uint16_t d = TunerDividerFor(moved, rec->ifMHz);
        if (!d)
            return TV_ERR_NO_CARRIER;
        return TunerPllWrite(d, TunerBandWordFor(rec, moved, 0));
    }
    // Without a channel tuned there is no divider to move from.
    if (!wdmDivider)
        return TV_ERR_NO_CARRIER;
    return TunerPllWrite(wdmDivider + value - 128, wdmBandWord);
}

void TunerTuneReset()
{
    g_channelSetBusy = 0;
    g_fastForced = 0;
    wdmDivider = 0;
    wdmBandWord = 0;
    wdmMicroLock = 0;
}
