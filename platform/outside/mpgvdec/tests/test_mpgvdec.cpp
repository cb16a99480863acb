// The MPEG video decoders of the software playback from the prefix's registration: the battery for both
// classes, the types they take (the size from the sequence header a format block carries) and offer, and, when
// the host check has made its media (check_mpgvdec.py sets MPGVDEC_MEDIA), ffmpeg-made streams pushed through
// the decoders and the "CyberLink Audio Decoder" into recording sinks, whose output the host compares with
// ffmpeg's own decode.
#include <initguid.h>

#include "mpgvdecuids.h"
#include "outsidekit.h"
#include "pixconv.h"

#include "testsupport.h"

#include <dvdmedia.h>
#include <gtest/gtest.h>
#include <mmreg.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace outsidetest;

// {9BC1B780-85E3-11D2-98D0-0080C84E9C39}: the audio decoder of the same software playback.
DEFINE_GUID(CLSID_CyberLinkAudioDecoderForTest, 0x9bc1b780, 0x85e3, 0x11d2, 0x98, 0xd0, 0x00, 0x80, 0xc8, 0x4e,
            0x9c, 0x39);

namespace
{

// An MPEG-2 video type whose block carries the sequence header (or none), with a bitmap header of its own size.
DsMediaType Mpeg2Type(const std::vector<BYTE>& seq, int bmiWidth, int bmiHeight)
{
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(FORMAT_MPEG2Video);
    const ULONG size = (ULONG)(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size());
    MPEG2VIDEOINFO* v = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(size < sizeof(MPEG2VIDEOINFO)
                                                                                    ? (ULONG)sizeof(MPEG2VIDEOINFO)
                                                                                    : size));
    v->hdr.AvgTimePerFrame = 333667;
    v->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v->hdr.bmiHeader.biWidth = bmiWidth;
    v->hdr.bmiHeader.biHeight = bmiHeight;
    v->cbSequenceHeader = (DWORD)seq.size();
    if (!seq.empty())
        memcpy(v->dwSequenceHeader, seq.data(), seq.size());
    return mt;
}

DsMediaType Mpeg1Type(const std::vector<BYTE>& seq, int bmiWidth, int bmiHeight)
{
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(MEDIASUBTYPE_MPEG1Payload);
    mt.SetFormatType(FORMAT_MPEGVideo);
    const ULONG size = (ULONG)(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + seq.size());
    MPEG1VIDEOINFO* v = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormatBuffer(size < sizeof(MPEG1VIDEOINFO)
                                                                                    ? (ULONG)sizeof(MPEG1VIDEOINFO)
                                                                                    : size));
    v->hdr.AvgTimePerFrame = 400000;
    v->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v->hdr.bmiHeader.biWidth = bmiWidth;
    v->hdr.bmiHeader.biHeight = bmiHeight;
    v->cbSequenceHeader = (DWORD)seq.size();
    if (!seq.empty())
        memcpy(v->bSequenceHeader, seq.data(), seq.size());
    return mt;
}

// A sequence header of the size (its first 8 bytes; the decoder reads the stream's own).
std::vector<BYTE> SequenceHeader(int width, int height)
{
    return {0x00, 0x00, 0x01, 0xB3, (BYTE)(width >> 4), (BYTE)(((width & 15) << 4) | (height >> 8)), (BYTE)height,
            0x13};
}

struct DecoderCase {
    const char* name;
    const CLSID* clsid;
    const wchar_t* input;
    const wchar_t* output;
};

const DecoderCase kDecoders[] = {
    {"CyberLink Video/SP Decoder", &CLSID_CyberLinkVideoDecoder, L"Video In", L"Video Out"},
    {"MPEG Video Decoder", &CLSID_CMpegVideoCodec, L"Input", L"Output"},
};

class VideoDec : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

TEST_F(VideoDec, Battery)
{
    for (const DecoderCase& c : kDecoders) {
        SCOPED_TRACE(c.name);
        ExpectRegistered(*c.clsid, c.name, "mpgvdec.ax");
        ComPtr<IBaseFilter> f;
        MakeFilter(*c.clsid, &f);
        ExpectInterfacesAndPins(f.Get(), *c.clsid, {{c.input, PINDIR_INPUT}, {c.output, PINDIR_OUTPUT}});
        ExpectStateChanges(f.Get());
    }
}

TEST_F(VideoDec, InputTypes)
{
    struct TypeCase {
        const char* what;
        DsMediaType mt;
        bool taken;
    };
    std::vector<TypeCase> cases;
    cases.push_back({"MPEG-2, sequence header", Mpeg2Type(SequenceHeader(720, 480), 0, 0), true});
    cases.push_back({"MPEG-2, bitmap header only", Mpeg2Type({}, 704, 480), true});
    cases.push_back({"MPEG-1, sequence header", Mpeg1Type(SequenceHeader(352, 240), 0, 0), true});
    cases.push_back({"MPEG-2 above main level", Mpeg2Type(SequenceHeader(1280, 720), 0, 0), false});
    cases.push_back({"MPEG-2 with no size", Mpeg2Type({}, 0, 0), false});
    DsMediaType shortBlock = Mpeg2Type(SequenceHeader(720, 480), 0, 0);
    shortBlock.cbFormat = 40;
    cases.push_back({"block shorter than its header", shortBlock, false});
    DsMediaType wrongFormat = Mpeg1Type(SequenceHeader(352, 240), 0, 0);
    wrongFormat.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    cases.push_back({"MPEG-2 subtype with an MPEG-1 block", wrongFormat, false});
    for (const DecoderCase& c : kDecoders) {
        ComPtr<IBaseFilter> f;
        MakeFilter(*c.clsid, &f);
        ComPtr<IPin> in;
        *in.Out() = PinByName(f.Get(), c.input);
        ASSERT_TRUE(in);
        for (const TypeCase& t : cases)
            EXPECT_EQ(t.taken ? S_OK : S_FALSE, in->QueryAccept(&t.mt)) << c.name << ": " << t.what;
    }
}

// The size of the sequence header wins over the bitmap header; the output offers the four layouts at it.
TEST_F(VideoDec, OutputTypesAtTheAnnouncedSize)
{
    ComPtr<IBaseFilter> f;
    MakeFilter(CLSID_CyberLinkVideoDecoder, &f);
    SourcePinSpec spec;
    spec.name = L"Output";
    spec.type = Mpeg2Type(SequenceHeader(544, 576), 704, 480);
    TestSource* source = TestSource::Create({spec}, TestSource::Options());
    ASSERT_TRUE(source != nullptr);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(f.Get()));
    ASSERT_EQ(S_OK, g.Add(source->Filter(), L"Source"));
    source->Release();
    ASSERT_EQ(S_OK, g.Connect(source->Filter(), L"Output", f.Get(), L"Video In"));
    ComPtr<IPin> out;
    *out.Out() = PinByName(f.Get(), L"Video Out");
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(e.Out()));
    const GUID* expected[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24};
    for (const GUID* subtype : expected) {
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(S_OK, e->Next(1, &mt, nullptr));
        PictureDesc d;
        EXPECT_TRUE(DescribeVideoType(mt, &d));
        EXPECT_TRUE(IsEqualGUID(*subtype, mt->subtype));
        EXPECT_EQ(544, d.width);
        EXPECT_EQ(576, d.height);
        EXPECT_EQ(333667, reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame);
        DsDeleteMediaType(mt);
    }
}

std::vector<BYTE> ReadAll(const std::string& path)
{
    const std::string s = testsupport::ReadFileBytes(path);
    return std::vector<BYTE>(s.begin(), s.end());
}

// The host check's streams: each line "name kind width height" (kind mpeg1, mpeg2 or mp2), the stream in
// name.es. A video stream is pushed in 4096-byte pieces (the first stamped 0) through the decoder into a
// recording sink taking YUY2, written to name.yuy2 with one line per picture in name.times; MPEG audio
// through "CyberLink Audio Decoder" into name.pcm.
TEST_F(VideoDec, HostStreams)
{
    char media[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("MPGVDEC_MEDIA", media, sizeof(media)))
        GTEST_SKIP() << "run by check_mpgvdec.py, which makes the streams with ffmpeg";
    std::istringstream list(testsupport::ReadFileBytes(std::string(media) + "\\streams.txt"));
    std::string name, kind;
    int width = 0, height = 0;
    int streams = 0;
    while (list >> name >> kind >> width >> height) {
        SCOPED_TRACE(name);
        const std::string base = std::string(media) + "\\" + name;
        const std::vector<BYTE> es = ReadAll(base + ".es");
        ASSERT_FALSE(es.empty());
        SourcePinSpec spec;
        spec.name = L"Output";
        spec.buffers = 8;
        for (size_t at = 0; at < es.size(); at += 4096) {
            TimedSample s = {es.data() + at, (int)std::min<size_t>(4096, es.size() - at), 0};
            if (at == 0) {
                s.start = 0;
                s.stop = 1;
            }
            spec.samples.push_back(s);
        }
        ComPtr<IBaseFilter> f;
        SinkRecord r;
        DsMediaType out;
        if (kind == "mp2") {
            spec.type.SetType(MEDIATYPE_Audio);
            spec.type.SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
            spec.type.SetFormatType(FORMAT_WaveFormatEx);
            WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(spec.type.AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT)));
            wf->wFormatTag = WAVE_FORMAT_MPEG;
            wf->nChannels = (WORD)width;
            wf->nSamplesPerSec = (DWORD)height;
            MakeFilter(CLSID_CyberLinkAudioDecoderForTest, &f);
            RunThroughFilter(f.Get(), L"Audio In", L"Audio Out", spec, &r, &out);
            ASSERT_TRUE(testsupport::WriteFileBytes(base + ".pcm", std::string(r.bytes.begin(), r.bytes.end())));
        } else {
            const std::vector<BYTE> seq(es.begin(), es.begin() + 12);
            spec.type = kind == "mpeg1" ? Mpeg1Type(seq, 0, 0) : Mpeg2Type(seq, 0, 0);
            MakeFilter(kind == "mpeg1" ? CLSID_CMpegVideoCodec : CLSID_CyberLinkVideoDecoder, &f);
            RunThroughFilter(f.Get(), kind == "mpeg1" ? L"Input" : L"Video In",
                             kind == "mpeg1" ? L"Output" : L"Video Out", spec, &r, &out);
            EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, out.subtype));
            PictureDesc d;
            ASSERT_TRUE(DescribeVideoType(&out, &d));
            EXPECT_EQ(width, d.width);
            EXPECT_EQ(height, d.height);
            ASSERT_TRUE(testsupport::WriteFileBytes(base + ".yuy2", std::string(r.bytes.begin(), r.bytes.end())));
            std::ostringstream times;
            for (const SinkSample& s : r.samples)
                times << s.length << " " << (s.timed ? 1 : 0) << " " << s.start << " " << s.stop << "\n";
            ASSERT_TRUE(testsupport::WriteFileBytes(base + ".times", times.str()));
        }
        EXPECT_EQ(1, r.endOfStreams);
        streams++;
    }
    EXPECT_GT(streams, 0);
}

} // namespace
