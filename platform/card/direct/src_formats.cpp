/*
 * Describes the pins of the filters, builds the media types they offer and checks the types
 * proposed for them. Row turns a filter and pin number into a table row, or null if out of range,
 * and the row's data kind picks the analog, audio or video path. For video, the row's stream
 * number leads to a list of subtype and format-block pairs that building and checking share. Line
 * standard, active height and frame interval come from the adapter, preferred sizes and the audio
 * rate from stored settings.
 */
#include "adapter.h"
#include "formats.h"

#include <mmreg.h>

#include <string.h>

const GUID kSubtypeMpeg2Video = {
    0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kFormatMpeg2Video = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

namespace
{

const GUID kPinAnalogVideoIn = {STATIC_PINNAME_VIDEO_ANALOGVIDEOIN};
const GUID kPinCapture = {STATIC_PINNAME_VIDEO_CAPTURE};
const GUID kPinVbi = {STATIC_PINNAME_VIDEO_VBI};
const GUID kPinPreview = {STATIC_PINNAME_VIDEO_PREVIEW};

// A pin's number is its position in its filter's table, so reordering rows renumbers the pins. A
// stream of -1 marks a pin of a filter without numbered streams.
struct PIN_ROW {
    const wchar_t* name;
    PIN_DIRECTION direction;
    const GUID* category; // null: none
    BYTE medium;          // x of {B0C94BCx-...}, 0 for the null medium
    LONG stream;
    PIN_DATA data;
};

// The capture filter's pins in the driver's stream order; the graphs find them by these names.
const PIN_ROW kCapturePins[] = {
    {L"Analog Video In", PINDIR_INPUT, &kPinAnalogVideoIn, 0xC4, 0, PIN_DATA_ANALOG_VIDEO},
    {L"Capture", PINDIR_OUTPUT, &kPinCapture, 0, 1, PIN_DATA_VIDEO},
    {L"VBI", PINDIR_OUTPUT, &kPinVbi, 0, 2, PIN_DATA_VBI},
    {L"Preview", PINDIR_OUTPUT, &kPinPreview, 0, 3, PIN_DATA_VIDEO},
    {L"Audio Out", PINDIR_OUTPUT, &kPinCapture, 0, 4, PIN_DATA_AUDIO},
    {L"Video Out", PINDIR_OUTPUT, &kPinPreview, 0, 5, PIN_DATA_VIDEO},
    {L"MPEG Video In", PINDIR_INPUT, &kPinCapture, 0, 6, PIN_DATA_MPEG},
    {L"Audio Render", PINDIR_INPUT, nullptr, 0, 7, PIN_DATA_AUDIO},
};
// Equal medium bytes pair an output with the input it feeds: 0xC0 joins the tuner's video to Video
// Tuner In, 0xC6 its audio to TVAudio In, 0xC3 TVAudio Out to Audio Tuner In, and 0xC4 Video
// Decoder Out to the capture filter's Analog Video In.
const PIN_ROW kCrossbarPins[] = {
    {L"Video Tuner In", PINDIR_INPUT, nullptr, 0xC0, -1, PIN_DATA_ANALOG_VIDEO},
    {L"Video Composite In", PINDIR_INPUT, nullptr, 0xC1, -1, PIN_DATA_ANALOG_VIDEO},
    {L"Video SVideo In", PINDIR_INPUT, nullptr, 0xC2, -1, PIN_DATA_ANALOG_VIDEO},
    {L"Audio Tuner In", PINDIR_INPUT, nullptr, 0xC3, -1, PIN_DATA_ANALOG_AUDIO},
    {L"Video Decoder Out", PINDIR_OUTPUT, nullptr, 0xC4, -1, PIN_DATA_ANALOG_VIDEO},
    {L"Audio Decoder Out", PINDIR_OUTPUT, nullptr, 0xC5, -1, PIN_DATA_ANALOG_AUDIO},
};
const PIN_ROW kTunerPins[] = {
    {L"Analog Video", PINDIR_OUTPUT, nullptr, 0xC0, -1, PIN_DATA_ANALOG_VIDEO},
    {L"Analog Audio", PINDIR_OUTPUT, nullptr, 0xC6, -1, PIN_DATA_ANALOG_AUDIO},
};
const PIN_ROW kTvAudioPins[] = {
    {L"TVAudio In", PINDIR_INPUT, nullptr, 0xC6, -1, PIN_DATA_ANALOG_AUDIO},
    {L"TVAudio Out", PINDIR_OUTPUT, nullptr, 0xC3, -1, PIN_DATA_ANALOG_AUDIO},
};

struct PIN_TABLE {
    const PIN_ROW* rows;
    LONG count;
};
// Indexed by QL_FILTER, so the order here must follow that enum.
const PIN_TABLE kPinTables[QL_FILTER_COUNT] = {
    {kCapturePins, ARRAYSIZE(kCapturePins)},
    {kCrossbarPins, ARRAYSIZE(kCrossbarPins)},
    {kTunerPins, ARRAYSIZE(kTunerPins)},
    {kTvAudioPins, ARRAYSIZE(kTvAudioPins)},
};

// Rejects out-of-range numbers with null, which its callers test before reading the row.
const PIN_ROW* Row(QL_FILTER filter, LONG pin)
{
    if (filter < 0 || filter >= QL_FILTER_COUNT || pin < 0 || pin >= kPinTables[filter].count)
        return nullptr;
    return &kPinTables[filter].rows[pin];
}

struct SUBTYPE_ROW {
    GUID subtype;
    DWORD compression;
    WORD bits;
    int widthMultiple; // pixels per packed group
};
// Indexed by VIDEO_SUBTYPE, so a row must sit at its enum position. CheckVideo requires the
// compression and bit count of the uncompressed rows exactly, and MakeVideoType writes the same
// values into what it offers.
const SUBTYPE_ROW kSubtypes[VS_COUNT] = {
    {kSubtypeMpeg2Video, MAKEFOURCC('M', 'P', 'G', '2'), 1, 1},
    {{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, BI_RGB, 24, 1},
    {{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, BI_RGB, 32, 1},
    {{0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, BI_RGB, 16, 1},
    {{0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     MAKEFOURCC('U', 'Y', 'V', 'Y'),
     16,
     2},
    {{0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, BI_BITFIELDS, 16, 1},
    {{0x50313459, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     MAKEFOURCC('Y', '4', '1', 'P'),
     12,
     8},
    {{0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     MAKEFOURCC('Y', 'U', 'Y', '2'),
     16,
     2},
};

enum { KIND_VIDEOINFO = 0, KIND_VIDEOINFO2 = 1, KIND_MPEG2 = 2 };

struct VIDEO_SPEC {
    VIDEO_SUBTYPE subtype;
    int kind;
};
// The streams' format tables, in the driver's order, for a bridge of revision 2 (YUY2 offered).
const VIDEO_SPEC kCaptureSpecs[] = {{VS_MPEG2, KIND_MPEG2},      {VS_RGB24, KIND_VIDEOINFO},
                                    {VS_RGB32, KIND_VIDEOINFO2}, {VS_RGB555, KIND_VIDEOINFO2},
                                    {VS_UYVY, KIND_VIDEOINFO2},  {VS_RGB565, KIND_VIDEOINFO},
                                    {VS_Y41P, KIND_VIDEOINFO},   {VS_YUY2, KIND_VIDEOINFO2}};
// YUY2 has to stay last: the decoded stream leaves it out by using a count one short.
const VIDEO_SPEC kPreviewSpecs[] = {{VS_UYVY, KIND_VIDEOINFO2},  {VS_RGB555, KIND_VIDEOINFO2},
                                    {VS_RGB24, KIND_VIDEOINFO},  {VS_RGB565, KIND_VIDEOINFO},
                                    {VS_RGB32, KIND_VIDEOINFO2}, {VS_Y41P, KIND_VIDEOINFO},
                                    {VS_YUY2, KIND_VIDEOINFO2}};
const VIDEO_SPEC kMpegInSpecs[] = {{VS_MPEG2, KIND_MPEG2}};

struct STREAM_VIDEO {
    const VIDEO_SPEC* specs;
    int count;
    int minWidth, minHeight;
};
// By stream number; the decoded-video stream offers the preview table without YUY2.
const STREAM_VIDEO* StreamVideo(LONG stream)
{
    static const STREAM_VIDEO capture = {kCaptureSpecs, ARRAYSIZE(kCaptureSpecs), 320, 240};
    static const STREAM_VIDEO preview = {kPreviewSpecs, ARRAYSIZE(kPreviewSpecs), 160, 120};
    static const STREAM_VIDEO decoded = {kPreviewSpecs, ARRAYSIZE(kPreviewSpecs) - 1, 160, 120};
    static const STREAM_VIDEO mpegIn = {kMpegInSpecs, ARRAYSIZE(kMpegInSpecs), 320, 240};
    switch (stream) {
    case 1:
        return &capture;
    case 3:
        return &preview;
    case 5:
        return &decoded;
    case 6:
        return &mpegIn;
    }
    // PinMediaTypeMake and PinMediaTypeCheck use the result without a null test, so a table row
    // with video or MPEG data needs a case above for its stream.
    return nullptr;
}

const int kMaxWidth = 720;
const LONGLONG kMaxInterval = 10000000; // one frame a second

// The default MPEG-2 sequence header and extension the capture range carries.
const BYTE kDefaultSeqHdr[22] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x02, 0x40, 0x83, 0x0C, 0x73, 0xA3,
                                 0x80, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};

// Rows are padded to 4 bytes: 322 pixels of RGB24 are 7728 bits, rounded up to 7744, or 968 bytes.
// Y41P is counted in groups of 8 pixels and 12 bytes, so 328 pixels give 41 groups and 492 bytes.
LONG StrideOf(VIDEO_SUBTYPE subtype, int width)
{
    const SUBTYPE_ROW& s = kSubtypes[subtype];
    if (subtype == VS_Y41P)
        return (width / 8 * 12 + 3) & ~3;
    return ((width * s.bits + 31) & ~31) / 8;
}

// The height must be positive; orientation travels in bottomUp, since the image size is a plain
// product of stride and height.
bool FillFormat(VIDEO_SUBTYPE subtype, int width, int height, bool bottomUp, LONGLONG interval,
                VIDEO_FORMAT* f)
{
    f->subtype = subtype;
    f->width = width;
    f->height = height;
    f->bottomUp = bottomUp;
    f->stride = StrideOf(subtype, width);
    f->imageSize = (DWORD)f->stride * (DWORD)height;
    f->interval = interval;
    return true;
}

// The block comes from the COM task allocator because MediaTypeClear frees it with CoTaskMemFree.
// It is zeroed, so callers set just the fields they need. On failure cbFormat keeps the zero that
// PinMediaTypeMake put there.
BYTE* AllocFormat(AM_MEDIA_TYPE* type, ULONG size)
{
    type->pbFormat = (BYTE*)CoTaskMemAlloc(size);
    if (!type->pbFormat)
        return nullptr;
    memset(type->pbFormat, 0, size);
    type->cbFormat = size;
    return type->pbFormat;
}

void FillBitmapHeader(BITMAPINFOHEADER* bmi, const SUBTYPE_ROW& s, int width, int height, DWORD size)
{
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = width;
    bmi->biHeight = height;
    bmi->biPlanes = 1;
    bmi->biBitCount = s.bits;
    bmi->biCompression = s.compression;
    bmi->biSizeImage = size;
}

HRESULT MakeVideoType(CardAdapter& adapter, const STREAM_VIDEO& sv, const VIDEO_SPEC& spec,
                      AM_MEDIA_TYPE* type)
{
    const SUBTYPE_ROW& s = kSubtypes[spec.subtype];
    type->majortype = MEDIATYPE_Video;
    type->subtype = s.subtype;
    // The MPEG-2 type is fixed at 720 by 480 and does not consult the adapter or the settings.
    if (spec.kind == KIND_MPEG2) {
        type->bFixedSizeSamples = FALSE;
        type->bTemporalCompression = TRUE;
        type->lSampleSize = 30720;
        type->formattype = kFormatMpeg2Video;
        // The sequence header begins inside the structure, at dwSequenceHeader, so the block is
        // measured from that offset plus the 22 header bytes.
        BYTE* block =
            AllocFormat(type, FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof(kDefaultSeqHdr));
        if (!block)
            return E_OUTOFMEMORY;
        auto* m = (MPEG2VIDEOINFO*)block;
        m->hdr.dwBitRate = 6100000;
        m->hdr.AvgTimePerFrame = 333333;
        m->hdr.dwPictAspectRatioX = 4;
        m->hdr.dwPictAspectRatioY = 3;
        FillBitmapHeader(&m->hdr.bmiHeader, s, 720, 480, 30720);
        m->hdr.bmiHeader.biXPelsPerMeter = 2000;
        m->hdr.bmiHeader.biYPelsPerMeter = 2000;
        m->cbSequenceHeader = sizeof(kDefaultSeqHdr);
        m->dwProfile = 1;
        m->dwLevel = 1;
        memcpy(m->dwSequenceHeader, kDefaultSeqHdr, sizeof(kDefaultSeqHdr));
        return S_OK;
    }
    // The size the driver answers whatever was asked: the registry's resolution for the line standard,
    // kept inside what the stream and the input can carry.
    bool ntsc = adapter.Is525();
    int width = (int)QuarLonRead(ntsc ? "NTSC_ResX" : "PAL_ResX", ntsc ? 320 : 352);
    int height = (int)QuarLonRead(ntsc ? "NTSC_ResY" : "PAL_ResY", ntsc ? 240 : 288);
    // Rounding down follows the clamp: for Y41P a stored width of 350 becomes 344. The limits 160,
    // 320 and 720 are multiples of 8 already, so rounding cannot push the width below the minimum.
    width = width < sv.minWidth ? sv.minWidth : width > kMaxWidth ? kMaxWidth : width;
    width -= width % s.widthMultiple;
    height = height < sv.minHeight             ? sv.minHeight
             : height > adapter.ActiveHeight() ? adapter.ActiveHeight()
                                               : height;
    LONGLONG interval = adapter.FrameInterval();
    VIDEO_FORMAT f;
    FillFormat(spec.subtype, width, height, true, interval, &f);
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = f.imageSize;
    // BI_BITFIELDS needs three colour masks straight after the bitmap header, so their 12 bytes
    // are added to the allocation for RGB565.
    DWORD masks = spec.subtype == VS_RGB565 ? 3 * sizeof(DWORD) : 0;
    // The product is taken in 64 bits, as it outgrows 32: an image of 230400 bytes at an interval
    // of 400000 gives 18432000000000 / 400000 = 46080000 bits a second. The interval must not be
    // zero.
    DWORD bitRate = (DWORD)((LONGLONG)f.imageSize * 8 * 10000000 / interval);
    BITMAPINFOHEADER* bmi;
    if (spec.kind == KIND_VIDEOINFO) {
        type->formattype = FORMAT_VideoInfo;
        BYTE* block = AllocFormat(type, sizeof(VIDEOINFOHEADER) + masks);
        if (!block)
            return E_OUTOFMEMORY;
        auto* vih = (VIDEOINFOHEADER*)block;
        vih->dwBitRate = bitRate;
        vih->AvgTimePerFrame = interval;
        bmi = &vih->bmiHeader;
    } else {
        type->formattype = FORMAT_VideoInfo2;
        BYTE* block = AllocFormat(type, sizeof(VIDEOINFOHEADER2) + masks);
        if (!block)
            return E_OUTOFMEMORY;
        auto* vih = (VIDEOINFOHEADER2*)block;
        vih->dwBitRate = bitRate;
        vih->AvgTimePerFrame = interval;
        vih->dwPictAspectRatioX = 4;
        vih->dwPictAspectRatioY = 3;
        bmi = &vih->bmiHeader;
    }
    FillBitmapHeader(bmi, s, width, height, f.imageSize);
    if (masks) {
        DWORD* m = (DWORD*)(bmi + 1);
        m[0] = 0xF800;
        m[1] = 0x07E0;
        m[2] = 0x001F;
    }
    return S_OK;
}

HRESULT MakeAudioType(AM_MEDIA_TYPE* type)
{
    static const DWORD kRates[3] = {44100, 48000, 32000};
    // Codes 0, 1 and 2 select 44100, 48000 and 32000 Hz; a larger code falls back to 44100. At
    // 48000 the 4-byte stereo frames make 192000 bytes a second.
    DWORD code = QuarLonRead("Audio SampleFreq", 0);
    DWORD rate = code < 3 ? kRates[code] : 44100;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 4;
    type->formattype = FORMAT_WaveFormatEx;
    auto* wf = (WAVEFORMATEX*)AllocFormat(type, sizeof(WAVEFORMATEX));
    if (!wf)
        return E_OUTOFMEMORY;
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = 2;
    wf->nSamplesPerSec = rate;
    wf->nBlockAlign = 4;
    wf->nAvgBytesPerSec = rate * 4;
    wf->wBitsPerSample = 16;
    return S_OK;
}

HRESULT MakeAnalogType(bool video, AM_MEDIA_TYPE* type)
{
    type->majortype = video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio;
    type->subtype = MEDIASUBTYPE_None;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = video ? 16 : 0;
    if (!video) {
        type->formattype = GUID_NULL;
        return S_OK;
    }
    type->formattype = FORMAT_AnalogVideo;
    auto* info = (KS_ANALOGVIDEOINFO*)AllocFormat(type, sizeof(KS_ANALOGVIDEOINFO));
    if (!info)
        return E_OUTOFMEMORY;
    SetRect(&info->rcSource, 0, 0, 720, 480);
    info->rcTarget = info->rcSource;
    info->dwActiveWidth = 720;
    info->dwActiveHeight = 480;
    return S_OK;
}

HRESULT CheckVideo(CardAdapter& adapter, const STREAM_VIDEO& sv, const AM_MEDIA_TYPE* type, VIDEO_FORMAT* out)
{
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video))
        return S_FALSE;
    const VIDEO_SPEC* spec = nullptr;
    for (int i = 0; i < sv.count && !spec; i++) {
        const VIDEO_SPEC& c = sv.specs[i];
        const GUID& specifier = c.kind == KIND_MPEG2       ? kFormatMpeg2Video
                                : c.kind == KIND_VIDEOINFO ? FORMAT_VideoInfo
                                                           : FORMAT_VideoInfo2;
        // Subtype and format block have to match as a pair: the capture list accepts RGB24 with
        // VIDEOINFOHEADER but not with VIDEOINFOHEADER2.
        if (IsEqualGUID(type->subtype, kSubtypes[c.subtype].subtype) &&
            IsEqualGUID(type->formattype, specifier))
            spec = &c;
    }
    if (!spec)
        return S_FALSE;
    // The proposed MPEG-2 block is not read, so out gets fixed values; StreamOpen replaces the
    // interval for the encoder stream.
    if (spec->kind == KIND_MPEG2) {
        if (out)
            FillFormat(VS_MPEG2, 720, 480, false, 333333, out);
        return S_OK; // an MPEG-2 format is taken as it is
    }
    const BITMAPINFOHEADER* bmi;
    LONGLONG interval;
    if (spec->kind == KIND_VIDEOINFO) {
        // The length is tested before the cast, so a short block is refused instead of read past
        // its end.
        if (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER))
            return S_FALSE;
        bmi = &((const VIDEOINFOHEADER*)type->pbFormat)->bmiHeader;
        interval = ((const VIDEOINFOHEADER*)type->pbFormat)->AvgTimePerFrame;
    } else {
        if (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER2))
            return S_FALSE;
        bmi = &((const VIDEOINFOHEADER2*)type->pbFormat)->bmiHeader;
        interval = ((const VIDEOINFOHEADER2*)type->pbFormat)->AvgTimePerFrame;
    }
    const SUBTYPE_ROW& s = kSubtypes[spec->subtype];
    // The input's rate and height bound what the hardware can deliver; the rest keeps the frames the
    // stream fills inside what the format describes.
    if (interval < adapter.FrameInterval() || interval > kMaxInterval)
        return S_FALSE;
    // A negative height means top-down rows, so both signs are bounded: with an active height of
    // 480, -480 to 480 pass except 0. The bound also keeps the negation further down from
    // overflowing.
    if (bmi->biHeight == 0 || bmi->biHeight < -adapter.ActiveHeight() ||
        bmi->biHeight > adapter.ActiveHeight())
        return S_FALSE;
    // The first comparison throws out zero and negative widths before the remainder is taken. A
    // Y41P width of 324 fails, as it leaves 4 pixels over from groups of 8.
    if (bmi->biWidth < s.widthMultiple || bmi->biWidth > kMaxWidth || bmi->biWidth % s.widthMultiple != 0)
        return S_FALSE;
    if (bmi->biBitCount != s.bits || bmi->biCompression != s.compression)
        return S_FALSE;
    if (out) {
        // Row order follows the sign for RGB alone: RGB24 with height 240 is bottom-up and with
        // -240 top-down, while UYVY counts as top-down for both. The stored height is positive
        // either way.
        bool rgb = s.compression == BI_RGB || s.compression == BI_BITFIELDS;
        int height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        FillFormat(spec->subtype, bmi->biWidth, height, rgb && bmi->biHeight > 0, interval, out);
    }
    return S_OK;
}

HRESULT CheckAudio(const AM_MEDIA_TYPE* type, AUDIO_FORMAT* out)
{
    // Sixteen bytes are enough because a PCM block may end before the cbSize field, which is not
    // read here.
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) ||
        !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || !type->pbFormat || type->cbFormat < 16)
        return S_FALSE;
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)type->pbFormat;
    // The derived fields must agree with the basic ones: 44100 Hz, 2 channels and 16 bits require
    // a block of 4 and 176400 bytes a second. Mono and 8-bit sound pass too, though MakeAudioType
    // offers 16-bit stereo.
    if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->nChannels < 1 || wf->nChannels > 2 ||
        (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16) || wf->nSamplesPerSec < 5000 ||
        wf->nSamplesPerSec > 48000 || wf->nBlockAlign != wf->nChannels * wf->wBitsPerSample / 8 ||
        wf->nAvgBytesPerSec != wf->nSamplesPerSec * wf->nBlockAlign)
        return S_FALSE;
    if (out) {
        out->channels = wf->nChannels;
        out->bits = wf->wBitsPerSample;
        out->rate = wf->nSamplesPerSec;
        out->blockAlign = wf->nBlockAlign;
        out->avgBytes = wf->nAvgBytesPerSec;
    }
    return S_OK;
}

} // namespace

LONG PinCount(QL_FILTER filter)
{
    if (filter < 0 || filter >= QL_FILTER_COUNT)
        return 0;
    return kPinTables[filter].count;
}

bool PinDescribe(QL_FILTER filter, LONG pin, QL_PIN_INFO* info)
{
    const PIN_ROW* row = Row(filter, pin);
    if (!row)
        return false;
    memset(info, 0, sizeof(*info));
    lstrcpynW(info->name, row->name, ARRAYSIZE(info->name));
    info->direction = row->direction;
    info->category = row->category ? *row->category : GUID_NULL;
    // The byte completes the first GUID field: 0xC4 gives 0xB0C94BC4. Zero keeps the null medium
    // left by the clearing above.
    if (row->medium)
        info->medium.Set =
            GUID{0xB0C94B00u | row->medium, 0x7443, 0x11D4, {0x8E, 0xFB, 0x00, 0x10, 0x5A, 0xAB, 0x0C, 0x43}};
    info->stream = row->stream;
    return true;
}

PIN_DATA PinData(QL_FILTER filter, LONG pin)
{
    const PIN_ROW* row = Row(filter, pin);
    // An unknown pin is reported as VBI, a kind for which building and checking both answer
    // S_FALSE.
    return row ? row->data : PIN_DATA_VBI;
}

// Frees what the type owns but not the structure itself. The pointers are reset, so clearing twice
// does no harm.
void MediaTypeClear(AM_MEDIA_TYPE* type)
{
    if (type->pbFormat)
        CoTaskMemFree(type->pbFormat);
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    if (type->pUnk)
        type->pUnk->Release();
    type->pUnk = nullptr;
}

HRESULT PinMediaTypeMake(CardAdapter& adapter, QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type)
{
    const PIN_ROW* row = Row(filter, pin);
    if (!row || !type)
        return E_INVALIDARG;
    // Old contents are overwritten, not freed, so a caller reusing a type must clear it with
    // MediaTypeClear first.
    memset(type, 0, sizeof(*type));
    switch (row->data) {
    case PIN_DATA_ANALOG_VIDEO:
    case PIN_DATA_ANALOG_AUDIO:
        // An index outside the list gives S_FALSE, so a caller can count up from 0 until it
        // appears.
        return index == 0 ? MakeAnalogType(row->data == PIN_DATA_ANALOG_VIDEO, type) : S_FALSE;
    case PIN_DATA_AUDIO:
        return index == 0 ? MakeAudioType(type) : S_FALSE;
    case PIN_DATA_VIDEO:
    case PIN_DATA_MPEG: {
        const STREAM_VIDEO* sv = StreamVideo(row->stream);
        if (index < 0 || index >= sv->count)
            return S_FALSE;
        return MakeVideoType(adapter, *sv, sv->specs[index], type);
    }
    case PIN_DATA_VBI:
        break;
    }
    return S_FALSE;
}

// video and audio may be null; CheckVideo or CheckAudio fills the one that fits the pin, and an
// analog pin, judged by its major type alone, fills neither.
HRESULT PinMediaTypeCheck(CardAdapter& adapter, QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type,
                          VIDEO_FORMAT* video, AUDIO_FORMAT* audio)
{
    const PIN_ROW* row = Row(filter, pin);
    if (!row || !type)
        return E_INVALIDARG;
    switch (row->data) {
    case PIN_DATA_ANALOG_VIDEO:
        return IsEqualGUID(type->majortype, MEDIATYPE_AnalogVideo) ? S_OK : S_FALSE;
    case PIN_DATA_ANALOG_AUDIO:
        return IsEqualGUID(type->majortype, MEDIATYPE_AnalogAudio) ? S_OK : S_FALSE;
    case PIN_DATA_AUDIO:
        return CheckAudio(type, audio);
    case PIN_DATA_VIDEO:
    case PIN_DATA_MPEG:
        return CheckVideo(adapter, *StreamVideo(row->stream), type, video);
    case PIN_DATA_VBI:
        break;
    }
    return S_FALSE;
}
