// "MPEG-I Stream Splitter" from the prefix's registration: the filter battery (only "Input" before it
// connects), the files it takes through File Source (Async.) with the pins each gets ("Video" and "Audio",
// "Video", or "Output") and those it refuses when "Input" connects, a video-CD system stream split into its
// elementary streams with types read from their first headers, and raw MPEG audio on "Output".
#include <initguid.h>

#include "mpeg1splituids.h"
#include "outsidekit.h"
#include "roundtrip.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <mmreg.h>

using namespace outsidetest;
using namespace demuxtest;

namespace
{

class Mpeg1Split : public ::testing::Test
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
        GetTempFileNameA(dir, "m1s", 0, name);
        path_ = name;
        testsupport::WriteFileBytes(path_, std::string(bytes.begin(), bytes.end()));
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    std::wstring Wide() const { return std::wstring(path_.begin(), path_.end()); }

  private:
    std::string path_;
};

// File Source (Async.) with the file loaded, and the splitter, in a graph; the input's connection result.
HRESULT ConnectFile(OneFilterGraph* g, const TempFile& file, IBaseFilter* splitter,
                    ComPtr<IBaseFilter>* source)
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

// The names of the filter's pins, in the order it lists them.
std::vector<std::wstring> PinNames(IBaseFilter* f)
{
    std::vector<std::wstring> names;
    ComPtr<IEnumPins> e;
    if (FAILED(f->EnumPins(e.Out())))
        return names;
    for (;;) {
        ComPtr<IPin> pin;
        if (e->Next(1, pin.Out(), nullptr) != S_OK)
            break;
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            names.push_back(info.achName);
            if (info.pFilter)
                info.pFilter->Release();
        }
    }
    return names;
}

TEST_F(Mpeg1Split, Battery)
{
    ExpectRegistered(CLSID_MpegISplitter, "MPEG-I Stream Splitter", "mpeg1split.ax");
    ComPtr<IBaseFilter> f;
    MakeFilter(CLSID_MpegISplitter, &f);
    // Its outputs come with what the source holds.
    ExpectInterfacesAndPins(f.Get(), CLSID_MpegISplitter, {{L"Input", PINDIR_INPUT}});
    ExpectStateChanges(f.Get());
}

TEST_F(Mpeg1Split, WhatItTakesAndThePinsEachGets)
{
    const MuxedStream vcd = MuxStreams(false, 352, 0xB0, 731, 2);
    const MuxedStream dvd = MuxStreams(true, 720, 0xA4, 576, 2);
    std::vector<BYTE> junk(20000);
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = (BYTE)(i * 7 + 3);
    std::vector<BYTE> packsOnly;
    for (int i = 0; i < 8; i++) {
        const std::vector<BYTE> pack = Cat({PackHeader1(), Padding(2312)});
        packsOnly.insert(packsOnly.end(), pack.begin(), pack.end());
    }
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        std::vector<std::wstring> pins; // empty: refused
    } cases[] = {
        {"MPEG-1 system stream", vcd.output, {L"Input", L"Video", L"Audio"}},
        {"raw MPEG-1 video", vcd.video, {L"Input", L"Video"}},
        {"raw MPEG audio", vcd.audio, {L"Input", L"Output"}},
        {"MPEG-2 program stream", dvd.output, {}},
        {"junk", junk, {}},
        {"MPEG-1 packs with nothing in them", packsOnly, {}},
        {"an empty file", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        ComPtr<IBaseFilter> split, source;
        MakeFilter(CLSID_MpegISplitter, &split);
        OneFilterGraph g;
        HRESULT hr = ConnectFile(&g, file, split.Get(), &source);
        ComPtr<IPin> in, peer;
        *in.Out() = PinByName(split.Get(), L"Input");
        if (c.pins.empty()) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(peer.Out()));
            EXPECT_TRUE(PinNames(split.Get()) == std::vector<std::wstring>{L"Input"});
        } else {
            EXPECT_EQ(S_OK, hr);
            EXPECT_TRUE(PinNames(split.Get()) == c.pins);
        }
    }
}

// The connection's media type of the filter's pin.
DsMediaType ConnectionType(IBaseFilter* f, const wchar_t* name)
{
    DsMediaType mt;
    ComPtr<IPin> pin;
    *pin.Out() = PinByName(f, name);
    if (pin)
        pin->ConnectionMediaType(&mt);
    return mt;
}

TEST_F(Mpeg1Split, ASystemStreamSplitsIntoItsStreams)
{
    const MuxedStream m = MuxStreams(false, 352, 0xB0, 731, 3);
    TempFile file(m.output);
    ComPtr<IBaseFilter> split, source;
    MakeFilter(CLSID_MpegISplitter, &split);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, ConnectFile(&g, file, split.Get(), &source));
    RecordingSink* sinks[2] = {RecordingSink::Create(), RecordingSink::Create()};
    const wchar_t* pins[2] = {L"Video", L"Audio"};
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(sinks[i] != nullptr);
        ASSERT_EQ(S_OK, g.Add(sinks[i]->Filter(), pins[i]));
        ASSERT_EQ(S_OK, g.Connect(split.Get(), pins[i], sinks[i]->Filter(), L"Input")) << NarrowText(pins[i]);
    }
    // The types carry what the first headers say: the sequence header itself, and the audio frame's format.
    const DsMediaType video = ConnectionType(split.Get(), L"Video");
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG1Payload, video.subtype));
    ASSERT_TRUE(IsEqualGUID(FORMAT_MPEGVideo, video.formattype));
    const MPEG1VIDEOINFO* v = reinterpret_cast<const MPEG1VIDEOINFO*>(video.pbFormat);
    EXPECT_EQ(352, v->hdr.bmiHeader.biWidth);
    ASSERT_GE(v->cbSequenceHeader, 12u);
    EXPECT_TRUE(std::equal(v->bSequenceHeader, v->bSequenceHeader + 12, m.video.begin()));
    const DsMediaType audio = ConnectionType(split.Get(), L"Audio");
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG1AudioPayload, audio.subtype));
    ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, audio.formattype));
    const MPEG1WAVEFORMAT* a = reinterpret_cast<const MPEG1WAVEFORMAT*>(audio.pbFormat);
    EXPECT_EQ(44100u, a->wfx.nSamplesPerSec);
    EXPECT_EQ(2, a->wfx.nChannels);
    EXPECT_EQ(ACM_MPEG_LAYER2, a->fwHeadLayer);
    EXPECT_EQ(224000u, a->dwHeadBitrate);

    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    for (RecordingSink* s : sinks)
        EXPECT_TRUE(s->WaitEndOfStreams(1, 20000));
    g.Control()->Stop();
    HarnessOptions h;
    h.pull = true;
    std::vector<BYTE> want[2];
    for (const OutSample& s : ExpectedSamples(m, h))
        want[s.stream].insert(want[s.stream].end(), s.bytes.begin(), s.bytes.end());
    for (int i = 0; i < 2; i++) {
        const SinkRecord r = sinks[i]->Record();
        EXPECT_FALSE(want[i].empty());
        EXPECT_TRUE(r.bytes == want[i])
            << NarrowText(pins[i]) << ": " << r.bytes.size() << " bytes, not " << want[i].size();
        // The first sample is stamped (the stream's first PTS plus the start delay).
        ASSERT_FALSE(r.samples.empty());
        EXPECT_TRUE(r.samples[0].timed) << NarrowText(pins[i]);
    }
    g.Release();
    for (RecordingSink* s : sinks)
        s->Release();
}

// Junk written over the middle of a file costs the packets it touches; the rest of both streams comes through
// and the streams end.
TEST_F(Mpeg1Split, DamageCostsOnlyThePacketsItTouches)
{
    const MuxedStream m = MuxStreams(false, 352, 0xB0, 731, 3);
    std::vector<BYTE> damaged = m.output;
    const size_t at = 7 * 2324 + 500;
    for (size_t i = at; i < at + 3000 && i < damaged.size(); i++)
        damaged[i] = (BYTE)(0x5A ^ i);
    TempFile file(damaged);
    ComPtr<IBaseFilter> split, source;
    MakeFilter(CLSID_MpegISplitter, &split);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, ConnectFile(&g, file, split.Get(), &source));
    RecordingSink* sinks[2] = {RecordingSink::Create(), RecordingSink::Create()};
    const wchar_t* pins[2] = {L"Video", L"Audio"};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(S_OK, g.Add(sinks[i]->Filter(), pins[i]));
        ASSERT_EQ(S_OK, g.Connect(split.Get(), pins[i], sinks[i]->Filter(), L"Input"));
    }
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    for (RecordingSink* s : sinks)
        EXPECT_TRUE(s->WaitEndOfStreams(1, 20000));
    g.Control()->Stop();
    HarnessOptions h;
    h.pull = true;
    size_t want[2] = {0, 0};
    for (const OutSample& s : ExpectedSamples(m, h))
        want[s.stream] += s.bytes.size();
    // At most the three sectors the junk reaches are lost, all of one stream at worst.
    const size_t got = sinks[0]->Record().bytes.size() + sinks[1]->Record().bytes.size();
    EXPECT_LT(got, want[0] + want[1]);
    EXPECT_GE(got, want[0] + want[1] - 3 * 2324);
    g.Release();
    for (RecordingSink* s : sinks)
        s->Release();
}

TEST_F(Mpeg1Split, RawAudioComesOutOnOutput)
{
    const MuxedStream m = MuxStreams(false, 352, 0xB0, 731, 2);
    TempFile file(m.audio);
    ComPtr<IBaseFilter> split, source;
    MakeFilter(CLSID_MpegISplitter, &split);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, ConnectFile(&g, file, split.Get(), &source));
    RecordingSink* sink = RecordingSink::Create();
    ASSERT_TRUE(sink != nullptr);
    ASSERT_EQ(S_OK, g.Add(sink->Filter(), L"Sink"));
    ASSERT_EQ(S_OK, g.Connect(split.Get(), L"Output", sink->Filter(), L"Input"));
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    EXPECT_TRUE(sink->WaitEndOfStreams(1, 20000));
    g.Control()->Stop();
    const SinkRecord r = sink->Record();
    EXPECT_TRUE(r.bytes == m.audio) << r.bytes.size() << " bytes, not " << m.audio.size();
    ASSERT_FALSE(r.samples.empty());
    EXPECT_TRUE(r.samples[0].timed);
    EXPECT_EQ(0, r.samples[0].start);
    g.Release();
    sink->Release();
}

} // namespace
