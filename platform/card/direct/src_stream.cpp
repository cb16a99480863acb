#include "card/cardtrace.h"
#include "device.h"

CardStream::CardStream(CardDevice* device, LONG pin, STREAM_KIND kind, const VIDEO_FORMAT& video,
                       const AUDIO_FORMAT& audio)
    : refs_(1), device_(device), card_(device->Card()), pin_(pin), kind_(kind), video_(video), audio_(audio),
      cancelCount_(0), state_(KSSTATE_STOP), runStart_(0), firstOfRun_(0), next_(0), discontinuity_(true)
{
    device_->AddRef();
    card_->AddRef();
    InitializeCriticalSection(&lock_);
    wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CardStream::~CardStream()
{
    if (wake_)
        CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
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
    if (n == 0)
        delete this;
    return (ULONG)n;
}

DWORD CardStream::SampleBytes() const
{
    return kind_ == STREAM_VIDEO ? video_.imageSize : kind_ == STREAM_AUDIO ? (DWORD)AudioBlockBytes : 0;
}

LONGLONG CardStream::SampleTime(LONGLONG n) const
{
    if (kind_ == STREAM_VIDEO)
        return n * video_.interval;
    if (kind_ == STREAM_AUDIO)
        return n * AudioBlockBytes * 10000000 / audio_.avgBytes;
    return 0;
}

LONGLONG CardStream::Due(LONGLONG n) const
{
    // A frame is there when it begins; a block of sound when its last sample has been recorded.
    LONGLONG end = kind_ == STREAM_VIDEO ? SampleTime(n) : SampleTime(n + 1);
    return runStart_ + end - SampleTime(firstOfRun_);
}

LONGLONG CardStream::NewestDue(LONGLONG now) const
{
    LONGLONG streamTime = now - runStart_ + SampleTime(firstOfRun_);
    if (streamTime < 0)
        return -1;
    if (kind_ == STREAM_VIDEO)
        return streamTime / video_.interval;
    return streamTime * audio_.avgBytes / ((LONGLONG)AudioBlockBytes * 10000000) - 1;
}

HRESULT CardStream::SetState(KSSTATE state)
{
    if (state < KSSTATE_STOP || state > KSSTATE_RUN)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    if (state == KSSTATE_RUN && state_ != KSSTATE_RUN) {
        runStart_ = card_->Clock().Now();
        firstOfRun_ = next_;
    }
    if (state == KSSTATE_STOP) {
        next_ = 0;
        discontinuity_ = true;
    }
    KSSTATE old = state_;
    state_ = state;
    SetEvent(wake_);
    LeaveCriticalSection(&lock_);
    CardTrace("stream of pin %ld: state %d -> %d", (long)pin_, (int)old, (int)state);
    return S_OK;
}

void CardStream::Cancel()
{
    EnterCriticalSection(&lock_);
    cancelCount_++;
    SetEvent(wake_);
    LeaveCriticalSection(&lock_);
}

HRESULT CardStream::Write(const QL_SAMPLE* sample)
{
    if (kind_ == STREAM_NODATA)
        return sample ? S_OK : E_POINTER;
    return E_NOTIMPL; // the capture streams only give data
}

HRESULT CardStream::Read(QL_SAMPLE* sample, DWORD timeoutMs)
{
    if (kind_ == STREAM_NODATA)
        return E_NOTIMPL;
    if (!sample || !sample->data)
        return E_POINTER;
    DWORD bytes = SampleBytes();
    if (sample->size < 0 || (DWORD)sample->size < bytes)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    DWORD started = GetTickCount();
    EnterCriticalSection(&lock_);
    LONG cancelAtEntry = cancelCount_;
    LeaveCriticalSection(&lock_);
    LONGLONG n = 0;
    DWORD dropped = 0;
    DWORD flags = 0;
    for (;;) {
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
        if (state_ != KSSTATE_RUN || cancelCount_ != cancelAtEntry || Due(next_) != due) {
            LeaveCriticalSection(&lock_);
            continue;
        }
        LONGLONG newest = NewestDue(card_->Clock().Now());
        LONGLONG backlog = kind_ == STREAM_VIDEO ? VideoBacklog : AudioBacklog;
        if (newest - next_ > backlog) {
            dropped = (DWORD)(newest - backlog - next_);
            next_ = newest - backlog;
            discontinuity_ = true;
        }
        n = next_++;
        if (discontinuity_)
            flags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
        discontinuity_ = false;
        LeaveCriticalSection(&lock_);
        break;
    }
    flags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    if (kind_ == STREAM_VIDEO) {
        flags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT; // every uncompressed frame stands alone
        picture_.Frame(card_->VideoSignal(), n, video_, sample->data);
        card_->CountVideo(1, dropped);
    } else {
        SoundFill(card_->AudioSignal(), audio_, n * (AudioBlockBytes / audio_.blockAlign), sample->data,
                  bytes);
        card_->CountAudio(1, dropped);
    }
    sample->used = (LONG)bytes;
    sample->start = SampleTime(n);
    sample->stop = SampleTime(n + 1);
    sample->flags = flags;
    return S_OK;
}
