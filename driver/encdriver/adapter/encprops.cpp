#include "adapter/encprops.h"

#include "adapter/boardflags.h"
#include "adapter/encadapter.h"
#include "adapter/encmediums.h"
#include "encdriver/capperiph.h"

namespace {

// The published handlers only mark which of get and set an item answers: the adapter's routine serves them.
#define ENC_ANSWERS ((PFNKSHANDLER)TRUE)
#define ENC_ITEM(id, get, set, record)                                                                           \
    DEFINE_KSPROPERTY_ITEM(id, (get) ? ENC_ANSWERS : nullptr, sizeof(record), sizeof(record),                   \
                           (set) ? ENC_ANSWERS : nullptr, nullptr, 0, nullptr, nullptr, 0)
#define ENC_RANGED_ITEM(id, record, values)                                                                      \
    DEFINE_KSPROPERTY_ITEM(id, ENC_ANSWERS, sizeof(record), sizeof(record), ENC_ANSWERS, &values, 0, nullptr,     \
                           nullptr, 0)

const KSPROPERTY_ITEM kVideoControlItems[] = {
    ENC_ITEM(KSPROPERTY_VIDEOCONTROL_CAPS, true, false, KSPROPERTY_VIDEOCONTROL_CAPS_S),
    ENC_ITEM(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, true, false, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S),
    ENC_ITEM(KSPROPERTY_VIDEOCONTROL_MODE, true, true, KSPROPERTY_VIDEOCONTROL_MODE_S),
};

// The picture controls' ranges (stepping 1) and defaults, published with their items.
#define ENC_PROCAMP_RANGE(name, minimum, maximum, def)                                                           \
    const KSPROPERTY_STEPPING_LONG name##Range[] = {{1, 0, {{minimum, maximum}}}};                              \
    const LONG name##Default = def;                                                                              \
    const KSPROPERTY_MEMBERSLIST name##Members[] = {                                                            \
        {{KSPROPERTY_MEMBER_RANGES, sizeof(name##Range), RTL_NUMBER_OF(name##Range), 0}, (PVOID)name##Range},   \
        {{KSPROPERTY_MEMBER_VALUES, sizeof(name##Default), sizeof(name##Default), KSPROPERTY_MEMBER_FLAG_DEFAULT}, \
         (PVOID)&name##Default},                                                                                 \
    };                                                                                                           \
    const KSPROPERTY_VALUES name##Values = {{{{{STATICGUIDOF(KSPROPTYPESETID_General)}, VT_I4, 0}}},          \
                                           RTL_NUMBER_OF(name##Members), name##Members};
ENC_PROCAMP_RANGE(kBrightness, 0, 255, 128)
ENC_PROCAMP_RANGE(kContrast, 0, 127, 64)
ENC_PROCAMP_RANGE(kHue, -128, 127, 0)
ENC_PROCAMP_RANGE(kSaturation, 0, 127, 64)
ENC_PROCAMP_RANGE(kSharpness, 0, 127, 64)

// Ids 0 to 4 are the decoder's picture controls 0 to 4.
const KSPROPERTY_ITEM kProcAmpItems[] = {
    ENC_RANGED_ITEM(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, KSPROPERTY_VIDEOPROCAMP_S, kBrightnessValues),
    ENC_RANGED_ITEM(KSPROPERTY_VIDEOPROCAMP_CONTRAST, KSPROPERTY_VIDEOPROCAMP_S, kContrastValues),
    ENC_RANGED_ITEM(KSPROPERTY_VIDEOPROCAMP_HUE, KSPROPERTY_VIDEOPROCAMP_S, kHueValues),
    ENC_RANGED_ITEM(KSPROPERTY_VIDEOPROCAMP_SATURATION, KSPROPERTY_VIDEOPROCAMP_S, kSaturationValues),
    ENC_RANGED_ITEM(KSPROPERTY_VIDEOPROCAMP_SHARPNESS, KSPROPERTY_VIDEOPROCAMP_S, kSharpnessValues),
};
const KSPROPERTY_STEPPING_LONG* const kProcAmpRanges[] = {kBrightnessRange, kContrastRange, kHueRange,
                                                          kSaturationRange, kSharpnessRange};

const KSPROPERTY_ITEM kDecoderItems[] = {
    ENC_ITEM(KSPROPERTY_VIDEODECODER_CAPS, true, false, KSPROPERTY_VIDEODECODER_CAPS_S),
    ENC_ITEM(KSPROPERTY_VIDEODECODER_STANDARD, true, true, KSPROPERTY_VIDEODECODER_S),
    ENC_ITEM(KSPROPERTY_VIDEODECODER_STATUS, true, false, KSPROPERTY_VIDEODECODER_STATUS_S),
};

const KSPROPERTY_ITEM kCrossbarItems[] = {
    ENC_ITEM(KSPROPERTY_CROSSBAR_CAPS, true, false, KSPROPERTY_CROSSBAR_CAPS_S),
    ENC_ITEM(KSPROPERTY_CROSSBAR_CAN_ROUTE, true, false, KSPROPERTY_CROSSBAR_ROUTE_S),
    ENC_ITEM(KSPROPERTY_CROSSBAR_ROUTE, true, true, KSPROPERTY_CROSSBAR_ROUTE_S),
    ENC_ITEM(KSPROPERTY_CROSSBAR_PININFO, true, false, KSPROPERTY_CROSSBAR_PININFO_S),
};

const KSPROPERTY_ITEM kTunerItems[] = {
    ENC_ITEM(KSPROPERTY_TUNER_CAPS, true, false, KSPROPERTY_TUNER_CAPS_S),
    ENC_ITEM(KSPROPERTY_TUNER_MODE_CAPS, true, false, KSPROPERTY_TUNER_MODE_CAPS_S),
    ENC_ITEM(KSPROPERTY_TUNER_MODE, true, true, KSPROPERTY_TUNER_MODE_S),
    ENC_ITEM(KSPROPERTY_TUNER_STANDARD, true, true, KSPROPERTY_TUNER_STANDARD_S),
    ENC_ITEM(KSPROPERTY_TUNER_FREQUENCY, false, true, KSPROPERTY_TUNER_FREQUENCY_S),
    ENC_ITEM(KSPROPERTY_TUNER_INPUT, true, true, KSPROPERTY_TUNER_INPUT_S),
    ENC_ITEM(KSPROPERTY_TUNER_STATUS, true, false, KSPROPERTY_TUNER_STATUS_S),
};

const KSPROPERTY_ITEM kTvAudioItems[] = {
    ENC_ITEM(KSPROPERTY_TVAUDIO_CAPS, true, false, KSPROPERTY_TVAUDIO_CAPS_S),
    ENC_ITEM(KSPROPERTY_TVAUDIO_MODE, true, true, KSPROPERTY_TVAUDIO_S),
    ENC_ITEM(KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, true, false, KSPROPERTY_TVAUDIO_S),
};

const KSPROPERTY_ITEM kPeripheralItems[] = {
    ENC_ITEM(KSPROPERTY_CAP_PERIPHERAL_I2C, true, true, KSPROPERTY_CAPTURE_I2C_ACCESS_S),
    ENC_ITEM(KSPROPERTY_CAP_PERIPHERAL_GPIO, true, true, CAP_PERIPHERAL_GPIO_S),
    ENC_ITEM(KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, true, true, CAP_PERIPHERAL_I2CCONTROL_S),
};

// The crossbar's pins: their connector types, related pins and mediums.
struct tCrossbarPin {
    ULONG type; // KS_PhysicalConnectorType
    LONG related;
    EncMediumId medium;
};
const tCrossbarPin kCrossbarInputs[CCrossBarProperties::kInputs] = {
    {KS_PhysConn_Video_Tuner, 3, ENC_MEDIUM_TUNER_VIDEO},
    {KS_PhysConn_Video_Composite, -1, ENC_MEDIUM_COMPOSITE_IN},
    {KS_PhysConn_Video_SVideo, -1, ENC_MEDIUM_SVIDEO_IN},
    {KS_PhysConn_Audio_Tuner, 0, ENC_MEDIUM_TVAUDIO_OUT},
};
const tCrossbarPin kCrossbarOutputs[CCrossBarProperties::kOutputs] = {
    {KS_PhysConn_Video_VideoDecoder, 1, ENC_MEDIUM_VIDEO_DECODER_OUT},
    {KS_PhysConn_Audio_AudioDecoder, 0, ENC_MEDIUM_AUDIO_DECODER_OUT},
};
const LONG kCrossbarVideoOut = 0;
const LONG kCrossbarTunerIn = 0;
const LONG kCrossbarAudioTunerIn = 3;
const LONG kNoRoute = -1;
// The connector types from here up are sound.
const ULONG kFirstAudioConnector = KS_PhysConn_Audio_Tuner;
// The device key's VideoSource (0 composite, 1 tuner, 2 S-Video) as the crossbar input it names.
const LONG kInputOfVideoSource[] = {1, 0, 2};
// The PT2313's inputs: the tuner's sound, or the board's line input.
const ULONG kPt2313Tuner = 1;
const ULONG kPt2313Line = 2;

// The tuner modules by the board's flag.
const CTVTunerProperties::tTunerCaps kTunerFm1236 = {
    KSPROPERTY_TUNER_MODE_TV | KSPROPERTY_TUNER_MODE_FM_RADIO,
    KS_AnalogVideo_NTSC_M,
    2,
    55250000,
    801250000,
    62500,
    150,
    KS_TUNER_STRATEGY_DRIVER_TUNES,
    45750000,
    KS_AnalogVideo_NTSC_M,
};
const CTVTunerProperties::tTunerCaps kTunerPal = {
    KSPROPERTY_TUNER_MODE_TV | KSPROPERTY_TUNER_MODE_FM_RADIO,
    KS_AnalogVideo_PAL_D | KS_AnalogVideo_PAL_I,
    2,
    48250000,
    863250000,
    62500,
    150,
    KS_TUNER_STRATEGY_DRIVER_TUNES,
    38900000,
    KS_AnalogVideo_PAL_D,
};

const ULONG kTvAudioCaps =
    KS_TVAUDIO_MODE_MONO | KS_TVAUDIO_MODE_STEREO | KS_TVAUDIO_MODE_LANG_A | KS_TVAUDIO_MODE_LANG_B;
// The sound decoder cannot take the second language alone, though the capabilities name it.
const ULONG kTvAudioAvailable = KS_TVAUDIO_MODE_MONO | KS_TVAUDIO_MODE_STEREO | KS_TVAUDIO_MODE_LANG_A;

const ULONG kDecoderCapabilities =
    KS_VIDEODECODER_FLAGS_CAN_USE_VCR_LOCKING | KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED;
const ULONG kDecoderSettlingTime = 10;
const ULONG kDecoderHSyncPerVSync = 6;
const ULONG kLines525 = 525;
const ULONG kLines625 = 625;

// One mode alone, and one the tuner has.
bool IsOneMode(ULONG mode, ULONG supported)
{
    return mode && (mode & (mode - 1)) == 0 && (mode & supported);
}

} // namespace

const KSPROPERTY_SET kAdapterPropertySets[] = {
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_VIDEOCONTROL, RTL_NUMBER_OF(kVideoControlItems), kVideoControlItems, 0,
                          nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_VIDEOPROCAMP, RTL_NUMBER_OF(kProcAmpItems), kProcAmpItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_VIDEODECODER, RTL_NUMBER_OF(kDecoderItems), kDecoderItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_CROSSBAR, RTL_NUMBER_OF(kCrossbarItems), kCrossbarItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_TUNER, RTL_NUMBER_OF(kTunerItems), kTunerItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_TVAUDIO, RTL_NUMBER_OF(kTvAudioItems), kTvAudioItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_CAP_PERIPHERAL, RTL_NUMBER_OF(kPeripheralItems), kPeripheralItems, 0, nullptr),
};
const ULONG kAdapterPropertySetCount = RTL_NUMBER_OF(kAdapterPropertySets);

const KSPROPERTY_ITEM* AdapterPropertyItem(const GUID& set, ULONG id, ULONG* setIndex)
{
    for (ULONG i = 0; i < kAdapterPropertySetCount; ++i) {
        const KSPROPERTY_SET& row = kAdapterPropertySets[i];
        if (!IsEqualGUID(*row.Set, set))
            continue;
        *setIndex = i;
        for (ULONG j = 0; j < row.PropertiesCount; ++j) {
            if (row.PropertyItem[j].PropertyId == id)
                return &row.PropertyItem[j];
        }
        return nullptr;
    }
    return nullptr;
}

NTSTATUS CVideoControlProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    switch (id) {
    case KSPROPERTY_VIDEOCONTROL_CAPS:
        ((KSPROPERTY_VIDEOCONTROL_CAPS_S*)record)->VideoControlCaps = KS_VideoControlFlag_FlipHorizontal;
        return STATUS_SUCCESS;
    case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE: {
        KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S* rate = (KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*)record;
        rate->CurrentActualFrameRate = m_pAdapter->CaptureFrameInterval();
        rate->CurrentMaxAvailableFrameRate = m_pAdapter->Settings().frameInterval;
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_VIDEOCONTROL_MODE: {
        KSPROPERTY_VIDEOCONTROL_MODE_S* mode = (KSPROPERTY_VIDEOCONTROL_MODE_S*)record;
        if (set)
            m_Mode = (ULONG)mode->Mode;
        else
            mode->Mode = (LONG)m_Mode;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS CVideoProcAmpProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    KSPROPERTY_VIDEOPROCAMP_S* control = (KSPROPERTY_VIDEOPROCAMP_S*)record;
    CSpciDmsd* decoder = m_pAdapter->Hardware().Dmsd();
    if (id >= RTL_NUMBER_OF(kProcAmpRanges) || !decoder)
        return STATUS_INVALID_PARAMETER;
    const KSPROPERTY_BOUNDS_LONG& bounds = kProcAmpRanges[id][0].Bounds;
    if (set) {
        // A value past the published range would be cut to the register's byte on its way to the decoder.
        if (control->Value < bounds.SignedMinimum || control->Value > bounds.SignedMaximum)
            return STATUS_INVALID_PARAMETER;
        // The hue register is two's complement: -128 to 127 are its bytes 0x80 to 0x7F.
        ULONG value = (ULONG)control->Value & (id == KSPROPERTY_VIDEOPROCAMP_HUE ? 0xFF : 0xFFFFFFFF);
        return decoder->SetVideoColor((int)id, value) == DMSD_SUCCESS ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    }
    unsigned long value = 0;
    if (decoder->GetVideoColor((int)id, &value) != DMSD_SUCCESS)
        return STATUS_INVALID_PARAMETER;
    control->Value = id == KSPROPERTY_VIDEOPROCAMP_HUE ? (LONG)(CHAR)value : (LONG)value;
    control->Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    control->Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    return STATUS_SUCCESS;
}

NTSTATUS CAnalogVideoDecoderProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    CSpciDmsd* decoder = m_pAdapter->Hardware().Dmsd();
    if (!decoder)
        return STATUS_INVALID_PARAMETER;
    switch (id) {
    case KSPROPERTY_VIDEODECODER_CAPS: {
        KSPROPERTY_VIDEODECODER_CAPS_S* caps = (KSPROPERTY_VIDEODECODER_CAPS_S*)record;
        unsigned long standards = 0;
        if (decoder->GetSupportedVideoStandards(&standards) != DMSD_SUCCESS)
            return STATUS_INVALID_PARAMETER;
        caps->StandardsSupported = standards;
        caps->Capabilities = kDecoderCapabilities;
        caps->SettlingTime = kDecoderSettlingTime;
        caps->HSyncPerVSync = kDecoderHSyncPerVSync;
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_VIDEODECODER_STANDARD: {
        KSPROPERTY_VIDEODECODER_S* standard = (KSPROPERTY_VIDEODECODER_S*)record;
        if (set) {
            if (decoder->SetVideoStandard(standard->Value) != DMSD_SUCCESS)
                return STATUS_INVALID_PARAMETER;
            if (m_gbTDA9874)
                m_pAdapter->SetTDA9874(standard->Value);
            m_pAdapter->SetVideoStandard(standard->Value);
            return STATUS_SUCCESS;
        }
        unsigned long reported = 0;
        if (decoder->GetVideoStandard(&reported) != DMSD_SUCCESS)
            return STATUS_INVALID_PARAMETER;
        // Only NTSC M is told apart for sure; a PAL answer keeps the finer standard the adapter was given.
        ULONG current = m_pAdapter->Settings().videoStandard;
        if (current == KS_AnalogVideo_NTSC_M || reported == KS_AnalogVideo_NTSC_M)
            current = reported;
        m_pAdapter->SetVideoStandard(current);
        standard->Value = current;
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_VIDEODECODER_STATUS: {
        KSPROPERTY_VIDEODECODER_STATUS_S* status = (KSPROPERTY_VIDEODECODER_STATUS_S*)record;
        unsigned long locked = 0, lines = 0;
        if (decoder->IsDeviceInHLock(&locked) != DMSD_SUCCESS)
            return STATUS_INVALID_PARAMETER;
        status->SignalLocked = locked ? TRUE : FALSE;
        if (!locked) {
            // Without a signal the standard last chosen for the decoder decides.
            unsigned long stored = 0;
            if (decoder->GetVideoStandardRegistry(&stored) != DMSD_SUCCESS)
                return STATUS_INVALID_PARAMETER;
            bool is525 = stored == 0;
            status->NumberOfLines = is525 ? kLines525 : kLines625;
            m_pAdapter->SetVideoStandard(is525 ? KS_AnalogVideo_NTSC_M : KS_AnalogVideo_PAL_B);
            return STATUS_SUCCESS;
        }
        if (decoder->Is525LinesVideo(&lines) != DMSD_SUCCESS)
            return STATUS_INVALID_PARAMETER;
        status->NumberOfLines = lines;
        if (lines == kLines525)
            m_pAdapter->SetVideoStandard(KS_AnalogVideo_NTSC_M);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

CCrossBarProperties::CCrossBarProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter)
{
    Initialize(0);
}

void CCrossBarProperties::Initialize(ULONG videoSource)
{
    m_Route[0] = videoSource < RTL_NUMBER_OF(kInputOfVideoSource) ? kInputOfVideoSource[videoSource]
                                                                 : kInputOfVideoSource[0];
    m_Route[1] = kCrossbarAudioTunerIn;
}

LONG CCrossBarProperties::Route(ULONG output) const
{
    return output < (ULONG)kOutputs ? m_Route[output] : kNoRoute;
}

bool CCrossBarProperties::CanRoute(LONG input, LONG output)
{
    if (input < kNoRoute || input >= kInputs || output < 0 || output >= kOutputs)
        return false;
    bool audioOut = kCrossbarOutputs[output].type >= kFirstAudioConnector;
    if (input == kNoRoute)
        return audioOut;
    return (kCrossbarInputs[input].type >= kFirstAudioConnector) == audioOut;
}

NTSTATUS CCrossBarProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    switch (id) {
    case KSPROPERTY_CROSSBAR_CAPS: {
        KSPROPERTY_CROSSBAR_CAPS_S* caps = (KSPROPERTY_CROSSBAR_CAPS_S*)record;
        caps->NumberOfInputs = kInputs;
        caps->NumberOfOutputs = kOutputs;
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_CROSSBAR_PININFO: {
        KSPROPERTY_CROSSBAR_PININFO_S* info = (KSPROPERTY_CROSSBAR_PININFO_S*)record;
        bool input = info->Direction == KSPIN_DATAFLOW_IN;
        // A pin past its direction's pins has no row to answer from.
        if (info->Index >= (ULONG)(input ? kInputs : kOutputs))
            return STATUS_INVALID_PARAMETER;
        const tCrossbarPin& pin = input ? kCrossbarInputs[info->Index] : kCrossbarOutputs[info->Index];
        info->PinType = pin.type;
        info->RelatedPinIndex = (ULONG)pin.related;
        info->Medium = EncMedium(pin.medium);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_CROSSBAR_CAN_ROUTE: {
        KSPROPERTY_CROSSBAR_ROUTE_S* route = (KSPROPERTY_CROSSBAR_ROUTE_S*)record;
        route->CanRoute = CanRoute((LONG)route->IndexInputPin, (LONG)route->IndexOutputPin);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_CROSSBAR_ROUTE: {
        KSPROPERTY_CROSSBAR_ROUTE_S* route = (KSPROPERTY_CROSSBAR_ROUTE_S*)record;
        if (!set) {
            route->IndexInputPin = (ULONG)Route(route->IndexOutputPin);
            return STATUS_SUCCESS;
        }
        LONG input = (LONG)route->IndexInputPin, output = (LONG)route->IndexOutputPin;
        route->CanRoute = CanRoute(input, output);
        // A route that cannot be is answered, not refused: the caller reads CanRoute.
        return route->CanRoute ? SetRoute(input, output) : STATUS_SUCCESS;
    }
    default:
        return set ? STATUS_NOT_IMPLEMENTED : STATUS_INVALID_PARAMETER;
    }
}

// The decoder's input follows the video route (input + 1 is the decoder's source) and the board's sound
// follows it: the tuner's sound with the tuner's picture, the line input with the others.
NTSTATUS CCrossBarProperties::SetRoute(LONG input, LONG output)
{
    CSpciDmsd* decoder = m_pAdapter->Hardware().Dmsd();
    if (!decoder)
        return STATUS_NOT_IMPLEMENTED;
    if (output == kCrossbarVideoOut) {
        if (decoder->SetVideoSource((unsigned long)input + 1) != DMSD_SUCCESS)
            return STATUS_NOT_IMPLEMENTED;
        bool tuner = input == kCrossbarTunerIn;
        if (m_gbPT2313)
            m_pAdapter->SetPT2313(tuner ? kPt2313Tuner : kPt2313Line);
        if (decoder->SetAudioSource(tuner ? DMSD_AUDIO_TUNER : DMSD_AUDIO_LINE) != DMSD_SUCCESS)
            return STATUS_NOT_IMPLEMENTED;
    } else if (input != kNoRoute && kCrossbarInputs[input].type == KS_PhysConn_Audio_Tuner) {
        if (decoder->SetAudioSource(DMSD_AUDIO_TUNER) != DMSD_SUCCESS)
            return STATUS_NOT_IMPLEMENTED;
    }
    m_Route[output] = input;
    return STATUS_SUCCESS;
}

CTVTunerProperties::CTVTunerProperties(encdriverAdapter* adapter)
    : CPropertyHandler(adapter), m_pCaps(&kTunerFm1236), m_bUp(false), m_Mode(KSPROPERTY_TUNER_MODE_TV),
      m_Standard(kTunerFm1236.initialStandard), m_Frequency(0), m_Input(0)
{
}

bool CTVTunerProperties::Initialize(bool fm1236)
{
    m_pCaps = fm1236 ? &kTunerFm1236 : &kTunerPal;
    m_Mode = KSPROPERTY_TUNER_MODE_TV;
    m_Standard = m_pCaps->initialStandard;
    m_Frequency = 0;
    m_Input = 0;
    CSpciTuner* tuner = m_pAdapter->Hardware().Tuner();
    m_bUp = tuner && tuner->InitializeTUNER(fm1236, m_Standard, m_pCaps->intermediateFrequencyHz) == TUNER_SUCCESS;
    return m_bUp;
}

void CTVTunerProperties::Terminate()
{
    if (m_bUp)
        m_pAdapter->Hardware().Tuner()->TerminateTUNER();
    m_bUp = false;
}

NTSTATUS CTVTunerProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    const tTunerCaps& caps = *m_pCaps;
    switch (id) {
    case KSPROPERTY_TUNER_CAPS: {
        KSPROPERTY_TUNER_CAPS_S* out = (KSPROPERTY_TUNER_CAPS_S*)record;
        out->ModesSupported = caps.modesSupported;
        out->VideoMedium = EncMedium(ENC_MEDIUM_TUNER_VIDEO);
        out->TVAudioMedium = EncMedium(ENC_MEDIUM_TUNER_AUDIO);
        out->RadioAudioMedium = EncMedium(ENC_MEDIUM_NULL);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_TUNER_MODE_CAPS: {
        KSPROPERTY_TUNER_MODE_CAPS_S* out = (KSPROPERTY_TUNER_MODE_CAPS_S*)record;
        if (!IsOneMode(out->Mode, caps.modesSupported))
            return STATUS_INVALID_PARAMETER;
        out->StandardsSupported = caps.standardsSupported;
        out->MinFrequency = caps.minFrequencyHz;
        out->MaxFrequency = caps.maxFrequencyHz;
        out->TuningGranularity = caps.tuningGranularityHz;
        out->NumberOfInputs = caps.numberOfInputs;
        out->SettlingTime = caps.settlingTimeMs;
        out->Strategy = caps.strategy;
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_TUNER_MODE:
        if (set)
            return SetValue(id, ((KSPROPERTY_TUNER_MODE_S*)record)->Mode);
        ((KSPROPERTY_TUNER_MODE_S*)record)->Mode = m_Mode;
        return STATUS_SUCCESS;
    case KSPROPERTY_TUNER_STANDARD:
        if (set)
            return SetValue(id, ((KSPROPERTY_TUNER_STANDARD_S*)record)->Standard);
        ((KSPROPERTY_TUNER_STANDARD_S*)record)->Standard = m_Standard;
        return STATUS_SUCCESS;
    case KSPROPERTY_TUNER_FREQUENCY:
        return set ? SetValue(id, ((KSPROPERTY_TUNER_FREQUENCY_S*)record)->Frequency) : STATUS_INVALID_PARAMETER;
    case KSPROPERTY_TUNER_INPUT:
        if (set)
            return SetValue(id, ((KSPROPERTY_TUNER_INPUT_S*)record)->InputIndex);
        ((KSPROPERTY_TUNER_INPUT_S*)record)->InputIndex = m_Input;
        return STATUS_SUCCESS;
    case KSPROPERTY_TUNER_STATUS: {
        KSPROPERTY_TUNER_STATUS_S* status = (KSPROPERTY_TUNER_STATUS_S*)record;
        long offset = 0;
        unsigned long unlocked = 0;
        if (!m_bUp || m_pAdapter->Hardware().Tuner()->GetPllOffset(&offset, &unlocked) != TUNER_SUCCESS)
            return STATUS_INVALID_PARAMETER;
        status->CurrentFrequency = m_Frequency;
        status->PLLOffset = offset;
        status->Busy = unlocked ? TRUE : FALSE;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

// A value outside what the module takes is refused; the current value again changes nothing; a new one is kept
// only once the tuner driver has taken it.
NTSTATUS CTVTunerProperties::SetValue(ULONG id, ULONG value)
{
    const tTunerCaps& caps = *m_pCaps;
    ULONG* current = nullptr;
    bool valid = false;
    switch (id) {
    case KSPROPERTY_TUNER_MODE:
        current = &m_Mode;
        valid = IsOneMode(value, caps.modesSupported);
        break;
    case KSPROPERTY_TUNER_STANDARD:
        current = &m_Standard;
        valid = (value & caps.standardsSupported) != 0;
        break;
    case KSPROPERTY_TUNER_FREQUENCY:
        current = &m_Frequency;
        valid = value >= caps.minFrequencyHz && value <= caps.maxFrequencyHz;
        break;
    case KSPROPERTY_TUNER_INPUT:
        current = &m_Input;
        valid = value < caps.numberOfInputs;
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    if (!valid)
        return STATUS_INVALID_PARAMETER;
    if (value == *current)
        return STATUS_SUCCESS;
    if (!m_bUp)
        return STATUS_INVALID_PARAMETER;
    CSpciTuner* tuner = m_pAdapter->Hardware().Tuner();
    TUNER_Return result = id == KSPROPERTY_TUNER_MODE       ? tuner->SetMode(value)
                          : id == KSPROPERTY_TUNER_STANDARD ? tuner->SetStandard(value)
                          : id == KSPROPERTY_TUNER_FREQUENCY ? tuner->SetFrequency(value)
                                                            : tuner->SetInput(value);
    if (result != TUNER_SUCCESS)
        return STATUS_INVALID_PARAMETER;
    *current = value;
    return STATUS_SUCCESS;
}

void CTVAudioProperties::Initialize()
{
    m_Mode = KS_TVAUDIO_MODE_MONO;
}

NTSTATUS CTVAudioProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    switch (id) {
    case KSPROPERTY_TVAUDIO_CAPS: {
        KSPROPERTY_TVAUDIO_CAPS_S* caps = (KSPROPERTY_TVAUDIO_CAPS_S*)record;
        caps->Capabilities = kTvAudioCaps;
        caps->InputMedium = EncMedium(ENC_MEDIUM_TUNER_AUDIO);
        caps->OutputMedium = EncMedium(ENC_MEDIUM_TVAUDIO_OUT);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES:
        ((KSPROPERTY_TVAUDIO_S*)record)->Mode = kTvAudioAvailable;
        return STATUS_SUCCESS;
    case KSPROPERTY_TVAUDIO_MODE: {
        KSPROPERTY_TVAUDIO_S* mode = (KSPROPERTY_TVAUDIO_S*)record;
        if (!set) {
            mode->Mode = m_Mode;
            return STATUS_SUCCESS;
        }
        if (!(mode->Mode & kTvAudioAvailable))
            return STATUS_INVALID_PARAMETER;
        m_Mode = mode->Mode;
        if (m_gbTDA9874)
            m_pAdapter->SetTVAudio(m_Mode);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS CCapPeripheralProperties::Property(ULONG id, bool set, void* record, ULONG* bytes)
{
    return m_pAdapter->OnCapPeripheral(id, set, record, bytes);
}
