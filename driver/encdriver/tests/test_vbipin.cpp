// The card's driver with its VBI pin on the bridge model's video data port: formats intersected and opened
// through kshost's stream class, raw VBI lines captured field by field as the test moves the card's clock. The
// bridge model writes each raw VBI line as a pattern of its line number, field number and field type, so the
// expected bytes of every sample are worked out from the lines the adapter's standard names.
#include "spcipintest.h"

#include <ksmedia.h>

#include <memory>

namespace {

const unsigned long kVbi = 2;
const unsigned long kAnalogIn = 0;
const long kIoDeviceError = (long)0xC0000185;
const GUID kTypeVbi = {0xF72A76E1, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kSubtypeRaw8 = {0xCA20D9A0, 0x3E3E, 0x11D1, {0x9B, 0xF9, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0xBF}};
const GUID kSpecifierVbi = {0xF72A76E0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kVideoInfo = {0xA7DF70A1, 0x6452, 0x11D2, {0xB3, 0x71, 0x00, 0x60, 0x97, 0x17, 0x01, 0x18}};

// A sample's stream header with the VBI frame information after it.
struct VbiHeader {
    KSSTREAM_HEADER header;
    KS_VBI_FRAME_INFO info;
};

struct VbiRead {
    VbiHeader header;
    std::vector<BYTE> buffer;
    KsClassRequest* request = nullptr;
};

// A format as a client that built it from the range by hand would propose it.
KS_DATAFORMAT_VBIINFOHEADER VbiFormat(unsigned long start, unsigned long end, unsigned long hz, unsigned long samples,
                                      unsigned long stride, unsigned long buffer, unsigned long standard)
{
    KS_DATAFORMAT_VBIINFOHEADER f;
    memset(&f, 0, sizeof(f));
    f.DataFormat.FormatSize = sizeof(f);
    f.DataFormat.MajorFormat = kTypeVbi;
    f.DataFormat.SubFormat = kSubtypeRaw8;
    f.DataFormat.Specifier = kSpecifierVbi;
    f.DataFormat.SampleSize = buffer;
    f.VBIInfoHeader.StartLine = start;
    f.VBIInfoHeader.EndLine = end;
    f.VBIInfoHeader.SamplingFrequency = hz;
    f.VBIInfoHeader.SamplesPerLine = samples;
    f.VBIInfoHeader.StrideInBytes = stride;
    f.VBIInfoHeader.BufferSize = buffer;
    f.VBIInfoHeader.VideoStandard = standard;
    return f;
}

KS_DATAFORMAT_VBIINFOHEADER Ntsc()
{
    return VbiFormat(10, 21, 27000000, 1440, 1440, 17280, KS_AnalogVideo_NTSC_M);
}

} // namespace

class VbiPinTest : public SpciVideoPinTest
{
  protected:
    void Prepare(CARD_SCENARIO* scenario, CardClock** clock) override
    {
        SpciVideoPinTest::Prepare(scenario, clock);
        if (!adjustHyo_)
            return;
        std::string path = std::string(kDriverKey) + "\\Parameters";
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegSetValueExA(key, "AdjustHyo", 0, REG_SZ, (const BYTE*)adjustHyo_, (DWORD)strlen(adjustHyo_) + 1);
        RegCloseKey(key);
    }

    void TearDown() override
    {
        CloseStreams();
        for (auto& read : reads_) {
            if (read->request) {
                KsClassWait(read->request, 5000);
                KsClassRelease(read->request);
            }
        }
        UnloadDriver(2, "VBI DMA outside the field buffers");
        reads_.clear();
        SpciVideoPinTest::TearDown();
    }

    long Run(KsClassStream* stream)
    {
        KsClassCommand command = {};
        command.command = KS_SRB_INDICATE_MASTER_CLOCK;
        command.clock = KsClassCreateClock(class_, 0);
        long status = KsClassSend(class_, stream, &command, nullptr);
        if (status == kSuccess)
            status = SetState(stream, KSSTATE_ACQUIRE);
        if (status == kSuccess)
            status = SetState(stream, KSSTATE_PAUSE);
        if (status == kSuccess)
            status = SetState(stream, KSSTATE_RUN);
        CatchUp();
        return status;
    }

    VbiRead* Queue(KsClassStream* stream, unsigned long extent)
    {
        reads_.emplace_back(new VbiRead());
        VbiRead* read = reads_.back().get();
        read->buffer.assign(extent, 0xA5);
        memset(&read->header, 0, sizeof(read->header));
        read->header.header.Size = sizeof(read->header);
        read->header.header.FrameExtent = extent;
        read->header.header.Data = read->buffer.data();
        KsClassCommand command = {};
        command.command = KS_SRB_READ_DATA;
        command.data = &read->header;
        command.dataSize = sizeof(read->header);
        command.count = 1;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &command, &read->request));
        EXPECT_TRUE(KsClassWaitDelivered(read->request, 5000));
        return read;
    }

    bool RunUntilDone(VbiRead* read, int limit = 12)
    {
        for (int i = 0; i < limit && !Done(read); ++i)
            RunFields(1);
        return Done(read);
    }

    void SetStandard(unsigned long standard)
    {
        KSPROPERTY_VIDEODECODER_S record = {};
        record.Property.Set = PROPSETID_VIDCAP_VIDEODECODER;
        record.Property.Id = KSPROPERTY_VIDEODECODER_STANDARD;
        record.Property.Flags = KSPROPERTY_TYPE_SET;
        record.Value = standard;
        KSPROPERTY_VIDEODECODER_S out = record;
        unsigned long returned = 0;
        ASSERT_EQ(kSuccess, KsClassDeviceProperty(class_, &record, sizeof(record), &out, sizeof(out), &returned));
    }

    // A peer driver's video information: standard, frame interval, sampling rate, samples a line.
    void PeerVideoInfo(unsigned long standard, unsigned long interval, unsigned long hz, unsigned long samples)
    {
        unsigned long info[4] = {standard, interval, hz, samples};
        ASSERT_EQ(kSuccess, KsHostQueryInterface(device_, &kVideoInfo, 16, 1, nullptr, info));
    }

    KS_DATAFORMAT_VBIINFOHEADER Intersect()
    {
        KS_DATARANGE_VIDEO_VBI range = {};
        EXPECT_EQ(256u, KsClassGetStreamFormat(class_, kVbi, 0, &range, sizeof(range)));
        range.DataRange.FormatSize = sizeof(range);
        KS_DATAFORMAT_VBIINFOHEADER answer = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDataIntersection(class_, kVbi, &range, &answer, sizeof(answer), &returned));
        EXPECT_EQ(112u, returned);
        return answer;
    }

    // Runs the pin in the format and collects count consecutive samples.
    void Capture(const KS_DATAFORMAT_VBIINFOHEADER& format, int count, std::vector<VbiRead*>* reads)
    {
        KsClassStream* stream = nullptr;
        ASSERT_EQ(kSuccess, Open(kVbi, &format, &stream));
        stream_ = stream;
        ASSERT_EQ(kSuccess, Run(stream));
        // The first field after the start may come before the request is there.
        RunFields(2);
        for (int i = 0; i < count; ++i)
            reads->push_back(Queue(stream, format.DataFormat.SampleSize));
        ASSERT_TRUE(RunUntilDone(reads->back(), count * 2 + 4));
    }

    // Each of the sample's lines is the bridge's raw line of its number, of the sample's field type.
    void ExpectLines(const VbiRead* read, unsigned long top, unsigned long lines, unsigned long stride,
                     unsigned long lineBytes)
    {
        ULONG field = read->header.info.dwFrameFlags & 3;
        for (unsigned long row = 0; row < lines; ++row) {
            const BYTE* line = read->buffer.data() + row * stride;
            ASSERT_EQ((BYTE)(top + row), line[0]) << "line " << row;
            ASSERT_EQ(field, line[2]) << "line " << row;
            for (unsigned long j = 3; j < lineBytes; j += 97)
                ASSERT_EQ((BYTE)(top + row + j), line[j]) << "line " << row << " byte " << j;
        }
    }

    const char* adjustHyo_ = nullptr;
    KsClassStream* stream_ = nullptr;
    std::vector<std::unique_ptr<VbiRead>> reads_;
};

class VbiPinPalTest : public VbiPinTest
{
  protected:
    VbiPinPalTest() { scenarioText_ = "[Card]\nTuner=PAL\n"; }
    void SetUp() override
    {
        VbiPinTest::SetUp();
        if (class_)
            SetStandard(KS_AnalogVideo_PAL_B);
    }
};

// "AdjustHyo" set to another text than yes moves the VBI acquisition up one line on a 525-line standard.
class VbiPinAdjustedTest : public VbiPinTest
{
  protected:
    VbiPinAdjustedTest() { adjustHyo_ = "no"; }
};

// The range as published, and the intersection by the adapter's standard.
TEST_F(VbiPinTest, TheIntersectionFollowsTheStandard)
{
    KsClassStreamInfo info = {};
    ASSERT_EQ(0, KsClassGetStreamInfo(class_, kVbi, &info));
    EXPECT_EQ(1u, info.formatCount);
    EXPECT_EQ(2u, info.propertySetCount);
    EXPECT_EQ(2u, info.dataFlow);
    KS_DATARANGE_VIDEO_VBI range = {};
    ASSERT_EQ(256u, KsClassGetStreamFormat(class_, kVbi, 0, &range, sizeof(range)));
    EXPECT_EQ(17280u, range.DataRange.SampleSize);
    EXPECT_EQ(10u, range.VBIInfoHeader.StartLine);
    EXPECT_EQ(21u, range.VBIInfoHeader.EndLine);
    EXPECT_EQ(0x11u, range.ConfigCaps.VideoStandard);
    EXPECT_EQ(8294400, range.ConfigCaps.MaxBitsPerSecond);

    KS_DATAFORMAT_VBIINFOHEADER ntsc = Intersect();
    EXPECT_EQ(112u, ntsc.DataFormat.FormatSize);
    EXPECT_EQ(10u, ntsc.VBIInfoHeader.StartLine);
    EXPECT_EQ(21u, ntsc.VBIInfoHeader.EndLine);
    EXPECT_EQ(1440u, ntsc.VBIInfoHeader.SamplesPerLine);
    EXPECT_EQ(1440u, ntsc.VBIInfoHeader.StrideInBytes);
    EXPECT_EQ(27000000u, ntsc.VBIInfoHeader.SamplingFrequency);
    EXPECT_EQ(17280u, ntsc.VBIInfoHeader.BufferSize);
    EXPECT_EQ(17280u, ntsc.DataFormat.SampleSize);

    // A buffer too small for the answer: the size it needs.
    unsigned long returned = 0;
    KS_DATAFORMAT_VBIINFOHEADER small = {};
    EXPECT_NE(kSuccess, KsClassDataIntersection(class_, kVbi, &range, &small, 64, &returned));

    SetStandard(KS_AnalogVideo_PAL_B);
    KS_DATAFORMAT_VBIINFOHEADER pal = Intersect();
    EXPECT_EQ(7u, pal.VBIInfoHeader.StartLine);
    EXPECT_EQ(22u, pal.VBIInfoHeader.EndLine);
    EXPECT_EQ(23040u, pal.VBIInfoHeader.BufferSize);
    EXPECT_EQ(23040u, pal.DataFormat.SampleSize);
    EXPECT_EQ((unsigned long)KS_AnalogVideo_PAL_B, pal.VBIInfoHeader.VideoStandard);
}

// Formats that do not match the adapter's standard and VBI values are refused, and so is every format whose
// lines at its stride do not make its buffer: the bridge would write the lines past a smaller buffer.
TEST_F(VbiPinTest, FormatsOutsideTheStandardOrTheirBufferAreRefused)
{
    struct {
        const char* what;
        KS_DATAFORMAT_VBIINFOHEADER format;
    } cases[] = {
        {"PAL's lines under NTSC", VbiFormat(7, 22, 27000000, 1440, 1440, 23040, KS_AnalogVideo_NTSC_M)},
        {"another sampling rate", VbiFormat(10, 21, 13500000, 1440, 1440, 17280, KS_AnalogVideo_NTSC_M)},
        {"other samples a line", VbiFormat(10, 21, 27000000, 720, 1440, 17280, KS_AnalogVideo_NTSC_M)},
        {"no standard in common", VbiFormat(10, 21, 27000000, 1440, 1440, 17280, KS_AnalogVideo_PAL_B)},
        {"a large stride in a small buffer", VbiFormat(10, 21, 27000000, 1440, 4096, 17280, KS_AnalogVideo_NTSC_M)},
        {"a stride short of a line", VbiFormat(10, 21, 27000000, 1440, 720, 8640, KS_AnalogVideo_NTSC_M)},
        {"a buffer larger than the lines", VbiFormat(10, 21, 27000000, 1440, 1440, 20000, KS_AnalogVideo_NTSC_M)},
    };
    for (auto& c : cases) {
        KsClassStream* stream = nullptr;
        EXPECT_NE(kSuccess, Open(kVbi, &c.format, &stream)) << c.what;
    }
    KS_DATAFORMAT_VBIINFOHEADER mismatched = Ntsc();
    mismatched.DataFormat.SampleSize = 4096;
    KsClassStream* stream = nullptr;
    EXPECT_NE(kSuccess, Open(kVbi, &mismatched, &stream)) << "a sample size other than the buffer";

    // A large stride with the buffer to match is taken, and the lines land at that stride.
    KS_DATAFORMAT_VBIINFOHEADER wide = VbiFormat(10, 21, 27000000, 1440, 2048, 12 * 2048, KS_AnalogVideo_NTSC_M);
    std::vector<VbiRead*> reads;
    Capture(wide, 2, &reads);
    ASSERT_EQ(2u, reads.size());
    KsClassCompletion done = {};
    ASSERT_TRUE(Done(reads[0], &done));
    EXPECT_EQ(12u * 2048, done.dataUsed);
    ExpectLines(reads[0], 10, 12, 2048, 1440);
}

// Under PAL a format naming NTSC's lines is refused.
TEST_F(VbiPinPalTest, NtscLinesAreRefusedUnderPal)
{
    KS_DATAFORMAT_VBIINFOHEADER ntsc = Ntsc();
    ntsc.VBIInfoHeader.VideoStandard = KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_B;
    KsClassStream* stream = nullptr;
    EXPECT_NE(kSuccess, Open(kVbi, &ntsc, &stream));
}

struct FieldCase {
    unsigned long top, lines;
    long long duration;
};

void ExpectFields(VbiPinTest* test, const std::vector<VbiRead*>& reads, const FieldCase& c, unsigned long hz)
{
    ULONG previous = 0;
    for (const VbiRead* read : reads) {
        KsClassCompletion done = {};
        KsClassGetCompletion(read->request, &done);
        EXPECT_EQ(kSuccess, done.status);
        EXPECT_EQ(c.lines * 1440, done.dataUsed);
        EXPECT_EQ(c.duration, done.duration);
        ULONG field = read->header.info.dwFrameFlags;
        EXPECT_TRUE(field == KS_VBI_FLAG_FIELD1 || field == KS_VBI_FLAG_FIELD2) << field;
        EXPECT_NE(previous, field) << "the fields alternate";
        previous = field;
        EXPECT_EQ(hz, read->header.info.dwSamplingFrequency);
        (void)test;
    }
}

// Every field is one sample of the field's VBI lines, odd and even in turn.
TEST_F(VbiPinTest, EachFieldIsASampleOfItsLines)
{
    std::vector<VbiRead*> reads;
    Capture(Intersect(), 6, &reads);
    ExpectFields(this, reads, {10, 12, 166666}, 27000000);
    for (const VbiRead* read : reads)
        ExpectLines(read, 10, 12, 1440, 1440);
    EXPECT_EQ(0u, video_->Counters().protectionStops[2]);
}

TEST_F(VbiPinPalTest, EachFieldIsASampleOfItsLines)
{
    std::vector<VbiRead*> reads;
    Capture(Intersect(), 4, &reads);
    ExpectFields(this, reads, {7, 16, 200000}, 27000000);
    for (const VbiRead* read : reads)
        ExpectLines(read, 7, 16, 1440, 1440);
}

TEST_F(VbiPinAdjustedTest, TheAdjustmentMovesTheFirstLine)
{
    std::vector<VbiRead*> reads;
    Capture(Intersect(), 2, &reads);
    ASSERT_EQ(2u, reads.size());
    ExpectLines(reads[0], 9, 12, 1440, 1440);
    ExpectLines(reads[1], 9, 12, 1440, 1440);
}

// A channel change written to the analog input reaches exactly one VBI sample, with its flag.
TEST_F(VbiPinTest, ATunerChangeRidesOnTheNextSample)
{
    KS_DATARANGE_ANALOGVIDEO analog = {};
    ASSERT_EQ(sizeof(analog), KsClassGetStreamFormat(class_, kAnalogIn, 0, &analog, sizeof(analog)));
    KsClassStream* input = nullptr;
    ASSERT_EQ(kSuccess, Open(kAnalogIn, &analog, &input));

    KS_DATAFORMAT_VBIINFOHEADER format = Intersect();
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kVbi, &format, &stream));
    ASSERT_EQ(kSuccess, Run(stream));
    RunFields(2);

    KS_TVTUNER_CHANGE_INFO change = {};
    change.dwFlags = KS_TVTUNER_CHANGE_END_TUNE;
    change.dwCountryCode = 1;
    change.dwAnalogVideoStandard = KS_AnalogVideo_NTSC_M;
    change.dwChannel = 7;
    struct {
        KSSTREAM_HEADER header;
    } write = {};
    write.header.Size = sizeof(KSSTREAM_HEADER);
    write.header.FrameExtent = sizeof(change);
    write.header.DataUsed = sizeof(change);
    write.header.Data = &change;
    KsClassCommand command = {};
    command.command = KS_SRB_WRITE_DATA;
    command.data = &write;
    command.dataSize = sizeof(write);
    command.count = 1;
    KsClassRequest* request = nullptr;
    ASSERT_EQ(kSuccess, KsClassSubmit(class_, input, &command, &request));
    EXPECT_EQ(kSuccess, KsClassWait(request, 5000));
    KsClassRelease(request);

    std::vector<VbiRead*> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(Queue(stream, format.DataFormat.SampleSize));
    ASSERT_TRUE(RunUntilDone(reads.back()));
    ULONG flags = reads[0]->header.info.dwFrameFlags;
    EXPECT_NE(0u, flags & KS_VBI_FLAG_TVTUNER_CHANGE) << flags;
    EXPECT_TRUE((flags & 3) == KS_VBI_FLAG_FIELD1 || (flags & 3) == KS_VBI_FLAG_FIELD2) << flags;
    EXPECT_EQ(0, memcmp(&change, &reads[0]->header.info.TvTunerChangeInfo, sizeof(change)));
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(0u, reads[i]->header.info.dwFrameFlags & KS_VBI_FLAG_TVTUNER_CHANGE) << i;
}

// A peer driver sampling at 13.5 MHz: formats must name that rate and its samples a line, and the engine is
// asked for one byte a sample (pixel format 14). The bridge layer's BRS path takes no such format yet, so the
// acquire reports the engine's refusal instead of running with the wrong line size.
TEST_F(VbiPinTest, APeersHalfRateSwitchesTheEngine)
{
    PeerVideoInfo(KS_AnalogVideo_NTSC_M, 333333, 13500000, 720);
    KsClassStream* stream = nullptr;
    KS_DATAFORMAT_VBIINFOHEADER full = Ntsc();
    EXPECT_NE(kSuccess, Open(kVbi, &full, &stream)) << "27 MHz no longer";
    KS_DATAFORMAT_VBIINFOHEADER half = Intersect();
    EXPECT_EQ(13500000u, half.VBIInfoHeader.SamplingFrequency);
    EXPECT_EQ(720u, half.VBIInfoHeader.SamplesPerLine);
    EXPECT_EQ(17280u, half.VBIInfoHeader.BufferSize);
    ASSERT_EQ(kSuccess, Open(kVbi, &half, &stream));
    EXPECT_EQ(kIoDeviceError, SetState(stream, KSSTATE_ACQUIRE));

    // Back at 27 MHz the same pin runs.
    PeerVideoInfo(KS_AnalogVideo_NTSC_M, 333333, 27000000, 1440);
    ASSERT_EQ(kSuccess, KsClassCloseStream(stream));
    streams_.clear();
    std::vector<VbiRead*> reads;
    Capture(Ntsc(), 2, &reads);
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(27000000u, reads[0]->header.info.dwSamplingFrequency);
    ExpectLines(reads[0], 10, 12, 1440, 1440);
}
