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
// The bytes of a source the MPEG-1 splitter's probe reads to find the first header of each stream.
const int kMpeg1ProbeBytes = 256 * 1024;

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
      video_(this, &lock_, hr, L"Video", DEMUX_STREAM_VIDEO),
      audio_(this, &lock_, hr, L"Audio", DEMUX_STREAM_AUDIO),
      ac3_(this, &lock_, hr, L"AC-3", kPsSplitAc3Stream),
      output_(this, &lock_, hr, L"Output", DEMUX_STREAM_AUDIO), variant_(variant),
      probedKind_(DEMUX_KIND_NONE), mpeg1Info_(), mpeg1Connected_(false), thread_(nullptr), alive_(0),
      running_(0), runState_(0), pesAudio_(false), audioRate_(44100), reader_(nullptr), readSample_(nullptr),
      sourceEnded_(false), readPosition_(0), sourceLength_(0), sectorSize_(2324), videoAllocator_(nullptr),
      audioAllocator_(nullptr), firstSample_{true, true}, outputsEnded_(false)
{
    LoadPsSplitSettings(&settings_);
    for (CPsSplitOutputPin* pin : {&video_, &audio_, &ac3_, &output_}) {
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

int CPsSplitFilter::GetPinCount()
{
    if (variant_.mpeg1Splitter) {
        DsPin* pins[3];
        return 1 + Mpeg1Outputs(pins);
    }
    return variant_.ac3Pin ? 4 : 3;
}

int CPsSplitFilter::Mpeg1Outputs(DsPin** pins)
{
    if (!mpeg1Connected_)
        return 0;
    switch (mpeg1Info_.kind) {
    case DEMUX_KIND_VIDEO:
        pins[0] = &video_;
        return 1;
    case DEMUX_KIND_AUDIO:
        pins[0] = &output_;
        return 1;
    default:
        // A system stream, or a stream pushed from upstream (which is not probed).
        pins[0] = &video_;
        pins[1] = &audio_;
        return 2;
    }
}

DsPin* CPsSplitFilter::GetPin(int index)
{
    if (variant_.mpeg1Splitter) {
        if (index == 0)
            return &input_;
        DsPin* pins[3];
        int n = Mpeg1Outputs(pins);
        return index >= 1 && index <= n ? pins[index - 1] : nullptr;
    }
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
    if (activating && reader_ && (video_.IsConnected() || output_.IsConnected()) && runState_ != 2) {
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
    return InactivateConnectedPins({&video_, &audio_, &ac3_, &output_, &input_});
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
    // The registration that refuses MPEG-1 files stands for the system's MPEG-2 splitter, which takes byte
    // streams only. Taking an elementary stream would let a graph's intelligent connect, after the file was
    // refused, route it through an MPEG-1 splitter already in the graph into this one.
    if (variant_.refuseMpeg1 && !IsEqualGUID(mt->majortype, MEDIATYPE_Stream))
        return VFW_E_TYPE_NOT_ACCEPTED;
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
    if (variant_.mpeg1Splitter) {
        memset(&mpeg1Info_, 0, sizeof(mpeg1Info_));
        if (reader_ && !ProbeMpeg1Source()) {
            DsTrace("PsSplit: the source holds no MPEG-1 stream the splitter can read");
            reader_->Release();
            reader_ = nullptr;
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        mpeg1Connected_ = true;
        IncrementPinVersion();
        DsTrace("PsSplit: MPEG-1 input connected in %s mode (kind %d, video %dx%d, audio %d Hz x %d)",
                reader_ ? "pull" : "push", (int)mpeg1Info_.kind, mpeg1Info_.width, mpeg1Info_.height,
                mpeg1Info_.audioRate, mpeg1Info_.audioChannels);
        return S_OK;
    }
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
    // The MPEG-1 splitter's outputs go with its input, unless one of them is still connected.
    if (variant_.mpeg1Splitter && mpeg1Connected_ && !video_.IsConnected() && !audio_.IsConnected() &&
        !output_.IsConnected()) {
        mpeg1Connected_ = false;
        IncrementPinVersion();
    }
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

bool CPsSplitFilter::ProbeMpeg1Source()
{
    LONGLONG total = 0, available = 0;
    sourceLength_ = SUCCEEDED(reader_->Length(&total, &available)) ? total : 0;
    BYTE* buffer = new (std::nothrow) BYTE[kMpeg1ProbeBytes];
    if (!buffer)
        return false;
    int n = ReadSource(0, kMpeg1ProbeBytes, buffer);
    bool taken = ProbeMpeg1Stream(buffer, n, &mpeg1Info_);
    // Pull mode reads the sectors the older loops know; the general loop takes them as bytes.
    sectorSize_ = ChooseSectorSize(buffer, n);
    delete[] buffer;
    return taken;
}

HRESULT CPsSplitFilter::OfferedType(int stream, int position, DsMediaType* mt)
{
    if (variant_.mpeg1Splitter) {
        Mpeg1StreamInfo info = mpeg1Info_;
        return stream == DEMUX_STREAM_VIDEO ? PsSplitMpeg1VideoType(position, info, mt)
                                            : PsSplitMpeg1AudioType(position, info, mt);
    }
    return stream == DEMUX_STREAM_VIDEO  ? PsSplitVideoType(position, mt)
           : stream == kPsSplitAc3Stream ? PsSplitAc3Type(position, mt)
                                         : PsSplitAudioType(position, AudioRate(), mt);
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
