// The module's and the tests' GUIDs are defined in this file.
#include <initguid.h>

#include "face_test.h"

#include "testsupport.h"

#include <evcode.h>
#include <new>
#include <string.h>

// Prefers the registered module and falls back to the one in the directory above the test program.
// If loading fails, module_ stays null, which the other methods check for.
FaceModule::FaceModule() : module_(nullptr)
{
    path_ = RegisteredPath(CLSID_QlCaptureFilter);
    if (path_.empty()) {
        char full[MAX_PATH] = "";
        std::string built = testsupport::ExeDir() + "\\..\\" QL_KSPROXY_MODULE;
        // Resolves the ".." step, so the loader gets a full path.
        GetFullPathNameA(built.c_str(), sizeof(full), full, nullptr);
        path_ = full;
    }
    module_ = LoadLibraryA(path_.c_str());
}

// Reads the default value of the class's InprocServer32 key. An empty string means that the class
// is not registered or its path could not be read, and makes the constructor use its fallback.
std::string FaceModule::RegisteredPath(REFCLSID clsid)
{
    WCHAR wide[64];
    StringFromGUID2(clsid, wide, 64);
    char text[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
    std::string key = std::string("CLSID\\") + text + "\\InprocServer32";
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "";
    char buf[MAX_PATH] = "";
    // One byte is held back because registry strings need not end in a zero; the cleared buffer
    // then supplies it. A value too long for the buffer fails the query and gives an empty string.
    DWORD size = sizeof(buf) - 1, type = 0;
    LONG r = RegQueryValueExA(h, nullptr, nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? std::string(buf) : std::string();
}

// Goes through the module's own DllGetClassObject instead of CoCreateInstance, so the classes can
// be created without being registered. The caller owns the reference returned in ppv.
HRESULT FaceModule::Create(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!module_)
        return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    GetClassObjectFn get = (GetClassObjectFn)(void*)GetProcAddress(module_, "DllGetClassObject");
    if (!get)
        return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, (void**)&factory);
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
}

// Does nothing when the module is not loaded or lacks the export.
void FaceModule::SetDevice(IQlDevice* device)
{
    KsProxySetDeviceFn fn =
        module_ ? (KsProxySetDeviceFn)(void*)GetProcAddress(module_, "KsProxySetDevice") : nullptr;
    if (fn)
        fn(device);
}

// Returns -1 when the count cannot be had, so that this is not mistaken for zero live objects.
LONG FaceModule::LiveObjects() const
{
    KsProxyLiveObjectsFn fn =
        module_ ? (KsProxyLiveObjectsFn)(void*)GetProcAddress(module_, "KsProxyLiveObjects") : nullptr;
    return fn ? fn() : -1;
}

// The pin comes back with the reference that the enumerator gave it, and the caller must release
// it. Null means no such pin, or no filter.
IPin* PinByName(IBaseFilter* filter, const wchar_t* name)
{
    IEnumPins* e = nullptr;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e)
        return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (!found && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            // QueryPinInfo adds a reference to the filter, which would keep it alive if it were
            // not released here.
            if (info.pFilter)
                info.pFilter->Release();
            if (wcscmp(info.achName, name) == 0) {
                found = pin;
                // Skips the release below, so the reference passes to the caller; the loop then
                // ends because found is set.
                continue;
            }
        }
        pin->Release();
    }
    e->Release();
    return found;
}

// Names come in enumeration order. A null filter gives an empty list, and a pin that cannot
// describe itself is left out.
std::vector<std::wstring> PinNames(IBaseFilter* filter)
{
    std::vector<std::wstring> names;
    IEnumPins* e = nullptr;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e)
        return names;
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            if (info.pFilter)
                info.pFilter->Release();
            names.push_back(info.achName);
        }
        pin->Release();
    }
    e->Release();
    return names;
}

namespace
{

// Declared ahead because the pin points to the sink while the sink holds the pin by value.
class CountingSink;

// Input pin that hands accepted samples and the end of the stream on to its sink.
class CountingPin : public DsInputPin
{
  public:
    CountingPin(CountingSink* sink, DsCritSec* lock, HRESULT* hr, REFGUID major);
    HRESULT CheckMediaType(const DsMediaType* mt) override
    {
        // Compares the major type alone; subtype and format are not looked at.
        return IsEqualGUID(*mt->Type(), major_) ? S_OK : S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

  private:
    CountingSink* sink_;
    GUID major_;
};

// A renderer for tests that notes the properties of the samples it receives and can also write
// their bytes to a file. The streaming side enters through Record and Ended, and the test reads
// through ICountingSink.
class CountingSink : public DsFilter, public ICountingSink, public IAMFilterMiscFlags
{
  public:
    CountingSink(HRESULT* hr, REFGUID major, const char* writePath)
        : DsFilter("CountingSink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, hr, major), arrived_(false)
    {
        if (writePath) {
            file_ = CreateFileA(writePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            // Keeps an earlier failure from the base class or the pin instead of replacing it.
            if (file_ == INVALID_HANDLE_VALUE && SUCCEEDED(*hr))
                *hr = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    ~CountingSink() override
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_ICountingSink))
            return DsGetInterface(static_cast<ICountingSink*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
            return DsGetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    // The pin is a member, so it lives exactly as long as the filter.
    DsPin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    // Tells the filter graph to expect EC_COMPLETE from this filter, which Ended sends.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // Returns S_OK once count samples have been recorded in total, including those from before the
    // call, or S_FALSE when ms milliseconds have passed. With ms at 0 it checks just once.
    STDMETHODIMP WaitSamples(LONG count, DWORD ms) override
    {
        DWORD begin = GetTickCount();
        for (;;) {
            {
                // The lock is confined to this block, since Record needs it to add samples while
                // this thread waits.
                DsAutoLock records(&recordLock_);
                if ((LONG)samples_.size() >= count)
                    return S_OK;
            }
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32.
            if (GetTickCount() - begin >= ms)
                return S_FALSE;
            // The wait is short and the count is checked again after it, so a missed signal costs
            // little time.
            arrived_.Wait(20);
        }
    }
    STDMETHODIMP GetSamples(std::vector<ReceivedSample>* samples) override
    {
        DsAutoLock records(&recordLock_);
        *samples = samples_;
        return S_OK;
    }
    STDMETHODIMP GetEndOfStreams(LONG* count) override
    {
        *count = eos_;
        return S_OK;
    }

    // Looks through the data before taking the lock, so a reading test is not held up by the scan.
    // For sample 3 of a NumberedSource it records first = 3 and uniform = true.
    void Record(IMediaSample* sample)
    {
        ReceivedSample r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.used = sample->GetActualDataLength();
        r.first = (data && r.used > 0) ? data[0] : 0;
        r.uniform = data != nullptr;
        for (LONG i = 1; data && i < r.used && r.uniform; ++i)
            r.uniform = data[i] == r.first;
        r.start = r.stop = -1;
        // S_OK means that both times are set; a sample with a start but no stop time counts as
        // untimed.
        r.timed = sample->GetTime(&r.start, &r.stop) == S_OK;
        r.sync = sample->IsSyncPoint() == S_OK;
        // Covers both the file and the list, so their order agrees.
        DsAutoLock records(&recordLock_);
        DWORD written = 0;
        if (file_ != INVALID_HANDLE_VALUE && data && r.used > 0)
            WriteFile(file_, data, (DWORD)r.used, &written, nullptr);
        samples_.push_back(r);
        arrived_.Set();
    }
    void Ended()
    {
        // Interlocked because the count is kept outside recordLock_.
        InterlockedIncrement(&eos_);
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

  private:
    // Must stay ahead of pin_: members are built in order of declaration, and the pin is given
    // this lock.
    DsCritSec lock_;
    CountingPin pin_;
    // Guards the records apart from the filter's lock, so reading them does not need that one.
    DsCritSec recordLock_;
    std::vector<ReceivedSample> samples_;
    volatile LONG eos_ = 0;
    DsEvent arrived_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

CountingPin::CountingPin(CountingSink* sink, DsCritSec* lock, HRESULT* hr, REFGUID major)
    : DsInputPin("CountingSink.Input", sink, lock, hr, L"Input"), sink_(sink), major_(major)
{
}

STDMETHODIMP CountingPin::Receive(IMediaSample* sample)
{
    HRESULT hr = DsInputPin::Receive(sample);
    // A sample that the base class does not accept with S_OK is not recorded, and its result goes
    // back to the sender.
    if (hr != S_OK)
        return hr;
    sink_->Record(sample);
    return S_OK;
}

STDMETHODIMP CountingPin::EndOfStream()
{
    HRESULT hr = DsInputPin::EndOfStream();
    if (hr == S_OK)
        sink_->Ended();
    return hr;
}

class NumberedSource;

// Output pin that sends count_ samples of bytes_ bytes, each filled with its own number so that a
// test can recognise it downstream.
class NumberedStream : public DsSourceStream
{
  public:
    NumberedStream(HRESULT* hr, DsSourceFilter* filter, const AM_MEDIA_TYPE& type, LONG bytes, LONG count,
                   REFERENCE_TIME step)
        : DsSourceStream("NumberedSource.Output", hr, filter, L"Output"), type_(type), bytes_(bytes),
          count_(count), step_(step)
    {
    }
    HRESULT CheckMediaType(const DsMediaType* mt) override { return type_.Equals(*mt) ? S_OK : S_FALSE; }
    // Offers exactly one type, the one given at construction.
    HRESULT GetMediaType(int position, DsMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        return mt->Set(type_);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // Asks for two buffers. The allocator may grant something else, so the size it really
        // gives is checked below.
        ALLOCATOR_PROPERTIES want = {2, bytes_, 1, 0}, got;
        HRESULT hr = allocator->SetProperties(&want, &got);
        return FAILED(hr) ? hr : (got.cbBuffer >= bytes_ ? S_OK : E_FAIL);
    }
    HRESULT OnThreadStartPlay() override
    {
        // Restarts the numbering, so a new run sends the same samples again.
        next_ = 0;
        return S_OK;
    }
    // Returns S_FALSE once count_ samples have gone out. With a step of 400000, sample 3 runs from
    // 1200000 to 1600000, and each sample starts where the one before it stops.
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        if (next_ >= count_)
            return S_FALSE;
        BYTE* data = nullptr;
        HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr))
            return hr;
        LONG n = next_++;
        // Only the low byte of the number fits, so sample 256 is filled with 0 again.
        memset(data, (BYTE)n, (size_t)bytes_);
        sample->SetActualDataLength(bytes_);
        REFERENCE_TIME start = n * step_, stop = start + step_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(n == 0);
        return S_OK;
    }

  private:
    DsMediaType type_;
    LONG bytes_;
    LONG count_;
    REFERENCE_TIME step_;
    LONG next_ = 0;
};

class NumberedSource : public DsSourceFilter
{
  public:
    NumberedSource(HRESULT* hr, const AM_MEDIA_TYPE& type, LONG bytes, LONG count, REFERENCE_TIME step)
        : DsSourceFilter("NumberedSource", nullptr, GUID_NULL)
    {
        // The stream receives this filter in its constructor, and its pointer is not kept here.
        if (!new (std::nothrow) NumberedStream(hr, this, type, bytes, count, step) && SUCCEEDED(*hr))
            *hr = E_OUTOFMEMORY;
    }
};

// Holds a reference of its own during the query. On success the caller's reference keeps the
// filter alive after the release; when construction failed no other is taken, so the release lets
// the object go and null is returned.
template <class T> IBaseFilter* Finish(T* f, HRESULT hr)
{
    if (!f)
        return nullptr;
    f->NonDelegatingAddRef();
    IBaseFilter* out = nullptr;
    if (SUCCEEDED(hr))
        f->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&out);
    f->NonDelegatingRelease();
    return out;
}

} // namespace

// Returns null also when the file at writePath cannot be created; a null path means that no file
// is written.
IBaseFilter* CreateCountingSink(REFGUID majorType, const char* writePath)
{
    HRESULT hr = S_OK;
    CountingSink* f = new (std::nothrow) CountingSink(&hr, majorType, writePath);
    return Finish(f, hr);
}

// The step is in units of 100 ns, as for other DirectShow times.
IBaseFilter* CreateNumberedSource(const AM_MEDIA_TYPE& type, LONG sampleBytes, LONG count,
                                  REFERENCE_TIME step)
{
    HRESULT hr = S_OK;
    NumberedSource* f = new (std::nothrow) NumberedSource(&hr, type, sampleBytes, count, step);
    return Finish(f, hr);
}
