/*
 * Plays the part of the card's driver in memory, so that tests can drive the filters without
 * hardware. A fixed pin table answers questions about pins and media types. Property requests are
 * logged, sized, echoed into the output buffer and passed to one handler per property set, which
 * reads and changes state that the device keeps between calls. Opening a capture pin creates a
 * reference-counted stream that holds a reference on the device and reports its state changes and
 * written samples to the device's logs. One critical section guards those logs and the faults a
 * test plants; each stream has a second one for its own state.
 */
#include "stub_device.h"

#include <mmreg.h>
#include <string.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

namespace
{

// What a pin carries. MakeType turns it into the pin's one media type, and StubStream::Read picks
// the sample size and duration by it.
enum Kind { AnalogVideo, AnalogAudio, Mpeg, Vbi, Rgb, Pcm };

// The mediums of the driver's filters: {B0C94BCx-7443-11D4-8EFB-00105AAB0C43}, none = 0xFF.
GUID Medium(BYTE x)
{
    // Only the low digit of the first field varies, so Medium(6) is {B0C94BC6-...}. The marker
    // 0xFF must not come here, as it would carry into the higher digits; PinInfo tests for it
    // first.
    GUID g = {0xb0c94bc0u + x, 0x7443, 0x11d4, {0x8e, 0xfb, 0x00, 0x10, 0x5a, 0xab, 0x0c, 0x43}};
    return g;
}

// One row of the pin table; a pin's index is its position among the rows of the same filter, not
// its position in the table.
struct StubPin {
    QL_FILTER filter;
    const wchar_t* name;
    PIN_DIRECTION direction;
    // Null for a pin without a category, which PinInfo reports as GUID_NULL.
    const GUID* category;
    BYTE medium;
    // -1 marks a pin that carries no stream; StreamOpen refuses any row with a negative value
    // here.
    LONG stream;
    Kind kind;
};

// The order of the rows is the pin numbering, so a row put in the middle renumbers the later pins
// of its filter. Equal mediums mark the two ends of a link: 4 joins the crossbar's video output to
// the capture filter's analog input, 0 the tuner's video to crossbar input 0, 6 the tuner's audio
// to the TV audio filter, and 3 that filter's output to crossbar input 3.
const StubPin kPins[] = {
    {QL_FILTER_CAPTURE, L"Analog Video In", PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, 4, 0, AnalogVideo},
    {QL_FILTER_CAPTURE, L"Capture", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, 0xFF, 1, Mpeg},
    {QL_FILTER_CAPTURE, L"VBI", PINDIR_OUTPUT, &PIN_CATEGORY_VBI, 0xFF, 2, Vbi},
    {QL_FILTER_CAPTURE, L"Preview", PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, 0xFF, 3, Rgb},
    {QL_FILTER_CAPTURE, L"Audio Out", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, 0xFF, 4, Pcm},
    {QL_FILTER_CAPTURE, L"Video Out", PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, 0xFF, 5, Rgb},
    {QL_FILTER_CAPTURE, L"MPEG Video In", PINDIR_INPUT, nullptr, 0xFF, 6, Mpeg},
    {QL_FILTER_CAPTURE, L"Audio Render", PINDIR_INPUT, nullptr, 0xFF, 7, Pcm},
    {QL_FILTER_CROSSBAR, L"0: Video Tuner In", PINDIR_INPUT, nullptr, 0, -1, AnalogVideo},
    {QL_FILTER_CROSSBAR, L"1: Video Composite In", PINDIR_INPUT, nullptr, 1, -1, AnalogVideo},
    {QL_FILTER_CROSSBAR, L"2: Video SVideo In", PINDIR_INPUT, nullptr, 2, -1, AnalogVideo},
    {QL_FILTER_CROSSBAR, L"3: Audio Tuner In", PINDIR_INPUT, nullptr, 3, -1, AnalogAudio},
    {QL_FILTER_CROSSBAR, L"0: Video Decoder Out", PINDIR_OUTPUT, nullptr, 4, -1, AnalogVideo},
    {QL_FILTER_CROSSBAR, L"1: Audio Decoder Out", PINDIR_OUTPUT, nullptr, 5, -1, AnalogAudio},
    {QL_FILTER_TVTUNER, L"Analog Video", PINDIR_OUTPUT, nullptr, 0, -1, AnalogVideo},
    {QL_FILTER_TVTUNER, L"Analog Audio", PINDIR_OUTPUT, nullptr, 6, -1, AnalogAudio},
    {QL_FILTER_TVAUDIO, L"TVAudio In", PINDIR_INPUT, nullptr, 6, -1, AnalogAudio},
    {QL_FILTER_TVAUDIO, L"TVAudio Out", PINDIR_OUTPUT, nullptr, 3, -1, AnalogAudio},
};

// Finds a pin by counting only the rows of its filter. Index 4 of the crossbar passes over the
// eight capture rows, counts the four inputs as 0 to 3 and lands on "0: Video Decoder Out". An
// index that is negative or past the last pin gives null, which callers turn into E_INVALIDARG.
const StubPin* FindPin(QL_FILTER filter, LONG index)
{
    LONG n = 0;
    for (const StubPin& p : kPins) {
        if (p.filter != filter)
            continue;
        // The count goes up for each row of the filter, matched or not, because the comparison
        // uses the value before the increment.
        if (n++ == index)
            return &p;
    }
    return nullptr;
}

const GUID kSubtypeRaw8 = {0xca20d9a0, 0x3e3e, 0x11d1, {0x9b, 0xf9, 0x00, 0xc0, 0x4f, 0xbb, 0xde, 0xbf}};

// Fills in the single type of a kind. For Rgb and Pcm it allocates a format block with
// CoTaskMemAlloc, which the caller then owns and must free with CoTaskMemFree.
HRESULT MakeType(Kind kind, AM_MEDIA_TYPE* mt)
{
    // Clearing first leaves pbFormat null and cbFormat 0 for the kinds without a format block and
    // when an allocation fails, so a caller can free pbFormat in every case.
    memset(mt, 0, sizeof(*mt));
    switch (kind) {
    case AnalogVideo:
        mt->majortype = MEDIATYPE_AnalogVideo;
        mt->subtype = MEDIASUBTYPE_AnalogVideo_NTSC_M;
        break;
    // The subtype stays GUID_NULL here, which PinCheckMediaType takes as "any subtype will do".
    case AnalogAudio:
        mt->majortype = MEDIATYPE_AnalogAudio;
        break;
    case Mpeg:
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        mt->lSampleSize = 30720;
        break;
    case Vbi:
        mt->majortype = MEDIATYPE_VBI;
        mt->subtype = kSubtypeRaw8;
        mt->lSampleSize = 1440 * 12;
        break;
    case Rgb: {
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_RGB24;
        mt->formattype = FORMAT_VideoInfo;
        mt->bFixedSizeSamples = TRUE;
        mt->lSampleSize = STUB_FRAME_BYTES;
        VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)CoTaskMemAlloc(sizeof(VIDEOINFOHEADER));
        if (!vih)
            return E_OUTOFMEMORY;
        memset(vih, 0, sizeof(*vih));
        vih->AvgTimePerFrame = STUB_FRAME_TIME;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = STUB_FRAME_WIDTH;
        vih->bmiHeader.biHeight = STUB_FRAME_HEIGHT;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 24;
        vih->bmiHeader.biSizeImage = STUB_FRAME_BYTES;
        mt->pbFormat = (BYTE*)vih;
        mt->cbFormat = sizeof(*vih);
        break;
    }
    case Pcm: {
        mt->majortype = MEDIATYPE_Audio;
        mt->subtype = MEDIASUBTYPE_PCM;
        mt->formattype = FORMAT_WaveFormatEx;
        mt->bFixedSizeSamples = TRUE;
        mt->lSampleSize = 4;
        WAVEFORMATEX* wfx = (WAVEFORMATEX*)CoTaskMemAlloc(sizeof(WAVEFORMATEX));
        if (!wfx)
            return E_OUTOFMEMORY;
        memset(wfx, 0, sizeof(*wfx));
        wfx->wFormatTag = WAVE_FORMAT_PCM;
        wfx->nChannels = 2;
        wfx->nSamplesPerSec = 44100;
        wfx->wBitsPerSample = 16;
        // The derived fields must agree with the ones above: 2 channels of 16 bits make 4 bytes a
        // block, and 44100 blocks a second make 176400 bytes.
        wfx->nBlockAlign = 4;
        wfx->nAvgBytesPerSec = 176400;
        mt->pbFormat = (BYTE*)wfx;
        mt->cbFormat = sizeof(*wfx);
        break;
    }
    }
    return S_OK;
}

// A stream of a capture-filter pin: output pins make numbered samples while running, input pins keep what
// they are given.
class StubStream : public IQlStream
{
  public:
    // Starts stopped, with one reference that belongs to the caller. The reference taken on the
    // device keeps it alive for as long as the stream exists. The event is manual-reset, so once
    // the stream runs it stays set and later reads pass without waiting.
    StubStream(StubDevice* device, LONG pin, Kind kind, bool output)
        : refs_(1), device_(device), pin_(pin), kind_(kind), output_(output), state_(KSSTATE_STOP), next_(0)
    {
        device_->AddRef();
        InitializeCriticalSection(&lock_);
        wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        cancelled_ = false;
    }
    ULONG AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
    ULONG Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
    // Moves the stream to a neighbouring state, up or down. From KSSTATE_STOP (0) to KSSTATE_RUN
    // (3) takes three calls, through acquire and pause; a jump or a repeat of the current state
    // gets E_INVALIDARG and changes nothing.
    HRESULT SetState(KSSTATE state) override
    {
        EnterCriticalSection(&lock_);
        HRESULT hr = S_OK;
        // The device takes one step at a time, as the driver does.
        if (state != state_ + 1 && state != state_ - 1)
            hr = E_INVALIDARG;
        else {
            // The state and the event change together under the lock: the event is set on entering
            // run and reset on every other step, so a read on a paused stream waits out its
            // timeout.
            state_ = state;
            if (state == KSSTATE_RUN)
                SetEvent(wake_);
            else
                ResetEvent(wake_);
        }
        LeaveCriticalSection(&lock_);
        // Only accepted steps reach the device's log. The stream's lock is released before the
        // device takes its own, so the two are not held at once and cannot deadlock.
        if (SUCCEEDED(hr))
            device_->NoteStream(pin_, state);
        return hr;
    }
    // Waits for the stream to run, takes the next sample number and fills the caller's buffer.
    // S_FALSE means there is no sample, because the stream is not running or was cancelled; sample
    // is then left untouched.
    HRESULT Read(QL_SAMPLE* sample, DWORD timeoutMs) override
    {
        if (!output_)
            return E_UNEXPECTED;
        // A live source: nothing while paused.
        WaitForSingleObject(wake_, timeoutMs);
        EnterCriticalSection(&lock_);
        // The outcome of the wait is not used. The state may have changed since the event was set,
        // and Cancel sets the event too, so the decision is made here under the lock.
        bool running = state_ == KSSTATE_RUN && !cancelled_;
        // The number is used up before the buffer size and planted faults are looked at, so a read
        // that fails afterwards leaves a gap: if sample 3 fails, the next good one is 4. Numbering
        // does not restart when the stream stops.
        LONG n = running ? next_++ : 0;
        LeaveCriticalSection(&lock_);
        if (!running)
            return S_FALSE;
        // The Mpeg and Vbi kinds deliver 1024 bytes, whatever lSampleSize their media type states.
        LONG bytes = kind_ == Pcm ? STUB_AUDIO_BYTES : kind_ == Rgb ? STUB_FRAME_BYTES : 1024;
        if (sample->size < bytes)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        HRESULT fault = S_OK;
        bool oversize = false;
        if (device_->ReadFault(pin_, &fault, &oversize)) {
            if (FAILED(fault))
                return fault;
            // A planted fault that is not a failure code claims one byte more than the buffer
            // holds, while returning S_OK. This lets a test see how the caller treats an
            // impossible length; data and times are not written.
            sample->used = sample->size + 1;
            return S_OK;
        }
        // Every byte of sample n is n, so the tests can tell the samples apart and see them whole.
        memset(sample->data, (BYTE)n, (size_t)bytes);
        REFERENCE_TIME step = kind_ == Pcm ? STUB_AUDIO_TIME : STUB_FRAME_TIME;
        sample->used = bytes;
        // Times follow from the number alone, so each sample starts where the one before it stops,
        // and a skipped number shows up as a gap of one step.
        sample->start = n * step;
        sample->stop = sample->start + step;
        sample->flags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID |
                        KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
        // Only the first sample of a stream is marked as a discontinuity; a stop and restart of
        // the same stream does not mark another.
        if (n == 0)
            sample->flags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
        // Holds back a caller that reads in a loop, since the data is otherwise ready at once.
        Sleep(1);
        return S_OK;
    }
    // Keeps a summary of the sample in the device's log, not its bytes, and accepts it in any
    // state. An output pin's stream refuses with E_UNEXPECTED, just as Read does for an input pin.
    HRESULT Write(const QL_SAMPLE* sample) override
    {
        if (output_)
            return E_UNEXPECTED;
        WrittenSample w;
        w.pin = pin_;
        w.used = sample->used;
        w.flags = sample->flags;
        w.start = sample->start;
        // An empty sample or one without a buffer is logged with 0 as its first byte, so used must
        // be looked at to tell it from a sample that begins with 0.
        w.first = (sample->used > 0 && sample->data) ? sample->data[0] : 0;
        device_->NoteWritten(w);
        return S_OK;
    }
    // Wakes a read that is waiting and makes it and all later reads return S_FALSE. Nothing in the
    // class clears the flag, so samples flow again only from a newly opened stream.
    void Cancel() override
    {
        EnterCriticalSection(&lock_);
        cancelled_ = true;
        SetEvent(wake_);
        LeaveCriticalSection(&lock_);
    }

  private:
    // Private, so a stream can end only through Release. The device is told of the end (-2) and
    // its count of live streams lowered before the reference is given up, because that last
    // Release may delete the device.
    ~StubStream() override
    {
        device_->NoteStream(pin_, -2);
        CloseHandle(wake_);
        DeleteCriticalSection(&lock_);
        device_->StreamGone();
        device_->Release();
    }

    volatile LONG refs_;
    StubDevice* device_;
    LONG pin_;
    Kind kind_;
    bool output_;
    CRITICAL_SECTION lock_;
    HANDLE wake_;
    int state_;
    bool cancelled_;
    LONG next_;
};

// The driver answers a record by repeating the request (header and instance) in the output first.
bool Echo(const BYTE* property, ULONG propertyLen, BYTE* data, ULONG dataLen, ULONG size)
{
    // Both buffers must hold the full record, since the fields after the header come from the
    // request. KsProperty answers a false result with ERROR_MORE_DATA and the size needed.
    if (propertyLen < size || dataLen < size || !data)
        return false;
    // After the copy, the handlers find the whole request in the output buffer and read their
    // arguments from there. A set therefore takes its values from the request, not from what the
    // data buffer held. memmove allows the caller to pass the same buffer for both.
    memmove(data, property, size);
    return true;
}

// Views the output buffer as a property record. There is no length check here; it relies on Echo
// having made sure that the whole record fits.
template <class T> T* As(BYTE* data)
{
    return reinterpret_cast<T*>(data);
}

// Reads the 32-bit word at an index counted from the start of the record, header included.
// KSPROPERTY takes 24 bytes, so word 6 is the first one after it. memcpy avoids any demand on
// alignment.
ULONG Word(const BYTE* record, int word)
{
    ULONG v;
    memcpy(&v, record + word * 4, 4);
    return v;
}

void PutWord(BYTE* record, int word, ULONG v)
{
    memcpy(record + word * 4, &v, 4);
}

} // namespace

// The picture controls start at the defaults that ProcAmp reports. The routes start with input 1
// (composite) on the video output and input 3 (tuner audio) on the audio output. The first
// reference belongs to the creator.
StubDevice::StubDevice()
    : refs_(1), liveStreams_(0), brokenRanges_(false), procAmp_{128, 64, 0, 64, 64}, routes_{1, 3},
      tunerMode_(KSPROPERTY_TUNER_MODE_TV), tunerStandard_(KS_AnalogVideo_NTSC_M), tunerFrequency_(0),
      tunerInput_(0), tvAudioMode_(KS_TVAUDIO_MODE_MONO), decoderStandard_(KS_AnalogVideo_NTSC_M),
      i2cClockHz_(100000), gpio_(0)
{
    InitializeCriticalSection(&lock_);
}

StubDevice::~StubDevice()
{
    DeleteCriticalSection(&lock_);
}

ULONG StubDevice::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG StubDevice::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

LONG StubDevice::PinCount(QL_FILTER filter)
{
    LONG n = 0;
    for (const StubPin& p : kPins)
        if (p.filter == filter)
            ++n;
    return n;
}

HRESULT StubDevice::PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info)
{
    const StubPin* p = FindPin(filter, pin);
    if (!p || !info)
        return E_INVALIDARG;
    memset(info, 0, sizeof(*info));
    // Copying one character less than the array holds, after the clearing above, leaves the name
    // terminated even if it had to be cut.
    wcsncpy(info->name, p->name, ARRAYSIZE(info->name) - 1);
    info->direction = p->direction;
    info->category = p->category ? *p->category : GUID_NULL;
    // A pin without a medium keeps the all-zero one from the clearing above.
    if (p->medium != 0xFF)
        info->medium.Set = Medium(p->medium);
    info->stream = p->stream;
    return S_OK;
}

// Each pin offers exactly one type, at index 0; S_FALSE with a cleared type ends the enumeration.
// The format block of the type passes to the caller.
HRESULT StubDevice::PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type)
{
    const StubPin* p = FindPin(filter, pin);
    if (!p || !type)
        return E_INVALIDARG;
    if (index > 0) {
        memset(type, 0, sizeof(*type));
        return S_FALSE;
    }
    return MakeType(p->kind, type);
}

// Compares the major type and subtype only, so a format block with another size or rate is
// accepted. A refusal is S_FALSE, which SUCCEEDED lets through; callers must compare with S_OK, as
// StreamOpen does.
HRESULT StubDevice::PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type)
{
    const StubPin* p = FindPin(filter, pin);
    if (!p || !type)
        return E_INVALIDARG;
    AM_MEDIA_TYPE own;
    // The result may be ignored: both GUIDs are set before the format block is allocated, and
    // after a failed allocation pbFormat is null, which CoTaskMemFree accepts.
    MakeType(p->kind, &own);
    bool ok = IsEqualGUID(own.majortype, type->majortype) &&
              (IsEqualGUID(own.subtype, GUID_NULL) || IsEqualGUID(own.subtype, type->subtype));
    CoTaskMemFree(own.pbFormat);
    return ok ? S_OK : S_FALSE;
}

// Handles a property request in fixed steps: check the pointers, log, find the record size by
// filter and set, echo the request, then call the handler. A set sent to a filter that does not
// own it gets ERROR_SET_NOT_FOUND. An unknown id in a known set passes the size check with a
// default size and is refused by its handler.
HRESULT StubDevice::KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data,
                               ULONG dataLen, ULONG* returned)
{
    if (!property || propertyLen < sizeof(KSPROPERTY) || !returned)
        return E_POINTER;
    *returned = 0;
    // The request is logged before it is judged, so refused requests appear too, with the data
    // buffer as the caller sent it. Only calls stopped by the pointer check above go unlogged.
    LoggedRequest r;
    r.filter = filter;
    r.set = property->Set;
    r.id = property->Id;
    r.flags = property->Flags;
    r.property.assign((const BYTE*)property, (const BYTE*)property + propertyLen);
    if (data && dataLen)
        r.data.assign((const BYTE*)data, (const BYTE*)data + dataLen);
    // Held until the handler is done, so the handlers read and change the device's state without
    // locking for themselves.
    EnterCriticalSection(&lock_);
    requests_.push_back(r);
    BYTE* out = (BYTE*)data;
    const GUID& set = property->Set;
    ULONG id = property->Id, flags = property->Flags;
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
    // The size of each record, as the driver's property table gives it.
    ULONG size = 0;
    // The sizes include the 24-byte header and the padding to a multiple of 8. A crossbar route
    // has three 32-bit fields: 24 + 12 = 36, rounded up to 40. A size too small here would let a
    // handler write past what Echo has checked.
    if (filter == QL_FILTER_CAPTURE && IsEqualGUID(set, kPropSetCapPeripheral))
        size = id == KSPROPERTY_CAP_PERIPHERAL_I2C ? I2C_RECORD_BYTES : 32;
    else if (filter == QL_FILTER_CROSSBAR && IsEqualGUID(set, PROPSETID_VIDCAP_CROSSBAR))
        size = id == KSPROPERTY_CROSSBAR_CAPS ? 32 : id == KSPROPERTY_CROSSBAR_PININFO ? 64 : 40;
    else if (filter == QL_FILTER_TVTUNER && IsEqualGUID(set, PROPSETID_TUNER))
        size = id == KSPROPERTY_TUNER_CAPS                                            ? 104
               : id == KSPROPERTY_TUNER_MODE_CAPS || id == KSPROPERTY_TUNER_FREQUENCY ? 56
               : id == KSPROPERTY_TUNER_STATUS                                        ? 40
                                                                                      : 32;
    else if (filter == QL_FILTER_TVAUDIO && IsEqualGUID(set, PROPSETID_VIDCAP_TVAUDIO))
        size = id == KSPROPERTY_TVAUDIO_CAPS ? 80 : 32;
    else if (filter == QL_FILTER_CAPTURE && IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOPROCAMP))
        size = 40;
    else if (filter == QL_FILTER_CAPTURE && IsEqualGUID(set, PROPSETID_VIDCAP_VIDEODECODER))
        size = id == KSPROPERTY_VIDEODECODER_CAPS ? 40 : 32;

    if (size == 0) {
        hr = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
    } else if ((flags & KSPROPERTY_TYPE_BASICSUPPORT) && !IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOPROCAMP)) {
        if (dataLen < sizeof(ULONG) || !out) {
            hr = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
            *returned = sizeof(ULONG);
        } else {
            // Outside the picture controls, basic support is answered for the whole set alike,
            // without a look at the id: every property claims to be readable and writable.
            ULONG access = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
            memcpy(out, &access, sizeof(access));
            *returned = sizeof(access);
            hr = S_OK;
        }
    } else if (!(flags & KSPROPERTY_TYPE_BASICSUPPORT) &&
               !Echo((const BYTE*)property, propertyLen, out, dataLen, size)) {
        hr = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        *returned = size;
    } else if (IsEqualGUID(set, kPropSetCapPeripheral)) {
        hr = Peripheral(id, flags, (const BYTE*)property, propertyLen, out, dataLen, returned);
    } else if (IsEqualGUID(set, PROPSETID_VIDCAP_CROSSBAR)) {
        hr = Crossbar(id, flags, out, returned);
    } else if (IsEqualGUID(set, PROPSETID_TUNER)) {
        hr = Tuner(id, flags, out, returned);
    } else if (IsEqualGUID(set, PROPSETID_VIDCAP_TVAUDIO)) {
        hr = TvAudio(id, flags, out, returned);
    } else if (IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOPROCAMP)) {
        hr = ProcAmp(id, flags, out, dataLen, returned);
    } else if (IsEqualGUID(set, PROPSETID_VIDCAP_VIDEODECODER)) {
        hr = Decoder(id, flags, out, returned);
    }
    LeaveCriticalSection(&lock_);
    return hr;
}

// Serves the card's own property set. A request without the get flag counts as a set, and a set
// leaves the returned length at 0.
HRESULT StubDevice::Peripheral(ULONG id, ULONG flags, const BYTE* property, ULONG propertyLen, BYTE* data,
                               ULONG dataLen, ULONG* returned)
{
    bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2C) {
        ULONG address = Word(data, I2C_ADDRESS) & 0xFF, writeCount = Word(data, I2C_WRITE_COUNT),
              readCount = Word(data, I2C_READ_COUNT);
        // The counts come from the caller and steer the loops below through the record, so they
        // are bounded first.
        if (writeCount > 500 || readCount > 2500)
            return E_INVALIDARG;
        // A set that writes nothing is refused, while a get may have a write count of 0 and is
        // then a plain read.
        if (!get && writeCount == 0)
            return E_INVALIDARG;
        I2cTransfer t;
        t.address = (BYTE)address;
        // Each byte takes a full 32-bit word of the record, and only its low 8 bits are kept.
        for (ULONG i = 0; i < writeCount; ++i)
            t.written.push_back((BYTE)Word(data, I2C_WRITE + (int)i));
        t.readCount = get ? readCount : 0;
        i2c_.push_back(t);
        if (!get)
            return S_OK;
        // The planted answer is served from its start on every read and filled up with 0xFF. With
        // the answer {0x12, 0x34} and a read count of 4, the caller gets 0x12, 0x34, 0xFF, 0xFF;
        // an address without an answer reads as 0xFF throughout.
        const std::vector<BYTE>& answer = answers_[(BYTE)address];
        for (ULONG i = 0; i < readCount; ++i)
            PutWord(data, I2C_READ + (int)i, i < answer.size() ? answer[i] : 0xFF);
        *returned = I2C_RECORD_BYTES;
        return S_OK;
    }
    if (id == KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL) {
        if (get)
            PutWord(data, 6, i2cClockHz_);
        else
            i2cClockHz_ = Word(data, 6);
        *returned = get ? 32 : 0;
        return S_OK;
    }
    if (id == KSPROPERTY_CAP_PERIPHERAL_GPIO) {
        // Word 6 selects the bits and word 7 carries their values; bits outside the mask keep
        // their state. With gpio_ at 0x0F, mask 0x05 and value 0x04, the result is 0x0A | 0x04 =
        // 0x0E. An empty mask is refused for get and set alike.
        ULONG mask = Word(data, 6);
        if (mask == 0)
            return E_INVALIDARG;
        if (get)
            PutWord(data, 7, gpio_ & mask);
        else
            gpio_ = (gpio_ & ~mask) | (Word(data, 7) & mask);
        *returned = get ? 32 : 0;
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT StubDevice::Crossbar(ULONG id, ULONG flags, BYTE* data, ULONG* returned)
{
    // Inputs: tuner video, composite, S-Video, tuner audio; outputs: video decoder, audio decoder.
    static const ULONG kInTypes[4] = {KS_PhysConn_Video_Tuner, KS_PhysConn_Video_Composite,
                                      KS_PhysConn_Video_SVideo, KS_PhysConn_Audio_Tuner};
    // Pairs the tuner's video (0) with its audio (3) in both directions; -1 means no partner and
    // reaches the caller as 0xFFFFFFFF.
    static const LONG kInRelated[4] = {3, -1, -1, 0};
    static const ULONG kOutTypes[2] = {KS_PhysConn_Video_VideoDecoder, KS_PhysConn_Audio_AudioDecoder};
    static const LONG kOutRelated[2] = {1, 0};
    bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
    switch (id) {
    case KSPROPERTY_CROSSBAR_CAPS: {
        if (!get)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        KSPROPERTY_CROSSBAR_CAPS_S* s = As<KSPROPERTY_CROSSBAR_CAPS_S>(data);
        s->NumberOfInputs = 4;
        s->NumberOfOutputs = 2;
        *returned = sizeof(*s);
        return S_OK;
    }
    case KSPROPERTY_CROSSBAR_PININFO: {
        KSPROPERTY_CROSSBAR_PININFO_S* s = As<KSPROPERTY_CROSSBAR_PININFO_S>(data);
        bool input = s->Direction == KSPIN_DATAFLOW_IN;
        // Inputs and outputs are numbered separately, each from 0, unlike the filter's pins, where
        // the outputs follow as 4 and 5. The index is checked against the side the request names
        // before it is used in the tables.
        if (!get || s->Index >= (input ? 4u : 2u))
            return E_INVALIDARG;
        s->PinType = input ? kInTypes[s->Index] : kOutTypes[s->Index];
        s->RelatedPinIndex = (ULONG)(input ? kInRelated[s->Index] : kOutRelated[s->Index]);
        *returned = sizeof(*s);
        return S_OK;
    }
    case KSPROPERTY_CROSSBAR_CAN_ROUTE:
    case KSPROPERTY_CROSSBAR_ROUTE: {
        KSPROPERTY_CROSSBAR_ROUTE_S* s = As<KSPROPERTY_CROSSBAR_ROUTE_S>(data);
        LONG in = (LONG)s->IndexInputPin, out = (LONG)s->IndexOutputPin;
        if (id == KSPROPERTY_CROSSBAR_ROUTE && get) {
            // Answers with the input now feeding the requested output; -1 means none, and is also
            // given for an output that does not exist.
            s->IndexInputPin = (ULONG)(out >= 0 && out < 2 ? routes_[out] : -1);
            *returned = sizeof(*s);
            return S_OK;
        }
        bool valid = in >= -1 && in < 4 && out >= 0 && out < 2;
        // Video connectors have type codes below 0x1000 and audio ones from there on, so a route
        // is possible only within one sort: input 2 to output 0 works, input 3 to output 0 does
        // not. Input -1 disconnects, which only the audio output allows, and is settled before it
        // could index the table.
        bool possible = valid && (in == -1 ? out == 1 : (kInTypes[in] < 0x1000) == (kOutTypes[out] < 0x1000));
        // An impossible route still returns S_OK; the caller learns of it from CanRoute being 0,
        // and the old route stays in place.
        s->CanRoute = possible ? 1 : 0;
        if (id == KSPROPERTY_CROSSBAR_ROUTE && possible)
            routes_[out] = in;
        *returned = get ? sizeof(*s) : 0;
        return S_OK;
    }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT StubDevice::Tuner(ULONG id, ULONG flags, BYTE* data, ULONG* returned)
{
    bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
    switch (id) {
    case KSPROPERTY_TUNER_CAPS: {
        KSPROPERTY_TUNER_CAPS_S* s = As<KSPROPERTY_TUNER_CAPS_S>(data);
        s->ModesSupported = KSPROPERTY_TUNER_MODE_TV | KSPROPERTY_TUNER_MODE_FM_RADIO;
        s->VideoMedium.Set = Medium(0);
        s->TVAudioMedium.Set = Medium(6);
        *returned = sizeof(*s);
        return get ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    case KSPROPERTY_TUNER_MODE_CAPS: {
        KSPROPERTY_TUNER_MODE_CAPS_S* s = As<KSPROPERTY_TUNER_MODE_CAPS_S>(data);
        // The mode asked about comes from the echoed request and need not be the one the tuner is
        // in.
        if (!get || !(s->Mode & (KSPROPERTY_TUNER_MODE_TV | KSPROPERTY_TUNER_MODE_FM_RADIO)))
            return E_INVALIDARG;
        s->StandardsSupported = KS_AnalogVideo_NTSC_M;
        s->MinFrequency = s->Mode == KSPROPERTY_TUNER_MODE_TV ? 55250000 : 87500000;
        s->MaxFrequency = s->Mode == KSPROPERTY_TUNER_MODE_TV ? 801250000 : 108000000;
        s->TuningGranularity = 62500;
        s->NumberOfInputs = 2;
        s->SettlingTime = 150;
        s->Strategy = KS_TUNER_STRATEGY_DRIVER_TUNES;
        *returned = sizeof(*s);
        return S_OK;
    }
    case KSPROPERTY_TUNER_MODE: {
        KSPROPERTY_TUNER_MODE_S* s = As<KSPROPERTY_TUNER_MODE_S>(data);
        if (get)
            s->Mode = tunerMode_;
        else if (s->Mode == KSPROPERTY_TUNER_MODE_TV || s->Mode == KSPROPERTY_TUNER_MODE_FM_RADIO)
            tunerMode_ = s->Mode;
        else
            return E_INVALIDARG;
        *returned = get ? sizeof(*s) : 0;
        return S_OK;
    }
    case KSPROPERTY_TUNER_STANDARD: {
        KSPROPERTY_TUNER_STANDARD_S* s = As<KSPROPERTY_TUNER_STANDARD_S>(data);
        if (get)
            s->Standard = tunerStandard_;
        else
            tunerStandard_ = s->Standard;
        *returned = get ? sizeof(*s) : 0;
        return S_OK;
    }
    case KSPROPERTY_TUNER_FREQUENCY: {
        KSPROPERTY_TUNER_FREQUENCY_S* s = As<KSPROPERTY_TUNER_FREQUENCY_S>(data);
        // The frequency can only be set here; it is read back through the status property.
        if (get)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        if (s->Frequency < 48250000 || s->Frequency > 863250000) {
            if (!(tunerMode_ == KSPROPERTY_TUNER_MODE_FM_RADIO && s->Frequency >= 87500000 &&
                  s->Frequency <= 108000000))
                return E_INVALIDARG;
        }
        tunerFrequency_ = s->Frequency;
        return S_OK;
    }
    case KSPROPERTY_TUNER_INPUT: {
        KSPROPERTY_TUNER_INPUT_S* s = As<KSPROPERTY_TUNER_INPUT_S>(data);
        if (get)
            s->InputIndex = tunerInput_;
        else if (s->InputIndex < 2)
            tunerInput_ = s->InputIndex;
        else
            return E_INVALIDARG;
        *returned = get ? sizeof(*s) : 0;
        return S_OK;
    }
    case KSPROPERTY_TUNER_STATUS: {
        KSPROPERTY_TUNER_STATUS_S* s = As<KSPROPERTY_TUNER_STATUS_S>(data);
        if (!get)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        s->CurrentFrequency = tunerFrequency_;
        // A carrier sits on the channels of the stub's little world whose frequency ends in 250 kHz.
        s->PLLOffset = (tunerFrequency_ % 1000000) == 250000 ? 0 : 2;
        s->Busy = 0;
        *returned = sizeof(*s);
        return S_OK;
    }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT StubDevice::TvAudio(ULONG id, ULONG flags, BYTE* data, ULONG* returned)
{
    bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
    if (id == KSPROPERTY_TVAUDIO_CAPS && get) {
        KSPROPERTY_TVAUDIO_CAPS_S* s = As<KSPROPERTY_TVAUDIO_CAPS_S>(data);
        s->Capabilities = 0x33;
        s->InputMedium.Set = Medium(6);
        s->OutputMedium.Set = Medium(3);
        *returned = sizeof(*s);
        return S_OK;
    }
    KSPROPERTY_TVAUDIO_S* s = As<KSPROPERTY_TVAUDIO_S>(data);
    if (id == KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES && get) {
        s->Mode = 0x13;
        *returned = sizeof(*s);
        return S_OK;
    }
    if (id == KSPROPERTY_TVAUDIO_MODE) {
        if (get) {
            s->Mode = tvAudioMode_;
            *returned = sizeof(*s);
            return S_OK;
        }
        // One bit in common with the modes reported as available is enough. Mode 0x20 is within
        // the capabilities 0x33 but shares nothing with 0x13, so it is refused and the old mode
        // stays.
        if (!(s->Mode & 0x13))
            return E_INVALIDARG;
        tvAudioMode_ = s->Mode;
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Serves the five picture controls, with the id as index into the limits, the defaults and
// procAmp_. Basic support reaches this handler without an echo, so that branch builds its answer
// from nothing and checks the buffer length itself.
HRESULT StubDevice::ProcAmp(ULONG id, ULONG flags, BYTE* data, ULONG dataLen, ULONG* returned)
{
    static const LONG kMin[5] = {0, 0, -128, 0, 0}, kMax[5] = {255, 127, 127, 127, 127},
                      kDefault[5] = {128, 64, 0, 64, 64};
    if (id > 4)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        // The description, a stepped range and the default, as kernel-streaming drivers publish them.
        struct Answer {
            KSPROPERTY_DESCRIPTION description;
            KSPROPERTY_MEMBERSHEADER rangeHeader;
            KSPROPERTY_STEPPING_LONG range;
            KSPROPERTY_MEMBERSHEADER defaultHeader;
            LONG def;
        } a;
        memset(&a, 0, sizeof(a));
        a.description.AccessFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
        // The size covers the whole answer, both member lists included, so that a reader can bound
        // its walk through the lists that follow.
        a.description.DescriptionSize = sizeof(a);
        a.description.MembersListCount = 2;
        a.rangeHeader.MembersFlags = KSPROPERTY_MEMBER_RANGES;
        a.rangeHeader.MembersSize = sizeof(KSPROPERTY_STEPPING_LONG);
        a.rangeHeader.MembersCount = 1;
        a.range.SteppingDelta = 1;
        a.range.Bounds.SignedMinimum = kMin[id];
        a.range.Bounds.SignedMaximum = kMax[id];
        a.defaultHeader.MembersFlags = KSPROPERTY_MEMBER_VALUES;
        a.defaultHeader.MembersSize = sizeof(LONG);
        a.defaultHeader.MembersCount = 1;
        a.defaultHeader.Flags = KSPROPERTY_MEMBER_FLAG_DEFAULT;
        a.def = kDefault[id];
        if (brokenRanges_)
            a.rangeHeader.MembersCount = 1000; // claims more members than the answer holds
        // A short buffer gets the size needed and no data, so a caller can ask once for the length
        // and again with room for it.
        if (dataLen < sizeof(a)) {
            *returned = sizeof(a);
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        }
        memcpy(data, &a, sizeof(a));
        *returned = sizeof(a);
        return S_OK;
    }
    KSPROPERTY_VIDEOPROCAMP_S* s = As<KSPROPERTY_VIDEOPROCAMP_S>(data);
    if (flags & KSPROPERTY_TYPE_GET) {
        s->Value = procAmp_[id];
        s->Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        s->Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        *returned = sizeof(*s);
        return S_OK;
    }
    // Both limits are allowed values. Control 2 takes -128 to 127, so 128 is refused and the
    // stored value stays as it was.
    if (s->Value < kMin[id] || s->Value > kMax[id])
        return E_INVALIDARG;
    procAmp_[id] = s->Value;
    return S_OK;
}

HRESULT StubDevice::Decoder(ULONG id, ULONG flags, BYTE* data, ULONG* returned)
{
    bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
    switch (id) {
    case KSPROPERTY_VIDEODECODER_CAPS: {
        KSPROPERTY_VIDEODECODER_CAPS_S* s = As<KSPROPERTY_VIDEODECODER_CAPS_S>(data);
        s->StandardsSupported = KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_B;
        s->Capabilities = 6;
        s->SettlingTime = 10;
        s->HSyncPerVSync = 6;
        *returned = sizeof(*s);
        return get ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    case KSPROPERTY_VIDEODECODER_STANDARD: {
        KSPROPERTY_VIDEODECODER_S* s = As<KSPROPERTY_VIDEODECODER_S>(data);
        if (get)
            s->Value = decoderStandard_;
        else
            decoderStandard_ = s->Value;
        *returned = get ? sizeof(*s) : 0;
        return S_OK;
    }
    case KSPROPERTY_VIDEODECODER_STATUS: {
        KSPROPERTY_VIDEODECODER_STATUS_S* s = As<KSPROPERTY_VIDEODECODER_STATUS_S>(data);
        // Follows the standard set on the decoder, not the tuner's own: 525 lines for NTSC M, 625
        // for any other value.
        s->NumberOfLines = decoderStandard_ == KS_AnalogVideo_NTSC_M ? 525 : 625;
        s->SignalLocked = 1;
        *returned = sizeof(*s);
        return get ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Opens a stream on a capture pin, given by its index in that filter, and hands the caller its
// only reference. The output pointer is cleared early, so later failures leave it null.
HRESULT StubDevice::StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream)
{
    if (!stream || !type)
        return E_POINTER;
    *stream = nullptr;
    const StubPin* p = FindPin(QL_FILTER_CAPTURE, pin);
    if (!p || p->stream < 0)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    // A planted failure is reported before the type is looked at, so a test gets its own error
    // code even with a type the pin would refuse. Planting S_OK makes the pin open normally again.
    HRESULT fail = openFailures_.count(pin) ? openFailures_[pin] : S_OK;
    LeaveCriticalSection(&lock_);
    if (FAILED(fail))
        return fail;
    if (PinCheckMediaType(QL_FILTER_CAPTURE, pin, type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    StubStream* s = new (std::nothrow) StubStream(this, pin, p->kind, p->direction == PINDIR_OUTPUT);
    if (!s)
        return E_OUTOFMEMORY;
    // Counted only once the stream exists; the stream's destructor takes the count down again
    // through StreamGone.
    InterlockedIncrement(&liveStreams_);
    // In the event log -1 stands for opened and -2 for closed, below the KSSTATE values from 0 up
    // that SetState notes.
    NoteStream(pin, -1);
    *stream = s;
    return S_OK;
}

// Like the other log readers, returns a copy made under the lock, so a test can go through it
// while requests keep coming in.
std::vector<LoggedRequest> StubDevice::Requests()
{
    EnterCriticalSection(&lock_);
    std::vector<LoggedRequest> r = requests_;
    LeaveCriticalSection(&lock_);
    return r;
}

// Clears the property requests and the I2C log together. Stream events, written samples and
// planted answers and faults stay.
void StubDevice::ClearRequests()
{
    EnterCriticalSection(&lock_);
    requests_.clear();
    i2c_.clear();
    LeaveCriticalSection(&lock_);
}

void StubDevice::SetI2cAnswer(BYTE address, const std::vector<BYTE>& bytes)
{
    EnterCriticalSection(&lock_);
    answers_[address] = bytes;
    LeaveCriticalSection(&lock_);
}

std::vector<I2cTransfer> StubDevice::I2cLog()
{
    EnterCriticalSection(&lock_);
    std::vector<I2cTransfer> r = i2c_;
    LeaveCriticalSection(&lock_);
    return r;
}

std::vector<StreamEvent> StubDevice::StreamEvents()
{
    EnterCriticalSection(&lock_);
    std::vector<StreamEvent> r = streamEvents_;
    LeaveCriticalSection(&lock_);
    return r;
}

std::vector<WrittenSample> StubDevice::Written()
{
    EnterCriticalSection(&lock_);
    std::vector<WrittenSample> r = written_;
    LeaveCriticalSection(&lock_);
    return r;
}

void StubDevice::FailStreamOpen(LONG pin, HRESULT hr)
{
    EnterCriticalSection(&lock_);
    openFailures_[pin] = hr;
    LeaveCriticalSection(&lock_);
}

// Plants a fault that meets every read of the pin until it is lifted, not just the next one. A
// failure code is returned as it is, S_OK with claimOversize makes reads overstate their length,
// and S_OK without it lifts the fault.
void StubDevice::BreakReads(LONG pin, HRESULT hr, bool claimOversize)
{
    EnterCriticalSection(&lock_);
    if (hr == S_OK && !claimOversize)
        readFaults_.erase(pin);
    else
        readFaults_[pin] = std::make_pair(hr, claimOversize);
    LeaveCriticalSection(&lock_);
}

// Copies the fault out under the lock, so the stream can act on it after the lock is released.
// Without a fault the outputs are left as the caller set them.
bool StubDevice::ReadFault(LONG pin, HRESULT* hr, bool* claimOversize)
{
    EnterCriticalSection(&lock_);
    auto it = readFaults_.find(pin);
    bool found = it != readFaults_.end();
    if (found) {
        *hr = it->second.first;
        *claimOversize = it->second.second;
    }
    LeaveCriticalSection(&lock_);
    return found;
}

LONG StubDevice::ProcAmpValue(int id)
{
    return id >= 0 && id < 5 ? procAmp_[id] : -1;
}

LONG StubDevice::Route(int output)
{
    // A wrong output number gives -2, because -1 already means an output with nothing routed to
    // it.
    return output >= 0 && output < 2 ? routes_[output] : -2;
}

void StubDevice::NoteStream(LONG pin, int what)
{
    EnterCriticalSection(&lock_);
    streamEvents_.push_back({pin, what});
    LeaveCriticalSection(&lock_);
}

void StubDevice::NoteWritten(const WrittenSample& s)
{
    EnterCriticalSection(&lock_);
    written_.push_back(s);
    LeaveCriticalSection(&lock_);
}

void StubDevice::StreamGone()
{
    // Needs no lock, as the counter is changed only by interlocked operations.
    InterlockedDecrement(&liveStreams_);
}
