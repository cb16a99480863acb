// "MPEG-2 Splitter" from the prefix's registration: the filter battery with its four pins, an MPEG-2 program
// stream read through File Source (Async.) into sinks on "Video", "Audio" and "AC-3", and an MPEG-1 system
// stream refused when "Input" connects (the playback's cue to fall back to the MPEG-1 splitter).
#include <initguid.h>

#include "mpeg2splituids.h"
#include "outsidekit.h"
#include "roundtrip.h"

#include "testsupport.h"

#include <gtest/gtest.h>

using namespace outsidetest;
using namespace demuxtest;

namespace
{

class Mpeg2Split : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

// A file of the bytes in the temporary folder, deleted at the end.
class TempFile
{
  public:
    explicit TempFile(const std::vector<BYTE>& bytes)
    {
        char dir[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, "m2s", 0, name);
        path_ = name;
        testsupport::WriteFileBytes(path_, std::string(bytes.begin(), bytes.end()));
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    std::wstring Wide() const { return std::wstring(path_.begin(), path_.end()); }

  private:
    std::string path_;
};

TEST_F(Mpeg2Split, Battery)
{
    ExpectRegistered(CLSID_Mpeg2Splitter, "MPEG-2 Splitter", "mpeg2split.ax");
    ComPtr<IBaseFilter> f;
    MakeFilter(CLSID_Mpeg2Splitter, &f);
    ExpectInterfacesAndPins(f.Get(), CLSID_Mpeg2Splitter,
                            {{L"Input", PINDIR_INPUT},
                             {L"Video", PINDIR_OUTPUT},
                             {L"Audio", PINDIR_OUTPUT},
                             {L"AC-3", PINDIR_OUTPUT}});
    ExpectStateChanges(f.Get());
}

// File Source (Async.) with the file loaded, and the splitter, in a graph; the input's connection result.
HRESULT ConnectFile(OneFilterGraph* g, const TempFile& file, IBaseFilter* splitter, ComPtr<IBaseFilter>* source)
{
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  source->OutVoid());
    ComPtr<IFileSourceFilter> load;
    if (SUCCEEDED(hr))
        hr = (*source)->QueryInterface(IID_IFileSourceFilter, load.OutVoid());
    if (SUCCEEDED(hr))
        hr = load->Load(file.Wide().c_str(), nullptr);
    if (SUCCEEDED(hr))
        hr = g->Build(splitter);
    if (SUCCEEDED(hr))
        hr = g->Add(source->Get(), L"File Source (Async.)");
    if (SUCCEEDED(hr))
        hr = g->Connect(source->Get(), L"Output", splitter, L"Input");
    return hr;
}

TEST_F(Mpeg2Split, AProgramStreamSplitsAndEveryOutputEnds)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 3);
    TempFile file(m.output);
    ComPtr<IBaseFilter> split, source;
    MakeFilter(CLSID_Mpeg2Splitter, &split);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, ConnectFile(&g, file, split.Get(), &source));
    RecordingSink* sinks[3] = {RecordingSink::Create(), RecordingSink::Create(), RecordingSink::Create()};
    const wchar_t* pins[3] = {L"Video", L"Audio", L"AC-3"};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(sinks[i] != nullptr);
        ASSERT_EQ(S_OK, g.Add(sinks[i]->Filter(), pins[i]));
        ASSERT_EQ(S_OK, g.Connect(split.Get(), pins[i], sinks[i]->Filter(), L"Input")) << NarrowText(pins[i]);
    }
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    for (RecordingSink* s : sinks)
        EXPECT_TRUE(s->WaitEndOfStreams(1, 20000));
    g.Control()->Stop();
    HarnessOptions h;
    h.pull = true;
    std::vector<BYTE> video;
    for (const OutSample& s : ExpectedSamples(m, h))
        if (s.stream == DEMUX_STREAM_VIDEO)
            video.insert(video.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_TRUE(sinks[0]->Record().bytes == video);
    EXPECT_FALSE(sinks[1]->Record().bytes.empty());
    // The loops pass no AC-3: the pin only ends its runs.
    EXPECT_TRUE(sinks[2]->Record().bytes.empty());
    g.Release();
    for (RecordingSink* s : sinks)
        s->Release();
}

TEST_F(Mpeg2Split, AnMpeg1SystemStreamIsRefusedAtConnection)
{
    MuxedStream m = MuxStreams(false, 352, 0xB0, 731, 2);
    TempFile file(m.output);
    {
        ComPtr<IBaseFilter> split, source;
        MakeFilter(CLSID_Mpeg2Splitter, &split);
        OneFilterGraph g;
        EXPECT_TRUE(FAILED(ConnectFile(&g, file, split.Get(), &source)));
        ComPtr<IPin> in, peer;
        *in.Out() = PinByName(split.Get(), L"Input");
        EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(peer.Out()));
    }
    // A program stream of MPEG-2 packs connects.
    MuxedStream m2 = MuxStreams(true, 720, 0xA4, 576, 2);
    TempFile mpeg2(m2.output);
    ComPtr<IBaseFilter> split, source;
    MakeFilter(CLSID_Mpeg2Splitter, &split);
    OneFilterGraph g;
    EXPECT_EQ(S_OK, ConnectFile(&g, mpeg2, split.Get(), &source));
}

} // namespace
