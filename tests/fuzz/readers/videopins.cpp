// Picture formats that programs hand the capture driver's video pins through the stream class: a format a pin
// is opened with, or a range it is asked to intersect, on the analog video input, the preview, the
// decoded-video, the capture, the MPEG video input and the VBI pins, and the PCM formats of the audio capture
// and audio render pins (driver/encdriver/adapter), read by the
// driver itself, which the kernel host runs in this process with its verifier on, started on the card's bridge
// model.
//
// The input is u8 operation (even: open, odd: intersect), u8 stream (index into kStreams), then the format or
// range; its FormatSize is cut to the bytes given, as the stream class guarantees that many can be read.
#include "fuzz.h"

#include "card/cardmodel.h"
#include "kshostkit.h"

#include <windows.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <string.h>

namespace
{

const unsigned long kStreams[] = {3, 5, 0, 1, 6, 2, 4, 7};
const size_t kStreamCount = sizeof(kStreams) / sizeof(kStreams[0]);
const size_t kLargest = 512;
const size_t kHead = 2;
const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

KsClassDevice* g_class;
CardModel* g_card;

// Starts the driver on the card's bridge model, once per process.
bool Start()
{
    if (!g_class)
        g_class = FuzzKsStartOnBridge("Software\\QuarLon Fuzz\\encdriver video", &g_card);
    return g_class != nullptr;
}

void Add(std::vector<FuzzBytes>* out, uint8_t op, uint8_t stream, const void* format, size_t size)
{
    FuzzBytes b = {op, stream};
    b.insert(b.end(), (const uint8_t*)format, (const uint8_t*)format + size);
    out->push_back(b);
}

// The formats and ranges a capture graph hands the pins.
void Seeds(std::vector<FuzzBytes>* out)
{
    KS_DATAFORMAT_VIDEOINFOHEADER info = {};
    info.DataFormat.FormatSize = sizeof(info);
    info.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    info.DataFormat.SubFormat = kRgb24;
    info.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    info.VideoInfoHeader.AvgTimePerFrame = 333333;
    info.VideoInfoHeader.rcTarget = {8, 8, 328, 248};
    KS_BITMAPINFOHEADER& bitmap = info.VideoInfoHeader.bmiHeader;
    bitmap.biSize = sizeof(bitmap);
    bitmap.biWidth = 640;
    bitmap.biHeight = 480;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 24;
    bitmap.biSizeImage = info.DataFormat.SampleSize = 640 * 480 * 3;
    Add(out, 0, 0, &info, sizeof(info));
    Add(out, 0, 1, &info, sizeof(info));

    KS_DATAFORMAT_VIDEOINFOHEADER2 info2 = {};
    info2.DataFormat.FormatSize = sizeof(info2);
    info2.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    info2.DataFormat.SubFormat = kRgb32;
    info2.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO2;
    info2.VideoInfoHeader2.AvgTimePerFrame = 666666;
    KS_BITMAPINFOHEADER& bitmap2 = info2.VideoInfoHeader2.bmiHeader;
    bitmap2.biSize = sizeof(bitmap2);
    bitmap2.biWidth = 320;
    bitmap2.biHeight = -240;
    bitmap2.biPlanes = 1;
    bitmap2.biBitCount = 32;
    bitmap2.biSizeImage = info2.DataFormat.SampleSize = 320 * 240 * 4;
    Add(out, 0, 0, &info2, sizeof(info2));
    info2.DataFormat.SubFormat = kUyvy;
    bitmap2.biBitCount = 16;
    bitmap2.biCompression = 0x59565955;
    Add(out, 0, 1, &info2, sizeof(info2));

    KS_DATARANGE_VIDEO range = {};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range.DataRange.SubFormat = kRgb24;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    range.VideoInfoHeader.bmiHeader = bitmap;
    Add(out, 1, 0, &range, sizeof(range));

    KS_DATARANGE_ANALOGVIDEO analog = {};
    analog.DataRange.FormatSize = sizeof(analog);
    analog.DataRange.SampleSize = 16;
    analog.DataRange.MajorFormat = KSDATAFORMAT_TYPE_ANALOGVIDEO;
    analog.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_NONE;
    analog.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_ANALOGVIDEO;
    Add(out, 0, 2, &analog, sizeof(analog));
    Add(out, 1, 2, &analog, sizeof(analog));

    // The VBI pin: an NTSC format of 12 lines of 1440 bytes, and its range.
    KS_DATAFORMAT_VBIINFOHEADER vbi = {};
    vbi.DataFormat.FormatSize = sizeof(vbi);
    vbi.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VBI;
    vbi.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_RAW8;
    vbi.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VBI;
    vbi.DataFormat.SampleSize = 17280;
    vbi.VBIInfoHeader.StartLine = 10;
    vbi.VBIInfoHeader.EndLine = 21;
    vbi.VBIInfoHeader.SamplingFrequency = 27000000;
    vbi.VBIInfoHeader.SamplesPerLine = 1440;
    vbi.VBIInfoHeader.StrideInBytes = 1440;
    vbi.VBIInfoHeader.BufferSize = 17280;
    vbi.VBIInfoHeader.VideoStandard = KS_AnalogVideo_NTSC_M;
    Add(out, 0, 5, &vbi, sizeof(vbi));
    KS_DATARANGE_VIDEO_VBI vbiRange = {};
    vbiRange.DataRange = vbi.DataFormat;
    vbiRange.DataRange.FormatSize = sizeof(vbiRange);
    vbiRange.VBIInfoHeader = vbi.VBIInfoHeader;
    Add(out, 1, 5, &vbiRange, sizeof(vbiRange));

    // The sound pins: 16-bit stereo PCM at 48 kHz, and the range a graph intersects with.
    KSDATAFORMAT_WAVEFORMATEX pcm = {};
    pcm.DataFormat.FormatSize = sizeof(pcm);
    pcm.DataFormat.SampleSize = 44100;
    pcm.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    pcm.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    pcm.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    pcm.WaveFormatEx.wFormatTag = 1;
    pcm.WaveFormatEx.nChannels = 2;
    pcm.WaveFormatEx.nSamplesPerSec = 48000;
    pcm.WaveFormatEx.nAvgBytesPerSec = 192000;
    pcm.WaveFormatEx.nBlockAlign = 4;
    pcm.WaveFormatEx.wBitsPerSample = 16;
    Add(out, 0, 6, &pcm, sizeof(pcm));
    Add(out, 0, 7, &pcm, sizeof(pcm));
    KSDATARANGE_AUDIO audioRange = {};
    audioRange.DataRange = pcm.DataFormat;
    audioRange.DataRange.FormatSize = sizeof(audioRange);
    audioRange.MaximumChannels = 2;
    audioRange.MinimumBitsPerSample = 16;
    audioRange.MaximumBitsPerSample = 16;
    audioRange.MinimumSampleFrequency = 44100;
    audioRange.MaximumSampleFrequency = 48000;
    Add(out, 1, 6, &audioRange, sizeof(audioRange));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x80\x02\x00\x00"), // 640
    FUZZ_TOKEN("\xE0\x01\x00\x00"), // 480
    FUZZ_TOKEN("\x10\xFE\xFF\xFF"), // -496
    FUZZ_TOKEN("\x15\x16\x05\x00"), // 333,333
    FUZZ_TOKEN("\x00\x10\x0E\x00"), // 921,600
    FUZZ_TOKEN("\xC0\xFC\x9B\x01"), // 27,000,000
    FUZZ_TOKEN("\xA0\x05\x00\x00"), // 1440
    {nullptr, 0},
};

// Each pin keeps a copy of the format it was last opened with: one open of each with a valid format first, so
// that a case's open only replaces that copy.
bool SetUp()
{
    if (!Start())
        return false;
    std::vector<FuzzBytes> seeds;
    Seeds(&seeds);
    for (const FuzzBytes& seed : seeds) {
        if (seed[0] % 2 != 0)
            continue;
        KsClassStream* stream = nullptr;
        if (g_ks.openStream(g_class, kStreams[seed[1] % kStreamCount], seed.data() + kHead, 0, &stream) == 0)
            g_ks.closeStream(stream);
    }
    return true;
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < kHead + sizeof(KSDATAFORMAT))
        return;
    const bool open = data[0] % 2 == 0;
    const unsigned long number = kStreams[data[1] % kStreamCount];
    size_t length = size - kHead < kLargest ? size - kHead : kLargest;
    std::vector<uint8_t> copy(data + kHead, data + kHead + length);
    KSDATAFORMAT* format = (KSDATAFORMAT*)copy.data();
    if (format->FormatSize > length || format->FormatSize < sizeof(KSDATAFORMAT))
        format->FormatSize = (ULONG)length;
    const void* piece = FuzzPiece(copy.data(), format->FormatSize);
    const long before = FuzzKsDriverBlocks();
    if (open) {
        KsClassStream* stream = nullptr;
        if (g_ks.openStream(g_class, number, piece, 0, &stream) == 0) {
            FUZZ_CHECK(stream != nullptr, "an open that succeeded gave no stream");
            if (stream)
                g_ks.closeStream(stream);
        }
    } else {
        std::vector<uint8_t> answer(kLargest, 0);
        unsigned long returned = 0;
        const long status =
            g_ks.intersect(g_class, number, piece, answer.data(), (unsigned long)answer.size(), &returned);
        FUZZ_CHECK(status < 0 || returned <= answer.size(), "the driver answered %lu bytes into %u", returned,
                   (unsigned)answer.size());
    }
    g_card->Bus().ClearLog();
    const long grew = FuzzKsDriverBlocks() - before;
    FUZZ_CHECK(grew <= 0, "the driver holds %ld pool blocks more after a request", grew);
}

const FuzzReader kReader = {
    "videopins",
    "picture and sound formats and ranges the capture driver's video and audio pins are given (driver/encdriver)",
    Seeds,
    kTokens,
    kHead + kLargest,
    SetUp,
    Run,
    false,
};

} // namespace

FUZZ_READER(kReader);
