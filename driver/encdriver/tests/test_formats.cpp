// The format classes as the stream class sees them: the ranges a built format publishes, data intersection
// of pictures, MPEG-2 video, PCM audio and analog video, and the ranges and buffers refused.
#include "formattest.h"

namespace {

// The Part-independent figures of every built range, worked by hand from the picture sizes: sample size =
// width x height x bits / 8 at the default size; bit rates in bits per second (default size x 30 frames,
// smallest size x 1 frame, largest size x 30 frames).
struct RangeRow {
    // A row gives the expected values of one published range, and ExpectRanges pairs row i with
    // range i, so the tables keep the order in which the pin publishes. The picture formulas do
    // not hold for the MPEG-2 row: its 30720 bytes and 6100000 bits per second are fixed figures.
    const GUID* subtype;
    // The size also tells ExpectRanges which structure to read. It is made of a 64-byte
    // KSDATARANGE, 16 bytes of flags, 128 bytes of capabilities and the video header: 88 bytes
    // make 296, 112 bytes make 320. The MPEG-2 range has no flags or capabilities: 64 + 132 + 22
    // sequence bytes = 218.
    unsigned long formatSize; // 296 VIDEOINFOHEADER, 320 VIDEOINFOHEADER2, 218 MPEG-2
    unsigned long sampleSize;
    unsigned short bits;
    unsigned long compression;
    unsigned long bitRate;
    // For RGB24 at the capture pin, 320 x 240 x 24 x 1 = 1843200 and 720 x 480 x 24 x 30 =
    // 248832000. The MPEG-2 row leaves both at 0 because its format has no capabilities to compare
    // them with.
    long minBits, maxBits;
    // Compared for the 320-byte rows, since a VIDEOINFOHEADER has no interlace field.
    unsigned long interlace;
};

// The capture pin: 720 x 480, 320 x 240 to 720 x 480.
const RangeRow kCaptureRows[] = {
    {&KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO, 218, 30720, 1, kFourccMpg2, 6100000, 0, 0, 0},
    {&kSubtypeRgb24, 296, 1036800, 24, 0, 248832000, 1843200, 248832000, 0},
    {&kSubtypeRgb32, 320, 1382400, 32, 0, 331776000, 2457600, 331776000, 0},
    {&kSubtypeRgb555, 320, 691200, 16, 0, 165888000, 1228800, 165888000, 0},
    {&kSubtypeUyvy, 320, 691200, 16, kFourccUyvy, 165888000, 1228800, 165888000, 0},
    {&kSubtypeRgb565, 296, 691200, 16, kBiBitfields, 165888000, 1228800, 165888000, 0},
    {&kSubtypeY41p, 296, 518400, 12, kFourccY41p, 124416000, 921600, 124416000, 0},
    {&kSubtypeYuy2, 320, 691200, 16, kFourccYuy2, 165888000, 1228800, 165888000, 0},
};
// The preview pin: 320 x 240, 160 x 120 to 720 x 480; its YUY2 range is interlaced.
const RangeRow kPreviewRows[] = {
    {&kSubtypeUyvy, 320, 153600, 16, kFourccUyvy, 36864000, 307200, 165888000, 0},
    {&kSubtypeRgb555, 320, 153600, 16, 0, 36864000, 307200, 165888000, 0},
    {&kSubtypeRgb24, 296, 230400, 24, 0, 55296000, 460800, 248832000, 0},
    {&kSubtypeRgb565, 296, 153600, 16, kBiBitfields, 36864000, 307200, 165888000, 0},
    {&kSubtypeRgb32, 320, 307200, 32, 0, 73728000, 614400, 331776000, 0},
    {&kSubtypeY41p, 296, 115200, 12, kFourccY41p, 27648000, 230400, 124416000, 0},
    {&kSubtypeYuy2, 320, 153600, 16, kFourccYuy2, 36864000, 307200, 165888000, 0x23},
};

// The order is default, largest, smallest. The initializers are bare numbers, so swapping the last
// two pairs would compile and make the capability checks fail.
struct PinSizes {
    long width, height, maxWidth, maxHeight, minWidth, minHeight;
};

// Shared by the picture ranges and the MPEG-2 format, whose headers both end in a bitmap header.
// Resolution in pixels per metre is left to the callers, because it is 0 for pictures and 2000 for
// MPEG-2.
void ExpectPicture(const KS_BITMAPINFOHEADER& bitmap, const RangeRow& row, const PinSizes& pin, const char* what)
{
    EXPECT_EQ(40u, bitmap.biSize) << what;
    EXPECT_EQ(pin.width, bitmap.biWidth) << what;
    // The height is compared with its sign, so a published range has to be bottom-up: +480, not
    // -480.
    EXPECT_EQ(pin.height, bitmap.biHeight) << what;
    EXPECT_EQ(1, bitmap.biPlanes) << what;
    EXPECT_EQ(row.bits, bitmap.biBitCount) << what;
    EXPECT_EQ(row.compression, bitmap.biCompression) << what;
    // Y41P at 720 x 480 gives 720 x 480 x 12 / 8 = 518400 bytes.
    EXPECT_EQ(row.sampleSize, bitmap.biSizeImage) << what;
}

// The range header, capabilities and picture of a range of either header kind.
template <typename Range>
void ExpectPictureRange(const Range& range, const RangeRow& row, const PinSizes& pin, const GUID& specifier,
                        const char* what)
{
    // The caller has already compared the buffer's real size with the row. This checks that the
    // range states the same size about itself.
    EXPECT_EQ(row.formatSize, range.DataRange.FormatSize) << what;
    EXPECT_EQ(row.sampleSize, range.DataRange.SampleSize) << what;
    EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_TYPE_VIDEO, range.DataRange.MajorFormat)) << what;
    EXPECT_TRUE(IsEqualGUID(*row.subtype, range.DataRange.SubFormat)) << what;
    EXPECT_TRUE(IsEqualGUID(specifier, range.DataRange.Specifier)) << what;
    EXPECT_EQ(1, range.bFixedSizeSamples) << what;
    EXPECT_EQ(1, range.bTemporalCompression) << what;
    EXPECT_EQ(0u, range.StreamDescriptionFlags) << what;
    EXPECT_EQ(0u, range.MemoryAllocationFlags) << what;

    // The capabilities describe what the pin can do between its smallest and largest picture,
    // while the video header further down describes the default picture. On the preview pin the
    // two differ: 720 x 480 here, 320 x 240 there.
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
    EXPECT_TRUE(IsEqualGUID(specifier, caps.guid)) << what;
    // The value is a set of bits: 0x01 for NTSC M and 0x10 for PAL B add up to 17.
    EXPECT_EQ(17u, caps.VideoStandard) << what << ": NTSC M and PAL B";
    EXPECT_EQ(pin.maxWidth, caps.InputSize.cx) << what;
    EXPECT_EQ(pin.maxHeight, caps.InputSize.cy) << what;
    EXPECT_EQ(pin.minWidth, caps.MinCroppingSize.cx) << what;
    EXPECT_EQ(pin.minHeight, caps.MinCroppingSize.cy) << what;
    EXPECT_EQ(pin.maxWidth, caps.MaxCroppingSize.cx) << what;
    EXPECT_EQ(pin.maxHeight, caps.MaxCroppingSize.cy) << what;
    EXPECT_EQ(pin.minWidth, caps.MinOutputSize.cx) << what;
    EXPECT_EQ(pin.minHeight, caps.MinOutputSize.cy) << what;
    EXPECT_EQ(pin.maxWidth, caps.MaxOutputSize.cx) << what;
    EXPECT_EQ(pin.maxHeight, caps.MaxOutputSize.cy) << what;
    // Widths move in steps of 8 pixels and heights in steps of one line, for cropping and output
    // alike.
    EXPECT_EQ(8, caps.CropGranularityX) << what;
    EXPECT_EQ(1, caps.CropGranularityY) << what;
    EXPECT_EQ(8, caps.CropAlignX) << what;
    EXPECT_EQ(1, caps.CropAlignY) << what;
    EXPECT_EQ(8, caps.OutputGranularityX) << what;
    EXPECT_EQ(1, caps.OutputGranularityY) << what;
    // The OR is 0 exactly when all four counts are 0, so one check covers them, though a failure
    // does not tell which one was set.
    EXPECT_EQ(0, caps.StretchTapsX | caps.StretchTapsY | caps.ShrinkTapsX | caps.ShrinkTapsY) << what;
    // Intervals are in units of 100 ns, so the shortest interval is the highest frame rate:
    // 10,000,000 / 30 here, and 10,000,000 for one frame a second. MaxBitsPerSecond belongs to the
    // shortest interval and MinBitsPerSecond to the longest.
    EXPECT_EQ(kNtscFrame, caps.MinFrameInterval) << what << ": 30 frames a second";
    EXPECT_EQ(10000000, caps.MaxFrameInterval) << what << ": one frame a second";
    EXPECT_EQ(row.minBits, caps.MinBitsPerSecond) << what;
    EXPECT_EQ(row.maxBits, caps.MaxBitsPerSecond) << what;

    // The type is deduced because this member is a VIDEOINFOHEADER in one range kind and a
    // VIDEOINFOHEADER2 in the other. The code below may use just the fields that both have; the
    // rest are checked in ExpectRanges.
    const auto& info = range.VideoInfoHeader;
    EXPECT_EQ(0, info.rcSource.left | info.rcSource.top | info.rcSource.right | info.rcSource.bottom) << what;
    EXPECT_EQ(0, info.rcTarget.left | info.rcTarget.top | info.rcTarget.right | info.rcTarget.bottom) << what;
    // This rate belongs to the default picture, not the largest one. For RGB24 at the preview pin
    // it is 320 x 240 x 24 x 30 = 55296000, against a maximum of 248832000 in the capabilities.
    EXPECT_EQ(row.bitRate, info.dwBitRate) << what;
    EXPECT_EQ(0u, info.dwBitErrorRate) << what;
    EXPECT_EQ(kNtscFrame, info.AvgTimePerFrame) << what;
    ExpectPicture(info.bmiHeader, row, pin, what);
    EXPECT_EQ(0, info.bmiHeader.biXPelsPerMeter | info.bmiHeader.biYPelsPerMeter) << what;
    EXPECT_EQ(0u, info.bmiHeader.biClrUsed | info.bmiHeader.biClrImportant) << what;
}

// Checks an MPEG-2 format against the first capture row, so it suits the capture pin's range 0. Of
// the pin sizes it reads the default width and height; the limits are not used.
void ExpectMpegFormat(const Bytes& bytes, const PinSizes& pin)
{
    // The casts below read up to byte 218, so a buffer of another size must stop here. A fatal
    // assertion leaves this function but not its caller, which carries on with its next step.
    ASSERT_EQ(218u, bytes.size());
    const KSDATAFORMAT* format = (const KSDATAFORMAT*)bytes.data();
    EXPECT_EQ(218u, format->FormatSize);
    EXPECT_EQ(30720u, format->SampleSize);
    EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_TYPE_VIDEO, format->MajorFormat));
    EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO, format->SubFormat));
    EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO, format->Specifier));
    // The MPEG-2 header follows the 64-byte format header directly, with no flags or capabilities
    // between them as in the picture ranges.
    const KS_MPEGVIDEOINFO2* info = (const KS_MPEGVIDEOINFO2*)(format + 1);
    EXPECT_EQ(6100000u, info->hdr.dwBitRate);
    EXPECT_EQ(kNtscFrame, info->hdr.AvgTimePerFrame);
    EXPECT_EQ(0u, info->hdr.dwInterlaceFlags | info->hdr.dwCopyProtectFlags);
    EXPECT_EQ(4u, info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(3u, info->hdr.dwPictAspectRatioY);
    // Row 0 supplies one bit per pixel, the MPEG-2 compression code and an image size of 30720.
    // That last figure equals the format's sample size and does not follow from the picture's
    // dimensions.
    ExpectPicture(info->hdr.bmiHeader, kCaptureRows[0], pin, "MPEG-2");
    EXPECT_EQ(2000, info->hdr.bmiHeader.biXPelsPerMeter);
    EXPECT_EQ(2000, info->hdr.bmiHeader.biYPelsPerMeter);
    EXPECT_EQ(0u, info->dwStartTimeCode);
    // The count has to agree with the bytes that follow the fixed part: 64 + 132 + 22 = 218, the
    // whole FormatSize.
    EXPECT_EQ(22u, info->cbSequenceHeader);
    EXPECT_EQ(1u, info->dwProfile);
    EXPECT_EQ(1u, info->dwLevel);
    EXPECT_EQ(0u, info->dwFlags);
    // 352 x 576 at frame-rate code 3, then a sequence extension.
    const unsigned char sequence[22] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x02, 0x40, 0x83, 0x0C, 0x73, 0xA3,
                                        0x80, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
    // Reading 22 bytes stays inside the buffer because the size of 218 was asserted at the top.
    EXPECT_EQ(0, memcmp(sequence, info->bSequenceHeader, sizeof(sequence)));
}

// Walks the published ranges next to their rows and picks the structure to read from the row's
// size. Both arrays must hold at least count elements; the test asserts the pin's count before it
// calls this.
void ExpectRanges(const Bytes* published, const RangeRow* rows, size_t count,
                  const PinSizes& pin, const char* pinName)
{
    for (size_t i = 0; i < count; ++i) {
        const RangeRow& row = rows[i];
        std::string what = std::string(pinName) + " range " + std::to_string(i);
        const Bytes& bytes = published[i];
        // This has to come before the casts, which trust the size. A mismatch ends the function,
        // so the ranges after the bad one are not looked at.
        ASSERT_EQ(row.formatSize, bytes.size()) << what;
        if (row.formatSize == 218) {
            ExpectMpegFormat(bytes, pin);
        } else if (row.formatSize == sizeof(KS_DATARANGE_VIDEO)) {
            // The specifier is passed in because it must agree with the header kind: a range of
            // 296 bytes has to name VIDEOINFO, one of 320 bytes VIDEOINFO2.
            ExpectPictureRange(*(const KS_DATARANGE_VIDEO*)bytes.data(), row, pin, KSDATAFORMAT_SPECIFIER_VIDEOINFO,
                               what.c_str());
        } else {
            // What is left is the 320-byte kind, as the tables hold no sizes but 218, 296 and 320.
            // The fields that a VIDEOINFOHEADER lacks are checked here, after the shared ones.
            const KS_DATARANGE_VIDEO2& range = *(const KS_DATARANGE_VIDEO2*)bytes.data();
            ExpectPictureRange(range, row, pin, KSDATAFORMAT_SPECIFIER_VIDEOINFO2, what.c_str());
            EXPECT_EQ(row.interlace, range.VideoInfoHeader.dwInterlaceFlags) << what;
            EXPECT_EQ(0u, range.VideoInfoHeader.dwCopyProtectFlags) << what;
            EXPECT_EQ(4u, range.VideoInfoHeader.dwPictAspectRatioX) << what;
            EXPECT_EQ(3u, range.VideoInfoHeader.dwPictAspectRatioY) << what;
            EXPECT_EQ(0u, range.VideoInfoHeader.dwReserved1 | range.VideoInfoHeader.dwReserved2) << what;
        }
    }
}

// Asks the class for each pin's range count, fetches every range by index and compares it with the
// row of the same index.
TEST_F(FormatTest, BuiltRangesCarryTheTablesFigures)
{
    struct Pin {
        unsigned long stream;
        const RangeRow* rows;
        size_t count;
        PinSizes sizes;
        const char* name;
    } pins[] = {
        {kCaptureStream, kCaptureRows, sizeof(kCaptureRows) / sizeof(kCaptureRows[0]), {720, 480, 720, 480, 320, 240},
         "capture"},
        {kPreviewStream, kPreviewRows, sizeof(kPreviewRows) / sizeof(kPreviewRows[0]), {320, 240, 720, 480, 160, 120},
         "preview"},
    };
    for (const Pin& pin : pins) {
        KsClassStreamInfo info = {};
        ASSERT_EQ(kSuccess, KsClassGetStreamInfo(class_, pin.stream, &info));
        // A fatal check, because the loop and ExpectRanges use the row count as an index limit for
        // the published ranges.
        ASSERT_EQ(pin.count, info.formatCount) << pin.name;
        std::vector<Bytes> published;
        for (size_t i = 0; i < pin.count; ++i)
            published.push_back(PublishedRange(pin.stream, i));
        ExpectRanges(published.data(), pin.rows, pin.count, pin.sizes, pin.name);
    }
}

// Every range comes from the pool: when one cannot be had, the format offers none and keeps no block.
TEST_F(FormatTest, ABuiltFormatThatCannotHaveEveryRangeOffersNone)
{
    // Eight capture rows, so a complete build offers eight ranges.
    const unsigned long entries = sizeof(kCaptureRows) / sizeof(kCaptureRows[0]);
    EXPECT_EQ(entries, Call(KSFMT_OP_BUILD, kCaptureStream, Bytes(), entries).value[0]);
    // The baseline is taken after one complete build, so blocks that stay live beyond a build are
    // not counted as leaks of the failing builds below.
    long before = LiveBlocks("Wdm ");
    // The format object, the table and one block per range.
    for (unsigned long skip = 1; skip <= entries + 1; ++skip) {
        // Lets skip allocations succeed and fails the one after. With 8 ranges skip runs from 1 to
        // 9: 1 fails the table, 2 the first range and 9 the last. Skip 0, which would fail the
        // format object itself, is not tried.
        KsHostFailAllocations(skip, 1);
        EXPECT_EQ(0u, Call(KSFMT_OP_BUILD, kCaptureStream, Bytes(), entries).value[0])
            << "failing allocation " << skip;
        // Failing is switched off before the blocks are counted, so that a failure the build did
        // not reach cannot strike a later allocation.
        KsHostFailAllocations(0, 0);
        EXPECT_EQ(before, LiveBlocks("Wdm ")) << "failing allocation " << skip;
    }
    // A limit below the table's length is no failure: the first 3 of the 8 entries are built and
    // offered.
    EXPECT_EQ(3u, Call(KSFMT_OP_BUILD, kCaptureStream, Bytes(), 3).value[0]) << "the count cuts the table";
}

// Each case hands a pin a caller's range and expects the caller's own header back, with the image
// size computed again from width, height and depth. The same figure must appear as the format's
// SampleSize.
TEST_F(FormatTest, PictureIntersectionsComputeTheImageSize)
{
    KS_DATARANGE_VIDEO2 yuy2 = CallerRange2(kSubtypeYuy2, 640, 480, 16, kFourccYuy2);
    // An arbitrary mark. Finding it in the answer shows that the flags come from the caller's
    // range and not from the pin's.
    yuy2.DataRange.Flags = 0x5A;
    yuy2.VideoInfoHeader.dwInterlaceFlags = 0x23;
    KS_DATARANGE_VIDEO rgb24 = CallerRange(kSubtypeRgb24, 640, 480, 24);
    // 321 pixels of 3 bytes make 963 bytes, and lines are padded to a multiple of 4, so the image
    // is 964 x 240 = 231360 bytes and not 231120.
    KS_DATARANGE_VIDEO odd = CallerRange(kSubtypeRgb24, 321, 240, 24);
    // The negative height marks line order. The size has to use its absolute value: 320 x 3 x 240
    // = 230400.
    KS_DATARANGE_VIDEO topDown = CallerRange(kSubtypeRgb24, 320, -240, 24);
    KS_DATARANGE_VIDEO y41p = CallerRange(kSubtypeY41p, 720, 480, 12, kFourccY41p);
    // A bitmap header of 44 bytes: the range grows by the 4 bytes, and so does the format.
    Bytes longHeader = BytesOf(CallerRange(kSubtypeRgb565, 320, 240, 16, kBiBitfields));
    // The filler 0xEE makes the added bytes recognizable, so the comparison below fails if the
    // answer drops or clears them.
    longHeader.resize(longHeader.size() + 4, 0xEE);
    // FormatSize and biSize are raised together, since a biSize that reaches past FormatSize is
    // refused. The answer is then 64 + 88 + 4 = 156 bytes.
    As<KS_DATARANGE_VIDEO>(longHeader)->DataRange.FormatSize = (ULONG)longHeader.size();
    As<KS_DATARANGE_VIDEO>(longHeader)->VideoInfoHeader.bmiHeader.biSize = 44;

    struct Case {
        const char* what;
        unsigned long stream;
        const void* range;
        unsigned long formatSize;
        unsigned long imageSize;
    } cases[] = {
        {"YUY2 640 x 480, VIDEOINFOHEADER2", kPreviewStream, &yuy2, 176, 614400},
        {"the capture pin's YUY2", kCaptureStream, &yuy2, 176, 614400},
        {"RGB24 640 x 480, VIDEOINFOHEADER", kPreviewStream, &rgb24, 152, 921600},
        {"RGB24 lines of 963 bytes padded to 964", kPreviewStream, &odd, 152, 964 * 240},
        {"a top-down picture", kPreviewStream, &topDown, 152, 230400},
        {"Y41P: 12 bits", kCaptureStream, &y41p, 152, 518400},
        {"a 44-byte bitmap header", kPreviewStream, longHeader.data(), 156, 153600},
    };
    for (const Case& c : cases) {
        const KSDATARANGE* caller = (const KSDATARANGE*)c.range;
        Bytes result;
        unsigned long returned = 0;
        // 512 bytes are more than any answer here needs, so the returned length shows the real
        // size and not the buffer's.
        ASSERT_EQ(kSuccess, Intersect(c.stream, c.range, 512, &result, &returned)) << c.what;
        ASSERT_EQ(c.formatSize, returned) << c.what;
        const KSDATAFORMAT* format = (const KSDATAFORMAT*)result.data();
        EXPECT_EQ(c.formatSize, format->FormatSize) << c.what;
        EXPECT_EQ(c.imageSize, format->SampleSize) << c.what;
        EXPECT_EQ(caller->Flags, format->Flags) << c.what << ": the caller's header";
        // 48 bytes cover three adjacent GUIDs of 16 bytes: major format, subtype and specifier.
        // The sizes before them are left out, because the answer has its own.
        EXPECT_EQ(0, memcmp(&caller->MajorFormat, &format->MajorFormat, 48)) << c.what << ": the caller's types";
        // The header after the format's is the caller's, but for the image size.
        size_t infoOffset = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);
        // What remains after the 64-byte format header: 88 bytes, 112 for a VIDEOINFOHEADER2, or
        // 92 with the longer bitmap header.
        size_t infoSize = c.formatSize - sizeof(KSDATAFORMAT);
        const unsigned char* callerInfo = (const unsigned char*)c.range + infoOffset;
        Bytes expected(callerInfo, callerInfo + infoSize);
        // The bitmap header sits 48 bytes into a VIDEOINFOHEADER and 72 bytes into a
        // VIDEOINFOHEADER2, so the place to patch depends on the caller's specifier.
        size_t bitmapOffset = IsEqualGUID(caller->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO2)
                                  ? offsetof(KS_VIDEOINFOHEADER2, bmiHeader)
                                  : offsetof(KS_VIDEOINFOHEADER, bmiHeader);
        // The one field that may differ is patched into the expected copy, so the byte comparison
        // that follows covers everything else, including the extra bytes of a long header.
        As<KS_BITMAPINFOHEADER>(expected, bitmapOffset)->biSizeImage = c.imageSize;
        EXPECT_EQ(expected, Bytes(result.begin() + sizeof(KSDATAFORMAT), result.end())) << c.what;
    }
}

// The stream adjusts what it hands out (the card's pins give the size of the registry's resolution), and the
// sample size follows the stream's picture.
TEST_F(FormatTest, TheStreamsAdjustmentDecidesTheSampleSize)
{
    // Sets the picture that the preview stream will put into its answers. The caller below asks
    // for 640 x 480, so the source of each figure can be told apart.
    Call(KSFMT_OP_ADJUST, kPreviewStream, Bytes(), 352, 288);
    KS_DATARANGE_VIDEO2 yuy2 = CallerRange2(kSubtypeYuy2, 640, 480, 16, kFourccYuy2);
    Bytes result;
    unsigned long returned = 0;
    ASSERT_EQ(kSuccess, Intersect(kPreviewStream, &yuy2, 176, &result, &returned));
    KS_DATAFORMAT_VIDEOINFOHEADER2* format = As<KS_DATAFORMAT_VIDEOINFOHEADER2>(result);
    EXPECT_EQ(352, format->VideoInfoHeader2.bmiHeader.biWidth);
    EXPECT_EQ(288, format->VideoInfoHeader2.bmiHeader.biHeight);
    // 352 x 288 x 2 = 202752. If the size were computed before the stream's adjustment, it would
    // be 640 x 480 x 2 = 614400.
    EXPECT_EQ(352u * 288 * 2, format->VideoInfoHeader2.bmiHeader.biSizeImage);
    EXPECT_EQ(352u * 288 * 2, format->DataFormat.SampleSize);
}

// Tries each format kind with three buffer lengths: one ULONG, one byte too few, and exactly
// enough.
TEST_F(FormatTest, SizeQueriesAndShortBuffersGiveTheSizeNeeded)
{
    Bytes mpeg = PublishedRange(kCaptureStream, 0);
    KS_DATARANGE_VIDEO2 yuy2 = CallerRange2(kSubtypeYuy2, 640, 480, 16, kFourccYuy2);
    KS_DATARANGE_VIDEO rgb24 = CallerRange(kSubtypeRgb24, 640, 480, 24);
    // PCM needs a range filled in by hand with the pin's three types; everything else can stay 0
    // for a question about size.
    KSDATARANGE_AUDIO audio = {};
    audio.DataRange.FormatSize = sizeof(audio);
    audio.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    audio.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    audio.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    Bytes analog = PublishedRange(kAnalogStream, 0);
    struct Case {
        const char* what;
        unsigned long stream;
        const void* range;
        // The sizes are 64 bytes of format header plus the kind's own part: 112 or 88 for
        // pictures, 154 for MPEG-2, 18 for a WAVEFORMATEX and 48 for analog video.
        unsigned long needed;
    } cases[] = {
        {"MPEG-2", kCaptureStream, mpeg.data(), 218}, {"VIDEOINFOHEADER2", kPreviewStream, &yuy2, 176},
        {"VIDEOINFOHEADER", kPreviewStream, &rgb24, 152}, {"PCM", kAudioStream, &audio, 82},
        {"analog video", kAnalogStream, analog.data(), 112},
    };
    for (const Case& c : cases) {
        Bytes result;
        unsigned long returned = 0;
        // A buffer of exactly one ULONG is a question, not a short buffer: the call succeeds and
        // writes the size needed as its data.
        ASSERT_EQ(kSuccess, Intersect(c.stream, c.range, sizeof(ULONG), &result, &returned)) << c.what;
        ASSERT_EQ(sizeof(ULONG), result.size()) << c.what;
        EXPECT_EQ(c.needed, *(ULONG*)result.data()) << c.what << ": size query";
        // One byte too few fails, yet the returned length still has to carry the full size, so
        // that a caller can allocate and try again.
        EXPECT_EQ(kBufferTooSmall, Intersect(c.stream, c.range, c.needed - 1, &result, &returned)) << c.what;
        EXPECT_EQ(c.needed, returned) << c.what << ": short buffer";
        EXPECT_EQ(kSuccess, Intersect(c.stream, c.range, c.needed, &result, &returned)) << c.what;
        EXPECT_EQ(c.needed, returned) << c.what << ": exact buffer";
    }
}

// The MPEG-2 answer is the caller's own format, which is the pin's: a client that hands the published range
// back gets it whole.
TEST_F(FormatTest, MpegIntersectionGivesTheCallersFormatBack)
{
    Bytes published = PublishedRange(kCaptureStream, 0);
    ExpectMpegFormat(published, {720, 480, 720, 480, 320, 240});
    Bytes caller = published;
    // Changes one field to 25 frames a second. If the pin answered with its own format, the
    // interval would be the published one and the comparison would fail.
    As<KS_MPEGVIDEOINFO2>(caller, sizeof(KSDATAFORMAT))->hdr.AvgTimePerFrame = 400000;
    Bytes result;
    unsigned long returned = 0;
    ASSERT_EQ(kSuccess, Intersect(kCaptureStream, caller.data(), 512, &result, &returned));
    EXPECT_EQ(caller, result);
}

// Ranges from user mode whose sizes would have the copy read past them, and ranges of other types.
TEST_F(FormatTest, RangesThatCannotBeReadOrDoNotMatchAreRefused)
{
    // The two valid ranges and the published MPEG-2 range are the starting points. Each case below
    // alters a copy, or sends it to another pin, so a refusal points to that one difference.
    KS_DATARANGE_VIDEO rgb24 = CallerRange(kSubtypeRgb24, 320, 240, 24);
    KS_DATARANGE_VIDEO2 yuy2 = CallerRange2(kSubtypeYuy2, 320, 240, 16, kFourccYuy2);
    Bytes mpeg = PublishedRange(kCaptureStream, 0);

    Bytes bigHeader = BytesOf(rgb24);
    As<KS_DATARANGE_VIDEO>(bigHeader)->VideoInfoHeader.bmiHeader.biSize = 41; // one byte past the range
    Bytes hugeHeader = BytesOf(rgb24);
    // A value that defeats a sum in 32 bits: 64 + 48 + 0xFFFFFFF0 wraps round to 96, which looks
    // smaller than the range.
    As<KS_DATARANGE_VIDEO>(hugeHeader)->VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0;
    Bytes smallHeader = BytesOf(rgb24);
    // Smaller than the 40 bytes of fields that every bitmap header must have.
    As<KS_DATARANGE_VIDEO>(smallHeader)->VideoInfoHeader.bmiHeader.biSize = 39;
    Bytes shortRange = BytesOf(rgb24);
    shortRange.resize(sizeof(KS_DATARANGE_VIDEO) - 1);
    // FormatSize follows the cut to 295 bytes, so the range is consistent about its length and
    // must be refused for being too short.
    As<KSDATARANGE>(shortRange)->FormatSize = (ULONG)shortRange.size();
    Bytes shortRange2 = BytesOf(yuy2);
    shortRange2.resize(sizeof(KS_DATARANGE_VIDEO2) - 4);
    As<KSDATARANGE>(shortRange2)->FormatSize = (ULONG)shortRange2.size();
    Bytes shortMpeg = mpeg;
    // 200 bytes hold the fixed part, which ends at 196, and 4 of the 22 sequence bytes that
    // cbSequenceHeader still announces.
    shortMpeg.resize(200);
    As<KSDATARANGE>(shortMpeg)->FormatSize = 200;
    KS_DATARANGE_VIDEO wildSubtype = CallerRange(KSDATAFORMAT_SUBTYPE_WILDCARD, 320, 240, 24);
    KS_DATARANGE_VIDEO wildSpecifier = rgb24;
    wildSpecifier.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WILDCARD;
    KS_DATARANGE_VIDEO wrongKind = CallerRange(kSubtypeYuy2, 320, 240, 16, kFourccYuy2); // YUY2 is a VI2 range
    KS_DATARANGE_VIDEO rgb24AtAnalog = rgb24;

    struct Case {
        const char* what;
        unsigned long stream;
        const void* range;
    } cases[] = {
        {"biSize one byte past the range", kPreviewStream, bigHeader.data()},
        {"biSize past the end of memory", kPreviewStream, hugeHeader.data()},
        {"biSize smaller than a bitmap header", kPreviewStream, smallHeader.data()},
        {"a VIDEOINFOHEADER range one byte short", kPreviewStream, shortRange.data()},
        {"a VIDEOINFOHEADER2 range too short for its header", kPreviewStream, shortRange2.data()},
        {"an MPEG-2 range shorter than its format", kCaptureStream, shortMpeg.data()},
        {"a wildcard subtype", kPreviewStream, &wildSubtype},
        {"a wildcard specifier", kPreviewStream, &wildSpecifier},
        {"a type the pin has only with the other header", kPreviewStream, &wrongKind},
        {"a picture at the analog input", kAnalogStream, &rgb24AtAnalog},
        {"MPEG-2 at the preview pin", kPreviewStream, mpeg.data()},
    };
    for (const Case& c : cases) {
        Bytes result;
        unsigned long returned = 0;
        EXPECT_EQ(kNoMatch, Intersect(c.stream, c.range, 512, &result, &returned)) << c.what;
        // A size query is refused as well, so a range is checked before any size is given out.
        // Otherwise a client would learn a size for a format it cannot get.
        EXPECT_EQ(kNoMatch, Intersect(c.stream, c.range, sizeof(ULONG), &result, &returned)) << c.what << ", size";
    }
}

// The machine's audio setting, put back as it was when the test ends.
class AudioSetting
{
  public:
    // Opens the key, creating it if needed, and reads the value's type and bytes so that the
    // destructor can write back exactly those.
    AudioSetting()
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        // In and out: the buffer's capacity goes in, the number of bytes read comes back and is
        // kept as savedSize_.
        DWORD size = sizeof(saved_);
        had_ = RegQueryValueExA(key_, kValue, nullptr, &type_, saved_, &size) == ERROR_SUCCESS;
        savedSize_ = size;
    }
    // Runs too when a fatal assertion leaves the test early, so a failing case does not leave its
    // setting behind. A value that was not read at the start is deleted, not written.
    ~AudioSetting()
    {
        if (had_)
            RegSetValueExA(key_, kValue, 0, type_, saved_, savedSize_);
        else
            RegDeleteValueA(key_, kValue);
        RegCloseKey(key_);
    }
    void Set(DWORD value) { RegSetValueExA(key_, kValue, 0, REG_DWORD, (const BYTE*)&value, sizeof(value)); }
    // The length includes the terminating zero, which belongs to the data of a REG_SZ value.
    void SetText(const char* text) { RegSetValueExA(key_, kValue, 0, REG_SZ, (const BYTE*)text, strlen(text) + 1); }
    void Remove() { RegDeleteValueA(key_, kValue); }

  private:
    static constexpr const char* kKey = "Software\\Quar Lon";
    static constexpr const char* kValue = "Audio SampleFreq";
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = 0;
    // The first savedSize_ bytes are meaningful, and they are read when had_ is true.
    BYTE saved_[256];
    DWORD savedSize_ = 0;
};

TEST_F(FormatTest, AudioIntersectionTakesTheRateOfTheRecordingSettings)
{
    // Lives for the whole test, so all cases change the value freely and it is restored once, at
    // the end.
    AudioSetting setting;
    KSDATARANGE_AUDIO caller = {};
    caller.DataRange.FormatSize = sizeof(caller);
    // Differs from the rate of some cases on purpose: with setting 1 the answer still says 44100
    // here while the wave format says 48000, so the two fields have different sources.
    caller.DataRange.SampleSize = 44100;
    caller.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    caller.MaximumChannels = 2;
    struct Case {
        const char* what;
        int setting; // -1 missing, -2 the text "2"
        // Bytes per second are the rate times 4, for two channels of 16 bits: 48000 x 4 = 192000.
        // The value 3 and a missing value both give 44100.
        unsigned long rate, bytesPerSecond;
    } cases[] = {
        {"no value", -1, 44100, 176400}, {"0", 0, 44100, 176400}, {"1", 1, 48000, 192000},
        {"2", 2, 32000, 128000},         {"3", 3, 44100, 176400}, {"a string \"2\"", -2, 32000, 128000},
    };
    for (const Case& c : cases) {
        if (c.setting == -1)
            setting.Remove();
        else if (c.setting == -2)
            setting.SetText("2");
        else
            setting.Set(c.setting);
        Bytes result;
        unsigned long returned = 0;
        ASSERT_EQ(kSuccess, Intersect(kAudioStream, &caller, 100, &result, &returned)) << c.what;
        ASSERT_EQ(82u, returned) << c.what;
        ASSERT_EQ(sizeof(KSDATAFORMAT_WAVEFORMATEX), result.size()) << c.what;
        const KSDATAFORMAT_WAVEFORMATEX* format = As<KSDATAFORMAT_WAVEFORMATEX>(result);
        EXPECT_EQ(82u, format->DataFormat.FormatSize) << c.what;
        EXPECT_EQ(44100u, format->DataFormat.SampleSize) << c.what << ": the caller's header";
        EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_SUBTYPE_PCM, format->DataFormat.SubFormat)) << c.what;
        const WAVEFORMATEX& wave = format->WaveFormatEx;
        EXPECT_EQ(WAVE_FORMAT_PCM, wave.wFormatTag) << c.what;
        EXPECT_EQ(2, wave.nChannels) << c.what;
        EXPECT_EQ(c.rate, wave.nSamplesPerSec) << c.what;
        EXPECT_EQ(c.bytesPerSecond, wave.nAvgBytesPerSec) << c.what;
        // 2 channels x 16 bits / 8 = 4 bytes for one sample of both channels.
        EXPECT_EQ(4, wave.nBlockAlign) << c.what;
        EXPECT_EQ(16, wave.wBitsPerSample) << c.what;
        EXPECT_EQ(0, wave.cbSize) << c.what;
    }
}

// Unlike the MPEG-2 pin, which returns the caller's bytes, the analog pin returns its own range,
// while acceptance looks at the types and not at the values.
TEST_F(FormatTest, AnalogVideoAnswersItsOwnRangeAndTakesAnyProposal)
{
    Bytes range = PublishedRange(kAnalogStream, 0);
    ASSERT_EQ(sizeof(KS_DATARANGE_ANALOGVIDEO), range.size());
    const KS_DATARANGE_ANALOGVIDEO* analog = As<KS_DATARANGE_ANALOGVIDEO>(range);
    EXPECT_TRUE(IsEqualGUID(KSDATAFORMAT_TYPE_ANALOGVIDEO, analog->DataRange.MajorFormat));
    // A caller's range of the pin's types but other values still gets the pin's own range.
    Bytes caller = range;
    // A value the pin did not publish. It must be missing from the intersection's answer and must
    // not prevent acceptance.
    As<KS_DATARANGE_ANALOGVIDEO>(caller)->AnalogVideoInfo.dwActiveHeight = 576;
    Bytes result;
    unsigned long returned = 0;
    ASSERT_EQ(kSuccess, Intersect(kAnalogStream, caller.data(), 200, &result, &returned));
    EXPECT_EQ(range, result);
    EXPECT_TRUE(QueryAccept(kAnalogStream, caller));
    Bytes other = caller;
    // Starts from a proposal that was just accepted and changes the subtype alone, so the refusal
    // can have no other cause.
    As<KSDATAFORMAT>(other)->SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD;
    EXPECT_FALSE(QueryAccept(kAnalogStream, other)) << "types match exactly";
}

} // namespace
