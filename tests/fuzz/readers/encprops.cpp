// Property requests that programs hand the capture driver's filters through the stream class: the video
// control, picture, video decoder, crossbar, tuner and TV sound sets of the card's adapter
// (driver/encdriver/adapter), answered by the driver itself, which the kernel host runs in this process with
// its verifier on, started on the card's bridge model.
//
// The input is u8 set (index into kSets), u8 id, u8 kind (get, set, basic support), u16 property length, u16
// data length (little-endian), then the record's bytes after its KSPROPERTY header. Both buffers hold the
// header and then those bytes, each cut to its length.
#include "fuzz.h"

#include "card/cardmodel.h"
#include "kshostkit.h"

#include <ks.h>
#include <ksmedia.h>
#include <string.h>

namespace
{

const GUID kSets[] = {
    {STATIC_PROPSETID_VIDCAP_VIDEOCONTROL},
    {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP},
    {STATIC_PROPSETID_VIDCAP_VIDEODECODER},
    {STATIC_PROPSETID_VIDCAP_CROSSBAR},
    {STATIC_PROPSETID_TUNER},
    {STATIC_PROPSETID_VIDCAP_TVAUDIO},
    {STATIC_PROPSETID_VIDCAP_CAMERACONTROL}, // one the card lacks
};
const size_t kSetCount = sizeof(kSets) / sizeof(kSets[0]);
const ULONG kKindFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT};
// Longer than any record of these sets, so that a length a caller gets wrong is tried on both sides.
const size_t kLargest = 256;
const size_t kHead = 7;

KsClassDevice* g_class;
CardModel* g_card;

// Starts the driver on the card's bridge model, once per process.
bool Start()
{
    if (!g_class)
        g_class = FuzzKsStartOnBridge("Software\\QuarLon Fuzz\\encdriver", &g_card);
    return g_class != nullptr;
}

// One request in the input's form: its record's size for both buffers and the ULONGs after the header.
void Put(std::vector<FuzzBytes>* out, int set, ULONG id, int kind, size_t record,
         std::initializer_list<ULONG> words)
{
    FuzzBytes b = {(uint8_t)set,           (uint8_t)id,     (uint8_t)kind,         (uint8_t)record,
                   (uint8_t)(record >> 8), (uint8_t)record, (uint8_t)(record >> 8)};
    for (ULONG w : words) {
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(w >> (8 * i)));
    }
    b.resize(kHead + record - sizeof(KSPROPERTY), 0);
    out->push_back(b);
}

// Every item of the sets, asked as the card's DirectShow face asks it.
void Seeds(std::vector<FuzzBytes>* out)
{
    enum { GET, SET, SUPPORT };
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_CAPS, GET, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), {0});
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, GET,
        sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S), {0});
    Put(out, 0, KSPROPERTY_VIDEOCONTROL_MODE, SET, sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), {0, 4});
    for (ULONG id = 0; id < 5; id++) {
        Put(out, 1, id, SET, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {100, 2, 2});
        Put(out, 1, id, GET, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {});
        Put(out, 1, id, SUPPORT, sizeof(KSPROPERTY_VIDEOPROCAMP_S), {});
    }
    Put(out, 2, KSPROPERTY_VIDEODECODER_CAPS, GET, sizeof(KSPROPERTY_VIDEODECODER_CAPS_S), {});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STANDARD, SET, sizeof(KSPROPERTY_VIDEODECODER_S),
        {KS_AnalogVideo_PAL_B});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STANDARD, GET, sizeof(KSPROPERTY_VIDEODECODER_S), {});
    Put(out, 2, KSPROPERTY_VIDEODECODER_STATUS, GET, sizeof(KSPROPERTY_VIDEODECODER_STATUS_S), {});
    Put(out, 3, KSPROPERTY_CROSSBAR_CAPS, GET, sizeof(KSPROPERTY_CROSSBAR_CAPS_S), {});
    Put(out, 3, KSPROPERTY_CROSSBAR_PININFO, GET, sizeof(KSPROPERTY_CROSSBAR_PININFO_S),
        {KSPIN_DATAFLOW_IN, 3});
    Put(out, 3, KSPROPERTY_CROSSBAR_CAN_ROUTE, GET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {2, 0});
    Put(out, 3, KSPROPERTY_CROSSBAR_ROUTE, SET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {0, 0});
    Put(out, 3, KSPROPERTY_CROSSBAR_ROUTE, GET, sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), {0, 1});
    Put(out, 4, KSPROPERTY_TUNER_CAPS, GET, sizeof(KSPROPERTY_TUNER_CAPS_S), {});
    Put(out, 4, KSPROPERTY_TUNER_MODE_CAPS, GET, sizeof(KSPROPERTY_TUNER_MODE_CAPS_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_MODE, SET, sizeof(KSPROPERTY_TUNER_MODE_S), {2});
    Put(out, 4, KSPROPERTY_TUNER_STANDARD, SET, sizeof(KSPROPERTY_TUNER_STANDARD_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_FREQUENCY, SET, sizeof(KSPROPERTY_TUNER_FREQUENCY_S), {61250000});
    Put(out, 4, KSPROPERTY_TUNER_INPUT, SET, sizeof(KSPROPERTY_TUNER_INPUT_S), {1});
    Put(out, 4, KSPROPERTY_TUNER_STATUS, GET, sizeof(KSPROPERTY_TUNER_STATUS_S), {});
    Put(out, 5, KSPROPERTY_TVAUDIO_CAPS, GET, sizeof(KSPROPERTY_TVAUDIO_CAPS_S), {});
    Put(out, 5, KSPROPERTY_TVAUDIO_MODE, SET, sizeof(KSPROPERTY_TVAUDIO_S), {KS_TVAUDIO_MODE_LANG_A});
    Put(out, 5, KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, GET, sizeof(KSPROPERTY_TVAUDIO_S), {});
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\xFF\xFF\xFF\xFF"), // -1: no pin, disconnect
    FUZZ_TOKEN("\x80\xFF\xFF\xFF"), // -128: the lowest hue
    FUZZ_TOKEN("\x10\x71\x7F\x03"), // 58,683,664 Hz
    FUZZ_TOKEN("\x01\x10\x00\x00"), // 0x1001: the audio line
    {nullptr, 0},
};

bool SetUp()
{
    return Start();
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < kHead)
        return;
    KSPROPERTY header = {};
    header.Set = kSets[data[0] % kSetCount];
    header.Id = data[1];
    header.Flags = kKindFlags[data[2] % 3];
    const size_t propertySize = (data[3] | data[4] << 8) % (kLargest + 1);
    const size_t dataSize = (data[5] | data[6] << 8) % (kLargest + 1);
    // The record as the caller fills it: header, then the input's bytes, in both buffers.
    std::vector<uint8_t> record(kLargest, 0);
    memcpy(record.data(), &header, sizeof(header));
    const size_t body = size - kHead < kLargest - sizeof(header) ? size - kHead : kLargest - sizeof(header);
    memcpy(record.data() + sizeof(header), data + kHead, body);
    const uint8_t* property = propertySize ? FuzzPiece(record.data(), propertySize) : nullptr;
    uint8_t* answer = dataSize ? (uint8_t*)FuzzPiece(record.data(), dataSize) : nullptr;
    const long before = FuzzKsDriverBlocks();
    unsigned long returned = 0;
    const long status =
        g_ks.property(g_class, property, (ULONG)propertySize, answer, (ULONG)dataSize, &returned);
    g_card->Bus().ClearLog();
    FUZZ_CHECK(status < 0 || returned <= dataSize, "the driver answered %lu bytes into %u", returned,
               (unsigned)dataSize);
    const long grew = FuzzKsDriverBlocks() - before;
    FUZZ_CHECK(grew <= 0, "the driver holds %ld pool blocks more after a request", grew);
}

const FuzzReader kReader = {
    "encprops",
    "property requests of the capture driver's filters, answered by its adapter (driver/encdriver)",
    Seeds,
    kTokens,
    kHead + kLargest,
    SetUp,
    Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
