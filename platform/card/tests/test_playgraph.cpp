// Hardware playback as the playback graph builds it: a graph of the platform's filter graph manager writes an
// MPEG video elementary stream (from a source of the test's own, in samples of varying size) into "MPEG Video
// In" of "Quarlon 5840 PCI Capture" and PCM into "Audio Render", and a sink on "Video Out" writes every
// picture it receives. The card is this test's own, on a clock that runs as fast as the chip decodes.
//
// PLAYGRAPH_DIR names a folder holding the streams and a list "streams.txt" of lines "name width height"; for
// each stream the test leaves <name>.uyvy (every frame Video Out gave) and <name>.txt ("frames black"), which
// the host-side check (check_playgraph.py) holds against ffmpeg's own decode. Without it the test plays a
// stream of the card's encoder chip and checks the counts alone.
#include "devtest.h"
#include "face_test.h"
#include "testsupport.h"

#include "card/cardpicture.h"
#include "graphhelp/graphhelp.h"

#include <control.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <stdio.h>
#include <string.h>

#include <new>

using namespace testsupport;

namespace
{

// Pushes a file's bytes as samples of 1 to 65,536 bytes (from a seeded generator), then the end.
class StreamPusher : public DsSourceStream
{
  public:
    StreamPusher(HRESULT* hr, DsSourceFilter* filter, const AM_MEDIA_TYPE& type, const std::string& bytes)
        : DsSourceStream("StreamPusher.Output", hr, filter, L"Output"), type_(type), bytes_(bytes)
    {
    }
    HRESULT CheckMediaType(const DsMediaType* mt) override { return type_.Equals(*mt) ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, DsMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        return position > 0 ? VFW_S_NO_MORE_ITEMS : mt->Set(type_);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        ALLOCATOR_PROPERTIES want = {4, 65536, 1, 0}, got;
        HRESULT hr = allocator->SetProperties(&want, &got);
        return FAILED(hr) ? hr : (got.cbBuffer >= 65536 ? S_OK : E_FAIL);
    }
    HRESULT OnThreadStartPlay() override
    {
        at_ = 0;
        seed_ = 12345;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        if (at_ >= bytes_.size())
            return S_FALSE;
        BYTE* data = nullptr;
        HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr))
            return hr;
        seed_ = seed_ * 1103515245u + 12345u;
        size_t n = 1 + (seed_ >> 8) % 65536;
        n = n < bytes_.size() - at_ ? n : bytes_.size() - at_;
        memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        sample->SetActualDataLength((LONG)n);
        sample->SetTime(nullptr, nullptr);
        return S_OK;
    }

  private:
    DsMediaType type_;
    std::string bytes_;
    size_t at_ = 0;
    unsigned seed_ = 0;
};

class PusherFilter : public DsSourceFilter
{
  public:
    PusherFilter(HRESULT* hr, const AM_MEDIA_TYPE& type, const std::string& bytes)
        : DsSourceFilter("StreamPusher", nullptr, GUID_NULL)
    {
        if (!new (std::nothrow) StreamPusher(hr, this, type, bytes) && SUCCEEDED(*hr))
            *hr = E_OUTOFMEMORY;
    }
};

IBaseFilter* CreatePusher(const AM_MEDIA_TYPE& type, const std::string& bytes)
{
    HRESULT hr = S_OK;
    PusherFilter* f = new (std::nothrow) PusherFilter(&hr, type, bytes);
    if (!f)
        return nullptr;
    f->NonDelegatingAddRef();
    IBaseFilter* out = nullptr;
    if (SUCCEEDED(hr))
        f->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&out);
    f->NonDelegatingRelease();
    return out;
}

// The first media type a pin offers.
bool FirstType(IPin* pin, AM_MEDIA_TYPE* type)
{
    ComPtr<IEnumMediaTypes> e;
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(pin->EnumMediaTypes(e.Out())) || e->Next(1, &mt, nullptr) != S_OK)
        return false;
    *type = *mt;
    CoTaskMemFree(mt);
    return true;
}

struct PlayCase {
    std::string name;
    int width, height;
};

class PlayGraphTest : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
    }
    void TearDown() override
    {
        module_.SetDevice(nullptr);
        DeviceTest::TearDown();
    }
    // Plays the stream; returns the frames Video Out gave (black lead-in first) through the file written.
    void Play(const PlayCase& c, const std::string& stream, const std::string& framesPath, DWORD* frames,
              DWORD* black);

    ComScope com_;
    FaceModule module_;
};

void PlayGraphTest::Play(const PlayCase& c, const std::string& stream, const std::string& framesPath,
                         DWORD* frames, DWORD* black)
{
    const bool lines625 = c.height > 480;
    registry->Write(lines625 ? "PAL_ResX" : "NTSC_ResX", (DWORD)c.width);
    registry->Write(lines625 ? "PAL_ResY" : "NTSC_ResY", (DWORD)c.height);
    scenario.composite.lines = lines625 ? 625 : 525;
    Start();
    module_.SetDevice(device);

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph.OutVoid()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.OutVoid()));
    ComPtr<IBaseFilter> capture, pusher, pcm, sink;
    *capture.Out() = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture");
    ASSERT_TRUE(capture);
    ASSERT_EQ(S_OK, graph->AddFilter(capture.Get(), L"Quarlon 5840 PCI Capture"));
    ComPtr<IPin> mpegIn, audioIn, videoOut;
    *mpegIn.Out() = PinByName(capture.Get(), L"MPEG Video In");
    *audioIn.Out() = PinByName(capture.Get(), L"Audio Render");
    *videoOut.Out() = PinByName(capture.Get(), L"Video Out");
    ASSERT_TRUE(mpegIn && audioIn && videoOut);

    AM_MEDIA_TYPE mpegType, pcmType;
    ASSERT_TRUE(FirstType(mpegIn.Get(), &mpegType));
    ASSERT_TRUE(FirstType(audioIn.Get(), &pcmType));
    std::string bytes = ReadFileBytes(stream);
    ASSERT_FALSE(bytes.empty()) << stream;
    *pusher.Out() = CreatePusher(mpegType, bytes);
    // Twenty blocks of sound, every byte of block n equal to n.
    const LONG pcmBlock = 17640, pcmBlocks = 20;
    *pcm.Out() = CreateNumberedSource(pcmType, pcmBlock, pcmBlocks, 1000000);
    CoTaskMemFree(mpegType.pbFormat);
    CoTaskMemFree(pcmType.pbFormat);
    *sink.Out() = CreateCountingSink(MEDIATYPE_Video, framesPath.c_str());
    ASSERT_TRUE(pusher && pcm && sink);
    ASSERT_EQ(S_OK, graph->AddFilter(pusher.Get(), L"MPEG Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(pcm.Get(), L"PCM Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink.Get(), L"Frame Writer"));
    ComPtr<IPin> pusherOut, pcmOut, sinkIn;
    *pusherOut.Out() = PinByName(pusher.Get(), L"Output");
    *pcmOut.Out() = PinByName(pcm.Get(), L"Output");
    *sinkIn.Out() = PinByName(sink.Get(), L"Input");
    ASSERT_EQ(S_OK, graph->ConnectDirect(pusherOut.Get(), mpegIn.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pcmOut.Get(), audioIn.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(videoOut.Get(), sinkIn.Get(), nullptr));
    AM_MEDIA_TYPE outType;
    ASSERT_EQ(S_OK, videoOut->ConnectionMediaType(&outType));
    const BITMAPINFOHEADER& bmi = ((const VIDEOINFOHEADER2*)outType.pbFormat)->bmiHeader;
    EXPECT_EQ(c.width, bmi.biWidth);
    EXPECT_EQ(c.height, bmi.biHeight);
    EXPECT_EQ(MAKEFOURCC('U', 'Y', 'V', 'Y'), bmi.biCompression);
    CoTaskMemFree(outType.pbFormat);

    ASSERT_EQ(S_OK, control->Run());
    ComPtr<ICountingSink> counting;
    ASSERT_EQ(S_OK, sink->QueryInterface(IID_ICountingSink, counting.OutVoid()));
    LONG ended = 0;
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 60000;) {
        counting->GetEndOfStreams(&ended);
        if (ended)
            break;
        Sleep(20);
    }
    EXPECT_EQ(1, ended) << "the stream did not play to its end";
    ASSERT_EQ(S_OK, control->Stop());
    std::vector<ReceivedSample> samples;
    counting->GetSamples(&samples);
    DECCHIP_COUNTERS chip = card->MpegDecoder().Counters();
    *frames = (DWORD)samples.size();
    *black = (DWORD)samples.size() - chip.picturesShown;
    EXPECT_EQ(chip.picturesDecoded, chip.picturesShown);
    EXPECT_EQ((ULONGLONG)bytes.size(), chip.bytesWritten);
    // The decode parameters by the stream's height: the 625-line block for 576 lines.
    std::vector<WORD> params = card->MpegDecoder().Parameters();
    ASSERT_EQ((size_t)DECCHIP_PARAM_WORDS, params.size());
    EXPECT_EQ(lines625 ? 0x2F37 : 0x2B07, params[6]);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_LT(samples[i - 1].start, samples[i].start) << i;

    // The sound reached the card's output byte for byte.
    SOUNDOUT_COUNTERS sound = card->SoundOut().Counters();
    EXPECT_EQ((ULONGLONG)pcmBlock * pcmBlocks, sound.bytesPlayed);
    DWORD hash = 2166136261u;
    for (LONG n = 0; n < pcmBlocks; ++n)
        for (LONG i = 0; i < pcmBlock; ++i)
            hash = (hash ^ (BYTE)n) * 16777619u;
    EXPECT_EQ(hash, sound.checksum);

    graph->RemoveFilter(sink.Get());
    graph->RemoveFilter(pcm.Get());
    graph->RemoveFilter(pusher.Get());
    graph->RemoveFilter(capture.Get());
}

TEST_F(PlayGraphTest, StreamsPlayThroughTheCard)
{
    char dir[MAX_PATH] = "";
    std::vector<PlayCase> cases;
    std::string folder;
    if (GetEnvironmentVariableA("PLAYGRAPH_DIR", dir, sizeof(dir)) && dir[0]) {
        folder = dir;
        for (const std::string& line : ReadLines(folder + "\\streams.txt")) {
            char name[64];
            int w = 0, h = 0;
            if (sscanf(line.c_str(), "%63s %d %d", name, &w, &h) == 3)
                cases.push_back({name, w, h});
        }
        ASSERT_FALSE(cases.empty());
    } else {
        // A stream of the encoder chip's own words (704 x 480, N 15, M 3) made here.
        folder = ExeDir() + "\\card_playgraph.tmp";
        CreateDirectoryA(folder.c_str(), nullptr);
        EncoderChip chip;
        chip.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                       ENCCHIP_BUILTIN_PARAM_WORDS);
        CARD_VIDEO_SIGNAL s = {};
        s.locked = true;
        s.source.picture = CARD_PICTURE_RAMP;
        s.brightness = 0x80;
        s.contrast = s.saturation = 0x40;
        PictureMaker maker;
        std::vector<BYTE> planes(704 * 480 * 3 / 2);
        for (int n = 0; n < 45; ++n) {
            maker.FrameYuv420(s, n, 704, 480, planes.data(), planes.data() + 704 * 480,
                              planes.data() + 704 * 480 * 5 / 4, 704, 352);
            chip.FeedPicture(planes.data(), planes.data() + 704 * 480, planes.data() + 704 * 480 * 5 / 4, 704, 352);
        }
        chip.Finish();
        std::string stream(chip.BytesReady(), '\0');
        chip.TakeBytes((BYTE*)&stream[0], stream.size());
        WriteFileBytes(folder + "\\own.m2v", stream);
        cases.push_back({"own", 704, 480});
    }
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream = folder + "\\" + c.name + (c.name.find("mpeg1") == 0 ? ".m1v" : ".m2v");
        std::string frames = folder + "\\" + c.name + ".uyvy";
        DWORD total = 0, black = 0;
        Play(c, stream, frames, &total, &black);
        if (c.name == "own") {
            EXPECT_EQ(45u, total - black);
            RemoveFile(stream);
            RemoveFile(frames);
            RemoveDirectoryA(folder.c_str());
        } else {
            char line[64];
            snprintf(line, sizeof(line), "%lu %lu\n", (unsigned long)total, (unsigned long)black);
            WriteFileBytes(folder + "\\" + c.name + ".txt", line);
        }
        module_.SetDevice(nullptr);
        Discard();
    }
}

} // namespace
