#include "cmd/tunecore.h"

#include "core/tvcardio.h"
#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"
#include "core/tvtuner.h"
#include "core/tvtunerules.h"

#include "suite/delay.h"
#include "suite/wnddir.h"

#include <stdio.h>

namespace
{

// The search ends here whatever the band record says.
const double kScanEndMHz = 855.75;
// Channel 1 is searched from here when the band holds no station yet.
const double kScanStartMHz = 45.75;
// A station is at least this far above the one before it.
const double kStationGapMHz = 5.0;
const double kScanStepMHz = 0.25;
// A window of another program that does not answer within this time is left alone.
const UINT kWindowTimeoutMs = 2000;

// "-1" in the channel lines from the channel to the end of the band: no station there. The TV
// application's scan then ends its station list.
void MarkEmpty(int cable, int from)
{
    const int count = TuneBandCount(cable);
    for (int n = from; n <= count; n++)
        TuneWriteChannelLine(cable, n, "-1");
}

// The window that shows the progress: the one TVP_SCAN_WINDOW named, else the TV program's panel, else the
// remote panel.
HWND ProgressWindow()
{
    if (wdmScanWindow && IsWindow(wdmScanWindow))
        return wdmScanWindow;
    HWND w = WndDirFind(WNDDIR_VFW, WNDDIR_HWND_VFW);
    if (w)
        return w;
    return WndDirFind(WNDDIR_VFW, WNDDIR_HWND_RMT);
}

void ShowProgress(HWND window, const char* text)
{
    DWORD_PTR unused = 0;
    if (window)
        SendMessageTimeoutA(window, WM_SETTEXT, 0, (LPARAM)text, SMTO_ABORTIFHUNG, kWindowTimeoutMs, &unused);
}

// A left click on the progress window while the search runs stops it at once; other waiting messages stay
// queued for the dispatching that follows (a command posted meanwhile must not be lost).
bool ClickWaiting()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE) != 0;
}

// Table mode: tunes the channel's stored station.
int TuneStored(int cable, int channel)
{
    wdmChannel = channel;
    const TVIF* rec = TunerGetTVIF(tvFormat, tvSettings.brand);
    char text[32] = "";
    const double f = TuneReadChannelLine(cable, channel, text, sizeof(text));
    TuneTrace("%03d - %s", channel, text);
    uint16_t d = 0;
    uint16_t b = 0;
    if (f > 40.0) {
        d = TunerDividerFor(f, rec->ifMHz);
        b = TunerBandWordFor(rec, f, 0);
    }
    if (!d || !b)
        return TV_ERR_NO_CARRIER;
    if (wdmMicroTuner) {
        MicroTune(channel, f);
        return TV_OK;
    }
    wdmBandWord = b;
    wdmDivider = d;
    char key[8];
    TuneChannelKey(channel, key, sizeof(key));
    char line[32];
    snprintf(line, sizeof(line), "[%02X][%04X][%04X]", (unsigned)(mvnWdmExt.TunerI2C & 0xFF), d, b);
    // Written whatever the Debug switch says: service reads which word each stored channel got.
    WritePrivateProfileStringA("TvSet", key, line, TV_INI_TUNERDBG);
    TuneTrace("FreeScan %2d %s", channel, line);
    // A tuner that does not answer has tuned nothing.
    return TunerPllWrite(d, b) == 255 ? TV_ERR_NO_CARRIER : TV_OK;
}

struct ScanState {
    int channel;
    HWND window;
    const TVIF* rec;
    int r;           // AFC bits of the last reading (7 after readings that ended a frequency)
    int micro[2];    // the micro tuner's last two results, newest first
    double foundMHz; // the station's frequency
    int divider;     // PLL: where it was found
    uint16_t bandWord;
    int kept[5]; // PLL: statuses at divider + 2 .. divider - 2 when it was checked
    int noAnswer; // PLL: readings in a row that the tuner did not answer (status 255)
};

// The readings of a PLL tuner at one frequency; returns 1 when a carrier was found and passed the check.
// *f moves on when the frequency is done with.
int ScanPllAt(ScanState& st, double* f)
{
    const double here = *f;
    const int d0 = TunerDividerFor(here, st.rec->ifMHz);
    const uint16_t b = TunerBandWordFor(st.rec, here, 0);
    int c = d0;
    int readings = 0;
    bool found = false;
    bool ended = false;
    while (readings < 4 && !found && !ended) {
        const int s = TunerPllWrite(c, b);
        char title[32];
        snprintf(title, sizeof(title), "%03d %6.2f %3d", st.channel, here, c - d0);
        ShowProgress(st.window, title);
        TuneTraceKey("TunerFRT", title, "%02X", s);
        // A tuner that does not answer reads as "no carrier near" at every frequency: the search would walk
        // the whole band for minutes and then mark every channel empty. It is given up as the AFC gives up.
        st.noAnswer = s == 255 ? st.noAnswer + 1 : 0;
        if (st.noAnswer >= TUNER_AFC_NO_ANSWERS)
            return 0;
        TunePause();
        const TunerScanMove move = TunerScanStep(s & 7, st.r, &c);
        st.r = move == TUNER_SCAN_END ? 7 : (s & 7);
        readings++;
        found = move == TUNER_SCAN_FOUND;
        ended = move == TUNER_SCAN_END;
    }
    if (readings == 4 || ended)
        *f += kScanStepMHz;
    if (!found)
        return 0;

    // A real station shows the AFC slope on both sides; an empty channel or a neighbour's sound carrier
    // shows a flat pattern.
    TunePause();
    int sum = 0;
    for (int k = 8; k >= -7; k--) {
        const int s = TunerPllWrite(c + k, b);
        if (s != 255)
            sum += s;
        if (k <= 2 && k >= -2)
            st.kept[2 - k] = s;
    }
    char key[32];
    snprintf(key, sizeof(key), "%03d %6.2f AFT", st.channel, here);
    TuneTraceKey("TunerFRT", key, "%d", sum);
    if (TunerScanFalseCarrier(st.kept, sum)) {
        *f += kScanStepMHz;
        return 0;
    }
    // The frequency of the divider the carrier was found at, from the frequency its readings started at
    // (even when the fourth reading found it and the search had moved on).
    st.foundMHz = TunerScanStoredMHz(here, c - d0);
    st.divider = c;
    st.bandWord = b;
    return 1;
}

// The micro tuner at one frequency: a station is behind when two unlocked results follow a locked one.
int ScanMicroAt(ScanState& st, double* f)
{
    const int x = MicroTune(st.channel, *f);
    char title[40];
    snprintf(title, sizeof(title), "%03d %6.2f = %d / %d", st.channel, *f, x, st.micro[0]);
    ShowProgress(st.window, title);
    const bool found = x == 0 && st.micro[0] == 0 && st.micro[1] != 0;
    st.micro[1] = st.micro[0];
    st.micro[0] = x;
    if (!found) {
        *f += kScanStepMHz;
        return 0;
    }
    *f -= 2 * kScanStepMHz;
    wdmMicroLock = 2;
    st.foundMHz = TunerScanStoredMHz(*f, 0);
    st.divider = 0;
    st.bandWord = 0;
    return 1;
}

// Search mode: the next station above the previous channel's.
int Search(int cable, int channel)
{
    ScanState st = {};
    st.channel = channel;
    st.rec = TunerGetTVIF(tvFormat, tvSettings.brand);
    char text[32] = "";
    double f = TuneReadChannelLine(cable, channel, text, sizeof(text));
    TuneTrace("CH.%03d,[%s]", channel, text);
    if (f < 0.0)
        return TV_ERR_NO_CARRIER; // searched before and found empty
    if (f == 0.0) {
        if (channel == 1) {
            f = kScanStartMHz;
        } else {
            const double previous = TuneReadChannelMHz(cable, channel - 1);
            if (!(previous > 0.0)) {
                // The station list ended before this channel.
                MarkEmpty(cable, channel);
                return TV_ERR_NO_CARRIER;
            }
            f = previous + kStationGapMHz;
        }
    }
    st.window = ProgressWindow();
    st.r = 4;
    wdmScanRunning = 1;

    bool found = false;
    while (f < kScanEndMHz && !found && wdmScanRunning) {
        if (f < st.rec->lowestMHz)
            f = st.rec->lowestMHz;
        if (f > st.rec->highestMHz) {
            MarkEmpty(cable, channel);
            return TV_ERR_NO_CARRIER;
        }
        if (wdmMicroTuner) {
            found = ScanMicroAt(st, &f) != 0;
        } else {
            found = ScanPllAt(st, &f) != 0;
            if (st.noAnswer >= TUNER_AFC_NO_ANSWERS) {
                // Nothing is known about the band: the stored station list stays as it is.
                char line[80];
                snprintf(line, sizeof(line), "FreeScan %03d: no answer from the tuner in %d readings, stopped",
                         channel, st.noAnswer);
                TVwdmLogWrite(line);
                return TV_ERR_NO_CARRIER;
            }
            if (!found && ClickWaiting())
                return TV_ERR_NO_CARRIER;
        }
        PumpOneMessage();
    }

    if (!found) {
        MarkEmpty(cable, channel);
        if (f >= kScanEndMHz && st.window) {
            // The click tells the TV application that the band is done.
            DWORD_PTR unused = 0;
            SendMessageTimeoutA(st.window, WM_LBUTTONDOWN, MK_LBUTTON, 0, SMTO_ABORTIFHUNG, kWindowTimeoutMs,
                                &unused);
            SendMessageTimeoutA(st.window, WM_LBUTTONUP, 0, 0, SMTO_ABORTIFHUNG, kWindowTimeoutMs, &unused);
        }
        return TV_ERR_NO_CARRIER;
    }

    char key[8];
    TuneChannelKey(channel, key, sizeof(key));
    if (wdmMicroTuner)
        TuneTraceKey("TunerFRT", key, "%6.2f ---> OK", st.foundMHz);
    else
        TuneTraceKey("TunerFRT", key, "[%02X][%02X][%02X][%02X][%02X] ---> OK", st.kept[0], st.kept[1],
                     st.kept[2], st.kept[3], st.kept[4]);
    char line[48];
    TunerFreqLineFormat(line, sizeof(line), st.foundMHz, (uint16_t)st.divider, st.bandWord);
    TuneWriteChannelLine(cable, channel, line);
    return TV_OK;
}

} // namespace

int TunerFreeScan(int channel)
{
    const int cable = TuneCableBand();
    wdmMicroLock = 0;
    TuneTrace("TunerFreeScan(%d)", channel);
    // A channel outside the band has no line; a search from it would mark the whole band empty.
    if (channel < 1 || channel > TuneBandCount(cable))
        return TV_ERR_NO_CARRIER;
    return TuneFreeScanSearch() ? Search(cable, channel) : TuneStored(cable, channel);
}
