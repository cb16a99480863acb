// The driver device: encdriver in kshost on the bridge model of a test's card, seen through the face's seam.
// Its pins are held against the direct device's (the face's other device), its media types against the
// driver's ranges, its properties against the chips on the card's bus; its streams give pictures and sound
// on the card's clock. Every case ends with kshost's account: no verifier stop, no leaked pool tag.
#include "card/carddevice.h"
#include "card/cardmodel.h"
#include "kshost/ksqldevice.h"

#include <windows.h>

#include <dshow.h>
#include <dvdmedia.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

struct MediaType : AM_MEDIA_TYPE {
    MediaType() { memset(this, 0, sizeof(AM_MEDIA_TYPE)); }
    ~MediaType()
    {
        if (pbFormat)
            CoTaskMemFree(pbFormat);
    }
    const BITMAPINFOHEADER* Bmi() const
    {
        if (IsEqualGUID(formattype, FORMAT_VideoInfo) && cbFormat >= sizeof(VIDEOINFOHEADER))
            return &((const VIDEOINFOHEADER*)pbFormat)->bmiHeader;
        if (IsEqualGUID(formattype, FORMAT_VideoInfo2) && cbFormat >= sizeof(VIDEOINFOHEADER2))
            return &((const VIDEOINFOHEADER2*)pbFormat)->bmiHeader;
        return nullptr;
    }
};

std::string Narrow(const WCHAR* text)
{
    char out[128];
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof(out), nullptr, nullptr);
    return out;
}

const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

class DriverDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CARD_SCENARIO scenario;
        ScenarioBuiltIn(&scenario);
        ASSERT_EQ(S_OK, CardModel::Create(scenario, CardRealClock(), &card_));
        ASSERT_EQ(S_OK, KsDriverDeviceCreateOn(card_, nullptr, &device_));
    }

    void TearDown() override
    {
        if (device_) {
            EXPECT_EQ(0u, device_->Release());
        }
        device_ = nullptr;
        if (card_)
            card_->Release();
        char report[256] = "";
        KsDriverDeviceLastReport(report, sizeof(report));
        EXPECT_NE(nullptr, strstr(report, " 0 verifier stop")) << report;
        EXPECT_NE(nullptr, strstr(report, "no leaked tag")) << report;
    }

    IQlStream* Open(LONG pin, const AM_MEDIA_TYPE* type)
    {
        IQlStream* stream = nullptr;
        EXPECT_EQ(S_OK, device_->StreamOpen(pin, type, &stream));
        return stream;
    }

    static void Run(IQlStream* stream)
    {
        ASSERT_EQ(S_OK, stream->SetState(KSSTATE_ACQUIRE));
        ASSERT_EQ(S_OK, stream->SetState(KSSTATE_PAUSE));
        ASSERT_EQ(S_OK, stream->SetState(KSSTATE_RUN));
    }

    CardModel* card_ = nullptr;
    IQlDevice* device_ = nullptr;
};

// The pins of all four filters: names, directions, categories, mediums and streams as the direct device
// gives them, the capture filter's in the driver's stream order.
TEST_F(DriverDeviceTest, PinsAreTheDirectDevicesInStreamOrder)
{
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    CardModel* other = nullptr;
    ASSERT_EQ(S_OK, CardModel::Create(scenario, CardRealClock(), &other));
    IQlDevice* direct = nullptr;
    ASSERT_EQ(S_OK, CardDeviceCreateOn(other, &direct));
    // The driver's audio capture stream has a category of its own where the direct device gave the capture's.
    std::string categoryDiffers;
    for (int f = 0; f < QL_FILTER_COUNT; ++f) {
        QL_FILTER filter = (QL_FILTER)f;
        ASSERT_EQ(direct->PinCount(filter), device_->PinCount(filter)) << "filter " << f;
        for (LONG p = 0; p < direct->PinCount(filter); ++p) {
            QL_PIN_INFO want = {}, got = {};
            ASSERT_EQ(S_OK, direct->PinInfo(filter, p, &want));
            ASSERT_EQ(S_OK, device_->PinInfo(filter, p, &got));
            SCOPED_TRACE("filter " + std::to_string(f) + " pin " + Narrow(want.name));
            EXPECT_EQ(Narrow(want.name), Narrow(got.name));
            EXPECT_EQ(want.direction, got.direction);
            EXPECT_EQ(want.stream, got.stream);
            EXPECT_TRUE(IsEqualGUID(want.medium.Set, got.medium.Set));
            if (!IsEqualGUID(want.category, got.category))
                categoryDiffers += Narrow(want.name) + ";";
        }
    }
    EXPECT_EQ("Audio Out;", categoryDiffers);
    // What the teardown of the recording graph relies on.
    QL_PIN_INFO info = {};
    ASSERT_EQ(S_OK, device_->PinInfo(QL_FILTER_CAPTURE, 1, &info));
    EXPECT_EQ("Capture", Narrow(info.name));
    ASSERT_EQ(S_OK, device_->PinInfo(QL_FILTER_CAPTURE, 4, &info));
    EXPECT_EQ("Audio Out", Narrow(info.name));
    EXPECT_EQ(E_INVALIDARG, device_->PinInfo(QL_FILTER_CAPTURE, 8, &info));
    direct->Release();
    other->Release();
}

// Every type a pin offers is one it accepts; the capture pin offers MPEG-2 first, the preview pin
// uncompressed video at 320 x 240 first; sizes past the ranges are refused.
TEST_F(DriverDeviceTest, MediaTypesComeFromTheRangesAndAreAccepted)
{
    for (LONG pin = 0; pin < device_->PinCount(QL_FILTER_CAPTURE); ++pin) {
        for (LONG i = 0;; ++i) {
            MediaType type;
            HRESULT hr = device_->PinMediaType(QL_FILTER_CAPTURE, pin, i, &type);
            if (hr == S_FALSE)
                break;
            ASSERT_EQ(S_OK, hr) << "pin " << pin << " type " << i;
            EXPECT_EQ(S_OK, device_->PinCheckMediaType(QL_FILTER_CAPTURE, pin, &type)) << "pin " << pin << " type " << i;
            ASSERT_LT(i, 20);
        }
    }
    MediaType capture;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 1, 0, &capture));
    EXPECT_TRUE(IsEqualGUID(kMpeg2, capture.subtype));
    MediaType preview;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 3, 0, &preview));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, preview.majortype));
    ASSERT_NE(nullptr, preview.Bmi());
    EXPECT_EQ(320, preview.Bmi()->biWidth);
    EXPECT_EQ(240, abs(preview.Bmi()->biHeight));
    ((BITMAPINFOHEADER*)preview.Bmi())->biWidth = 1440;
    EXPECT_NE(S_OK, device_->PinCheckMediaType(QL_FILTER_CAPTURE, 3, &preview));
    MediaType audio;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &audio));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, audio.majortype));
    MediaType analog;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CROSSBAR, 0, 0, &analog));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_AnalogVideo, analog.majortype));
    EXPECT_EQ(S_FALSE, device_->PinMediaType(QL_FILTER_CROSSBAR, 0, 1, &analog));
}

// Property requests reach the driver: a tuned frequency lands in the tuner chip's divider, the peripheral
// set's I2C record reads the decoder's version register, and an unknown set is not found.
TEST_F(DriverDeviceTest, PropertiesGoToTheDriver)
{
    KSPROPERTY_TUNER_FREQUENCY_S tune = {};
    tune.Property.Set = PROPSETID_TUNER;
    tune.Property.Id = KSPROPERTY_TUNER_FREQUENCY;
    tune.Property.Flags = KSPROPERTY_TYPE_SET;
    tune.Frequency = 61250000;
    ULONG returned = 0;
    EXPECT_EQ(S_OK, device_->KsProperty(QL_FILTER_TVTUNER, &tune.Property, sizeof(tune), &tune, sizeof(tune),
                                        &returned));
    // (61.25 + 45.75) MHz in 62.5 kHz steps.
    EXPECT_EQ(1712, card_->Tuner().Divider());

    KSPROPERTY_VIDEOPROCAMP_S amp = {};
    amp.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    amp.Property.Id = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
    amp.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_EQ(S_OK, device_->KsProperty(QL_FILTER_CAPTURE, &amp.Property, sizeof(amp), &amp, sizeof(amp),
                                        &returned));
    EXPECT_EQ(sizeof(amp), returned);

    KSPROPERTY unknown = {};
    unknown.Set = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    unknown.Flags = KSPROPERTY_TYPE_GET;
    BYTE data[16];
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              device_->KsProperty(QL_FILTER_CAPTURE, &unknown, sizeof(unknown), data, sizeof(data), &returned));
}

// The preview pin gives pictures on the card's clock, one frame period apart, with the picture's bytes; a
// stop ends reading; a second open of an open pin is refused.
TEST_F(DriverDeviceTest, PreviewGivesTimedFramesUntilStopped)
{
    MediaType type;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 3, 0, &type));
    IQlStream* stream = Open(3, &type);
    ASSERT_NE(nullptr, stream);
    IQlStream* again = nullptr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BUSY), device_->StreamOpen(3, &type, &again));
    Run(stream);
    std::vector<BYTE> buffer(type.lSampleSize ? type.lSampleSize : 720 * 480 * 4);
    std::vector<REFERENCE_TIME> starts;
    for (int i = 0; i < 4; ++i) {
        QL_SAMPLE sample = {buffer.data(), (LONG)buffer.size(), 0, 0, 0, 0};
        ASSERT_EQ(S_OK, stream->Read(&sample, 5000)) << "frame " << i;
        EXPECT_EQ((LONG)type.lSampleSize, sample.used);
        starts.push_back(sample.start);
    }
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GT(starts[i], starts[i - 1]);
    ASSERT_EQ(S_OK, stream->SetState(KSSTATE_STOP));
    QL_SAMPLE sample = {buffer.data(), (LONG)buffer.size(), 0, 0, 0, 0};
    EXPECT_EQ(S_FALSE, stream->Read(&sample, 100));
    stream->Release();
    ASSERT_EQ(S_OK, device_->StreamOpen(3, &type, &again)) << "the pin is free again once its stream went";
    again->Release();
}

// A reader waiting for a sample of a paused stream is woken by a cancel.
TEST_F(DriverDeviceTest, CancelWakesAWaitingRead)
{
    MediaType type;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 3, 0, &type));
    IQlStream* stream = Open(3, &type);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(S_OK, stream->SetState(KSSTATE_ACQUIRE));
    ASSERT_EQ(S_OK, stream->SetState(KSSTATE_PAUSE));
    std::vector<BYTE> buffer(type.lSampleSize);
    QL_SAMPLE sample = {buffer.data(), (LONG)buffer.size(), 0, 0, 0, 0};
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), stream->Read(&sample, 100)) << "no frame while paused";
    struct Canceller {
        static DWORD WINAPI Main(void* arg)
        {
            Sleep(50);
            ((IQlStream*)arg)->Cancel();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, Canceller::Main, stream, 0, nullptr);
    DWORD started = GetTickCount();
    EXPECT_EQ(S_FALSE, stream->Read(&sample, 10000));
    EXPECT_LT(GetTickCount() - started, 5000u);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_EQ(S_OK, stream->SetState(KSSTATE_STOP));
    stream->Release();
}

// "Audio Out" gives the card's sound beside the MPEG capture, in blocks of the format's sample size; the
// capture gives the encoder chip's MPEG-2 stream.
TEST_F(DriverDeviceTest, AudioOutGivesSoundBesideTheMpegCapture)
{
    MediaType mpegType, pcmType;
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 1, 0, &mpegType));
    ASSERT_EQ(S_OK, device_->PinMediaType(QL_FILTER_CAPTURE, 4, 0, &pcmType));
    IQlStream* mpeg = Open(1, &mpegType);
    ASSERT_NE(nullptr, mpeg);
    IQlStream* audio = Open(4, &pcmType);
    if (!audio)
        mpeg->Release();
    ASSERT_NE(nullptr, audio);
    Run(mpeg);
    Run(audio);
    std::vector<BYTE> block(mpegType.lSampleSize ? mpegType.lSampleSize : 65536);
    QL_SAMPLE sample = {block.data(), (LONG)block.size(), 0, 0, 0, 0};
    HRESULT hr = mpeg->Read(&sample, 10000);
    EXPECT_EQ(S_OK, hr);
    if (hr == S_OK) {
        ASSERT_GE(sample.used, 4);
        // A program or elementary stream begins with a start code.
        EXPECT_EQ(0, block[0]);
        EXPECT_EQ(0, block[1]);
        EXPECT_EQ(1, block[2]);
    }
    std::vector<BYTE> buffer(pcmType.lSampleSize ? pcmType.lSampleSize : 65536);
    sample = {buffer.data(), (LONG)buffer.size(), 0, 0, 0, 0};
    hr = audio->Read(&sample, 10000);
    EXPECT_EQ(S_OK, hr);
    if (hr == S_OK) {
        EXPECT_GT(sample.used, 0);
        bool sound = false;
        for (LONG i = 0; i < sample.used && !sound; ++i)
            sound = buffer[i] != 0;
        EXPECT_TRUE(sound) << "the built-in composite tone";
    }
    EXPECT_EQ(S_OK, audio->SetState(KSSTATE_STOP));
    EXPECT_EQ(S_OK, mpeg->SetState(KSSTATE_STOP));
    audio->Release();
    mpeg->Release();
}

// The environment chooses over the card's file, with only the two names; anything else leaves the file's.
TEST(DeviceChoice, EnvironmentOverTheCardsFile)
{
    CARD_SCENARIO scenario;
    ScenarioBuiltIn(&scenario);
    struct {
        CARD_DEVICE file;
        const char* environment;
        CARD_DEVICE chosen;
    } cases[] = {
        {CARD_DEVICE_DIRECT, nullptr, CARD_DEVICE_DIRECT}, {CARD_DEVICE_DRIVER, nullptr, CARD_DEVICE_DRIVER},
        {CARD_DEVICE_DIRECT, "driver", CARD_DEVICE_DRIVER}, {CARD_DEVICE_DRIVER, "DIRECT", CARD_DEVICE_DIRECT},
        {CARD_DEVICE_DRIVER, "kernel", CARD_DEVICE_DRIVER},
    };
    char saved[32] = "";
    bool had = GetEnvironmentVariableA("QLCARD_DEVICE", saved, sizeof(saved)) != 0;
    for (auto& c : cases) {
        scenario.device = c.file;
        CardModel* card = nullptr;
        ASSERT_EQ(S_OK, CardModel::Create(scenario, CardRealClock(), &card));
        SetEnvironmentVariableA("QLCARD_DEVICE", c.environment);
        EXPECT_EQ(c.chosen, CardDeviceChoice(card)) << (c.environment ? c.environment : "(none)");
        card->Release();
    }
    SetEnvironmentVariableA("QLCARD_DEVICE", had ? saved : nullptr);
}

} // namespace
