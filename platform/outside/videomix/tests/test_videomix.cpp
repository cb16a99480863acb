// The three video filters of the videomix module from the prefix's registration: the battery (names, classes,
// pins, states), the types each takes and offers, and pictures from a test source through each into a
// recording sink, with their pixels and times.
#include <initguid.h>

#include "outsidekit.h"
#include "videomixuids.h"
#include "videotypes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace outsidetest;

namespace
{

// What one filter must show from outside: its registered name, its class and the ids of its two
// pins.
struct FilterCase {
    const char* name;
    const CLSID* clsid;
    const wchar_t* input;
    const wchar_t* output;
};

const FilterCase kFilters[] = {
    {"Overlay Mixer2", &CLSID_OverlayMixer2, L"Input0", L"Output"},
    {"Overlay Mixer", &CLSID_OverlayMixer, L"Input0", L"Output"},
    {"Color Space Converter", &CLSID_Colour, L"Input", L"XForm Out"},
};

class VideoMix : public ::testing::Test
{
  protected:
    // A member of the fixture, so it is set up before each test body and outlives the body's
    // locals; the interface pointers there are released first.
    ComScope com_{COINIT_MULTITHREADED};
};

TEST_F(VideoMix, Battery)
{
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.name);
        ExpectRegistered(*c.clsid, c.name, "videomix.ax");
        ComPtr<IBaseFilter> f;
        MakeFilter(*c.clsid, &f);
        ExpectInterfacesAndPins(f.Get(), *c.clsid, {{c.input, PINDIR_INPUT}, {c.output, PINDIR_OUTPUT}});
        ExpectStateChanges(f.Get());
    }
}

// The inputs each filter takes: the mixers every uncompressed layout, the converter only RGB.
TEST_F(VideoMix, InputTypes)
{
    struct TypeCase {
        const char* what;
        DsMediaType mt;
        // Whether the mixers and the converter are expected to take the type; both mixer names
        // share one answer.
        bool mixer, converter;
    };
    std::vector<TypeCase> types;
    types.push_back({"RGB24", VideoType(PixelFormat::Rgb24, 320, 240), true, true});
    types.push_back({"RGB32 info2", VideoType(PixelFormat::Rgb32, 320, 240, true), true, true});
    types.push_back({"RGB565", VideoType(PixelFormat::Rgb565, 320, 240), true, true});
    types.push_back({"UYVY info2", VideoType(PixelFormat::Uyvy, 320, 240, true), true, false});
    types.push_back({"YUY2", VideoType(PixelFormat::Yuy2, 320, 240), true, false});
    DsMediaType mpeg = VideoType(PixelFormat::Rgb24, 320, 240);
    // Only the subtype changes and the RGB24 format block stays valid, so a refusal can come from
    // nothing but the subtype.
    mpeg.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    types.push_back({"MPEG-2", mpeg, false, false});
    for (const FilterCase& c : kFilters) {
        ComPtr<IBaseFilter> f;
        MakeFilter(*c.clsid, &f);
        ComPtr<IPin> in;
        *in.Out() = FindFilterPin(f.Get(), c.input);
        // Stops the test if the pin is not found, before the loop below calls through the pointer.
        ASSERT_TRUE(in);
        const bool converter = IsEqualCLSID(*c.clsid, CLSID_Colour);
        // A refused type must be answered with S_FALSE, not with the failure code the filter's own
        // CheckInputType gives.
        for (const TypeCase& t : types)
            EXPECT_EQ((converter ? t.converter : t.mixer) ? S_OK : S_FALSE, in->QueryAccept(&t.mt))
                << c.name << ": " << t.what;
    }
}

// In 100 ns units, about 29.97 pictures a second; the same value VideoType writes into its headers
// by default.
const REFERENCE_TIME kFrameTime = 333667;

// Runs frames of the picture through the filter into a recording sink; the sink's record and the agreed
// output type come back.
void RunPictures(REFCLSID clsid, const wchar_t* inPin, const wchar_t* outPin, const DsMediaType& type,
                 const std::vector<BYTE>& frame, int frames, SinkRecord* record, DsMediaType* outType)
{
    ComPtr<IBaseFilter> f;
    MakeFilter(clsid, &f);
    SourcePinSpec spec;
    spec.name = L"Output";
    spec.type = type;
    // Every sample points at the same frame bytes, so frame has to stay alive for the whole run.
    // Each stop time is the next start: picture 2 runs from 667334 to 1001001.
    for (int i = 0; i < frames; i++)
        spec.samples.push_back({frame.data(), (int)frame.size(), (int64_t)i * 3003, i * kFrameTime,
                                (i + 1) * kFrameTime});
    RunThroughFilter(f.Get(), inPin, outPin, spec, record, outType, 10000);
}

// The RGB32 pixels of a bottom-up picture, from the top row down, as 0xRRGGBB.
std::vector<DWORD> TopDownRgb32(const BYTE* p, int width, int height)
{
    std::vector<DWORD> px;
    // Starts at the last row in memory, which is the top one on screen. RGB32 rows are whole
    // 32-bit words already, so the offset needs no padding: for 8 x 2 the first pixel read is at
    // byte 32.
    for (int y = height - 1; y >= 0; y--)
        for (int x = 0; x < width; x++) {
            const BYTE* q = p + (y * width + x) * 4;
            // Memory order is blue, green, red, unused; the fourth byte is left out of the value.
            px.push_back((DWORD)q[2] << 16 | (DWORD)q[1] << 8 | q[0]);
        }
    return px;
}

TEST_F(VideoMix, TheMixerShowsAYuvPictureAsRgb32WithItsTimes)
{
    // UYVY 8 x 2, top-down: top row white, bottom row red.
    std::vector<BYTE> frame;
    // Each group of four bytes is two pixels, so four groups make a row of 8 and the frame is 32
    // bytes.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            const BYTE uyvy[2][4] = {{128, 235, 128, 235}, {90, 81, 240, 81}};
            frame.insert(frame.end(), uyvy[y], uyvy[y] + 4);
        }
    SinkRecord r;
    DsMediaType agreed;
    RunPictures(CLSID_OverlayMixer2, L"Input0", L"Output", VideoType(PixelFormat::Uyvy, 8, 2, true), frame, 5,
                &r, &agreed);
    // A YUV input is not offered onward as it is, so RGB32 is the first and only type the mixer
    // proposes.
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, agreed.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, agreed.formattype));
    ASSERT_EQ(5u, r.samples.size());
    for (size_t i = 0; i < r.samples.size(); i++) {
        // 8 x 2 pixels of 4 bytes each, twice the size of the UYVY input.
        EXPECT_EQ(64, r.samples[i].length);
        ASSERT_TRUE(r.samples[i].timed);
        EXPECT_EQ((REFERENCE_TIME)i * kFrameTime, r.samples[i].start) << i;
        EXPECT_EQ((REFERENCE_TIME)(i + 1) * kFrameTime, r.samples[i].stop) << i;
    }
    // Looks at the first recorded picture only; the recorded bytes start with it.
    std::vector<DWORD> px = TopDownRgb32(r.bytes.data(), 8, 2);
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(0xFFFFFFu, px[x]) << x;
        // Index 8 begins the second row from the top, the red one, which a flipped picture would
        // show first.
        EXPECT_EQ(0xFF0000u, px[8 + x]) << x;
    }
}

TEST_F(VideoMix, TheMixerPassesAnRgbPictureOnUnchanged)
{
    // A row is 24 bytes, already a multiple of 4, so there is no padding that the copy would leave
    // out and the comparison trip over.
    std::vector<BYTE> frame(8 * 3 * 2);
    // Steps of 7 modulo 256 do not repeat within 48 bytes, so a moved row or a swapped colour byte
    // shows up.
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (BYTE)(i * 7 + 1);
    SinkRecord r;
    DsMediaType agreed;
    const DsMediaType in = VideoType(PixelFormat::Rgb24, 8, 2);
    RunPictures(CLSID_OverlayMixer, L"Input0", L"Output", in, frame, 3, &r, &agreed);
    // The mixer offers the input's own type at position 0, and the output must settle on exactly
    // that one.
    EXPECT_TRUE(agreed.Equals(in));
    ASSERT_EQ(3u, r.samples.size());
    // Three frames of 48 bytes, 144 in all; the contents are compared for the first one only.
    ASSERT_EQ(frame.size() * 3, r.bytes.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), r.bytes.begin()));
}

TEST_F(VideoMix, TheConverterTurnsRgb24IntoRgb32)
{
    // RGB24 8 x 2, bottom-up: bottom row blue, top row green.
    std::vector<BYTE> frame;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++) {
            // The first row in memory is the bottom one, so blue is written first and green ends
            // up on top.
            const BYTE bgr[2][3] = {{255, 0, 0}, {0, 255, 0}};
            frame.insert(frame.end(), bgr[y], bgr[y] + 3);
        }
    SinkRecord r;
    DsMediaType agreed;
    RunPictures(CLSID_Colour, L"Input", L"XForm Out", VideoType(PixelFormat::Rgb24, 8, 2), frame, 4, &r, &agreed);
    // RGB32 stands first in the converter's list, so that is what the sink is expected to agree
    // to.
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, agreed.subtype));
    ASSERT_EQ(4u, r.samples.size());
    std::vector<DWORD> px = TopDownRgb32(r.bytes.data(), 8, 2);
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(0x00FF00u, px[x]) << x;
        EXPECT_EQ(0x0000FFu, px[8 + x]) << x;
    }
}

TEST_F(VideoMix, TheConverterOffersTheRgbLayoutsAtTheInputsSize)
{
    ComPtr<IBaseFilter> f;
    MakeFilter(CLSID_Colour, &f);
    ComPtr<IPin> out;
    *out.Out() = FindFilterPin(f.Get(), L"XForm Out");
    ComPtr<IEnumMediaTypes> e;
    // The enumerator itself can be had without a connection; it just has nothing to give.
    ASSERT_EQ(S_OK, out->EnumMediaTypes(e.Out()));
    AM_MEDIA_TYPE* mt = nullptr;
    // Nothing to offer before the input has a picture size.
    EXPECT_NE(S_OK, e->Next(1, &mt, nullptr));

    SourcePinSpec spec;
    spec.name = L"Output";
    // RGB555 is the last layout in the converter's list, so the order checked below cannot come
    // from the input's layout being put first.
    spec.type = VideoType(PixelFormat::Rgb555, 176, 144);
    TestSource* source = TestSource::Create({spec}, TestSource::Options());
    ASSERT_TRUE(source != nullptr);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(f.Get()));
    ASSERT_EQ(S_OK, g.Add(source->Filter(), L"Source"));
    // Gives up the creator's reference only after the graph has the filter; the source is still
    // used on the next line.
    source->Release();
    ASSERT_EQ(S_OK, g.Connect(source->Filter(), L"Output", f.Get(), L"Input"));
    // Enumerates afresh now that the input has a type, starting again from position 0.
    ASSERT_EQ(S_OK, out->EnumMediaTypes(e.Out()));
    // The order matters: it is that of the converter's output list, which a renderer walks from
    // the front.
    const GUID* expected[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};
    for (const GUID* subtype : expected) {
        ASSERT_EQ(S_OK, e->Next(1, &mt, nullptr));
        PictureDesc d;
        EXPECT_TRUE(DescribeVideoType(mt, &d));
        EXPECT_TRUE(IsEqualGUID(*subtype, mt->subtype));
        EXPECT_EQ(176, d.width);
        EXPECT_EQ(144, d.height);
        EXPECT_TRUE(d.bottomUp);
        // The frame time is carried over from the input type, where VideoType put its default.
        EXPECT_EQ(333667, reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame);
        // Next hands over a media type that the caller must free, format block included.
        DsDeleteMediaType(mt);
    }
    EXPECT_EQ(S_FALSE, e->Next(1, &mt, nullptr));
    // A different size on the output is refused.
    DsMediaType other = VideoType(PixelFormat::Rgb32, 352, 288);
    // Both types below are bottom-up RGB32, so size alone decides between refusal and acceptance.
    EXPECT_NE(S_OK, out->QueryAccept(&other));
    DsMediaType same = VideoType(PixelFormat::Rgb32, 176, 144);
    EXPECT_EQ(S_OK, out->QueryAccept(&same));
}

} // namespace
