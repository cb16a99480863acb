/*
 * Serves one pin of the card as a stream that makes its samples on demand instead of receiving
 * them from hardware. Read turns the card clock into a sample number through NextDue, then has the
 * picture, sound or encoder code fill the caller's buffer for that number. SetState moves the time
 * base, and Cancel and SetState wake waiting readers through one event. State, sample counter and
 * cancel count are shared between threads and guarded by lock_, which is let go before each wait.
 * MPEG capture must pass from stop to acquire before it runs, since that step loads the encoder.
 */
#include "card/cardtrace.h"
#include "device.h"
#include "encload.h"

CardStream::CardStream(CardDevice* device, LONG pin, STREAM_KIND kind, const VIDEO_FORMAT& video,
                       const AUDIO_FORMAT& audio)
    : refs_(1), device_(device), card_(device->Card()), pin_(pin), kind_(kind), video_(video), audio_(audio),
      cancelCount_(0), state_(KSSTATE_STOP), runStart_(0), firstOfRun_(0), next_(0), discontinuity_(true)
{
    device_->AddRef();
    card_->AddRef();
    InitializeCriticalSection(&lock_);
    // Manual reset: the event stays set until a waiting loop clears it under lock_, so a wake-up
    // that comes just before the wait is not lost.
    wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CardStream::~CardStream()
{
    if (wake_)
        CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
    // Told while this stream still holds its device reference, because the Release below may drop
    // the last one.
    device_->StreamClosed(pin_);
    card_->Release();
    device_->Release();
}

ULONG CardStream::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG CardStream::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    // Tests the local result, not refs_: another thread may change the count at once, and after
    // the delete the member is gone.
    if (n == 0)
        delete this;
    return (ULONG)n;
}

DWORD CardStream::SampleBytes() const
{
    switch (kind_) {
    case STREAM_VIDEO:
        return video_.imageSize;
    case STREAM_AUDIO:
        return AudioBlockBytes;
    case STREAM_MPEG:
        return ENCCHIP_TRANSFER_BYTES;
    case STREAM_DECODED:
        return video_.imageSize;
    case STREAM_MPEG_IN:
    case STREAM_SOUND_OUT:
    case STREAM_NODATA:
        break;
    }
    return 0;
}

// Start of sample n in 100 ns units. Sound is computed from the whole byte count each time so that
// rounding does not add up: 1000-byte blocks at 3000 bytes a second put block 3 at 10000000, while
// three rounded steps of 3333333 would give 9999999.
LONGLONG CardStream::SampleTime(LONGLONG n) const
{
    if (kind_ == STREAM_VIDEO || kind_ == STREAM_MPEG)
        return n * video_.interval;
    if (kind_ == STREAM_AUDIO)
        return n * AudioBlockBytes * 10000000 / audio_.avgBytes;
    return 0;
}

// Clock time at which sample n can be handed out. Numbers go on across a pause, so the run's first
// number is subtracted: with an interval of 400000 and a run that begins at frame 5, frame 5 is
// due at runStart_ and frame 6 at runStart_ + 400000.
LONGLONG CardStream::Due(LONGLONG n) const
{
    // A frame is there when it begins; a block of sound when its last sample has been recorded.
    LONGLONG end = kind_ == STREAM_AUDIO ? SampleTime(n + 1) : SampleTime(n);
    return runStart_ + end - SampleTime(firstOfRun_);
}

// The inverse of Due: the highest number already due, or -1 for none. Sound subtracts one because
// a block counts only once it has ended: 2.5 blocks into the stream the newest is block 1.
// Negative times are caught first, as integer division would round them up to 0.
LONGLONG CardStream::NewestDue(LONGLONG now) const
{
    LONGLONG streamTime = now - runStart_ + SampleTime(firstOfRun_);
    if (streamTime < 0)
        return -1;
    if (kind_ == STREAM_VIDEO || kind_ == STREAM_MPEG)
        return streamTime / video_.interval;
    return streamTime * audio_.avgBytes / ((LONGLONG)AudioBlockBytes * 10000000) - 1;
}

HRESULT CardStream::SetState(KSSTATE state)
{
    if (state < KSSTATE_STOP || state > KSSTATE_RUN)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    // Only a real change into run sets a new time base; setting run again leaves the timing alone.
    // next_ is kept over a pause, so the paused time yields no samples and counts as no loss.
    if (state == KSSTATE_RUN && state_ != KSSTATE_RUN) {
        runStart_ = card_->Clock().Now();
        firstOfRun_ = next_;
        runStreamTime_ = streamTime_;
    }
    if (state == KSSTATE_STOP) {
        next_ = 0;
        discontinuity_ = true;
    }
    // Decided from the old state before it is overwritten. Only the step from stop to acquire
    // loads; a jump from stop straight to run does not.
    bool load = kind_ == STREAM_MPEG && state == KSSTATE_ACQUIRE && state_ == KSSTATE_STOP;
    bool unload = kind_ == STREAM_MPEG && state == KSSTATE_STOP && state_ != KSSTATE_STOP;
    KSSTATE old = state_;
    state_ = state;
    SetEvent(wake_);
    LeaveCriticalSection(&lock_);
    CardTrace("stream of pin %ld: state %d -> %d", (long)pin_, (int)old, (int)state);
    // The driver loads the chip each time the capture stream acquires its resources, and stops it at the
    // stop; what the chip held is lost then.
    if (load)
        LoadEncoder();
    if (unload)
        card_->Encoder().Reset();
    PlaybackState(old, state);
    return S_OK;
}

// Counts instead of setting a flag: each waiting read compares with the count it took at entry, so
// all reads under way end, and later ones start unaffected with nothing to reset.
void CardStream::Cancel()
{
    EnterCriticalSection(&lock_);
    cancelCount_++;
    SetEvent(wake_);
    LeaveCriticalSection(&lock_);
}

HRESULT CardStream::Write(const QL_SAMPLE* sample)
{
    if (!sample)
        return E_POINTER;
    if (sample->used < 0 || sample->used > sample->size || (sample->used > 0 && !sample->data))
        return E_INVALIDARG;
    switch (kind_) {
    case STREAM_NODATA:
        return S_OK;
    case STREAM_MPEG_IN:
        return WriteMpeg(sample);
    case STREAM_SOUND_OUT:
        if (sample->used > 0)
            card_->SoundOut().Play(sample->data, (size_t)sample->used);
        return S_OK;
    default:
        return E_NOTIMPL; // the capture streams only give data
    }
}

// Waits for the next sample and claims its number. S_FALSE means cancelled or stopped; a timeout
// gives an error. A paused stream keeps waiting within the same time limit.
HRESULT CardStream::NextDue(DWORD started, DWORD timeoutMs, LONG cancelAtEntry, LONGLONG backlog, LONGLONG* n,
                            DWORD* dropped, DWORD* flags)
{
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        DWORD spent = GetTickCount() - started;
        DWORD left = timeoutMs == INFINITE ? INFINITE : spent >= timeoutMs ? 0 : timeoutMs - spent;
        EnterCriticalSection(&lock_);
        // Cleared under the lock before the checks: a Cancel or a state change after them sets it again.
        ResetEvent(wake_);
        if (cancelCount_ != cancelAtEntry || state_ == KSSTATE_STOP) {
            LeaveCriticalSection(&lock_);
            return S_FALSE;
        }
        if (state_ != KSSTATE_RUN) {
            LeaveCriticalSection(&lock_);
            if (left == 0)
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            WaitForSingleObject(wake_, left);
            continue;
        }
        LONGLONG due = Due(next_);
        LeaveCriticalSection(&lock_);
        DWORD waited = card_->Clock().WaitUntil(due, wake_, left);
        if (waited == WAIT_TIMEOUT) {
            if (left == 0 || (timeoutMs != INFINITE && GetTickCount() - started >= timeoutMs))
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            continue;
        }
        if (waited != WAIT_OBJECT_0)
            continue; // woken: the checks above decide
        EnterCriticalSection(&lock_);
        // The lock was free during the wait. A different due time shows that another reader took
        // this number or that a new run moved the time base, so the wait starts over.
        if (state_ != KSSTATE_RUN || cancelCount_ != cancelAtEntry || Due(next_) != due) {
            LeaveCriticalSection(&lock_);
            continue;
        }
        LONGLONG newest = NewestDue(card_->Clock().Now());
        // A late reader loses the oldest samples. With next_ 4, newest 10 and backlog 3, samples 4
        // to 6 are dropped and 7 is handed out, marked as a discontinuity.
        if (newest - next_ > backlog) {
            *dropped += (DWORD)(newest - backlog - next_);
            next_ = newest - backlog;
            discontinuity_ = true;
        }
        *n = next_++;
        if (discontinuity_)
            *flags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
        discontinuity_ = false;
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
}

// Gives the first listed fault for this pin whose time has passed, measured in milliseconds from
// the latest change into run. A pause therefore starts the count again, and a stream that is not
// running has no fault.
HRESULT CardStream::InjectedFault()
{
    const CARD_SCENARIO& sc = card_->Scenario();
    if (sc.streamFaults.empty())
        return S_OK;
    EnterCriticalSection(&lock_);
    bool running = state_ == KSSTATE_RUN;
    LONGLONG ranMs = running ? (card_->Clock().Now() - runStart_) / 10000 : 0;
    LeaveCriticalSection(&lock_);
    if (!running)
        return S_OK;
    for (const CARD_STREAM_FAULT& f : sc.streamFaults)
        if (f.pin == pin_ && ranMs >= (LONGLONG)f.afterMs)
            return f.result;
    return S_OK;
}

HRESULT CardStream::Read(QL_SAMPLE* sample, DWORD timeoutMs)
{
    if (kind_ == STREAM_NODATA)
        return E_NOTIMPL;
    if (!sample || !sample->data)
        return E_POINTER;
    HRESULT fault = InjectedFault();
    if (FAILED(fault))
        return fault;
    if (kind_ == STREAM_MPEG)
        return ReadMpeg(sample, timeoutMs);
    if (kind_ == STREAM_DECODED)
        return ReadDecoded(sample, timeoutMs);
    if (kind_ == STREAM_MPEG_IN || kind_ == STREAM_SOUND_OUT)
        return E_NOTIMPL; // input streams take data
    DWORD bytes = SampleBytes();
    if (sample->size < 0 || (DWORD)sample->size < bytes)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    DWORD started = GetTickCount();
    EnterCriticalSection(&lock_);
    // Taken before any waiting, so that a Cancel from here on ends this read.
    LONG cancelAtEntry = cancelCount_;
    LeaveCriticalSection(&lock_);
    LONGLONG n = 0;
    DWORD dropped = 0;
    DWORD flags = 0;
    HRESULT hr = NextDue(started, timeoutMs, cancelAtEntry, kind_ == STREAM_VIDEO ? VideoBacklog : AudioBacklog,
                         &n, &dropped, &flags);
    // Also passes on S_FALSE, which is a success code but comes without a sample; the caller's
    // sample is left untouched.
    if (hr != S_OK)
        return hr;
    flags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    if (kind_ == STREAM_VIDEO) {
        flags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT; // every uncompressed frame stands alone
        picture_.Frame(card_->VideoSignal(), n, video_, sample->data);
        card_->CountVideo(1, dropped);
    } else {
        // The block number becomes a position in sample frames, so the sound continues from one
        // block to the next, and a dropped block skips its stretch of the signal.
        SoundFill(card_->AudioSignal(), audio_, n * (AudioBlockBytes / audio_.blockAlign), sample->data,
                  bytes);
        card_->CountAudio(1, dropped);
    }
    sample->used = (LONG)bytes;
    sample->start = SampleTime(n);
    // Taken from the next number and not from a fixed length, so that it equals the next sample's
    // start exactly.
    sample->stop = SampleTime(n + 1);
    sample->flags = flags;
    return S_OK;
}

// Waits for the run state without claiming a sample. ReadMpeg needs it because a full block may
// already lie in the chip, and its loop with the checks of NextDue would then be skipped.
HRESULT CardStream::WaitRunning(DWORD started, DWORD timeoutMs, LONG cancelAtEntry)
{
    for (;;) {
        DWORD spent = GetTickCount() - started;
        DWORD left = timeoutMs == INFINITE ? INFINITE : spent >= timeoutMs ? 0 : timeoutMs - spent;
        EnterCriticalSection(&lock_);
        ResetEvent(wake_);
        KSSTATE state = state_;
        bool cancelled = cancelCount_ != cancelAtEntry;
        LeaveCriticalSection(&lock_);
        if (cancelled || state == KSSTATE_STOP)
            return S_FALSE;
        if (state == KSSTATE_RUN)
            return S_OK;
        if (left == 0)
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        WaitForSingleObject(wake_, left);
    }
}

void CardStream::LoadEncoder()
{
    ENC_LOADED loaded;
    EncWordsLoad(&loaded);
    EncoderChip& chip = card_->Encoder();
    chip.Configure(loaded.header.data(), loaded.header.size(), loaded.param.data(), loaded.param.size());
    MpvEncoderConfig c = chip.Config();
    // Room for one 4:2:0 picture: full-size luma and two quarter-size chroma planes. 720x576 takes
    // 414720 + 2 * 103680 = 622080 bytes.
    planes_.assign((size_t)c.width * c.height * 3 / 2, 0);
}

// The encoder chip codes one picture per frame period of the input as it comes due, and the stream hands
// its bytes out in the driver's transfer blocks, whole and in order, without times (the chip's blocks carry
// none). A block waits for as many pictures as it takes to fill it; nothing comes while the stream is not
// running.
HRESULT CardStream::ReadMpeg(QL_SAMPLE* sample, DWORD timeoutMs)
{
    if (sample->size < ENCCHIP_TRANSFER_BYTES)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    EncoderChip& chip = card_->Encoder();
    // One start time serves both waits, so the timeout covers the whole block and not each
    // picture.
    DWORD started = GetTickCount();
    EnterCriticalSection(&lock_);
    LONG cancelAtEntry = cancelCount_;
    LeaveCriticalSection(&lock_);
    HRESULT hr = WaitRunning(started, timeoutMs, cancelAtEntry);
    if (hr != S_OK)
        return hr;
    if (!chip.IsConfigured())
        return E_FAIL; // even the chip's own words would not load
    MpvEncoderConfig c = chip.Config();
    const int cw = c.width / 2, ch = c.height / 2;
    BYTE* y = planes_.data();
    BYTE* cb = y + (size_t)c.width * c.height;
    BYTE* cr = cb + (size_t)cw * ch;
    // Leaving on a timeout or cancel takes nothing out of the chip; the pictures fed so far count
    // towards the block of the next read.
    while (chip.BytesReady() < ENCCHIP_TRANSFER_BYTES) {
        LONGLONG n = 0;
        DWORD dropped = 0, flags = 0;
        HRESULT hr = NextDue(started, timeoutMs, cancelAtEntry, MpegBacklog, &n, &dropped, &flags);
        if (hr != S_OK)
            return hr;
        if (dropped)
            chip.CountSkipped(dropped);
        picture_.FrameYuv420(card_->VideoSignal(), n, c.width, c.height, y, cb, cr, c.width, cw);
        if (!chip.FeedPicture(y, cb, cr, c.width, cw))
            return E_FAIL;
    }
    chip.TakeBytes(sample->data, ENCCHIP_TRANSFER_BYTES);
    sample->used = ENCCHIP_TRANSFER_BYTES;
    sample->start = sample->stop = 0;
    sample->flags = 0;
    return S_OK;
}
