#include "tuning/tvscan.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvsource.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tuning/tvtuning.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{

const char kInfoFile[] = ".\\MVTVINFO.INI";
const char kFreqDump[] = ".\\MVTVFREQ.INI";
// A station is the same one when it is found again within this distance (tuner drift, a moved carrier).
const double kSameStationMHz = 2.0;
// Below this no station is searched: a frequency under it is no channel.
const double kLowestStationMHz = 40.0;
enum { LINE_SIZE = 128 };

int scanBusy;

bool FreeScanOn()
{
    return tuningState.tvFreeScan == 1;
}

const char* FreqSource()
{
    return FreeScanOn() ? FM_INI : kFreqDump;
}

void ChannelKey(int channel, char key[8])
{
    snprintf(key, 8, "%03d", channel);
}

// The leading number of a text; 0 for a text that holds none.
double LeadingMHz(const char* text)
{
    char* end = nullptr;
    const double f = strtod(text, &end);
    return end == text || !(f > -1e6 && f < 1e6) ? 0.0 : f;
}

double ReadMHz(const char* section, int channel, const char* file)
{
    char key[8];
    ChannelKey(channel, key);
    char text[LINE_SIZE] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), file);
    return LeadingMHz(text);
}

// The old line of one channel: its frequency, the map entry of its position (count when it does not parse)
// and the name after ";".
struct INFO_LINE {
    double mhz;
    int mapEntry;
    char name[TV_NAME_SIZE];
};

INFO_LINE ParseInfoLine(const char* line, int count)
{
    INFO_LINE info = {LeadingMHz(line), count, ""};
    const char* bracket = strchr(line, '[');
    if (bracket) {
        const char* p = bracket + 1;
        while (*p == ' ')
            p++;
        char* end = nullptr;
        const long entry = strtol(p, &end, 10);
        if (end != p && entry >= 0 && entry <= count)
            info.mapEntry = (int)entry;
    }
    const char* semi = strchr(line, ';');
    if (semi) {
        const char* p = semi;
        while (*p == ';' || *p == ' ')
            p++;
        // The file is hand-editable: a name is cut to what a record holds.
        lstrcpynA(info.name, p, TV_NAME_SIZE);
    }
    return info;
}

bool SameStation(double a, double b)
{
    const double d = a - b;
    return d >= -kSameStationMHz && d <= kSameStationMHz;
}

bool FrameExists()
{
    return videoState.hWndFrame && IsWindow(videoState.hWndFrame);
}

void SetScanning(int on)
{
    loopState.tvScanning = on;
    IniWriteInt("TV", "Scanning", on, FM_INI);
}

} // namespace

void TVinfoSaveBandFiles(const char* section, int count, const TVCHINFO* records, const uint32_t* map,
                         const char* freqFile, const char* infoFile)
{
    for (int i = 1; i <= count; i++) {
        const TVCHINFO& r = records[i - 1];
        char name[TV_NAME_SIZE];
        lstrcpynA(name, r.name, sizeof(name));
        char line[LINE_SIZE + TV_NAME_SIZE];
        snprintf(line, sizeof(line), "%06.2f [%3d][%3d] ; %s", ReadMHz(section, i, freqFile), (int)map[i - 1],
                 (int)r.logical, name);
        char key[8];
        ChannelKey(i, key);
        WritePrivateProfileStringA(section, key, line, infoFile);
    }
}

void TVinfoRemapBandFiles(const char* section, int count, TVCHINFO* records, uint32_t* map, const char* freqFile,
                          const char* infoFile, bool scanned)
{
    const int n = count;
    std::vector<uint8_t> listed(n), fine(n);
    for (int j = 0; j < n; j++) {
        listed[j] = records[j].listed;
        fine[j] = records[j].fineTune;
    }
    std::vector<INFO_LINE> old(n + 1);
    std::vector<double> now(n + 1);
    for (int j = 1; j <= n; j++) {
        char key[8];
        ChannelKey(j, key);
        char line[LINE_SIZE + TV_NAME_SIZE] = "";
        GetPrivateProfileStringA(section, key, "", line, sizeof(line), infoFile);
        old[j] = ParseInfoLine(line, n);
        now[j] = ReadMHz(section, j, freqFile);
    }
    // Only the current band's channel follows its station.
    const bool current = records == tvCHinfo;
    bool channelMoved = false;
    for (int i = 1; i <= n; i++) {
        TVCHINFO& r = records[i - 1];
        map[i - 1] = (uint32_t)n;
        r.name[0] = 0;
        r.listed = 0;
        r.fineTune = 128;
        if (now[i] >= kLowestStationMHz) {
            for (int j = 1; j <= n; j++) {
                if (!SameStation(now[i], old[j].mhz))
                    continue;
                // After a scan the flags are already by the new numbering: channel i found its station or
                // did not. (Taken from old channel j, a station found on a lower channel than before would
                // take the result of whatever channel j found now - after a free scan that lost a station,
                // nothing - and a found station would end unlisted.)
                r.listed = scanned ? listed[i - 1] : listed[j - 1];
                r.fineTune = fine[j - 1] ? fine[j - 1] : 128;
                lstrcpynA(r.name, old[j].name, TV_NAME_SIZE);
                if (current && !channelMoved && j - 1 == tvChannel) {
                    tvChannel = i - 1;
                    channelMoved = true;
                }
                break;
            }
        }
        const int k = old[i].mapEntry;
        if (k >= 0 && k < n && old[k + 1].mhz >= kLowestStationMHz) {
            for (int j = 1; j <= n; j++) {
                if (SameStation(now[j], old[k + 1].mhz)) {
                    map[i - 1] = (uint32_t)(j - 1);
                    break;
                }
            }
        }
    }
    LogWrite("");
}

void TVinfoSaveBand(const char* section, int count, TVCHINFO* records, uint32_t* map)
{
    TVinfoSaveBandFiles(section, count, records, map, FreqSource(), kInfoFile);
}

void TVinfoRemapBand(const char* section, int count, TVCHINFO* records, uint32_t* map, bool scanned)
{
    TVinfoRemapBandFiles(section, count, records, map, FreqSource(), kInfoFile, scanned);
}

void TVinfoSave()
{
    if (!tvCfg) {
        LogWrite("TVinfoSave Error : tvCfg == (TVCFG *)NULL");
        return;
    }
    DeleteFileA(kInfoFile);
    TVinfoSaveBand("AirFreq", TV_AIR_CHANNELS, tvCfg->air, tvCfg->airLogMap);
    TVinfoSaveBand("CableFreq", TV_CABLE_CHANNELS, tvCfg->cable, tvCfg->cableLogMap);
}

namespace
{

// Both bands; the one of scannedRecords (when not null) has just been scanned.
void RemapBands(const TVCHINFO* scannedRecords)
{
    if (!tvCfg) {
        LogWrite("TVinfoRemap Error : tvCfg == (TVCFG *)NULL");
        return;
    }
    TVinfoRemapBand("AirFreq", TV_AIR_CHANNELS, tvCfg->air, tvCfg->airLogMap, scannedRecords == tvCfg->air);
    TVinfoRemapBand("CableFreq", TV_CABLE_CHANNELS, tvCfg->cable, tvCfg->cableLogMap,
                    scannedRecords == tvCfg->cable);
}

} // namespace

void TVinfoRemap()
{
    RemapBands(nullptr);
}

int TVscanAsk()
{
    if (videoState.vfwNoVideo)
        return 0;
    if (FrameExists())
        SendMessageA(videoState.hWndFrame, WM_SIZE, 0, 0);
    const char* flag = nullptr;
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        flag = "Scan Air";
    else if (sourceState.tvSource == TV_SOURCE_TUNER_CABLE)
        flag = "Scan Cable";
    if (!flag || IniReadInt("TV", flag, 0, FM_INI) != 0)
        return 1;
    // Asked once per band for good: the flag is set before the answer.
    IniWriteInt("TV", flag, 1, FM_INI);
    char text[128] = "";
    GetPrivateProfileStringA("TV.ControlPanel", "Scan Channel", "Scan channel now ?", text, sizeof(text),
                             ".\\MVNTVMSG.INI");
    if (MessageBoxA(panelState.hWndMain, text, "", MB_YESNO) == IDYES)
        SendMessageA(panelState.hWndMain, WM_COMMAND, IDM_CHANNEL_SCAN, 0);
    return 1;
}

void TVchannelScan()
{
    ReentryGuard busy(scanBusy);
    if (!busy || loopState.tvLoopRun || !tvCfg)
        return;
    loopState.tvLoopRun = 1;
    const bool freeScan = FreeScanOn();
    if (freeScan)
        IniWriteInt("TV", "FreeScan", 1, FM_INI);
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    const int n = air ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
    const char* section = air ? "AirFreq" : "CableFreq";
    TVconfigureSelectBand(sourceState.tvSource);
    TVinfoSave();
    for (int i = 1; i <= n; i++) {
        if (freeScan) {
            char key[8];
            ChannelKey(i, key);
            WritePrivateProfileStringA(section, key, "0", FM_INI);
        }
        tvCHinfo[i - 1].fineTune = 128;
        tvLogMap[i - 1] = (uint32_t)n;
    }
    OsdChannelHide();
    OsdBarHide();
    const int logical = tvLogical, channel = tvChannel, osd = videoState.vfwOSD;
    videoState.vfwOSD = 1;
    tvLogical = 0;
    if (!SoundMuted())
        TVaudioMute();
    DelayPump(100);
    if (FrameExists()) {
        BringWindowToTop(videoState.hWndFrame);
        SetFocus(videoState.hWndFrame);
    }

    SetScanning(1);
    for (int i = 0; i < n && loopState.tvLoopRun; i++) {
        char text[8];
        snprintf(text, sizeof(text), "%3d", i);
        TextBoxShow(&statusBox, 0, 3, text);
        OsdChannelHide();
        OsdChannelNumberShow(i, 0);
        tvChannel = i;
        const int r = TVchannelSet(i);
        DelaySleep(10);
        DelaySleep(100);
        // The library's search found no further station: the rest of the band is empty.
        if (freeScan && r == TV_ERR_NO_CARRIER) {
            for (int k = i + 1; k < n; k++)
                tvCHinfo[k] = TVCHINFO{0, 0, 0, 0, ""};
            loopState.tvLoopRun = 0;
        }
    }
    SetScanning(0);

    if (!panelState.startupRunning && panelState.hWndMain) {
        HWND panel = panelState.hWndMain;
        BringWindowToTop(panel);
        InvalidateRect(panel, nullptr, FALSE);
        UpdateWindow(panel);
        SetFocus(panel);
        SetForegroundWindow(panel);
    }
    if (freeScan)
        IniWriteInt("TV", "FreeScan", 0, FM_INI);
    RemapBands(tvCHinfo);
    tvLogical = logical;
    videoState.vfwOSD = osd;
    tvChannel = channel;
    if (channel < 0 || channel >= n || !tvCHinfo[channel].listed)
        tvChannel = 1;
    // The scan always ends with the sound on.
    if (SKINBUTTON* mute = SkinButtonFind(IDM_MUTE))
        mute->state = 1;
    TVaudioMute();
    TVchannelSet(tvChannel);
    loopState.tvLoopRun = 0;
}
