// The card's driver with its sound pins on the bridge model's audio DMA: the audio capture pin (stream 4) beside
// an MPEG capture (stream 1), and the audio render pin (stream 7), opened through kshost's stream class as the
// test moves the card's clock. The bridge model records the card's tone (SoundFill, as the direct device's
// "Audio Out" gives it) at the rate the decoder's audio clock selects, and plays what the render channel reads
// into the card's sound output, whose checksum the test compares with what it wrote.
#include "card/cardpicture.h"
#include "card/decchip.h"
#include "card/encchiphost.h"
#include "card/saa7146audio.h"
#include "card/saa7146rps.h"
#include "savedvalues.h"
#include "spcichantest.h"

#include <mmreg.h>
#include <ksmedia.h>

#include <memory>
#include <string>

namespace
{

const long kTimeout = 0x102;
const long kNotImplemented = (long)0xC0000002;
const long kBufferTooSmall = (long)0xC0000023;
const unsigned long kCapture = 1;
const unsigned long kAudioOut = 4;
const unsigned long kAudioRender = 7;
const unsigned long kFrame = 44100;
const unsigned long kHalf = 8192;
const LONGLONG kFramePeriod = 333667;
const char kSettingsKey[] = "Software\\Quar Lon";

struct MpegFormat {
    KSDATAFORMAT format;
    KS_MPEGVIDEOINFO2 info;
};

MpegFormat Mpeg2Format()
{
    MpegFormat f;
    memset(&f, 0, sizeof(f));
    f.format.FormatSize = sizeof(KSDATAFORMAT) + offsetof(KS_MPEGVIDEOINFO2, bSequenceHeader);
    f.format.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    f.format.SubFormat = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
    f.format.Specifier = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
    f.format.SampleSize = 30720;
    f.info.hdr.AvgTimePerFrame = 333333;
    f.info.hdr.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    f.info.hdr.bmiHeader.biWidth = 720;
    f.info.hdr.bmiHeader.biHeight = 480;
    return f;
}

KSDATAFORMAT_WAVEFORMATEX PcmFormat(DWORD rate)
{
    KSDATAFORMAT_WAVEFORMATEX f;
    memset(&f, 0, sizeof(f));
    f.DataFormat.FormatSize = sizeof(f);
    f.DataFormat.SampleSize = kFrame;
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    f.WaveFormatEx.wFormatTag = WAVE_FORMAT_PCM;
    f.WaveFormatEx.nChannels = 2;
    f.WaveFormatEx.nSamplesPerSec = rate;
    f.WaveFormatEx.nAvgBytesPerSec = rate * 4;
    f.WaveFormatEx.nBlockAlign = 4;
    f.WaveFormatEx.wBitsPerSample = 16;
    return f;
}

struct Request {
    KSSTREAM_HEADER header = {};
    std::vector<BYTE> data;
    KsClassRequest* request = nullptr;
};

class AudioPinTest : public SpciChannelTest
{
  protected:
    const char* DriverName() override { return "encdriver"; }
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        SpciChannelTest::Prepare(scenario, clock);
        KsHostSetClock(&hostClock_);
    }

    void SetUp() override
    {
        settings_.reset(new SavedValues(kSettingsKey, {"Audio SampleFreq", "AudioAutoSetup", "HdrFilePath"}));
        SpciChannelTest::SetUp();
        if (!bridge_)
            return;
        rps_.reset(new Saa7146Rps(*bridge_));
        chip_.reset(new EncoderChipHost(*bridge_, *debi_));
        audio_.reset(new Saa7146Audio(*bridge_));
    }

    void TearDown() override
    {
        for (KsClassStream* stream : streams_)
            KsClassCloseStream(stream);
        for (auto& request : requests_) {
            if (request->request) {
                EXPECT_NE(kTimeout, KsClassWait(request->request, 5000));
                KsClassRelease(request->request);
            }
        }
        if (chip_)
            chip_->Halt();
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
        if (audio_) {
            saa7146::AudioCounters counters = audio_->Counters();
            for (int i = 0; i < saa7146::kAudioChannels; ++i)
                EXPECT_EQ(0u, counters.faults[i]) << "audio DMA " << i + 1 << " outside the driver's buffers";
        }
        audio_.reset();
        chip_.reset();
        rps_.reset();
        requests_.clear();
        SpciChannelTest::TearDown();
        settings_.reset();
    }

    long Open(unsigned long number, const void* format, KsClassStream** stream)
    {
        long status = KsClassOpenStream(class_, number, format, 0, stream);
        if (status == kSuccess)
            streams_.push_back(*stream);
        return status;
    }

    long SetState(KsClassStream* stream, KSSTATE state)
    {
        KsClassCommand command = {};
        command.command = KS_SRB_SET_STREAM_STATE;
        command.value = state;
        return KsClassSend(class_, stream, &command, nullptr);
    }

    long GiveClock(KsClassStream* stream)
    {
        KsClassCommand command = {};
        command.command = KS_SRB_INDICATE_MASTER_CLOCK;
        command.clock = KsClassCreateClock(class_, 0);
        return KsClassSend(class_, stream, &command, nullptr);
    }

    // A read of extent bytes, or a write of the data.
    Request* Submit(KsClassStream* stream, bool read, unsigned long extent, const BYTE* data = nullptr)
    {
        requests_.emplace_back(new Request());
        Request* r = requests_.back().get();
        if (data)
            r->data.assign(data, data + extent);
        else
            r->data.assign(extent, 0xA5);
        r->header.Size = sizeof(KSSTREAM_HEADER);
        r->header.FrameExtent = extent;
        r->header.DataUsed = read ? 0 : extent;
        r->header.Data = r->data.data();
        KsClassCommand command = {};
        command.command = read ? KS_SRB_READ_DATA : KS_SRB_WRITE_DATA;
        command.data = &r->header;
        command.dataSize = sizeof(r->header);
        command.count = 1;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &command, &r->request));
        EXPECT_TRUE(KsClassWaitDelivered(r->request, 5000));
        KsHostWaitIdle(5000);
        return r;
    }

    bool Done(Request* r, KsClassCompletion* completion = nullptr)
    {
        KsClassCompletion record = {};
        bool done = KsClassGetCompletion(r->request, &record) != 0;
        if (completion)
            *completion = record;
        return done;
    }

    long Status(Request* r)
    {
        KsClassCompletion record = {};
        return KsClassGetCompletion(r->request, &record) ? record.status : kTimeout;
    }

    // Time passes in frame periods: the chip codes, the audio halves are done, the driver's handlers run.
    void RunPeriods(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock_.Advance(kFramePeriod);
            bridge_->Peek(saa7146::PSR);
            audio_->CatchUp();
            EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); }));
            EXPECT_TRUE(KsHostWaitIdle(5000));
        }
    }

    DWORD Rate(unsigned long stream)
    {
        KSDATARANGE_AUDIO caller = {};
        caller.DataRange.FormatSize = sizeof(caller);
        caller.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        caller.MaximumChannels = 2;
        KSDATAFORMAT_WAVEFORMATEX result = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDataIntersection(class_, stream, &caller, &result, sizeof(result), &returned));
        return result.WaveFormatEx.nSamplesPerSec;
    }

    KSALLOCATOR_FRAMING Framing(KsClassStream* stream)
    {
        KSPROPERTY property = {};
        property.Set = KSPROPSETID_Connection;
        property.Id = KSPROPERTY_CONNECTION_ALLOCATORFRAMING;
        property.Flags = KSPROPERTY_TYPE_GET;
        KSALLOCATOR_FRAMING framing = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess,
                  KsClassStreamProperty(stream, &property, sizeof(property), &framing, sizeof(framing), &returned));
        EXPECT_EQ(sizeof(framing), returned);
        return framing;
    }

    void ExpectFraming(KsClassStream* stream)
    {
        KSALLOCATOR_FRAMING framing = Framing(stream);
        EXPECT_EQ(0x80000003u, framing.RequirementsFlags);
        EXPECT_EQ(1u, framing.Frames);
        EXPECT_EQ(kFrame, framing.FrameSize);
        EXPECT_EQ(0u, framing.FileAlignment);
    }

    void WriteDword(const char* name, DWORD value)
    {
        RegSetValueExA(settings_->Key(), name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    }

    std::unique_ptr<SavedValues> settings_;
    std::unique_ptr<Saa7146Rps> rps_;
    std::unique_ptr<EncoderChipHost> chip_;
    std::unique_ptr<Saa7146Audio> audio_;
    std::vector<KsClassStream*> streams_;
    std::vector<std::unique_ptr<Request>> requests_;
};

// During an MPEG capture: the pin's rate at intersection is the one the capture's automatic set-up gives the
// recording (48 kHz for the full-size built-in header, though "Audio SampleFreq" says 44.1); nothing comes
// before the chip reports its stream started; then 44,100-byte frames of the card's tone, byte for byte, in order
// across the ring's end, each lasting 0.2297 s at 48 kHz. With playback running meanwhile, the render pin's
// bytes reach the card's sound output intact: each direction keeps its own halves.
class AudioCaptureTest : public AudioPinTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AudioCaptureTest, FramesOfTheToneAfterTheChipsStreamStarted)
{
    const bool withRender = GetParam();
    WriteDword("AudioAutoSetup", 1);
    WriteDword("Audio SampleFreq", 0);
    const DWORD rate = Rate(kAudioOut);
    EXPECT_EQ(48000u, rate) << "the rate the capture will record at";

    KsClassStream* mpeg = nullptr;
    KsClassStream* audio = nullptr;
    MpegFormat mpegFormat = Mpeg2Format();
    KSDATAFORMAT_WAVEFORMATEX pcm = PcmFormat(rate);
    ASSERT_EQ(kSuccess, Open(kCapture, &mpegFormat, &mpeg));
    ASSERT_EQ(kSuccess, Open(kAudioOut, &pcm, &audio));
    Request* stopped = Submit(audio, true, kFrame);
    EXPECT_EQ(kNotImplemented, Status(stopped)) << "a read in stop";

    ASSERT_EQ(kSuccess, SetState(mpeg, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, GiveClock(audio));
    ASSERT_EQ(kSuccess, SetState(audio, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(audio, KSSTATE_PAUSE));
    Request* small = Submit(audio, true, kFrame - 4);
    EXPECT_EQ(kBufferTooSmall, Status(small)) << "a buffer below a frame";
    std::vector<Request*> reads;
    for (int i = 0; i < 8; ++i)
        reads.push_back(Submit(audio, true, kFrame));
    ASSERT_EQ(kSuccess, SetState(audio, KSSTATE_RUN));
    EXPECT_TRUE(audio_->Running(1));
    ExpectFraming(audio);
    // The interface and channel 1 as the driver set them up: a 16,384-byte buffer through its page table.
    using namespace saa7146;
    EXPECT_EQ(0x0B0B0B0Bu, bridge_->Peek(PCI_BT_A));
    EXPECT_EQ(0x39C00000u, bridge_->Peek(ACON2));
    EXPECT_EQ(0u, bridge_->Peek(BASE_A1_IN));
    EXPECT_EQ(16384u, bridge_->Peek(PROT_A1_IN));
    EXPECT_EQ(0x880u, bridge_->Peek(PAGE_A1_IN) & 0xFFF);

    KsClassStream* render = nullptr;
    std::vector<BYTE> played;
    if (withRender) {
        KSDATAFORMAT_WAVEFORMATEX out = PcmFormat(44100);
        ASSERT_EQ(kSuccess, Open(kAudioRender, &out, &render));
        ASSERT_EQ(kSuccess, SetState(render, KSSTATE_ACQUIRE));
        ASSERT_EQ(kSuccess, SetState(render, KSSTATE_PAUSE));
        ASSERT_EQ(kSuccess, SetState(render, KSSTATE_RUN));
        for (int i = 0; i < 12; ++i) {
            std::vector<BYTE> data(kFrame);
            for (size_t j = 0; j < data.size(); ++j)
                data[j] = (BYTE)(j * 13 + i * 7 + 1);
            played.insert(played.end(), data.begin(), data.end());
            Submit(render, false, kFrame, data.data());
        }
        EXPECT_TRUE(audio_->Running(2));
    }

    // Half a second of halves before the chip runs: nothing delivered.
    RunPeriods(15);
    EXPECT_GT(audio_->Counters().halves[0], 4u);
    for (Request* r : reads)
        EXPECT_FALSE(Done(r)) << "a frame before the chip's stream started";

    ASSERT_EQ(kSuccess, SetState(mpeg, KSSTATE_PAUSE));
    ASSERT_EQ(kSuccess, SetState(mpeg, KSSTATE_RUN));
    for (int period = 0; period < 300 && !Done(reads.back()); ++period)
        RunPeriods(1);
    EXPECT_EQ(rate, audio_->ChannelRate(1)) << "the decoder's clock as the capture set it";

    std::vector<BYTE> got;
    for (Request* r : reads) {
        KsClassCompletion completion = {};
        ASSERT_TRUE(Done(r, &completion));
        EXPECT_EQ(kSuccess, completion.status);
        EXPECT_EQ(kFrame, r->header.DataUsed);
        EXPECT_TRUE(r->header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_EQ((LONGLONG)kFrame * 10000000 / (rate * 4), r->header.Duration);
        got.insert(got.end(), r->data.begin(), r->data.end());
    }
    ASSERT_GT(got.size(), 264600u) << "past the ring's end";
    // The first delivered half is one of the channel's halves: find it, then every byte follows.
    AUDIO_FORMAT f = {2, 16, rate, 4, rate * 4};
    std::vector<BYTE> expected(got.size());
    bool found = false;
    for (int k = 0; k < 400 && !found; ++k) {
        SoundFill(card_->AudioSignal(), f, audio_->FirstSample(1) + (LONGLONG)k * (kHalf / 4), expected.data(),
                  kHalf);
        if (memcmp(expected.data(), got.data(), kHalf))
            continue;
        SoundFill(card_->AudioSignal(), f, audio_->FirstSample(1) + (LONGLONG)k * (kHalf / 4), expected.data(),
                  (DWORD)expected.size());
        found = true;
        // The chip's start set the decoder's clock to the recording's rate: the model counts its halves anew
        // from there, and the chip's stream started within the first of them.
        EXPECT_LE(k, 3) << "the first frame is not from the first halves after the chip's stream started";
    }
    ASSERT_TRUE(found) << "the first frame is not the card's tone";
    EXPECT_TRUE(expected == got) << "the frames are not the tone in order";

    if (withRender) {
        SOUNDOUT_COUNTERS out = card_->SoundOut().Counters();
        ASSERT_GT(out.bytesPlayed, 8u * kHalf);
        ASSERT_LE(out.bytesPlayed, played.size());
        EXPECT_EQ(SoundChecksum(2166136261u, played.data(), (size_t)out.bytesPlayed), out.checksum)
            << "the render's halves did not all play";
        EXPECT_EQ(kSuccess, SetState(render, KSSTATE_STOP));
        EXPECT_FALSE(audio_->Running(2));
        EXPECT_TRUE(audio_->Running(1)) << "the render's stop stopped the recording";
    }
    EXPECT_EQ(kSuccess, SetState(audio, KSSTATE_STOP));
    EXPECT_FALSE(audio_->Running(1));
    EXPECT_EQ(0u, bridge_->Peek(saa7146::MC1) & 0x20F) << "the audio port and transfers off with both pins stopped";
    EXPECT_EQ(kSuccess, SetState(mpeg, KSSTATE_STOP));
}

INSTANTIATE_TEST_SUITE_P(AloneAndWithRender, AudioCaptureTest, ::testing::Values(false, true));

// A render stream given less than a half in total never starts the audio-out DMA; writes are taken at once
// with durations at the format's byte rate. The write that finds a half's worth queued starts it, and the
// card plays the written bytes in order from the first.
TEST_F(AudioPinTest, RenderStartsItsDmaOnceAHalfIsQueued)
{
    KsClassStream* render = nullptr;
    KSDATAFORMAT_WAVEFORMATEX out = PcmFormat(48000);
    ASSERT_EQ(kSuccess, Open(kAudioRender, &out, &render));
    ASSERT_EQ(kSuccess, GiveClock(render));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_PAUSE));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_RUN));
    std::vector<BYTE> sent;
    auto Write = [&](unsigned long size) {
        std::vector<BYTE> data(size);
        for (size_t j = 0; j < size; ++j)
            data[j] = (BYTE)((sent.size() + j) * 29 + 3);
        sent.insert(sent.end(), data.begin(), data.end());
        return Submit(render, false, size, data.data());
    };
    Request* first = Write(3000);
    KsClassCompletion completion = {};
    ASSERT_TRUE(Done(first, &completion));
    EXPECT_EQ(kSuccess, completion.status);
    EXPECT_EQ(3000u, first->header.DataUsed);
    EXPECT_EQ(3000LL * 10000000 / 192000, first->header.Duration);
    Write(4000);
    RunPeriods(30);
    EXPECT_FALSE(audio_->Running(2)) << "7,000 bytes started the DMA";
    EXPECT_EQ(0u, audio_->Counters().starts[1]);
    EXPECT_EQ(0u, card_->SoundOut().Counters().bytesPlayed);

    Write(kFrame);
    EXPECT_FALSE(audio_->Running(2)) << "taken at once: the ring had less than a half";
    Write(kFrame);
    EXPECT_TRUE(audio_->Running(2)) << "a half's worth was queued";
    Write(kFrame);
    RunPeriods(12);
    SOUNDOUT_COUNTERS counters = card_->SoundOut().Counters();
    ASSERT_GT(counters.bytesPlayed, 4u * kHalf);
    ASSERT_LE(counters.bytesPlayed, sent.size());
    EXPECT_EQ(SoundChecksum(2166136261u, sent.data(), (size_t)counters.bytesPlayed), counters.checksum);
    for (auto& r : requests_)
        EXPECT_EQ(kSuccess, Status(r.get()));
    ExpectFraming(render);
    // Paused: nothing plays; resumed: the sound goes on.
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_PAUSE));
    EXPECT_FALSE(audio_->Running(2));
    ULONGLONG before = card_->SoundOut().Counters().bytesPlayed;
    RunPeriods(10);
    EXPECT_EQ(before, card_->SoundOut().Counters().bytesPlayed) << "played while paused";
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_RUN));
    EXPECT_TRUE(audio_->Running(2));
    RunPeriods(10);
    EXPECT_GT(card_->SoundOut().Counters().bytesPlayed, before);
    // Far past what was written: silence, and the DMA goes on.
    RunPeriods(60);
    EXPECT_TRUE(audio_->Running(2));

    // A new format while running: the stream starts again (waiting for its prefill), at the new byte rate; a
    // format of another type is refused.
    KSDATAFORMAT_WAVEFORMATEX other = PcmFormat(44100);
    KsClassCommand command = {};
    command.command = KS_SRB_SET_DATA_FORMAT;
    command.format = &other;
    ASSERT_EQ(kSuccess, KsClassSend(class_, render, &command, nullptr));
    EXPECT_FALSE(audio_->Running(2));
    Request* after = Write(3000);
    ASSERT_TRUE(Done(after));
    EXPECT_EQ(3000LL * 10000000 / 176400, after->header.Duration);
    other.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    EXPECT_EQ((long)0xC000000D, KsClassSend(class_, render, &command, nullptr));
    EXPECT_EQ(kSuccess, SetState(render, KSSTATE_STOP));
    EXPECT_FALSE(audio_->Running(2));
}

// Writes that come while the pin is paused before its first run wait; at the run they are taken in order and
// the DMA starts once a half's worth is queued, so the card plays them from the first byte.
TEST_F(AudioPinTest, RenderTakesWritesQueuedBeforeTheRunInOrder)
{
    KsClassStream* render = nullptr;
    KSDATAFORMAT_WAVEFORMATEX out = PcmFormat(44100);
    ASSERT_EQ(kSuccess, Open(kAudioRender, &out, &render));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_PAUSE));
    std::vector<BYTE> sent;
    std::vector<Request*> writes;
    for (int i = 0; i < 4; ++i) {
        std::vector<BYTE> data(kFrame);
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = (BYTE)((sent.size() + j) * 31 + 5);
        sent.insert(sent.end(), data.begin(), data.end());
        writes.push_back(Submit(render, false, kFrame, data.data()));
    }
    for (Request* w : writes)
        EXPECT_FALSE(Done(w)) << "a write taken before the run";
    EXPECT_FALSE(audio_->Running(2));
    ASSERT_EQ(kSuccess, SetState(render, KSSTATE_RUN));
    EXPECT_TRUE(Done(writes[0])) << "the first write fills the ring at the run";
    EXPECT_TRUE(audio_->Running(2));
    RunPeriods(15);
    for (Request* w : writes)
        EXPECT_EQ(kSuccess, Status(w));
    SOUNDOUT_COUNTERS counters = card_->SoundOut().Counters();
    ASSERT_GT(counters.bytesPlayed, 8u * kHalf);
    ASSERT_LE(counters.bytesPlayed, sent.size());
    EXPECT_EQ(SoundChecksum(2166136261u, sent.data(), (size_t)counters.bytesPlayed), counters.checksum);
    EXPECT_EQ(kSuccess, SetState(render, KSSTATE_STOP));
}

} // namespace
