// The card's driver answering the standard property sets of its filters (video control, VideoProcAmp, video
// decoder, crossbar, TV tuner, TV audio) under kshost on the bridge model: one table of requests in order, with
// the sizes given back and the refusals, run on the driver and on the direct device the card's DirectShow face
// uses today; then the crossbar's routes, the tuner's bounds, the audio processors' bytes on the bus, and the
// chip failures that must fail a property.
#include <windows.h>

#include <dshow.h>

#include "card/carddevice.h"
#include "encdriver/capperiph.h"
#include "savedvalues.h"
#include "spcihwtest.h"

#include <ksmedia.h>

#include <functional>
#include <string>

namespace {

// As 32-bit longs these NTSTATUS values have the top bit set and are negative, the same type and
// sign a status arrives with, so they serve as case labels without a cast. kStatusInvalidParameter
// needs the (long) cast at its uses.
const long kNotImplemented = 0xC0000002;
const long kNotFound = 0xC0000225;
const long kBufferTooSmall = 0xC0000023;
const long kBufferOverflow = 0x80000005;

// Bus addresses in the form the log entries carry: Pairs and Transfers compare them directly with
// an entry's address, and SetFault takes the same value.
const BYTE kPt2313 = 0x88;
const BYTE kTda9874 = 0xB0;
const BYTE kDecoder = 0x42;
const BYTE kTuner = 0xC0;

// How a request ended, in terms both devices share.
enum Outcome { ANSWERED, REFUSED, NOT_IMPLEMENTED, NO_SUCH_ITEM, TOO_SHORT, OTHER };

// The texts are indexed by the enum's value, so they must stay in the order of Outcome, and a new
// outcome needs its text at the same place. An index past the list would read beyond the array.
const char* Name(Outcome outcome)
{
    static const char* const kNames[] = {"answered", "refused", "not implemented", "no such item", "too short",
                                         "other"};
    return kNames[outcome];
}

// Folds the driver's NTSTATUS into the shared terms. Both buffer statuses become TOO_SHORT, so the
// table does not tell them apart. A status with no case here becomes OTHER, which no row expects,
// so it shows up as a failed row.
Outcome FromStatus(long status)
{
    switch (status) {
    case kSuccess:
        return ANSWERED;
    case (long)kStatusInvalidParameter:
        return REFUSED;
    case kNotImplemented:
        return NOT_IMPLEMENTED;
    case kNotFound:
        return NO_SUCH_ITEM;
    case kBufferTooSmall:
    case kBufferOverflow:
        return TOO_SHORT;
    default:
        return OTHER;
    }
}

// The same folding for the direct device's HRESULTs. Only S_OK counts as answered, so another
// success code such as S_FALSE ends as OTHER and fails the row.
Outcome FromHresult(HRESULT hr)
{
    if (hr == S_OK)
        return ANSWERED;
    // HRESULT_FROM_WIN32(87) is 0x80070057, the same value as E_INVALIDARG, so a device may return
    // either spelling.
    if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER))
        return REFUSED;
    if (hr == E_NOTIMPL)
        return NOT_IMPLEMENTED;
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
        return NO_SUCH_ITEM;
    // The Win32 counterparts of the two buffer statuses: ERROR_MORE_DATA for buffer overflow,
    // ERROR_INSUFFICIENT_BUFFER for buffer too small.
    if (hr == HRESULT_FROM_WIN32(ERROR_MORE_DATA) || hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
        return TOO_SHORT;
    return OTHER;
}

// Room for the largest record of these sets.
union Record {
    // Gives the bytes the alignment of the KS structures and lets the header be filled without a
    // cast. Each view of a record starts at byte 0, with this header first.
    KSPROPERTY property;
    // The largest record in the table is the tuner caps with 104 bytes. A larger record needs this
    // raised, since As does not check that its type fits.
    BYTE bytes[128];
};

// What one request gave: how it ended, the byte count the device reported, and the output buffer
// as the device left it.
struct Answer {
    Outcome outcome;
    unsigned long returned;
    Record record;
};

// A device that answers property requests of the kernel-streaming shape.
class PropertyTarget
{
  public:
    virtual ~PropertyTarget() {}
    // The sizes are what the device is told, not what stands behind the pointers: both buffers are
    // whole Records. A row can therefore claim 39 bytes for a 40-byte record to see the length
    // check without the memory really being short.
    virtual Answer Ask(const Record& request, unsigned long propertySize, unsigned long dataSize) = 0;
};

// Sends a request through the class device's property entry, the way the driver is reached under
// kshost.
class DriverTarget : public PropertyTarget
{
  public:
    explicit DriverTarget(KsClassDevice* device) : device_(device) {}
    Answer Ask(const Record& request, unsigned long propertySize, unsigned long dataSize) override
    {
        Answer answer = {};
        // The output buffer starts as a copy of the request, because a set carries its values in
        // the data buffer. The device works on this copy, and the request stays as it was for the
        // comparison afterwards.
        answer.record = request;
        answer.returned = 0;
        answer.outcome = FromStatus(KsClassDeviceProperty(device_, &request, propertySize, &answer.record, dataSize,
                                                          &answer.returned));
        return answer;
    }

  private:
    // Borrowed: the target has no destructor of its own, so the device must outlive it and is
    // released elsewhere.
    KsClassDevice* device_;
};

// Sends the same request to the card's direct device and turns its HRESULT into the shared
// outcome, so that RunTable can use one table for both.
class DirectTarget : public PropertyTarget
{
  public:
    explicit DirectTarget(IQlDevice* device) : device_(device) {}
    Answer Ask(const Record& request, unsigned long propertySize, unsigned long dataSize) override
    {
        Answer answer = {};
        answer.record = request;
        // The request is const, so the call gets a writable copy of its own for the property
        // buffer, apart from the data buffer.
        Record property = request;
        ULONG returned = 0;
        // The filter does not choose the answer: the face sends every set to its filter's device alike.
        answer.outcome = FromHresult(device_->KsProperty(QL_FILTER_CAPTURE, &property.property, propertySize,
                                                         &answer.record, dataSize, &returned));
        answer.returned = returned;
        return answer;
    }

  private:
    // Borrowed without an AddRef: the test that created the device releases it after the table has
    // run.
    IQlDevice* device_;
};

// One request of the table: the set, id and direction, the values the request carries, what comes back, and
// (where the direct device answers otherwise) what it gives.
struct Case {
    // Goes into the trace, so a failed check names its row.
    const char* what;
    GUID set;
    unsigned long id;
    unsigned long flags;
    unsigned long size; // both buffers, unless shortened
    // Runs after RunTable has zeroed the record and written the header, so it needs to set only
    // the fields behind the header that matter to the row.
    std::function<void(Record&)> fill;
    Outcome outcome;
    unsigned long returned; // ~0: not compared
    // Runs only for a get that was answered. On a set row it is not called; what was set is
    // checked by a later get row.
    std::function<void(const Record&)> check;
    // When true, the direct device is held to directOutcome alone: its byte count and its values
    // are not compared, since those of the row describe the driver's answer.
    bool directDiffers = false;
    Outcome directOutcome = ANSWERED;
    // Together with dataSize this lets a row shorten one buffer and leave the other whole, which
    // shows which of the two lengths a device checks.
    unsigned long propertySize = 0; // 0: size
    unsigned long dataSize = 0;     // 0: size
};

const GUID kVideoControl = PROPSETID_VIDCAP_VIDEOCONTROL;
const GUID kProcAmp = PROPSETID_VIDCAP_VIDEOPROCAMP;
const GUID kVideoDecoder = PROPSETID_VIDCAP_VIDEODECODER;
const GUID kCrossbar = PROPSETID_VIDCAP_CROSSBAR;
const GUID kTunerSet = PROPSETID_TUNER;
const GUID kTvAudio = PROPSETID_VIDCAP_TVAUDIO;
const unsigned long GET = KSPROPERTY_TYPE_GET;
const unsigned long SET = KSPROPERTY_TYPE_SET;
// No count from a 128-byte record comes near this value, so it can mark the rows whose returned
// size is left open. The two TOO_SHORT rows use it.
const unsigned long kAny = ~0ul;

// Views the record's bytes from offset 0 as one of the KS property structures, header included.
// The type must fit into the 128 bytes; nothing here checks it.
template <class T> T& As(Record& r) { return *(T*)r.bytes; }
template <class T> const T& As(const Record& r) { return *(const T*)r.bytes; }

// The card's mediums differ only in the first field of the GUID: x = 3 expects 0xB0C94BC3 there. A
// negative x expects a GUID of zeros, the mark of a pin or jack without a medium.
bool IsMedium(const KSPIN_MEDIUM& medium, int x)
{
    GUID expected = {};
    if (x >= 0)
        expected = {0xB0C94BC0UL + (unsigned long)x, 0x7443, 0x11D4, {0x8E, 0xFB, 0x00, 0x10, 0x5A, 0xAB, 0x0C, 0x43}};
    return IsEqualGUID(expected, medium.Set) && medium.Id == 0 && medium.Flags == 0;
}

// Fills only the value; the flags of the request stay zero.
std::function<void(Record&)> ProcAmp(long value)
{
    return [value](Record& r) { As<KSPROPERTY_VIDEOPROCAMP_S>(r).Value = value; };
}

std::function<void(const Record&)> ProcAmpIs(long value)
{
    return [value](const Record& r) {
        const KSPROPERTY_VIDEOPROCAMP_S& p = As<KSPROPERTY_VIDEOPROCAMP_S>(r);
        EXPECT_EQ(value, p.Value);
        // The flags come back as 2, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL, though the set rows send
        // zero: the control is reported as manual whatever the request said.
        EXPECT_EQ(2u, p.Flags);
        EXPECT_EQ(2u, p.Capabilities);
    };
}

// An input of -1 becomes 0xFFFFFFFF in the unsigned field and stands for no input, which is how a
// disconnect is asked for. Requests that read a route pass 0 as the input, and the device replaces
// it.
std::function<void(Record&)> Route(long input, long output)
{
    return [input, output](Record& r) {
        As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).IndexInputPin = (ULONG)input;
        As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).IndexOutputPin = (ULONG)output;
    };
}

std::function<void(const Record&)> CanRoute(bool can)
{
    return [can](const Record& r) { EXPECT_EQ(can ? 1u : 0u, As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).CanRoute); };
}

std::function<void(const Record&)> RoutedFrom(long input)
{
    // The read requests go out with input 0, so an expected 1, 3 or -1 can only come from the
    // device having written the field.
    return [input](const Record& r) { EXPECT_EQ((ULONG)input, As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).IndexInputPin); };
}

std::function<void(Record&)> PinInfo(unsigned long direction, unsigned long index)
{
    return [direction, index](Record& r) {
        As<KSPROPERTY_CROSSBAR_PININFO_S>(r).Direction = (KSPIN_DATAFLOW)direction;
        As<KSPROPERTY_CROSSBAR_PININFO_S>(r).Index = index;
    };
}

// The related pin is counted on the pin's own side: tuner video, input 0, names input 3, and the
// tuner's audio, input 3, names input 0. A related pin of -1 means there is none, as for S-Video.
// The medium number is the one IsMedium takes.
std::function<void(const Record&)> Pin(unsigned long type, long related, int medium)
{
    return [=](const Record& r) {
        const KSPROPERTY_CROSSBAR_PININFO_S& p = As<KSPROPERTY_CROSSBAR_PININFO_S>(r);
        EXPECT_EQ(type, p.PinType);
        EXPECT_EQ((ULONG)related, p.RelatedPinIndex);
        EXPECT_TRUE(IsMedium(p.Medium, medium));
    };
}

// One ULONG after the header (mode, standard, input, TV audio mode, decoder standard).
std::function<void(Record&)> Word(unsigned long value)
{
    // The header takes 24 bytes, so the word lies at offset 24. Such a record has 28 bytes of
    // content and is padded to 32 by its 8-byte alignment, hence the 32 in the rows. The TV mode
    // caps use it too, because their mode comes first behind the header.
    return [value](Record& r) { *(ULONG*)(r.bytes + sizeof(KSPROPERTY)) = value; };
}

std::function<void(const Record&)> WordIs(unsigned long value)
{
    return [value](const Record& r) { EXPECT_EQ(value, *(const ULONG*)(r.bytes + sizeof(KSPROPERTY))); };
}

std::function<void(Record&)> Frequency(unsigned long hz)
{
    // The remaining fields, such as channel and country, stay zero, so the frequency alone decides
    // what the tuner does.
    return [hz](Record& r) { As<KSPROPERTY_TUNER_FREQUENCY_S>(r).Frequency = hz; };
}

// The table, in order: later requests see what earlier ones set. Every value comes from the card's
// documented behaviour, not from the driver: record sizes, ranges, pins, tuner bounds and modes.
std::vector<Case> PropertyTable()
{
    // The two fillers for rows with nothing to add: none sends the header over zeroed fields, and
    // nothing accepts any values that come back.
    auto none = [](Record&) {};
    auto nothing = [](const Record&) {};
    // Rows lean on one another, so moving one can break another: brightness 200 is set before it
    // is read, the S-Video route before it is read back, TV mode is restored before the
    // frequencies, and the last frequency set is the one the status row expects. Refused sets
    // stand between a set and its use without changing the value.
    return {
        // Video control.
        {"video control caps", kVideoControl, KSPROPERTY_VIDEOCONTROL_CAPS, GET, 32, none, ANSWERED, 32,
         [](const Record& r) { EXPECT_EQ(1u, As<KSPROPERTY_VIDEOCONTROL_CAPS_S>(r).VideoControlCaps); }},
        {"actual frame rate", kVideoControl, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, GET, 56, none, ANSWERED, 56,
         [](const Record& r) {
             // Frame intervals are in units of 100 ns: 10,000,000 / 333,333 gives about 30 frames
             // per second.
             EXPECT_EQ(333333, As<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(r).CurrentActualFrameRate);
             EXPECT_EQ(333333, As<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(r).CurrentMaxAvailableFrameRate);
         }},
        {"set video control mode", kVideoControl, KSPROPERTY_VIDEOCONTROL_MODE, SET, 32,
         [](Record& r) { As<KSPROPERTY_VIDEOCONTROL_MODE_S>(r).Mode = 4; }, ANSWERED, 32, nothing},
        {"video control mode", kVideoControl, KSPROPERTY_VIDEOCONTROL_MODE, GET, 32, none, ANSWERED, 32,
         [](const Record& r) { EXPECT_EQ(4, As<KSPROPERTY_VIDEOCONTROL_MODE_S>(r).Mode); }},
        {"set video control caps", kVideoControl, KSPROPERTY_VIDEOCONTROL_CAPS, SET, 32, none, NO_SUCH_ITEM, 0,
         nothing},
        // VideoProcAmp: the decoder's picture controls within their published ranges.
        {"set brightness 200", kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, SET, 40, ProcAmp(200), ANSWERED, 40,
         nothing},
        {"brightness", kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, GET, 40, none, ANSWERED, 40, ProcAmpIs(200)},
        {"brightness 256", kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, SET, 40, ProcAmp(256), REFUSED, 0,
         nothing},
        {"brightness -1", kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, SET, 40, ProcAmp(-1), REFUSED, 0, nothing},
        {"contrast 128", kProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, SET, 40, ProcAmp(128), REFUSED, 0, nothing},
        {"set contrast 127", kProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, SET, 40, ProcAmp(127), ANSWERED, 40,
         nothing},
        {"contrast", kProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, GET, 40, none, ANSWERED, 40, ProcAmpIs(127)},
        {"set hue -20", kProcAmp, KSPROPERTY_VIDEOPROCAMP_HUE, SET, 40, ProcAmp(-20), ANSWERED, 40, nothing},
        {"hue", kProcAmp, KSPROPERTY_VIDEOPROCAMP_HUE, GET, 40, none, ANSWERED, 40, ProcAmpIs(-20)},
        {"hue -129", kProcAmp, KSPROPERTY_VIDEOPROCAMP_HUE, SET, 40, ProcAmp(-129), REFUSED, 0, nothing},
        {"set saturation 0", kProcAmp, KSPROPERTY_VIDEOPROCAMP_SATURATION, SET, 40, ProcAmp(0), ANSWERED, 40,
         nothing},
        {"saturation", kProcAmp, KSPROPERTY_VIDEOPROCAMP_SATURATION, GET, 40, none, ANSWERED, 40, ProcAmpIs(0)},
        {"set sharpness 96", kProcAmp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, SET, 40, ProcAmp(96), ANSWERED, 40,
         nothing},
        {"sharpness", kProcAmp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, GET, 40, none, ANSWERED, 40, ProcAmpIs(96)},
        {"sharpness 128", kProcAmp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, SET, 40, ProcAmp(128), REFUSED, 0, nothing},
        {"proc amp id 5", kProcAmp, 5, GET, 40, none, NO_SUCH_ITEM, 0, nothing},
        {"brightness into 39 bytes", kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, GET, 40, none, TOO_SHORT, kAny,
         nothing, false, ANSWERED, 40, 39},
        // Video decoder.
        {"decoder caps", kVideoDecoder, KSPROPERTY_VIDEODECODER_CAPS, GET, 40, none, ANSWERED, 40,
         [](const Record& r) {
             const KSPROPERTY_VIDEODECODER_CAPS_S& c = As<KSPROPERTY_VIDEODECODER_CAPS_S>(r);
             // A mask of KS_AnalogVideo bits: 0x001 is NTSC M, and 0x010 to 0x100 are PAL B, D, G,
             // H and I. SECAM B is 0x1000 and lies outside the mask, which is why setting it is
             // refused below.
             EXPECT_EQ(0x1F1u, c.StandardsSupported);
             EXPECT_EQ(6u, c.Capabilities);
             EXPECT_EQ(10u, c.SettlingTime);
             EXPECT_EQ(6u, c.HSyncPerVSync);
         }},
        {"decoder standard", kVideoDecoder, KSPROPERTY_VIDEODECODER_STANDARD, GET, 32, none, ANSWERED, 32,
         WordIs(KS_AnalogVideo_NTSC_M)},
        {"decoder status", kVideoDecoder, KSPROPERTY_VIDEODECODER_STATUS, GET, 32, none, ANSWERED, 32,
         [](const Record& r) {
             // 525 lines go with the NTSC M standard the row before has read.
             EXPECT_EQ(525u, As<KSPROPERTY_VIDEODECODER_STATUS_S>(r).NumberOfLines);
             EXPECT_EQ(1u, As<KSPROPERTY_VIDEODECODER_STATUS_S>(r).SignalLocked);
         }},
        {"set decoder standard NTSC M", kVideoDecoder, KSPROPERTY_VIDEODECODER_STANDARD, SET, 32,
         Word(KS_AnalogVideo_NTSC_M), ANSWERED, 32, nothing},
        {"set decoder standard SECAM B", kVideoDecoder, KSPROPERTY_VIDEODECODER_STANDARD, SET, 32,
         Word(KS_AnalogVideo_SECAM_B), REFUSED, 0, nothing},
        {"set decoder status", kVideoDecoder, KSPROPERTY_VIDEODECODER_STATUS, SET, 32, none, NO_SUCH_ITEM, 0,
         nothing},
        // Crossbar.
        {"crossbar caps", kCrossbar, KSPROPERTY_CROSSBAR_CAPS, GET, 32, none, ANSWERED, 32,
         [](const Record& r) {
             // Inputs are 0 to 3 and outputs 0 and 1. One past the end is treated differently by
             // each request: pin info is refused for input 4 and output 2, the can-route question
             // answers 0 for input 4, and reading the route of output 2 answers -1.
             EXPECT_EQ(4u, As<KSPROPERTY_CROSSBAR_CAPS_S>(r).NumberOfInputs);
             EXPECT_EQ(2u, As<KSPROPERTY_CROSSBAR_CAPS_S>(r).NumberOfOutputs);
         }},
        {"pin input 0", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_IN, 0), ANSWERED, 64,
         Pin(KS_PhysConn_Video_Tuner, 3, 0)},
        {"pin input 2", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_IN, 2), ANSWERED, 64,
         Pin(KS_PhysConn_Video_SVideo, -1, 2)},
        {"pin input 3", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_IN, 3), ANSWERED, 64,
         Pin(KS_PhysConn_Audio_Tuner, 0, 3)},
        {"pin output 0", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_OUT, 0), ANSWERED,
         64, Pin(KS_PhysConn_Video_VideoDecoder, 1, 4)},
        {"pin output 1", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_OUT, 1), ANSWERED,
         64, Pin(KS_PhysConn_Audio_AudioDecoder, 0, 5)},
        {"pin input 4", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_IN, 4), REFUSED, 0,
         nothing},
        {"pin output 2", kCrossbar, KSPROPERTY_CROSSBAR_PININFO, GET, 64, PinInfo(KSPIN_DATAFLOW_OUT, 2), REFUSED, 0,
         nothing},
        {"can route S-Video to decoder", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(2, 0), ANSWERED, 40,
         CanRoute(true)},
        {"can route tuner video to audio", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(0, 1), ANSWERED,
         40, CanRoute(false)},
        {"can route audio tuner to video", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(3, 0), ANSWERED,
         40, CanRoute(false)},
        {"can disconnect audio", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(-1, 1), ANSWERED, 40,
         CanRoute(true)},
        {"can disconnect video", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(-1, 0), ANSWERED, 40,
         CanRoute(false)},
        {"can route input 4", kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, 40, Route(4, 0), ANSWERED, 40,
         CanRoute(false)},
        {"route of output 0", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 0), ANSWERED, 40,
         RoutedFrom(1)},
        {"route of output 1", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 1), ANSWERED, 40,
         RoutedFrom(3)},
        {"route of output 2", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 2), ANSWERED, 40,
         RoutedFrom(-1)},
        {"route tuner video to audio", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, SET, 40, Route(0, 1), ANSWERED, 40,
         nothing},
        {"audio keeps its route", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 1), ANSWERED, 40,
         RoutedFrom(3)},
        {"route S-Video to decoder", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, SET, 40, Route(2, 0), ANSWERED, 40,
         nothing},
        {"decoder routed from S-Video", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 0), ANSWERED, 40,
         RoutedFrom(2)},
        {"disconnect audio", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, SET, 40, Route(-1, 1), ANSWERED, 40, nothing},
        {"audio disconnected", kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, GET, 40, Route(0, 1), ANSWERED, 40,
         RoutedFrom(-1)},
        {"set crossbar caps", kCrossbar, KSPROPERTY_CROSSBAR_CAPS, SET, 32, none, NO_SUCH_ITEM, 0, nothing},
        // TV tuner (the FM1236 of the built-in card).
        {"tuner caps", kTunerSet, KSPROPERTY_TUNER_CAPS, GET, 104, none, ANSWERED, 104,
         [](const Record& r) {
             const KSPROPERTY_TUNER_CAPS_S& c = As<KSPROPERTY_TUNER_CAPS_S>(r);
             // A mask: TV is 1 and FM radio is 2. The mode itself must be a single bit, so setting
             // 3 is refused further down although both bits are supported.
             EXPECT_EQ(3u, c.ModesSupported);
             // The same medium as the crossbar's input 0, the tuner's video.
             EXPECT_TRUE(IsMedium(c.VideoMedium, 0));
             // The same medium as the TV audio filter's input, so a graph builder can pair the
             // two.
             EXPECT_TRUE(IsMedium(c.TVAudioMedium, 6));
             EXPECT_TRUE(IsMedium(c.RadioAudioMedium, -1));
         }},
        {"TV mode caps", kTunerSet, KSPROPERTY_TUNER_MODE_CAPS, GET, 56, Word(KSPROPERTY_TUNER_MODE_TV), ANSWERED, 56,
         [](const Record& r) {
             const KSPROPERTY_TUNER_MODE_CAPS_S& c = As<KSPROPERTY_TUNER_MODE_CAPS_S>(r);
             EXPECT_EQ(1u, c.Mode);
             // Only NTSC M for this tuner, so PAL D is refused here although the decoder's own
             // mask includes it.
             EXPECT_EQ(1u, c.StandardsSupported);
             // Both bounds are inclusive: the rows below are refused at 55,249,999 and 801,250,001
             // and answered at 55,250,000 and 801,250,000.
             EXPECT_EQ(55250000u, c.MinFrequency);
             EXPECT_EQ(801250000u, c.MaxFrequency);
             EXPECT_EQ(62500u, c.TuningGranularity);
             // Inputs 0 and 1: the rows below set 1 and are refused 2.
             EXPECT_EQ(2u, c.NumberOfInputs);
             EXPECT_EQ(150u, c.SettlingTime);
             EXPECT_EQ(4u, c.Strategy);
         }},
        {"AM mode caps", kTunerSet, KSPROPERTY_TUNER_MODE_CAPS, GET, 56, Word(KSPROPERTY_TUNER_MODE_AM_RADIO),
         REFUSED, 0, nothing},
        {"tuner mode", kTunerSet, KSPROPERTY_TUNER_MODE, GET, 32, none, ANSWERED, 32, WordIs(1)},
        {"set FM mode", kTunerSet, KSPROPERTY_TUNER_MODE, SET, 32, Word(KSPROPERTY_TUNER_MODE_FM_RADIO), ANSWERED,
         32, nothing},
        {"FM mode", kTunerSet, KSPROPERTY_TUNER_MODE, GET, 32, none, ANSWERED, 32, WordIs(2)},
        {"set TV and FM at once", kTunerSet, KSPROPERTY_TUNER_MODE, SET, 32, Word(3), REFUSED, 0, nothing},
        {"set TV mode", kTunerSet, KSPROPERTY_TUNER_MODE, SET, 32, Word(KSPROPERTY_TUNER_MODE_TV), ANSWERED, 32,
         nothing},
        {"tuner standard", kTunerSet, KSPROPERTY_TUNER_STANDARD, GET, 32, none, ANSWERED, 32, WordIs(1)},
        {"set PAL D on the FM1236", kTunerSet, KSPROPERTY_TUNER_STANDARD, SET, 32, Word(KS_AnalogVideo_PAL_D),
         REFUSED, 0, nothing},
        {"set NTSC M", kTunerSet, KSPROPERTY_TUNER_STANDARD, SET, 32, Word(KS_AnalogVideo_NTSC_M), ANSWERED, 32,
         nothing},
        {"frequency 801,250,001", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(801250001), REFUSED, 0,
         nothing},
        {"frequency 55,249,999", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(55249999), REFUSED, 0,
         nothing},
        {"frequency 801,250,000", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(801250000), ANSWERED, 56,
         nothing},
        {"frequency 55,250,000", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(55250000), ANSWERED, 56,
         nothing},
        {"frequency again", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(55250000), ANSWERED, 56,
         nothing},
        {"get frequency", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, GET, 56, none, NO_SUCH_ITEM, 0, nothing},
        {"tuner input", kTunerSet, KSPROPERTY_TUNER_INPUT, GET, 32, none, ANSWERED, 32, WordIs(0)},
        {"set input 1", kTunerSet, KSPROPERTY_TUNER_INPUT, SET, 32, Word(1), ANSWERED, 32, nothing},
        {"input 1", kTunerSet, KSPROPERTY_TUNER_INPUT, GET, 32, none, ANSWERED, 32, WordIs(1)},
        {"set input 2", kTunerSet, KSPROPERTY_TUNER_INPUT, SET, 32, Word(2), REFUSED, 0, nothing},
        {"tuner status", kTunerSet, KSPROPERTY_TUNER_STATUS, GET, 40, none, ANSWERED, 40,
         [](const Record& r) {
             // The lower bound was the last frequency set. In the header-only row that follows,
             // the driver refuses 61,250,000 but the direct device answers, so the two may hold
             // different frequencies from there on. A row that reads the frequency belongs before
             // it.
             EXPECT_EQ(55250000u, As<KSPROPERTY_TUNER_STATUS_S>(r).CurrentFrequency);
         }},
        {"frequency with the header alone", kTunerSet, KSPROPERTY_TUNER_FREQUENCY, SET, 56, Frequency(61250000),
         TOO_SHORT, kAny, nothing, true, ANSWERED, sizeof(KSPROPERTY), 56},
        // TV audio.
        {"TV audio caps", kTvAudio, KSPROPERTY_TVAUDIO_CAPS, GET, 80, none, ANSWERED, 80,
         [](const Record& r) {
             const KSPROPERTY_TVAUDIO_CAPS_S& c = As<KSPROPERTY_TVAUDIO_CAPS_S>(r);
             // Mono 0x01, stereo 0x02, language A 0x10 and language B 0x20. The modes available
             // now are 0x13, the same without language B, so asking for language B alone is
             // refused.
             EXPECT_EQ(0x33u, c.Capabilities);
             EXPECT_TRUE(IsMedium(c.InputMedium, 6));
             // The same medium as the crossbar's input 3, the tuner's audio.
             EXPECT_TRUE(IsMedium(c.OutputMedium, 3));
         }},
        {"TV audio mode", kTvAudio, KSPROPERTY_TVAUDIO_MODE, GET, 32, none, ANSWERED, 32, WordIs(1)},
        {"available modes", kTvAudio, KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, GET, 32, none, ANSWERED, 32,
         WordIs(0x13)},
        {"language B", kTvAudio, KSPROPERTY_TVAUDIO_MODE, SET, 32, Word(KS_TVAUDIO_MODE_LANG_B), REFUSED, 0, nothing},
        {"mode 0", kTvAudio, KSPROPERTY_TVAUDIO_MODE, SET, 32, Word(0), REFUSED, 0, nothing},
        {"set stereo", kTvAudio, KSPROPERTY_TVAUDIO_MODE, SET, 32, Word(KS_TVAUDIO_MODE_STEREO), ANSWERED, 32,
         nothing},
        {"stereo", kTvAudio, KSPROPERTY_TVAUDIO_MODE, GET, 32, none, ANSWERED, 32, WordIs(KS_TVAUDIO_MODE_STEREO)},
        {"set available modes", kTvAudio, KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, SET, 32, Word(1),
         NO_SUCH_ITEM, 0, nothing},
        // The peripheral set beside them.
        {"GPIO with no pins", PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, GET, 32, none, REFUSED, 0,
         nothing},
        {"an unknown set", {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}}, 0, GET, 32, none, NO_SUCH_ITEM, 0,
         nothing},
    };
}

// Runs the table on a device: the direct device's own answer where a row says it differs.
void RunTable(PropertyTarget& target, bool direct)
{
    // The rows run in order on one device and keep its state between them. The checks are EXPECTs,
    // so a failed row does not stop the rest, but later rows that build on it may then fail as
    // well.
    for (const Case& c : PropertyTable()) {
        SCOPED_TRACE(c.what);
        // Zeroed for each row, so no value of an earlier request is carried into the next.
        Record request = {};
        request.property.Set = c.set;
        request.property.Id = c.id;
        request.property.Flags = c.flags;
        c.fill(request);
        // Zero stands for the row's full size, so a row cannot use these fields to ask for a
        // buffer of no bytes.
        Answer answer = target.Ask(request, c.propertySize ? c.propertySize : c.size, c.dataSize ? c.dataSize : c.size);
        Outcome expected = direct && c.directDiffers ? c.directOutcome : c.outcome;
        // The names are compared instead of the numbers so that a failure reads in words. One side
        // must be a std::string, otherwise the two pointers would be compared and not the texts.
        EXPECT_EQ(Name(expected), std::string(Name(answer.outcome)));
        if (direct && c.directDiffers)
            continue;
        if (c.returned != kAny) {
            EXPECT_EQ(c.returned, answer.returned);
        }
        if (answer.outcome == ANSWERED && c.flags == GET) {
            // The output buffer began as a copy of the request, so this checks that the device did
            // not overwrite the header while filling in its fields.
            EXPECT_TRUE(IsEqualGUID(c.set, answer.record.property.Set)) << "the request's header comes back";
            EXPECT_EQ(c.id, answer.record.property.Id);
            c.check(answer.record);
        }
    }
}

// The fixture for the single tests. Its helpers wrap a request for the crossbar or the tuner in
// one call, and read the bus log to see what the driver sent to a chip.
class EncPropsTest : public SpciChannelTest
{
  protected:
    const char* DriverName() override { return "encdriver"; }
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        SpciChannelTest::Prepare(scenario, clock);
        KsHostSetClock(&hostClock_);
    }

    // Writes the header into the caller's record, asks with one size for both buffers, and then
    // replaces the record with the output. The same record can be filled again and reused for the
    // next request, since the header is rewritten each time.
    long Ask(unsigned long flags, const GUID& set, unsigned long id, Record* record, unsigned long size,
             unsigned long* returned = nullptr)
    {
        record->property.Set = set;
        record->property.Id = id;
        record->property.Flags = flags;
        Record out = *record;
        // Starts at 0, so a refusal that leaves the count untouched also reads as 0.
        unsigned long got = 0;
        long status = KsClassDeviceProperty(class_, record, size, &out, size, &got);
        if (returned)
            *returned = got;
        *record = out;
        return status;
    }

    // Returns the status alone. A route that cannot be made may still succeed, so whether it took
    // effect has to be read with RouteOf.
    long SetRoute(long input, long output, unsigned long* returned = nullptr)
    {
        Record r = {};
        Route(input, output)(r);
        return Ask(SET, kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, &r, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), returned);
    }

    // The input of the request is only a filler. The field comes back unsigned, and the cast turns
    // 0xFFFFFFFF into -1 for an output with no input.
    long RouteOf(long output)
    {
        Record r = {};
        Route(0, output)(r);
        EXPECT_EQ(kSuccess, Ask(GET, kCrossbar, KSPROPERTY_CROSSBAR_ROUTE, &r, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S)));
        return (long)As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).IndexInputPin;
    }

    long SetFrequency(unsigned long hz, unsigned long* returned = nullptr)
    {
        Record r = {};
        Frequency(hz)(r);
        return Ask(SET, kTunerSet, KSPROPERTY_TUNER_FREQUENCY, &r, sizeof(KSPROPERTY_TUNER_FREQUENCY_S), returned);
    }

    // The two-byte writes to a device since the log was cleared, as "AA BB" texts.
    std::vector<std::string> Pairs(BYTE address)
    {
        std::vector<std::string> pairs;
        for (const I2C_LOG_ENTRY& e : card_->Bus().Log()) {
            // Leaves out combined transfers, entries that wrote nothing and other addresses. A
            // write of any length comes through whole: the tuner's four bytes become one text such
            // as "0D D0 8E 90".
            if (e.address != address || e.combined || e.written.empty())
                continue;
            std::string text;
            // Room for a space, two hex digits and the terminator.
            char byte[4];
            for (BYTE b : e.written) {
                snprintf(byte, sizeof(byte), text.empty() ? "%02X" : " %02X", b);
                text += byte;
            }
            pairs.push_back(text);
        }
        return pairs;
    }

    // Every transfer that addressed a device, answered or not.
    size_t Transfers(BYTE address)
    {
        // Counts more than Pairs does, since combined and empty transfers count too. A result of 0
        // shows that the device was not addressed in any way.
        size_t count = 0;
        for (const I2C_LOG_ENTRY& e : card_->Bus().Log())
            count += e.address == address;
        return count;
    }

    // Starts the driver again with another stored source. The value has to be written before
    // Start, because the source is read at the start, and the log is cleared after Stop, so that
    // it holds the start-up traffic alone.
    void RestartWithSource(DWORD videoSource)
    {
        Stop();
        std::string parameters = std::string(kDriverKey) + "\\Parameters";
        HKEY key = nullptr;
        // Opens the key if it is there and creates it otherwise, so the test does not depend on an
        // earlier start having made it.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        WriteDword(key, "VideoSource", videoSource);
        RegCloseKey(key);
        card_->Bus().ClearLog();
        Start();
    }

    // Both devices read the stored source and standard: neither starts from what an earlier test left.
    SavedValues settings_{"Software\\Quar Lon", {"VideoSource", "VideoStandard"}};
};

TEST_F(EncPropsTest, EverySetAnswersAsItsTableSays)
{
    DriverTarget driver(class_);
    RunTable(driver, false);
}

TEST_F(EncPropsTest, TheDirectDeviceGivesTheSameAnswers)
{
    // The driver lets go of the card; the direct device starts it as the driver would.
    Stop();
    // A failed creation ends the test at the next line, before anything uses the pointer; on
    // success the test owns the reference and gives it back at the end.
    IQlDevice* device = nullptr;
    ASSERT_EQ(S_OK, CardDeviceCreateOn(card_, &device));
    clock_.Advance(2000 * kMs); // the decoder's settling, which the driver waits for at its start
    DirectTarget direct(device);
    RunTable(direct, true);
    device->Release();
}

TEST_F(EncPropsTest, BasicSupportOffersGetAndSetOfThePictureControls)
{
    // The class answers basic support from the published item: get and set (the face's QuerySupported).
    Record r = {};
    unsigned long returned = 0;
    r.property.Set = kProcAmp;
    r.property.Id = KSPROPERTY_VIDEOPROCAMP_HUE;
    r.property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    // Basic support is asked with the bare header and answers into a single ULONG instead of a
    // property record, so the fixture's Ask, which uses one size for both, does not fit here.
    ULONG access = 0;
    EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &r, sizeof(KSPROPERTY), &access, sizeof(access), &returned));
    // The whole mask must match: 0x200 for basic support, 1 for get and 2 for set, together 0x203.
    EXPECT_EQ((ULONG)(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET), access);
}

TEST_F(EncPropsTest, CrossbarRoutesSwitchTheDecoderAndThePt2313)
{
    // The order matters: the card starts on input 1, and 2, 0, 1 makes each case a real change of
    // route.
    struct RouteCase {
        long input;
        BYTE decoderMode; // register 0x02's low nibble: 5 tuner, 7 S-Video, 0 composite
        const char* pt2313;
        bool tunerSound; // register 0x85 bit 4
    } cases[] = {
        {2, 7, "58 58", false},
        {0, 5, "41 41", true},
        {1, 0, "58 58", false},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.input);
        card_->Bus().ClearLog();
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, SetRoute(c.input, 0, &returned));
        EXPECT_EQ(40u, returned);
        EXPECT_EQ(c.input, RouteOf(0));
        EXPECT_EQ(c.decoderMode, card_->Decoder().Reg(0x02) & 0x0F) << "decoder input " << c.input + 1;
        // The whole list must match, so a route change is exactly one write to the chip, with its
        // byte sent twice: 41 for the tuner and 58 for the other two inputs.
        EXPECT_EQ(std::vector<std::string>({c.pt2313}), Pairs(kPt2313));
        EXPECT_EQ(c.tunerSound, (card_->Decoder().Reg(0x85) & 0x10) != 0);
    }

    // Video to the audio output: CanRoute 0, nothing on the bus, the route kept.
    card_->Bus().ClearLog();
    Record r = {};
    Route(0, 1)(r);
    EXPECT_EQ(kSuccess, Ask(GET, kCrossbar, KSPROPERTY_CROSSBAR_CAN_ROUTE, &r, 40));
    EXPECT_EQ(0u, As<KSPROPERTY_CROSSBAR_ROUTE_S>(r).CanRoute);
    // The set is answered with success although the route cannot be made; reading the route back
    // is the only sign that nothing changed.
    EXPECT_EQ(kSuccess, SetRoute(0, 1));
    EXPECT_EQ(3, RouteOf(1));
    // Covers each request since the log was cleared, at any address, so the reads of the route
    // cause no traffic either.
    EXPECT_TRUE(card_->Bus().Log().empty());

    // The tuner's sound to the audio output takes the decoder's sound input to the tuner.
    ASSERT_EQ(kSuccess, SetRoute(1, 0));
    // The composite source has cleared the bit first, so finding it set below shows that the audio
    // route did it.
    EXPECT_EQ(0, card_->Decoder().Reg(0x85) & 0x10);
    EXPECT_EQ(kSuccess, SetRoute(3, 1));
    EXPECT_EQ(0x10, card_->Decoder().Reg(0x85) & 0x10);
}

// A card without the PT2313. The scenario text is set in the constructor because gtest builds the
// fixture before it calls SetUp.
class NoPt2313Test : public EncPropsTest
{
  protected:
    NoPt2313Test() { scenarioText_ = "[Card]\nAudioProcessor=0\n"; }
};

TEST_F(NoPt2313Test, RoutesLeaveTheAbsentPt2313Alone)
{
    RestartWithSource(1);
    EXPECT_EQ(0u, Transfers(kPt2313)) << "no start-up bytes";
    EXPECT_EQ(0, RouteOf(0)) << "VideoSource 1 is the tuner";
    // The driver has just started on route 0, so S-Video and then the tuner are both real changes.
    // Ending on the tuner is also what the sound check after the loop relies on.
    for (long input : {2, 0}) {
        card_->Bus().ClearLog();
        EXPECT_EQ(kSuccess, SetRoute(input, 0));
        EXPECT_EQ(input, RouteOf(0));
        EXPECT_EQ(0u, Transfers(kPt2313));
    }
    EXPECT_EQ(0x10, card_->Decoder().Reg(0x85) & 0x10) << "the tuner's sound all the same";
}

TEST_F(EncPropsTest, ThePt2313StartsWithItsSetupThenTheSource)
{
    // The order is part of the check: these seven writes, each byte sent twice, and then the byte
    // that selects the input.
    const std::vector<std::string> setup = {"00 00", "80 80", "A0 A0", "C0 C0", "E0 E0", "6F 6F", "7F 7F"};
    // The stored source is not the crossbar's input number: source 1 is input 0, source 0 is input
    // 1, and source 2 is input 2.
    struct StartCase {
        DWORD videoSource;
        long route;
        const char* input;
    } cases[] = {{1, 0, "41 41"}, {0, 1, "58 58"}, {2, 2, "58 58"}};
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.videoSource);
        RestartWithSource(c.videoSource);
        std::vector<std::string> expected = setup;
        expected.push_back(c.input);
        EXPECT_EQ(expected, Pairs(kPt2313));
        EXPECT_EQ(c.route, RouteOf(0));
        // The sound output starts on the tuner's audio whatever the video source is.
        EXPECT_EQ(3, RouteOf(1));
    }
}

TEST_F(EncPropsTest, TheTunerTakesOnlyItsBandAndTheSameFrequencyIsNoTraffic)
{
    unsigned long returned = 99;
    ASSERT_EQ(kSuccess, SetFrequency(61250000, &returned));
    EXPECT_EQ(56u, returned);
    card_->Bus().ClearLog();
    // The refused frequency must not replace the stored 61,250,000. If it did, the repeat below
    // would look new and would send bytes to the tuner.
    EXPECT_EQ((long)kStatusInvalidParameter, SetFrequency(801250001, &returned));
    EXPECT_EQ(0u, returned);
    EXPECT_EQ(kSuccess, SetFrequency(61250000, &returned));
    EXPECT_EQ(56u, returned);
    EXPECT_TRUE(card_->Bus().Log().empty()) << "nothing goes to the tuner for either";

    // A new frequency goes out as the divider (IF included) and the band's control word.
    EXPECT_EQ(kSuccess, SetFrequency(175250000));
    std::vector<std::string> tuner = Pairs(kTuner);
    // (175,250,000 + 45,750,000) / 62,500 = 3536 = 0x0DD0, so the expected text is "0D D0 8E 90".
    // The step is the tuning granularity the TV mode caps report.
    unsigned long divider = (175250000 + 45750000) / 62500;
    char expected[32];
    snprintf(expected, sizeof(expected), "%02lX %02lX 8E 90", divider >> 8, divider & 0xFF);
    // An ASSERT, because the line below indexes the second entry. A new frequency takes two
    // writes, of which the second is compared.
    ASSERT_EQ(2u, tuner.size());
    EXPECT_EQ(expected, tuner[1]);
}

TEST_F(EncPropsTest, AChipThatFailsFailsThePropertyAndKeepsTheValue)
{
    ASSERT_EQ(kSuccess, SetFrequency(61250000));
    // Only the tuner stops answering; the other chips on the bus still work.
    card_->Bus().SetFault(kTuner, I2C_FAULT_NO_ACK);
    unsigned long returned = 99;
    EXPECT_EQ((long)kStatusInvalidParameter, SetFrequency(175250000, &returned));
    EXPECT_EQ(0u, returned);
    Record status = {};
    // Reading the status fails as well while the tuner is silent, so the kept frequency can be
    // read only after the faults are cleared.
    EXPECT_EQ((long)kStatusInvalidParameter, Ask(GET, kTunerSet, KSPROPERTY_TUNER_STATUS, &status, 40, &returned));
    EXPECT_EQ(0u, returned);
    card_->Bus().ClearFaults();
    EXPECT_EQ(kSuccess, Ask(GET, kTunerSet, KSPROPERTY_TUNER_STATUS, &status, 40));
    EXPECT_EQ(61250000u, As<KSPROPERTY_TUNER_STATUS_S>(status).CurrentFrequency) << "the failed one not kept";
    card_->Bus().ClearLog();
    EXPECT_EQ(kSuccess, SetFrequency(175250000));
    // Had the failed frequency been stored, this set would count as a repeat and send nothing.
    EXPECT_EQ(2u, Pairs(kTuner).size()) << "tried again, since it was never recorded";

    // The decoder: a picture control and a route.
    Record brightness = {};
    As<KSPROPERTY_VIDEOPROCAMP_S>(brightness).Value = 50;
    card_->Bus().SetFault(kDecoder, I2C_FAULT_NO_ACK);
    EXPECT_EQ((long)kStatusInvalidParameter,
              Ask(SET, kProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, &brightness, 40, &returned));
    EXPECT_EQ(0u, returned);
    // A route the decoder does not take ends as not implemented, while a failed picture control
    // ends as an invalid parameter. Both report 0 bytes.
    EXPECT_EQ(kNotImplemented, SetRoute(2, 0, &returned));
    EXPECT_EQ(0u, returned);
    card_->Bus().ClearFaults();
    // No route has succeeded in this test, so the output still has the input the card started
    // with.
    EXPECT_EQ(1, RouteOf(0)) << "the route the decoder never took is not recorded";
}

TEST_F(EncPropsTest, TheSoundDecoderFollowsStandardAndMode)
{
    // The card starts on NTSC M: the standard register's value 01 comes first.
    struct ModeCase {
        unsigned long mode;
        // The writes in order, register and then value. Stereo leaves register 14 alone; the
        // language modes write it between the other two. Language B is accepted here because mono
        // comes with it, while alone it is refused below.
        std::vector<std::string> writes;
    } cases[] = {
        {KS_TVAUDIO_MODE_STEREO, {"FF 01", "0A 88"}},
        {KS_TVAUDIO_MODE_LANG_A, {"FF 01", "14 10", "0A 88"}},
        {KS_TVAUDIO_MODE_LANG_B | KS_TVAUDIO_MODE_MONO, {"FF 01", "14 20", "0A 88"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // Cleared for each case, so the list shows that a mode set sends its full sequence again,
        // the standard included.
        card_->Bus().ClearLog();
        Record r = {};
        Word(c.mode)(r);
        EXPECT_EQ(kSuccess, Ask(SET, kTvAudio, KSPROPERTY_TVAUDIO_MODE, &r, 32));
        EXPECT_EQ(c.writes, Pairs(kTda9874));
    }
    card_->Bus().ClearLog();
    Record r = {};
    Word(KS_TVAUDIO_MODE_LANG_B)(r);
    EXPECT_EQ((long)kStatusInvalidParameter, Ask(SET, kTvAudio, KSPROPERTY_TVAUDIO_MODE, &r, 32));
    EXPECT_TRUE(Pairs(kTda9874).empty());

    // A standard set through the decoder reaches the sound decoder too.
    Word(KS_AnalogVideo_NTSC_M)(r);
    // NTSC M is already the standard, yet the writes go out again, unlike a repeated tuner
    // frequency. Register 14 is not written, although the last accepted mode was language B with
    // mono.
    EXPECT_EQ(kSuccess, Ask(SET, kVideoDecoder, KSPROPERTY_VIDEODECODER_STANDARD, &r, 32));
    EXPECT_EQ(std::vector<std::string>({"FF 01", "0A 88"}), Pairs(kTda9874));
}

// A card whose TDA9874 does not answer; the scenario is again chosen in the constructor, ahead of
// the start.
class NoSoundDecoderTest : public EncPropsTest
{
  protected:
    NoSoundDecoderTest() { scenarioText_ = "[Card]\nSoundDecoder=0\n"; }
};

TEST_F(NoSoundDecoderTest, WithoutTheProbesAnswerTheModeIsOnlyKept)
{
    card_->Bus().ClearLog();
    Record r = {};
    Word(KS_TVAUDIO_MODE_STEREO)(r);
    EXPECT_EQ(kSuccess, Ask(SET, kTvAudio, KSPROPERTY_TVAUDIO_MODE, &r, 32));
    // Transfers also counts attempts that were not answered, so this shows that the driver does
    // not even try the chip.
    EXPECT_EQ(0u, Transfers(kTda9874));
    EXPECT_EQ(kSuccess, Ask(GET, kTvAudio, KSPROPERTY_TVAUDIO_MODE, &r, 32));
    EXPECT_EQ((ULONG)KS_TVAUDIO_MODE_STEREO, As<KSPROPERTY_TVAUDIO_S>(r).Mode);
}

} // namespace
