// A recording's video as the programs get it: a graph of the platform's filter graph manager takes "Capture"
// of "Quarlon 5840 PCI Capture" (the card's face over a card of this test, on a clock that runs as fast as the
// chip codes) into a sink that writes the stream to a file, for word files of each recording format and for
// none. Every block is whole; the stream decodes, picture by picture, close to the card's own pictures.
//
// With ENCCHIP_GRAPH_OUT naming a folder, each case leaves there its stream (<name>.m2v or .m1v), the card's
// pictures the chip was fed (<name>.yuv, 4:2:0) and a line of what the words said (<name>.txt), for the
// host-side check with ffmpeg and ffprobe (check_mpeggraph.py).
#include "devtest.h"
#include "encfiles.h"
#include "face_test.h"
#include "testsupport.h"

#include "card/cardpicture.h"
#include "graphhelp/graphhelp.h"
#include "mpvdec/mpvdec.h"

#include <control.h>
#include <uuids.h>

#include <stdio.h>
#include <string.h>

using namespace testsupport;

namespace
{

struct GraphCase {
    const char* name;
    const ENC_FILE_CASE* files; // null: no registry values, the chip's own words
    int blocks;
};

class Count : public mpvdec::PictureSink
{
  public:
    void OnPicture(const mpvdec::Picture& p) override
    {
        ++pictures;
        width = p.width;
        height = p.height;
    }
    int pictures = 0, width = 0, height = 0;
};

class MpegGraphTest : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
        char out[MAX_PATH] = "";
        if (GetEnvironmentVariableA("ENCCHIP_GRAPH_OUT", out, sizeof(out)) && out[0]) {
            dir_ = out;
            keep_ = true;
        } else {
            dir_ = ExeDir() + "\\card_mpeggraph.tmp";
        }
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    void TearDown() override
    {
        module_.SetDevice(nullptr);
        RemoveFile(dir_ + "\\Test.HDR");
        RemoveFile(dir_ + "\\Test.PAR");
        for (const std::string& f : made_) {
            if (!keep_)
                RemoveFile(f);
        }
        if (!keep_)
            RemoveDirectoryA(dir_.c_str());
        DeviceTest::TearDown();
    }

    void RunCase(const GraphCase& c);

    ComScope com_;
    FaceModule module_;
    std::string dir_;
    bool keep_ = false;
    std::vector<std::string> made_;
};

void MpegGraphTest::RunCase(const GraphCase& c)
{
    std::string hdr = dir_ + "\\Test.HDR", par = dir_ + "\\Test.PAR";
    if (c.files) {
        ASSERT_TRUE(WriteEncoderFiles(*c.files, hdr, par));
        registry->WriteText("HdrFilePath", hdr);
        registry->WriteText("ParFilePath", par);
    }
    Start();
    module_.SetDevice(device);

    const bool mpeg1 = c.files && c.files->mpeg1;
    std::string stream = dir_ + "\\" + c.name + (mpeg1 ? ".m1v" : ".m2v");
    made_.push_back(stream);
    {
        ComPtr<IGraphBuilder> graph;
        ComPtr<IMediaControl> control;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         graph.OutVoid()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.OutVoid()));
        ComPtr<IBaseFilter> capture, sink;
        *capture.Out() = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture");
        ASSERT_TRUE(capture);
        *sink.Out() = CreateCountingSink(MEDIATYPE_Video, stream.c_str());
        ASSERT_TRUE(sink);
        ASSERT_EQ(S_OK, graph->AddFilter(capture.Get(), L"Quarlon 5840 PCI Capture"));
        ASSERT_EQ(S_OK, graph->AddFilter(sink.Get(), L"Stream Writer"));
        ComPtr<IPin> out, in;
        *out.Out() = PinByName(capture.Get(), L"Capture");
        *in.Out() = PinByName(sink.Get(), L"Input");
        ASSERT_TRUE(out && in);
        // The pin's first type is the chip's MPEG-2 stream.
        ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), in.Get(), nullptr));
        AM_MEDIA_TYPE mt;
        ASSERT_EQ(S_OK, out->ConnectionMediaType(&mt));
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_VIDEO, mt.subtype));
        CoTaskMemFree(mt.pbFormat);

        ASSERT_EQ(S_OK, control->Run());
        ComPtr<ICountingSink> counting;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_ICountingSink, counting.OutVoid()));
        EXPECT_EQ(S_OK, counting->WaitSamples(c.blocks, 60000));
        ASSERT_EQ(S_OK, control->Stop());
        std::vector<ReceivedSample> samples;
        counting->GetSamples(&samples);
        ASSERT_GE((int)samples.size(), c.blocks);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(ENCCHIP_TRANSFER_BYTES, samples[i].used) << i;
            EXPECT_FALSE(samples[i].timed) << i;
        }
        graph->RemoveFilter(sink.Get());
        graph->RemoveFilter(capture.Get());
    }

    // The chip took frame 0, 1, 2 ... of the card's picture, one per frame period, none skipped.
    ENCCHIP_COUNTERS counters = card->Encoder().Counters();
    EXPECT_EQ(0u, counters.picturesSkipped);
    EXPECT_EQ(0u, counters.wordsReplaced);
    MpvEncoderConfig cfg = card->Encoder().Config();
    if (c.files) {
        EXPECT_EQ(c.files->height, cfg.height);
        EXPECT_EQ(c.files->mpeg1, cfg.mpeg1);
    } else {
        EXPECT_EQ(704, cfg.width);
    }

    std::string bytes = ReadFileBytes(stream);
    Count count;
    {
        mpvdec::Decoder decoder(&count);
        decoder.Feed(bytes.data(), bytes.size());
        decoder.Flush();
        EXPECT_LE(decoder.GetCounters().errors, 1u); // the last block may cut the last picture
    }
    EXPECT_GE(count.pictures, 5);
    EXPECT_LE(count.pictures, (int)counters.picturesFed);
    EXPECT_EQ(cfg.width, count.width);
    EXPECT_EQ(cfg.height, count.height);

    if (keep_) {
        std::string yuv = dir_ + "\\" + c.name + ".yuv";
        made_.push_back(yuv);
        HANDLE f = CreateFileA(yuv.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        PictureMaker maker;
        CARD_VIDEO_SIGNAL signal = card->VideoSignal();
        std::vector<BYTE> planes((size_t)cfg.width * cfg.height * 3 / 2);
        BYTE* y = planes.data();
        for (DWORD n = 0; n < counters.picturesFed; ++n) {
            maker.FrameYuv420(signal, n, cfg.width, cfg.height, y, y + (size_t)cfg.width * cfg.height,
                              y + (size_t)cfg.width * cfg.height * 5 / 4, cfg.width, cfg.width / 2);
            DWORD written = 0;
            WriteFile(f, planes.data(), (DWORD)planes.size(), &written, nullptr);
        }
        CloseHandle(f);
        char line[200];
        snprintf(line, sizeof(line), "%d %d %d %d %lu %d %d %d %lu\n", cfg.width, cfg.height, cfg.frameRateCode,
                 cfg.mpeg1 ? 1 : 0, (unsigned long)cfg.bitRate, cfg.variableRate ? 1 : 0, cfg.gopSize,
                 cfg.anchorDistance, (unsigned long)counters.picturesFed);
        std::string info = dir_ + "\\" + c.name + ".txt";
        made_.push_back(info);
        WriteFileBytes(info, line);
    }
}

// About three seconds of each: the blocks the rate fills in that time.
TEST_F(MpegGraphTest, CaptureWritesTheChipsStream)
{
    const GraphCase cases[] = {
        {"ntsc720", &kEncFileCases[0], 48}, {"svcd480", &kEncFileCases[1], 29}, {"pal720", &kEncFileCases[2], 72},
        {"mpeg1", &kEncFileCases[3], 14},   {"builtin", nullptr, 48},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunCase(c);
        module_.SetDevice(nullptr);
        Discard();
    }
}

} // namespace
