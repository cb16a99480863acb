#include "psmuxfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/workeroutput.h"

#include <new>
#include <string.h>

namespace
{

// The packs' buffers: an MPEG-2 pack or an MPEG-1 sector with room for what the loops' scans read past it.
const ALLOCATOR_PROPERTIES kPackBuffers = {2100, 3072, 4, 0};
const int kVideoRingSize = 2005;
const int kAudioRingSize = 100;
// How long the filter going away waits for its worker thread.
const DWORD kThreadEndMs = 10000;

} // namespace

// Far more than the packs queued when a pause comes (a live source delivers nothing while paused); past it,
// further packs of the pause are not kept.
const size_t CPsMuxFilter::kHeldPackBytes = 16 * 1024 * 1024;

CPsMuxFilter::CPsMuxFilter(IUnknown* outer, HRESULT* hr)
    : DsFilter("PsMux", outer, &lock_, CLSID_PsMux), video_(this, &lock_, hr, L"Video", CPsMuxInputPin::VideoStream),
      audio_(this, &lock_, hr, L"Audio", CPsMuxInputPin::AudioStream), output_(this, &lock_, hr), thread_(nullptr),
      alive_(0), running_(0), runState_(0), allocator_(nullptr), videoRing_(nullptr), audioRing_(nullptr),
      runClock_(nullptr)
{
    memset(files_, 0, sizeof(files_));
    QueryPerformanceFrequency(&counterFrequency_);
    LoadPsMuxSettings(&settings_);
    output_.UseOutputQueue(WorkerOutputQueueOptions());
    output_.SetDeliversOwnSamples(true);
    if (FAILED(*hr))
        return;

    if (start_.Create() || stopped_.Create() || videoData_.Create() || audioData_.Create() || arrived_.Create()) {
        *hr = E_OUTOFMEMORY;
        return;
    }
    HRESULT r = DsCreateMemoryAllocator(&allocator_);
    if (SUCCEEDED(r)) {
        ALLOCATOR_PROPERTIES want = kPackBuffers, got;
        r = allocator_->SetProperties(&want, &got);
        if (SUCCEEDED(r) && (got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer))
            r = E_OUTOFMEMORY;
        if (SUCCEEDED(r))
            r = allocator_->Commit();
    }
    if (FAILED(r)) {
        *hr = r;
        return;
    }
    videoRing_ = new (std::nothrow) PACKDESC[kVideoRingSize]();
    audioRing_ = new (std::nothrow) PACKDESC[kAudioRingSize]();
    if (!videoRing_ || !audioRing_) {
        *hr = E_OUTOFMEMORY;
        return;
    }
    // The worker waits for the first Run with alive 0.
    thread_ = CreateThread(nullptr, 0, MuxThreadProc, this, 0, nullptr);
    if (!thread_)
        *hr = HRESULT_FROM_WIN32(GetLastError());
    DsTrace("PsMux: created (DTS %ld, audio PTS %ld, audio %s)", settings_.dtsStart, settings_.audioPtsStart,
            settings_.audioDisable ? "off" : "on");
}

CPsMuxFilter::~CPsMuxFilter()
{
    if (thread_) {
        // A filter let go without a Stop still ends its run first.
        running_ = 0;
        videoData_.Set();
        audioData_.Set();
        arrived_.Set();
        alive_ = 0;
        start_.Wake();
        if (WaitForSingleObject(thread_, kThreadEndMs) != WAIT_OBJECT_0)
            DsTrace("PsMux: the worker thread did not end");
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    videoList_.ReleaseAll();
    audioList_.ReleaseAll();
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
    }
    delete[] videoRing_;
    delete[] audioRing_;
    CloseFiles();
    DropRunClock();
}

STDMETHODIMP CPsMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IPesJoin))
        return DsGetInterface(static_cast<IPesJoin*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return DsGetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    // A program stream is made here, not read: no reader interface, even by way of the base classes.
    if (IsEqualIID(riid, IID_IAsyncReader)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return DsFilter::NonDelegatingQueryInterface(riid, ppv);
}

DsPin* CPsMuxFilter::GetPin(int index)
{
    switch (index) {
    case 0:
        return &video_;
    case 1:
        return &audio_;
    case 2:
        return &output_;
    default:
        return nullptr;
    }
}

STDMETHODIMP CPsMuxFilter::GetPages(CAUUID* pages)
{
    return OnePropertyPage(pages, CLSID_PsMuxPage);
}

STDMETHODIMP CPsMuxFilter::Run(REFERENCE_TIME start)
{
    DsAutoLock lock(&lock_);
    HRESULT hr;
    {
        // Resumed: what went out during the pause stays out of the file. The worker sees the packs held and
        // the state change together.
        DsAutoLock files(&filesLock_);
        held_.clear();
        heldFull_ = false;
        hr = DsFilter::Run(start);
    }
    if (FAILED(hr))
        return hr;
    runState_ = 2;
    // Without video there is nothing to multiplex: the output ends at once.
    if (!video_.IsConnected()) {
        video_.EndOfStream();
        return hr;
    }
    running_ = 1;
    videoData_.Reset();
    audioData_.Reset();
    arrived_.Reset();
    alive_ = 1;
    // A run that is begun here opens its files before the worker can take it, so the first input samples of
    // the run are in the dump files too. A run still in progress (Run after a pause) goes on as it is.
    if (start_.Start([this] {
            stopped_.Reset();
            OpenFiles();
        }))
        DsTrace("PsMux: Run: a run is asked for");
    return hr;
}

STDMETHODIMP CPsMuxFilter::Pause()
{
    DsAutoLock lock(&lock_);
    HRESULT hr = DsFilter::Pause();
    if (SUCCEEDED(hr) && !video_.IsConnected())
        video_.EndOfStream();
    return hr;
}

STDMETHODIMP CPsMuxFilter::Stop()
{
    {
        DsAutoLock lock(&lock_);
        DsTrace("PsMux: Stop (state %d, running %ld)", (int)state_, running_);
        if (state_ == State_Stopped)
            return S_OK;
        state_ = State_Stopped;
        runState_ = 0;
    }
    // Not under the filter lock: the input pins' end-of-stream calls take it while the worker finishes.
    if (thread_ && running_) {
        running_ = 0;
        videoData_.Set();
        audioData_.Set();
        arrived_.Set();
        stopped_.Wait();
    }
    // The state is stopped already, so the inputs have been refusing samples since the top.
    DsAutoLock lock(&lock_);
    return InactivateConnectedPins({&output_, &video_, &audio_});
}

HRESULT CPsMuxFilter::SetName(const char* what, char* field, const char* name)
{
    DsTrace("PsMux: Set%s %s", what, name ? name : "(null)");
    if (!name)
        return E_POINTER;
    CopySettingName(field, name);
    return S_OK;
}

HRESULT CPsMuxFilter::GetName(const char* field, char* name)
{
    if (!name)
        return E_POINTER;
    CopySettingName(name, field);
    return S_OK;
}

STDMETHODIMP CPsMuxFilter::SetDTSStart(long dts)
{
    return SetSettingNumber("PsMux", "DTSStart", &settings_.dtsStart, dts);
}
STDMETHODIMP CPsMuxFilter::GetDTSStart(long* dts)
{
    return GetSettingNumber(&settings_.dtsStart, dts);
}
STDMETHODIMP CPsMuxFilter::SetAudioPtsStart(long pts)
{
    return SetSettingNumber("PsMux", "AudioPtsStart", &settings_.audioPtsStart, pts);
}
STDMETHODIMP CPsMuxFilter::GetAudioPtsStart(long* pts)
{
    return GetSettingNumber(&settings_.audioPtsStart, pts);
}
STDMETHODIMP CPsMuxFilter::SetAudioDisable(long disable)
{
    return SetSettingNumber("PsMux", "AudioDisable", &settings_.audioDisable, disable);
}
STDMETHODIMP CPsMuxFilter::GetAudioDisable(long* disable)
{
    return GetSettingNumber(&settings_.audioDisable, disable);
}
STDMETHODIMP CPsMuxFilter::SetWritePSFile(long write)
{
    return SetSettingNumber("PsMux", "WritePSFile", &settings_.writePS, write);
}
STDMETHODIMP CPsMuxFilter::GetWritePSFile(long* write)
{
    return GetSettingNumber(&settings_.writePS, write);
}
STDMETHODIMP CPsMuxFilter::SetWriteVidFile(long write)
{
    return SetSettingNumber("PsMux", "WriteVidFile", &settings_.writeVid, write);
}
STDMETHODIMP CPsMuxFilter::GetWriteVidFile(long* write)
{
    return GetSettingNumber(&settings_.writeVid, write);
}
STDMETHODIMP CPsMuxFilter::SetWriteAudFile(long write)
{
    return SetSettingNumber("PsMux", "WriteAudFile", &settings_.writeAud, write);
}
STDMETHODIMP CPsMuxFilter::GetWriteAudFile(long* write)
{
    return GetSettingNumber(&settings_.writeAud, write);
}
STDMETHODIMP CPsMuxFilter::SetPSFileName(char* name)
{
    return SetName("PSFileName", settings_.psFileName, name);
}
STDMETHODIMP CPsMuxFilter::GetPSFileName(char* name)
{
    return GetName(settings_.psFileName, name);
}
STDMETHODIMP CPsMuxFilter::SetVidFileName(char* name)
{
    return SetName("VidFileName", settings_.vidFileName, name);
}
STDMETHODIMP CPsMuxFilter::GetVidFileName(char* name)
{
    return GetName(settings_.vidFileName, name);
}
STDMETHODIMP CPsMuxFilter::SetAudFileName(char* name)
{
    return SetName("AudFileName", settings_.audFileName, name);
}
STDMETHODIMP CPsMuxFilter::GetAudFileName(char* name)
{
    return GetName(settings_.audFileName, name);
}

DsUnknown* CreatePsMux(IUnknown* outer, HRESULT* hr)
{
    CPsMuxFilter* filter = new (std::nothrow) CPsMuxFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}
