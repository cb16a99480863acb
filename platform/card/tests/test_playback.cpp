// Hardware playback on the direct device: MPEG video written to "MPEG Video In" in pieces of any size comes
// out of "Video Out" picture by picture in display order, as the suite's decoder reads the same stream;
// writes wait while the chip's input is full and give up at a stop; damage is skipped; PCM written to "Audio
// Render" reaches the card's sound output byte for byte.
#include "decodetest.h"
#include "devtest.h"
#include "testsupport.h"

#include "card/cardpicture.h"

#include <process.h>
#include <algorithm>
#include <string.h>

using namespace testsupport;

namespace
{

const LONG kMpegIn = 6, kVideoOut = 5, kAudioRender = 7;
const GUID kUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A stream of the card's bars from the encoder chip's own words (704 x 480, N 15, M 3), or of a given size.
std::vector<BYTE> MakeStream(int pictures, const std::vector<WORD>& header = {})
{
    EncoderChip chip;
    std::vector<WORD> h = header.empty() ? std::vector<WORD>(kEncChipBuiltInHeader,
                                                             kEncChipBuiltInHeader + ENCCHIP_BUILTIN_HEADER_WORDS)
                                         : header;
    chip.Configure(h.data(), h.size(), kEncChipBuiltInParam, ENCCHIP_BUILTIN_PARAM_WORDS);
    MpvEncoderConfig c = chip.Config();
    CARD_VIDEO_SIGNAL s;
    memset(&s, 0, sizeof(s));
    s.locked = true;
    s.sourceId = -2;
    s.source.picture = CARD_PICTURE_BARS;
    lstrcpynA(s.source.name, "Playback", sizeof(s.source.name));
    s.brightness = 0x80;
    s.contrast = s.saturation = 0x40;
    PictureMaker maker;
    std::vector<BYTE> planes((size_t)c.width * c.height * 3 / 2);
    BYTE* y = planes.data();
    for (int n = 0; n < pictures; ++n) {
        maker.FrameYuv420(s, n, c.width, c.height, y, y + (size_t)c.width * c.height,
                          y + (size_t)c.width * c.height * 5 / 4, c.width, c.width / 2);
        chip.FeedPicture(y, y + (size_t)c.width * c.height, y + (size_t)c.width * c.height * 5 / 4, c.width,
                         c.width / 2);
    }
    chip.Finish();
    std::vector<BYTE> out(chip.BytesReady());
    chip.TakeBytes(out.data(), out.size());
    return out;
}

class PlaybackTest : public DeviceTest
{
  public:
    void TearDown() override
    {
        for (IQlStream* s : {video_, mpeg_, audio_}) {
            if (s)
                s->Release();
        }
        DeviceTest::TearDown();
    }
    IQlStream* Open(LONG pin, const AM_MEDIA_TYPE* type)
    {
        IQlStream* s = nullptr;
        EXPECT_EQ(S_OK, device->StreamOpen(pin, type, &s));
        return s;
    }
    static void Run(IQlStream* s)
    {
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_ACQUIRE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_PAUSE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_RUN));
    }
    // A pin's stream with the pin's first type.
    IQlStream* OpenFirst(LONG pin)
    {
        AM_MEDIA_TYPE t;
        memset(&t, 0, sizeof(t));
        EXPECT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, pin, 0, &t));
        IQlStream* s = Open(pin, &t);
        CoTaskMemFree(t.pbFormat);
        return s;
    }
    static void Stop(IQlStream* s)
    {
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_PAUSE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_ACQUIRE));
        ASSERT_EQ(S_OK, s->SetState(KSSTATE_STOP));
    }
    // "MPEG Video In" with its MPEG-2 type, and "Video Out" as UYVY at width x height.
    void OpenPlayback(int width, int height)
    {
        registry->Write("NTSC_ResX", width);
        registry->Write("NTSC_ResY", height);
        Start();
        mpeg_ = OpenFirst(kMpegIn);
        AM_MEDIA_TYPE t;
        memset(&t, 0, sizeof(t));
        ASSERT_EQ(S_OK, device->PinMediaType(QL_FILTER_CAPTURE, kVideoOut, 0, &t));
        ASSERT_TRUE(IsEqualGUID(kUyvy, t.subtype));
        video_ = Open(kVideoOut, &t);
        frameBytes_ = (LONG)t.lSampleSize;
        CoTaskMemFree(t.pbFormat);
        ASSERT_TRUE(mpeg_ && video_);
        Run(video_);
        Run(mpeg_);
    }
    // Writes the stream in pieces of varying size, then the end.
    HRESULT WriteAll(const std::vector<BYTE>& stream, unsigned seed)
    {
        size_t at = 0;
        while (at < stream.size()) {
            seed = seed * 1103515245u + 12345u;
            size_t n = 1 + (seed >> 8) % 50000;
            n = n < stream.size() - at ? n : stream.size() - at;
            QL_SAMPLE q;
            memset(&q, 0, sizeof(q));
            q.data = const_cast<BYTE*>(stream.data() + at);
            q.size = q.used = (LONG)n;
            HRESULT hr = mpeg_->Write(&q);
            if (hr != S_OK)
                return hr;
            at += n;
        }
        QL_SAMPLE end;
        memset(&end, 0, sizeof(end));
        end.flags = KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM;
        return mpeg_->Write(&end);
    }
    // Reads Video Out to its end: the luma of each picture (black lead-in frames left out) and their times.
    std::vector<std::vector<BYTE>> ReadAll(int width, int height, std::vector<LONGLONG>* starts = nullptr)
    {
        std::vector<std::vector<BYTE>> pictures;
        std::vector<BYTE> frame(frameBytes_);
        bool shown = false;
        for (int guard = 0; guard < 5000; ++guard) {
            QL_SAMPLE q;
            memset(&q, 0, sizeof(q));
            q.data = frame.data();
            q.size = (LONG)frame.size();
            HRESULT hr = video_->Read(&q, 5000);
            if (hr != S_OK) {
                ADD_FAILURE() << "Read " << std::hex << hr;
                break;
            }
            if (q.flags & KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM)
                break;
            EXPECT_EQ(frameBytes_, q.used);
            shown = shown || (q.flags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
            if (!shown) {
                EXPECT_EQ(0x10, frame[1]); // black: luma 16
                continue;
            }
            std::vector<BYTE> y((size_t)width * height);
            for (size_t i = 0; i < y.size(); ++i)
                y[i] = frame[2 * i + 1]; // UYVY: luma at the odd bytes
            pictures.push_back(y);
            if (starts)
                starts->push_back(q.start);
        }
        return pictures;
    }

    IQlStream* mpeg_ = nullptr;
    IQlStream* video_ = nullptr;
    IQlStream* audio_ = nullptr;
    LONG frameBytes_ = 0;
};

unsigned __stdcall WriterThread(void* arg)
{
    auto* job = (std::pair<PlaybackTest*, const std::vector<BYTE>*>*)arg;
    return (unsigned)job->first->WriteAll(*job->second, 7);
}

// The pictures of Video Out are those of the suite's decoder reading the same stream, in display order, at
// their times; the writer runs on a thread of its own and waits when the chip's input is full.
TEST_F(PlaybackTest, EveryPictureInDisplayOrder)
{
    std::vector<BYTE> stream = MakeStream(40);
    std::vector<BYTE> big;
    for (int i = 0; i < 5; ++i)
        big.insert(big.end(), stream.begin(), stream.end()); // more than the chip's input holds
    ASSERT_GT(big.size(), (size_t)DECCHIP_INPUT_BYTES);
    std::vector<Decoded> expected = Decode(big.data(), big.size());
    ASSERT_EQ(200u, expected.size());
    OpenPlayback(704, 480);
    std::pair<PlaybackTest*, const std::vector<BYTE>*> job(this, &big);
    HANDLE writer = (HANDLE)_beginthreadex(nullptr, 0, WriterThread, &job, 0, nullptr);
    ASSERT_TRUE(writer);
    std::vector<LONGLONG> starts;
    std::vector<std::vector<BYTE>> pictures = ReadAll(704, 480, &starts);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer, 20000));
    DWORD code = 1;
    GetExitCodeThread(writer, &code);
    CloseHandle(writer);
    EXPECT_EQ(0u, code);
    ASSERT_EQ(expected.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_TRUE(expected[i].y == pictures[i]) << i;
        if (i) {
            EXPECT_NEAR(starts[i - 1] + 333667, starts[i], 1) << i; // a frame period at 29.97 frames a second
        }
    }
    DECCHIP_COUNTERS c = card->MpegDecoder().Counters();
    EXPECT_EQ(200u, c.picturesShown);
    EXPECT_EQ(200u, c.picturesDecoded);
    EXPECT_EQ((ULONGLONG)big.size(), c.bytesWritten);
    EXPECT_EQ((ULONGLONG)big.size(), c.bytesConsumed);
    EXPECT_EQ(0u, c.bufferLevel);
    EXPECT_GT(c.writesWaited, 0u);
    EXPECT_EQ(0u, c.errors);
    // A 480-line stream: the 525-line decode parameters.
    std::vector<WORD> params = card->MpegDecoder().Parameters();
    ASSERT_EQ((size_t)DECCHIP_PARAM_WORDS, params.size());
    EXPECT_EQ(0x2B07, params[6]);
}

// "Video Out" connected at half the stream's size: every other sample of every other row.
TEST_F(PlaybackTest, PicturesAreScaledToTheConnectedSize)
{
    std::vector<BYTE> stream = MakeStream(8);
    std::vector<Decoded> expected = Decode(stream.data(), stream.size());
    OpenPlayback(352, 240);
    ASSERT_EQ(S_OK, WriteAll(stream, 9));
    std::vector<std::vector<BYTE>> pictures = ReadAll(352, 240);
    ASSERT_EQ(expected.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::vector<BYTE> half;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 704; x += 2)
                half.push_back(expected[i].y[(size_t)y * 704 + x]);
        EXPECT_TRUE(half == pictures[i]) << i;
    }
}

// Nobody reads the pictures: a write that finds the input full waits, and a stop ends the wait at once.
TEST_F(PlaybackTest, AFullInputWaitsUntilTheStop)
{
    std::vector<BYTE> stream = MakeStream(40);
    std::vector<BYTE> big;
    while (big.size() <= (size_t)DECCHIP_INPUT_BYTES * 2)
        big.insert(big.end(), stream.begin(), stream.end());
    OpenPlayback(704, 480);
    std::pair<PlaybackTest*, const std::vector<BYTE>*> job(this, &big);
    HANDLE writer = (HANDLE)_beginthreadex(nullptr, 0, WriterThread, &job, 0, nullptr);
    ASSERT_TRUE(writer);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(writer, 300));
    DECCHIP_COUNTERS c = card->MpegDecoder().Counters();
    EXPECT_EQ(1u, c.writesWaited);
    EXPECT_EQ((DWORD)DECCHIP_PICTURES_HELD, (DWORD)card->MpegDecoder().PicturesWaiting());
    EXPECT_EQ(0u, card->MpegDecoder().Room());
    Stop(mpeg_);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer, 2000));
    DWORD code = 0;
    GetExitCodeThread(writer, &code);
    CloseHandle(writer);
    EXPECT_EQ((DWORD)S_FALSE, code);
}

// Without "Video Out" running the chip drops its pictures as it decodes them, and writes never wait.
TEST_F(PlaybackTest, WithoutTheVideoOutputPicturesAreDropped)
{
    Start();
    mpeg_ = OpenFirst(kMpegIn);
    Run(mpeg_);
    std::vector<BYTE> stream = MakeStream(20);
    std::vector<BYTE> big;
    while (big.size() <= (size_t)DECCHIP_INPUT_BYTES * 2)
        big.insert(big.end(), stream.begin(), stream.end());
    EXPECT_EQ(S_OK, WriteAll(big, 3));
    DECCHIP_COUNTERS c = card->MpegDecoder().Counters();
    EXPECT_EQ(0u, c.writesWaited);
    EXPECT_EQ(c.picturesDecoded, c.picturesDropped);
    EXPECT_EQ((DWORD)(big.size() / stream.size() * 20), c.picturesDecoded);
}

// Damage costs the pictures it touches: the stream plays to its end, the pictures before the damage are
// those of the clean stream, and the error is counted. A stream over 720 x 576 gives no picture at all.
TEST_F(PlaybackTest, DamageIsSkippedAndOversizeRefused)
{
    std::vector<BYTE> stream = MakeStream(30);
    std::vector<Decoded> clean = Decode(stream.data(), stream.size());
    // Garbage over the slices of the 16th coded picture (the first P picture of the second group).
    std::vector<BYTE> damaged = stream;
    const BYTE picture[4] = {0, 0, 1, 0}, slice[4] = {0, 0, 1, 1};
    auto at = damaged.begin();
    for (int k = 0; k < 16; ++k)
        at = std::search(at + 1, damaged.end(), picture, picture + 4);
    at = std::search(at, damaged.end(), slice, slice + 4);
    ASSERT_TRUE(at != damaged.end());
    for (size_t i = 8; i < 1500; ++i)
        at[i] = (BYTE)(i * 37 + 11);
    OpenPlayback(704, 480);
    std::pair<PlaybackTest*, const std::vector<BYTE>*> job(this, &damaged);
    HANDLE writer = (HANDLE)_beginthreadex(nullptr, 0, WriterThread, &job, 0, nullptr);
    std::vector<std::vector<BYTE>> pictures = ReadAll(704, 480);
    WaitForSingleObject(writer, 20000);
    CloseHandle(writer);
    EXPECT_GT(card->MpegDecoder().Counters().errors, 0u);
    ASSERT_GE(pictures.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(clean[i].y == pictures[i]) << i;

    // 1280 x 720 in the header: refused at the sequence header, nothing shown, the end still given.
    std::vector<WORD> header(kEncChipBuiltInHeader, kEncChipBuiltInHeader + ENCCHIP_BUILTIN_HEADER_WORDS);
    std::vector<BYTE> fine = MakeStream(5, header);
    std::vector<BYTE> wide = fine;
    wide[4] = 0x50; // horizontal size 0x500 = 1280 ...
    wide[5] = 0x02; // ... vertical size 0x2D0 = 720
    wide[6] = 0xD0;
    Stop(mpeg_);
    Stop(video_);
    Run(video_);
    Run(mpeg_);
    DWORD refused = card->MpegDecoder().Counters().sequencesRefused;
    DWORD shown = card->MpegDecoder().Counters().picturesShown;
    std::vector<BYTE> only(wide.begin(), wide.begin() + (wide.size() < 30000 ? wide.size() : 30000));
    ASSERT_EQ(S_OK, WriteAll(only, 5));
    std::vector<std::vector<BYTE>> none = ReadAll(704, 480);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(refused + 1, card->MpegDecoder().Counters().sequencesRefused);
    EXPECT_EQ(shown, card->MpegDecoder().Counters().picturesShown);
}

// PCM written to "Audio Render" reaches the sound output byte for byte, and the WAV file the scenario names.
TEST_F(PlaybackTest, SoundReachesTheRecorder)
{
    ScopedFile wav(WinDirFile("QLPLAYT.WAV"));
    scenario.playbackWavPath = wav.path();
    Start();
    audio_ = OpenFirst(kAudioRender);
    Run(audio_);
    std::vector<BYTE> pcm(100000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (BYTE)(i * 7 + (i >> 9));
    DWORD hash = 2166136261u; // FNV-1a, worked here apart from the card's code
    for (BYTE b : pcm)
        hash = (hash ^ b) * 16777619u;
    for (size_t at = 0; at < pcm.size(); at += 4410) {
        QL_SAMPLE q;
        memset(&q, 0, sizeof(q));
        q.data = pcm.data() + at;
        q.size = q.used = (LONG)(pcm.size() - at < 4410 ? pcm.size() - at : 4410);
        ASSERT_EQ(S_OK, audio_->Write(&q));
    }
    Stop(audio_);
    SOUNDOUT_COUNTERS c = card->SoundOut().Counters();
    EXPECT_EQ(100000u, c.bytesPlayed);
    EXPECT_EQ(hash, c.checksum);
    EXPECT_EQ(44100u, c.rate);
    std::string file = ReadFileBytes(wav.path());
    ASSERT_EQ(44u + pcm.size(), file.size());
    EXPECT_EQ(0, memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, memcmp(file.data() + 44, pcm.data(), pcm.size()));
    DWORD dataSize = 0;
    memcpy(&dataSize, file.data() + 40, 4);
    EXPECT_EQ(pcm.size(), dataSize);
}

} // namespace
