// The audio encoder through COM as the prefix registered it, in graphs with a live PCM source, a recording
// sink and a test clock: frames per delivered sample, the bit rate and frequency of the frames, the dropped
// and the inserted frame against a clock faster or slower than the PCM, end-of-stream, an oversized sample,
// IQLAudio and the pins.
#include <initguid.h>

#include "encgraph.h"
#include "filtercommon/regsettings.h"
#include "mpaudioenc/audioenccore.h"
#include "mpaudioenc/iqlaudio.h"
#include "mpaudioenc/mpaudioencuids.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <mmreg.h>

using namespace testsupport;

namespace
{

const int64_t kQuarter = 22500; // a quarter of a second in 90 kHz ticks
const int kBlock = 44100;       // the card's sound block: a quarter of a second at 44.1 kHz
const int kFrameBytes = 1152 * 4;

class AudioEncFilter : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
    ScopedRegTree user_{HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY};
    ScopedRegTree machine_{HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY};

    void SetUp() override { Store(224, 0); }

    void Store(DWORD kbps, DWORD freqCode)
    {
        RegSettings(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY).SetDword(AUDIOENC_BITRATE_VALUE, kbps);
        RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
        machine.SetDword(AUDIOENC_AUTO_VALUE, 0);
        machine.SetDword(AUDIOENC_FREQ_VALUE, freqCode);
    }

    // Runs the blocks through the encoder until the samples that whole batches make have arrived (the first
    // batch one frame, the others ten), stops, and gives what the sink recorded.
    SinkRecord Encode(const PcmBlocks& pcm, long rateHz = 44100, long* kbpsAfterRun = nullptr,
                      long* hzAfterRun = nullptr)
    {
        EncGraph g;
        EncGraphOptions o;
        o.rateHz = rateHz;
        HRESULT hr = g.Build(pcm, o);
        EXPECT_EQ(S_OK, hr) << g.FailedStep();
        if (FAILED(hr))
            return SinkRecord();
        EXPECT_TRUE(SUCCEEDED(g.Control()->Run()));
        const long frames = (long)(pcm.bytes.size() / kFrameBytes);
        const long expected = frames > 0 ? 1 + (frames - 1) / 10 : 0;
        EXPECT_TRUE(g.Sink()->WaitSamples(expected, 30000)) << g.Sink()->Samples() << " of " << expected;
        if (kbpsAfterRun)
            g.Settings()->GetBitrate(kbpsAfterRun);
        if (hzAfterRun)
            g.Settings()->GetSampleFreq(hzAfterRun);
        g.Control()->Stop();
        return g.Sink()->Record();
    }
};

} // namespace

// The first sample of a run holds one frame, every later one ten; the frames are Layer II at the stored bit
// rate and the stored frequency, the samples carry no times, and the run begins with its new segment.
TEST_F(AudioEncFilter, FramesPerDeliveredSample)
{
    PcmBlocks pcm;
    pcm.Make(24, kBlock, 44100, 1000, kQuarter); // 229 frames and a part
    SinkRecord r = Encode(pcm);
    std::vector<int> counts = FrameCounts(r);
    ASSERT_EQ(23u, counts.size());
    EXPECT_EQ(1, counts[0]);
    for (size_t i = 1; i < counts.size(); i++)
        EXPECT_EQ(10, counts[i]) << "sample " << i;
    for (const auto& sample : FramesPerSample(r))
        for (const SeenFrame& f : sample) {
            EXPECT_EQ(2, f.layer);
            EXPECT_EQ(224, f.bitRateKbps);
            EXPECT_EQ(44100, f.sampleRateHz);
        }
    for (const SinkSample& s : r.samples)
        EXPECT_FALSE(s.timed);
    EXPECT_EQ(0, r.segmentStart);
    EXPECT_EQ(0x7F00000000000000LL, r.segmentStop);
    EXPECT_EQ(1.0, r.segmentRate);
    // The tone comes back: 1000 Hz left, 1500 Hz right, over the 221 frames.
    long skipped = -1;
    std::vector<short> decoded = DecodeAll(r, &skipped);
    EXPECT_EQ(0, skipped);
    EXPECT_NEAR(1000, ToneHz(decoded, 0, 44100), 2);
    EXPECT_NEAR(1500, ToneHz(decoded, 1, 44100), 3);
}

// The bit rate comes from "Audio Bitrate" at Run, replaced by 224 outside the table; the frequency from
// "Audio SampleFreq". IQLAudio reports what the run took.
TEST_F(AudioEncFilter, BitRateAndFrequencyOfTheFrames)
{
    const struct {
        DWORD stored;
        DWORD freqCode;
        long kbps;
        long hz;
    } cases[] = {{64, 0, 64, 44100},   {384, 1, 384, 48000},  {100, 0, 224, 44100},
                 {192, 2, 192, 32000}, {1000, 1, 224, 48000}, {80, 0, 80, 44100}};
    for (const auto& c : cases) {
        Store(c.stored, c.freqCode);
        PcmBlocks pcm;
        pcm.Make(3, kBlock, c.hz, 1000, kQuarter);
        long kbps = 0, hz = 0;
        SinkRecord r = Encode(pcm, c.hz, &kbps, &hz);
        EXPECT_EQ(c.kbps, kbps) << c.stored;
        EXPECT_EQ(c.hz, hz) << c.stored;
        auto samples = FramesPerSample(r);
        ASSERT_FALSE(samples.empty()) << c.stored;
        for (const auto& sample : samples)
            for (const SeenFrame& f : sample) {
                EXPECT_EQ(c.kbps, f.bitRateKbps) << c.stored;
                EXPECT_EQ(c.hz, f.sampleRateHz) << c.stored;
            }
    }
}

// A clock faster than the PCM (the sound lags) makes samples of eleven frames, one slower of nine; a clock
// in step keeps every sample at ten.
TEST_F(AudioEncFilter, DroppedAndInsertedFrame)
{
    const struct {
        const char* what;
        int64_t spacing;
        bool nines;
        bool elevens;
    } cases[] = {{"in step", kQuarter, false, false},
                 {"clock 5 % faster", kQuarter * 105 / 100, false, true},
                 {"clock 5 % slower", kQuarter * 95 / 100, true, false}};
    for (const auto& c : cases) {
        PcmBlocks pcm;
        pcm.Make(40, kBlock, 44100, 1000, c.spacing);
        SinkRecord r = Encode(pcm);
        std::vector<int> counts = FrameCounts(r);
        ASSERT_FALSE(counts.empty()) << c.what;
        EXPECT_EQ(1, counts[0]) << c.what;
        int nines = 0, elevens = 0, others = 0;
        for (size_t i = 1; i < counts.size(); i++) {
            nines += counts[i] == 9;
            elevens += counts[i] == 11;
            others += counts[i] != 9 && counts[i] != 10 && counts[i] != 11;
        }
        EXPECT_EQ(c.nines, nines > 0) << c.what << ": " << nines;
        EXPECT_EQ(c.elevens, elevens > 0) << c.what << ": " << elevens;
        EXPECT_EQ(0, others) << c.what;
        long skipped = -1;
        DecodeAll(r, &skipped);
        EXPECT_EQ(0, skipped) << c.what;
    }
}

// End-of-stream goes on at once: the PCM waiting for its batch is not encoded first.
TEST_F(AudioEncFilter, EndOfStreamPassesAtOnce)
{
    PcmBlocks pcm;
    pcm.Make(1, kBlock, 44100, 1000, kQuarter); // the first frame's batch, and 8 frames and a part
    EncGraph g;
    EncGraphOptions o;
    o.endOfStream = true;
    ASSERT_EQ(S_OK, g.Build(pcm, o)) << g.FailedStep();
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    ASSERT_TRUE(g.Sink()->WaitEndOfStreams(1, 10000));
    g.Control()->Stop();
    std::vector<int> counts = FrameCounts(g.Sink()->Record());
    EXPECT_LE(counts.size(), 1u);
    if (!counts.empty()) {
        EXPECT_EQ(1, counts[0]);
    }
}

// A sample larger than the filter's input buffers (204,800 bytes) is taken whole, over several buffers: all
// its frames are encoded and the tone runs on without a break.
TEST_F(AudioEncFilter, OversizedSample)
{
    PcmBlocks pcm;
    pcm.Make(1, 1000000, 44100, 1000, kQuarter * 22); // 217 frames
    SinkRecord r = Encode(pcm);
    std::vector<int> counts = FrameCounts(r);
    ASSERT_EQ(22u, counts.size());
    int frames = 0;
    for (int n : counts)
        frames += n;
    EXPECT_EQ(211, frames);
    long skipped = -1;
    std::vector<short> decoded = DecodeAll(r, &skipped);
    EXPECT_EQ(0, skipped);
    EXPECT_NEAR(1000, ToneHz(decoded, 0, 44100), 2);
    EXPECT_EQ(211u * 1152 * 2, decoded.size());
}

// Run, Pause and Run again: the run goes on as it was. Mase32.dll is set up once (one mase_init in the trace),
// and the stream stays one run: one new segment, one first sample of one frame, ten frames in every later
// sample and the tone without a break.
TEST_F(AudioEncFilter, PauseAndRunAgainKeepsTheRun)
{
    TraceLines trace;
    PcmBlocks pcm;
    pcm.Make(24, kBlock, 44100, 1000, kQuarter); // 229 frames and a part: 23 samples
    EncGraph g;
    ASSERT_EQ(S_OK, g.Build(pcm, EncGraphOptions())) << g.FailedStep();
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    ASSERT_TRUE(g.Sink()->WaitSamples(3, 30000));
    ASSERT_TRUE(SUCCEEDED(g.Control()->Pause()));
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    EXPECT_TRUE(g.Sink()->WaitSamples(23, 30000)) << g.Sink()->Samples();
    g.Control()->Stop();
    EXPECT_EQ(1u, trace.Starting("dsbase: AudioEnc: mase_init (").size());
    EXPECT_EQ(1, trace.Count("dsbase: AudioEnc: run begins, 4608 bytes a frame"));
    SinkRecord r = g.Sink()->Record();
    EXPECT_EQ(1, r.newSegments);
    std::vector<int> counts = FrameCounts(r);
    ASSERT_EQ(23u, counts.size());
    EXPECT_EQ(1, counts[0]);
    for (size_t i = 1; i < counts.size(); i++)
        EXPECT_EQ(10, counts[i]) << "sample " << i;
    long skipped = -1;
    std::vector<short> decoded = DecodeAll(r, &skipped);
    EXPECT_EQ(0, skipped);
    EXPECT_EQ(221u * 1152 * 2, decoded.size());
}

// Runs that follow each other at once, some stopped before the worker has even taken them: every Run is
// taken (its first sample arrives) and every Stop returns, so no start signal is lost between runs.
TEST_F(AudioEncFilter, RunsInQuickSuccession)
{
    PcmBlocks pcm;
    pcm.Make(8, kBlock, 44100, 1000, kQuarter);
    EncGraph g;
    ASSERT_EQ(S_OK, g.Build(pcm, EncGraphOptions())) << g.FailedStep();
    struct Cycle {
        EncGraph* g;
        int taken = 0;
        static DWORD WINAPI Run(LPVOID p)
        {
            Cycle* c = static_cast<Cycle*>(p);
            for (int i = 0; i < 30; i++) {
                c->g->Sink()->Clear();
                if (FAILED(c->g->Control()->Run()))
                    return 1;
                // Every third run is stopped at once; the others once their first sample is out.
                if (i % 3 != 0 && c->g->Sink()->WaitSamples(1, 10000))
                    c->taken++;
                if (FAILED(c->g->Control()->Stop()))
                    return 2;
            }
            return 0;
        }
    } cycle;
    cycle.g = &g;
    HANDLE t = CreateThread(nullptr, 0, Cycle::Run, &cycle, 0, nullptr);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 60000)) << "a Stop did not return";
    DWORD code = 99;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(20, cycle.taken);
}

// Creation takes the stored values; IQLAudio holds what it is given; the pins and the output's type.
TEST_F(AudioEncFilter, SettingsAndPins)
{
    Store(320, 1);
    ComPtr<IBaseFilter> enc;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AudioEnc, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     enc.OutVoid()));
    ComPtr<IQLAudio> settings;
    ASSERT_EQ(S_OK, enc->QueryInterface(IID_IQLAudio, settings.OutVoid()));
    long v = 0;
    EXPECT_EQ(S_OK, settings->GetBitrate(&v));
    EXPECT_EQ(320, v);
    EXPECT_EQ(S_OK, settings->GetSampleFreq(&v));
    EXPECT_EQ(48000, v);
    EXPECT_EQ(S_OK, settings->SetBitrate(100));
    EXPECT_EQ(S_OK, settings->SetSampleFreq(22050));
    EXPECT_EQ(S_OK, settings->GetBitrate(&v));
    EXPECT_EQ(100, v);
    EXPECT_EQ(S_OK, settings->GetSampleFreq(&v));
    EXPECT_EQ(22050, v);
    EXPECT_EQ(E_POINTER, settings->GetBitrate(nullptr));
    EXPECT_EQ(E_POINTER, settings->GetSampleFreq(nullptr));
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, enc->QueryInterface(IID_ISpecifyPropertyPages, pages.OutVoid()));
    CAUUID ids = {};
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    ASSERT_EQ(1u, ids.cElems);
    EXPECT_TRUE(IsEqualGUID(CLSID_AudioEncPage, ids.pElems[0]));
    CoTaskMemFree(ids.pElems);

    ComPtr<IPin> in, out;
    EXPECT_EQ(S_OK, enc->FindPin(L"XForm In", in.Out()));
    EXPECT_EQ(S_OK, enc->FindPin(L"XForm Out", out.Out()));

    // Connected, the output offers one type: MPEG audio with a 40-byte wave format that copies the input's.
    PcmBlocks pcm;
    pcm.Make(1, kBlock, 48000, 1000, kQuarter);
    EncGraph g;
    EncGraphOptions o;
    o.rateHz = 48000;
    ASSERT_EQ(S_OK, g.Build(pcm, o)) << g.FailedStep();
    ComPtr<IPin> gout;
    ASSERT_EQ(S_OK, g.Encoder()->FindPin(L"XForm Out", gout.Out()));
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, gout->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, mt.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG1AudioPayload, mt.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, mt.formattype));
    EXPECT_FALSE(mt.bTemporalCompression);
    ASSERT_EQ(40u, mt.cbFormat);
    const WAVEFORMATEX* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(WAVE_FORMAT_MPEG, wf->wFormatTag);
    EXPECT_EQ(2, wf->nChannels);
    EXPECT_EQ(48000u, wf->nSamplesPerSec);
    EXPECT_EQ(192000u, wf->nAvgBytesPerSec);
    EXPECT_EQ(4, wf->nBlockAlign);
    EXPECT_EQ(16, wf->wBitsPerSample);
    EXPECT_EQ(0, wf->cbSize);
    for (ULONG i = 18; i < 40; i++)
        EXPECT_EQ(0, mt.pbFormat[i]) << i;
    CoTaskMemFree(mt.pbFormat);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, gout->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* got[2] = {};
    ULONG n = 0;
    EXPECT_EQ(S_FALSE, types->Next(2, got, &n));
    EXPECT_EQ(1u, n);
    for (ULONG i = 0; i < n; i++) {
        CoTaskMemFree(got[i]->pbFormat);
        CoTaskMemFree(got[i]);
    }
}

namespace
{

std::string ControlText(HWND dialog, int id)
{
    char text[256] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

class AudioEncPage : public AudioEncFilter
{
  protected:
    void SetUp() override
    {
        AudioEncFilter::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AudioEnc, nullptr, CLSCTX_INPROC_SERVER, IID_IQLAudio,
                                         enc_.OutVoid()));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AudioEncPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         page_.OutVoid()));
        parent_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override
    {
        page_.Reset();
        enc_.Reset();
        DestroyWindow(parent_);
    }
    ComPtr<IQLAudio> enc_;
    ComPtr<IPropertyPage> page_;
    HWND parent_ = nullptr;
};

} // namespace

// The page shows the filter's values; Apply takes the bit rate's leading digits (224 when that is not an
// available bit rate) and the selected frequency, stores them (HKCU bit rate, HKLM frequency code) and hands
// them to the filter.
TEST_F(AudioEncPage, ShowsStoresAndAppliesTheSettings)
{
    enc_->SetBitrate(192);
    enc_->SetSampleFreq(48000);
    TestPageSite site;
    ASSERT_EQ(S_OK, page_->SetPageSite(&site));
    PROPPAGEINFO info;
    ASSERT_EQ(S_OK, page_->GetPageInfo(&info));
    EXPECT_EQ("Audio Bitrate", NarrowText(info.pszTitle));
    CoTaskMemFree(info.pszTitle);
    IUnknown* objects[1] = {enc_.Get()};
    ASSERT_EQ(S_OK, page_->SetObjects(1, objects));
    RECT r = {0, 0, 480, 300};
    ASSERT_EQ(S_OK, page_->Activate(parent_, &r, FALSE));
    HWND dialog = FindWindowExA(parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("192", ControlText(dialog, 1014));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(dialog, 1008));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(dialog, 1009));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(dialog, 1015));
    EXPECT_NE(nullptr, FindWindowExA(dialog, nullptr, "Static", "Version 2.41"));

    const struct {
        const char* text;
        int button;
        long kbps;
        long hz;
        DWORD code;
    } edits[] = {{"320kbit", 1015, 320, 32000, 2},
                 {"100", 1008, 224, 44100, 0},
                 {"", 1009, 224, 48000, 1},
                 {"64", 0, 64, 48000, 1}};
    for (const auto& e : edits) {
        SetDlgItemTextA(dialog, 1014, e.text);
        for (int id : {1008, 1009, 1015})
            CheckDlgButton(dialog, id, id == e.button ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(S_OK, page_->IsPageDirty()) << e.text;
        ASSERT_EQ(S_OK, page_->Apply());
        long v = 0;
        enc_->GetBitrate(&v);
        EXPECT_EQ(e.kbps, v) << e.text;
        enc_->GetSampleFreq(&v);
        EXPECT_EQ(e.hz, v) << e.text;
        EXPECT_EQ((DWORD)e.kbps,
                  RegSettings(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY).GetDword(AUDIOENC_BITRATE_VALUE, 0))
            << e.text;
        EXPECT_EQ(e.code,
                  RegSettings(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY).GetDword(AUDIOENC_FREQ_VALUE, 99))
            << e.text;
    }
    EXPECT_GE(site.dirtyCalls, 1);
    ASSERT_EQ(S_OK, page_->Deactivate());
    EXPECT_EQ(S_OK, page_->SetObjects(0, nullptr));
    EXPECT_EQ(S_OK, page_->SetPageSite(nullptr));
}
