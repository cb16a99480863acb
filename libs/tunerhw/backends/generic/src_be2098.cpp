#include "backends/generic/tvgeneric.h"

#include "tunerhw/tvdelay.h"
#include "cmd/tvdevice.h"
#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvcomref.h"

#include "suite/ini.h"

#include <stdio.h>
#include <string.h>

#include <uuids.h>

namespace
{

// Pin indices of the crossbar: where the video and audio decoders (outputs) and each kind of source
// (inputs) sit. All start at 0.
struct CrossbarPins {
    long videoOut;
    long audioOut;
    long tunerVideoIn;
    long compositeIn;
    long svideoIn;
    long auxIn;
    long tunerAudioIn;
    long lineAudioIn;
};

// Input pins by physical connector type. A board may list a connector twice; the first one wins, except
// that a pin 0 gives way to a later pin of its type (some drivers put an unconnected placeholder there).
const struct {
    long type;
    long CrossbarPins::*slot;
} kInputSlots[] = {
    {PhysConn_Video_Tuner, &CrossbarPins::tunerVideoIn},
    {PhysConn_Video_Composite, &CrossbarPins::compositeIn},
    {PhysConn_Video_SVideo, &CrossbarPins::svideoIn},
    {PhysConn_Video_AUX, &CrossbarPins::auxIn},
    {PhysConn_Audio_Tuner, &CrossbarPins::tunerAudioIn},
    {PhysConn_Audio_Line, &CrossbarPins::lineAudioIn},
};

// The inputs each TV_SOURCE routes: sound first, then picture. The camera comes in on the auxiliary video
// connector with the line sound; FM radio takes the tuner's picture and sound inputs like the TV tuner.
const struct {
    long CrossbarPins::*audioIn;
    long CrossbarPins::*videoIn;
} kSourceRoutes[] = {
    {&CrossbarPins::lineAudioIn, &CrossbarPins::compositeIn},   // TV_SOURCE_COMPOSITE
    {&CrossbarPins::lineAudioIn, &CrossbarPins::svideoIn},      // TV_SOURCE_SVIDEO
    {&CrossbarPins::lineAudioIn, &CrossbarPins::auxIn},         // TV_SOURCE_CAMERA
    {&CrossbarPins::tunerAudioIn, &CrossbarPins::tunerVideoIn}, // TV_SOURCE_FM
    {&CrossbarPins::tunerAudioIn, &CrossbarPins::tunerVideoIn}, // TV_SOURCE_TUNER_CABLE
    {&CrossbarPins::tunerAudioIn, &CrossbarPins::tunerVideoIn}, // TV_SOURCE_TUNER_ANTENNA
};

// The answer of the tuning operations when the tuner reports a signal.
const int kSignal = 66;
// Crossbars route at most this many outputs.
const long kMaxOutputs = 16;

// The crossbar found at the first source command, kept (with its reference) for the library's life.
IAMCrossbar* g_crossbar = nullptr;
int g_pinScanPending = 1;
CrossbarPins g_pins = {};

void Trace(const char* format, int a, int b = 0, int c = 0)
{
    char line[96];
    snprintf(line, sizeof(line), format, a, b, c);
    TVwdmLogWrite(line);
}

// An interface of the capture filter or of the capture pin's path, as the capture graph builder finds it.
template <class T> bool FindOnCapture(REFIID iid, TvComRef<T>* out)
{
    if (!wdmDevice.capture || !wdmDevice.builder)
        return false;
    return SUCCEEDED(wdmDevice.builder->FindInterface(&PIN_CATEGORY_CAPTURE, wdmDevice.capture, iid,
                                                      out->OutVoid())) &&
           out->Get();
}

// True when the pin says it takes analog video (the pin-category property of its property set).
bool IsAnalogVideoIn(IPin* pin)
{
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT)
        return false;
    TvComRef<IKsPropertySet> props;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, props.OutVoid())))
        return false;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                          &returned)))
        return false;
    return returned >= sizeof(category) && IsEqualGUID(category, PIN_CATEGORY_ANALOGVIDEOIN);
}

// A capture device with an analog video input has its crossbar in front of that input.
void TVwdmCrossbarFind()
{
    if (!wdmDevice.capture || !wdmDevice.builder)
        return;
    TvComRef<IEnumPins> pins;
    if (FAILED(wdmDevice.capture->EnumPins(pins.Out())) || !pins)
        return;
    for (;;) {
        TvComRef<IPin> pin;
        if (pins->Next(1, pin.Out(), nullptr) != S_OK)
            break;
        if (!IsAnalogVideoIn(pin.Get()))
            continue;
        TvComRef<IAMCrossbar> crossbar;
        if (FindOnCapture(IID_IAMCrossbar, &crossbar))
            g_crossbar = crossbar.Detach();
        break;
    }
}

// The physical connector type of a crossbar pin; 0 when the crossbar does not say.
long TVwdmPinType(IAMCrossbar* crossbar, BOOL input, long index)
{
    long related = 0;
    long type = 0;
    if (FAILED(crossbar->get_CrossbarPinInfo(input, index, &related, &type)))
        return 0;
    return type;
}

void TVwdmCrossbarPins()
{
    if (!g_crossbar)
        TVwdmCrossbarFind();
    if (!g_crossbar)
        return;
    long outputs = 0;
    long inputs = 0;
    if (FAILED(g_crossbar->get_PinCounts(&outputs, &inputs)))
        return;
    for (long i = 0; i < inputs; i++) {
        const long type = TVwdmPinType(g_crossbar, TRUE, i);
        for (const auto& slot : kInputSlots)
            if (slot.type == type && g_pins.*slot.slot < 1)
                g_pins.*slot.slot = i;
    }
    bool videoFound = false;
    for (long o = 0; o < outputs; o++) {
        const long type = TVwdmPinType(g_crossbar, FALSE, o);
        if (type == PhysConn_Video_VideoDecoder && !videoFound) {
            g_pins.videoOut = o;
            videoFound = true;
        } else if (type == PhysConn_Audio_AudioDecoder) {
            g_pins.audioOut = o;
        }
    }
}

int GenericInit()
{
    return 1;
}

int GenericAudioMode(int)
{
    return 0;
}

// The standard interfaces say nothing about the sound received: stereo and the second program are both
// reported, so that the TV program offers every sound mode.
int GenericAudioStatus()
{
    return 6;
}

// The standard interfaces carry no remote-control receiver.
int GenericRemoteKey()
{
    return 0;
}

int GenericTunerStatus()
{
    return TVwdmSignal();
}

int SignalOf(IAMTVTuner* tuner)
{
    long strength = AMTUNER_NOSIGNAL;
    if (FAILED(tuner->SignalPresent(&strength)))
        return 0;
    // A tuner that cannot measure the strength (AMTUNER_HASNOSIGNALSTRENGTH) counts as receiving.
    return strength != AMTUNER_NOSIGNAL ? kSignal : 0;
}

constexpr TVWDM_BACKEND GenericOps()
{
    TVWDM_BACKEND ops = {};
    ops.name = "generic";
    ops.init = GenericInit;
    ops.sourceSelect = TVwdmSetSource;
    ops.tune = TVwdmTune;
    ops.pictureSet = TVwdmPictureSet;
    ops.pictureGet = TVwdmPictureGet;
    ops.audioMode = GenericAudioMode;
    ops.audioStatus = GenericAudioStatus;
    ops.tunerStatus = GenericTunerStatus;
    ops.remoteKey = GenericRemoteKey;
    return ops;
}

} // namespace

// No sound switch, GPIO, FM or PLL: the handlers answer -6, -2 and 255 for those commands.
const TVWDM_BACKEND tvwdmGenericBackend = GenericOps();

void TVwdmDeviceAlias(char* name, size_t size)
{
    if (!name || size == 0)
        return;
    // Boards sold under a model number whose driver does not name the chipset.
    static const struct {
        const char* texts[5];
        const char* alias;
    } kAliases[] = {
        {{"RZ-3412", "RZV JYX", "RZV-JYX"}, "Conexant 23880"},
        {{"RZ-3418", "RZ-3420", "RZV XJP", "RZV-XJP"}, "nVidia"},
    };
    for (const auto& row : kAliases) {
        for (const char* const* text = row.texts; *text; text++) {
            if (StrFindNoCase(name, *text)) {
                memset(name, 0, size);
                strncpy(name, row.alias, size - 1);
                return;
            }
        }
    }
    if (!name[0])
        return;
    char alias[256] = "";
    GetPrivateProfileStringA("DeviceName", name, "", alias, sizeof(alias), TV_INI_SETTINGS);
    if (alias[0]) {
        memset(name, 0, size);
        strncpy(name, alias, size - 1);
    }
}

int TVwdmDecoderLocked()
{
    DelayPumpElapsed(40);
    if (!wdmDevice.capture || (!tvSettings.lockFlag && !wdmMicroTuner))
        return 1;
    TvComRef<IAMAnalogVideoDecoder> decoder;
    if (FAILED(wdmDevice.capture->QueryInterface(IID_IAMAnalogVideoDecoder, decoder.OutVoid())) || !decoder)
        return 0;
    long locked = 0;
    if (FAILED(decoder->get_HorizontalLocked(&locked)))
        return 0;
    return locked ? 1 : 0;
}

int TVwdmSetSource(int source)
{
    Trace("TVwdmSetSource(%d)", source);
    if (g_pinScanPending) {
        g_pinScanPending = 0;
        TVwdmCrossbarPins();
    }
    if (source < 0 || source >= (int)(sizeof(kSourceRoutes) / sizeof(kSourceRoutes[0])))
        return TV_ERR_RANGE;
    const auto& route = kSourceRoutes[source];
    TVwdmCrossbarRoute(g_pins.audioOut, g_pins.*route.audioIn);
    TVwdmCrossbarRoute(g_pins.videoOut, g_pins.*route.videoIn);
    return TV_OK;
}

int TVwdmCrossbarRoute(long output, long input)
{
    TvComRef<IAMCrossbar> crossbar;
    if (!FindOnCapture(IID_IAMCrossbar, &crossbar))
        return 0;
    long outputs = 0;
    long inputs = 0;
    if (SUCCEEDED(crossbar->get_PinCounts(&outputs, &inputs)) && output >= 0 && output < outputs &&
        output < kMaxOutputs && input >= 0 && input < inputs && crossbar->CanRoute(output, input) == S_OK)
        crossbar->Route(output, input);
    return 1;
}

int TVwdmTune(int air, int channel)
{
    TvComRef<IAMTVTuner> tuner;
    if (!FindOnCapture(IID_IAMTVTuner, &tuner)) {
        Trace("TVwdmTune(%d, %d) = %d", air, channel, 0);
        return 0;
    }
    tuner->put_InputType(0, air ? TunerInputAntenna : TunerInputCable);
    long current = 0;
    long videoSub = AMTUNER_SUBCHAN_DEFAULT;
    long audioSub = AMTUNER_SUBCHAN_DEFAULT;
    if (FAILED(tuner->get_Channel(&current, &videoSub, &audioSub))) {
        videoSub = AMTUNER_SUBCHAN_DEFAULT;
        audioSub = AMTUNER_SUBCHAN_DEFAULT;
    }
    // A channel the tuner refuses leaves it on the previous one, whose signal says nothing about this one.
    const int result = SUCCEEDED(tuner->put_Channel(channel, videoSub, audioSub)) ? SignalOf(tuner.Get()) : 0;
    Trace("TVwdmTune(%d, %d) = %d", air, channel, result);
    return result;
}

int TVwdmSignal()
{
    TvComRef<IAMTVTuner> tuner;
    if (!FindOnCapture(IID_IAMTVTuner, &tuner))
        return 0;
    return SignalOf(tuner.Get());
}

int TVwdmPictureSet(int control, int value)
{
    Trace("TVwdmPictureSet(%d, %d)", control, value);
    TVwdmProcAmpSet(control, value);
    int readBack = 0;
    TVwdmProcAmpGet(control, &readBack);
    return TV_OK;
}

int TVwdmPictureGet(int control)
{
    int value = TV_ERR_UNSUPPORTED;
    TVwdmProcAmpGet(control, &value);
    return value;
}

void TVwdmGenericReset()
{
    if (g_crossbar)
        g_crossbar->Release();
    g_crossbar = nullptr;
    g_pinScanPending = 1;
    g_pins = CrossbarPins{};
}
