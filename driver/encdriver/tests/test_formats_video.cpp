// The format a pin is opened with: acceptance, the kept copy, and what the video ports read of it (picture
// size, line order, frame interval, whether a capture frame can be copied into a preview buffer).
#include "formattest.h"

namespace {

// Each case builds a format that differs from an accepted one in one respect, and puts it to both
// the acceptance query and the call that sets it. The two must give the same verdict.
TEST_F(FormatTest, FormatsAreAcceptedByExactTypesSizesAndTheStream)
{
    Bytes yuy2 = PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2);
    Bytes rgb24 = PictureFormat(kSubtypeRgb24, 720, 480, 24);
    Bytes mpeg = PublishedRange(kCaptureStream, 0);

    // Well formed and of a type the pin offers, so what refuses it is the stream's own limit on
    // lines. The top-down copy shows that the limit applies to the height without its sign.
    Bytes tall = PictureFormat(kSubtypeRgb24, 720, 576, 24);
    Bytes tallTopDown = PictureFormat(kSubtypeRgb24, 720, -576, 24);
    Bytes rgb24AsVi2 = PictureFormat2(kSubtypeRgb24, 320, 240, 24);
    Bytes wild = PictureFormat2(KSDATAFORMAT_SUBTYPE_WILDCARD, 320, 240, 16, kFourccYuy2);
    Bytes bigHeader = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    // One byte more than the 40 that are there, so the bitmap header would end past FormatSize.
    As<KS_DATAFORMAT_VIDEOINFOHEADER>(bigHeader)->VideoInfoHeader.bmiHeader.biSize = 41;
    Bytes smallHeader = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    As<KS_DATAFORMAT_VIDEOINFOHEADER>(smallHeader)->VideoInfoHeader.bmiHeader.biSize = 12;
    Bytes longHeader = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    // The counterpart of the case above: buffer, FormatSize and biSize all grow by 12, so the
    // 52-byte header fits and the format is accepted.
    longHeader.resize(longHeader.size() + 12);
    As<KSDATAFORMAT>(longHeader)->FormatSize = (ULONG)longHeader.size();
    As<KS_DATAFORMAT_VIDEOINFOHEADER>(longHeader)->VideoInfoHeader.bmiHeader.biSize = 52;
    Bytes short2 = yuy2;
    // The buffer keeps its 176 bytes and just the stated size drops to 175, so the verdict has to
    // rest on FormatSize.
    As<KSDATAFORMAT>(short2)->FormatSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2) - 1;
    Bytes headerOnly = yuy2;
    // 64 bytes: the types can be read and match, but no video header follows them.
    As<KSDATAFORMAT>(headerOnly)->FormatSize = sizeof(KSDATAFORMAT);
    Bytes belowHeader = yuy2;
    // 63 bytes do not even cover the three type GUIDs, so the size has to be checked before the
    // types are compared.
    As<KSDATAFORMAT>(belowHeader)->FormatSize = sizeof(KSDATAFORMAT) - 1;
    Bytes mpegLongSequence = mpeg;
    // With 23 bytes announced the format would need 64 + 132 + 23 = 219 bytes, one more than its
    // FormatSize of 218.
    As<KS_MPEGVIDEOINFO2>(mpegLongSequence, sizeof(KSDATAFORMAT))->cbSequenceHeader = 23;
    Bytes mpegNoSequence = mpeg;
    As<KS_MPEGVIDEOINFO2>(mpegNoSequence, sizeof(KSDATAFORMAT))->cbSequenceHeader = 0;
    // 64 + 132 = 196 bytes, the smallest MPEG-2 format: the fixed fields and no sequence bytes.
    As<KSDATAFORMAT>(mpegNoSequence)->FormatSize = sizeof(KSDATAFORMAT) + offsetof(KS_MPEGVIDEOINFO2, bSequenceHeader);
    Bytes mpegHeaderCut = mpegNoSequence;
    // 195 bytes cut into the last fixed field, so the format is refused although it announces no
    // sequence bytes.
    As<KSDATAFORMAT>(mpegHeaderCut)->FormatSize -= 1;
    Bytes analog = PublishedRange(kAnalogStream, 0);
    Bytes analogShort = analog;
    As<KSDATAFORMAT>(analogShort)->FormatSize = sizeof(KSDATAFORMAT) - 1;
    Bytes mpeg576 = mpeg;
    // The line limit that refuses pictures of 576 lines does not apply to MPEG-2.
    As<KS_MPEGVIDEOINFO2>(mpeg576, sizeof(KSDATAFORMAT))->hdr.bmiHeader.biHeight = 576;

    struct Case {
        const char* what;
        unsigned long stream;
        const Bytes* format;
        bool accepted;
    } cases[] = {
        {"YUY2 with a VIDEOINFOHEADER2", kPreviewStream, &yuy2, true},
        {"RGB24 with a VIDEOINFOHEADER", kPreviewStream, &rgb24, true},
        {"the published MPEG-2 format", kCaptureStream, &mpeg, true},
        {"576 lines: the stream refuses them", kPreviewStream, &tall, false},
        {"576 lines top-down", kPreviewStream, &tallTopDown, false},
        {"RGB24 with the header the pin does not offer it with", kPreviewStream, &rgb24AsVi2, false},
        {"a wildcard subtype", kPreviewStream, &wild, false},
        {"MPEG-2 at the preview pin", kPreviewStream, &mpeg, false},
        {"a picture at the analog input", kAnalogStream, &yuy2, false},
        {"biSize past FormatSize", kPreviewStream, &bigHeader, false},
        {"biSize below a bitmap header", kPreviewStream, &smallHeader, false},
        {"a longer bitmap header that fits", kPreviewStream, &longHeader, true},
        {"a VIDEOINFOHEADER2 format one byte short", kPreviewStream, &short2, false},
        {"a header alone", kPreviewStream, &headerOnly, false},
        {"FormatSize below a header", kPreviewStream, &belowHeader, false},
        {"a sequence header past FormatSize", kCaptureStream, &mpegLongSequence, false},
        {"MPEG-2 without a sequence header", kCaptureStream, &mpegNoSequence, true},
        {"MPEG-2 cut inside its video header", kCaptureStream, &mpegHeaderCut, false},
        {"MPEG-2 of any picture size", kCaptureStream, &mpeg576, true},
        {"the analog input's own format", kAnalogStream, &analog, true},
        {"an analog format shorter than a KSDATAFORMAT", kAnalogStream, &analogShort, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, QueryAccept(c.stream, *c.format)) << c.what;
        // Setting a format checks it again and does not rely on an earlier query; a refusal is
        // reported as an invalid parameter.
        EXPECT_EQ(c.accepted ? kSuccess : kInvalidParameter, SetFormat(c.stream, *c.format)) << c.what;
    }
}

// A format of the size already kept goes into the same block: no allocation, so it succeeds even when the
// pool has nothing left. A format of another size needs a block, and without one the pin keeps what it had.
TEST_F(FormatTest, SetFormatKeepsACopyInTheBlockOfTheSameSize)
{
    // The first two formats are 176 bytes long but differ in subtype and width, so the kept copy
    // shows which one is current. The third takes 152 bytes.
    Bytes first = PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2);
    Bytes second = PictureFormat2(kSubtypeUyvy, 352, 240, 16, kFourccUyvy);
    Bytes other = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    // Starts as true so that the false expected below must have been written by the call.
    bool kept = true;
    ASSERT_EQ(kSuccess, SetFormat(kPreviewStream, first, &kept));
    EXPECT_FALSE(kept) << "no block before the first format";
    EXPECT_EQ(first, Current(kPreviewStream));

    // Arms a failure of the next allocation. The second format must not use it up, so it is still
    // waiting when the 152-byte format asks for a new block.
    KsHostFailAllocations(0, 1);
    EXPECT_EQ(kSuccess, SetFormat(kPreviewStream, second, &kept)) << "176 bytes again";
    EXPECT_TRUE(kept) << "176 bytes again: the same block";
    EXPECT_EQ(second, Current(kPreviewStream));
    EXPECT_EQ(kInsufficientResources, SetFormat(kPreviewStream, other)) << "152 bytes: a new block";
    // Disarmed before the next attempt, which needs a new block and has to succeed with the very
    // format that just failed.
    KsHostFailAllocations(0, 0);
    EXPECT_EQ(second, Current(kPreviewStream)) << "the pin keeps its format";

    ASSERT_EQ(kSuccess, SetFormat(kPreviewStream, other));
    EXPECT_EQ(other, Current(kPreviewStream));
    // A refused format leaves the copy as it was.
    EXPECT_EQ(kInvalidParameter, SetFormat(kPreviewStream, PictureFormat(kSubtypeRgb24, 320, 576, 24)));
    EXPECT_EQ(other, Current(kPreviewStream));
}

// What the ports read of the current format, for each kind of format and line order.
TEST_F(FormatTest, TheCurrentPicturesSizeOrderAndInterval)
{
    Bytes mpeg = PublishedRange(kCaptureStream, 0);
    // 25 frames a second, different from the published interval, so the answer must come from the
    // format that was set and not from the default.
    As<KS_MPEGVIDEOINFO2>(mpeg, sizeof(KSDATAFORMAT))->hdr.AvgTimePerFrame = 400000;
    Bytes mpegNoInterval = mpeg;
    As<KS_MPEGVIDEOINFO2>(mpegNoInterval, sizeof(KSDATAFORMAT))->hdr.AvgTimePerFrame = 0;
    Bytes targeted = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    // A target smaller than the picture. Width, height and stride must still be those of the whole
    // picture; the rectangle changes nothing but the empty flag.
    As<KS_DATAFORMAT_VIDEOINFOHEADER>(targeted)->VideoInfoHeader.rcTarget = {0, 0, 160, 120};
    struct Case {
        const char* what;
        unsigned long stream;
        // Held by value, because most cases build their format inside the initializer and a
        // pointer would outlive it.
        Bytes format;
        // top is the byte offset of the picture's top line in the buffer. For 720 x 480 RGB24
        // stored bottom-up a line is 2160 bytes and the top line comes last: 479 x 2160 = 1034640.
        // Top-down it is 0.
        unsigned long width, height, topDown, top;
        // Bytes from one line to the next one down the picture, negative when the picture is
        // stored bottom-up. Y41P has 640 x 12 / 8 = 960.
        long stride;
        // An interval of 0 in the format is answered with the default of 30 frames a second, for
        // pictures and MPEG-2 alike.
        long long interval;
        // targetEmpty has three values: 1 for an empty rectangle, 0 for one with an area, and 2
        // when the format has no picture header to look in, as with MPEG-2.
        unsigned long compressed, info, info2, targetEmpty;
    } cases[] = {
        {"RGB24 720 x 480 bottom-up", kCaptureStream, PictureFormat(kSubtypeRgb24, 720, 480, 24), 720, 480, 0,
         1034640, -2160, kNtscFrame, 0, 1, 0, 1},
        {"RGB24 720 x 480 top-down", kCaptureStream, PictureFormat(kSubtypeRgb24, 720, -480, 24), 720, 480, 1, 0,
         2160, kNtscFrame, 0, 1, 0, 1},
        {"YUY2 320 x 240 bottom-up, 25 per second", kPreviewStream,
         PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2, 400000), 320, 240, 0, 239 * 640, -640, 400000, 0, 0,
         1, 1},
        {"Y41P: 12 bits", kPreviewStream, PictureFormat(kSubtypeY41p, 640, -480, 12, kFourccY41p), 640, 480, 1, 0, 960,
         kNtscFrame, 0, 1, 0, 1},
        {"a picture without an interval", kPreviewStream, PictureFormat(kSubtypeRgb24, 320, 240, 24, 0, 0), 320, 240,
         0, 239 * 960, -960, kNtscFrame, 0, 1, 0, 1},
        {"a target rectangle", kPreviewStream, targeted, 320, 240, 0, 239 * 960, -960, kNtscFrame, 0, 1, 0, 0},
        {"MPEG-2", kCaptureStream, mpeg, 0, 0, 0, 0, 0, 400000, 1, 0, 0, 2},
        {"MPEG-2 without an interval", kCaptureStream, mpegNoInterval, 0, 0, 0, 0, 0, kNtscFrame, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kSuccess, SetFormat(c.stream, c.format)) << c.what;
        KsFmtAnswer answer = {};
        EXPECT_EQ(c.format, Current(c.stream, &answer)) << c.what;
        const unsigned long* v = answer.value;
        EXPECT_EQ(c.width, v[KSFMT_WIDTH]) << c.what;
        EXPECT_EQ(c.height, v[KSFMT_HEIGHT]) << c.what;
        EXPECT_EQ(c.topDown, v[KSFMT_TOP_DOWN]) << c.what;
        EXPECT_EQ(c.top, v[KSFMT_TOP]) << c.what;
        // The answer's array is unsigned, so the cast brings back the sign of a bottom-up stride
        // such as -2160.
        EXPECT_EQ(c.stride, (long)v[KSFMT_STRIDE]) << c.what;
        EXPECT_EQ(c.interval, answer.interval) << c.what;
        EXPECT_EQ(c.compressed, v[KSFMT_COMPRESSED]) << c.what;
        EXPECT_EQ(c.info, v[KSFMT_HAS_INFO]) << c.what;
        EXPECT_EQ(c.info2, v[KSFMT_HAS_INFO2]) << c.what;
        // A bitmap header is reported when either kind of picture header is. For MPEG-2 none is,
        // although its own header contains one.
        EXPECT_EQ(c.info || c.info2 ? 1u : 0u, v[KSFMT_HAS_BMI]) << c.what;
        EXPECT_EQ(c.targetEmpty, v[KSFMT_TARGET_EMPTY]) << c.what;
    }
}

// A pin never opened has no format: the helpers answer nothing and a match with it is no match.
TEST_F(FormatTest, APinWithoutAFormatMatchesNothing)
{
    KsFmtAnswer answer = {};
    // An empty copy stands for no format, and the status tells the same thing.
    EXPECT_TRUE(Current(kPreviewStream, &answer).empty());
    EXPECT_EQ(kNotFound, answer.status);
    EXPECT_EQ(0u, answer.value[KSFMT_WIDTH] | answer.value[KSFMT_HEIGHT] | answer.value[KSFMT_TOP] |
                      answer.value[KSFMT_STRIDE] | answer.value[KSFMT_HAS_BMI] | answer.value[KSFMT_COMPRESSED]);
    // The same 2 as for MPEG-2: there is no target rectangle to judge, which is not the same as an
    // empty one.
    EXPECT_EQ(2u, answer.value[KSFMT_TARGET_EMPTY]);
    // The interval falls back to the default instead of 0, even without a format.
    EXPECT_EQ(kNtscFrame, answer.interval);

    // The stream argument is the capture side and the number after the empty bytes is the preview
    // side.
    KsFmtAnswer match = Call(KSFMT_OP_MATCH, kCaptureStream, Bytes(), kPreviewStream);
    EXPECT_EQ(0u, match.value[0]) << "neither pin has a format";
    ASSERT_EQ(kSuccess, SetFormat(kPreviewStream, PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2)));
    EXPECT_EQ(0u, Call(KSFMT_OP_MATCH, kCaptureStream, Bytes(), kPreviewStream).value[0]) << "capture has none";
    // The streams swap places, so the side without a format is now the second one. Either side
    // missing must give no match.
    EXPECT_EQ(0u, Call(KSFMT_OP_MATCH, kPreviewStream, Bytes(), kCaptureStream).value[0]) << "capture has none";
    EXPECT_EQ(0u, Call(KSFMT_OP_MATCH, kPreviewStream, Bytes(), kAnalogStream).value[0]) << "not a video format";
}

// A match needs the same subtype, width, height, depth and compression, and no target rectangle
// with an area on either side. Line order may differ: the frame can still be copied, and the
// second answer says that its lines must be turned over.
TEST_F(FormatTest, ACaptureFrameMatchesAPreviewBufferOfTheSamePicture)
{
    Bytes yuy2 = PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2);
    Bytes yuy2TopDown = PictureFormat2(kSubtypeYuy2, 320, -240, 16, kFourccYuy2);
    Bytes uyvy = PictureFormat2(kSubtypeUyvy, 320, 240, 16, kFourccYuy2); // only the subtype differs
    Bytes wider = PictureFormat2(kSubtypeYuy2, 352, 240, 16, kFourccYuy2);
    Bytes taller = PictureFormat2(kSubtypeYuy2, 320, 288, 16, kFourccYuy2);
    // Depth and compression are altered without changing the subtype, so each field has to be
    // compared for itself.
    Bytes deeper = PictureFormat2(kSubtypeYuy2, 320, 240, 24, kFourccYuy2);
    Bytes compressed = PictureFormat2(kSubtypeYuy2, 320, 240, 16, kFourccUyvy);
    Bytes targeted = yuy2;
    // It covers exactly the whole picture and still prevents the match, because any rectangle with
    // an area does.
    As<KS_DATAFORMAT_VIDEOINFOHEADER2>(targeted)->VideoInfoHeader2.rcTarget = {0, 0, 320, 240};
    Bytes pointTarget = yuy2;
    // No width and no height, though the coordinates are not 0. Emptiness is judged by the area,
    // not by all four values being 0.
    As<KS_DATAFORMAT_VIDEOINFOHEADER2>(pointTarget)->VideoInfoHeader2.rcTarget = {8, 8, 8, 8};
    Bytes rgb24 = PictureFormat(kSubtypeRgb24, 320, 240, 24);
    Bytes rgb24TopDown = PictureFormat(kSubtypeRgb24, 320, -240, 24);
    Bytes mpeg = PublishedRange(kCaptureStream, 0);
    struct Case {
        const char* what;
        const Bytes* capture;
        const Bytes* preview;
        // flip is 1 when exactly one side is top-down. Two top-down pictures have the same line
        // order and need no turning.
        unsigned long matching, flip;
    } cases[] = {
        {"the same picture", &yuy2, &yuy2, 1, 0},
        {"one of them top-down", &yuy2TopDown, &yuy2, 1, 1},
        {"both top-down", &yuy2TopDown, &yuy2TopDown, 1, 0},
        {"RGB24 into a top-down buffer", &rgb24, &rgb24TopDown, 1, 1},
        {"another subtype", &uyvy, &yuy2, 0, 0},
        {"another width", &wider, &yuy2, 0, 0},
        {"another height", &taller, &yuy2, 0, 0},
        {"another depth", &deeper, &yuy2, 0, 0},
        {"another compression", &compressed, &yuy2, 0, 0},
        {"a capture target rectangle", &targeted, &yuy2, 0, 0},
        {"a preview target rectangle", &yuy2, &targeted, 0, 0},
        {"an empty target rectangle away from the origin", &pointTarget, &yuy2, 1, 0},
        {"MPEG-2 capture", &mpeg, &yuy2, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kSuccess, SetFormat(kCaptureStream, *c.capture)) << c.what;
        ASSERT_EQ(kSuccess, SetFormat(kPreviewStream, *c.preview)) << c.what;
        // The match is given stream numbers and no format, so it works on the copies that the two
        // calls above made the pins keep.
        KsFmtAnswer answer = Call(KSFMT_OP_MATCH, kCaptureStream, Bytes(), kPreviewStream);
        EXPECT_EQ(c.matching, answer.value[0]) << c.what;
        EXPECT_EQ(c.flip, answer.value[1]) << c.what;
    }
}

// The whole road of a client: intersect, then open the pin with the answer; the pin keeps what it was given.
TEST_F(FormatTest, PinsOpenWithTheirIntersectionsAnswer)
{
    KS_DATARANGE_VIDEO2 yuy2 = CallerRange2(kSubtypeYuy2, 640, 480, 16, kFourccYuy2);
    Bytes picture;
    unsigned long returned = 0;
    // The buffer is exactly the 176 bytes of the answer, which then serves unchanged as the format
    // to open with.
    ASSERT_EQ(kSuccess, Intersect(kPreviewStream, &yuy2, 176, &picture, &returned));
    Bytes mpeg;
    Bytes range = PublishedRange(kCaptureStream, 0);
    ASSERT_EQ(kSuccess, Intersect(kCaptureStream, range.data(), 218, &mpeg, &returned));

    // The capture pin opened with a picture is served by the preview stream.
    KsClassStream* preview = Open(kCaptureStream, *As<KSDATAFORMAT>(picture));
    ASSERT_NE(nullptr, preview);
    EXPECT_EQ(kPreviewStream, KsClassStreamNumber(preview));
    // The copy is found under the preview stream, which serves the open, and not under the capture
    // pin that was asked for.
    EXPECT_EQ(picture, Current(kPreviewStream));
    EXPECT_EQ(kSuccess, KsClassCloseStream(preview));
    // The same pin number as before, but an MPEG-2 format stays with the capture stream. The
    // format decides which stream serves the pin.
    KsClassStream* capture = Open(kCaptureStream, *As<KSDATAFORMAT>(mpeg));
    ASSERT_NE(nullptr, capture);
    KsFmtAnswer answer = {};
    EXPECT_EQ(mpeg, Current(kCaptureStream, &answer));
    EXPECT_EQ(1u, answer.value[KSFMT_COMPRESSED]);
    EXPECT_EQ(kNtscFrame, answer.interval) << "10,000,000 / 30";
    EXPECT_EQ(kSuccess, KsClassCloseStream(capture));

    // 576 lines are refused at open, and the pin keeps the format it had.
    Bytes tall = PictureFormat2(kSubtypeYuy2, 720, 576, 16, kFourccYuy2);
    KsClassStream* refused = nullptr;
    // Calls the class directly to see the status of the refused open as well as the missing
    // stream.
    EXPECT_EQ(kInvalidParameter, KsClassOpenStream(class_, kPreviewStream, tall.data(), 0, &refused));
    EXPECT_EQ(nullptr, refused);
    // The preview stream was closed further up, yet its copy is still there: neither closing nor a
    // refused open discards it.
    EXPECT_EQ(picture, Current(kPreviewStream));
}

} // namespace
