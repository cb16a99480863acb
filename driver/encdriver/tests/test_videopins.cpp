// The card's driver with its video pins on the bridge model's video input: the analog video input, the preview
// and the decoded-video pins opened through kshost's stream class, their pictures captured by the bridge's
// video DMA field by field as the test moves the card's clock. Pictures are compared with the card's own (the
// direct device's PictureMaker) of the same format; picture geometry, rates and the crop offsets are worked out
// by hand from the formats.
#include "card/cardpicture.h"
#include "chips/dmsdtables.h"
#include "savedvalues.h"
#include "spcipintest.h"

#include <ksmedia.h>

#include <algorithm>
#include <memory>

namespace {

const long kCancelled = (long)0xC0000120;
const long kTimeout = 0x102;
const long kSharingViolation = (long)0xC0000043;
const unsigned long kPreview = 3;
const unsigned long kDecoded = 5;
const unsigned long kAnalogIn = 0;
const char kSettingsKey[] = "Software\\Quar Lon";

const GUID kSubtypeUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeYuy2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kSubtypeRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// A picture format of either header kind, as a client proposes it.
struct PictureFormat {
    KSDATAFORMAT format;
    union {
        KS_VIDEOINFOHEADER info;
        KS_VIDEOINFOHEADER2 info2;
    };
};

struct Shape {
    const GUID* subtype;
    bool vi2;
    int bits;
    long width, height; // height negative: top-down
    long long interval;
    RECT target;
};

PictureFormat MakeFormat(const Shape& s)
{
    PictureFormat f;
    memset(&f, 0, sizeof(f));
    f.format.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    f.format.SubFormat = *s.subtype;
    KS_BITMAPINFOHEADER* bitmap;
    if (s.vi2) {
        f.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER2);
        f.format.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO2;
        f.info2.AvgTimePerFrame = s.interval;
        f.info2.rcTarget = s.target;
        bitmap = &f.info2.bmiHeader;
    } else {
        f.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER);
        f.format.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
        f.info.AvgTimePerFrame = s.interval;
        f.info.rcTarget = s.target;
        bitmap = &f.info.bmiHeader;
    }
    bitmap->biSize = sizeof(KS_BITMAPINFOHEADER);
    bitmap->biWidth = s.width;
    bitmap->biHeight = s.height;
    bitmap->biPlanes = 1;
    bitmap->biBitCount = (WORD)s.bits;
    bitmap->biCompression = IsEqualGUID(*s.subtype, kSubtypeUyvy) ? 0x59565955 : 0;
    bitmap->biSizeImage = (DWORD)(s.width * s.bits / 8 * (s.height < 0 ? -s.height : s.height));
    f.format.SampleSize = bitmap->biSizeImage;
    return f;
}

Shape Rgb24(long width, long height, long long interval = 333333)
{
    return {&kSubtypeRgb24, false, 24, width, height, interval, {0, 0, 0, 0}};
}

// A client's buffer: page-aligned, or offset from the page; a guard pattern after its end.
struct ClientBuffer {
    ClientBuffer(unsigned long size, unsigned long offset) : size(size)
    {
        block = (BYTE*)VirtualAlloc(nullptr, size + offset + kGuard, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        data = block + offset;
        memset(data, 0xA5, size + kGuard);
    }
    ~ClientBuffer() { VirtualFree(block, 0, MEM_RELEASE); }
    bool GuardIntact() const
    {
        return std::all_of(data + size, data + size + kGuard, [](BYTE b) { return b == 0xA5; });
    }
    static const unsigned long kGuard = 64;
    BYTE* block;
    BYTE* data;
    unsigned long size;
};

// A stream header with the frame information picture pins carry after it.
struct PinHeader {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
};

// One read request in flight: its header and buffer stay with the driver until it completes.
struct Read {
    PinHeader header;
    std::unique_ptr<ClientBuffer> buffer;
    KsClassRequest* request = nullptr;
};

} // namespace

class VideoPinTest : public SpciVideoPinTest
{
  protected:
    void TearDown() override
    {
        CloseStreams();
        for (auto& read : reads_) {
            if (read->request) {
                EXPECT_NE(kTimeout, KsClassWait(read->request, 5000));
                KsClassRelease(read->request);
            }
        }
        UnloadDriver(0, "video DMA outside the buffers");
        for (auto& read : reads_) {
            if (read->buffer) {
                EXPECT_TRUE(read->buffer->GuardIntact()) << "written past a client's buffer";
            }
        }
        reads_.clear();
        SpciVideoPinTest::TearDown();
    }

    long Open(unsigned long number, const PictureFormat& format, KsClassStream** stream)
    {
        return SpciVideoPinTest::Open(number, &format, stream);
    }

    long Run(KsClassStream* stream)
    {
        long status = SetState(stream, KSSTATE_ACQUIRE);
        if (status == kSuccess)
            status = SetState(stream, KSSTATE_PAUSE);
        if (status == kSuccess)
            status = SetState(stream, KSSTATE_RUN);
        CatchUp();
        return status;
    }

    void UseClock(KsClassStream* stream)
    {
        KsClassCommand command = {};
        command.command = KS_SRB_INDICATE_MASTER_CLOCK;
        command.clock = KsClassCreateClock(class_, 0);
        ASSERT_EQ(kSuccess, KsClassSend(class_, stream, &command, nullptr));
    }

    Read* Queue(KsClassStream* stream, unsigned long extent, unsigned long offset = 0)
    {
        reads_.emplace_back(new Read());
        Read* read = reads_.back().get();
        read->buffer.reset(new ClientBuffer(extent, offset));
        memset(&read->header, 0, sizeof(read->header));
        read->header.header.Size = sizeof(read->header);
        read->header.header.FrameExtent = extent;
        read->header.header.Data = read->buffer->data;
        KsClassCommand command = {};
        command.command = KS_SRB_READ_DATA;
        command.data = &read->header;
        command.dataSize = sizeof(read->header);
        command.count = 1;
        EXPECT_EQ(kSuccess, KsClassSubmit(class_, stream, &command, &read->request));
        EXPECT_TRUE(KsClassWaitDelivered(read->request, 5000));
        return read;
    }

    // Fields until the read completes (at most limit).
    bool RunUntilDone(Read* read, int limit = 8)
    {
        for (int i = 0; i < limit && !Done(read); ++i)
            RunFields(1);
        return Done(read);
    }

    // Whether the bytes are the card's picture of some frame in this format. With fieldsApart, the picture's two
    // fields may come from neighbouring frames (each set of lines the card's picture of its frame).
    bool IsCardPicture(const BYTE* data, VIDEO_SUBTYPE subtype, int width, int height, int bits, bool bottomUp,
                       bool fieldsApart = false)
    {
        VIDEO_FORMAT f = {};
        f.subtype = subtype;
        f.width = width;
        f.height = height;
        f.bottomUp = bottomUp;
        f.stride = width * bits / 8;
        f.imageSize = f.stride * height;
        std::vector<BYTE> picture(f.imageSize);
        PictureMaker maker;
        LONGLONG frames = video_->FieldsBegun() / 2 + 2;
        std::vector<LONGLONG> matches[2];
        for (LONGLONG n = 0; n <= frames; ++n) {
            maker.Frame(card_->VideoSignal(), n, f, picture.data());
            if (memcmp(picture.data(), data, f.imageSize) == 0)
                return true;
            for (int parity = 0; fieldsApart && parity < 2; ++parity) {
                bool all = true;
                for (int row = parity; row < height && all; row += 2)
                    all = memcmp(picture.data() + row * f.stride, data + row * f.stride, f.stride) == 0;
                if (all)
                    matches[parity].push_back(n);
            }
        }
        for (LONGLONG even : matches[0]) {
            for (LONGLONG odd : matches[1]) {
                if (even - odd <= 1 && odd - even <= 1)
                    return true;
            }
        }
        return false;
    }

    KSPROPERTY_DROPPEDFRAMES_CURRENT_S Dropped(KsClassStream* stream)
    {
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = {};
        frames.Property.Set = PROPSETID_VIDCAP_DROPPEDFRAMES;
        frames.Property.Id = KSPROPERTY_DROPPEDFRAMES_CURRENT;
        frames.Property.Flags = KSPROPERTY_TYPE_GET;
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S out = frames;
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassStreamProperty(stream, &frames, sizeof(frames), &out, sizeof(out), &returned));
        return out;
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

    std::vector<std::unique_ptr<Read>> reads_;
};

// A card whose inputs carry 625-line pictures, with the decoder set to PAL B.
class VideoPinPalTest : public VideoPinTest
{
  protected:
    VideoPinPalTest() { scenarioText_ = "[Card]\nTuner=PAL\n"; }
    void SetUp() override
    {
        VideoPinTest::SetUp();
        if (class_)
            SetStandard(KS_AnalogVideo_PAL_B);
    }
};

class VideoPinRev2Test : public VideoPinTest
{
  protected:
    VideoPinRev2Test() { scenarioText_ = "[Card]\nBridgeRevision=2\n"; }
};

namespace {

struct PictureCase {
    const char* what;
    Shape shape;
    VIDEO_SUBTYPE subtype;
    long pitch;  // the bridge's PITCH of channel 1 as the engine opened it
    bool frames; // both fields interleaved into each picture
};

} // namespace

// Each format is captured by the bridge in the geometry it asks for: fields interleaved into frames above one
// field's lines, one field type at or below it, bottom-up pictures with a negative pitch. The pictures, in a
// page-aligned buffer (written by the bridge straight through the page table) and in an unaligned one (copied
// from the fixed buffer), are the card's own pictures of that format.
TEST_F(VideoPinTest, PicturesInEveryGeometryAreTheCardsPictures)
{
    const PictureCase cases[] = {
        // 480 lines are two fields of 240: frames, each field one line of two (the pitch spans two lines).
        {"640 x 480 RGB24 bottom-up", Rgb24(640, 480), VS_RGB24, -2 * 640 * 3, true},
        {"640 x 480 UYVY top-down", {&kSubtypeUyvy, true, 16, 640, -480, 333333, {}}, VS_UYVY, 2 * 640 * 2, true},
        {"320 x 240 RGB24 top-down", Rgb24(320, -240), VS_RGB24, 320 * 3, false},
        {"320 x 240 RGB32 bottom-up", {&kSubtypeRgb32, true, 32, 320, 240, 333333, {}}, VS_RGB32, -4 * 320, false},
        // Every picture with a positive height is taken as bottom-up.
        {"320 x 240 UYVY", {&kSubtypeUyvy, true, 16, 320, 240, 333333, {}}, VS_UYVY, -2 * 320, false},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        PictureFormat format = MakeFormat(c.shape);
        KsClassStream* stream = nullptr;
        ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
        ASSERT_EQ(kSuccess, Run(stream));
        EXPECT_EQ(c.pitch, (long)bridge_->Active(0x0C));
        // The first picture after the start fills no request; the one armed then may start between two fields.
        Queue(stream, format.format.SampleSize);
        Read* aligned = Queue(stream, format.format.SampleSize);
        Read* unaligned = Queue(stream, format.format.SampleSize, 16);
        ASSERT_TRUE(RunUntilDone(unaligned, 12));
        KsClassCompletion first = {}, second = {};
        ASSERT_TRUE(Done(aligned, &first));
        ASSERT_TRUE(Done(unaligned, &second));
        EXPECT_EQ(kSuccess, first.status);
        EXPECT_EQ(format.format.SampleSize, first.dataUsed);
        EXPECT_EQ(format.format.SampleSize, second.dataUsed);
        int height = c.shape.height < 0 ? -c.shape.height : c.shape.height;
        EXPECT_TRUE(IsCardPicture(aligned->buffer->data, c.subtype, c.shape.width, height, c.shape.bits,
                                  c.shape.height > 0, c.frames))
            << "the bridge's picture in the client's page-aligned buffer";
        EXPECT_TRUE(IsCardPicture(unaligned->buffer->data, c.subtype, c.shape.width, height, c.shape.bits,
                                  c.shape.height > 0, c.frames))
            << "the picture copied into an unaligned buffer";
        ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_STOP));
        ASSERT_EQ(kSuccess, KsClassCloseStream(stream));
        streams_.clear();
    }
}

TEST_F(VideoPinPalTest, A625LinePictureIsCapturedInFrames)
{
    PictureFormat format = MakeFormat(Rgb24(720, 576, 400000));
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
    ASSERT_EQ(kSuccess, Run(stream));
    EXPECT_EQ(-2 * 720 * 3, (long)bridge_->Active(0x0C)) << "two 288-line fields interleaved";
    Read* read = Queue(stream, format.format.SampleSize);
    Read* next = Queue(stream, format.format.SampleSize);
    ASSERT_TRUE(RunUntilDone(read));
    EXPECT_TRUE(IsCardPicture(read->buffer->data, VS_RGB24, 720, 576, 24, true));
    (void)next;
}

// The rate comes from the format's interval in tenths of frames rounded up; the duration of each delivered
// frame is the interval the port opened with.
TEST_F(VideoPinTest, TheFrameIntervalGivesTheRate)
{
    const struct {
        long long interval;
        long long duration;
        int fieldsBetween; // between two pictures
    } cases[] = {{333333, 333333, 2}, {400000, 400000, 2}, {666666, 666666, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        PictureFormat format = MakeFormat(Rgb24(320, -240, c.interval));
        KsClassStream* stream = nullptr;
        ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
        UseClock(stream);
        ASSERT_EQ(kSuccess, Run(stream));
        Read* reads[3];
        for (Read*& read : reads)
            read = Queue(stream, format.format.SampleSize);
        ASSERT_TRUE(RunUntilDone(reads[2], 20));
        KsClassCompletion second = {}, third = {};
        Done(reads[1], &second);
        Done(reads[2], &third);
        EXPECT_EQ(c.duration, second.duration);
        EXPECT_EQ(c.duration, third.duration);
        if (c.interval != 400000) {
            // 25 a second from a 30-field-pair port are not evenly spaced.
            EXPECT_EQ(c.fieldsBetween * Period(), third.completedAt - second.completedAt);
        }
        ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_STOP));
        ASSERT_EQ(kSuccess, KsClassCloseStream(stream));
        streams_.clear();
    }
}

// With another stream holding the port's field slots, the preview opens at half its rate, then at 5, then at 1
// frame per second.
TEST_F(VideoPinTest, RunningOutOfSlotsFallsBackToLowerRates)
{
    const struct {
        long long taken;    // the decoded-video stream's interval, opened first
        long long duration; // the preview's, asking for 30 a second
    } cases[] = {{666666, 666666}, {400000, 2000000}, {344828, 10000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        PictureFormat other = MakeFormat(Rgb24(320, -240, c.taken));
        KsClassStream* decoded = nullptr;
        ASSERT_EQ(kSuccess, Open(kDecoded, other, &decoded));
        ASSERT_EQ(kSuccess, Run(decoded));
        PictureFormat format = MakeFormat(Rgb24(320, -240));
        KsClassStream* preview = nullptr;
        ASSERT_EQ(kSuccess, Open(kPreview, format, &preview));
        UseClock(preview);
        ASSERT_EQ(kSuccess, Run(preview));
        Read* first = Queue(preview, format.format.SampleSize);
        Read* second = Queue(preview, format.format.SampleSize);
        int fields = (int)(2 * c.duration / 333333) * 2 + 8;
        ASSERT_TRUE(RunUntilDone(first, fields));
        KsClassCompletion done = {};
        Done(first, &done);
        EXPECT_EQ(c.duration, done.duration);
        EXPECT_TRUE(IsCardPicture(first->buffer->data, VS_RGB24, 320, 240, 24, false));
        (void)second;
        ASSERT_EQ(kSuccess, SetState(preview, KSSTATE_STOP));
        ASSERT_EQ(kSuccess, SetState(decoded, KSSTATE_STOP));
        for (KsClassStream* stream : streams_)
            ASSERT_EQ(kSuccess, KsClassCloseStream(stream));
        streams_.clear();
    }
}

// A target rectangle inside a larger bitmap: the picture is the rectangle's size, captured into the fixed
// buffer and copied line by line at the rectangle's place; the rest of the client's bitmap is not touched.
TEST_F(VideoPinTest, ACroppedPictureGoesToItsRectangle)
{
    Shape shape = Rgb24(640, -480);
    shape.target = {8, 8, 328, 248};
    PictureFormat format = MakeFormat(shape);
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
    ASSERT_EQ(kSuccess, Run(stream));
    Read* read = Queue(stream, format.format.SampleSize);
    ASSERT_TRUE(RunUntilDone(read));
    const unsigned long stride = 1920, line = 960, first = 1920 * 8 + 24;
    EXPECT_EQ(15384u, first);
    std::vector<BYTE> lines;
    for (unsigned long k = 0; k < 240; ++k) {
        const BYTE* at = read->buffer->data + first + k * stride;
        lines.insert(lines.end(), at, at + line);
    }
    EXPECT_TRUE(IsCardPicture(lines.data(), VS_RGB24, 320, 240, 24, false));
    const BYTE* data = read->buffer->data;
    EXPECT_TRUE(std::all_of(data, data + first, [](BYTE b) { return b == 0xA5; })) << "above the rectangle";
    EXPECT_TRUE(std::all_of(data + first + line, data + first + stride, [](BYTE b) { return b == 0xA5; }))
        << "right of the first line and left of the second";
    unsigned long end = first + 239 * stride + line;
    EXPECT_TRUE(std::all_of(data + end, data + format.format.SampleSize, [](BYTE b) { return b == 0xA5; }))
        << "below the rectangle";
}

// The first picture after the start completes nothing (no request is armed yet) and counts as dropped; each
// later one completes the request armed one picture earlier. A cancelled armed request comes back at once,
// empty, and the next picture goes to the fixed buffer.
TEST_F(VideoPinTest, RequestsAreArmedOnePictureAhead)
{
    PictureFormat format = MakeFormat(Rgb24(320, -240));
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_PAUSE));
    // Waiting before the start: the first picture arms a, the second fills it and arms b.
    Read* a = Queue(stream, format.format.SampleSize);
    Read* b = Queue(stream, format.format.SampleSize);
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_RUN));
    CatchUp();
    ASSERT_TRUE(RunUntilDone(a));
    EXPECT_EQ(2, a->header.info.PictureNumber) << "the second picture after the start";
    EXPECT_EQ(1, a->header.info.DropCount) << "the first one found no armed request";
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = Dropped(stream);
    EXPECT_EQ(1, frames.DropCount);
    EXPECT_EQ(2, frames.PictureNumber);
    EXPECT_TRUE(IsCardPicture(a->buffer->data, VS_RGB24, 320, 240, 24, false));

    EXPECT_FALSE(Done(b)) << "armed for the next picture";
    ASSERT_EQ(kSuccess, KsClassCancel(b->request));
    EXPECT_EQ(kCancelled, KsClassWait(b->request, 1000)) << "returned without another picture";
    KsClassCompletion cancelled = {};
    Done(b, &cancelled);
    EXPECT_EQ(0u, cancelled.dataUsed);

    // The next picture goes to the fixed buffer and, with nothing armed, counts as dropped; it arms c.
    Read* c = Queue(stream, format.format.SampleSize);
    ASSERT_TRUE(RunUntilDone(c));
    EXPECT_EQ(2, Dropped(stream).DropCount);
    EXPECT_EQ(4, c->header.info.PictureNumber);
    EXPECT_TRUE(IsCardPicture(c->buffer->data, VS_RGB24, 320, 240, 24, false));
}

// A client buffer one byte short of the picture gets what fits, through the fixed buffer: the bridge never
// writes into it (kshost would stop on a DMA range outside the client's buffer) and nothing lands past its end.
TEST_F(VideoPinTest, ABufferShortOfThePictureIsNeverWrittenPast)
{
    PictureFormat format = MakeFormat(Rgb24(320, -240));
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
    ASSERT_EQ(kSuccess, Run(stream));
    unsigned long picture = format.format.SampleSize;
    Read* shortRead = Queue(stream, picture - 1);
    Read* after = Queue(stream, picture - 1);
    ASSERT_TRUE(RunUntilDone(after));
    KsClassCompletion done = {};
    Done(shortRead, &done);
    EXPECT_EQ(kSuccess, done.status);
    EXPECT_EQ(picture - 1, done.dataUsed);
    EXPECT_TRUE(shortRead->buffer->GuardIntact());
    std::vector<BYTE> whole(shortRead->buffer->data, shortRead->buffer->data + picture);
    // The last byte is the guard's: the picture matches up to it.
    VIDEO_FORMAT f = {VS_RGB24, 320, 240, false, 960, picture, 0};
    std::vector<BYTE> card(picture);
    PictureMaker maker;
    bool found = false;
    for (LONGLONG n = 0; n <= video_->FieldsBegun() / 2 + 2 && !found; ++n) {
        maker.Frame(card_->VideoSignal(), n, f, card.data());
        found = memcmp(card.data(), whole.data(), picture - 1) == 0;
    }
    EXPECT_TRUE(found);
}

// Formats that would take pictures outside the client's buffer are refused when they are proposed.
TEST_F(VideoPinTest, FormatsThatDoNotHoldTheirPictureAreRefused)
{
    struct {
        const char* what;
        Shape shape;
        long sampleDelta, imageDelta;
    } cases[] = {
        {"sample a byte short", Rgb24(320, 240), -1, 0},
        {"image a byte short", Rgb24(320, 240), 0, -1},
        {"target past the right edge", {&kSubtypeRgb24, false, 24, 640, 480, 333333, {8, 8, 648, 248}}, 0, 0},
        {"target past the bottom", {&kSubtypeRgb24, false, 24, 640, 480, 333333, {8, 300, 328, 540}}, 0, 0},
        {"target turned over", {&kSubtypeRgb24, false, 24, 640, 480, 333333, {328, 8, 8, 248}}, 0, 0},
        {"60 pictures a second", Rgb24(320, 240, 166666), 0, 0},
        {"576 lines from a 480-line input", Rgb24(720, -576), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureFormat format = MakeFormat(c.shape);
        format.format.SampleSize += c.sampleDelta;
        format.info.bmiHeader.biSizeImage += c.imageDelta;
        KsClassStream* stream = nullptr;
        EXPECT_NE(kSuccess, Open(kPreview, format, &stream));
    }
    // The same formats whole are taken.
    PictureFormat whole = MakeFormat({&kSubtypeRgb24, false, 24, 640, 480, 333333, {8, 8, 648 - 8, 248}});
    KsClassStream* stream = nullptr;
    EXPECT_EQ(kSuccess, Open(kPreview, whole, &stream));
}

// The preview's intersection answers the machine's NTSC picture size, 320 x 240 unless set otherwise.
TEST_F(VideoPinTest, ThePreviewIntersectionAnswersTheSettingsSize)
{
    SavedValues saved(kSettingsKey, {"NTSC_ResX", "NTSC_ResY", "PAL_ResX", "PAL_ResY"});
    KS_DATARANGE_VIDEO range = {};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range.DataRange.SubFormat = kSubtypeRgb24;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    range.VideoInfoHeader.AvgTimePerFrame = 166666;
    range.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    range.VideoInfoHeader.bmiHeader.biWidth = 720;
    range.VideoInfoHeader.bmiHeader.biHeight = -480;
    range.VideoInfoHeader.bmiHeader.biBitCount = 24;
    struct {
        DWORD x, y; // 0: not set
        long width, height;
        unsigned long image;
    } cases[] = {{0, 0, 320, 240, 230400}, {640, 480, 640, 480, 921600}};
    for (const auto& c : cases) {
        if (c.x) {
            WriteDword(saved.Key(), "NTSC_ResX", c.x);
            WriteDword(saved.Key(), "NTSC_ResY", c.y);
        }
        PictureFormat answer = {};
        unsigned long returned = 0;
        ASSERT_EQ(kSuccess, KsClassDataIntersection(class_, kPreview, &range, &answer, sizeof(answer), &returned));
        EXPECT_EQ(c.width, answer.info.bmiHeader.biWidth);
        EXPECT_EQ(c.height, answer.info.bmiHeader.biHeight);
        EXPECT_EQ(c.image, answer.info.bmiHeader.biSizeImage);
        EXPECT_EQ(c.image, answer.format.SampleSize);
        EXPECT_EQ(333333, answer.info.AvgTimePerFrame) << "raised to the input's";
    }
}

struct RangeCounts {
    unsigned long preview, decoded;
};

void ExpectRanges(KsClassDevice* device, RangeCounts expected)
{
    KsClassStreamInfo info = {};
    ASSERT_EQ(0, KsClassGetStreamInfo(device, kPreview, &info));
    EXPECT_EQ(expected.preview, info.formatCount);
    EXPECT_EQ(2u, info.propertySetCount);
    EXPECT_EQ(2u, info.dataFlow);
    ASSERT_EQ(0, KsClassGetStreamInfo(device, kDecoded, &info));
    EXPECT_EQ(expected.decoded, info.formatCount);
}

TEST_F(VideoPinTest, ARevision1BridgeOffersNoYuy2)
{
    ExpectRanges(class_, {6, 5});
    PictureFormat yuy2 = MakeFormat({&kSubtypeUyvy, true, 16, 320, 240, 333333, {}});
    yuy2.format.SubFormat = kSubtypeYuy2;
    yuy2.info2.bmiHeader.biCompression = 0x32595559;
    KsClassStream* stream = nullptr;
    EXPECT_NE(kSuccess, Open(kPreview, yuy2, &stream));
}

TEST_F(VideoPinRev2Test, ARevision2BridgeOffersYuy2)
{
    ExpectRanges(class_, {7, 6});
    PictureFormat yuy2 = MakeFormat({&kSubtypeUyvy, true, 16, 320, 240, 333333, {}});
    yuy2.format.SubFormat = kSubtypeYuy2;
    yuy2.info2.bmiHeader.biCompression = 0x32595559;
    KsClassStream* stream = nullptr;
    EXPECT_EQ(kSuccess, Open(kPreview, yuy2, &stream));
}

// With the video port's slots all taken, the decoded-video pin still acquires: preview copy would feed it, but
// with no capture format there is nothing to copy from (and no frame comes).
TEST_F(VideoPinTest, WithoutTheVideoPortTheAcquireStillSucceeds)
{
    PictureFormat format = MakeFormat(Rgb24(640, 480));
    KsClassStream* preview = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &preview));
    ASSERT_EQ(kSuccess, Run(preview));
    KsClassStream* decoded = nullptr;
    ASSERT_EQ(kSuccess, Open(kDecoded, format, &decoded));
    ASSERT_EQ(kSuccess, Run(decoded));
    Read* read = Queue(decoded, format.format.SampleSize);
    RunFields(6);
    EXPECT_FALSE(Done(read));
    // An uncompressed open of the capture pin runs on the preview's object, which is taken.
    KsClassStream* capture = nullptr;
    EXPECT_EQ(kSharingViolation, KsClassOpenStream(class_, 1, &format, 0, &capture));
}

// The analog video input: one range, the crossbar's medium, and its allocator framing.
TEST_F(VideoPinTest, TheAnalogInputCarriesTheCrossbarsMedium)
{
    KsClassStreamInfo info = {};
    ASSERT_EQ(0, KsClassGetStreamInfo(class_, kAnalogIn, &info));
    EXPECT_EQ(1u, info.formatCount);
    EXPECT_EQ(1u, info.mediumCount);
    EXPECT_EQ(1u, info.propertySetCount);
    KS_DATARANGE_ANALOGVIDEO range = {};
    ASSERT_EQ(sizeof(range), KsClassGetStreamFormat(class_, kAnalogIn, 0, &range, sizeof(range)));
    EXPECT_EQ(16u, range.DataRange.SampleSize);
    EXPECT_EQ(720u, range.AnalogVideoInfo.dwActiveWidth);
    EXPECT_EQ(480u, range.AnalogVideoInfo.dwActiveHeight);

    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, KsClassOpenStream(class_, kAnalogIn, &range, 0, &stream));
    streams_.push_back(stream);
    KSPROPERTY property = {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, KSPROPERTY_TYPE_GET};
    KSALLOCATOR_FRAMING framing = {};
    unsigned long returned = 0;
    ASSERT_EQ(kSuccess, KsClassStreamProperty(stream, &property, sizeof(property), &framing, sizeof(framing),
                                              &returned));
    EXPECT_EQ(24u, returned);
    EXPECT_EQ(0x80000003u, framing.RequirementsFlags);
    EXPECT_EQ(1u, framing.PoolType);
    EXPECT_EQ(1u, framing.Frames);
    EXPECT_EQ(16u, framing.FrameSize);
}

class VideoPinSaa7121Test : public VideoPinTest
{
  protected:
    VideoPinSaa7121Test() { scenarioText_ = "[Card]\nVideoEncoder=SAA7121\n"; }
};

// On a board with an SAA7121 video encoder the preview's start loads the decoder's whole capture set for the
// input it finds (composite, 60 Hz here) in one write from register 3, then the encoder's two bytes and the
// decoder's audio clock.
TEST_F(VideoPinSaa7121Test, TheStartLoadsTheDecodersCaptureSet)
{
    PictureFormat format = MakeFormat(Rgb24(320, -240));
    KsClassStream* stream = nullptr;
    ASSERT_EQ(kSuccess, Open(kPreview, format, &stream));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_ACQUIRE));
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_PAUSE));
    card_->Bus().ClearLog();
    ASSERT_EQ(kSuccess, SetState(stream, KSSTATE_RUN));

    std::vector<BYTE> expected(254, 0);
    expected[0] = 0x03;
    const tChipTable& table = DmsdTable(DMSD_CHIP_SAA7114, DMSD_TABLE_NC_E);
    tChipPair pair;
    for (unsigned long i = 0; ChipTablePair(table, i, &pair); ++i) {
        if (pair.sub >= 3)
            expected[pair.sub - 2] = pair.value;
    }
    std::vector<std::vector<BYTE>> writes[2]; // to the decoder, to the encoder
    for (const I2C_LOG_ENTRY& e : card_->Bus().Log()) {
        if (!e.combined && (e.address == 0x42 || e.address == 0x8C))
            writes[e.address == 0x8C].push_back(e.written);
    }
    ASSERT_GE(writes[0].size(), 4u);
    EXPECT_EQ(expected, writes[0][0]) << "registers 3 to 0xFF, those the set leaves out as 0";
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(2u, writes[0][i].size());
        EXPECT_EQ(0x33 + i, writes[0][i][0]) << "the audio clock";
    }
    std::vector<std::vector<BYTE>> encoder = {{0x62, 0xCA}, {0x7D, 0x00}};
    EXPECT_EQ(encoder, writes[1]);
}
