/*
 * Answers property requests on the card's adapter from one static table, which holds the id,
 * permitted directions and record size of each item served. ItemSize and BasicSupport reply from
 * the tables alone, while Property checks a request against them, takes the card lock and hands
 * the record to the handler of its set. The handlers read or drive the chips and share remembered
 * selections in the adapter, such as the route, the video standard and the tuner settings. Where a
 * handler checks the result of a chip call, it stores the new selection only after that call
 * succeeds, so a refused change leaves the old value to be reported.
 */
#include "adapter.h"
#include "encdriver/capperiph.h"
#include "card/cardtrace.h"

#include <string.h>

namespace
{

// The property sets by their GUIDs (the platform's headers only declare them).
const GUID kVideoControl = {STATIC_PROPSETID_VIDCAP_VIDEOCONTROL};
const GUID kProcAmp = {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP};
const GUID kVideoDecoder = {STATIC_PROPSETID_VIDCAP_VIDEODECODER};
const GUID kCrossbar = {STATIC_PROPSETID_VIDCAP_CROSSBAR};
const GUID kTuner = {STATIC_PROPSETID_TUNER};
const GUID kTvAudio = {STATIC_PROPSETID_VIDCAP_TVAUDIO};
const GUID kPropTypeGeneral = {STATIC_KSPROPTYPESETID_General};

// Local tags for the property sets, so that table rows can be compared and switched on without
// comparing GUIDs again.
enum PROP_SET {
    SET_VIDEOCONTROL,
    SET_PROCAMP,
    SET_DECODER,
    SET_CROSSBAR,
    SET_TUNER,
    SET_TVAUDIO,
    SET_PERIPHERAL
};

// One row of the item table. A set and id pair that has no row is answered as not found, so a new
// property needs a row here as well as code in its handler.
struct PROP_ITEM {
    PROP_SET set;
    ULONG id;
    // The directions served: TUNER_FREQUENCY, for example, can be set but not read, and the CAPS
    // items can be read but not set.
    bool get, set_;
    // The smallest record Property accepts. The handlers cast the caller's pointer to this
    // structure without looking at its length, so the size must match the type the handler uses.
    ULONG size;
};

// The adapter's item table: which ids each set answers, for get and set, and the record size of each.
const PROP_ITEM kItems[] = {
    {SET_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, true, false, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S)},
    {SET_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, true, false,
     sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S)},
    {SET_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, true, true, sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S)},
    {SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S)},
    {SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_CONTRAST, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S)},
    {SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_HUE, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S)},
    {SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_SATURATION, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S)},
    {SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S)},
    {SET_DECODER, KSPROPERTY_VIDEODECODER_CAPS, true, false, sizeof(KSPROPERTY_VIDEODECODER_CAPS_S)},
    {SET_DECODER, KSPROPERTY_VIDEODECODER_STANDARD, true, true, sizeof(KSPROPERTY_VIDEODECODER_S)},
    {SET_DECODER, KSPROPERTY_VIDEODECODER_STATUS, true, false, sizeof(KSPROPERTY_VIDEODECODER_STATUS_S)},
    {SET_CROSSBAR, KSPROPERTY_CROSSBAR_CAPS, true, false, sizeof(KSPROPERTY_CROSSBAR_CAPS_S)},
    {SET_CROSSBAR, KSPROPERTY_CROSSBAR_CAN_ROUTE, true, false, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S)},
    {SET_CROSSBAR, KSPROPERTY_CROSSBAR_ROUTE, true, true, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S)},
    {SET_CROSSBAR, KSPROPERTY_CROSSBAR_PININFO, true, false, sizeof(KSPROPERTY_CROSSBAR_PININFO_S)},
    {SET_TUNER, KSPROPERTY_TUNER_CAPS, true, false, sizeof(KSPROPERTY_TUNER_CAPS_S)},
    {SET_TUNER, KSPROPERTY_TUNER_MODE_CAPS, true, false, sizeof(KSPROPERTY_TUNER_MODE_CAPS_S)},
    {SET_TUNER, KSPROPERTY_TUNER_MODE, true, true, sizeof(KSPROPERTY_TUNER_MODE_S)},
    {SET_TUNER, KSPROPERTY_TUNER_STANDARD, true, true, sizeof(KSPROPERTY_TUNER_STANDARD_S)},
    {SET_TUNER, KSPROPERTY_TUNER_FREQUENCY, false, true, sizeof(KSPROPERTY_TUNER_FREQUENCY_S)},
    {SET_TUNER, KSPROPERTY_TUNER_INPUT, true, true, sizeof(KSPROPERTY_TUNER_INPUT_S)},
    {SET_TUNER, KSPROPERTY_TUNER_STATUS, true, false, sizeof(KSPROPERTY_TUNER_STATUS_S)},
    {SET_TVAUDIO, KSPROPERTY_TVAUDIO_CAPS, true, false, sizeof(KSPROPERTY_TVAUDIO_CAPS_S)},
    {SET_TVAUDIO, KSPROPERTY_TVAUDIO_MODE, true, true, sizeof(KSPROPERTY_TVAUDIO_S)},
    {SET_TVAUDIO, KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, true, false, sizeof(KSPROPERTY_TVAUDIO_S)},
    {SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, true, true, sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S)},
    {SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, true, true, sizeof(CAP_PERIPHERAL_GPIO_S)},
    {SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, true, true, sizeof(CAP_PERIPHERAL_I2CCONTROL_S)},
};

// Ranges the proc-amp controls publish (stepping 1), by id.
struct PROCAMP_RANGE {
    // Both ends are inclusive: ProcAmp accepts min and max themselves.
    LONG min, max, def;
};
// Indexed directly by property id, so the rows must stay in the order brightness, contrast, hue,
// saturation, sharpness (ids 0 to 4). Hue is the one signed range, centred on 0.
const PROCAMP_RANGE kProcAmpRanges[5] = {
    {0, 255, 128}, {0, 127, 64}, {-128, 127, 0}, {0, 127, 64}, {0, 127, 64}};

// The crossbar's pins: inputs 0-3, then outputs 0-1.
struct CROSSBAR_PIN {
    ULONG type; // physical connector type
    // Index of the partner pin in the same direction's list, -1 for none: video input 0 and audio
    // input 3 name each other, as do outputs 0 and 1.
    LONG related;
    // Low byte of the pin's medium GUID, expanded by Medium().
    BYTE medium;
};
// The position is the pin index that callers see, and Crossbar depends on it: input 0 is taken as
// the tuner, and the index plus one is the decoder's source number. Reordering the rows would
// change the routing.
const CROSSBAR_PIN kCrossbarIn[4] = {{KS_PhysConn_Video_Tuner, 3, 0xC0},
                                     {KS_PhysConn_Video_Composite, -1, 0xC1},
                                     {KS_PhysConn_Video_SVideo, -1, 0xC2},
                                     {KS_PhysConn_Audio_Tuner, 0, 0xC3}};
// Crossbar treats output 0 as the video output, so the video row has to stay first.
const CROSSBAR_PIN kCrossbarOut[2] = {{KS_PhysConn_Video_VideoDecoder, 1, 0xC4},
                                      {KS_PhysConn_Audio_AudioDecoder, 0, 0xC5}};

// What TVAUDIO_CAPS reports. It is wider than the available modes below by LANG_B.
const ULONG kTvAudioCaps =
    KS_TVAUDIO_MODE_MONO | KS_TVAUDIO_MODE_STEREO | KS_TVAUDIO_MODE_LANG_A | KS_TVAUDIO_MODE_LANG_B;
// The modes reported as currently available, and also the mask that TvAudio tests a requested mode
// against; a request for LANG_B alone is refused.
const ULONG kTvAudioAvailable = KS_TVAUDIO_MODE_MONO | KS_TVAUDIO_MODE_STEREO | KS_TVAUDIO_MODE_LANG_A;

HRESULT InvalidParameter()
{
    return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
}

// Translates a set GUID to its local tag. When it returns false, *which is left unwritten, so
// callers must test the result before using it.
bool SetOf(const GUID& set, PROP_SET* which)
{
    static const struct {
        const GUID* guid;
        PROP_SET set;
    } kSets[] = {{&kVideoControl, SET_VIDEOCONTROL},
                 {&kProcAmp, SET_PROCAMP},
                 {&kVideoDecoder, SET_DECODER},
                 {&kCrossbar, SET_CROSSBAR},
                 {&kTuner, SET_TUNER},
                 {&kTvAudio, SET_TVAUDIO},
                 {&PROPSETID_CAP_PERIPHERAL, SET_PERIPHERAL}};
    for (auto& s : kSets) {
        if (IsEqualGUID(set, *s.guid)) {
            *which = s.set;
            return true;
        }
    }
    return false;
}

// Finds the row for a set and id, or null when either is unknown. Ids are only unique within a
// set, so both have to match. The result points into the static table and needs no release.
const PROP_ITEM* Item(const GUID& set, ULONG id)
{
    PROP_SET which;
    if (!SetOf(set, &which))
        return nullptr;
    for (const PROP_ITEM& item : kItems) {
        if (item.set == which && item.id == id)
            return &item;
    }
    return nullptr;
}

// Mediums of the card's filter pins: {B0C94BCx-7443-11D4-8EFB-00105AAB0C43}, id 0, flags 0.
KSPIN_MEDIUM Medium(BYTE x)
{
    KSPIN_MEDIUM m;
    // The byte fills the low end of the first GUID field, so 0xC4 gives B0C94BC4. Pins meant to be
    // joined carry the same byte: 0xC0 is both the tuner's video medium and crossbar input 0, and
    // 0xC3 is both the TV audio output and crossbar input 3.
    m.Set = GUID{0xB0C94B00u | x, 0x7443, 0x11D4, {0x8E, 0xFB, 0x00, 0x10, 0x5A, 0xAB, 0x0C, 0x43}};
    m.Id = 0;
    m.Flags = 0;
    return m;
}

} // namespace

// Gives the record size of an item and the directions it serves. An unknown item returns 0 and
// leaves *canGet and *canSet unwritten, so the caller must look at the size first.
ULONG CardAdapter::ItemSize(const GUID& set, ULONG id, bool* canGet, bool* canSet)
{
    const PROP_ITEM* item = Item(set, id);
    if (!item)
        return 0;
    *canGet = item->get;
    *canSet = item->set_;
    return item->size;
}

// Runs one get or set. *handled separates the two kinds of failure: it stays false when the item
// is unknown, the record too short or the direction not served, and it is true once a handler has
// been chosen, whose own result is then returned even if it is an error.
HRESULT CardAdapter::Property(const GUID& set, ULONG id, ULONG flags, void* record, ULONG recordSize,
                              bool* handled)
{
    *handled = false;
    PROP_SET which;
    const PROP_ITEM* item = Item(set, id);
    // SetOf fills in the tag for the switch below and comes after the null test. A record longer
    // than the item needs is accepted.
    if (!item || !SetOf(set, &which) || recordSize < item->size)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // A request without the SET bit is treated as a get.
    bool isSet = (flags & KSPROPERTY_TYPE_SET) != 0;
    if ((isSet && !item->set_) || (!isSet && !item->get))
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *handled = true;
    // Taken after the checks, which read only constant tables, and held until the handler returns,
    // so that a handler's chip calls and its update of the remembered selection happen under one
    // lock.
    CardLock hold(*card_);
    switch (which) {
    case SET_VIDEOCONTROL:
        return VideoControl(id, isSet, record);
    case SET_PROCAMP:
        return ProcAmp(id, isSet, record);
    case SET_DECODER:
        return VideoDecoder(id, isSet, record);
    case SET_CROSSBAR:
        return Crossbar(id, isSet, record);
    case SET_TUNER:
        return Tuner(id, isSet, record);
    case SET_TVAUDIO:
        return TvAudio(id, isSet, record);
    case SET_PERIPHERAL:
        if (id == KSPROPERTY_CAP_PERIPHERAL_I2C)
            return PeripheralI2c(isSet, record);
        if (id == KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL)
            return PeripheralI2cControl(isSet, record);
        // GPIO is the one item left in this set once the two I2C ids are ruled out; another
        // peripheral id in the table would need its own test above.
        return PeripheralGpio(isSet, record);
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Describes an item at the level of detail the buffer has room for: under a ULONG, the size needed
// with ERROR_MORE_DATA and no write to data; under a full description, just the access flags;
// otherwise the description, followed for proc-amp items by the range and default when those fit
// too.
HRESULT CardAdapter::BasicSupport(const GUID& set, ULONG id, void* data, ULONG dataLen, ULONG* returned)
{
    const PROP_ITEM* item = Item(set, id);
    if (!item)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ULONG access = KSPROPERTY_TYPE_BASICSUPPORT | (item->get ? KSPROPERTY_TYPE_GET : 0) |
                   (item->set_ ? KSPROPERTY_TYPE_SET : 0);
    bool ranged = item->set == SET_PROCAMP;
    // The reply as it lies in the caller's buffer: the description, then two member lists, each a
    // header directly followed by its value. The order of the fields is part of the format.
    struct FULL {
        KSPROPERTY_DESCRIPTION description;
        KSPROPERTY_MEMBERSHEADER rangeHeader;
        KSPROPERTY_STEPPING_LONG range;
        KSPROPERTY_MEMBERSHEADER defaultHeader;
        LONG def;
    };
    ULONG needed = ranged ? sizeof(FULL) : sizeof(KSPROPERTY_DESCRIPTION);
    if (dataLen < sizeof(ULONG)) {
        *returned = needed;
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    }
    if (dataLen < sizeof(KSPROPERTY_DESCRIPTION)) {
        *(ULONG*)data = access;
        *returned = sizeof(ULONG);
        return S_OK;
    }
    FULL full;
    // Clears reserved fields and padding as well, since the structure is copied out as raw bytes.
    memset(&full, 0, sizeof(full));
    full.description.AccessFlags = access;
    // The full size even when only the description is going to be copied, so the caller can learn
    // how large a buffer to bring next time.
    full.description.DescriptionSize = needed;
    full.description.PropTypeSet.Set = kPropTypeGeneral;
    full.description.PropTypeSet.Id = VT_I4;
    // One list for the range and one for the default value.
    full.description.MembersListCount = ranged ? 2 : 0;
    if (ranged) {
        // The id is a valid index because Item found it among the proc-amp rows, whose ids are 0
        // to 4.
        const PROCAMP_RANGE& r = kProcAmpRanges[id];
        full.rangeHeader.MembersFlags = KSPROPERTY_MEMBER_RANGES;
        full.rangeHeader.MembersSize = sizeof(KSPROPERTY_STEPPING_LONG);
        full.rangeHeader.MembersCount = 1;
        full.range.SteppingDelta = 1;
        full.range.Bounds.SignedMinimum = r.min;
        full.range.Bounds.SignedMaximum = r.max;
        full.defaultHeader.MembersFlags = KSPROPERTY_MEMBER_VALUES;
        full.defaultHeader.MembersSize = sizeof(LONG);
        full.defaultHeader.MembersCount = 1;
        full.defaultHeader.Flags = KSPROPERTY_MEMBER_FLAG_DEFAULT;
        full.def = r.def;
    }
    *returned = dataLen >= needed ? needed : sizeof(KSPROPERTY_DESCRIPTION);
    // A buffer that holds the description but not the lists gets the description alone, not a part
    // of a list. This works as a plain prefix copy because the description is the first member.
    memcpy(data, &full, *returned);
    return S_OK;
}

// Gives callers raw access to the card's I2C bus. A set sends WriteData to the device; a get reads
// ReadCount bytes, first sending WriteData when WriteCount is not zero, for instance to select a
// register. A bus failure is returned as ERROR_GEN_FAILURE.
HRESULT CardAdapter::PeripheralI2c(bool set, void* record)
{
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)record;
    // The word holds the 8-bit address; bit 0 (the read flag) names the same device, so it is dropped
    // before the checks below, which would otherwise be passed by the odd address.
    if (r->DeviceAddress > 0xFF || r->WriteCount > CAP_I2C_MAX_WRITE || r->ReadCount > CAP_I2C_MAX_READ)
        return InvalidParameter();
    BYTE address = (BYTE)(r->DeviceAddress & 0xFE);
    // Sized for the largest WriteCount that passes the check above, so that check must come before
    // the copy loop.
    BYTE out[CAP_I2C_MAX_WRITE];
    for (ULONG i = 0; i < r->WriteCount; i++)
        out[i] = (BYTE)r->WriteData[i];
    if (set) {
        // The EEPROM holds the board's identity and the decoder's gain registers are the driver's own.
        if (r->WriteCount == 0 || address == 0xA8 ||
            (address == 0x42 && r->WriteCount == 2 && out[0] >= 3 && out[0] <= 5))
            return InvalidParameter();
        return card_->Bus().Write(address, out, (int)r->WriteCount) == I2C_OK
                   ? S_OK
                   : HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    // At least one byte is allocated so that data() is a usable pointer when ReadCount is 0. The
    // buffer starts out zeroed.
    std::vector<BYTE> in(r->ReadCount ? r->ReadCount : 1);
    I2C_RESULT result = r->WriteCount == 0 ? card_->Bus().Read(address, in.data(), (int)r->ReadCount)
                                           : card_->Bus().WriteRead(address, out, (int)r->WriteCount,
                                                                    in.data(), (int)r->ReadCount);
    // Copied back before the result is looked at, so the record's read bytes are overwritten on a
    // failed transfer too.
    for (ULONG i = 0; i < r->ReadCount; i++)
        r->ReadData[i] = in[i];
    return result == I2C_OK ? S_OK : HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
}

// Reads or selects the I2C clock, kept as a divider of 33000 kHz. A set returns S_OK whether or
// not the divider changed, so a caller who needs the rate in effect has to read it back.
HRESULT CardAdapter::PeripheralI2cControl(bool set, void* record)
{
    auto* r = (CAP_PERIPHERAL_I2CCONTROL_S*)record;
    if (set) {
        // The fastest divider whose rate is not above the one asked for; a rate the list cannot meet (below
        // 5.2 kHz, or 0) leaves the selection as it is.
        ULONG kHz = r->ClockRateHz / 1000;
        if (kHz > 0) {
            // Asked for 100000 Hz, kHz is 100 and q is 330; the first divider not below that is
            // 480, which gives about 68 kHz.
            ULONG q = 33000 / kHz;
            // The list must stay in ascending order, because the first match ends the search.
            for (WORD d : {60, 80, 120, 240, 320, 480, 3200, 6400}) {
                if (d >= q) {
                    i2cDivider_ = d;
                    break;
                }
            }
        }
        return S_OK;
    }
    // Rounded down to whole kHz before scaling to Hz: divider 480 reports 68000, not 68750. The
    // divider must not be zero here.
    r->ClockRateHz = (ULONG)(WORD)(33000 / i2cDivider_) * 1000;
    return S_OK;
}

HRESULT CardAdapter::PeripheralGpio(bool set, void* record)
{
    auto* r = (CAP_PERIPHERAL_GPIO_S*)record;
    // Only the four low pins can be reached: a PinMask of 0x13 acts on pins 0 and 1, and 0xF0
    // leaves nothing and is refused.
    BYTE mask = (BYTE)(r->PinMask & 0x0F);
    if (mask == 0)
        return InvalidParameter();
    if (set)
        card_->Gpio().Write(mask, (BYTE)r->Levels);
    else
        r->Levels = card_->Gpio().Read(mask);
    return S_OK;
}

HRESULT CardAdapter::VideoControl(ULONG id, bool set, void* record)
{
    if (id == KSPROPERTY_VIDEOCONTROL_CAPS) {
        ((KSPROPERTY_VIDEOCONTROL_CAPS_S*)record)->VideoControlCaps = KS_VideoControlFlag_FlipHorizontal;
    } else if (id == KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE) {
        auto* r = (KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*)record;
        // Both fields get the same interval, so the current rate is also reported as the highest
        // available.
        r->CurrentActualFrameRate = FrameInterval();
        r->CurrentMaxAvailableFrameRate = FrameInterval();
    } else {
        // MODE is what remains of the three ids in the table. The flags are kept in
        // videoControlMode_ and returned as they were stored; nothing is sent to a chip here.
        auto* r = (KSPROPERTY_VIDEOCONTROL_MODE_S*)record;
        if (set)
            videoControlMode_ = (ULONG)r->Mode;
        else
            r->Mode = (LONG)videoControlMode_;
    }
    return S_OK;
}

// Sets or reads one picture control through the decoder chip. The id doubles as index into the
// range table and as the chip routine's control number, and a chip failure in either direction is
// returned as an invalid parameter.
HRESULT CardAdapter::ProcAmp(ULONG id, bool set, void* record)
{
    auto* r = (KSPROPERTY_VIDEOPROCAMP_S*)record;
    if (set) {
        // Values outside the published range would be cut to a byte on the way to the register.
        if (r->Value < kProcAmpRanges[id].min || r->Value > kProcAmpRanges[id].max)
            return InvalidParameter();
        return DecoderSetVideoColor((int)id, r->Value) == CHIP_OK ? S_OK : InvalidParameter();
    }
    // Read into a local first, so the record stays unchanged if the chip does not answer.
    LONG value = 0;
    if (DecoderGetVideoColor((int)id, &value) != CHIP_OK)
        return InvalidParameter();
    r->Value = value;
    r->Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    r->Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    return S_OK;
}

HRESULT CardAdapter::VideoDecoder(ULONG id, bool set, void* record)
{
    if (id == KSPROPERTY_VIDEODECODER_CAPS) {
        auto* r = (KSPROPERTY_VIDEODECODER_CAPS_S*)record;
        r->StandardsSupported = 0x1F1;
        r->Capabilities =
            KS_VIDEODECODER_FLAGS_CAN_USE_VCR_LOCKING | KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED;
        r->SettlingTime = 10;
        r->HSyncPerVSync = 6;
    } else if (id == KSPROPERTY_VIDEODECODER_STANDARD) {
        auto* r = (KSPROPERTY_VIDEODECODER_S*)record;
        if (set) {
            // The decoder goes first: if it refuses the standard, neither the TDA9874 nor the
            // remembered standard is touched.
            if (DecoderSetVideoStandard(r->Value) != CHIP_OK)
                return InvalidParameter();
            if (tda9874_)
                SetTDA9874(r->Value);
            videoStandard_ = r->Value;
        } else {
            ULONG reported = DecoderGetVideoStandard();
            // The chip's answer replaces the remembered standard only if one of the two is NTSC_M.
            // With PAL_D remembered and PAL_B reported, PAL_D is kept; with NTSC_M remembered and
            // PAL_B reported, PAL_B takes over. A get can therefore change videoStandard_.
            if (videoStandard_ == KS_AnalogVideo_NTSC_M || reported == KS_AnalogVideo_NTSC_M)
                videoStandard_ = reported;
            r->Value = videoStandard_;
        }
    } else {
        auto* r = (KSPROPERTY_VIDEODECODER_STATUS_S*)record;
        r->SignalLocked = DecoderInHLock();
        if (!r->SignalLocked) {
            // Without a locked signal there are no lines to count, so the stored VideoStandard
            // setting decides: 0 means 525 lines, other values 625. The remembered standard is
            // overwritten to match, which a later read of the standard starts from.
            bool is525 = QuarLonRead("VideoStandard", 0) == 0;
            r->NumberOfLines = is525 ? 525 : 625;
            videoStandard_ = is525 ? KS_AnalogVideo_NTSC_M : KS_AnalogVideo_PAL_B;
        } else {
            // Used as a line count, not as a yes or no. A count other than 525 leaves the
            // remembered standard alone, since it does not tell which 625-line variant is in use.
            r->NumberOfLines = DecoderIs525();
            if (r->NumberOfLines == 525)
                videoStandard_ = KS_AnalogVideo_NTSC_M;
        }
    }
    return S_OK;
}

HRESULT CardAdapter::Crossbar(ULONG id, bool set, void* record)
{
    if (id == KSPROPERTY_CROSSBAR_CAPS) {
        auto* r = (KSPROPERTY_CROSSBAR_CAPS_S*)record;
        r->NumberOfInputs = 4;
        r->NumberOfOutputs = 2;
        return S_OK;
    }
    if (id == KSPROPERTY_CROSSBAR_PININFO) {
        auto* r = (KSPROPERTY_CROSSBAR_PININFO_S*)record;
        bool input = r->Direction == KSPIN_DATAFLOW_IN;
        ULONG count = input ? 4 : 2;
        if (r->Index >= count)
            return InvalidParameter();
        const CROSSBAR_PIN& p = input ? kCrossbarIn[r->Index] : kCrossbarOut[r->Index];
        r->PinType = p.type;
        // A pin without a partner reports -1 as 0xFFFFFFFF.
        r->RelatedPinIndex = (ULONG)p.related;
        r->Medium = Medium(p.medium);
        return S_OK;
    }
    auto* r = (KSPROPERTY_CROSSBAR_ROUTE_S*)record;
    // Made signed so that an input index of 0xFFFFFFFF becomes -1, which stands for no input.
    LONG in = (LONG)r->IndexInputPin, out = (LONG)r->IndexOutputPin;
    // Must hold before the pin tables are indexed below; -1 is acceptable for the input but not
    // for the output.
    bool valid = in >= -1 && in < 4 && out >= 0 && out < 2;
    bool possible = false;
    if (valid) {
        // Audio connector types start at 0x1000 and the video types lie below it.
        bool outAudio = kCrossbarOut[out].type >= 0x1000;
        // Disconnecting is allowed for the audio output alone. Otherwise both pins must be of the
        // same kind: input 3 can go to output 1, input 0 cannot.
        if (in == -1)
            possible = outAudio;
        else
            possible = (kCrossbarIn[in].type >= 0x1000) == outAudio;
    }
    if (id == KSPROPERTY_CROSSBAR_CAN_ROUTE) {
        r->CanRoute = valid && possible;
        return S_OK;
    }
    if (!set) {
        // An output index out of range reads back as no input instead of failing.
        r->IndexInputPin = out >= 0 && out < 2 ? (ULONG)route_[out] : (ULONG)-1;
        return S_OK;
    }
    if (!valid || !possible) {
        // An impossible route still returns S_OK, so the caller has to look at CanRoute to learn
        // that nothing was switched.
        r->CanRoute = FALSE;
        return S_OK;
    }
    r->CanRoute = TRUE;
    if (out == 0) {
        // Output 0 accepts only the video inputs 0 to 2, so the source number passed is 1 to 3.
        if (DecoderSetVideoSource(in + 1) != CHIP_OK)
            return E_NOTIMPL;
        // Selecting a picture source also selects the sound that goes with it: the tuner's sound
        // for input 0, the line input for composite and S-Video.
        bool tuner = in == 0;
        if (pt2313_)
            SetPT2313(tuner ? 1 : 2);
        if (DecoderSetAudioSource(tuner ? AUDIO_SOURCE_TUNER : AUDIO_SOURCE_LINE) != CHIP_OK)
            return E_NOTIMPL;
    } else if (in >= 0 && kCrossbarIn[in].type == KS_PhysConn_Audio_Tuner) {
        if (DecoderSetAudioSource(AUDIO_SOURCE_TUNER) != CHIP_OK)
            return E_NOTIMPL;
    }
    // Reached only when no checked chip call failed, so a failed switch keeps reporting the
    // earlier route.
    route_[out] = in;
    return S_OK;
}

HRESULT CardAdapter::Tuner(ULONG id, bool set, void* record)
{
    const ULONG modes = KSPROPERTY_TUNER_MODE_TV | KSPROPERTY_TUNER_MODE_FM_RADIO;
    const ULONG standards = fm1236_ ? KS_AnalogVideo_NTSC_M : (KS_AnalogVideo_PAL_D | KS_AnalogVideo_PAL_I);
    const ULONG minHz = fm1236_ ? 55250000 : 48250000, maxHz = fm1236_ ? 801250000 : 863250000;
    switch (id) {
    case KSPROPERTY_TUNER_CAPS: {
        auto* r = (KSPROPERTY_TUNER_CAPS_S*)record;
        r->ModesSupported = modes;
        r->VideoMedium = Medium(0xC0);
        r->TVAudioMedium = Medium(0xC6);
        memset(&r->RadioAudioMedium, 0, sizeof(r->RadioAudioMedium));
        return S_OK;
    }
    case KSPROPERTY_TUNER_MODE_CAPS: {
        auto* r = (KSPROPERTY_TUNER_MODE_CAPS_S*)record;
        if (r->Mode != KSPROPERTY_TUNER_MODE_TV && r->Mode != KSPROPERTY_TUNER_MODE_FM_RADIO)
            return InvalidParameter();
        r->StandardsSupported = standards;
        r->MinFrequency = minHz;
        r->MaxFrequency = maxHz;
        r->TuningGranularity = 62500;
        r->NumberOfInputs = 2;
        r->SettlingTime = 150;
        r->Strategy = KS_TUNER_STRATEGY_DRIVER_TUNES;
        return S_OK;
    }
    case KSPROPERTY_TUNER_MODE: {
        auto* r = (KSPROPERTY_TUNER_MODE_S*)record;
        if (!set) {
            r->Mode = tunerMode_;
            return S_OK;
        }
        if (r->Mode != KSPROPERTY_TUNER_MODE_TV && r->Mode != KSPROPERTY_TUNER_MODE_FM_RADIO)
            return InvalidParameter();
        tunerMode_ = r->Mode; // the module switches modes by its band byte at the next tuning
        return S_OK;
    }
    case KSPROPERTY_TUNER_STANDARD: {
        auto* r = (KSPROPERTY_TUNER_STANDARD_S*)record;
        if (!set) {
            r->Standard = tunerStandard_;
            return S_OK;
        }
        // One bit in common with the supported standards is enough. The value is remembered for
        // later reads and no chip is written here.
        if (!(r->Standard & standards))
            return InvalidParameter();
        tunerStandard_ = r->Standard;
        return S_OK;
    }
    case KSPROPERTY_TUNER_FREQUENCY: {
        auto* r = (KSPROPERTY_TUNER_FREQUENCY_S*)record;
        if (r->Frequency < minHz || r->Frequency > maxHz)
            return InvalidParameter();
        if (r->Frequency == tunerFrequency_)
            return S_OK;
        if (TunerSetFrequency(r->Frequency) != CHIP_OK)
            return InvalidParameter();
        // Stored after the tuning succeeded; stored earlier, a retry of a failed frequency would
        // match the comparison above and return without tuning.
        tunerFrequency_ = r->Frequency;
        return S_OK;
    }
    case KSPROPERTY_TUNER_INPUT: {
        auto* r = (KSPROPERTY_TUNER_INPUT_S*)record;
        if (!set) {
            r->InputIndex = tunerInput_;
            return S_OK;
        }
        // Matches the two inputs that MODE_CAPS reports; the choice is just remembered here.
        if (r->InputIndex >= 2)
            return InvalidParameter();
        tunerInput_ = r->InputIndex;
        return S_OK;
    }
    // STATUS is the one tuner id in the table without a case of its own.
    default: {
        auto* r = (KSPROPERTY_TUNER_STATUS_S*)record;
        LONG offset = 0;
        bool unlocked = true;
        if (TunerGetPllOffset(&offset, &unlocked) != CHIP_OK)
            return InvalidParameter();
        // The last frequency tuned successfully, not a measured one; the PLL offset and lock state
        // are read from the tuner at this moment, and an unlocked PLL is reported as busy.
        r->CurrentFrequency = tunerFrequency_;
        r->PLLOffset = offset;
        r->Busy = unlocked;
        return S_OK;
    }
    }
}

HRESULT CardAdapter::TvAudio(ULONG id, bool set, void* record)
{
    if (id == KSPROPERTY_TVAUDIO_CAPS) {
        auto* r = (KSPROPERTY_TVAUDIO_CAPS_S*)record;
        r->Capabilities = kTvAudioCaps;
        r->InputMedium = Medium(0xC6);
        r->OutputMedium = Medium(0xC3);
        return S_OK;
    }
    auto* r = (KSPROPERTY_TVAUDIO_S*)record;
    if (id == KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES) {
        r->Mode = kTvAudioAvailable;
        return S_OK;
    }
    if (!set) {
        r->Mode = tvAudioMode_;
        return S_OK;
    }
    // Tests for a shared bit, not for an exact match, so a combination passes if it contains at
    // least one available mode.
    if (!(r->Mode & kTvAudioAvailable))
        return InvalidParameter();
    tvAudioMode_ = r->Mode;
    // Without a TDA9874 on the card the mode is only remembered and read back.
    if (tda9874_)
        SetTVAudio(r->Mode);
    return S_OK;
}
