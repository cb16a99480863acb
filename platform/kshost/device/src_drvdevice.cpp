// The driver device: encdriver in kshost on the bridge model of a card, answering the face through the
// stream class. The capture filter's pins are the driver's streams in stream order, named from their pin-name
// identifiers as the driver's INF names them; the other filters' pins come from the driver's filter
// registrations. Media types are the streams' data ranges put through the driver's intersection; properties
// go to the driver as device property requests.
#include "drvdevice.h"

#include "card/cardtrace.h"
#include "kshost/ksqldevice.h"

#include <dvdmedia.h>
#include <ksmedia.h>
#include <string.h>

namespace
{

const unsigned long kVector = 11;
const char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000";

// The pin names the driver's INF gives its pin-name identifiers ({DE8F768x-9142-11D4-803C-0001023DA41F}),
// and the standard VBI pin name.
struct PinName {
    GUID id;
    const WCHAR* name;
};
// The identifiers differ only in their first field, to which x is added: QLPIN(3) is
// {DE8F7683-9142-11D4-803C-0001023DA41F}.
#define QLPIN(x) {0xDE8F7680UL + (x), 0x9142, 0x11D4, {0x80, 0x3C, 0x00, 0x01, 0x02, 0x3D, 0xA4, 0x1F}}
const PinName kPinNames[] = {
    {QLPIN(3), L"Capture"},
    {QLPIN(4), L"Preview"},
    {QLPIN(5), L"Audio Out"},
    {QLPIN(6), L"Video Out"},
    {QLPIN(7), L"Analog Video In"},
    {QLPIN(8), L"Audio Render"},
    {QLPIN(9), L"MPEG Video In"},
    {{0xFB6C4284, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}}, L"VBI"},
};
#undef QLPIN

// The names the system's proxy gives the pins of the crossbar, tuner and TV-audio filters, in the order the
// driver registers them.
const WCHAR* const kCrossbarNames[] = {L"Video Tuner In",    L"Video Composite In", L"Video SVideo In",
                                       L"Audio Tuner In",    L"Video Decoder Out",  L"Audio Decoder Out"};
const WCHAR* const kTunerNames[] = {L"Analog Video", L"Analog Audio"};
const WCHAR* const kTvAudioNames[] = {L"TVAudio In", L"TVAudio Out"};

// Whether the pin of a filter without streams carries analog video (else analog audio).
const bool kCrossbarVideo[] = {true, true, true, false, true, false};
// Follows the pin order of kTunerNames, as kCrossbarVideo follows kCrossbarNames, so a name table
// and its video table must change together. TV audio has no such table because AnalogPin reports
// both its pins as audio.
const bool kTunerVideo[] = {true, false};

// Compares the 16 identifier bytes with each table entry. An unknown identifier gives null, which
// makes PinInfo fall back to a numbered name.
const WCHAR* PinNameOf(const unsigned char id[16])
{
    for (const PinName& entry : kPinNames) {
        if (!memcmp(&entry.id, id, sizeof(GUID)))
            return entry.name;
    }
    return nullptr;
}

// Passes the address of this very function, so the handle is that of the module holding this code,
// which need not be the process's executable. The reference count is left unchanged, so there is
// nothing to free.
std::string ModuleFolder()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&ModuleFolder, &module);
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    std::string folder(path);
    size_t slash = folder.find_last_of("\\/");
    // The trailing separator is kept, so Start can append a file name directly: "C:\app\host.dll"
    // gives "C:\app\". A path without a separator gives an empty string.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Creates the lock on first use and hands the same one to each caller. It is never deleted, so the
// report can still be read after the last device is gone.
CRITICAL_SECTION* ReportLock()
{
    static CRITICAL_SECTION lock;
    static LONG ready;
    // ready goes from 0 (untouched) through 1 (being initialised) to 2 (usable). The one caller
    // that swaps 0 for 1 initialises the section; others yield below until they see 2, because
    // entering it earlier would use an uninitialised lock.
    if (InterlockedCompareExchange(&ready, 1, 0) == 0) {
        InitializeCriticalSection(&lock);
        InterlockedExchange(&ready, 2);
    }
    while (ready != 2)
        Sleep(0);
    return &lock;
}
// Written by Shutdown and read by KsDriverDeviceLastReport, both under ReportLock.
char g_lastReport[256];

} // namespace

// Gives the listed codes their Win32 or COM equivalents. Any other code keeps its value with the
// NT facility bit added, so 0xC0000010 becomes 0xD0000010 and remains a failure.
HRESULT KsStatusToHresult(long status)
{
    if (status == 0)
        return S_OK;
    if (status == (long)0xC0000002) // STATUS_NOT_IMPLEMENTED
        return E_NOTIMPL;
    // KsProperty looks for this exact result to decide whether to pass a size back, so the mapping
    // and that test belong together.
    if (status == (long)0x80000005 || status == (long)0xC0000023) // buffer overflow, too small
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    if (status == (long)0xC0000225 || status == (long)0xC0000275) // not found, no match
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (status == (long)0xC000000D) // STATUS_INVALID_PARAMETER
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    if (status == (long)0xC0000001 || status == (long)0xC0000185) // unsuccessful, I/O device error
        return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    if (status == (long)0x80000011 || status == (long)0xC0000043) // device busy, sharing violation
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    if (status == (long)0xC000009A) // STATUS_INSUFFICIENT_RESOURCES
        return E_OUTOFMEMORY;
    if (status == (long)0xC0000120) // STATUS_CANCELLED
        return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    // Needs its own case: 0x102 has no error severity, so HRESULT_FROM_NT would turn it into a
    // value that passes SUCCEEDED.
    if (status == 0x102)
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    return HRESULT_FROM_NT(status);
}

// The count starts at 1, which is the creator's reference. The host clock is built on the card's
// clock, and the reference taken on the card keeps it alive while the engines and the driver use
// it.
KsDriverDevice::KsDriverDevice(CardModel* card) : refs_(1), card_(card), hostClock_(&card->Clock())
{
    card_->AddRef();
    InitializeCriticalSection(&lock_);
    memset(pinOpen_, 0, sizeof(pinOpen_));
}

KsDriverDevice::~KsDriverDevice()
{
    // Must come first: the engines torn down here were built on the card, which is released below.
    Shutdown();
    DeleteCriticalSection(&lock_);
    card_->Release();
}

// Builds the device from the bottom up: bridge, engines, host attachment, clock, driver, then the
// started device and its class objects. A failure returns at once and leaves the finished parts in
// place; the caller's Release then reaches Shutdown, which copes with a partly built device.
HRESULT KsDriverDevice::Start(const char* driverPath)
{
    std::string path = driverPath ? std::string(driverPath) : ModuleFolder() + "encdriver.dll";
    // The order follows the constructor arguments: each engine needs the bridge, the video engine
    // also needs rps_, and the chip needs debi_. Shutdown destroys them in exactly the reverse
    // order.
    bridge_.reset(new Saa7146Bridge(*card_));
    i2c_.reset(new Saa7146I2cEngine(*bridge_));
    debi_.reset(new Saa7146DebiEngine(*bridge_));
    rps_.reset(new Saa7146Rps(*bridge_));
    video_.reset(new Saa7146Video(*bridge_, rps_.get()));
    audio_.reset(new Saa7146Audio(*bridge_));
    chip_.reset(new EncoderChipHost(*bridge_, *debi_));
    host_.reset(new KsBridgeDevice(*bridge_, kVector));
    if (!host_->Attach()) {
        CardTrace("driver device: the bridge's register window is taken");
        return E_FAIL;
    }
    // The driver's time is the card's: its fields, sound halves and the encoder chip's frame periods.
    KsHostSetClock(&hostClock_);
    if (!video_->RunFields() || !audio_->RunHalves() || !chip_->Run())
        return E_FAIL;
    long status = KsHostLoadDriver(path.c_str(), "encdriver", &driver_);
    if (status != 0) {
        CardTrace("driver device: %s not loaded (0x%08lx)", path.c_str(), (unsigned long)status);
        // Kept null so that Shutdown does not unload a driver that never loaded. When only the
        // device start fails, driver_ stays set and the unload does happen.
        driver_ = nullptr;
        return KsStatusToHresult(status);
    }
    KsDeviceSetup setup = host_->Setup(kDriverKey);
    status = KsHostStartDevice(driver_, &setup, &device_);
    if (status != 0) {
        CardTrace("driver device: the device did not start (0x%08lx)", (unsigned long)status);
        device_ = nullptr;
        return KsStatusToHresult(status);
    }
    // Obtained from the device and cleared along with it in Shutdown. While it is null, PinCount
    // gives 0 and KsProperty gives E_UNEXPECTED.
    class_ = KsClassDeviceOf(device_);
    if (!class_)
        return E_FAIL;
    // Starts at the card's present time; StreamRuns sets the start again when the first stream
    // runs.
    clock_ = KsClassCreateClock(class_, card_->Clock().Now());
    CardTrace("driver device: encdriver started, %lu streams, %lu filters", KsClassStreamCount(class_),
              KsClassFilterCount(class_));
    return S_OK;
}

// Runs from the destructor, possibly after a Start that stopped halfway, hence the null tests. The
// device is stopped and the driver unloaded while the engines still exist; the engines are then
// halted, and only after that destroyed.
void KsDriverDevice::Shutdown()
{
    if (device_)
        KsHostStopDevice(device_);
    device_ = nullptr;
    class_ = nullptr;
    if (driver_)
        KsHostUnloadDriver(driver_);
    driver_ = nullptr;
    if (chip_)
        chip_->Halt();
    if (audio_)
        audio_->HaltHalves();
    if (video_)
        video_->HaltFields();
    host_.reset();
    chip_.reset();
    audio_.reset();
    video_.reset();
    rps_.reset();
    debi_.reset();
    i2c_.reset();
    bridge_.reset();
    // The host was given the address of hostClock_, a member of this object, so the pointer must
    // be withdrawn before the object goes.
    KsHostSetClock(nullptr);
    char report[256] = "";
    // Read into a local buffer after the driver is unloaded, so the lock is held only for the copy
    // into g_lastReport.
    KsHostReport(report, sizeof(report));
    EnterCriticalSection(ReportLock());
    lstrcpynA(g_lastReport, report, sizeof(g_lastReport));
    LeaveCriticalSection(ReportLock());
    CardTrace("driver device: %s", report);
}

ULONG KsDriverDevice::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG KsDriverDevice::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    // Returns the local copy because refs_ no longer exists once the object is deleted.
    return (ULONG)n;
}

// The capture filter counts the driver's streams, while other filters take the count from their
// registration. The result is 0 without a class device or for an unknown filter, and callers that
// use it as a range check then refuse every pin.
LONG KsDriverDevice::PinCount(QL_FILTER filter)
{
    if (!class_)
        return 0;
    if (filter == QL_FILTER_CAPTURE)
        return (LONG)KsClassStreamCount(class_);
    unsigned char id[16];
    unsigned long pins = 0;
    // The enum value is used directly as the driver's filter index, so the order of QL_FILTER has
    // to match the order in which the driver registers its filters.
    if (!KsClassGetFilter(class_, (unsigned long)filter, id, &pins))
        return 0;
    return (LONG)pins;
}

HRESULT KsDriverDevice::PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    if (pin < 0 || pin >= PinCount(filter))
        return E_INVALIDARG;
    memset(info, 0, sizeof(*info));
    // Zeroed beforehand because the result of the lookup below is not tested: a pin it does not
    // fill keeps these defaults.
    int output = 0;
    unsigned char category[16] = {};
    // The capture filter registers its pins in stream order; a stream beyond them has no medium.
    KsClassGetFilterPin(class_, (unsigned long)filter, (unsigned long)pin, &output, &info->medium, category);
    const WCHAR* name = nullptr;
    if (filter == QL_FILTER_CAPTURE) {
        KsClassStreamInfo stream = {};
        if (KsClassGetStreamInfo(class_, (unsigned long)pin, &stream) != 0)
            return E_FAIL;
        name = PinNameOf(stream.name);
        // A dataFlow of 2 counts as output, here and in StreamOpen. The stream's own direction and
        // category replace those from the filter registration.
        output = stream.dataFlow == 2;
        memcpy(category, stream.category, sizeof(category));
        info->stream = pin;
    } else {
        // The bounds come from the name tables, not from the pin count, so a crossbar pin 6 would
        // pass beyond the six names and be called "Pin 6".
        if (filter == QL_FILTER_CROSSBAR && pin < (LONG)ARRAYSIZE(kCrossbarNames))
            name = kCrossbarNames[pin];
        else if (filter == QL_FILTER_TVTUNER && pin < (LONG)ARRAYSIZE(kTunerNames))
            name = kTunerNames[pin];
        else if (filter == QL_FILTER_TVAUDIO && pin < (LONG)ARRAYSIZE(kTvAudioNames))
            name = kTvAudioNames[pin];
        // Marks a pin with no stream behind it; for the capture filter the stream number equals
        // the pin number.
        info->stream = -1;
    }
    if (name)
        lstrcpynW(info->name, name, ARRAYSIZE(info->name));
    else
        wsprintfW(info->name, L"Pin %ld", (long)pin);
    info->direction = output ? PINDIR_OUTPUT : PINDIR_INPUT;
    memcpy(&info->category, category, sizeof(GUID));
    return S_OK;
}

// Returns whether the pin is a known one of the crossbar, tuner or TV-audio filter, and sets
// *video only then. Callers deal with the capture filter separately. The limits come from the
// fixed tables, so no class device is needed.
bool KsDriverDevice::AnalogPin(QL_FILTER filter, LONG pin, bool* video)
{
    if (filter == QL_FILTER_CROSSBAR && pin >= 0 && pin < (LONG)ARRAYSIZE(kCrossbarVideo)) {
        *video = kCrossbarVideo[pin];
        return true;
    }
    if (filter == QL_FILTER_TVTUNER && pin >= 0 && pin < (LONG)ARRAYSIZE(kTunerVideo)) {
        *video = kTunerVideo[pin];
        return true;
    }
    if (filter == QL_FILTER_TVAUDIO && pin >= 0 && pin < 2) {
        *video = false;
        return true;
    }
    return false;
}

// Asks for the size with a null buffer, then fetches the data range into a vector of that size. An
// empty result tells callers that the list has ended. Anything shorter than KSDATARANGE also
// counts as empty, which lets callers cast the bytes without a further check.
std::vector<BYTE> KsDriverDevice::Range(LONG pin, LONG index)
{
    std::vector<BYTE> range;
    unsigned long size = KsClassGetStreamFormat(class_, (unsigned long)pin, (unsigned long)index, nullptr, 0);
    if (size < sizeof(KSDATARANGE))
        return range;
    range.resize(size);
    KsClassGetStreamFormat(class_, (unsigned long)pin, (unsigned long)index, range.data(), size);
    return range;
}

// Enumerates types by index: S_OK with a type, S_FALSE past the last one. On capture pins the
// index selects a data range of the stream. The caller owns the format block, which is allocated
// with CoTaskMemAlloc.
HRESULT KsDriverDevice::PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    memset(type, 0, sizeof(*type));
    if (filter != QL_FILTER_CAPTURE) {
        bool video = false;
        if (!AnalogPin(filter, pin, &video))
            return E_INVALIDARG;
        // Each analog pin offers exactly one type, at index 0.
        if (index > 0)
            return S_FALSE;
        type->majortype = video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio;
        type->subtype = MEDIASUBTYPE_None;
        type->formattype = FORMAT_None;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = 1;
        return S_OK;
    }
    if (pin < 0 || pin >= PinCount(filter))
        return E_INVALIDARG;
    std::vector<BYTE> range = Range(pin, index);
    if (range.empty())
        return S_FALSE;
    // The driver's intersection of the range with itself: the range's default format.
    std::vector<BYTE> format(4096);
    unsigned long returned = 0;
    long status = KsClassDataIntersection(class_, (unsigned long)pin, range.data(), format.data(),
                                          (unsigned long)format.size(), &returned);
    if (status != 0 || returned < sizeof(KSDATAFORMAT)) {
        // A range the driver does not intersect (the analog input): its own header is the format.
        format.assign(range.begin(), range.begin() + sizeof(KSDATARANGE));
        ((KSDATAFORMAT*)format.data())->FormatSize = sizeof(KSDATAFORMAT);
        // Works because KSDATARANGE and KSDATAFORMAT share one layout. Cutting both sizes to the
        // 64-byte header keeps the range's remaining data from being taken for a format block.
        returned = sizeof(KSDATAFORMAT);
    }
    return FormatToMediaType(format.data(), returned, type);
}

// Splits a KSDATAFORMAT into media type fields and a separately allocated block. The bytes must
// hold at least the header. For example, 152 bytes are 64 of header and an 88-byte
// VIDEOINFOHEADER, so cbFormat becomes 88.
HRESULT FormatToMediaType(const BYTE* bytes, unsigned long size, AM_MEDIA_TYPE* type)
{
    const KSDATAFORMAT* format = (const KSDATAFORMAT*)bytes;
    // The smaller of the stated and the supplied size wins, so a FormatSize larger than the buffer
    // cannot make the copy read past its end.
    unsigned long formatSize = format->FormatSize < size ? format->FormatSize : size;
    memset(type, 0, sizeof(*type));
    type->majortype = format->MajorFormat;
    type->subtype = format->SubFormat;
    type->formattype = format->Specifier;
    type->bTemporalCompression = (format->Flags & KSDATAFORMAT_TEMPORAL_COMPRESSION) != 0;
    type->lSampleSize = format->SampleSize;
    // A sample size of 0 stands for samples of varying size.
    type->bFixedSizeSamples = format->SampleSize != 0;
    if (formatSize > sizeof(KSDATAFORMAT)) {
        type->cbFormat = formatSize - sizeof(KSDATAFORMAT);
        type->pbFormat = (BYTE*)CoTaskMemAlloc(type->cbFormat);
        if (!type->pbFormat)
            return E_OUTOFMEMORY;
        memcpy(type->pbFormat, bytes + sizeof(KSDATAFORMAT), type->cbFormat);
    } else if (IsEqualGUID(type->formattype, KSDATAFORMAT_SPECIFIER_NONE) ||
               IsEqualGUID(type->formattype, GUID_NULL)) {
        // Reached only without a format block, so a null specifier becomes FORMAT_None as well.
        type->formattype = FORMAT_None;
    }
    return S_OK;
}

// The reverse of FormatToMediaType: header first, format block directly after it. The vector
// starts zeroed, so header fields not set here are 0, and so is the block if pbFormat is null.
std::vector<BYTE> MediaTypeToFormat(const AM_MEDIA_TYPE* type)
{
    std::vector<BYTE> bytes(sizeof(KSDATAFORMAT) + type->cbFormat);
    KSDATAFORMAT* format = (KSDATAFORMAT*)bytes.data();
    format->FormatSize = (ULONG)bytes.size();
    format->Flags = type->bTemporalCompression ? KSDATAFORMAT_TEMPORAL_COMPRESSION : 0;
    format->SampleSize = type->lSampleSize;
    format->MajorFormat = type->majortype;
    format->SubFormat = type->subtype;
    format->Specifier = IsEqualGUID(type->formattype, FORMAT_None) ? KSDATAFORMAT_SPECIFIER_NONE : type->formattype;
    if (type->cbFormat && type->pbFormat)
        memcpy(bytes.data() + sizeof(KSDATAFORMAT), type->pbFormat, type->cbFormat);
    return bytes;
}

namespace
{

// The wildcard counts only on the offered side: a range may accept anything, but a wildcard in the
// wanted type does not match a range that names a specific GUID.
bool Matches(const GUID& wanted, const GUID& offered)
{
    return IsEqualGUID(offered, KSDATAFORMAT_TYPE_WILDCARD) || IsEqualGUID(wanted, offered);
}

// Returns a pointer into the type's own format block, valid only as long as that block. Size
// checks come before the casts. MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one cast serves
// both. Null means no picture size is known, and PinCheckMediaType then skips its bounds test.
const KS_BITMAPINFOHEADER* Bitmap(const AM_MEDIA_TYPE* type)
{
    if (IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER))
        return (const KS_BITMAPINFOHEADER*)&((const VIDEOINFOHEADER*)type->pbFormat)->bmiHeader;
    if ((IsEqualGUID(type->formattype, FORMAT_VideoInfo2) || IsEqualGUID(type->formattype, FORMAT_MPEG2Video)) &&
        type->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return (const KS_BITMAPINFOHEADER*)&((const VIDEOINFOHEADER2*)type->pbFormat)->bmiHeader;
    return nullptr;
}

} // namespace

// Tries the stream's data ranges in order and accepts the type at the first that fits. The loop
// has no limit of its own; it ends with S_FALSE when Range comes back empty.
HRESULT KsDriverDevice::PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    if (filter != QL_FILTER_CAPTURE) {
        bool video = false;
        if (!AnalogPin(filter, pin, &video))
            return E_INVALIDARG;
        // Analog pins compare the major type only; subtype and format are ignored.
        return IsEqualGUID(type->majortype, video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio) ? S_OK : S_FALSE;
    }
    if (pin < 0 || pin >= PinCount(filter))
        return E_INVALIDARG;
    GUID specifier = IsEqualGUID(type->formattype, FORMAT_None) ? KSDATAFORMAT_SPECIFIER_NONE : type->formattype;
    for (LONG i = 0;; ++i) {
        std::vector<BYTE> range = Range(pin, i);
        if (range.empty())
            return S_FALSE;
        const KSDATARANGE* r = (const KSDATARANGE*)range.data();
        if (!Matches(type->majortype, r->MajorFormat) || !Matches(type->subtype, r->SubFormat) ||
            !(Matches(specifier, r->Specifier) ||
              (IsEqualGUID(r->Specifier, KSDATAFORMAT_SPECIFIER_NONE) && IsEqualGUID(specifier, GUID_NULL))))
            continue;
        // Video ranges bound the picture's size.
        const KS_BITMAPINFOHEADER* bitmap = Bitmap(type);
        // Both the length and the specifier must show a video range before it is read as
        // KS_DATARANGE_VIDEO.
        if (bitmap && range.size() >= sizeof(KS_DATARANGE_VIDEO) &&
            (IsEqualGUID(r->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO) ||
             IsEqualGUID(r->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO2))) {
            const KS_VIDEO_STREAM_CONFIG_CAPS& caps = ((const KS_DATARANGE_VIDEO*)r)->ConfigCaps;
            // A negative height marks a top-down picture, so -576 is checked as 576. A size
            // outside the bounds only moves on to the next range, which may still accept it.
            LONG w = bitmap->biWidth, h = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
            if (w < caps.MinOutputSize.cx || w > caps.MaxOutputSize.cx || h < caps.MinOutputSize.cy ||
                h > caps.MaxOutputSize.cy)
                continue;
        }
        return S_OK;
    }
}

HRESULT KsDriverDevice::KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data,
                                   ULONG dataLen, ULONG* returned)
{
    if (!property || propertyLen < sizeof(KSPROPERTY))
        return E_INVALIDARG;
    if (returned)
        *returned = 0;
    if (!class_)
        return E_UNEXPECTED;
    // Every filter is one device to the driver: the set says what it is about.
    unsigned long given = 0;
    long status = KsClassDeviceProperty(class_, property, propertyLen, data, dataLen, &given);
    HRESULT hr = KsStatusToHresult(status);
    // The size is passed back on success and also when the buffer was too small, so a caller can
    // learn it and ask again. After any other failure *returned stays 0.
    if (returned && (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_MORE_DATA)))
        *returned = given;
    return hr;
}

// Reads and sets the flag under one lock, so when two threads ask for the same pin only one gets
// true. A refused claim leaves the pin marked as open. Pins from kMaxPins up have no flag and are
// refused.
bool KsDriverDevice::ClaimPin(LONG pin)
{
    if (pin < 0 || pin >= kMaxPins)
        return false;
    EnterCriticalSection(&lock_);
    bool busy = pinOpen_[pin];
    pinOpen_[pin] = true;
    LeaveCriticalSection(&lock_);
    return !busy;
}

// Gives back what ClaimPin took; without this call the pin would stay busy for the rest of the
// device's life.
void KsDriverDevice::StreamClosed(LONG pin)
{
    EnterCriticalSection(&lock_);
    if (pin >= 0 && pin < kMaxPins)
        pinOpen_[pin] = false;
    LeaveCriticalSection(&lock_);
}

// Counts running streams and sets the clock's start only when the count leaves 0. With run, run,
// stop, run the count goes 1, 2, 1, 2 and the clock is set once. A stop without a matching run
// cannot take the count below 0.
void KsDriverDevice::StreamRuns(bool run)
{
    EnterCriticalSection(&lock_);
    if (run && running_++ == 0 && clock_)
        KsClassSetClockStart(clock_, card_->Clock().Now());
    else if (!run && running_ > 0)
        --running_;
    LeaveCriticalSection(&lock_);
}

HRESULT KsDriverDevice::StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream)
{
    if (!type || !stream)
        return E_POINTER;
    *stream = nullptr;
    if (!class_ || pin < 0 || pin >= PinCount(QL_FILTER_CAPTURE))
        return E_INVALIDARG;
    // Claimed before the driver is asked, so a second open of the same pin fails here without
    // reaching it.
    if (!ClaimPin(pin))
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    std::vector<BYTE> format = MediaTypeToFormat(type);
    KsClassStream* opened = nullptr;
    long status = KsClassOpenStream(class_, (unsigned long)pin, format.data(), 0, &opened);
    if (status != 0) {
        // The claim must be undone on this path, since no stream object exists that could do it
        // later.
        StreamClosed(pin);
        CardTrace("driver device: stream %ld not opened (0x%08lx)", (long)pin, (unsigned long)status);
        return KsStatusToHresult(status);
    }
    KsClassStreamInfo info = {};
    KsClassGetStreamInfo(class_, (unsigned long)pin, &info);
    *stream = new KsDriverStream(this, pin, opened, info.dataFlow == 2, format);
    return S_OK;
}

HRESULT KsDriverDeviceCreateOn(CardModel* card, const char* driverPath, IQlDevice** device)
{
    if (!card || !device)
        return E_POINTER;
    *device = nullptr;
    KsDriverDevice* made = new KsDriverDevice(card);
    HRESULT hr = made->Start(driverPath);
    if (FAILED(hr)) {
        // Drops the only reference, so the destructor takes down whatever Start had built and also
        // records a report. On success that same reference passes to the caller.
        made->Release();
        return hr;
    }
    *device = made;
    return S_OK;
}

void KsDriverDeviceLastReport(char* text, unsigned long size)
{
    if (!text || !size)
        return;
    EnterCriticalSection(ReportLock());
    // The size includes the terminating zero: with a size of 8, at most 7 characters are copied.
    lstrcpynA(text, g_lastReport, (int)size);
    LeaveCriticalSection(ReportLock());
}
