// The card's driver with its MPEG pins on the bridge model: the capture pin (stream 1) opened through
// kshost's stream class with the MPEG-2 format, its samples moved by the encoder chip library's RPS program
// in DEBI blocks from the card's encoder chip, and the MPEG video input pin (stream 6), which cannot hold the
// chip while the capture does.
#include "card/encchip.h"
#include "card/encchiphost.h"
#include "spcipintest.h"

#include <ksmedia.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

const long kTimeout = 0x102;
const long kInvalidParameter = (long)0xC000000D;
const long kDeviceBusy = (long)0x80000011;
const unsigned long kCapture = 1;
const unsigned long kMpegIn = 6;
const unsigned long kBlock = 30720;
const LONGLONG kFramePeriod = 333667;

const GUID kSubtypeMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kSpecifierMpeg2 = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The MPEG-2 format a client opens the pins with: no sequence header of its own.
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
    f.format.SubFormat = kSubtypeMpeg2;
    f.format.Specifier = kSpecifierMpeg2;
    f.format.SampleSize = kBlock;
    f.info.hdr.AvgTimePerFrame = 333333;
    f.info.hdr.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    f.info.hdr.bmiHeader.biWidth = 720;
    f.info.hdr.bmiHeader.biHeight = 480;
    return f;
}

// RGB24 720 x 480, the uncompressed format a running capture may be switched to.
struct PictureFormat {
    KSDATAFORMAT format;
    KS_VIDEOINFOHEADER info;
};

PictureFormat Rgb24Format()
{
    PictureFormat f;
    memset(&f, 0, sizeof(f));
    f.format.FormatSize = sizeof(f);
    f.format.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    f.format.SubFormat = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    f.format.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    f.info.AvgTimePerFrame = 333333;
    f.info.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    f.info.bmiHeader.biWidth = 720;
    f.info.bmiHeader.biHeight = 480;
    f.info.bmiHeader.biPlanes = 1;
    f.info.bmiHeader.biBitCount = 24;
    f.info.bmiHeader.biSizeImage = 720 * 480 * 3;
    f.format.SampleSize = f.info.bmiHeader.biSizeImage;
    return f;
}

// With MPEGPINS_OUT naming a folder, a captured stream is left there for the host's check.
void Leave(const char* name, const std::vector<BYTE>& bytes)
{
    char out[MAX_PATH];
    if (!GetEnvironmentVariableA("MPEGPINS_OUT", out, sizeof(out)) || !out[0])
        return;
    std::string path = std::string(out) + "\\" + name;
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// A client buffer of one sample: page-aligned, or offset from the page (the block is then copied into it).
struct Sample {
    explicit Sample(unsigned long offset)
    {
        block = (BYTE*)VirtualAlloc(nullptr, kBlock + offset, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        data = block + offset;
    }
    ~Sample() { VirtualFree(block, 0, MEM_RELEASE); }
    KSSTREAM_HEADER header = {};
    BYTE* block;
    BYTE* data;
    KsClassRequest* request = nullptr;
};

// An MPEG-2 stream of the card's own encoder: pictures of moving bars at 704 x 480.
std::vector<BYTE> TestStream(int pictures)
{
    EncoderChip encoder;
    EXPECT_TRUE(encoder.Configure(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                                  ENCCHIP_BUILTIN_PARAM_WORDS));
    const int w = 704, h = 480;
    std::vector<BYTE> y(w * h), c(w * h / 4, 128);
    for (int n = 0; n < pictures; ++n) {
        for (int i = 0; i < w * h; ++i)
            y[i] = (BYTE)(((i % w) + 8 * n) / 44 * 16);
        encoder.FeedPicture(y.data(), c.data(), c.data(), w, w / 2);
    }
    encoder.Finish();
    std::vector<BYTE> stream(encoder.BytesReady());
    encoder.TakeBytes(stream.data(), stream.size());
    return stream;
}

// One write request in flight: its header and data stay with the driver until it completes.
struct Write {
    KSSTREAM_HEADER header = {};
    std::vector<BYTE> data;
    KsClassRequest* request = nullptr;
};

class MpegPinTest : public SpciPinTest
{
  protected:
    void SetUp() override
    {
        SpciPinTest::SetUp();
        if (!bridge_)
            return;
        chip_.reset(new EncoderChipHost(*bridge_, *debi_));
    }

    void TearDown() override
    {
        CloseStreams();
        for (auto& sample : samples_) {
            if (sample->request) {
                EXPECT_NE(kTimeout, KsClassWait(sample->request, 5000));
                KsClassRelease(sample->request);
            }
        }
        for (auto& write : writes_) {
            if (write->request) {
                EXPECT_NE(kTimeout, KsClassWait(write->request, 5000));
                KsClassRelease(write->request);
            }
        }
        if (chip_)
            chip_->Halt();
        UnloadDriver();
        chip_.reset();
        rps_.reset();
        samples_.clear();
        writes_.clear();
        SpciPinTest::TearDown();
    }

    long Open(unsigned long number, KsClassStream** stream)
    {
        MpegFormat format = Mpeg2Format();
        return SpciPinTest::Open(number, &format, stream);
    }

    Sample* Queue(KsClassStream* stream, unsigned long offset = 0)
    {
        samples_.emplace_back(new Sample(offset));
        Sample* sample = samples_.back().get();
        sample->header.Size = sizeof(KSSTREAM_HEADER);
        sample->header.FrameExtent = kBlock;
        sample->header.Data = sample->data;
        KsClassCommand command = {};
        command.command = KS_SRB_READ_DATA;
        command.data = &sample->header;
        command.dataSize = sizeof(sample->header);
        command.count = 1;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &command, &sample->request));
        EXPECT_TRUE(KsClassWaitDelivered(sample->request, 5000));
        return sample;
    }

    // A write of these bytes; used: the DataUsed it claims (default: all of them).
    Write* Send(KsClassStream* stream, const BYTE* data, unsigned long size, unsigned long used = ~0ul)
    {
        writes_.emplace_back(new Write());
        Write* write = writes_.back().get();
        write->data.assign(data, data + size);
        write->header.Size = sizeof(KSSTREAM_HEADER);
        write->header.FrameExtent = size;
        write->header.DataUsed = used == ~0ul ? size : used;
        write->header.Data = write->data.data();
        KsClassCommand command = {};
        command.command = KS_SRB_WRITE_DATA;
        command.data = &write->header;
        command.dataSize = sizeof(write->header);
        command.count = 1;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &command, &write->request));
        EXPECT_TRUE(KsClassWaitDelivered(write->request, 5000));
        KsHostWaitIdle(5000);
        return write;
    }

    long Status(KsClassRequest* request)
    {
        KsClassCompletion record = {};
        return KsClassGetCompletion(request, &record) ? record.status : kTimeout;
    }

    // Frame periods pass: the chip codes, its reports interrupt, the driver's transfers run.
    void RunPeriods(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock_.Advance(kFramePeriod);
            bridge_->Peek(saa7146::PSR);
            EXPECT_TRUE(WaitFor([&] { return !bridge_->InterruptLine(); }));
            EXPECT_TRUE(KsHostWaitIdle(5000));
        }
    }

    KSPROPERTY_DROPPEDFRAMES_CURRENT_S Dropped(KsClassStream* stream)
    {
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = {};
        frames.Property.Set = PROPSETID_VIDCAP_DROPPEDFRAMES;
        frames.Property.Id = KSPROPERTY_DROPPEDFRAMES_CURRENT;
        frames.Property.Flags = KSPROPERTY_TYPE_GET;
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S out = frames;
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess,
                  KsClassStreamProperty(stream, &frames, sizeof(frames), &out, sizeof(out), &returned));
        return out;
    }

    std::unique_ptr<EncoderChipHost> chip_;
    std::vector<std::unique_ptr<Sample>> samples_;
    std::vector<std::unique_ptr<Write>> writes_;
};

// The chip is loaded at the acquire; running, its stream arrives in 30,720-byte samples, in order, starting
// with the loaded sequence header; the picture count starts at 8; with no read waiting a block is dropped.
TEST_F(MpegPinTest, CaptureDeliversTheChipsStreamInBlocks)
{
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kCapture, &stream));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_ACQUIRE));
    EXPECT_EQ(QLCHIP_LOADED, chip_->Stage()) << "loaded as the encoder at the acquire";
    EXPECT_TRUE(chip_->Encoding());
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_PAUSE));
    std::vector<Sample*> queued;
    // Every other buffer off the page grid: those blocks go through the fixed buffer.
    for (int i = 0; i < 8; ++i)
        queued.push_back(Queue(stream, i % 2 ? 16 : 0));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_RUN));
    for (int period = 0; period < 600 && !Done(queued.back()); ++period)
        RunPeriods(1);
    std::vector<BYTE> bytes;
    for (Sample* sample : queued) {
        KsClassCompletion completion = {};
        ASSERT_TRUE(Done(sample, &completion));
        EXPECT_EQ(kSuccess, completion.status);
        EXPECT_EQ(kBlock, sample->header.DataUsed);
        bytes.insert(bytes.end(), sample->data, sample->data + kBlock);
    }
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x00, 0x01, 0xB3}),
              std::vector<BYTE>(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(8u, chip_->Counters().blocksRead);
    EXPECT_EQ(0u, chip_->Counters().underruns);
    Leave("capture.m2v", bytes);
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = Dropped(stream);
    EXPECT_GE(frames.PictureNumber, 8);
    EXPECT_EQ(0, frames.DropCount);
    // No reads: the chip's next blocks are dropped.
    for (int period = 0; period < 300 && Dropped(stream).DropCount == 0; ++period)
        RunPeriods(1);
    EXPECT_GT(Dropped(stream).DropCount, 0);

    // Switched to RGB24 720 x 480 while running: a transfer of a whole picture is refused, nothing more
    // comes.
    PictureFormat rgb = Rgb24Format();
    KsClassCommand command = {};
    command.command = KS_SRB_SET_DATA_FORMAT;
    command.format = &rgb;
    ASSERT_EQ(kSuccess, KsClassSend(class_, stream, &command, nullptr));
    DWORD read = chip_->Counters().blocksRead;
    Sample* after = Queue(stream);
    RunPeriods(60);
    EXPECT_FALSE(Done(after)) << "a sample after the switch";
    EXPECT_EQ(read, chip_->Counters().blocksRead);
    EXPECT_EQ(kSuccess, SetState(stream, KSSTATE_STOP));
}

// One chip, one library record: while the capture holds it, hardware playback cannot be acquired.
TEST_F(MpegPinTest, CaptureAndPlaybackCannotHoldTheChipAtOnce)
{
    KsClassStream* capture = nullptr;
    KsClassStream* playback = nullptr;
    ASSERT_EQ(kSuccess, Open(kCapture, &capture));
    ASSERT_EQ(kSuccess, Open(kMpegIn, &playback));
    ASSERT_EQ(kSuccess, SetState(capture, KSSTATE_ACQUIRE));
    EXPECT_EQ(kDeviceBusy, SetState(playback, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(capture, KSSTATE_STOP));
    EXPECT_EQ(kSuccess, SetState(playback, KSSTATE_ACQUIRE)) << "free again after the release";
    EXPECT_FALSE(chip_->Encoding()) << "loaded as the decoder";
    EXPECT_EQ(kDeviceBusy, SetState(capture, KSSTATE_ACQUIRE));
    EXPECT_EQ(kSuccess, SetState(playback, KSSTATE_STOP));
}

// Hardware playback: the chip is loaded as the decoder at the acquire; written data goes into the ring and
// the chip starts once more than a block is buffered; its blocks reach the chip in order (it decodes without
// an error) and it shows the pictures. A write claiming more data than its buffer holds is refused and
// touches nothing.
TEST_F(MpegPinTest, WrittenMpegIsPlayedByTheChip)
{
    std::vector<BYTE> data = TestStream(30);
    ASSERT_GT(data.size(), 2u * kBlock);
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kMpegIn, &stream));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_ACQUIRE));
    EXPECT_FALSE(chip_->Encoding()) << "loaded as the decoder";
    EXPECT_EQ(QLCHIP_LOADED, chip_->Stage());
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_PAUSE));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_RUN));

    Write* bad = Send(stream, data.data(), 1000, 5000);
    EXPECT_EQ(kInvalidParameter, Status(bad->request)) << "DataUsed past the buffer";
    // Samples of the pin's size, the stream padded to whole blocks as a client's last sample is; the clock
    // moves between them, as the chip decodes.
    data.resize((data.size() + kBlock - 1) / kBlock * kBlock, 0);
    const DWORD blocks = (DWORD)(data.size() / kBlock);
    std::vector<Write*> sent;
    for (size_t at = 0; at < data.size(); at += kBlock) {
        sent.push_back(Send(stream, data.data() + at, kBlock));
        if (at == kBlock) {
            EXPECT_EQ(QLCHIP_RUNNING, chip_->Stage()) << "started once a whole block was buffered";
        }
        RunPeriods(1);
    }
    for (int period = 0; period < 200 && chip_->Counters().blocksWritten < blocks; ++period)
        RunPeriods(1);
    EXPECT_EQ(blocks, chip_->Counters().blocksWritten);
    for (Write* write : sent)
        EXPECT_EQ(kSuccess, Status(write->request));
    RunPeriods(40);
    DECCHIP_COUNTERS decoder = card_->MpegDecoder().Counters();
    EXPECT_EQ(0u, decoder.errors) << "the blocks reached the chip out of order or damaged";
    EXPECT_GE(decoder.picturesDecoded, 25u);
    EXPECT_GT(chip_->Counters().picturesShown, 0u);
    EXPECT_EQ(kSuccess, SetState(stream, KSSTATE_STOP));
}

} // namespace
