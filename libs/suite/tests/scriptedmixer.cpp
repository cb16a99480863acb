/*
 * Replaces the mixer API with functions that answer from a table of destinations, source lines and
 * controls held in a ScriptedMixer. Constructing the object installs the functions and destroying
 * it removes them, so it must live as long as mixer calls are made. Callers walk from line info to
 * line controls to control details, using ids that encode positions in the table. Setting details
 * changes the stored values, and opens, closes and writes are counted on the way.
 */
#include "scriptedmixer.h"

#include <string.h>

namespace
{

// The API functions get no pointer to the object, so they reach it here. There is one slot: a
// second mixer would take the place of the first.
ScriptedMixer* g_mixer = nullptr;
const HMIXER kHandle = reinterpret_cast<HMIXER>(0x4D58);

// Line ids: destination << 8 | (source + 1); control ids: line id << 8 | control index.
ScriptedLine* LineOf(DWORD lineId)
{
    // With the Typical set, id 0x0102 means destination 1 and s = 2, hence sources[1], the CD
    // Audio line. A low byte of 0 means the destination's own line.
    const DWORD d = lineId >> 8, s = lineId & 0xFF;
    if (d >= g_mixer->destinations.size())
        return nullptr;
    ScriptedDestination& dst = g_mixer->destinations[d];
    if (s == 0)
        return &dst.line;
    return s - 1 < dst.sources.size() ? &dst.sources[s - 1] : nullptr;
}

ScriptedControl* ControlOf(DWORD id)
{
    ScriptedLine* line = LineOf(id >> 8);
    return line && (id & 0xFF) < line->controls.size() ? &line->controls[id & 0xFF] : nullptr;
}

// Here s is numbered as in the line id: 0 for the destination itself, otherwise the source index
// plus one.
void FillLine(const ScriptedLine& l, DWORD d, DWORD s, DWORD connections, MIXERLINEA* out)
{
    out->dwDestination = d;
    out->dwSource = s == 0 ? 0 : s - 1;
    out->dwLineID = d << 8 | s;
    out->dwComponentType = l.componentType;
    out->cChannels = 2;
    out->cConnections = connections;
    out->cControls = (DWORD)l.controls.size();
    // At most size minus one characters are copied and the last byte is not written, so the caller
    // must pass a zeroed structure for a long name to be terminated. "Recording Control" is cut to
    // 15 characters in the 16-character short name.
    strncpy(out->szName, l.name.c_str(), sizeof(out->szName) - 1);
    strncpy(out->szShortName, l.name.c_str(), sizeof(out->szShortName) - 1);
}

MMRESULT WINAPI DevCaps(UINT_PTR, LPMIXERCAPSA caps, UINT)
{
    if (!g_mixer->present)
        return MMSYSERR_BADDEVICEID;
    memset(caps, 0, sizeof(*caps));
    strcpy(caps->szPname, "Scripted Mixer");
    caps->cDestinations = (DWORD)g_mixer->destinations.size();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Open(LPHMIXER mixer, UINT device, DWORD_PTR, DWORD_PTR, DWORD)
{
    if (!g_mixer->present || device != 0)
        return MMSYSERR_BADDEVICEID;
    // Counted only after the checks, so a refused open does not upset a comparison with closes.
    g_mixer->opens++;
    *mixer = kHandle;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Close(HMIXER)
{
    g_mixer->closes++;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI LineInfo(HMIXEROBJ, LPMIXERLINEA line, DWORD flags)
{
    const DWORD d = line->dwDestination;
    if (d >= g_mixer->destinations.size())
        return MIXERR_INVALLINE;
    ScriptedDestination& dst = g_mixer->destinations[d];
    if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_DESTINATION) {
        FillLine(dst.line, d, 0, (DWORD)dst.sources.size(), line);
        return MMSYSERR_NOERROR;
    }
    if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_SOURCE &&
        line->dwSource < dst.sources.size()) {
        // The caller's source index counts from 0, while ids reserve 0 for the destination, hence
        // the plus one.
        FillLine(dst.sources[line->dwSource], d, line->dwSource + 1, 0, line);
        return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALLINE;
}

MMRESULT WINAPI LineControls(HMIXEROBJ, LPMIXERLINECONTROLSA lc, DWORD)
{
    ScriptedLine* line = LineOf(lc->dwLineID);
    // The count must be exactly the cControls reported by LineInfo. The flags are ignored: the
    // answer is the line's full control list, not a single control or type.
    if (!line || lc->cControls != line->controls.size())
        return MIXERR_INVALLINE;
    for (size_t i = 0; i < line->controls.size(); i++) {
        const ScriptedControl& c = line->controls[i];
        MIXERCONTROLA& out = lc->pamxctrl[i];
        memset(&out, 0, sizeof(out));
        out.cbStruct = sizeof(out);
        out.dwControlID = lc->dwLineID << 8 | (DWORD)i;
        out.dwControlType = c.type;
        // One stored value means that it applies to all channels; MakeControl stores two, so its
        // controls are not uniform.
        out.fdwControl = c.values.size() == 1 ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
        out.Bounds.dwMinimum = c.minimum;
        out.Bounds.dwMaximum = c.maximum;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI GetDetails(HMIXEROBJ, LPMIXERCONTROLDETAILS d, DWORD)
{
    ScriptedControl* c = ControlOf(d->dwControlID);
    // The caller must pass one value per stored channel. Asking with cChannels = 1 for a control
    // that holds two values is refused.
    if (!c || d->cChannels != c->values.size())
        return MIXERR_INVALCONTROL;
    auto* v = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails);
    for (size_t i = 0; i < c->values.size(); i++)
        v[i].dwValue = c->values[i];
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SetDetails(HMIXEROBJ, LPMIXERCONTROLDETAILS d, DWORD)
{
    ScriptedControl* c = ControlOf(d->dwControlID);
    if (!c || d->cChannels != c->values.size())
        return MIXERR_INVALCONTROL;
    const auto* v = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails);
    for (size_t i = 0; i < c->values.size(); i++)
        c->values[i] = v[i].dwValue;
    // Counts accepted calls, including those that store the value already there.
    c->writes++;
    return MMSYSERR_NOERROR;
}

// The entries are matched by position, so their order must follow the members of MIXER_API.
const MIXER_API kScripted = {DevCaps, Open, Close, LineInfo, LineControls, GetDetails, SetDetails};

} // namespace

ScriptedControl MakeControl(DWORD type, DWORD minimum, DWORD maximum, DWORD value)
{
    ScriptedControl c;
    c.type = type;
    c.minimum = minimum;
    c.maximum = maximum;
    c.values = {value, value};
    return c;
}

ScriptedMixer::ScriptedMixer()
{
    g_mixer = this;
    MixerApiSet(&kScripted);
}

ScriptedMixer::~ScriptedMixer()
{
    // The table is withdrawn before the pointer is cleared, because its functions use g_mixer
    // without checking it for null.
    MixerApiSet(nullptr);
    g_mixer = nullptr;
}

ScriptedMixer* ScriptedMixer::Typical(ScriptedMixer* m)
{
    const auto volumeMute = [](const char* name, DWORD type) {
        return ScriptedLine{name, type,
                            {MakeControl(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, 1000),
                             MakeControl(MIXERCONTROL_CONTROLTYPE_MUTE, 0, 1, 0)}};
    };
    ScriptedDestination speakers;
    speakers.line = {"Volume Control",
                     MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                     {MakeControl(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, 1000),
                      MakeControl(MIXERCONTROL_CONTROLTYPE_MUTE, 0, 1, 0),
                      MakeControl(MIXERCONTROL_CONTROLTYPE_BASS, 0, 65535, 0),
                      MakeControl(MIXERCONTROL_CONTROLTYPE_TREBLE, 0, 65535, 0)}};
    // Line In and Aux Line share a component type, so only name or position tells them apart.
    speakers.sources = {volumeMute("Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT),
                        volumeMute("CD Audio", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC),
                        volumeMute("Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE),
                        volumeMute("Aux Line", MIXERLINE_COMPONENTTYPE_SRC_LINE)};
    ScriptedDestination recording;
    recording.line = {"Recording Control", MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                      {MakeControl(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, 1000)}};
    recording.sources = {volumeMute("Rec Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE)};
    // Recording comes first, so the speakers are destination 1; code that takes destination 0 for
    // the speakers gets the wrong line.
    m->destinations = {recording, speakers};
    return m;
}

// A negative source selects the destination's own line; others count from 0, without the shift
// used in line ids. An index out of range throws from at(), while a control type the line lacks
// gives null. The pointer refers into the vectors and is valid only until they are changed.
ScriptedControl* ScriptedMixer::Find(int destination, int source, DWORD type)
{
    ScriptedDestination& d = destinations.at(destination);
    ScriptedLine& line = source < 0 ? d.line : d.sources.at(source);
    for (auto& c : line.controls) {
        if (c.type == type)
            return &c;
    }
    return nullptr;
}
