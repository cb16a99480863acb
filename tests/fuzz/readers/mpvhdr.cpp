// The encoder chip's reader of the header words (.HDR): the sequence header, extensions and user data it is
// loaded with configure the encoder, which then codes a picture with them.
#include "fuzz.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"
#include "mpvenc/mpvenc.h"

#include <string.h>

namespace
{

// Headers of the recording formats, as the TV program writes them for the chip.
void Seeds(std::vector<FuzzBytes>* out)
{
    const struct {
        const char* format;
        const char* standard;
        double mbps;
    } presets[] = {
        {"720x480 DVD", "NTSC", 6.0},  {"480x576 SVCD", "PAL", 2.4}, {"352x240 VCD", "NTSC", 1.15},
        {"352x288 MPEG1", "PAL", 1.2}, {"352x480 HALF", "NTSC", 2.0},
    };
    EncParamMotionAlloc();
    for (const auto& p : presets) {
        EncParamRead(nullptr);
        double mbps = p.mbps;
        int vbr = 0;
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(p.format, p.standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EncParamCheck();
        EncRateControlInit();
        ENCHDRBUF hdr;
        int n = EncHdrBuild(&encParamSet, &hdr);
        out->push_back(FuzzBytes(hdr.bytes, hdr.bytes + n));
    }
    EncParamMotionFree();
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x00\x00\x01\xB3"), FUZZ_TOKEN("\x00\x00\x01\xB5"), FUZZ_TOKEN("\x00\x00\x01\xB2"),
    FUZZ_TOKEN("\x00\x00\x01\xB5\x14\x8A"), FUZZ_TOKEN("\x00\x00\x01\xB5\x23"), FUZZ_TOKEN("\x00\x00\x00\x00"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    if (MpvConfigFromSequenceHeader(data, size, &c) != MPV_OK)
        return;
    const char* field = nullptr;
    if (MpvCheckConfig(c, &field) != MPV_OK)
        return;
    // One picture at the sizes a recording uses up to CIF (larger ones cost the run its speed, not coverage).
    if (c.width * c.height > 352 * 288)
        return;
    MpvEncoder enc;
    MpvResult r = enc.Open(c);
    FUZZ_CHECK(r == MPV_OK, "a configuration that passed its check does not open (%d)", (int)r);
    if (r != MPV_OK)
        return;
    std::vector<uint8_t> y((size_t)c.width * c.height, 90), cb((size_t)c.width * c.height / 4, 110), cr(cb);
    for (size_t i = 0; i < y.size(); i++)
        y[i] = (uint8_t)(i * 7 + i / c.width * 3);
    MpvPlanes p = {y.data(), cb.data(), cr.data(), c.width, c.width / 2};
    std::vector<uint8_t> es;
    enc.EncodePicture(p, &es);
    enc.Flush(&es);
    FUZZ_CHECK(es.size() >= 4 && es[0] == 0 && es[1] == 0 && es[2] == 1 && es[3] == 0xB3,
               "the stream does not begin with a sequence header");
}

const FuzzReader kReader = {
    "mpvhdr", "the encoder chip's header-word reader (platform/codecs/mpvenc)", Seeds, kTokens, 1024, nullptr, Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
