/*
 * Loads and saves the program's settings through one constant table that ties each INI key to the
 * address of the variable it fills. SettingsLoad first walks the table, then runs steps that
 * settle the values depending on several keys, and last chooses the current channel. Those steps
 * work on the shared state records and read what earlier ones left there, so their order matters.
 * SettingsSave walks the same table and writes the variables as they stand at that moment. The
 * Desktop and FrameFixPosCompute routines at the end hold the checks that need no file.
 */
#include "settings/settings.h"

#include "suite/ini.h"
#include "suite/log.h"
#include "suite/tvcommands.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

namespace
{

enum : unsigned {
    LOAD = SET_LOAD,
    SAVE = SET_SAVE,
    SAVE_VIDEO = SET_SAVE_WITH_VIDEO,
    KEEP = SET_KEEP,
    WRITE_BACK = SET_WRITE_BACK,
};

// Text keys are read up to this many characters.
enum { TEXT_CHARS = 255 };

// The row keeps the address of value, so load and save act on the live variable. A null text is
// what marks the row as a number.
constexpr SETTING_ROW NumberRow(const char* section, const char* key, int& value, const char* file, int def,
                                unsigned when)
{
    return SETTING_ROW{section, key, &value, file, def, when, nullptr, 0};
}

// The buffer must hold TEXT_CHARS + 1 = 256 bytes, because ReadText adds room for the terminator.
// SET_KEEP has no effect on a text row: a missing key empties the buffer.
constexpr SETTING_ROW TextRow(const char* section, const char* key, char* buffer, const char* file,
                              unsigned when)
{
    return SETTING_ROW{section, key, nullptr, file, 0, when, buffer, TEXT_CHARS};
}

// Every key the load reads or the save writes, in the order the save writes them. Keys whose load follows
// other keys (a switch in MVNTVFM.INI that decides whether MVNTV.INI is read, a value checked against the
// card) are saved from their row and loaded by the steps that follow LoadRows.
const SETTING_ROW kRows[] = {
    NumberRow("VFW", "OSD", videoState.vfwOSD, TV_INI, 1, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "Brightness", pictureState.vfwBrightness, TV_INI, 160, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "Contrast", pictureState.vfwContrast, TV_INI, 160, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "Saturation", pictureState.vfwSaturation, TV_INI, 128, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "Hue", pictureState.vfwHue, TV_INI, 128, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "ForceFullScreen", videoState.vfwForceFullScreen, TV_INI, 0, LOAD | SAVE_VIDEO),
    NumberRow("VFW", "ForceRatio", videoState.vfwForceRatio, TV_INI, 1, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "AVIinc", captureFiles.vfwAVIinc, TV_INI, 0, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "BMPinc", captureFiles.vfwBMPinc, TV_INI, 0, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("VFW", "Preview", videoState.previewMode, TV_INI, 0, SAVE_VIDEO),
    TextRow("VFW", "AVIfile", captureFiles.vfwAVIfile, TV_INI, LOAD | SAVE_VIDEO),
    TextRow("VFW", "BMPfile", captureFiles.vfwBMPfile, TV_INI, LOAD | SAVE_VIDEO),
    // The installation's choice is the default of the user's.
    NumberRow("VFW", "Bmp2Jpeg", captureFiles.vfwBmp2Jpeg, FM_INI, 0, LOAD | KEEP),
    NumberRow("VFW", "Bmp2Jpeg", captureFiles.vfwBmp2Jpeg, TV_INI, 0, LOAD | SAVE_VIDEO | KEEP),
    NumberRow("TV", "SlideMode", videoState.tvSlideMode, TV_INI, 4061, LOAD | SAVE_VIDEO),
    NumberRow("AV", "Volume", soundState.avVolume, FM_INI, 112, LOAD),
    NumberRow("AV", "Volume", soundState.avVolume, TV_INI, 112, LOAD | SAVE | KEEP),
    NumberRow("AV", "Treble", soundState.avTreble, FM_INI, 8, LOAD),
    NumberRow("AV", "Treble", soundState.avTreble, TV_INI, 8, LOAD | SAVE | KEEP),
    NumberRow("AV", "Bass", soundState.avBass, FM_INI, 8, LOAD),
    NumberRow("AV", "Bass", soundState.avBass, TV_INI, 8, LOAD | SAVE | KEEP),
    NumberRow("TV", "OnTop", panelState.tvOnTop, TV_INI, 1, LOAD | SAVE | KEEP),
    NumberRow("TV", "Logical", tvLogical, TV_INI, 0, SAVE),
    NumberRow("TV", "Channel", tvChannel, TV_INI, 0, SAVE),
    NumberRow("TV", "Remote", panelState.remoteOn, TV_INI, 1, SAVE),
    NumberRow("TV", "Frame", videoState.tvFrame, TV_INI, 1, LOAD | SAVE),
    NumberRow("TV", "Color", pictureState.tvColor, TV_INI, 17, LOAD | SAVE | KEEP),
    NumberRow("TV", "AirChannel", tuningState.tvAirChannel, TV_INI, 9, LOAD | SAVE),
    NumberRow("TV", "AirChannelPrev", tuningState.tvAirChannelPrev, TV_INI, 10, LOAD | SAVE),
    NumberRow("TV", "AirLogical", tuningState.tvAirLogical, TV_INI, 1, LOAD | SAVE),
    NumberRow("TV", "CableChannel", tuningState.tvCableChannel, TV_INI, 9, LOAD | SAVE),
    NumberRow("TV", "CableChannelPrev", tuningState.tvCableChannelPrev, TV_INI, 10, LOAD | SAVE),
    NumberRow("TV", "CableLogical", tuningState.tvCableLogical, TV_INI, 1, LOAD | SAVE),
    NumberRow("TV", "MTS", soundState.tvMtsMode, TV_INI, 2, SAVE),
    NumberRow("VFW", "Source", sourceState.tvSource, TV_INI, TV_SOURCE_TUNER_CABLE, SAVE),
    NumberRow("VFW", "BetterQuality", videoState.vfwPictureMode, FM_INI, 0, SAVE),
    NumberRow("VFW", "RecordingTimer", recordState.vfwRecordingTimer, TV_INI, 1, LOAD | SAVE | KEEP),
    NumberRow("VFW", "RecordingRemote", recordState.vfwRecordingRemote, TV_INI, 0, LOAD | SAVE),
    NumberRow("VFW", "PlaybackRemote", recordState.vfwPlaybackRemote, TV_INI, 0, LOAD | SAVE),
    NumberRow("VFW", "PlaybackTimer", recordState.vfwPlaybackTimer, TV_INI, 0, LOAD | SAVE),
    NumberRow("VFW", "ShowMTS", recordState.vfwShowMTS, TV_INI, 0, LOAD | SAVE),

    // Read only.
    NumberRow("Source", "Cable", sourceState.vfwCable, FM_INI, 1, LOAD),
    NumberRow("Source", "Air", sourceState.vfwAir, FM_INI, 1, LOAD),
    NumberRow("Source", "Composite", sourceState.vfwComposite, FM_INI, 1, LOAD),
    NumberRow("Source", "SVHS", sourceState.vfwSVHS, FM_INI, 1, LOAD),
    NumberRow("Source", "Camera", sourceState.vfwCamera, FM_INI, 1, LOAD),
    NumberRow("VFW", "TVtype", sourceState.tvType, TV_INI, TV_SOURCE_TUNER_CABLE, LOAD | KEEP),
    NumberRow("AV", "Processor", soundState.avProcessor, FM_INI, 0, LOAD),
    NumberRow("AV", "Debug", soundState.avDebug, FM_INI, 0, LOAD),
    NumberRow("VFW", "NoVideo", videoState.vfwNoVideo, FM_INI, 0, LOAD),
    NumberRow("VFW", "DefBrightness", pictureState.vfwDefBrightness, FM_INI, 160, LOAD | KEEP),
    NumberRow("VFW", "DefContrast", pictureState.vfwDefContrast, FM_INI, 160, LOAD | KEEP),
    NumberRow("VFW", "DefSaturation", pictureState.vfwDefSaturation, FM_INI, 128, LOAD | KEEP),
    NumberRow("VFW", "DefHue", pictureState.vfwDefHue, FM_INI, 128, LOAD | KEEP),
    NumberRow("VFW", "CopyPreview", videoState.vfwCopyPreview, TV_INI, 0, LOAD),
    NumberRow("VFW", "PlayOnTheFly", recordState.vfwPlayOnTheFly, FM_INI, 1, LOAD | KEEP),
    NumberRow("VFW", "RecordOnTheFly", recordState.vfwRecordOnTheFly, FM_INI, 1, LOAD | KEEP),
    NumberRow("QL5840", "AVSplit", recordState.qlAVSplit, FM_INI, 0, LOAD),
    NumberRow("QL5840", "DecoderSW", recordState.qlDecoderSW, FM_INI, 0, LOAD),
    NumberRow("VFW", "Redraw", videoState.vfwRedraw, TV_INI, 3, LOAD),
    NumberRow("TV", "MiniRemote", panelState.tvMiniRemote, FM_INI, 1, LOAD),
    NumberRow("TV", "SortSignal", tuningState.tvSortSignal, FM_INI, 0, LOAD | WRITE_BACK),
    NumberRow("TV", "SetStandardLLBG", tuningState.tvSetStandardLLBG, FM_INI, 1, LOAD | WRITE_BACK),
    NumberRow("TV", "DualBand2CH", tuningState.tvDualBand2CH, FM_INI, 27, LOAD | WRITE_BACK),
    NumberRow("VFW", "PosX", videoState.framePos.x, TV_INI, 160, LOAD),
    NumberRow("VFW", "PosY", videoState.framePos.y, TV_INI, 120, LOAD),
    NumberRow("VFW", "Width", videoState.framePos.width, TV_INI, 320, LOAD),
    NumberRow("VFW", "Height", videoState.framePos.height, TV_INI, 240, LOAD),
};

// What a stored source whose switch is off falls back to, in order of preference.
struct SOURCE_FALLBACK {
    int source;
    // Tried from left to right; the first one whose switch is on wins.
    int fallback[3];
    // Null where the source is replaced without a log line.
    const char* complaint;
};

// A source without a row here, such as the camera, passes DesktopSourceValidate unchanged.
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

// The switch that belongs to a source; non-zero means the source may be used.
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
        // A source without a switch in SOURCE_SWITCHES counts as on.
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

// chars leaves out the terminator, so the buffer needs chars + 1 bytes. A longer value is cut to
// fit, and a missing key gives an empty text.
void ReadText(const char* section, const char* key, char* buffer, int chars, const char* file)
{
    GetPrivateProfileStringA(section, key, "", buffer, (DWORD)chars + 1, file);
}

// Rows are read in table order, so where two rows fill one variable the later one has the last
// word. With Volume=90 in MVNTVFM.INI the first Volume row sets 90; the MVNTV.INI row has
// SET_KEEP, so 90 stays if the user's key is missing, while a stored 120 replaces it. Swapping
// such a pair would let the installation override the user.
void LoadRows()
{
    for (const SETTING_ROW& r : kRows) {
        if (!(r.when & SET_LOAD))
            continue;
        if (r.text)
            ReadText(r.section, r.key, r.text, r.textSize, r.file);
        else
            *r.value = IniReadInt(r.section, r.key, (r.when & SET_KEEP) ? *r.value : r.def, r.file);
    }
    // The second pass puts the value just read back into its file, which also creates a missing
    // key with its default: without DualBand2CH in MVNTVFM.INI, 27 is written there.
    for (const SETTING_ROW& r : kRows) {
        if (r.when & SET_WRITE_BACK)
            IniWriteInt(r.section, r.key, *r.value, r.file);
    }
}

// The stored source, checked against the source switches; the band of a tuner source becomes the tuner band.
void LoadSource()
{
    SOURCE_STATE& s = sourceState;
    // The row for Source is save-only, so the value is read here, with the one already in the
    // record as the default.
    s.tvSource = ReadTv("VFW", "Source", s.tvSource);
    const char* complaint = nullptr;
    // The four switches come from the [Source] rows, so LoadRows must have run.
    s.tvSource = DesktopSourceValidate(
        s.tvSource, SOURCE_SWITCHES{s.vfwCable, s.vfwAir, s.vfwComposite, s.vfwSVHS}, &complaint);
    if (complaint)
        LogWrite(complaint);
    WriteTv("VFW", "InitSource", s.tvSource);
    // The checked source has to reach the file now: TVsourceIni(1), later in SettingsLoad, reads
    // this key again and would otherwise bring a refused source back.
    WriteTv("VFW", "Source", s.tvSource);
    // For a source that is not a tuner, tvType keeps the band LoadRows read, so the last tuner
    // band is not lost.
    if (TVsourceIsTuner(s.tvSource)) {
        s.tvType = s.tvSource;
        WriteTv("VFW", "TVtype", s.tvSource);
    }
}

// The user's remote switch counts only while the installation has the remote on.
void LoadRemote()
{
    // A 0 here settles the matter and the user's key is not read. Otherwise the installation's
    // value is also the default for a missing user key.
    const int installed = ReadFm("Remote", "Remote", 1);
    panelState.remoteOn = installed != 0 ? ReadTv("TV", "Remote", installed) : installed;
}

// A card without sound-mode switching has the mode 0 whatever the user's file says.
void LoadSound()
{
    SOUND_STATE& s = soundState;
    // A non-zero value only tells that the card can switch modes; LoadPanelAndChannels then
    // replaces it with the user's mode.
    s.tvMtsMode = ReadFm("TV", "MTS", 0);
    // Without a ToneCtrl key the value of [AV] Processor, already read by LoadRows, decides.
    s.avToneCtrl = ReadFm("AV", "ToneCtrl", s.avProcessor);
    s.avVolume = DesktopLimitUnsigned(s.avVolume, 255);
    s.avTreble = DesktopLimitUnsigned(s.avTreble, 15);
    s.avBass = DesktopLimitUnsigned(s.avBass, 15);
}

// Fills in the file names that LoadRows left empty and derives the JPEG name from the bitmap name.
void LoadFiles()
{
    CAPTURE_FILES& f = captureFiles;
    if (!f.vfwAVIfile[0])
        lstrcpyA(f.vfwAVIfile, "C:\\ZI2000.AVI");
    if (!f.vfwBMPfile[0]) {
        char dir[MAX_PATH] = "";
        DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
        // GetCurrentDirectoryA returns 0 on failure and the size it needs when the buffer is too
        // small. The last test counts the 10 characters of the name plus the terminator, so the
        // sprintf below fits. In each of these cases the current directory is written as a dot.
        if (n == 0 || n >= sizeof(dir) || n + sizeof("\\KS001.BMP") > sizeof(f.vfwBMPfile))
            lstrcpyA(dir, ".");
        sprintf(f.vfwBMPfile, "%s\\KS001.BMP", dir);
    }
    // Must follow the step above, so that the JPEG name comes from the final bitmap name.
    DesktopJpegName(f.vfwBMPfile, f.vfwJPGfile, sizeof(f.vfwJPGfile));
    f.snapEditMode = 2;
}

// These rows have SET_KEEP, so with a missing key the value checked here is the one the record
// held before the load, not the row's 160 or 128.
void LoadPictureDefaults()
{
    PICTURE_STATE& p = pictureState;
    p.vfwDefBrightness = DesktopPictureDefault(p.vfwDefBrightness);
    p.vfwDefContrast = DesktopPictureDefault(p.vfwDefContrast);
    p.vfwDefSaturation = DesktopPictureDefault(p.vfwDefSaturation);
    p.vfwDefHue = DesktopPictureDefault(p.vfwDefHue);
}

// PreviewOnly outranks ForceFullScreen, which outranks BetterQuality: with PreviewOnly=1 and
// BetterQuality=2 the mode is 0. ForceFullScreen is read from MVNTVFM.INI here and is a different
// key from the user's one in vfwForceFullScreen. The save stores the resulting mode under
// BetterQuality.
void LoadModes()
{
    if (ReadFm("VFW", "PreviewOnly", 0) != 0)
        videoState.vfwPictureMode = 0;
    else if (ReadFm("VFW", "ForceFullScreen", 0) != 0)
        videoState.vfwPictureMode = 2;
    else
        videoState.vfwPictureMode = ReadFm("VFW", "BetterQuality", 0);
    // Overrides the user's PlaybackTimer, so it has to come after LoadRows.
    if (ReadFm("QL5840", "DisablePlaybackTimer", 0) != 0)
        recordState.vfwPlaybackTimer = 0;
}

// Overrides user choices that LoadRows has already read, according to the display chip and the
// driver named in MVNTVFM.INI. Run before LoadRows, these settings would be overwritten.
void LoadDisplayChoices()
{
    VIDEO_STATE& v = videoState;
    char vga[64] = "";
    // 63 characters and the terminator fill the 64 bytes of vga; the driver text below pairs 511
    // with 512 in the same way.
    ReadText("AP", "VGA", vga, 63, FM_INI);
    if (lstrcmpiA(vga, "S3 ProSavage") == 0) {
        // This chip's overlay only works in full screen.
        v.vfwForceFullScreen = 1;
        v.previewModeSaved = 0;
    }
    if (v.fullScreenOnly) {
        v.vfwOSD = 0;
        v.vfwForceRatio = 0;
    }

    char driver[512] = "";
    ReadText("Brooktree", "Driver", driver, 511, FM_INI);
    if (driver[0]) {
        WritePrivateProfileStringA("Brooktree", "DriverGet", driver, FM_INI);
        // That driver version cannot overlay; the preview is copied instead.
        if (strcmp(driver, "V3.08") == 0)
            v.vfwCopyPreview = 1;
    }
}

// Channels are indexes into their band: a stored number outside it (a damaged or hand-edited file) would
// reach the channel table unchecked and be saved back as it came.
void LoadBandChannels()
{
    // The lists hold pointers, so each number is limited in place: -3 becomes 0, and a number past
    // the end becomes the band's last index.
    TUNING_STATE& t = tuningState;
    for (int* air : {&t.tvAirChannel, &t.tvAirChannelPrev, &t.tvAirLogical})
        *air = TVbandChannelClamp(*air, TV_AIR_CHANNELS);
    for (int* cable : {&t.tvCableChannel, &t.tvCableChannelPrev, &t.tvCableLogical})
        *cable = TVbandChannelClamp(*cable, TV_CABLE_CHANNELS);
}

void LoadPanelAndChannels()
{
    VIDEO_STATE& v = videoState;
    // A missing key arrives here as the row's default 3, so this also creates the key.
    if (v.vfwRedraw == 0 || v.vfwRedraw == 3)
        WriteTv("VFW", "Redraw", 3);
    if (v.fullScreenOnly)
        v.tvFrame = 0;
    // The user's Logical counts only while MVNTVFM.INI has its own Logical switched on.
    tvLogical = ReadFm("TV", "Logical", 0) != 0 ? ReadTv("TV", "Logical", 0) : 0;
    // Needs LoadSound first: 0 means a card without mode switching and stays 0. Otherwise the
    // user's mode is taken, so a stored 5 ends as 2.
    if (soundState.tvMtsMode != 0)
        soundState.tvMtsMode = DesktopMtsValidate(ReadTv("TV", "MTS", 2));
    char line[32];
    sprintf(line, "MTS State = %d", soundState.tvMtsMode);
    LogWrite(line);
    // Full-screen-only mode always shows the frame at its fixed rectangle.
    if (v.fullScreenOnly)
        FrameFixPosRead(&v.framePos.x, &v.framePos.y, &v.framePos.width, &v.framePos.height);
    v.tvSlideMode = DesktopSlideModeClamp(v.tvSlideMode);
}

} // namespace

// Hands out the table itself, not a copy; it stays valid for the whole run. count must not be
// null.
const SETTING_ROW* SettingRows(int* count)
{
    *count = (int)(sizeof(kRows) / sizeof(kRows[0]));
    return kRows;
}

void SettingsLoad()
{
    // First, because the later steps use its values: the source switches, the sound processor, the
    // volume and the file names.
    LoadRows();
    // A program without a video frame always runs as a panel without video, whatever [VFW] NoVideo says.
    if (!tvVariant.videoFrame)
        videoState.vfwNoVideo = 1;
    LoadSource();
    LoadRemote();
    LoadSound();
    LoadFiles();
    LoadPictureDefaults();
    LoadModes();
    LoadDisplayChoices();
    LoadPanelAndChannels();
    // Must come before the channel is chosen below, which copies one of these numbers into
    // tvChannel.
    LoadBandChannels();
    // Reads back the source that LoadSource stored. The channel it sets is replaced just below,
    // where tvLogical is taken into account.
    TVsourceIni(1);
    // Sources other than the antenna, the line inputs included, use the cable numbers.
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    if (tvLogical)
        tvChannel = air ? tuningState.tvAirLogical : tuningState.tvCableLogical;
    else
        tvChannel = air ? tuningState.tvAirChannel : tuningState.tvCableChannel;
}

// Where two rows share a variable, only the MVNTV.INI one has a save flag, so the user's volume
// does not overwrite the installation's default.
void SettingsSave()
{
    for (const SETTING_ROW& r : kRows) {
        // Without video the rows marked SET_SAVE_WITH_VIDEO are skipped, which leaves the picture
        // and capture keys in the file as they were.
        const bool save = (r.when & SET_SAVE) || ((r.when & SET_SAVE_WITH_VIDEO) && !videoState.vfwNoVideo);
        if (!save)
            continue;
        if (r.text)
            WritePrivateProfileStringA(r.section, r.key, r.text, r.file);
        else
            IniWriteInt(r.section, r.key, *r.value, r.file);
    }
}

// With cable stored, cable and air off and composite on, the antenna is passed over and composite
// is returned, along with the cable complaint.
int DesktopSourceValidate(int source, const SOURCE_SWITCHES& on, const char** complaint)
{
    // Cleared first, so that an accepted source leaves null. Callers that want no log line may
    // pass null.
    if (complaint)
        *complaint = nullptr;
    for (const SOURCE_FALLBACK& f : kSourceFallbacks) {
        if (f.source != source)
            continue;
        if (SwitchOf(source, on))
            return source;
        // Set before the search, so a refused tuner source is reported even when no substitute is
        // on.
        if (complaint)
            *complaint = f.complaint;
        for (int next : f.fallback) {
            if (SwitchOf(next, on))
                return next;
        }
        // With all four switches off the stored source is kept.
        return source;
    }
    return source;
}

// A negative value turns into a very large unsigned one and so ends at limit: with limit 255, both
// -1 and 300 give 255. limit itself must not be negative.
int DesktopLimitUnsigned(int value, int limit)
{
    return (unsigned)value > (unsigned)limit ? limit : value;
}

int DesktopPictureDefault(int value)
{
    return value < 0 || value > 255 ? 128 : value;
}

// The accepted modes are not one range: 5, 6 and 7 lie between them and also become 2.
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
    // ".JPG" and its terminator take 5 bytes. A smaller buffer gets an empty text, and one of size
    // 0 is not touched.
    if (size < 5) {
        if (size > 0)
            jpg[0] = 0;
        return;
    }
    size_t len = strlen(bmp);
    // The last four characters are dropped whatever they are; a name of four or fewer leaves just
    // ".JPG".
    size_t keep = len > 4 ? len - 4 : 0;
    // A long name is cut so that the extension still fits: "C:\LONGNAME.BMP" with size 10 keeps 5
    // characters and gives "C:\LO.JPG".
    if (keep + 5 > (size_t)size)
        keep = (size_t)size - 5;
    // The two buffers must not overlap.
    memcpy(jpg, bmp, keep);
    strcpy(jpg + keep, ".JPG");
}

// All four outputs are filled whether or not FixPos is set; the result only tells which kind of
// rectangle they hold.
int FrameFixPosRead(int* x, int* y, int* width, int* height)
{
    const int fixPos = IniReadInt("VFW", "FixPos", 0, FM_INI);
    FRAMEPOS fixed;
    fixed.x = IniReadInt("VFW", "FixX", 80, FM_INI);
    fixed.y = IniReadInt("VFW", "FixY", 64, FM_INI);
    fixed.width = IniReadInt("VFW", "FixW", 864, FM_INI);
    fixed.height = IniReadInt("VFW", "FixH", 480, FM_INI);
    const FRAMEPOS r =
        FrameFixPosCompute(fixPos, fixed, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    *x = r.x;
    *y = r.y;
    *width = r.width;
    *height = r.height;
    return fixPos ? 1 : 0;
}

// With fixPos 0 on a 1024 x 768 screen the frame is at 192, 144.
FRAMEPOS FrameFixPosCompute(int fixPos, const FRAMEPOS& fixed, int screenWidth, int screenHeight)
{
    FRAMEPOS r = fixed;
    if (!fixPos)
        r = FRAMEPOS{(screenWidth - 640) / 2, (screenHeight - 480) / 2, 640, 480};
    // A rectangle wider or higher than the screen is replaced by the whole screen: a width of 864
    // on 800 x 600 gives 0, 0, 800, 600.
    if (r.width > screenWidth || r.height > screenHeight)
        r = FRAMEPOS{0, 0, screenWidth, screenHeight};
    return r;
}
