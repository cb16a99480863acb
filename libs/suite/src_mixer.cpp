/*
 * Sets and reads volume and mute through the Windows mixer API. Each request opens mixer device 0,
 * walks its destination lines, their source lines and the controls on them, then closes it again.
 * A control is read first, which also fills in the layout of its values, then changed in memory
 * and written back. Levels are converted between a small scale and the driver's own range. The
 * list of source lines, the chosen pin and the debug switch live in an INI file, and setting the
 * wave output also moves an open Volume Control window.
 */
#include "suite/mixer.h"

#include "suite/ini.h"
#include "suite/log.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

DWORD tvMixDstType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
DWORD tvMixSrcType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
// -1 means that no pin is chosen. MixerInitSource loads this from the INI file, and a chosen pin's
// stored id then replaces tvMixSrcType.
int tvMixPin = -1;

namespace
{

const char kFmIni[] = "MVNTVFM.INI";
const MIXER_API kWinmm = {mixerGetDevCapsA,    mixerOpen,
                          mixerClose,          mixerGetLineInfoA,
                          mixerGetLineControlsA, mixerGetControlDetailsA,
                          mixerSetControlDetails};
// The mixer calls below go through this table, so MixerApiSet can put another implementation in
// place of winmm.
const MIXER_API* g_api = &kWinmm;

bool Debug()
{
    // Read from the file on each call, so a changed switch takes effect while the program runs, at
    // the price of an INI lookup per trace line.
    return IniReadInt("AV", "Debug", 0, kFmIni) != 0;
}

void DebugLog(const char* format, ...)
{
    if (!Debug())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut at 511 characters.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogWrite(text);
}

HMIXEROBJ Obj(HMIXER mixer)
{
    return reinterpret_cast<HMIXEROBJ>(mixer);
}

// Mixer device 0, opened for the window's callbacks; null on failure (logged).
HMIXER OpenMixer(HWND window, MIXERCAPSA* caps)
{
    MIXERCAPSA c = {};
    // Asked by device number first, to find out whether a mixer exists at all, and again below
    // through the open handle. On success the caller owns the handle and closes it through g_api.
    if (g_api->getDevCaps(0, &c, sizeof(c)) != MMSYSERR_NOERROR) {
        LogWrite("Error : mixerGetDevCaps()");
        return nullptr;
    }
    HMIXER mixer = nullptr;
    // With a window, the mixer sends its change notifications there; without one, it is opened
    // with no callback.
    const DWORD flags = window ? CALLBACK_WINDOW : 0;
    if (g_api->open(&mixer, 0, reinterpret_cast<DWORD_PTR>(window), 0, flags) != MMSYSERR_NOERROR) {
        LogWrite("Error : mixerOpen()");
        return nullptr;
    }
    if (g_api->getDevCaps(reinterpret_cast<UINT_PTR>(mixer), &c, sizeof(c)) != MMSYSERR_NOERROR) {
        LogWrite("Error : mixerGetDevCaps(hMixer)");
        g_api->close(mixer);
        return nullptr;
    }
    if (caps)
        *caps = c;
    return mixer;
}

bool DestinationLine(HMIXER mixer, DWORD index, MIXERLINEA* line)
{
    *line = {};
    // The mixer API checks the structure size, and the index fields say which line is wanted, so
    // both are set after the clearing and before the call.
    line->cbStruct = sizeof(*line);
    line->dwDestination = index;
    return g_api->getLineInfo(Obj(mixer), line, MIXER_GETLINEINFOF_DESTINATION) == MMSYSERR_NOERROR;
}

bool SourceLine(HMIXER mixer, DWORD destination, DWORD source, MIXERLINEA* line)
{
    *line = {};
    line->cbStruct = sizeof(*line);
    // A source is addressed by its index within a destination, so both numbers are needed.
    line->dwDestination = destination;
    line->dwSource = source;
    return g_api->getLineInfo(Obj(mixer), line, MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR;
}

bool LineControls(HMIXER mixer, const MIXERLINEA* line, std::vector<MIXERCONTROLA>* controls)
{
    controls->assign(line->cControls, MIXERCONTROLA{});
    // A line without controls counts as success with an empty list; the API is not asked for zero
    // controls.
    if (line->cControls == 0)
        return true;
    // The driver fills an array supplied here: each element carries its own size, and cControls
    // has to match the number of elements.
    for (auto& c : *controls)
        c.cbStruct = sizeof(c);
    MIXERLINECONTROLSA lc = {};
    lc.cbStruct = sizeof(lc);
    lc.dwLineID = line->dwLineID;
    lc.cControls = line->cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROLA);
    lc.pamxctrl = controls->data();
    return g_api->getLineControls(Obj(mixer), &lc, MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR;
}

// One control's values: per channel (one for a uniform control), times the items of a multiple-item control.
struct ControlValues {
    MIXERCONTROLDETAILS details;
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> values;
};

// Reads a control's current values and leaves details ready for WriteValues. The pointer in
// details leads into the values vector of the same object, so between reading and writing the
// vector must not be resized, nor the object copied.
bool ReadValues(HMIXER mixer, const MIXERLINEA* line, const MIXERCONTROLA& control, ControlValues* out)
{
    // A uniform control has one value for all channels. Zero channels is raised to one, so values
    // has at least one element and callers may use values[0].
    DWORD channels = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line->cChannels;
    if (channels == 0)
        channels = 1;
    const DWORD items = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
    // A stereo line with a three-item control needs 2 * 3 = 6 values; a plain stereo fader needs
    // 2.
    out->values.assign(channels * (items ? items : 1), MIXERCONTROLDETAILS_UNSIGNED{});
    out->details = {};
    out->details.cbStruct = sizeof(out->details);
    out->details.dwControlID = control.dwControlID;
    out->details.cChannels = channels;
    out->details.cMultipleItems = items;
    out->details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    out->details.paDetails = out->values.data();
    return g_api->getControlDetails(Obj(mixer), &out->details, MIXER_GETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

const char* ControlTypeName(DWORD type)
{
    static const struct {
        DWORD type;
        const char* name;
    } kNames[] = {
        {MIXERCONTROL_CONTROLTYPE_CUSTOM, "Custom!"},
        {MIXERCONTROL_CONTROLTYPE_BOOLEANMETER, "Boolean Meter"},
        {MIXERCONTROL_CONTROLTYPE_SIGNEDMETER, "Signed Meter"},
        {MIXERCONTROL_CONTROLTYPE_PEAKMETER, "Peak Meter"},
        {MIXERCONTROL_CONTROLTYPE_UNSIGNEDMETER, "Unsigned Meter"},
        {MIXERCONTROL_CONTROLTYPE_BOOLEAN, "Boolean Switch"},
        {MIXERCONTROL_CONTROLTYPE_ONOFF, "On/Off Switch"},
        {MIXERCONTROL_CONTROLTYPE_MUTE, "Mute Switch"},
        {MIXERCONTROL_CONTROLTYPE_MONO, "Mono Switch"},
        {MIXERCONTROL_CONTROLTYPE_LOUDNESS, "Loudness Switch"},
        {MIXERCONTROL_CONTROLTYPE_STEREOENH, "Stereo Enh Switch"},
        {MIXERCONTROL_CONTROLTYPE_BUTTON, "Button"},
        {MIXERCONTROL_CONTROLTYPE_DECIBELS, "Decibels Number"},
        {MIXERCONTROL_CONTROLTYPE_SIGNED, "Signed Number"},
        {MIXERCONTROL_CONTROLTYPE_UNSIGNED, "Unsigned Number"},
        {MIXERCONTROL_CONTROLTYPE_PERCENT, "Percent Number"},
        {MIXERCONTROL_CONTROLTYPE_SLIDER, "Slider"},
        {MIXERCONTROL_CONTROLTYPE_PAN, "Pan Slider"},
        {MIXERCONTROL_CONTROLTYPE_QSOUNDPAN, "Q-Sound Pan Slider"},
        {MIXERCONTROL_CONTROLTYPE_FADER, "Fader"},
        {MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume Fader"},
        {MIXERCONTROL_CONTROLTYPE_BASS, "Bass Fader"},
        {MIXERCONTROL_CONTROLTYPE_TREBLE, "Treble Fader"},
        {MIXERCONTROL_CONTROLTYPE_EQUALIZER, "Equalizer Fader"},
        {MIXERCONTROL_CONTROLTYPE_SINGLESELECT, "Single-Sel List"},
        {MIXERCONTROL_CONTROLTYPE_MUX, "MUX List"},
        {MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT, "Multi-Sel List"},
        {MIXERCONTROL_CONTROLTYPE_MIXER, "Mixer List"},
        {MIXERCONTROL_CONTROLTYPE_MICROTIME, "Microsecond Time"},
        {MIXERCONTROL_CONTROLTYPE_MILLITIME, "Millisecond Time"},
    };
    for (const auto& n : kNames) {
        if (n.type == type)
            return n.name;
    }
    return "** NOT VALID **";
}

const char* SourceTypeName(DWORD type)
{
    // Indexed by the distance from SRC_FIRST, so the order must follow the numbering of the
    // Windows constants.
    static const char* const kNames[] = {"SRC_UNDEFINED", "SRC_DIGITAL",    "SRC_LINE",      "SRC_MICROPHONE",
                                         "SRC_SYNTHESIZER", "SRC_COMPACTDISC", "SRC_TELEPHONE", "SRC_PCSPEAKER",
                                         "SRC_WAVEOUT",   "SRC_AUXILIARY",  "SRC_ANALOG"};
    if (type >= MIXERLINE_COMPONENTTYPE_SRC_FIRST && type <= MIXERLINE_COMPONENTTYPE_SRC_ANALOG)
        return kNames[type - MIXERLINE_COMPONENTTYPE_SRC_FIRST];
    return "SRC_INVALID";
}

void DumpControl(int index, const MIXERCONTROLA& c, const ControlValues& v)
{
    // DebugLog tests the switch too; testing it here saves an INI lookup for each line and value
    // when tracing is off.
    if (!Debug())
        return;
    const bool isSigned = (c.dwControlType & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_SIGNED ||
                          (c.dwControlType & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_DECIBELS;
    DebugLog("%1d %-14s %08lx %08lx %1lu  %s", index, ControlTypeName(c.dwControlType), c.dwControlID,
             c.fdwControl, c.cMultipleItems, isSigned ? "signed" : "unsigned");
    DebugLog("  %s [%s] Min %ld Max %ld Steps %lu Channels %lu Items %lu", c.szShortName, c.szName,
             c.Bounds.dwMinimum, c.Bounds.dwMaximum, c.Metrics.cSteps, v.details.cChannels,
             v.details.cMultipleItems);
    for (size_t i = 0; i < v.values.size(); i++)
        DebugLog("  Value %u = %lu", (unsigned)i, v.values[i].dwValue);
}

int Shift(DWORD controlType)
{
    // A volume range is divided by 256, other types by 16. MixerLevelToRaw and MixerRawToLevel
    // both use this, which keeps them inverse to each other.
    return controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? 8 : 4;
}

// Applies mute and value to one control's values; true when they changed.
bool ApplyToControl(const MIXERCONTROLA& c, ControlValues* v, int mute, int value, DWORD controlType)
{
    // -1 for mute or value means "leave alone". A mute control follows mute, and a control of the
    // requested type follows value; other controls return false with their values untouched.
    DWORD target;
    if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE && mute != -1)
        target = mute ? 1 : 0;
    else if (c.dwControlType == controlType && value != -1)
        target = MixerLevelToRaw(c.Bounds.dwMinimum, c.Bounds.dwMaximum, controlType, value);
    else
        return false;
    bool changed = false;
    // All channels and items get the same target, so a difference between left and right is not
    // kept.
    for (auto& x : v->values) {
        changed |= x.dwValue != target;
        x.dwValue = target;
    }
    return changed;
}

bool WriteValues(HMIXER mixer, ControlValues* v)
{
    return g_api->setControlDetails(Obj(mixer), &v->details, MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

// Master mode: the destination line's own controls. Every mute control and the first control of the type are
// set; the speakers line usually lists its volume before its mute, so stopping at the volume would lose the
// mute that comes with it.
void SetMasterControls(HMIXER mixer, const MIXERLINEA* line, int mute, int value, DWORD controlType)
{
    bool typeDone = false;
    std::vector<MIXERCONTROLA> controls;
    if (!LineControls(mixer, line, &controls)) {
        LogWrite("mixerGetLineControls Error");
        return;
    }
    for (size_t i = 0; i < controls.size(); i++) {
        const MIXERCONTROLA& c = controls[i];
        ControlValues v;
        // A control that cannot be read is skipped, since its details would not be fit to write
        // back.
        if (!ReadValues(mixer, line, c, &v))
            continue;
        DumpControl((int)i, c, v);
        // Tested after the read and dump, so further controls of the type still show up in the
        // trace although they are not set.
        if (c.dwControlType == controlType && typeDone)
            continue;
        // Written only when a value really differs, which spares the driver needless changes and
        // the window their notifications.
        if (ApplyToControl(c, &v, mute, value, controlType) && WriteValues(mixer, &v))
            DebugLog("  Mixer set OK!");
        typeDone |= c.dwControlType == controlType;
    }
}

void WritePin(int entry, const char* name, DWORD id)
{
    char key[16], text[16];
    // The name and the id share one key in two sections. Entry 3 for a line input gives "Pin03",
    // with the id 4098 stored as "00004098".
    snprintf(key, sizeof(key), "Pin%02d", entry);
    snprintf(text, sizeof(text), "%08ld", (long)id);
    WritePrivateProfileStringA("Mixer", key, name, kFmIni);
    WritePrivateProfileStringA("MixerID", key, text, kFmIni);
    DebugLog("MixerPin %d, %s, [%s]", entry, text, name);
}

} // namespace

void MixerApiSet(const MIXER_API* api)
{
    // Null brings winmm back. The pointer is kept, not the table's contents, so the table must
    // live as long as it is in use.
    g_api = api ? api : &kWinmm;
}

DWORD MixerLevelToRaw(DWORD minimum, DWORD maximum, DWORD controlType, int level)
{
    // The top level is special because the step is rounded down: for 0 to 65535 the step is 255,
    // and 255 * 255 = 65025 would fall short of full volume.
    if (controlType == MIXERCONTROL_CONTROLTYPE_VOLUME && level >= 255)
        return maximum;
    // In that same range level 128 gives 128 * 255 = 32640. Dividing before multiplying keeps the
    // product within 32 bits for levels on the scale.
    return minimum + ((maximum - minimum) >> Shift(controlType)) * (DWORD)level;
}

int MixerRawToLevel(DWORD minimum, DWORD maximum, DWORD controlType, DWORD raw)
{
    const DWORD step = (maximum - minimum) >> Shift(controlType);
    if (step == 0) {
        // The range is smaller than the scale: only its top is told apart.
        const int top = controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? 255 : 15;
        // For a volume range of 0 to 100 the step is 0: raw 100 gives 255 and raw 99 gives 0.
        return raw >= maximum && maximum > minimum ? top : 0;
    }
    // Must precede the subtraction below, which is unsigned and would wrap for a value under the
    // minimum.
    if (raw <= minimum)
        return 0;
    // Nearest level, not rounded down: a driver that keeps the value in another unit (Wine's mixer keeps a
    // fraction) gives back one unit less than was set, and a level read and set again would sink by one
    // each time. The top of the range is the top level, also where the range is no multiple of the scale.
    const int top = controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? 255 : 15;
    // With a step of 255, raw 32639 gives (32639 + 127) / 255 = 128, where plain division would
    // give 127. Raw 65535 gives 257, which the next line caps at 255.
    const DWORD level = (raw - minimum + step / 2) / step;
    return level > (DWORD)top ? top : (int)level;
}

// Writes the lines feeding the speakers to the INI file as numbered pins and returns how many
// there are. When the mixer cannot be opened it returns 0 and leaves the stored list as it was.
int MixerEnumSource(HWND window)
{
    DebugLog("MixerEnumSource");
    MIXERCAPSA caps;
    HMIXER mixer = OpenMixer(window, &caps);
    if (!mixer)
        return 0;
    DebugLog("MixerEnumSource, Total %d Device", (int)caps.cDestinations);
    int count = 0;
    for (DWORD d = 0; d < caps.cDestinations; d++) {
        DebugLog("MixerEnumSource(%d)", (int)d);
        MIXERLINEA dst;
        if (!DestinationLine(mixer, d, &dst)) {
            LogWrite("Error : mixerGetLineInfo");
            continue;
        }
        if (dst.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            continue;
        for (DWORD s = 0; s < dst.cConnections; s++) {
            MIXERLINEA src;
            if (!SourceLine(mixer, d, s, &src))
                continue;
            // The number advances only for lines that could be read, so the entries stay
            // consecutive, also across several speaker destinations.
            WritePin(count++, src.szName, src.dwComponentType);
        }
        std::vector<MIXERCONTROLA> controls;
        if (!LineControls(mixer, &dst, &controls))
            continue;
        // The speakers line's own volume controls follow its sources in the same numbering, with
        // the control type stored in place of a source type.
        for (const auto& c : controls) {
            if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME)
                WritePin(count++, dst.szName, MIXERCONTROL_CONTROLTYPE_VOLUME);
        }
    }
    g_api->close(mixer);
    IniWriteInt("Mixer", "PinMax", count, kFmIni);
    return count;
}

void MixerInitSource(HWND window)
{
    tvMixDstType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    tvMixSrcType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    // Has to come before the pin is looked up: it writes the MixerID entries from which the chosen
    // pin's id is read below.
    MixerEnumSource(window);
    // MasterCtrl picks between the master and the line input; a pin set in the file overrides
    // either, provided its id entry is not empty.
    tvMixSrcType = IniReadInt("AV", "MasterCtrl", 0, kFmIni) ? MIXER_MASTER_SOURCE
                                                             : (DWORD)MIXERLINE_COMPONENTTYPE_SRC_LINE;
    tvMixPin = IniReadInt("Mixer", "PinSet", -1, kFmIni);
    if (tvMixPin != -1) {
        char key[16], text[32];
        snprintf(key, sizeof(key), "Pin%02d", tvMixPin);
        // Profile section names ignore letter case, so this finds the section written as
        // "MixerID". The id is parsed in base 10 because its leading zeros would otherwise mean
        // octal.
        GetPrivateProfileStringA("MixerId", key, "", text, sizeof(text), kFmIni);
        if (text[0])
            tvMixSrcType = (DWORD)strtoul(text, nullptr, 10);
    }
    char pinode[64];
    snprintf(pinode, sizeof(pinode), "Pin%02d %08lX M%04ld L%04ld", tvMixPin, tvMixSrcType,
             (long)MIXERCONTROL_CONTROLTYPE_VOLUME, (long)MIXERLINE_COMPONENTTYPE_SRC_LINE);
    WritePrivateProfileStringA("Mixer", "Pinode", pinode, kFmIni);
    // Mute 0 with value -1 switches the wave output's mute off and leaves its volume alone.
    MixerSetControlSourceValue(window, 0, -1, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                               MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, -1);
}

// Applies mute and value to a source line. Unlike master mode, it sets all controls of the
// requested type, not just the first.
void MixerSetLineControls(HMIXER mixer, const MIXERLINEA* line, int mute, int value, DWORD controlType)
{
    std::vector<MIXERCONTROLA> controls;
    if (!LineControls(mixer, line, &controls)) {
        LogWrite("mixerGetLineControls Error");
        return;
    }
    for (size_t i = 0; i < controls.size(); i++) {
        ControlValues v;
        if (!ReadValues(mixer, line, controls[i], &v))
            continue;
        DumpControl((int)i, controls[i], v);
        ApplyToControl(controls[i], &v, mute, value, controlType);
        // Each control that could be read is written back, changed or not; an untouched one gets
        // the values just read from it.
        WriteValues(mixer, &v);
    }
}

// Finds the first fitting line on a destination of the given type and sets its controls. The
// result 1 means that such a line was found, not that the driver accepted the values; 0 means no
// mixer or no match.
int MixerSetControlSourceValue(HWND window, int mute, int value, DWORD controlType, DWORD destination,
                               DWORD source, int pin)
{
    // Done before the mixer is opened, so an open Volume Control window follows even if the mixer
    // fails.
    if (destination == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS && source == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
        MixerVolumeControlSync(mute, value);
    DebugLog("MixerSetControlSourceValue(%2d, %3d)", mute, value);
    DebugLog("Mixer DstSrc No. Component  LineID Flag     Ctrl Cont Name");
    MIXERCAPSA caps;
    HMIXER mixer = OpenMixer(window, &caps);
    if (!mixer)
        return 0;
    int handled = 0;
    for (DWORD d = 0; d < caps.cDestinations && !handled; d++) {
        MIXERLINEA dst;
        if (!DestinationLine(mixer, d, &dst))
            continue;
        if (dst.dwComponentType != destination) {
            DebugLog("GetMixerDst %d - [%08lx] %s", (int)d, dst.dwComponentType, dst.szName);
            continue;
        }
        // The mask may have several bits, so the test requires all of them. Master mode sets the
        // destination's own controls and ignores its sources and the pin.
        if ((source & MIXER_MASTER_SOURCE) == MIXER_MASTER_SOURCE) {
            SetMasterControls(mixer, &dst, mute, value, controlType);
            handled = 1;
            continue;
        }
        for (DWORD s = 0; s < dst.cConnections && !handled; s++) {
            // A pin of 0 or more selects the source by its index, and the type test below is then
            // bypassed; -1 selects by component type.
            if (pin > -1 && (DWORD)pin != s)
                continue;
            MIXERLINEA src;
            if (!SourceLine(mixer, d, s, &src))
                continue;
            DebugLog(pin > -1 ? "MixDR DstSrc %d,  %08lx %08lx %6lx %4d %4d %-12s [%s]"
                              : "Mixer DstSrc %d,  %08lx %08lx %6lx %4d %4d %-12s [%s]",
                     (int)s, src.dwComponentType, src.dwLineID, src.fdwLine, (int)src.cControls,
                     (int)src.cConnections, SourceTypeName(src.dwComponentType), src.szName);
            if (pin > -1 || src.dwComponentType == source) {
                MixerSetLineControls(mixer, &src, mute, value, controlType);
                handled = 1;
            }
        }
    }
    g_api->close(mixer);
    return handled;
}

// Reads mute and level from the speakers line. Success (0) depends on the level alone: a device
// without a mute control still succeeds and *mute keeps what the caller put there, so it should be
// initialised. Either pointer may be null.
int MixerGetControlMasterValue(HWND window, int* mute, int* value, DWORD controlType)
{
    if (!window)
        return -1;
    MIXERCAPSA caps;
    HMIXER mixer = OpenMixer(window, &caps);
    if (!mixer)
        return -1;
    bool haveMute = false, haveValue = false;
    // The search runs on over further speaker destinations until both values are found, so they
    // may come from different lines.
    for (DWORD d = 0; d < caps.cDestinations && !(haveMute && haveValue); d++) {
        MIXERLINEA dst;
        if (!DestinationLine(mixer, d, &dst) || dst.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            continue;
        std::vector<MIXERCONTROLA> controls;
        if (!LineControls(mixer, &dst, &controls)) {
            LogWrite("mixerGetLineControls Error");
            continue;
        }
        for (size_t i = 0; i < controls.size() && !(haveMute && haveValue); i++) {
            const MIXERCONTROLA& c = controls[i];
            ControlValues v;
            if (!ReadValues(mixer, &dst, c, &v))
                continue;
            DumpControl((int)i, c, v);
            if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE && !haveMute) {
                // The first channel stands for the whole control, here and for the level below.
                if (mute)
                    *mute = v.values[0].dwValue != 0;
                haveMute = true;
            } else if (c.dwControlType == controlType && !haveValue) {
                if (value)
                    *value = MixerRawToLevel(c.Bounds.dwMinimum, c.Bounds.dwMaximum, controlType,
                                             v.values[0].dwValue);
                haveValue = true;
            }
        }
    }
    g_api->close(mixer);
    return haveValue ? 0 : -1;
}

namespace
{

void SendKey(HWND window, UINT key)
{
    PostMessageA(window, WM_KEYDOWN, key, 1);
    // The release carries bit 31 (key going up) and bit 30 (key was down before) besides the
    // repeat count of 1.
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

} // namespace

// Carries mute and level over to a window titled "Volume Control", if one is open. It returns 1
// only when the slider was moved; a switched mute alone still gives 0.
int MixerVolumeControlSync(int mute, int value)
{
    HWND vc = FindWindowA(nullptr, "Volume Control");
    if (!vc)
        return 0;
    HWND check = GetDlgItem(vc, MIXER_VC_MUTE_ID);
    if (check) {
        // Space toggles the box, so keys are sent only when its state differs from the wanted one.
        // A mute of -1 meets neither condition and changes nothing.
        const bool checked = SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
        // The window's own program switches the mute when its check box gets the keys.
        if ((checked && mute == 0) || (!checked && mute > 0)) {
            SendKey(check, VK_UP);
            SendKey(check, VK_SPACE);
        }
    }
    if (value < 0)
        return 0;
    HWND slider = GetDlgItem(vc, MIXER_VC_SLIDER_ID);
    if (!slider)
        return 0;
    const long minimum = (long)SendMessageA(slider, TBM_GETRANGEMIN, 0, 0);
    const long maximum = (long)SendMessageA(slider, TBM_GETRANGEMAX, 0, 0);
    // The slider runs from loud at its minimum to silent at its maximum.
    long target = (256 - value) * (maximum - minimum + 1) / 256 - 1;
    // On a slider from 0 to 500, value 0 gives 500 (silent), 128 gives 249 and 255 gives 0 (loud).
    // Value 256 would give -1, which is raised to the minimum here.
    if (target < minimum)
        target = minimum;
    if (target > maximum)
        target = maximum;
    // The thumb goes two steps off and two arrow keys bring it back, so the window's program sets the level.
    if (target < 2) {
        // Close to the loud end there may be no room two steps below, so the thumb approaches from
        // the other side: target 0 is set to 2 and comes back with two Up keys.
        SendMessageA(slider, TBM_SETPOS, TRUE, target + 2);
        SendKey(slider, VK_UP);
        SendKey(slider, VK_UP);
    } else {
        // Target 249 is set to 247, and two Down keys bring it to 249. TBM_SETPOS by itself does
        // not notify the slider's parent, while the keys do.
        SendMessageA(slider, TBM_SETPOS, TRUE, target - 2);
        SendKey(slider, VK_DOWN);
        SendKey(slider, VK_DOWN);
    }
    return 1;
}
