/*
 * Turns two INI files into the process-wide state on load and writes the user-changeable part back
 * on save, both entered through DesktopIni. The load steps run in a fixed order because later ones
 * read what earlier ones stored: the source before the channel, the card's sound-mode switch
 * before the user's mode, and all of them before the menu check marks. Many values are layered,
 * with the value in memory or the one from FM_INI serving as the default for the read from TV_INI.
 * The other Desktop functions hold the range and fallback rules and work only on their arguments.
 */
#include "settings.h"

#include "appstate.h"
#include "commands.h"
#include "placement.h"
#include "skinbuttons.h"
#include "suite/ini.h"
#include "suite/log.h"

#include <stdio.h>
#include <string.h>

namespace
{

// What a stored source whose switch is off falls back to, in order of preference.
struct SOURCE_FALLBACK {
    int source;
    // Tried from left to right; the first source whose switch is on wins.
    int fallback[3];
    // Null makes the replacement happen without a log line.
    const char* complaint;
};

// Each row names the other three switchable sources, so a replacement is found as long as one
// switch is on. A source without a row is passed through unchanged.
const SOURCE_FALLBACK kSourceFallbacks[] = {
    {TV_SOURCE_TUNER_CABLE,
     {TV_SOURCE_TUNER_ANTENNA, TV_SOURCE_COMPOSITE, TV_SOURCE_SVIDEO},
     "vfwSource == TV_SOURCE_TUNER_CABLE && vfwCable == 0"},
    {TV_SOURCE_TUNER_ANTENNA,
     {TV_SOURCE_TUNER_CABLE, TV_SOURCE_COMPOSITE, TV_SOURCE_SVIDEO},
     "vfwSource == TV_SOURCE_TUNER_ANTENNA && vfwAir == 0"},
    {TV_SOURCE_SVIDEO, {TV_SOURCE_TUNER_CABLE, TV_SOURCE_TUNER_ANTENNA, TV_SOURCE_COMPOSITE}, nullptr},
    {TV_SOURCE_COMPOSITE, {TV_SOURCE_TUNER_CABLE, TV_SOURCE_TUNER_ANTENNA, TV_SOURCE_SVIDEO}, nullptr},
};

// A source that has no switch here counts as on.
int SwitchOf(int source, const SOURCE_SWITCHES& on)
{
    switch (source) {
    case TV_SOURCE_TUNER_CABLE:
        return on.cable;
    case TV_SOURCE_TUNER_ANTENNA:
        return on.air;
    case TV_SOURCE_SVIDEO:
        return on.svhs;
    case TV_SOURCE_COMPOSITE:
        return on.composite;
    default:
        return 1;
    }
}

int ReadTv(const char* section, const char* key, int def)
{
    return IniReadInt(section, key, def, TV_INI);
}

int ReadFm(const char* section, const char* key, int def)
{
    return IniReadInt(section, key, def, FM_INI);
}

void WriteTv(const char* section, const char* key, int value)
{
    IniWriteInt(section, key, value, TV_INI);
}

// chars is the text length without the terminator, so the buffer must hold chars + 1 bytes. A
// missing key yields an empty string, which the callers test by its first character.
void ReadText(const char* section, const char* key, char* buffer, int chars, const char* file)
{
    GetPrivateProfileStringA(section, key, "", buffer, (DWORD)chars + 1, file);
}

void MenuCheck(int command, bool on)
{
    if (hMenuPopup)
        CheckMenuItem(hMenuPopup, (UINT)command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// The switches are read first because the validation of the stored source depends on them.
void LoadSources()
{
    vfwCable = ReadFm("Source", "Cable", 1);
    vfwAir = ReadFm("Source", "Air", 1);
    vfwComposite = ReadFm("Source", "Composite", 1);
    vfwSVHS = ReadFm("Source", "SVHS", 1);
    vfwCamera = ReadFm("Source", "Camera", 1);

    tvSource = ReadTv("VFW", "Source", tvSource);
    tvType = ReadTv("VFW", "TVtype", tvType);
    const char* complaint = nullptr;
    // With Cable = 0 and Air = 1, a stored TV_SOURCE_TUNER_CABLE becomes TV_SOURCE_TUNER_ANTENNA,
    // and the complaint is logged.
    tvSource =
        DesktopSourceValidate(tvSource, SOURCE_SWITCHES{vfwCable, vfwAir, vfwComposite, vfwSVHS}, &complaint);
    if (complaint)
        LogWrite(complaint);
    // The validated source is written back at once, so the file no longer names a source that was
    // switched off.
    WriteTv("VFW", "InitSource", tvSource);
    WriteTv("VFW", "Source", tvSource);
    // The band follows a tuner source. On any other source tvType keeps the band read above, for
    // the next tuner command.
    if (TVsourceIsTuner(tvSource)) {
        tvType = tvSource;
        WriteTv("VFW", "TVtype", tvSource);
    }
}

// At this point tvMtsMode holds only the card's switch. LoadPanelAndChannels replaces a non-zero
// value with the user's mode, so this step has to come first.
void LoadMtsSwitch()
{
    tvMtsMode = ReadFm("TV", "MTS", 0);
    if (tvMtsMode == 0) {
        // A card without sound-mode switching: no menu item, and the MTS button leaves the panel.
        if (hMenuPopup)
            DeleteMenu(hMenuPopup, IDM_MTS, MF_BYCOMMAND);
        SkinButtonOffset(SkinButtonFind(IDM_MTS), 0, 121);
    }
}

void LoadSound()
{
    avProcessor = ReadFm("AV", "Processor", 0);
    // Without a key of its own, tone control follows the processor setting.
    avToneCtrl = ReadFm("AV", "ToneCtrl", avProcessor);
    avDebug = ReadFm("AV", "Debug", 0);
    // The FM_INI values are limited before they serve as defaults, and the TV_INI results are
    // limited again. With neither file holding a value, the volume is 112 and treble and bass are
    // 8.
    const int fmVolume = DesktopLimitUnsigned(ReadFm("AV", "Volume", 112), 255);
    const int fmTreble = DesktopLimitUnsigned(ReadFm("AV", "Treble", 8), 15);
    const int fmBass = DesktopLimitUnsigned(ReadFm("AV", "Bass", 8), 15);
    avVolume = DesktopLimitUnsigned(ReadTv("AV", "Volume", fmVolume), 255);
    avTreble = DesktopLimitUnsigned(ReadTv("AV", "Treble", fmTreble), 15);
    avBass = DesktopLimitUnsigned(ReadTv("AV", "Bass", fmBass), 15);
}

void LoadFiles()
{
    ReadText("VFW", "AVIfile", vfwAVIfile, 255, TV_INI);
    if (!vfwAVIfile[0])
        lstrcpyA(vfwAVIfile, "C:\\ZI2000.AVI");

    ReadText("VFW", "BMPfile", vfwBMPfile, 255, TV_INI);
    if (!vfwBMPfile[0]) {
        char dir[MAX_PATH] = "";
        DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
        // GetCurrentDirectoryA returns 0 on failure and the needed size when the buffer is too
        // small. The appended name takes 11 bytes with its terminator, so a 260-byte vfwBMPfile
        // has room for a directory of up to 249 characters; otherwise "." stands in.
        if (n == 0 || n >= sizeof(dir) || n + sizeof("\\KS001.BMP") > sizeof(vfwBMPfile))
            lstrcpyA(dir, ".");
        sprintf(vfwBMPfile, "%s\\KS001.BMP", dir);
    }
    // Derived only now, when the bitmap name is final, whether it was stored or built from the
    // directory.
    DesktopJpegName(vfwBMPfile, vfwJPGfile, sizeof(vfwJPGfile));

    vfwNoVideo = ReadFm("VFW", "NoVideo", 0);
    snapEditMode = 2;
    // The installation's choice becomes the default for the user's, which wins when present.
    vfwBmp2Jpeg = ReadFm("VFW", "Bmp2Jpeg", vfwBmp2Jpeg);
    vfwBmp2Jpeg = ReadTv("VFW", "Bmp2Jpeg", vfwBmp2Jpeg);
}

void LoadPicture()
{
    vfwOSD = ReadTv("VFW", "OSD", vfwOSD);
    vfwBrightness = ReadTv("VFW", "Brightness", vfwBrightness);
    vfwContrast = ReadTv("VFW", "Contrast", vfwContrast);
    vfwSaturation = ReadTv("VFW", "Saturation", vfwSaturation);
    vfwHue = ReadTv("VFW", "Hue", vfwHue);
    // The defaults come from FM_INI and are range-checked: an entry of 300 becomes 128, not 255.
    vfwDefBrightness = DesktopPictureDefault(ReadFm("VFW", "DefBrightness", vfwDefBrightness));
    vfwDefContrast = DesktopPictureDefault(ReadFm("VFW", "DefContrast", vfwDefContrast));
    vfwDefSaturation = DesktopPictureDefault(ReadFm("VFW", "DefSaturation", vfwDefSaturation));
    vfwDefHue = DesktopPictureDefault(ReadFm("VFW", "DefHue", vfwDefHue));
}

void LoadModesAndRecording()
{
    vfwAVIinc = ReadTv("VFW", "AVIinc", vfwAVIinc);
    vfwBMPinc = ReadTv("VFW", "BMPinc", vfwBMPinc);
    vfwForceRatio = ReadTv("VFW", "ForceRatio", vfwForceRatio);
    vfwCopyPreview = ReadTv("VFW", "CopyPreview", 0);
    // PreviewOnly outranks ForceFullScreen, and both outrank BetterQuality. With PreviewOnly = 1
    // and BetterQuality = 2 the mode is 0, and Save stores that 0 under BetterQuality.
    if (ReadFm("VFW", "PreviewOnly", 0) != 0)
        vfwPictureMode = 0;
    else if (ReadFm("VFW", "ForceFullScreen", 0) != 0)
        vfwPictureMode = 2;
    else
        vfwPictureMode = ReadFm("VFW", "BetterQuality", 0);

    vfwRecordingTimer = ReadTv("VFW", "RecordingTimer", vfwRecordingTimer);
    vfwRecordingRemote = ReadTv("VFW", "RecordingRemote", 0);
    vfwPlaybackRemote = ReadTv("VFW", "PlaybackRemote", 0);
    vfwPlayOnTheFly = ReadFm("VFW", "PlayOnTheFly", vfwPlayOnTheFly);
    vfwRecordOnTheFly = ReadFm("VFW", "RecordOnTheFly", vfwRecordOnTheFly);
    vfwShowMTS = ReadTv("VFW", "ShowMTS", 0);
    vfwPlaybackTimer = ReadTv("VFW", "PlaybackTimer", 0);
    // The installation can switch the playback timer off whatever the user's file says.
    if (ReadFm("QL5840", "DisablePlaybackTimer", 0) != 0)
        vfwPlaybackTimer = 0;
    qlAVSplit = ReadFm("QL5840", "AVSplit", 0);
    qlDecoderSW = ReadFm("QL5840", "DecoderSW", 0);
}

// Runs after LoadPicture and LoadModesAndRecording because it overrides values they have read:
// vfwOSD, vfwForceRatio and vfwCopyPreview.
void LoadDisplayChoices()
{
    char vga[64] = "";
    ReadText("AP", "VGA", vga, 63, FM_INI);
    if (lstrcmpiA(vga, "S3 ProSavage") == 0) {
        // This chip's overlay only works in full screen.
        vfwForceFullScreen = 1;
        previewModeSaved = 0;
    } else {
        vfwForceFullScreen = ReadTv("VFW", "ForceFullScreen", 0);
    }
    if (fullScreenOnly) {
        vfwOSD = 0;
        vfwForceRatio = 0;
    }

    char driver[512] = "";
    ReadText("Brooktree", "Driver", driver, 511, FM_INI);
    if (driver[0]) {
        WritePrivateProfileStringA("Brooktree", "DriverGet", driver, FM_INI);
        // That driver version cannot overlay; the preview is copied instead.
        if (strcmp(driver, "V3.08") == 0)
            vfwCopyPreview = 1;
    }
}

void LoadPanelAndChannels()
{
    // A stored 0 is used for this run, while the file is set to 3 for the next load.
    vfwRedraw = ReadTv("VFW", "Redraw", 3);
    if (vfwRedraw == 0 || vfwRedraw == 3)
        WriteTv("VFW", "Redraw", 3);
    // When the installation turns the remote off, remoteOn keeps the 0 that Load has just put
    // there, and the user's setting is not read.
    if (ReadFm("Remote", "Remote", 1) != 0)
        remoteOn = ReadTv("TV", "Remote", remoteOn);
    tvFrame = ReadTv("TV", "Frame", 1);
    if (fullScreenOnly)
        tvFrame = 0;
    tvColor = ReadTv("TV", "Color", tvColor);
    tvOnTop = ReadTv("TV", "OnTop", tvOnTop);
    tvMiniRemote = ReadFm("TV", "MiniRemote", 1);
    tvSortSignal = ReadFm("TV", "SortSignal", 0);
    // Writing the value back puts the key into FM_INI with its default when it was absent.
    IniWriteInt("TV", "SortSignal", tvSortSignal, FM_INI);
    // The user's choice of logical numbering counts only where FM_INI allows it.
    tvLogical = ReadFm("TV", "Logical", 0) != 0 ? ReadTv("TV", "Logical", 0) : 0;
    // A 0 must stay 0, as it marks a card without sound-mode switching; only other values are
    // replaced by the user's validated mode.
    if (tvMtsMode != 0)
        tvMtsMode = DesktopMtsValidate(ReadTv("TV", "MTS", 2));
    char line[32];
    sprintf(line, "MTS State = %d", tvMtsMode);
    LogWrite(line);

    tvAirChannel = ReadTv("TV", "AirChannel", 9);
    tvAirChannelPrev = ReadTv("TV", "AirChannelPrev", 10);
    tvAirLogical = ReadTv("TV", "AirLogical", 1);
    tvCableChannel = ReadTv("TV", "CableChannel", 9);
    tvCableChannelPrev = ReadTv("TV", "CableChannelPrev", 10);
    tvCableLogical = ReadTv("TV", "CableLogical", 1);
    tvSetStandardLLBG = ReadFm("TV", "SetStandardLLBG", 1);
    IniWriteInt("TV", "SetStandardLLBG", tvSetStandardLLBG, FM_INI);
    tvDualBand2CH = ReadFm("TV", "DualBand2CH", 27);
    IniWriteInt("TV", "DualBand2CH", tvDualBand2CH, FM_INI);

    framePos.x = ReadTv("VFW", "PosX", 160);
    framePos.y = ReadTv("VFW", "PosY", 120);
    framePos.width = ReadTv("VFW", "Width", 320);
    framePos.height = ReadTv("VFW", "Height", 240);
    // Full-screen-only mode always shows the frame at its fixed rectangle.
    if (fullScreenOnly)
        FrameFixPosRead(&framePos.x, &framePos.y, &framePos.width, &framePos.height);
    tvSlideMode = DesktopSlideModeClamp(ReadTv("TV", "SlideMode", 4061));
}

// Needs the final values, so it runs after every override in the load steps.
void SetMenuChecks()
{
    MenuCheck(IDM_FORCE_FULLSCREEN, vfwForceFullScreen != 0);
    MenuCheck(IDM_OSD_ONOFF, vfwOSD != 0);
    MenuCheck(IDM_REMOTE_ONOFF, remoteOn != 0);
    MenuCheck(IDM_TV_FRAME, tvFrame != 0 && tvFrame != 3);
    // tvSlideMode was clamped to this command range, so exactly one of the items gets the check
    // mark.
    for (int mode = IDM_SLIDE_MODE_FIRST; mode <= IDM_SLIDE_MODE_LAST; mode++)
        MenuCheck(mode, mode == tvSlideMode);
    MenuCheck(IDM_RATIO_MODE_1, vfwForceRatio == 1);
    MenuCheck(IDM_RATIO_MODE_2, vfwForceRatio == 2);
}

void Load()
{
    LoadSources();
    // Must precede LoadPanelAndChannels, which uses this value as the default for the user's
    // setting.
    remoteOn = ReadFm("Remote", "Remote", 1);
    LoadMtsSwitch();
    LoadSound();
    LoadFiles();
    LoadPicture();
    LoadModesAndRecording();
    LoadDisplayChoices();
    LoadPanelAndChannels();
    SetMenuChecks();
    TVsourceIni(1);
    // The current channel is picked from the band's own values, so it needs the final tvSource and
    // tvLogical. Every source other than the antenna takes the cable values, composite and S-Video
    // included.
    if (tvLogical)
        tvChannel = tvSource == TV_SOURCE_TUNER_ANTENNA ? tvAirLogical : tvCableLogical;
    else
        tvChannel = tvSource == TV_SOURCE_TUNER_ANTENNA ? tvAirChannel : tvCableChannel;
}

void Save()
{
    // A run without video leaves the stored picture, capture and slide settings as they were.
    if (!vfwNoVideo) {
        WriteTv("VFW", "OSD", vfwOSD);
        WriteTv("VFW", "Brightness", vfwBrightness);
        WriteTv("VFW", "Contrast", vfwContrast);
        WriteTv("VFW", "Saturation", vfwSaturation);
        WriteTv("VFW", "Hue", vfwHue);
        WriteTv("VFW", "ForceFullScreen", vfwForceFullScreen);
        WriteTv("VFW", "ForceRatio", vfwForceRatio);
        WriteTv("VFW", "AVIinc", vfwAVIinc);
        WriteTv("VFW", "BMPinc", vfwBMPinc);
        WriteTv("VFW", "Preview", previewMode);
        WritePrivateProfileStringA("VFW", "AVIfile", vfwAVIfile, TV_INI);
        WritePrivateProfileStringA("VFW", "BMPfile", vfwBMPfile, TV_INI);
        WriteTv("VFW", "Bmp2Jpeg", vfwBmp2Jpeg);
        WriteTv("TV", "SlideMode", tvSlideMode);
    }
    WriteTv("AV", "Volume", avVolume);
    WriteTv("AV", "Treble", avTreble);
    WriteTv("AV", "Bass", avBass);
    WriteTv("TV", "OnTop", tvOnTop);
    WriteTv("TV", "Logical", tvLogical);
    WriteTv("TV", "Channel", tvChannel);
    WriteTv("TV", "Remote", remoteOn);
    WriteTv("TV", "Frame", tvFrame);
    WriteTv("TV", "Color", tvColor);
    WriteTv("TV", "AirChannel", tvAirChannel);
    WriteTv("TV", "AirChannelPrev", tvAirChannelPrev);
    WriteTv("TV", "AirLogical", tvAirLogical);
    WriteTv("TV", "CableChannel", tvCableChannel);
    WriteTv("TV", "CableChannelPrev", tvCableChannelPrev);
    WriteTv("TV", "CableLogical", tvCableLogical);
    // A card without switching stores 0 here. If switching is enabled later, DesktopMtsValidate
    // turns that 0 into 2 on load.
    WriteTv("TV", "MTS", tvMtsMode);
    TVsourceIni(2);
    // Goes to FM_INI because the load reads this key from there.
    IniWriteInt("VFW", "BetterQuality", vfwPictureMode, FM_INI);
    WriteTv("VFW", "RecordingTimer", vfwRecordingTimer);
    WriteTv("VFW", "RecordingRemote", vfwRecordingRemote);
    WriteTv("VFW", "PlaybackRemote", vfwPlaybackRemote);
    WriteTv("VFW", "PlaybackTimer", vfwPlaybackTimer);
    WriteTv("VFW", "ShowMTS", vfwShowMTS);
}

} // namespace

int DesktopSourceValidate(int source, const SOURCE_SWITCHES& on, const char** complaint)
{
    // Cleared first, so the caller can test it after any outcome.
    if (complaint)
        *complaint = nullptr;
    for (const SOURCE_FALLBACK& f : kSourceFallbacks) {
        if (f.source != source)
            continue;
        if (SwitchOf(source, on))
            return source;
        if (complaint)
            *complaint = f.complaint;
        for (int next : f.fallback) {
            if (SwitchOf(next, on))
                return next;
        }
        // Every switch is off: the stored source stays, and a complaint set above is still
        // reported.
        return source;
    }
    return source;
}

// The unsigned comparison makes a negative value count as very large, so -1 with a limit of 15
// gives 15, not 0.
int DesktopLimitUnsigned(int value, int limit)
{
    return (unsigned)value > (unsigned)limit ? limit : value;
}

int DesktopPictureDefault(int value)
{
    return value < 0 || value > 255 ? 128 : value;
}

int DesktopMtsValidate(int mode)
{
    switch (mode) {
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
        return mode;
    default:
        return 2;
    }
}

int DesktopSlideModeClamp(int mode)
{
    if (mode < IDM_SLIDE_MODE_FIRST)
        return IDM_SLIDE_MODE_FIRST;
    if (mode > IDM_SLIDE_MODE_LAST)
        return IDM_SLIDE_MODE_LAST;
    return mode;
}

void DesktopJpegName(const char* bmp, char* jpg, int size)
{
    // ".JPG" and its terminator need five bytes; a smaller buffer gets an empty string, or nothing
    // at all when size is not positive.
    if (size < 5) {
        if (size > 0)
            jpg[0] = 0;
        return;
    }
    size_t len = strlen(bmp);
    // The last four characters are dropped without looking for a dot: "C:\KS001.BMP" has 12, keeps
    // 8 and becomes "C:\KS001.JPG". A name of four characters or fewer becomes just ".JPG".
    size_t keep = len > 4 ? len - 4 : 0;
    // A long name is cut so that the extension still fits; a 260-byte buffer keeps at most 255
    // characters.
    if (keep + 5 > (size_t)size)
        keep = (size_t)size - 5;
    // Copies no terminator; the strcpy that follows supplies it. The two buffers must not overlap.
    memcpy(jpg, bmp, keep);
    strcpy(jpg + keep, ".JPG");
}

// The call is logged before the mode is examined, so an unknown mode leaves a log line too.
int DesktopIni(int mode)
{
    char line[48];
    sprintf(line, "DesktopIni(%d)", mode);
    LogWrite(line);
    if (mode == 1)
        Load();
    else if (mode == 2)
        Save();
    return 1;
}
