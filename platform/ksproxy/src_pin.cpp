#include "face.h"

#include <dvdmedia.h>
#include <evcode.h>
#include <new>
#include <string.h>
#include <uuids.h>
#include <vfwmsgs.h>

namespace
{

// How long one Read waits before the worker looks at its stop flag again (Cancel wakes it sooner), and how
// long it rests when the stream has nothing to give, so an ended stream does not spin.
const DWORD kReadWaitMs = 250;
const DWORD kIdleWaitMs = 10;
const GUID kMediumStandard = {STATIC_KSMEDIUMSETID_Standard};

bool IsNullMedium(const KSPIN_MEDIUM& m)
{
    return IsEqualGUID(m.Set, GUID_NULL) || IsEqualGUID(m.Set, kMediumStandard);
}

// The picture header of a video type (plain, second-generation or MPEG-2 video info), or null.
const BITMAPINFOHEADER* PictureHeader(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pbFormat)
        return nullptr;
    if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    // An MPEG-2 video info begins with the second-generation header.
    if ((IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) || IsEqualGUID(mt.formattype, FORMAT_MPEG2Video)) &&
        mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// The buffer one sample of the type needs: a whole picture, half a second of sound, else what the type says.
LONG SampleBytes(const AM_MEDIA_TYPE& mt)
{
    const LONG kDefault = 64 * 1024;
    if (const BITMAPINFOHEADER* bmi = PictureHeader(mt)) {
        if (bmi->biSizeImage > 0 && bmi->biSizeImage < 0x10000000)
            return (LONG)bmi->biSizeImage;
        LONGLONG rows = bmi->biHeight < 0 ? -(LONGLONG)bmi->biHeight : bmi->biHeight;
        LONGLONG bytes = ((LONGLONG)bmi->biWidth * bmi->biBitCount + 31) / 32 * 4 * rows;
        if (bmi->biCompression == BI_RGB && bytes > 0 && bytes < 0x10000000)
            return (LONG)bytes;
    }
    if (IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) && mt.pbFormat &&
        mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        LONG bytes = (LONG)(wfx->nAvgBytesPerSec / 2);
        if (wfx->nBlockAlign > 1)
            bytes = (bytes + wfx->nBlockAlign - 1) / wfx->nBlockAlign * wfx->nBlockAlign;
        if (bytes >= 4096)
            return bytes;
        return 4096;
    }
    if (mt.lSampleSize > 0)
        return (LONG)mt.lSampleSize;
    return kDefault;
}

bool IsAudio(const AM_MEDIA_TYPE& mt)
{
    return IsEqualGUID(mt.majortype, MEDIATYPE_Audio);
}

// What the input and output pins share: the device's description of the pin.
struct KsPinCore {
    KsFilter* filter;
    LONG index;
    QL_PIN_INFO info;
    // The connection moves samples through a stream of the device (a capture-filter pin with a stream and a
    // data type); analog pins only tie the filters together by their mediums.
    bool streams;

    KsPinCore(KsFilter* f, LONG i, const QL_PIN_INFO& pin) : filter(f), index(i), info(pin), streams(false) {}

    HRESULT GetMediaType(int position, DsMediaType* mt)
    {
        if (position < 0)
            return E_INVALIDARG;
        AM_MEDIA_TYPE type;
        memset(&type, 0, sizeof(type));
        HRESULT hr = filter->Device()->PinMediaType(filter->Kind(), index, position, &type);
        if (hr != S_OK) {
            DsFreeMediaType(type);
            return FAILED(hr) ? hr : VFW_S_NO_MORE_ITEMS;
        }
        hr = mt->Set(type);
        DsFreeMediaType(type);
        return hr;
    }

    HRESULT CheckMediaType(const DsMediaType* mt)
    {
        return filter->Device()->PinCheckMediaType(filter->Kind(), index, mt) == S_OK ? S_OK : S_FALSE;
    }

    // Two pins of this module that both carry a medium connect only when it is the same one.
    HRESULT CheckMedium(IPin* peer)
    {
        IQlFacePin* other = nullptr;
        if (!peer || FAILED(peer->QueryInterface(IID_IQlFacePin, (void**)&other)) || !other)
            return S_OK;
        KSPIN_MEDIUM medium;
        memset(&medium, 0, sizeof(medium));
        HRESULT hr = other->GetMedium(&medium);
        other->Release();
        if (FAILED(hr))
            return S_OK;
        bool mine = !IsNullMedium(info.medium), theirs = !IsNullMedium(medium);
        if (!mine && !theirs)
            return S_OK;
        if (mine && theirs && IsEqualGUID(info.medium.Set, medium.Set) && info.medium.Id == medium.Id)
            return S_OK;
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }

    void DecideStreams(const AM_MEDIA_TYPE& mt)
    {
        streams = filter->Kind() == QL_FILTER_CAPTURE && info.stream >= 0 &&
                  !IsEqualGUID(mt.majortype, MEDIATYPE_AnalogVideo) &&
                  !IsEqualGUID(mt.majortype, MEDIATYPE_AnalogAudio);
    }

    // The pin's own property set: its category (how programs tell the capture, preview and analog pins
    // apart) and its medium.
    HRESULT PropertyGet(REFGUID set, DWORD id, LPVOID data, DWORD dataLen, DWORD* returned)
    {
        if (!returned)
            return E_POINTER;
        *returned = 0;
        if (!IsEqualGUID(set, AMPROPSETID_Pin))
            return E_PROP_SET_UNSUPPORTED;
        if (id == AMPROPERTY_PIN_CATEGORY) {
            if (IsEqualGUID(info.category, GUID_NULL))
                return E_PROP_ID_UNSUPPORTED;
            if (!data)
                return E_POINTER;
            if (dataLen < sizeof(GUID))
                return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
            memcpy(data, &info.category, sizeof(GUID));
            *returned = sizeof(GUID);
            return S_OK;
        }
        if (id == AMPROPERTY_PIN_MEDIUM) {
            if (!data)
                return E_POINTER;
            if (dataLen < sizeof(REGPINMEDIUM))
                return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
            REGPINMEDIUM m = {info.medium.Set, info.medium.Id, info.medium.Flags};
            memcpy(data, &m, sizeof(m));
            *returned = sizeof(m);
            return S_OK;
        }
        return E_PROP_ID_UNSUPPORTED;
    }

    HRESULT PropertySupport(REFGUID set, DWORD id, DWORD* support)
    {
        if (!support)
            return E_POINTER;
        *support = 0;
        if (!IsEqualGUID(set, AMPROPSETID_Pin))
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY && id != AMPROPERTY_PIN_MEDIUM)
            return E_PROP_ID_UNSUPPORTED;
        *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    HRESULT GetMedium(KSPIN_MEDIUM* medium)
    {
        if (!medium)
            return E_POINTER;
        *medium = info.medium;
        return S_OK;
    }
};

char* Narrow(const WCHAR* name, char* buf, int size)
{
    WideCharToMultiByte(CP_ACP, 0, name, -1, buf, size, nullptr, nullptr);
    buf[size - 1] = 0;
    return buf;
}

// What an output and an input pin of the module share over their base pin (DsOutputPin or DsInputPin): the
// device's description of the pin behind its media types and medium, and the pin property set that tells
// programs its category and medium.
template <class Base> class KsPin : public Base, public IKsPropertySet, public IQlFacePin, public KsPinLink
{
  public:
    KsPin(const char* objName, KsFilter* filter, DsCritSec* lock, LONG index, const QL_PIN_INFO& info,
          HRESULT* hr)
        : Base(objName, filter, lock, hr, info.name), core_(filter, index, info)
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Base::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return Base::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Base::Release(); }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IKsPropertySet))
            return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (IsEqualIID(riid, IID_IQlFacePin))
            return DsGetInterface(static_cast<IQlFacePin*>(this), ppv);
        return Base::QueryPinInterface(riid, ppv);
    }

    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID, DWORD) override
    {
        return IsEqualGUID(set, AMPROPSETID_Pin) ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
    }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLen,
                     DWORD* returned) override
    {
        return core_.PropertyGet(set, id, data, dataLen, returned);
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        return core_.PropertySupport(set, id, support);
    }
    STDMETHODIMP GetMedium(KSPIN_MEDIUM* medium) override { return core_.GetMedium(medium); }

    HRESULT CheckMediaType(const DsMediaType* mt) override { return core_.CheckMediaType(mt); }
    HRESULT GetMediaType(int position, DsMediaType* mt) override { return core_.GetMediaType(position, mt); }
    HRESULT CheckConnect(IPin* peer) override
    {
        HRESULT hr = core_.CheckMedium(peer);
        return FAILED(hr) ? hr : Base::CheckConnect(peer);
    }

  protected:
    KsPinCore core_;
};

// An output pin: the capture filter's capture, VBI, preview, audio and decoded-video pins, and the analog
// outputs of the crossbar, tuner and TV audio filters.
class KsOutputPin : public KsPin<DsOutputPin>
{
  public:
    KsOutputPin(KsFilter* filter, DsCritSec* lock, LONG index, const QL_PIN_INFO& info, HRESULT* hr)
        : KsPin<DsOutputPin>("KsOutputPin", filter, lock, index, info, hr), thread_(nullptr),
          stopping_(false), active_(false)
    {
    }
    ~KsOutputPin() override { Deactivate(); }

    HRESULT CompleteConnect(IPin* peer) override
    {
        core_.DecideStreams(mt_);
        // An analog pin moves no samples, so its allocator is never committed.
        SetDeliversOwnSamples(!core_.streams);
        return DsOutputPin::CompleteConnect(peer);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        ALLOCATOR_PROPERTIES want = *props, got;
        if (want.cbAlign < 1)
            want.cbAlign = 1;
        LONG bytes = core_.streams ? SampleBytes(mt_) : 1;
        LONG count = core_.streams ? (IsAudio(mt_) ? 8 : 4) : 1;
        if (want.cbBuffer < bytes)
            want.cbBuffer = bytes;
        if (want.cBuffers < count)
            want.cBuffers = count;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= bytes ? S_OK : E_FAIL;
    }

    HRESULT Active() override
    {
        HRESULT hr = DsOutputPin::Active();
        if (FAILED(hr))
            return hr;
        active_ = true;
        if (!core_.streams)
            return S_OK;
        hr = stream_.Open(core_.filter->Device(), core_.index, &mt_);
        if (SUCCEEDED(hr))
            hr = stream_.StepTo(KSSTATE_PAUSE);
        if (SUCCEEDED(hr)) {
            stopping_ = false;
            stopEvent_.Reset();
            thread_ = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
            if (!thread_)
                hr = HRESULT_FROM_WIN32(GetLastError());
        }
        char name[64];
        DsTrace("pin %s: Active 0x%08lx", Narrow(Name(), name, sizeof(name)), hr);
        if (FAILED(hr))
            Deactivate();
        return hr;
    }
    HRESULT Inactive() override
    {
        Deactivate();
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        if (!core_.streams || !stream_.IsOpen())
            return S_OK;
        return stream_.StepTo(KSSTATE_RUN);
    }

    void PauseFromRun() override
    {
        if (stream_.IsOpen())
            stream_.StepTo(KSSTATE_PAUSE);
    }
    void Deactivate() override
    {
        if (!active_)
            return;
        active_ = false;
        stopping_ = true;
        stopEvent_.Set();
        stream_.Cancel();
        // Decommitting ends a wait for a free buffer; then the worker sees the stop and leaves.
        DsOutputPin::Inactive();
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        stream_.Close();
    }
    bool DeliversData() const override { return core_.streams && IsConnected(); }
    bool TakesData() const override { return false; }

  private:
    static DWORD WINAPI ThreadStart(LPVOID self) { return static_cast<KsOutputPin*>(self)->ThreadProc(); }

    // Takes the device's samples into the agreed allocator's buffers and sends them downstream, until the
    // pin stops, the stream ends or something fails (which the graph learns as an abort).
    DWORD ThreadProc()
    {
        HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = DeliverNewSegment(0, MAX_TIME, 1.0);
        bool failed = false;
        LONG delivered = 0;
        while (!stopping_) {
            IMediaSample* sample = nullptr;
            hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr) || !sample) {
                failed = !stopping_;
                break;
            }
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            QL_SAMPLE q;
            memset(&q, 0, sizeof(q));
            q.data = data;
            q.size = sample->GetSize();
            hr = stream_.Get()->Read(&q, kReadWaitMs);
            if (hr != S_OK) {
                sample->Release();
                if (hr == S_FALSE || hr == HRESULT_FROM_WIN32(ERROR_TIMEOUT) ||
                    hr == HRESULT_FROM_WIN32(WAIT_TIMEOUT)) {
                    if (!stopping_)
                        stopEvent_.Wait(kIdleWaitMs);
                    continue;
                }
                failed = !stopping_;
                break;
            }
            if (q.used < 0 || q.used > q.size) {
                // The device claims more than the buffer holds: nothing of it can be trusted.
                sample->Release();
                hr = E_UNEXPECTED;
                failed = true;
                break;
            }
            bool ended = (q.flags & KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM) != 0;
            hr = S_OK;
            if (q.used > 0) {
                FillSample(sample, q);
                hr = Deliver(sample);
                ++delivered;
            }
            sample->Release();
            if (ended) {
                DeliverEndOfStream();
                break;
            }
            // S_FALSE: downstream takes no more for now (it flushes or stops).
            if (hr == S_FALSE)
                break;
            if (FAILED(hr)) {
                failed = !stopping_;
                break;
            }
        }
        if (failed)
            core_.filter->NotifyEvent(EC_ERRORABORT, hr, 0);
        char name[64];
        DsTrace("pin %s: worker ends after %ld samples 0x%08lx", Narrow(Name(), name, sizeof(name)),
                delivered, hr);
        if (SUCCEEDED(init))
            CoUninitialize();
        return 0;
    }

    static void FillSample(IMediaSample* sample, const QL_SAMPLE& q)
    {
        sample->SetActualDataLength(q.used);
        REFERENCE_TIME start = q.start, stop = q.stop;
        // Times are the device's stream times from its run, as the filter's own stream times are.
        if ((q.flags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) || stop > start)
            sample->SetTime(&start, stop >= start ? &stop : nullptr);
        else
            sample->SetTime(nullptr, nullptr);
        sample->SetSyncPoint((q.flags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) ? TRUE : FALSE);
        sample->SetDiscontinuity((q.flags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) ? TRUE : FALSE);
        sample->SetPreroll((q.flags & KSSTREAM_HEADER_OPTIONSF_PREROLL) ? TRUE : FALSE);
    }

    KsStreamHandle stream_;
    HANDLE thread_;
    DsEvent stopEvent_{true};
    volatile bool stopping_;
    bool active_;
};

// An input pin: the capture filter's analog video input and its hardware-playback inputs ("MPEG Video In",
// "Audio Render"), and the analog inputs of the crossbar and TV audio filters.
class KsInputPin : public KsPin<DsInputPin>
{
  public:
    KsInputPin(KsFilter* filter, DsCritSec* lock, LONG index, const QL_PIN_INFO& info, HRESULT* hr)
        : KsPin<DsInputPin>("KsInputPin", filter, lock, index, info, hr), active_(false)
    {
    }
    ~KsInputPin() override { Deactivate(); }

    HRESULT CompleteConnect(IPin* peer) override
    {
        core_.DecideStreams(mt_);
        return DsInputPin::CompleteConnect(peer);
    }

    STDMETHODIMP Receive(IMediaSample* sample) override
    {
        HRESULT hr = DsInputPin::Receive(sample);
        if (hr != S_OK || !core_.streams)
            return hr;
        QL_SAMPLE q;
        memset(&q, 0, sizeof(q));
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)))
            return E_POINTER;
        q.data = data;
        q.size = sample->GetSize();
        q.used = sample->GetActualDataLength();
        if (q.used < 0 || q.used > q.size)
            return VFW_E_BUFFER_OVERFLOW;
        REFERENCE_TIME start = 0, stop = 0;
        HRESULT timed = sample->GetTime(&start, &stop);
        if (timed == S_OK) {
            q.start = start;
            q.stop = stop;
            q.flags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
        } else if (timed == VFW_S_NO_STOP_TIME) {
            q.start = q.stop = start;
            q.flags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
        }
        if (sample->IsSyncPoint() == S_OK)
            q.flags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
        if (sample->IsDiscontinuity() == S_OK)
            q.flags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
        if (sample->IsPreroll() == S_OK)
            q.flags |= KSSTREAM_HEADER_OPTIONSF_PREROLL;
        DsAutoLock lock(&receiveLock_);
        if (!stream_.IsOpen())
            return VFW_E_WRONG_STATE;
        hr = stream_.Get()->Write(&q);
        if (FAILED(hr)) {
            SetRunTimeError();
            core_.filter->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
        return hr;
    }
    STDMETHODIMP EndOfStream() override
    {
        HRESULT hr = DsInputPin::EndOfStream();
        if (hr != S_OK || !core_.streams)
            return hr;
        {
            // The device learns the end as the kernel stream does: an empty header flagged end-of-stream.
            DsAutoLock lock(&receiveLock_);
            if (!stream_.IsOpen())
                return VFW_E_WRONG_STATE;
            QL_SAMPLE q;
            memset(&q, 0, sizeof(q));
            q.flags = KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM;
            hr = stream_.Get()->Write(&q);
        }
        core_.filter->InputEnded();
        return hr;
    }

    HRESULT Active() override
    {
        HRESULT hr = DsInputPin::Active();
        if (FAILED(hr))
            return hr;
        active_ = true;
        if (!core_.streams)
            return S_OK;
        {
            DsAutoLock lock(&receiveLock_);
            hr = stream_.Open(core_.filter->Device(), core_.index, &mt_);
            if (SUCCEEDED(hr))
                hr = stream_.StepTo(KSSTATE_PAUSE);
        }
        char name[64];
        DsTrace("pin %s: Active 0x%08lx", Narrow(Name(), name, sizeof(name)), hr);
        if (FAILED(hr))
            Deactivate();
        return hr;
    }
    HRESULT Inactive() override
    {
        Deactivate();
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        DsAutoLock lock(&receiveLock_);
        if (!core_.streams || !stream_.IsOpen())
            return S_OK;
        return stream_.StepTo(KSSTATE_RUN);
    }

    void PauseFromRun() override
    {
        DsAutoLock lock(&receiveLock_);
        if (stream_.IsOpen())
            stream_.StepTo(KSSTATE_PAUSE);
    }
    void Deactivate() override
    {
        if (!active_)
            return;
        active_ = false;
        // A Write that waits for the device is woken before the stream goes.
        stream_.Cancel();
        {
            DsAutoLock lock(&receiveLock_);
            stream_.Close();
        }
        DsInputPin::Inactive();
    }
    bool DeliversData() const override { return false; }
    bool TakesData() const override { return core_.streams && IsConnected(); }

  private:
    KsStreamHandle stream_;
    DsCritSec receiveLock_;
    bool active_;
};

} // namespace

HRESULT KsStreamHandle::Open(IQlDevice* device, LONG pin, const AM_MEDIA_TYPE* type)
{
    Close();
    if (!device)
        return E_UNEXPECTED;
    IQlStream* stream = nullptr;
    HRESULT hr = device->StreamOpen(pin, type, &stream);
    if (FAILED(hr))
        return hr;
    if (!stream)
        return E_UNEXPECTED;
    stream_ = stream;
    state_ = KSSTATE_STOP;
    return S_OK;
}

HRESULT KsStreamHandle::StepTo(KSSTATE target)
{
    if (!stream_)
        return E_UNEXPECTED;
    HRESULT result = S_OK;
    while (state_ != target) {
        KSSTATE next = (KSSTATE)(state_ < target ? state_ + 1 : state_ - 1);
        HRESULT hr = stream_->SetState(next);
        if (FAILED(hr)) {
            if (next > state_)
                return hr;
            if (SUCCEEDED(result))
                result = hr;
        }
        // Downwards the stream counts as having left the state whatever it answered.
        state_ = next;
    }
    return result;
}

void KsStreamHandle::Cancel()
{
    if (stream_)
        stream_->Cancel();
}

void KsStreamHandle::Close()
{
    if (!stream_)
        return;
    StepTo(KSSTATE_STOP);
    stream_->Release();
    stream_ = nullptr;
    state_ = KSSTATE_STOP;
}

DsPin* CreateKsPin(KsFilter* filter, DsCritSec* lock, LONG index, const QL_PIN_INFO& info, HRESULT* hr,
                   KsPinLink** link)
{
    if (info.direction == PINDIR_OUTPUT) {
        KsOutputPin* pin = new (std::nothrow) KsOutputPin(filter, lock, index, info, hr);
        *link = pin;
        return pin;
    }
    KsInputPin* pin = new (std::nothrow) KsInputPin(filter, lock, index, info, hr);
    *link = pin;
    return pin;
}
