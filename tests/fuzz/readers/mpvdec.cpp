// MPEG-1 and MPEG-2 video elementary streams through the video decoder (the software playback's decoder).
#include "fuzz.h"

#include "mpvdec/mpvdec.h"
#include "mpvenc/mpvenc.h"

namespace
{

// A short stream of moving gradients from the suite's own encoder.
FuzzBytes Encode(bool mpeg1, int width, int height, int gop, int anchors, int frames)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    c.mpeg1 = mpeg1;
    c.width = width;
    c.height = height;
    c.aspectRatio = mpeg1 ? 1 : 2;
    c.frameRateCode = 3;
    c.bitRate = 400000;
    c.vbvBufferSize = 20;
    c.gopSize = gop;
    c.anchorDistance = anchors;
    c.profileLevel = 0x48;
    // The DC precision and the display extension belong to MPEG-2 syntax, so an MPEG-1 stream
    // leaves both at zero.
    c.intraDcPrecision = mpeg1 ? 0 : 1;
    c.displayExtension = !mpeg1;
    c.displayWidth = width;
    c.displayHeight = height;
    FuzzBytes out;
    MpvEncoder enc;
    if (enc.Open(c) != MPV_OK)
        return out;
    // Chroma is halved both ways: 48 x 32 gives 1536 luma bytes and 384 for each chroma plane,
    // with a chroma stride of 24. Width and height must therefore be even.
    std::vector<uint8_t> y((size_t)width * height), cb((size_t)width * height / 4), cr(cb.size());
    std::vector<uint8_t> es;
    for (int f = 0; f < frames; f++) {
        // The cast wraps the sum at 256, so the gradient repeats as a sawtooth; f * 5 shifts it
        // from picture to picture.
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                y[(size_t)j * width + i] = (uint8_t)(i * 3 + j * 2 + f * 5);
        for (size_t i = 0; i < cb.size(); i++) {
            cb[i] = (uint8_t)(128 + (int)(i % 17) - f);
            cr[i] = (uint8_t)(100 + (int)(i % 11) + f);
        }
        MpvPlanes p = {y.data(), cb.data(), cr.data(), width, width / 2};
        enc.EncodePicture(p, &es);
    }
    // The bytes are copied out only after the flush, since pictures coded out of display order can
    // still be waiting in the encoder.
    enc.Flush(&es);
    out.assign(es.begin(), es.end());
    return out;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    // The three seeds differ in anchor distance as well as in standard: 2 and 3 put pictures
    // between the anchors, 1 puts none. The last is a single macroblock row high.
    out->push_back(Encode(false, 48, 32, 4, 2, 6));
    out->push_back(Encode(true, 32, 32, 3, 3, 5));
    out->push_back(Encode(false, 64, 16, 2, 1, 3));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x00\x00\x01\xB3"),
    FUZZ_TOKEN("\x00\x00\x01\xB5"),
    FUZZ_TOKEN("\x00\x00\x01\xB8"),
    FUZZ_TOKEN("\x00\x00\x01\x00"),
    FUZZ_TOKEN("\x00\x00\x01\x01"),
    FUZZ_TOKEN("\x00\x00\x01\xAF"),
    FUZZ_TOKEN("\x00\x00\x01\xB7"),
    FUZZ_TOKEN("\x00\x00\x01\xB2"),
    FUZZ_TOKEN("\x00\x00\x01\xB5\x14"),
    FUZZ_TOKEN("\x00\x00\x01\xB5\x8F"),
    FUZZ_TOKEN("\x00\x00\x01\xB5\x2F"),
    FUZZ_TOKEN("\x00\x00\x01\xB3\x2D\x00\x20"),
    FUZZ_TOKEN("\x00\x00\x01\xB3\xFF\xFF\xFF"),
    {nullptr, 0},
};

// Reads every sample of every picture (so that a plane shorter than its stated size faults on its guard page)
// and checks the picture's own description.
class CheckingSink : public mpvdec::PictureSink
{
  public:
    void OnPicture(const mpvdec::Picture& p) override
    {
        FUZZ_CHECK(p.width > 0 && p.height > 0 && p.width <= 720 && p.height <= 576, "a %dx%d picture", p.width,
                   p.height);
        // Pictures must arrive in display order, numbered from 0 without a gap or a repeat,
        // because count_ goes up by one for each call.
        FUZZ_CHECK(p.displayIndex == count_, "picture %u leaves as number %u", count_, p.displayIndex);
        count_++;
        for (int plane = 0; plane < 3; plane++) {
            // Chroma sizes round up, so a picture 45 wide needs 23 chroma samples in a row.
            const int w = plane ? (p.width + 1) / 2 : p.width;
            const int h = plane ? (p.height + 1) / 2 : p.height;
            FUZZ_CHECK(p.planes[plane] && p.strides[plane] >= w, "plane %d: stride %d for width %d", plane,
                       p.strides[plane], w);
            // The reads below must not start on a null plane or run past a short row, whatever the
            // failed check above does.
            if (!p.planes[plane] || p.strides[plane] < w)
                return;
            for (int j = 0; j < h; j++) {
                const uint8_t* row = p.planes[plane] + (size_t)j * p.strides[plane];
                for (int i = 0; i < w; i++)
                    sum_ += row[i];
            }
        }
    }
    uint32_t count_ = 0;
    // Volatile keeps the compiler from dropping the plane reads, as nothing uses their sum.
    volatile uint32_t sum_ = 0;
};

void Run(const uint8_t* data, size_t size)
{
    // The sink is declared before the decoder that holds its address, so it is destroyed after it.
    CheckingSink sink;
    mpvdec::Decoder dec(&sink);
    // In uneven pieces, as a splitter delivers them.
    const size_t cuts[] = {0, size / 5, size / 2, size - size / 7, size};
    // An input of 100 bytes is cut at 20, 50 and 86. A very short one gives empty pieces: with one
    // byte, only the third piece holds anything.
    for (int i = 0; i < 4; i++)
        dec.Feed(data + cuts[i], cuts[i + 1] - cuts[i]);
    // The flush comes before the counters are compared, so that pictures the decoder still holds
    // for reordering reach the sink and are counted on both sides.
    dec.Flush();
    const mpvdec::Counters& c = dec.GetCounters();
    // Damaged bytes count as fed too, so the total must equal the input's size even when no
    // picture comes out.
    FUZZ_CHECK(c.bytesFed == size, "%llu bytes counted as fed of %u", c.bytesFed, (unsigned)size);
    FUZZ_CHECK(c.picturesOutput == sink.count_, "%u pictures counted, %u given to the sink", c.picturesOutput,
               sink.count_);
}

const FuzzReader kReader = {
    "mpvdec", "MPEG-1/MPEG-2 video decoder (platform/codecs/mpvdec)", Seeds, kTokens, 256 * 1024, nullptr, Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
