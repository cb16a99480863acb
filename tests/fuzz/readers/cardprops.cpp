// Property requests that programs hand the card through its DirectShow face (IKsControl::KsProperty): the
// peripheral set's I2C record, its GPIO and I2C clock records, and the video control, picture, decoder,
// crossbar, tuner and TV sound sets, answered by the direct device from the simulated card.
//
// The input is a run of requests, each
//   u8 filter, u8 set (index into kSets), u8 id, u8 kind (get, set, basic support, get and set),
//   u16 property length, u16 data length, u8 patch count, then that many (u16 offset, u32 value) patches
// (little-endian). Both buffers start zeroed, the property buffer with the request's KSPROPERTY header; each
// patch writes its value at its offset into the property buffer followed by the data buffer. Records such as
// the I2C one (12,040 bytes, its counts far into it) stay reachable this way.
#include "fuzz.h"

#include "card/carddevice.h"
#include "card/cardclock.h"
#include "card/cardmodel.h"
#include "card/scenario.h"
#include "encdriver/capperiph.h"

#include <dshow.h>
#include <ks.h>
#include <ksmedia.h>
#include <stddef.h>
#include <string.h>

namespace
{

const GUID kSets[8] = {
    {STATIC_PROPSETID_VIDCAP_VIDEOCONTROL},
    {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP},
    {STATIC_PROPSETID_VIDCAP_VIDEODECODER},
    {STATIC_PROPSETID_VIDCAP_CROSSBAR},
    {STATIC_PROPSETID_TUNER},
    {STATIC_PROPSETID_VIDCAP_TVAUDIO},
    PROPSETID_CAP_PERIPHERAL,
    {STATIC_PROPSETID_VIDCAP_CAMERACONTROL}, // one the card lacks
};
enum { SET_VIDEOCONTROL, SET_PROCAMP, SET_DECODER, SET_CROSSBAR, SET_TUNER, SET_TVAUDIO, SET_PERIPHERAL };
enum { KIND_GET, KIND_SET, KIND_SUPPORT, KIND_GETSET };
const ULONG kKindFlags[4] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT,
                             KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};
// Longer buffers than any record, so that a length a caller gets wrong is tried on both sides.
const size_t kLargestBuffer = 16384;
const int kMostRequests = 24;

struct Patch {
    uint16_t offset;
    uint32_t value;
};

// One request in the input's form. Each value goes into the record as the caller fills it: into the data
// buffer (which the device reads for a set) and the same into the property buffer (read for a get).
void Put(FuzzBytes* out, QL_FILTER filter, int set, ULONG id, int kind, size_t record,
         std::initializer_list<Patch> patches)
{
    const uint8_t head[] = {(uint8_t)filter, (uint8_t)set,           (uint8_t)id,
                            (uint8_t)kind,   (uint8_t)record,        (uint8_t)(record >> 8),
                            (uint8_t)record, (uint8_t)(record >> 8), (uint8_t)(patches.size() * 2)};
    out->insert(out->end(), head, head + sizeof(head));
    for (const Patch& p : patches) {
        for (size_t base : {(size_t)0, record}) {
            const size_t at = base + p.offset;
            const uint8_t b[6] = {(uint8_t)at,
                                  (uint8_t)(at >> 8),
                                  (uint8_t)p.value,
                                  (uint8_t)(p.value >> 8),
                                  (uint8_t)(p.value >> 16),
                                  (uint8_t)(p.value >> 24)};
            out->insert(out->end(), b, b + sizeof(b));
        }
    }
}

// Requests a TV program and the tuner library make, in a few orders.
void Seeds(std::vector<FuzzBytes>* out)
{
    using I2C = KSPROPERTY_CAPTURE_I2C_ACCESS_S;
    const size_t i2c = sizeof(I2C);
    const uint16_t addr = offsetof(I2C, DeviceAddress), wdata = offsetof(I2C, WriteData);
    const uint16_t wcount = offsetof(I2C, WriteCount), rcount = offsetof(I2C, ReadCount);
    FuzzBytes b;
    // The tuner written, the EEPROM read, a decoder register written and read back.
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, KIND_SET, i2c,
        {{addr, 0xC0}, {wdata, 0x04}, {wdata + 4, 0x79}, {wdata + 8, 0x8E}, {wdata + 12, 0xA0}, {wcount, 4}});
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, KIND_GET, i2c,
        {{addr, 0xA9}, {wdata, 0}, {wcount, 1}, {rcount, 64}});
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, KIND_GET, i2c,
        {{addr, 0x42}, {wdata, 0x0A}, {wcount, 1}, {rcount, 2}});
    out->push_back(b);
    b.clear();
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, KIND_SET,
        sizeof(CAP_PERIPHERAL_I2CCONTROL_S), {{offsetof(CAP_PERIPHERAL_I2CCONTROL_S, ClockRateHz), 100000}});
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, KIND_GET,
        sizeof(CAP_PERIPHERAL_I2CCONTROL_S), {});
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, KIND_SET,
        sizeof(CAP_PERIPHERAL_GPIO_S),
        {{offsetof(CAP_PERIPHERAL_GPIO_S, PinMask), 0x3}, {offsetof(CAP_PERIPHERAL_GPIO_S, Levels), 0x1}});
    Put(&b, QL_FILTER_CAPTURE, SET_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_GPIO, KIND_GET,
        sizeof(CAP_PERIPHERAL_GPIO_S), {{offsetof(CAP_PERIPHERAL_GPIO_S, PinMask), 0xF}});
    out->push_back(b);
    b.clear();
    Put(&b, QL_FILTER_CAPTURE, SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, KIND_SET,
        sizeof(KSPROPERTY_VIDEOPROCAMP_S), {{offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value), 140}});
    Put(&b, QL_FILTER_CAPTURE, SET_PROCAMP, KSPROPERTY_VIDEOPROCAMP_HUE, KIND_SUPPORT,
        sizeof(KSPROPERTY_DESCRIPTION) + 64, {});
    Put(&b, QL_FILTER_CAPTURE, SET_DECODER, KSPROPERTY_VIDEODECODER_STANDARD, KIND_SET,
        sizeof(KSPROPERTY_VIDEODECODER_S),
        {{offsetof(KSPROPERTY_VIDEODECODER_S, Value), KS_AnalogVideo_PAL_B}});
    Put(&b, QL_FILTER_CAPTURE, SET_DECODER, KSPROPERTY_VIDEODECODER_STATUS, KIND_GET,
        sizeof(KSPROPERTY_VIDEODECODER_STATUS_S), {});
    Put(&b, QL_FILTER_CAPTURE, SET_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, KIND_GET,
        sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), {{offsetof(KSPROPERTY_VIDEOCONTROL_CAPS_S, StreamIndex), 1}});
    out->push_back(b);
    b.clear();
    Put(&b, QL_FILTER_CROSSBAR, SET_CROSSBAR, KSPROPERTY_CROSSBAR_ROUTE, KIND_SET,
        sizeof(KSPROPERTY_CROSSBAR_ROUTE_S),
        {{offsetof(KSPROPERTY_CROSSBAR_ROUTE_S, IndexInputPin), 1},
         {offsetof(KSPROPERTY_CROSSBAR_ROUTE_S, IndexOutputPin), 0}});
    Put(&b, QL_FILTER_CROSSBAR, SET_CROSSBAR, KSPROPERTY_CROSSBAR_PININFO, KIND_GET,
        sizeof(KSPROPERTY_CROSSBAR_PININFO_S),
        {{offsetof(KSPROPERTY_CROSSBAR_PININFO_S, Direction), KSPIN_DATAFLOW_OUT},
         {offsetof(KSPROPERTY_CROSSBAR_PININFO_S, Index), 1}});
    Put(&b, QL_FILTER_TVTUNER, SET_TUNER, KSPROPERTY_TUNER_FREQUENCY, KIND_SET,
        sizeof(KSPROPERTY_TUNER_FREQUENCY_S),
        {{offsetof(KSPROPERTY_TUNER_FREQUENCY_S, Frequency), 55250000}});
    Put(&b, QL_FILTER_TVTUNER, SET_TUNER, KSPROPERTY_TUNER_STATUS, KIND_GET,
        sizeof(KSPROPERTY_TUNER_STATUS_S), {});
    Put(&b, QL_FILTER_TVAUDIO, SET_TVAUDIO, KSPROPERTY_TVAUDIO_MODE, KIND_SET, sizeof(KSPROPERTY_TVAUDIO_S),
        {{offsetof(KSPROPERTY_TVAUDIO_S, Mode), KS_TVAUDIO_MODE_STEREO}});
    out->push_back(b);
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\xEC\x07"),         // the I2C record's write count
    FUZZ_TOKEN("\x00\x2F"),         // its read count
    FUZZ_TOKEN("\x18\x00"),         // its address, the word after the header
    FUZZ_TOKEN("\x88\x2F"),         // the record's length
    FUZZ_TOKEN("\xF4\x01\x00\x00"), // 500, the most bytes one request writes
    FUZZ_TOKEN("\xC4\x09\x00\x00"), // 2500, the most it reads
    FUZZ_TOKEN("\xA8\x00\x00\x00"), FUZZ_TOKEN("\x42\x00\x00\x00"), {nullptr, 0},
};

uint16_t Le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void Run(const uint8_t* data, size_t size)
{
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    CardManualClock clock;
    CardModel* card = nullptr;
    if (FAILED(CardModel::Create(scenario, &clock, &card)))
        return FuzzFail("no card");
    IQlDevice* device = nullptr;
    if (FAILED(CardDeviceCreateOn(card, &device))) {
        card->Release();
        return FuzzFail("no device on the card");
    }
    std::vector<uint8_t> property, value;
    size_t at = 0;
    for (int n = 0; n < kMostRequests && at + 9 <= size; n++) {
        const uint8_t* h = data + at;
        const QL_FILTER filter = (QL_FILTER)(h[0] % QL_FILTER_COUNT);
        const size_t propertyLen = Le16(h + 4) % (kLargestBuffer + 1);
        const size_t dataLen = Le16(h + 6) % (kLargestBuffer + 1);
        const size_t patches = h[8];
        at += 9;
        property.assign(propertyLen, 0);
        value.assign(dataLen, 0);
        KSPROPERTY head = {};
        head.Set = kSets[h[1] % 8];
        head.Id = h[2];
        head.Flags = kKindFlags[h[3] % 4];
        memcpy(property.data(), &head, propertyLen < sizeof(head) ? propertyLen : sizeof(head));
        for (size_t p = 0; p < patches && at + 6 <= size; p++, at += 6) {
            size_t offset = Le16(data + at);
            const uint32_t v = Le32(data + at + 2);
            std::vector<uint8_t>& buffer = offset < propertyLen ? property : value;
            offset = offset < propertyLen ? offset : offset - propertyLen;
            if (offset < buffer.size())
                memcpy(buffer.data() + offset, &v, buffer.size() - offset < 4 ? buffer.size() - offset : 4);
        }
        // Each buffer ends at an inaccessible page, so a record read or written past its length faults.
        KSPROPERTY* p = (KSPROPERTY*)FuzzPiece(property.data(), propertyLen);
        void* d = dataLen ? (void*)FuzzPiece(value.data(), dataLen) : nullptr;
        ULONG returned = 0xFFFFFFFF;
        const HRESULT hr = device->KsProperty(filter, p, (ULONG)propertyLen, d, (ULONG)dataLen, &returned);
        FUZZ_CHECK(hr != S_OK || returned <= dataLen, "request %d: %lu bytes returned into a buffer of %u", n,
                   returned, (unsigned)dataLen);
    }
    device->Release();
    card->Release();
}

const FuzzReader kReader = {
    "cardprops", "property requests to the card: the I2C record and the other sets (platform/card/direct)", Seeds,
    kTokens, 8 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
