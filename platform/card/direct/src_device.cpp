/*
 * Serves pin, property and stream requests straight from a card model, and chooses at creation
 * between this device and one supplied by a driver host module. Pin questions are answered from
 * the pin tables, with the card locked where the adapter's readings matter. A property request is
 * assembled into one record, passed to the adapter and copied back. Opening a stream checks the
 * type, picks a stream kind and claims the pin; StreamClosed must give that claim back before the
 * pin can open again.
 */
#include "card/carddevice.h"
#include "card/cardtrace.h"
#include "device.h"

#include <string.h>

#include <vector>

// The count starts at one, so the creator owns a reference without calling AddRef. The device
// takes its own reference on the card, which the destructor gives back.
CardDevice::CardDevice(CardModel* card) : refs_(1), card_(card), adapter_(card)
{
    card_->AddRef();
    InitializeCriticalSection(&lock_);
    memset(pinOpen_, 0, sizeof(pinOpen_));
    adapter_.Initialize();
}

CardDevice::~CardDevice()
{
    DeleteCriticalSection(&lock_);
    card_->Release();
}

ULONG CardDevice::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG CardDevice::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

LONG CardDevice::PinCount(QL_FILTER filter)
{
    // The leading :: reaches the free function; without it the method would call itself for ever.
    return ::PinCount(filter);
}

HRESULT CardDevice::PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    return PinDescribe(filter, pin, info) ? S_OK : E_INVALIDARG;
}

HRESULT CardDevice::PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    // A video type combines several adapter readings (line standard, active height, frame
    // interval), so the card is held across the whole build.
    CardLock hold(*card_);
    return PinMediaTypeMake(adapter_, filter, pin, index, type);
}

HRESULT CardDevice::PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CardLock hold(*card_);
    return PinMediaTypeCheck(adapter_, filter, pin, type, nullptr, nullptr);
}

HRESULT CardDevice::KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data,
                               ULONG dataLen, ULONG* returned)
{
    ULONG ignored = 0;
    if (!returned)
        returned = &ignored;
    *returned = 0;
    // Set, Id and Flags are read next, so the buffer must cover a whole KSPROPERTY. A null data
    // pointer is accepted with a length of zero.
    if (!property || propertyLen < sizeof(KSPROPERTY) || (dataLen && !data))
        return E_INVALIDARG;
    const GUID set = property->Set;
    ULONG id = property->Id, flags = property->Flags;
    CardTrace("KsProperty filter %d set %08lx id %lu flags %lx, %lu/%lu bytes", (int)filter,
              (unsigned long)set.Data1, (unsigned long)id, (unsigned long)flags, (unsigned long)propertyLen,
              (unsigned long)dataLen);
    if (flags & KSPROPERTY_TYPE_BASICSUPPORT)
        return adapter_.BasicSupport(set, id, data, dataLen, returned);
    bool canGet = false, canSet = false;
    ULONG size = CardAdapter::ItemSize(set, id, &canGet, &canSet);
    bool isSet = (flags & KSPROPERTY_TYPE_SET) != 0;
    if (size == 0 || !(flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // A get with too small a buffer is told the size it needs, so a call with dataLen 0 works as a
    // size query.
    if (!isSet && dataLen < size) {
        *returned = size;
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    }
    // A set passes if either buffer covers the whole record: for a size of 40, lengths 24 and 40
    // pass, 24 and 32 fail.
    if (isSet && dataLen < size && propertyLen < size)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // The request as the driver sees it: header and instance data from the property, the value from the data
    // buffer; a get repeats the request's header in its answer.
    std::vector<BYTE> record(size, 0);
    // The second copy wins where the buffers overlap: the data on a set, the request on a get. For
    // a size of 40, a set with 24 property bytes and 40 data bytes is taken wholly from the data;
    // with no data, a 40-byte property supplies the record.
    const BYTE* first = isSet ? (const BYTE*)property : (const BYTE*)data;
    ULONG firstLen = isSet ? propertyLen : dataLen;
    const BYTE* second = isSet ? (const BYTE*)data : (const BYTE*)property;
    ULONG secondLen = isSet ? dataLen : propertyLen;
    if (first)
        memcpy(record.data(), first, firstLen < size ? firstLen : size);
    if (second)
        memcpy(record.data(), second, secondLen < size ? secondLen : size);
    bool handled = false;
    HRESULT hr = adapter_.Property(set, id, flags, record.data(), size, &handled);
    // The driver answers in the data buffer, a set too (the crossbar's route says there whether it could).
    if (SUCCEEDED(hr) && dataLen >= size) {
        memcpy(data, record.data(), size);
        *returned = size;
    }
    if (FAILED(hr))
        CardTrace("KsProperty set %08lx id %lu: 0x%08lx", (unsigned long)set.Data1, (unsigned long)id,
                  (unsigned long)hr);
    return hr;
}

HRESULT CardDevice::StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream)
{
    if (!type || !stream)
        return E_POINTER;
    *stream = nullptr;
    if (pin < 0 || pin >= ::PinCount(QL_FILTER_CAPTURE))
        return E_INVALIDARG;
    VIDEO_FORMAT video;
    AUDIO_FORMAT audio;
    memset(&video, 0, sizeof(video));
    memset(&audio, 0, sizeof(audio));
    HRESULT hr;
    {
        CardLock hold(*card_);
        hr = PinMediaTypeCheck(adapter_, QL_FILTER_CAPTURE, pin, type, &video, &audio);
    }
    // A refusal is S_FALSE, which SUCCEEDED would let through, hence the comparison with S_OK.
    if (hr != S_OK) {
        CardTrace("StreamOpen pin %ld: type refused", (long)pin);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    QL_PIN_INFO info;
    PinDescribe(QL_FILTER_CAPTURE, pin, &info);
    PIN_DATA data = PinData(QL_FILTER_CAPTURE, pin);
    STREAM_KIND kind;
    const bool output = info.direction == PINDIR_OUTPUT;
    // The first match wins, so stream 5 has to be tested before the general uncompressed case,
    // which its formats would also satisfy. A VBI pin does not get this far, as the type check
    // refuses it.
    if (data == PIN_DATA_ANALOG_VIDEO) {
        kind = STREAM_NODATA;
    } else if (data == PIN_DATA_VIDEO && output && info.stream == 5) {
        kind = STREAM_DECODED; // the chip's decoded pictures, in the connected uncompressed format
    } else if (data == PIN_DATA_VIDEO && output && video.subtype != VS_MPEG2) {
        kind = STREAM_VIDEO;
    } else if (data == PIN_DATA_VIDEO && info.stream == 1 && video.subtype == VS_MPEG2) {
        // The encoder chip codes one picture per frame period of the input, whatever the header says.
        kind = STREAM_MPEG;
        CardLock hold(*card_);
        // This replaces the fixed 333333 that the type check fills in for MPEG-2.
        video.interval = adapter_.FrameInterval();
    } else if (data == PIN_DATA_AUDIO && output) {
        kind = STREAM_AUDIO;
    } else if (data == PIN_DATA_MPEG && !output) {
        kind = STREAM_MPEG_IN;
    } else if (data == PIN_DATA_AUDIO && !output) {
        kind = STREAM_SOUND_OUT;
    } else {
        CardTrace("StreamOpen pin %ld: no stream", (long)pin);
        return E_NOTIMPL;
    }
    // Testing and claiming happen under one hold, so two threads cannot both find the pin free.
    // The claim comes after the other refusals, so none of them leaves the pin marked open.
    EnterCriticalSection(&lock_);
    bool busy = pinOpen_[pin];
    pinOpen_[pin] = true;
    LeaveCriticalSection(&lock_);
    if (busy)
        return HRESULT_FROM_WIN32(ERROR_BUSY); // one instance per pin, as the driver's streams allow
    *stream = new CardStream(this, pin, kind, video, audio);
    CardTrace("StreamOpen pin %ld: %dx%d interval %ld, %lu Hz", (long)pin, video.width, video.height,
              (long)video.interval, (unsigned long)audio.rate);
    return S_OK;
}

void CardDevice::StreamClosed(LONG pin)
{
    EnterCriticalSection(&lock_);
    if (pin >= 0 && pin < 8)
        pinOpen_[pin] = false;
    LeaveCriticalSection(&lock_);
}

HRESULT CardDeviceCreateOn(CardModel* card, IQlDevice** device)
{
    if (!card || !device)
        return E_POINTER;
    *device = new CardDevice(card);
    return S_OK;
}

namespace
{

// Where the prefix's set-up recorded the driver device's module (qlksdev.dll, beside kshost.dll and the
// driver), as a driver package's installation records its files.
const char kHostKey[] = "Software\\Quar Lon Card";
const char kHostValue[] = "DriverHost";

typedef HRESULT (*DriverDeviceOpen)(CardModel* card, IQlDevice** device);

HRESULT DriverDeviceCreate(CardModel* card, IQlDevice** device)
{
    // The handle is kept between calls once a load succeeds; after a failure it stays null and the
    // next call tries again.
    static HMODULE module;
    if (!module) {
        char path[MAX_PATH] = "";
        // One byte is held back for the terminator written below, as a registry string can be
        // stored without one.
        DWORD size = sizeof(path) - 1, type = 0;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHostKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            if (RegQueryValueExA(key, kHostValue, nullptr, &type, (BYTE*)path, &size) != ERROR_SUCCESS ||
                type != REG_SZ)
                path[0] = 0;
            path[sizeof(path) - 1] = 0;
            RegCloseKey(key);
        }
        // Its own folder first, for kshost.dll and the driver beside it.
        if (path[0])
            module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // Reached when no path was recorded and also when the recorded one did not load.
        if (!module)
            module = LoadLibraryA("qlksdev.dll");
        if (!module) {
            CardTrace("the driver device's module is missing (%s)", path[0] ? path : "qlksdev.dll");
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        }
    }
    DriverDeviceOpen open = (DriverDeviceOpen)(void*)GetProcAddress(module, "KsDriverDeviceOpen");
    if (!open)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return open(card, device);
}

} // namespace

CARD_DEVICE CardDeviceChoice(CardModel* card)
{
    // The environment may choose for a test run (QLCARD_DEVICE=driver or direct); else QLCARD.INI does.
    char text[16] = "";
    if (GetEnvironmentVariableA("QLCARD_DEVICE", text, sizeof(text)) && text[0]) {
        if (!lstrcmpiA(text, "driver"))
            return CARD_DEVICE_DRIVER;
        if (!lstrcmpiA(text, "direct"))
            return CARD_DEVICE_DIRECT;
    }
    return card->Scenario().device;
}

HRESULT CardDeviceCreate(IQlDevice** device)
{
    if (!device)
        return E_POINTER;
    *device = nullptr;
    CardModel* card = nullptr;
    HRESULT hr = CardModelOpen(&card);
    if (FAILED(hr))
        return hr;
    if (CardDeviceChoice(card) == CARD_DEVICE_DRIVER) {
        hr = DriverDeviceCreate(card, device);
        CardTrace("device: the capture driver (0x%08lx)", (unsigned long)hr);
    } else {
        hr = CardDeviceCreateOn(card, device);
    }
    // The direct device holds its own reference by now, so the one from CardModelOpen is dropped
    // on success and failure alike.
    card->Release();
    return hr;
}
