#include "devtest.h"
#include "testsupport.h"

#include <dvdmedia.h>
#include <math.h>
#include <process.h>
#include <string.h>

using namespace testsupport;

namespace
{

const LONGLONG kFrame = 333333; // NTSC frame interval, 100-ns units

struct MediaType : AM_MEDIA_TYPE {
    MediaType() { memset(this, 0, sizeof(AM_MEDIA_TYPE)); }
    ~MediaType() { Clear(); }
    void Clear()
    {
        if (pbFormat)
            CoTaskMemFree(pbFormat);
        pbFormat = nullptr;
        cbFormat = 0;
    }
    const BITMAPINFOHEADER& Bmi() const
    {
        if (IsEqualGUID(formattype, FORMAT_VideoInfo))
            return ((const VIDEOINFOHEADER*)pbFormat)->bmiHeader;
        return ((const VIDEOINFOHEADER2*)pbFormat)->bmiHeader;
    }
    LONGLONG Interval() const
    {
        if (IsEqualGUID(formattype, FORMAT_VideoInfo))
            return ((const VIDEOINFOHEADER*)pbFormat)->AvgTimePerFrame;
        return ((const VIDEOINFOHEADER2*)pbFormat)->AvgTimePerFrame;
    }
};

const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

class StreamTest : public DeviceTest
{
  protected:
    // The index-th type of the pin, with its subtype checked.
    void TypeOf(LONG pin, LONG index, const GUID& subtype, MediaType* type)
    {
        ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, pin, index, type));
        ASSERT_TRUE(IsEqualGUID(subtype, type->subtype));
    }
    IQlStream* Open(LONG pin, const AM_MEDIA_TYPE* type)
    {
        IQlStream* s = nullptr;
        EXPECT_EQ(S_OK, device->StreamOpen(pin, type, &s));
        return s;
    }
    void Run(IQlStream* s)
    {
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_ACQUIRE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_PAUSE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_RUN));
    }
    // Pixel (x, y from the top) of a bottom-up RGB24 frame as 0xRRGGBB.
    static DWORD Pixel(const std::vector<BYTE>& frame, int width, int height, int x, int y)
    {
        int stride = (width * 3 + 3) & ~3;
        const BYTE* p = frame.data() + (height - 1 - y) * stride + x * 3;
        return (p[2] << 16) | (p[1] << 8) | p[0];
    }
};

TEST_F(StreamTest, PreviewOffersTheDriversFormatsAtTheRegistrySize)
{
    Start();
    static const GUID kOrder[] = {
        {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // UYVY
        {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB555
        kRgb24,
        {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB565
        {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, // RGB32
        {0x50313459, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // Y41P
        {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, // YUY2
    };
    for (LONG i = 0; i < 7; i++) {
        MediaType t;
        TypeOf(3, i, kOrder[i], &t);
        EXPECT_EQ(320, t.Bmi().biWidth);
        EXPECT_EQ(240, t.Bmi().biHeight);
        EXPECT_EQ(kFrame, t.Interval());
        EXPECT_EQ(S_OK, device->PinCheckMediaType(QL_FILTER_CAPTURE, 3, &t));
    }
    MediaType rgb;
    TypeOf(3, 2, kRgb24, &rgb);
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, rgb.formattype));
    EXPECT_EQ(230400u, rgb.Bmi().biSizeImage);
    EXPECT_EQ(230400u, rgb.lSampleSize);
    MediaType past;
    EXPECT_EQ(S_FALSE, device->PinMediaType(QL_FILTER_CAPTURE, 3, 7, &past));
    // The registry's size for the 525-line standard.
    registry->Write("NTSC_ResX", 640);
    registry->Write("NTSC_ResY", 480);
    MediaType big;
    TypeOf(3, 2, kRgb24, &big);
    EXPECT_EQ(640, big.Bmi().biWidth);
    EXPECT_EQ(921600u, big.Bmi().biSizeImage);
    registry->Write("NTSC_ResX", 100000); // kept to what the hardware can scale to
    MediaType clamped;
    TypeOf(3, 2, kRgb24, &clamped);
    EXPECT_EQ(720, clamped.Bmi().biWidth);
}

TEST_F(StreamTest, CaptureOffersMpeg2FirstAndTheAudioPinPcm)
{
    Start();
    MediaType mpeg;
    TypeOf(1, 0, kMpeg2, &mpeg);
    EXPECT_EQ(154u, mpeg.cbFormat);
    const MPEG2VIDEOINFO* m = (const MPEG2VIDEOINFO*)mpeg.pbFormat;
    EXPECT_EQ(22u, m->cbSequenceHeader);
    EXPECT_EQ(0xB3, ((const BYTE*)m->dwSequenceHeader)[3]);
    EXPECT_EQ(720, m->hdr.bmiHeader.biWidth);
    MediaType last;
    EXPECT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 1, 7, &last));
    EXPECT_EQ(S_FALSE, device->PinMediaType(QL_FILTER_CAPTURE, 1, 8, &last));
    // MPEG-2 from the capture pin is the encoder chip's stream (test_encoder.cpp).
    IQlStream* s = nullptr;
    EXPECT_EQ(S_OK, device->StreamOpen(1, &mpeg, &s));
    ASSERT_NE(nullptr, s);
    s->Release();

    MediaType pcm;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &pcm));
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)pcm.pbFormat;
    EXPECT_EQ(WAVE_FORMAT_PCM, wf->wFormatTag);
    EXPECT_EQ(2, wf->nChannels);
    EXPECT_EQ(16, wf->wBitsPerSample);
    EXPECT_EQ(44100u, wf->nSamplesPerSec);
    registry->Write("Audio SampleFreq", 2);
    MediaType pcm32;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &pcm32));
    EXPECT_EQ(32000u, ((const WAVEFORMATEX*)pcm32.pbFormat)->nSamplesPerSec);
    EXPECT_EQ(128000u, ((const WAVEFORMATEX*)pcm32.pbFormat)->nAvgBytesPerSec);
    MediaType none;
    EXPECT_EQ(S_FALSE, device->PinMediaType(QL_FILTER_CAPTURE, 2, 0, &none)); // VBI: not offered
    MediaType analog;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CROSSBAR, 4, 0, &analog));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_AnalogVideo, analog.majortype));
    EXPECT_EQ(S_OK, device->PinCheckMediaType(QL_FILTER_CAPTURE, 0, &analog));
}

TEST_F(StreamTest, ProposedFormatsOutsideTheInputAreRefused)
{
    Start();
    struct {
        const char* what;
        LONG width, height;
        LONGLONG interval;
        WORD bits;
        HRESULT expected;
    } cases[] = {
        {"as offered", 320, 240, kFrame, 24, S_OK},
        {"top-down 720 x 480 at 15 fps", 720, -480, 2 * kFrame, 24, S_OK},
        {"60 frames a second", 320, 240, 166666, 24, S_FALSE},
        {"576 lines from an NTSC input", 720, -576, kFrame, 24, S_FALSE},
        {"wider than the scaler", 100000, 240, kFrame, 24, S_FALSE},
        {"no lines", 320, 0, kFrame, 24, S_FALSE},
        {"bits of another subtype", 320, 240, kFrame, 32, S_FALSE},
        {"a frame a minute", 320, 240, 600000000, 24, S_FALSE},
    };
    for (auto& c : cases) {
        MediaType t;
        TypeOf(3, 2, kRgb24, &t);
        VIDEOINFOHEADER* v = (VIDEOINFOHEADER*)t.pbFormat;
        v->bmiHeader.biWidth = c.width;
        v->bmiHeader.biHeight = c.height;
        v->bmiHeader.biBitCount = c.bits;
        v->AvgTimePerFrame = c.interval;
        EXPECT_EQ(c.expected, device->PinCheckMediaType(QL_FILTER_CAPTURE, 3, &t)) << c.what;
    }
    MediaType t;
    TypeOf(3, 2, kRgb24, &t);
    t.formattype = FORMAT_VideoInfo2; // RGB24 is offered with a VIDEOINFOHEADER only
    EXPECT_EQ(S_FALSE, device->PinCheckMediaType(QL_FILTER_CAPTURE, 3, &t));
    t.cbFormat = 10;
    t.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(S_FALSE, device->PinCheckMediaType(QL_FILTER_CAPTURE, 3, &t));
    t.cbFormat = sizeof(VIDEOINFOHEADER);
    IQlStream* s = nullptr;
    ((VIDEOINFOHEADER*)t.pbFormat)->AvgTimePerFrame = 1;
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, device->StreamOpen(3, &t, &s));
}

TEST_F(StreamTest, PreviewFramesArriveOnScheduleWithTheirTimes)
{
    Start();
    MediaType t;
    TypeOf(3, 2, kRgb24, &t);
    IQlStream* s = Open(3, &t);
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> frame(230400);
    QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
    clock.Set(5000000);
    Run(s);
    for (int n = 0; n < 5; n++) {
        ASSERT_EQ(S_OK, s->Read(&sample, 1000));
        EXPECT_EQ(230400, sample.used);
        EXPECT_EQ(n * kFrame, sample.start);
        EXPECT_EQ((n + 1) * kFrame, sample.stop);
        // Frame n is there at the run's start plus n frames; the clock moved just that far.
        EXPECT_EQ(5000000 + n * kFrame, clock.Now());
        DWORD expected = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                         KSSTREAM_HEADER_OPTIONSF_DURATIONVALID |
                         (n == 0 ? KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY : 0);
        EXPECT_EQ(expected, sample.flags);
    }
    // The composite input's colour bars: yellow in the second seventh, blue in the last, halfway down.
    EXPECT_EQ(0xBFBF00u, Pixel(frame, 320, 240, 320 * 3 / 14, 120));
    EXPECT_EQ(0x0000BFu, Pixel(frame, 320, 240, 320 * 13 / 14, 120));
    // The frame marker of frame 4 at x 16 in the bottom eighth.
    EXPECT_EQ(0xFFFFFFu, Pixel(frame, 320, 240, 16, 235));
    EXPECT_EQ(5u, card->StreamCounters().videoFrames);
    s->SetState(KSSTATE_STOP);
    EXPECT_EQ(S_FALSE, s->Read(&sample, 1000));
    s->Release();
}

TEST_F(StreamTest, EveryPreviewFormatPacksTheSamePicture)
{
    // The composite input's first bar, 75 % white: R = G = B = 191, Y 180 and neutral chroma in studio range.
    struct {
        const char* what;
        LONG stride;
        bool bottomUp;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"UYVY", 640, false, {0x80, 0xB4, 0x80, 0xB4}},
        {"RGB555", 640, true, {0xF7, 0x5E}},
        {"RGB24", 960, true, {0xBF, 0xBF, 0xBF}},
        {"RGB565", 640, true, {0xF7, 0xBD}},
        {"RGB32", 1280, true, {0xBF, 0xBF, 0xBF, 0x00}},
        {"Y41P", 480, false, {0x80, 0xB4, 0x80, 0xB4, 0x80, 0xB4, 0x80, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4}},
        {"YUY2", 640, false, {0xB4, 0x80, 0xB4, 0x80}},
    };
    Start();
    for (LONG i = 0; i < 7; i++) {
        MediaType t;
        ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 3, i, &t));
        ASSERT_EQ((ULONG)(cases[i].stride * 240), t.lSampleSize) << cases[i].what;
        IQlStream* s = Open(3, &t);
        ASSERT_NE(nullptr, s);
        std::vector<BYTE> frame(t.lSampleSize);
        QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
        Run(s);
        ASSERT_EQ(S_OK, s->Read(&sample, 1000)) << cases[i].what;
        size_t row = cases[i].bottomUp ? 239 - 120 : 120;
        std::vector<BYTE> got(frame.begin() + row * cases[i].stride,
                              frame.begin() + row * cases[i].stride + cases[i].bytes.size());
        EXPECT_EQ(cases[i].bytes, got) << cases[i].what;
        s->Release();
    }
}

TEST_F(StreamTest, FramesShowTheTunedStationAndTheDecodersControls)
{
    Start();
    ASSERT_EQ(S_OK, Route(0, 0));
    ASSERT_EQ(S_OK, Tune(77250000)); // channel 5: solid blue, one step off but within the loop's reach
    MediaType t;
    TypeOf(3, 2, kRgb24, &t);
    IQlStream* s = Open(3, &t);
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> frame(230400);
    QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
    Run(s);
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    EXPECT_EQ(0x0000FFu, Pixel(frame, 320, 240, 160, 120));
    // Brightness up through the proc amp: the decoder's register and the picture follow.
    KSPROPERTY_VIDEOPROCAMP_S amp;
    memset(&amp, 0, sizeof(amp));
    amp.Value = 128 + 40;
    ASSERT_EQ(S_OK, Set(kSetProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, &amp));
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    DWORD bright = Pixel(frame, 320, 240, 160, 120);
    EXPECT_EQ(40u, bright >> 16); // red raised by the offset
    EXPECT_EQ(255u, bright & 0xFF);
    // No carrier: snow that changes from frame to frame.
    ASSERT_EQ(S_OK, Tune(67250000));
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    std::vector<BYTE> first = frame;
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    EXPECT_NE(first, frame);
    DWORD p = Pixel(frame, 320, 240, 100, 100);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF); // grey
    s->Release();
}

TEST_F(StreamTest, ALateReaderLosesTheOldestFrames)
{
    clock.SetAutoAdvance(false);
    Start();
    MediaType t;
    TypeOf(3, 2, kRgb24, &t);
    IQlStream* s = Open(3, &t);
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> frame(230400);
    QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
    Run(s);
    ASSERT_EQ(S_OK, s->Read(&sample, 0)); // frame 0 is due at once
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), s->Read(&sample, 0));
    clock.Advance(10 * kFrame);
    ASSERT_EQ(S_OK, s->Read(&sample, 0));
    EXPECT_EQ(8 * kFrame, sample.start); // frames 1 to 7 are gone, two are still held
    EXPECT_TRUE(sample.flags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
    EXPECT_EQ(7u, card->StreamCounters().videoDropped);
    ASSERT_EQ(S_OK, s->Read(&sample, 0));
    EXPECT_EQ(9 * kFrame, sample.start);
    EXPECT_FALSE(sample.flags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
    // Pause and run again: the numbering goes on from where it stopped.
    ASSERT_EQ(S_OK, s->SetState(KSSTATE_PAUSE));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), s->Read(&sample, 0));
    clock.Advance(100 * kFrame);
    ASSERT_EQ(S_OK, s->SetState(KSSTATE_RUN));
    ASSERT_EQ(S_OK, s->Read(&sample, 0));
    EXPECT_EQ(10 * kFrame, sample.start);
    s->Release();
}

// Rising zero crossings of one channel of 16-bit stereo frames.
int RisingCrossings(const short* pcm, int frames, int channel)
{
    int n = 0;
    for (int i = 1; i < frames; i++)
        n += pcm[(i - 1) * 2 + channel] < 0 && pcm[i * 2 + channel] >= 0;
    return n;
}

TEST_F(StreamTest, AudioBlocksCarryTheStationsTone)
{
    Start();
    ASSERT_EQ(S_OK, Route(0, 0));
    ASSERT_EQ(S_OK, Tune(55250000)); // channel 2: 1000 Hz, stereo
    MediaType t;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &t));
    IQlStream* s = Open(4, &t);
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> block(44100);
    QL_SAMPLE sample = {block.data(), (LONG)block.size(), 0, 0, 0, 0};
    Run(s);
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    EXPECT_EQ(44100, sample.used);
    EXPECT_EQ(0, sample.start);
    EXPECT_EQ(2500000, sample.stop); // a quarter of a second at 176,400 bytes a second
    EXPECT_EQ(2500000, clock.Now()); // there once its last sample is in
    // 1000 Hz left, 1500 Hz right over 0.25 s.
    const short* pcm = (const short*)block.data();
    EXPECT_NEAR(250, RisingCrossings(pcm, 11025, 0), 1);
    EXPECT_NEAR(375, RisingCrossings(pcm, 11025, 1), 1);
    // The PT2313's +11.25 dB for the tuner input on a -12 dBFS tone.
    int peak = 0;
    for (int i = 0; i < 22050; i++)
        peak = abs(pcm[i]) > peak ? abs(pcm[i]) : peak;
    EXPECT_NEAR(32767 * 0.25 * 3.65, peak, 400);
    // The next block goes on with the sine: a block holds 250 whole periods of the left tone, so its first
    // sample is at phase 0 again, and the right tone's 375 periods likewise.
    ASSERT_EQ(S_OK, s->Read(&sample, 1000));
    EXPECT_EQ(2500000, sample.start);
    EXPECT_LE(abs(pcm[0]), 1);
    EXPECT_LE(abs(pcm[1]), 1);
    EXPECT_GT(pcm[2], 3000); // and rising
    EXPECT_EQ(2u, card->StreamCounters().audioBlocks);
    // Too small a buffer.
    QL_SAMPLE small = {block.data(), 1000, 0, 0, 0, 0};
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), s->Read(&small, 0));
    s->Release();
}

// The sound mode can be heard on the right channel: a fifth above the station's tone in stereo, a major third
// above for a second language, the station's own tone in mono.
TEST_F(StreamTest, AudioToneOfEachSoundMode)
{
    Start();
    ASSERT_EQ(S_OK, Route(0, 0));
    MediaType t;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &t));
    const struct {
        const char* mode;
        ULONG hz;
        int leftHz, rightHz;
    } cases[] = {
        {"stereo, channel 2", 55250000, 1000, 1500},
        {"second language, channel 7", 175250000, 880, 1100},
        {"mono, channel 3", 61250000, 440, 440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(S_OK, Tune(c.hz));
        IQlStream* s = Open(4, &t);
        ASSERT_NE(nullptr, s);
        std::vector<BYTE> block(44100);
        QL_SAMPLE sample = {block.data(), (LONG)block.size(), 0, 0, 0, 0};
        Run(s);
        EXPECT_EQ(S_OK, s->Read(&sample, 1000));
        s->Release();
        // A quarter of a second.
        const short* pcm = (const short*)block.data();
        EXPECT_NEAR(c.leftHz / 4, RisingCrossings(pcm, 11025, 0), 1);
        EXPECT_NEAR(c.rightHz / 4, RisingCrossings(pcm, 11025, 1), 1);
    }
}

TEST_F(StreamTest, AudioTimesAt48kHz)
{
    Start();
    MediaType t;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &t));
    WAVEFORMATEX* wf = (WAVEFORMATEX*)t.pbFormat;
    wf->nSamplesPerSec = 48000;
    wf->nAvgBytesPerSec = 192000;
    IQlStream* s = Open(4, &t);
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> block(44100);
    QL_SAMPLE sample = {block.data(), (LONG)block.size(), 0, 0, 0, 0};
    Run(s);
    for (int n = 0; n < 3; n++) {
        ASSERT_EQ(S_OK, s->Read(&sample, 1000));
        EXPECT_EQ(n * 44100LL * 10000000 / 192000, sample.start);
        EXPECT_EQ((n + 1) * 44100LL * 10000000 / 192000, sample.stop);
    }
    s->Release();
    wf->wBitsPerSample = 24;
    wf->nBlockAlign = 6;
    wf->nAvgBytesPerSec = 288000;
    EXPECT_EQ(S_FALSE, device->PinCheckMediaType(QL_FILTER_CAPTURE, 4, &t));
}

struct CANCELLER {
    IQlStream* stream;
    volatile LONG readDone;
};

// Cancels every 50 ms until the reader has come back, so it does not matter which thread runs first.
unsigned __stdcall CancelUntilDone(void* arg)
{
    CANCELLER* c = (CANCELLER*)arg;
    while (!c->readDone) {
        Sleep(50);
        c->stream->Cancel();
    }
    return 0;
}

TEST_F(StreamTest, CancelAndStopWakeAWaitingReader)
{
    Start();
    MediaType t;
    TypeOf(3, 2, kRgb24, &t);
    IQlStream* s = Open(3, &t);
    ASSERT_NE(nullptr, s);
    IQlStream* second = nullptr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BUSY), device->StreamOpen(3, &t, &second));
    std::vector<BYTE> frame(230400);
    QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
    ASSERT_EQ(S_OK, s->SetState(KSSTATE_PAUSE));
    // Paused, nothing comes; a Cancel from another thread ends the wait.
    CANCELLER canceller = {s, 0};
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, CancelUntilDone, &canceller, 0, nullptr);
    EXPECT_EQ(S_FALSE, s->Read(&sample, 60000));
    InterlockedExchange(&canceller.readDone, 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), s->Read(&sample, 50));
    s->Release();
    // The pin is free again once its stream is gone.
    s = Open(3, &t);
    ASSERT_NE(nullptr, s);
    s->Release();
}

TEST(CardRealTime, FramesAreNotHandedOutBeforeTheirTime)
{
    QuarLonValues registry;
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    CardModel* card = nullptr;
    ASSERT_EQ(S_OK, CardModel::Create(scenario, CardRealClock(), &card));
    IQlDevice* device = nullptr;
    ASSERT_EQ(S_OK, CardDeviceCreateOn(card, &device));
    MediaType t;
    ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, 3, 2, &t));
    IQlStream* s = nullptr;
    ASSERT_EQ(S_OK, device->StreamOpen(3, &t, &s));
    std::vector<BYTE> frame(230400);
    QL_SAMPLE sample = {frame.data(), (LONG)frame.size(), 0, 0, 0, 0};
    s->SetState(KSSTATE_PAUSE);
    LONGLONG start = CardRealClock()->Now();
    s->SetState(KSSTATE_RUN);
    for (int n = 0; n < 4; n++) {
        ASSERT_EQ(S_OK, s->Read(&sample, 5000));
        // However the reader is scheduled, frame n never comes before its time and carries its own.
        EXPECT_GE(CardRealClock()->Now() - start, n * kFrame);
        EXPECT_EQ(n * kFrame, sample.start);
    }
    s->Release();
    device->Release();
    card->Release();
}

TEST(CardDefaultDevice, TheProcessCardComesFromTheWindowsFolderScenario)
{
    QuarLonValues registry;
    ScopedFile file(WinDirFile("QLCARD.INI"));
    WriteFileBytes(file.path(), "[Card]\r\nRemoteI2C=0x34\r\nBusLog=QLCARDT.LOG\r\n"
                                "[Station1]\r\nFrequency=61.25\r\nName=Only\r\n");
    ScopedFile log(WinDirFile("QLCARDT.LOG"));
    QlDeviceRegisterDefault(CardDeviceCreate);
    IQlDevice* device = nullptr;
    ASSERT_EQ(S_OK, QlDeviceOpen(&device));
    CardModel* card = nullptr;
    ASSERT_EQ(S_OK, CardModelOpen(&card));
    EXPECT_EQ(1u, card->Scenario().stations.size());
    EXPECT_TRUE(card->Fitted(0x34));
    EXPECT_FALSE(card->Fitted(0x30));
    // The device started the card on it; the bus log file has every transfer as a line.
    std::vector<std::string> lines = ReadLines(log.path());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::string::npos, lines[0].find(" A8 W 2C R 00 ok"));
    EXPECT_EQ(card->Bus().LogTotal(), lines.size());
    // Another open gives the same card.
    IQlDevice* again = nullptr;
    ASSERT_EQ(S_OK, QlDeviceOpen(&again));
    EXPECT_EQ(device, again);
    again->Release();
    device->Release();
    card->Release();
    QlDeviceRegisterDefault(nullptr);
}

} // namespace
