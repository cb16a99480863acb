#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/workeroutput.h"
#include "pesdemux/demuxloops.h"
#include "pesdemux/pesdemuxuids.h"

#include <new>
#include <string.h>

namespace
{

// The output buffers: a PES payload of a pack, with room to spare. The video allocator also lends the
// buffer that pull mode reads each sector into.
const ALLOCATOR_PROPERTIES kVideoBuffers = {2000, 3072, 1, 0};
const ALLOCATOR_PROPERTIES kAudioBuffers = {100, 3072, 1, 0};
// How long the filter going away waits for its worker thread.
const DWORD kThreadEndMs = 10000;
// The first bytes of a pull-mode source that are read to probe it: one video-CD sector.
const int kProbeBytes = 2324;
// How far into a source the probe looks for its first audio packet.
const int kProbeSectors = 300;

HRESULT MakeAllocator(const ALLOCATOR_PROPERTIES& want, IMemAllocator** allocator)
{
    HRESULT hr = DsCreateMemoryAllocator(allocator);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES wanted = want, got;
    hr = (*allocator)->SetProperties(&wanted, &got);
    if (SUCCEEDED(hr) && (got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer))
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = (*allocator)->Commit();
    return hr;
}

} // namespace

CPsSplitFilter::CPsSplitFilter(IUnknown* outer, HRESULT* hr, const PsSplitVariant& variant)
    : DsFilter("PsSplit", outer, &lock_, *variant.clsid), input_(this, &lock_, hr),
      video_(this, &lock_, hr, L"Video", DEMUX_STREAM_VIDEO), audio_(this, &lock_, hr, L"Audio", DEMUX_STREAM_AUDIO),
      ac3_(this, &lock_, hr, L"AC-3", kPsSplitAc3Stream), variant_(variant), probedKind_(DEMUX_KIND_NONE),
      thread_(nullptr), alive_(0), running_(0), runState_(0), pesAudio_(false), audioRate_(44100), reader_(nullptr),
      readSample_(nullptr), sourceEnded_(false), readPosition_(0), sourceLength_(0), sectorSize_(2324),
      videoAllocator_(nullptr), audioAllocator_(nullptr), firstSample_{true, true}, outputsEnded_(false)
{
    LoadPsSplitSettings(&settings_);
    for (CPsSplitOutputPin* pin : {&video_, &audio_, &ac3_}) {
        pin->UseOutputQueue(WorkerOutputQueueOptions());
        pin->SetDeliversOwnSamples(true);
    }
    if (FAILED(*hr))
        return;
    if (start_.Create() || stopped_.Create() || data_.Create()) {
        *hr = E_OUTOFMEMORY;
        return;
    }
    HRESULT r = MakeAllocator(kVideoBuffers, &videoAllocator_);
    if (SUCCEEDED(r))
        r = MakeAllocator(kAudioBuffers, &audioAllocator_);
    if (FAILED(r)) {
        *hr = r;
        return;
    }
    // The worker waits for the first run with alive 0.
    thread_ = CreateThread(nullptr, 0, SplitThreadProc, this, 0, nullptr);
    if (!thread_)
        *hr = HRESULT_FROM_WIN32(GetLastError());
    DsTrace("PsSplit: created (video delay %ld, audio delay %ld)", settings_.videoStartDelay,
            settings_.audioStartDelay);
}

CPsSplitFilter::~CPsSplitFilter()
{
    if (thread_) {
        // A filter let go without a Stop still ends its run first.
        running_ = 0;
        data_.Set();
        alive_ = 0;
        start_.Wake();
        if (WaitForSingleObject(thread_, kThreadEndMs) != WAIT_OBJECT_0)
            DsTrace("PsSplit: the worker thread did not end");
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    inputList_.ReleaseAll();
    ReleaseReadSample();
    for (IMemAllocator* a : {videoAllocator_, audioAllocator_}) {
        if (a) {
            a->Decommit();
            a->Release();
        }
    }
    if (reader_)
        reader_->Release();
}

STDMETHODIMP CPsSplitFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IPesDemux))
        return DsGetInterface(static_cast<IPesDemux*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return DsGetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    // The splitter reads a source; it is none itself.
    if (IsEqualIID(riid, IID_IAsyncReader)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return DsFilter::NonDelegatingQueryInterface(riid, ppv);
}

DsPin* CPsSplitFilter::GetPin(int index)
{
    switch (index) {
    case 0:
        return &input_;
    case 1:
        return &video_;
    case 2:
        return &audio_;
    case 3:
        return variant_.ac3Pin ? &ac3_ : nullptr;
    default:
        return nullptr;
    }
}

STDMETHODIMP CPsSplitFilter::GetPages(CAUUID* pages)
{
    return OnePropertyPage(pages, CLSID_PsSplitPage);
}

void CPsSplitFilter::StartRun()
{
    if (!thread_)
        return;
    running_ = 1;
    data_.Reset();
    alive_ = 1;
    // A Stop cannot return on the signal of a run before this one.
    if (start_.Start([this] { stopped_.Reset(); }))
        DsTrace("PsSplit: a run is asked for (%s mode)", reader_ ? "pull" : "push");
}

STDMETHODIMP CPsSplitFilter::Run(REFERENCE_TIME start)
{
    DsAutoLock lock(&lock_);
    HRESULT hr = DsFilter::Run(start);
    // A run already under way (begun when a file source was paused, or before a pause) goes on as it is;
    // only the state above follows the graph.
    if (FAILED(hr) || runState_ == 2)
        return hr;
    runState_ = 2;
    StartRun();
    return hr;
}

STDMETHODIMP CPsSplitFilter::Pause()
{
    DsAutoLock lock(&lock_);
    bool activating = IsStopped();
    HRESULT hr = DsFilter::Pause();
    if (FAILED(hr))
        return hr;
    if (!input_.IsConnected())
        input_.EndOfStream();
    // Reading a file, the splitter starts as soon as "Video" is active, so a paused graph already has its
    // first pictures. It starts once every pin is active, so that no first sample meets a pin without its
    // queue.
    if (activating && reader_ && video_.IsConnected() && runState_ != 2) {
        runState_ = 2;
        StartRun();
    }
    return hr;
}

STDMETHODIMP CPsSplitFilter::Stop()
{
    {
        DsAutoLock lock(&lock_);
        DsTrace("PsSplit: Stop (state %d, running %ld)", (int)state_, running_);
        if (state_ == State_Stopped)
            return S_OK;
        state_ = State_Stopped;
        runState_ = 0;
    }
    // Not under the filter lock: the worker delivers its end-of-stream while it finishes.
    if (thread_ && running_) {
        running_ = 0;
        data_.Set();
        stopped_.Wait();
    }
    // The state is stopped already, so the input has been refusing samples since the top.
    DsAutoLock lock(&lock_);
    return InactivateConnectedPins({&video_, &audio_, &ac3_, &input_});
}

STDMETHODIMP CPsSplitFilter::SetVideoStartDelay(long delay)
{
    return SetSettingNumber("PsSplit", "VideoStartDelay", &settings_.videoStartDelay, delay);
}
STDMETHODIMP CPsSplitFilter::GetVideoStartDelay(long* delay)
{
    return GetSettingNumber(&settings_.videoStartDelay, delay);
}
STDMETHODIMP CPsSplitFilter::SetAudioStartDelay(long delay)
{
    return SetSettingNumber("PsSplit", "AudioStartDelay", &settings_.audioStartDelay, delay);
}
STDMETHODIMP CPsSplitFilter::GetAudioStartDelay(long* delay)
{
    return GetSettingNumber(&settings_.audioStartDelay, delay);
}

HRESULT CPsSplitFilter::VideoPeerAccepts(const AM_MEDIA_TYPE* mt)
{
    IPin* peer = video_.GetConnected();
    if (!peer)
        return S_OK;
    return peer->QueryAccept(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPsSplitFilter::InputConnected(IPin* peer)
{
    if (reader_) {
        reader_->Release();
        reader_ = nullptr;
    }
    if (FAILED(peer->QueryInterface(IID_IAsyncReader, (void**)&reader_)))
        reader_ = nullptr;
    probedKind_ = DEMUX_KIND_NONE;
    if (reader_)
        ProbeSource();
    if (variant_.refuseMpeg1 && probedKind_ == DEMUX_KIND_MPEG1) {
        DsTrace("PsSplit: an MPEG-1 system stream is refused");
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    DsTrace("PsSplit: input connected in %s mode (sectors of %d bytes, audio at %d Hz)", reader_ ? "pull" : "push",
            sectorSize_, audioRate_);
    // "Video" connected first was agreed on without the input's type: the graph connects it again.
    if (video_.IsConnected() && !video_.CurrentMediaType().Equals(input_.CurrentMediaType()) && Graph()) {
        HRESULT hr = Graph()->Reconnect(&video_);
        DsTrace("PsSplit: Video reconnected: 0x%08lx", hr);
    }
    return S_OK;
}

void CPsSplitFilter::InputDisconnected()
{
    if (reader_) {
        reader_->Release();
        reader_ = nullptr;
    }
}

void CPsSplitFilter::ProbeSource()
{
    audioRate_ = 44100;
    sectorSize_ = kProbeBytes;
    LONGLONG total = 0, available = 0;
    sourceLength_ = SUCCEEDED(reader_->Length(&total, &available)) ? total : 0;
    BYTE* buffer = new (std::nothrow) BYTE[kProbeBytes];
    if (!buffer)
        return;
    int n = ReadSource(0, kProbeBytes, buffer);
    DemuxKind kind = ChooseDemuxLoop(buffer, n);
    probedKind_ = kind;
    // Only a program stream has packets to look for audio in; its sectors are no larger than the buffer.
    if (kind == DEMUX_KIND_MPEG2 || kind == DEMUX_KIND_MPEG1) {
        sectorSize_ = ChooseSectorSize(buffer, n);
        for (int i = 0; i < kProbeSectors; ++i) {
            n = ReadSource((LONGLONG)i * sectorSize_, sectorSize_, buffer);
            if (n <= 0)
                break;
            int rate = SectorAudioRate(buffer, n, kind == DEMUX_KIND_MPEG2);
            if (rate) {
                audioRate_ = rate;
                break;
            }
        }
    }
    delete[] buffer;
}

int CPsSplitFilter::ReadSource(LONGLONG position, int n, BYTE* buffer)
{
    // Only the bytes the source holds are read, so a short last sector is read as what it is.
    if (!reader_ || position < 0 || position >= sourceLength_ || n <= 0)
        return 0;
    if ((LONGLONG)n > sourceLength_ - position)
        n = (int)(sourceLength_ - position);
    return reader_->SyncRead(position, n, buffer) == S_OK ? n : 0;
}

DsUnknown* CreatePsSplitAs(const PsSplitVariant& variant, IUnknown* outer, HRESULT* hr)
{
    CPsSplitFilter* filter = new (std::nothrow) CPsSplitFilter(outer, hr, variant);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

DsUnknown* CreatePsSplit(IUnknown* outer, HRESULT* hr)
{
    static const PsSplitVariant kOwn = {&CLSID_PsSplit, false, false};
    return CreatePsSplitAs(kOwn, outer, hr);
}
