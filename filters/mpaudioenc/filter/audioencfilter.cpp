/*
 * Encodes PCM into MPEG audio on a worker thread that lives as long as the filter and sleeps
 * between runs. Run reads the settings, opens the encoder and signals the worker; incoming samples
 * are copied, counted against the clock and queued; the worker collects them into batches, encodes
 * and delivers them. Stop clears the running flag, waits for the worker to finish the run and only
 * then closes the encoder. The filter lock guards state changes, while the list lock guards the
 * queue, the drift counters and the flag that lets copies in.
 */
#include "audioencfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/workeroutput.h"
#include "mpaudioenc/mpaudioencuids.h"

#include <new>
#include <string.h>

namespace
{

// cBuffers, cbBuffer, cbAlign, cbPrefix.
const ALLOCATOR_PROPERTIES kInputBuffers = {20, 204800, 4, 0};
const ALLOCATOR_PROPERTIES kOutputBuffers = {30, 51200, 4, 0};
// The worker's staging buffer: room for a batch of ten frames of the largest frame the filter takes.
const long kStagingBytes = 192000;
const long kBatchFrames = 10;
// SetUpEncoder refuses longer frames. That keeps a batch of ten inside the staging buffer and an
// inserted frame inside kSilence, which is sized by the same limit.
const long kLargestSamplesPerFrame = kStagingBytes / (kBatchFrames * AUDIOENC_BYTES_PER_SAMPLE);
// How long the filter going away waits for its worker thread.
const DWORD kThreadEndMs = 10000;
// The PCM of an inserted frame.
const BYTE kSilence[kLargestSamplesPerFrame * AUDIOENC_BYTES_PER_SAMPLE] = {};
const uint8_t kParamBlock[MASE_PARAM_BLOCK_BYTES] = {0x01, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00};

// An allocator that grants fewer or smaller buffers than wanted counts as a failure. After a
// failure the created allocator stays in the caller's pointer, where the destructor's
// DropAllocator releases it.
HRESULT MakeAllocator(const ALLOCATOR_PROPERTIES& want, IMemAllocator** allocator)
{
    HRESULT hr = DsCreateMemoryAllocator(allocator);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES asked = want, got = {};
    hr = (*allocator)->SetProperties(&asked, &got);
    if (SUCCEEDED(hr) && (got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer))
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = (*allocator)->Commit();
    return hr;
}

void DropAllocator(IMemAllocator** allocator)
{
    if (*allocator) {
        (*allocator)->Decommit();
        (*allocator)->Release();
    }
    *allocator = nullptr;
}

} // namespace

CAudioEncFilter::CAudioEncFilter(IUnknown* outer, HRESULT* hr)
    : DsFilter("AudioEnc", outer, &lock_, CLSID_AudioEnc), input_(this, &lock_, hr),
      output_(this, &lock_, hr), bitrate_(AUDIOENC_DEFAULT_KBPS), frequency_(44100), inputAllocator_(nullptr),
      outputAllocator_(nullptr), thread_(nullptr), alive_(0), running_(0), encoding_(0), started_(false),
      headerWord_(0), streamRecord_{&headerWord_, paramBlock_}, workRecord_{0, workArea_},
      samplesPerFrame_(0), handle_(nullptr), lastFrame_(nullptr), lastFrameLength_(0), staging_(nullptr),
      frameBytes_(0), batchBytes_(0), filled_(0), firstOutput_(true), held_(nullptr), heldOffset_(0),
      delivered_(0)
{
    memset(&inputFormat_, 0, sizeof(inputFormat_));
    memcpy(paramBlock_, kParamBlock, sizeof(paramBlock_));
    memset(workArea_, 0, sizeof(workArea_));
    QueryPerformanceFrequency(&counterFrequency_);
    bitrate_ = AudioStoredBitrate();
    frequency_ = AudioStoredFrequency();
    output_.UseOutputQueue(WorkerOutputQueueOptions());
    output_.SetDeliversOwnSamples(true);
    output_.PassPositionUpstream(&input_);
    if (FAILED(*hr))
        return;

    // The events, allocators and staging buffer come before the thread because the worker uses
    // them all. A step that fails leaves the later members null, which the destructor allows for.
    if (start_.Create() || data_.Create() || stopped_.Create()) {
        *hr = E_OUTOFMEMORY;
        return;
    }
    HRESULT r = MakeAllocator(kInputBuffers, &inputAllocator_);
    if (SUCCEEDED(r))
        r = MakeAllocator(kOutputBuffers, &outputAllocator_);
    if (FAILED(r)) {
        *hr = r;
        return;
    }
    staging_ = new (std::nothrow) BYTE[kStagingBytes];
    if (!staging_) {
        *hr = E_OUTOFMEMORY;
        return;
    }
    // The worker waits for the first Run with alive 0.
    thread_ = CreateThread(nullptr, 0, EncThreadProc, this, 0, nullptr);
    if (!thread_)
        *hr = HRESULT_FROM_WIN32(GetLastError());
    DsTrace("AudioEnc: created (%ld kbit/s, %ld Hz)", bitrate_, frequency_);
}

CAudioEncFilter::~CAudioEncFilter()
{
    if (thread_) {
        // The flags are cleared before the wake-ups so that the worker sees them when it looks. It
        // may be waiting for data within a run or for the next run, hence both signals.
        running_ = 0;
        alive_ = 0;
        data_.Set();
        start_.Wake();
        if (WaitForSingleObject(thread_, kThreadEndMs) != WAIT_OBJECT_0)
            DsTrace("AudioEnc: the worker thread did not end");
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    // The encoder is still open here when the filter goes away without a Stop after its last run.
    if (started_)
        CloseEncoder();
    if (held_)
        held_->Release();
    held_ = nullptr;
    queued_.ReleaseAll();
    DropAllocator(&inputAllocator_);
    DropAllocator(&outputAllocator_);
    delete[] staging_;
}

STDMETHODIMP CAudioEncFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IQLAudio))
        return DsGetInterface(static_cast<IQLAudio*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return DsGetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return DsFilter::NonDelegatingQueryInterface(riid, ppv);
}

DsPin* CAudioEncFilter::GetPin(int index)
{
    if (index == 0)
        return &input_;
    return index > 0 ? static_cast<DsPin*>(&output_) : nullptr;
}

STDMETHODIMP CAudioEncFilter::GetPages(CAUUID* pages)
{
    return OnePropertyPage(pages, CLSID_AudioEncPage);
}

void CAudioEncFilter::TakeInputFormat(const BYTE* format, ULONG size)
{
    // Clearing first leaves zeros behind a short block: a 16-byte PCM format gives a cbSize of 0.
    // A block longer than the structure is cut off.
    memset(&inputFormat_, 0, sizeof(inputFormat_));
    if (format)
        memcpy(&inputFormat_, format, size < sizeof(inputFormat_) ? size : sizeof(inputFormat_));
}

bool CAudioEncFilter::SetUpEncoder()
{
    long kbps = AudioStoredBitrate();
    // The lookup replaces a stored rate that is not in the table with the default, so bitrate_
    // shows the rate really used.
    const int index = AudioBitrateIndex(&kbps);
    bitrate_ = kbps;
    frequency_ = AudioSelectFrequency();
    headerWord_ = AudioHeaderWord(index, frequency_);
    memcpy(paramBlock_, kParamBlock, sizeof(paramBlock_));
    workRecord_.zero = 0;
    workRecord_.area = workArea_;
    memset(workArea_, 0, sizeof(workArea_));
    samplesPerFrame_ = 0;
    handle_ = nullptr;
    const int result =
        mase_init(FrameCallback, this, &headerWord_, paramBlock_, &samplesPerFrame_, 1, &handle_);
    DsTrace("AudioEnc: mase_init (header word 0x%08lx, %ld kbit/s, %ld Hz): %d, %ld samples per frame",
            (unsigned long)headerWord_, bitrate_, frequency_, result, (long)samplesPerFrame_);
    if (result == 0 && (samplesPerFrame_ <= 0 || samplesPerFrame_ > kLargestSamplesPerFrame)) {
        // A frame the staging buffer cannot hold ten of: the run cannot be encoded.
        DsTrace("AudioEnc: %ld samples per frame cannot be taken", (long)samplesPerFrame_);
        // Closed here because started_ is still false after this failure, so neither Stop nor the
        // destructor would close it.
        mase_close(&handle_);
        return false;
    }
    if (result != 0)
        return false;
    frameBytes_ = samplesPerFrame_ * AUDIOENC_BYTES_PER_SAMPLE;
    return true;
}

void CAudioEncFilter::CloseEncoder()
{
    const int result = mase_close(&handle_);
    DsTrace("AudioEnc: mase_close: %d", result);
    handle_ = nullptr;
}

// Starts a run only from the stopped state of the worker: a second Run while running_ is 2 just
// updates the base filter. The settings are read and the encoder is opened on the caller's thread,
// before the worker is signalled.
STDMETHODIMP CAudioEncFilter::Run(REFERENCE_TIME start)
{
    DsAutoLock lock(&lock_);
    // The base filter's state follows every Run; a run in progress (Run after a pause) goes on as it is.
    HRESULT hr = DsFilter::Run(start);
    if (FAILED(hr) || running_ == 2)
        return hr;
    running_ = 2;
    if (!input_.IsConnected()) {
        input_.EndOfStream();
        return hr;
    }
    // A run the worker ended itself (the encoder failed) stays ended until Stop closes the encoder.
    if (!thread_ || started_)
        return hr;
    if (!SetUpEncoder()) {
        // Without an encoder nothing will come of this run: the stream downstream ends at once, so the
        // multiplexer does not wait for sound that will never arrive.
        DsTrace("AudioEnc: Run: the encoder library refused to start; the output ends");
        output_.DeliverEndOfStream();
        return hr;
    }
    {
        // Under the list lock the drift counter is restarted before encoding_ lets copies in, so
        // no copy is counted against the previous run's figures.
        DsAutoLock list(&listLock_);
        drift_.Start(frequency_ * AUDIOENC_BYTES_PER_SAMPLE, frameBytes_);
        encoding_ = 1;
    }
    // Clears a signal left over from an earlier run. A copy queued just before this is not missed,
    // because the worker looks at the queue before it waits on data_.
    data_.Reset();
    // Set before the worker is signalled: it tests alive_ right after its wait and ends the thread
    // when it finds 0.
    alive_ = 1;
    started_ = true;
    // The lambda clears a stopped_ signal left from before, so that Stop waits for the end of this
    // run. It is called only when a new run is really asked for.
    if (start_.Start([this] { stopped_.Reset(); }))
        DsTrace("AudioEnc: Run: a run is asked for");
    return hr;
}

// A pause leaves running_ alone, so after a Run the worker goes on encoding what is queued. Before
// the first Run running_ is 0 and Account lets copies go.
STDMETHODIMP CAudioEncFilter::Pause()
{
    DsAutoLock lock(&lock_);
    HRESULT hr = DsFilter::Pause();
    if (SUCCEEDED(hr) && !input_.IsConnected())
        input_.EndOfStream();
    return hr;
}

STDMETHODIMP CAudioEncFilter::Stop()
{
    {
        DsAutoLock lock(&lock_);
        DsTrace("AudioEnc: Stop (state %d, running %ld)", (int)state_, running_);
        if (state_ == State_Stopped)
            return S_OK;
        state_ = State_Stopped;
        running_ = 0;
    }
    // Not under the filter lock: the worker takes it when the encoder fails while it finishes.
    if (thread_ && started_) {
        // Wakes a worker waiting for input so that it sees running_ at 0. EndRun then sets
        // stopped_, after which the worker no longer uses the handle and the encoder can be
        // closed. A run that failed has already been through EndRun.
        data_.Set();
        stopped_.Wait();
        started_ = false;
        CloseEncoder();
    }
    {
        DsAutoLock list(&listLock_);
        encoding_ = 0;
    }
    DsAutoLock lock(&lock_);
    return InactivateConnectedPins({&output_, &input_});
}

// With buffers of 204,800 bytes, a sample of 500,000 bytes becomes copies of 204,800, 204,800 and
// 90,400. The loop runs at least once, so an empty sample gives one empty copy. Account takes over
// the reference to each copy.
void CAudioEncFilter::CopyInput(IMediaSample* sample)
{
    BYTE* src = nullptr;
    if (FAILED(sample->GetPointer(&src)) || !src)
        return;
    const long length = sample->GetActualDataLength() > 0 ? sample->GetActualDataLength() : 0;
    long offset = 0;
    // A sample larger than one buffer goes on in as many buffers as it fills.
    do {
        IMediaSample* copy = nullptr;
        if (FAILED(inputAllocator_->GetBuffer(&copy, nullptr, nullptr, 0)) || !copy) {
            DsTrace("AudioEnc: no input buffer: %ld bytes dropped", length - offset);
            return;
        }
        BYTE* dst = nullptr;
        copy->GetPointer(&dst);
        long n = length - offset;
        if (n > copy->GetSize())
            n = copy->GetSize();
        if (n > 0)
            memcpy(dst, src + offset, (size_t)n);
        copy->SetActualDataLength(n);
        Account(copy);
        offset += n;
    } while (offset < length);
}

void CAudioEncFilter::Account(IMediaSample* copy)
{
    int64_t now, units;
    REFERENCE_TIME t = 0;
    IReferenceClock* clock = clock_;
    if (clock && SUCCEEDED(clock->GetTime(&t))) {
        // The graph clock counts in units of 100 ns; without a clock the performance counter
        // supplies both the time and its own units.
        now = t;
        units = 10000000;
    } else {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        now = counter.QuadPart;
        units = counterFrequency_.QuadPart;
    }
    DsAutoLock list(&listLock_);
    // Tested under the lock that EndRun holds while it clears encoding_ and empties the queue, so
    // no copy can slip in behind that clearing and stay for the next run.
    if (running_ != 2 || !encoding_) {
        copy->Release();
        return;
    }
    drift_.Account(copy->GetActualDataLength(), now, units);
    // The copy's reference passes to the queue and from there to held_; the worker releases it
    // once its bytes are used up.
    queued_.Add(copy);
    data_.Set();
}

DWORD WINAPI CAudioEncFilter::EncThreadProc(LPVOID self)
{
    return static_cast<CAudioEncFilter*>(self)->EncThread();
}

// Each pass of the outer loop is one run, each pass of the inner loop moves at most one piece of
// input and encodes at most one batch. With frames of 4,608 bytes, a first sample of 17,640 fills
// the one-frame first batch; its other 13,032 bytes stay in held_ and open the next batch.
DWORD CAudioEncFilter::EncThread()
{
    for (;;) {
        if (start_.Wait() != 0 || !alive_)
            break;
        BeginRun();
        while (alive_ && running_ == 2) {
            bool progress = false;
            if (!held_) {
                DsAutoLock list(&listLock_);
                held_ = queued_.Take();
                heldOffset_ = 0;
            }
            if (held_) {
                BYTE* p = nullptr;
                held_->GetPointer(&p);
                const long length = held_->GetActualDataLength();
                long n = length - heldOffset_;
                if (n > batchBytes_ - filled_)
                    n = batchBytes_ - filled_;
                if (n > 0 && p) {
                    memcpy(staging_ + filled_, p + heldOffset_, (size_t)n);
                    filled_ += n;
                    heldOffset_ += n;
                }
                // A sample without a data pointer is dropped too, as it could never be used up and
                // the loop would spin on it.
                if (heldOffset_ >= length || !p) {
                    held_->Release();
                    held_ = nullptr;
                }
                progress = true;
            }
            if (filled_ == batchBytes_) {
                // Leaving the inner loop still leads to EndRun, so a failed run also ends the
                // stream and signals stopped_.
                if (!EncodeBatch())
                    break;
                progress = true;
            }
            // Waits only after a pass that found nothing to do. Account and Stop both set data_
            // after changing what the loop looks at.
            if (!progress)
                data_.Wait();
        }
        EndRun();
    }
    return 0;
}

void CAudioEncFilter::BeginRun()
{
    // The first batch is a single frame, so that output starts early; EncodeBatch raises the size
    // to ten frames afterwards.
    batchBytes_ = frameBytes_;
    filled_ = 0;
    firstOutput_ = true;
    delivered_ = 0;
    DsTrace("AudioEnc: run begins, %ld bytes a frame", frameBytes_);
    output_.DeliverNewSegment(0, kRunSegmentStop, kRunSegmentRate);
}

void CAudioEncFilter::EndRun()
{
    if (held_)
        held_->Release();
    held_ = nullptr;
    {
        // Closing the gate and emptying the queue in one step returns the queued buffers to the
        // input allocator with none added after.
        DsAutoLock list(&listLock_);
        encoding_ = 0;
        queued_.ReleaseAll();
    }
    // PCM still in the staging buffer is not encoded.
    output_.DeliverEndOfStream();
    DsTrace("AudioEnc: run ended after %ld output samples", delivered_);
    // Ended before the filter hears of it, so that a Run right after the Stop asks for a new run.
    start_.RunEnded();
    // Stop may close the encoder from here on, so nothing that uses the handle may follow.
    stopped_.Set();
}

// Only clears the flag; the caller returns false and the worker then leaves its loop. started_
// stays true, which keeps a later Run from starting again until Stop has closed the encoder.
void CAudioEncFilter::Fail(const char* what)
{
    DsTrace("AudioEnc: %s: the run ends", what);
    DsAutoLock lock(&lock_);
    running_ = 0;
}

bool CAudioEncFilter::EncodeFrame(const BYTE* pcm, BYTE* out, long capacity, long* used)
{
    const MaseFrameRecord frame = {2, samplesPerFrame_, reinterpret_cast<const int16_t*>(pcm)};
    // FrameCallback fills these two while mase_encode runs. Clearing them first keeps the previous
    // frame from being copied again when a call yields none, which is no error.
    lastFrame_ = nullptr;
    lastFrameLength_ = 0;
    if (mase_encode(&streamRecord_, &frame, &workRecord_, handle_) != 0)
        return false;
    if (!lastFrame_ || lastFrameLength_ <= 0)
        return true;
    if (lastFrameLength_ > capacity - *used) {
        DsTrace("AudioEnc: a frame of %ld bytes does not fit the output buffer", (long)lastFrameLength_);
        return true;
    }
    // The callback kept only the library's pointer, so the bytes are copied before the next call
    // to the encoder.
    memcpy(out + *used, lastFrame_, (size_t)lastFrameLength_);
    *used += lastFrameLength_;
    return true;
}

// Called when the staging buffer holds exactly one batch. It settles at most one drop and one
// insertion, so a larger drift correction spreads over several batches.
bool CAudioEncFilter::EncodeBatch()
{
    IMediaSample* out = nullptr;
    if (FAILED(outputAllocator_->GetBuffer(&out, nullptr, nullptr, 0)) || !out) {
        Fail("no output buffer");
        return false;
    }
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    const long capacity = out->GetSize();
    long used = 0;
    long frames = firstOutput_ ? 1 : kBatchFrames;
    {
        DsAutoLock list(&listLock_);
        // A drop and an insertion that are both due cancel out.
        if (drift_.TakeDrop() && !drift_.TakeInsert())
            frames--;
    }
    // With a drop due, frames is 9 for a full batch: the tenth frame stays unencoded and is
    // discarded when filled_ returns to 0.
    for (long i = 0; i < frames; i++) {
        if (!EncodeFrame(staging_ + i * frameBytes_, dst, capacity, &used)) {
            out->Release();
            Fail("mase_encode failed");
            return false;
        }
    }
    bool insert;
    {
        DsAutoLock list(&listLock_);
        insert = drift_.TakeInsert();
    }
    // An insertion adds one frame of silence behind the batch, so a full batch then takes eleven
    // calls to the encoder.
    if (insert && !EncodeFrame(kSilence, dst, capacity, &used)) {
        out->Release();
        Fail("mase_encode failed");
        return false;
    }
    out->SetActualDataLength(used);
    // The sample goes out without time stamps.
    out->SetTime(nullptr, nullptr);
    output_.Deliver(out);
    out->Release();
    delivered_++;
    firstOutput_ = false;
    batchBytes_ = kBatchFrames * frameBytes_;
    filled_ = 0;
    return true;
}

int MASEAPI CAudioEncFilter::FrameCallback(const uint8_t* frame, int32_t* length, void* context)
{
    CAudioEncFilter* self = static_cast<CAudioEncFilter*>(context);
    if (self) {
        self->lastFrame_ = frame;
        // A null length counts as 0, which EncodeFrame treats as no frame.
        self->lastFrameLength_ = length ? *length : 0;
    }
    return 0;
}

STDMETHODIMP CAudioEncFilter::SetBitrate(long kbps)
{
    // SetUpEncoder fills bitrate_ afresh from the stored settings when it prepares a run; the
    // frequency is treated the same way.
    return SetSettingNumber("AudioEnc", "Bitrate", &bitrate_, kbps);
}

STDMETHODIMP CAudioEncFilter::GetBitrate(long* kbps)
{
    return GetSettingNumber(&bitrate_, kbps);
}

STDMETHODIMP CAudioEncFilter::SetSampleFreq(long hz)
{
    return SetSettingNumber("AudioEnc", "SampleFreq", &frequency_, hz);
}

STDMETHODIMP CAudioEncFilter::GetSampleFreq(long* hz)
{
    return GetSettingNumber(&frequency_, hz);
}

// A filter whose constructor failed is still returned, with the failure in *hr, so the caller has
// to look at both.
DsUnknown* CreateAudioEnc(IUnknown* outer, HRESULT* hr)
{
    CAudioEncFilter* filter = new (std::nothrow) CAudioEncFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}
