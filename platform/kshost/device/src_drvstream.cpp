// The driver device's streams: the proxy's side of a pin instance. State changes go to the driver as state
// requests, the stream's master clock is the card's clock from the moment the first stream of the device
// runs, and samples move as read or write requests whose stream headers and buffers stay the stream's until
// the driver completes them.
#include "drvdevice.h"

#include "card/cardtrace.h"

#include <ksmedia.h>
#include <string.h>

namespace
{

// These are NTSTATUS values kept as signed longs, so they compare directly with what KsClassWait
// and the completions return. WaitSlot also uses both as its own results for a wait that ran out
// or was cancelled.
const long kStatusTimeout = 0x102;
const long kStatusCancelled = (long)0xC0000120;

// Picks the buffer size for a format: the fixed SampleSize if it is set, else the image size from
// the video header behind the KSDATAFORMAT. The vector must hold at least a KSDATAFORMAT, as that
// part is read before a length check. A result of 0 means the size is unknown, and Read and Write
// then go by the caller's sample.
unsigned long SampleSizeOf(const std::vector<BYTE>& format)
{
    const KSDATAFORMAT* f = (const KSDATAFORMAT*)format.data();
    if (f->SampleSize)
        return f->SampleSize;
    if (IsEqualGUID(f->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO) &&
        format.size() >= sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER))
        return ((const KS_VIDEOINFOHEADER*)(format.data() + sizeof(KSDATAFORMAT)))->bmiHeader.biSizeImage;
    if (IsEqualGUID(f->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO2) &&
        format.size() >= sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER2))
        return ((const KS_VIDEOINFOHEADER2*)(format.data() + sizeof(KSDATAFORMAT)))->bmiHeader.biSizeImage;
    return 0;
}

} // namespace

KsDriverStream::KsDriverStream(KsDriverDevice* device, LONG pin, KsClassStream* stream, bool output,
                               const std::vector<BYTE>& format)
    : refs_(1), device_(device), pin_(pin), stream_(stream), output_(output)
{
    device_->AddRef();
    InitializeCriticalSection(&lock_);
    KsClassStreamOptions options = {};
    KsClassGetStreamOptions(stream_, &options);
    // The driver asks for room behind the standard header. Each slot's header is allocated at this
    // full length, and Submit reports the same length in Size and dataSize.
    headerSize_ = sizeof(KSSTREAM_HEADER) + options.mediaSpecificSize;
    sampleSize_ = SampleSizeOf(format);
}

// The order matters. Requests point into the slots and belong to the stream, so they end before
// the stream closes, and the blocks are freed only after that. The device reference goes last
// because StreamClosed still needs the device.
KsDriverStream::~KsDriverStream()
{
    if (state_ != KSSTATE_STOP)
        SetState(KSSTATE_STOP);
    Drain();
    KsClassCloseStream(stream_);
    FreeSlots();
    DeleteCriticalSection(&lock_);
    device_->StreamClosed(pin_);
    device_->Release();
}

ULONG KsDriverStream::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG KsDriverStream::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

HRESULT KsDriverStream::SetState(KSSTATE state)
{
    KsClassDevice* device = device_->Class();
    // Runs only on the way out of STOP, ahead of the state request, so the driver knows its master
    // clock before it leaves the stop. A move from PAUSE to RUN does not send it again.
    if (state_ == KSSTATE_STOP && state != KSSTATE_STOP) {
        // The card's clock is the stream's master clock.
        KsClassCommand clock = {};
        clock.command = KS_SRB_INDICATE_MASTER_CLOCK;
        clock.clock = device_->MasterClock();
        KsClassSend(device, stream_, &clock, nullptr);
    }
    if (state == KSSTATE_RUN && state_ != KSSTATE_RUN)
        device_->StreamRuns(true);
    else if (state != KSSTATE_RUN && state_ == KSSTATE_RUN)
        device_->StreamRuns(false);
    // Must come before lock_ is taken below. Read holds lock_ while it waits and looks at cancel_
    // about every 20 ms; without the flag the stop would block until that read timed out, or
    // forever with INFINITE.
    if (state == KSSTATE_STOP)
        InterlockedExchange(&cancel_, 1); // a read waiting for a sample ends
    KsClassCommand command = {};
    command.command = KS_SRB_SET_STREAM_STATE;
    command.value = (unsigned long)state;
    long status = KsClassSend(device, stream_, &command, nullptr);
    KSSTATE was = state_;
    // A stop counts even if the driver refuses it, since the requests are drained regardless. Any
    // other refused state leaves state_ as it was.
    if (status == 0 || state == KSSTATE_STOP)
        state_ = state;
    if (state == KSSTATE_STOP) {
        // The driver gives back what it held at the stop; the samples' requests end here.
        EnterCriticalSection(&lock_);
        // Done under lock_, as Read and Write change the slots and next_ under the same lock.
        Drain();
        LeaveCriticalSection(&lock_);
        InterlockedExchange(&cancel_, 0);
    } else if (was == KSSTATE_STOP) {
        // Leaving STOP clears an earlier Cancel. Moves between the other states keep it, so a
        // cancelled stream goes on answering S_FALSE to reads until it passes through STOP.
        InterlockedExchange(&cancel_, 0);
    }
    if (status != 0)
        CardTrace("driver device: stream %ld state %d refused (0x%08lx)", (long)pin_, (int)state,
                  (unsigned long)status);
    return KsStatusToHresult(status);
}

// Builds the stream header in the slot and hands it over as one request. Header and block must
// stay untouched until that request completes, because the driver works on them in place. On
// failure slot.request is null, which marks the slot as free.
bool KsDriverStream::Submit(Slot& slot, int command, unsigned long used, const QL_SAMPLE* sample)
{
    memset(slot.header.data(), 0, slot.header.size());
    KSSTREAM_HEADER* header = (KSSTREAM_HEADER*)slot.header.data();
    header->Size = headerSize_;
    header->FrameExtent = slot.size;
    header->DataUsed = used;
    header->Data = slot.block;
    // The frame info is filled in only if the driver's extra header space can hold it.
    if (headerSize_ >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO))
        ((KS_FRAME_INFO*)(header + 1))->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    if (sample) {
        header->OptionsFlags = sample->flags;
        // Both times zero means an untimed sample, so no valid flags are set. With start 0 and
        // stop 333667 the sample is timed: Time 0, Duration 333667. The 1/1 ratio leaves the time
        // unscaled.
        if (sample->start || sample->stop) {
            header->PresentationTime.Time = sample->start;
            header->PresentationTime.Numerator = 1;
            header->PresentationTime.Denominator = 1;
            header->Duration = sample->stop - sample->start;
            header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
        }
    }
    KsClassCommand c = {};
    c.command = command;
    c.data = header;
    c.dataSize = headerSize_;
    c.count = 1;
    slot.request = nullptr;
    long status = KsClassSubmit(device_->Class(), stream_, &c, &slot.request);
    if (status != 0 || !slot.request) {
        if (slot.request)
            KsClassRelease(slot.request);
        slot.request = nullptr;
        return false;
    }
    return true;
}

// Waits in slices of at most 20 ms so that a cancel is noticed soon. With a timeout of 50 the
// slices are about 20, 20 and 10; with 0 it polls once. On a timeout or a cancel the request stays
// in the slot, still owned by the stream.
long KsDriverStream::WaitSlot(Slot& slot, DWORD timeoutMs, bool cancellable)
{
    DWORD started = GetTickCount();
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
        DWORD passed = GetTickCount() - started;
        DWORD slice = timeoutMs == INFINITE ? 20 : (passed >= timeoutMs ? 0 : timeoutMs - passed);
        if (slice > 20)
            slice = 20;
        long status = KsClassWait(slot.request, slice);
        KsClassCompletion completion = {};
        // The completion is looked at before the timeout and the cancel flag, so a request that
        // finished in the last slice is not lost.
        if (KsClassGetCompletion(slot.request, &completion))
            return completion.status;
        if (status != kStatusTimeout)
            return status;
        if (cancellable && cancel_)
            return kStatusCancelled;
        if (timeoutMs != INFINITE && GetTickCount() - started >= timeoutMs)
            return kStatusTimeout;
    }
}

// Gives each pending request 50 ms to finish by itself, then cancels it and waits again. Blocks
// are kept for the next run; resetting queued_ makes the next Read queue all slots afresh.
void KsDriverStream::Drain()
{
    for (Slot& slot : slots_) {
        if (!slot.request)
            continue;
        if (KsClassWait(slot.request, 50) == kStatusTimeout)
            KsClassCancel(slot.request);
        KsClassWait(slot.request, 5000);
        KsClassRelease(slot.request);
        slot.request = nullptr;
    }
    queued_ = false;
    next_ = 0;
}

void KsDriverStream::FreeSlots()
{
    for (Slot& slot : slots_) {
        if (slot.block)
            VirtualFree(slot.block, 0, MEM_RELEASE);
        slot.block = nullptr;
        slot.size = 0;
    }
}

// Keeps all slots queued as reads and takes them in ring order, so samples come out in the order
// they were submitted. S_FALSE means stopped or cancelled, not an error.
HRESULT KsDriverStream::Read(QL_SAMPLE* sample, DWORD timeoutMs)
{
    if (!sample || !sample->data)
        return E_POINTER;
    if (!output_)
        return E_NOTIMPL;
    EnterCriticalSection(&lock_);
    if (state_ == KSSTATE_STOP || cancel_) {
        LeaveCriticalSection(&lock_);
        return S_FALSE;
    }
    if (!queued_) {
        // Takes the larger of the format's size and the caller's buffer: 230400 against 1000 gives
        // 230400. Blocks grow only here, while no request is queued.
        unsigned long size = sampleSize_ > (unsigned long)sample->size ? sampleSize_ : (unsigned long)sample->size;
        for (Slot& slot : slots_) {
            if (slot.size < size) {
                if (slot.block)
                    VirtualFree(slot.block, 0, MEM_RELEASE);
                slot.block = (BYTE*)VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
                slot.size = slot.block ? size : 0;
            }
            slot.header.assign(headerSize_, 0);
            if (!slot.block || !Submit(slot, KS_SRB_READ_DATA, 0, nullptr)) {
                LeaveCriticalSection(&lock_);
                Drain();
                return E_OUTOFMEMORY;
            }
        }
        queued_ = true;
        next_ = 0;
    }
    Slot& slot = slots_[next_];
    long status = WaitSlot(slot, timeoutMs, true);
    // The request stays queued and next_ does not move, so the next Read waits for the same
    // sample.
    if (status == kStatusTimeout) {
        LeaveCriticalSection(&lock_);
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    if (status == kStatusCancelled && cancel_) {
        LeaveCriticalSection(&lock_);
        return S_FALSE;
    }
    KsClassRelease(slot.request);
    slot.request = nullptr;
    HRESULT hr = S_OK;
    const KSSTREAM_HEADER* header = (const KSSTREAM_HEADER*)slot.header.data();
    if (status == kStatusCancelled) {
        hr = S_FALSE;
    } else if (status != 0) {
        hr = KsStatusToHresult(status);
    } else if (header->DataUsed > (ULONG)sample->size) {
        hr = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    } else {
        memcpy(sample->data, slot.block, header->DataUsed);
        sample->used = (LONG)header->DataUsed;
        sample->flags = header->OptionsFlags;
        sample->start = sample->stop = 0;
        if (header->OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) {
            sample->start = header->PresentationTime.Time;
            sample->stop = sample->start;
            if (header->OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID)
                sample->stop += header->Duration;
        }
    }
    // The buffer goes back to the driver behind the others.
    if (status != kStatusCancelled && state_ != KSSTATE_STOP)
        Submit(slot, KS_SRB_READ_DATA, 0, nullptr);
    next_ = (next_ + 1) % kQueued;
    LeaveCriticalSection(&lock_);
    return hr;
}

// Copies the sample into the next slot, so the caller's buffer is free on return. It blocks only
// if that slot's previous write is still pending.
HRESULT KsDriverStream::Write(const QL_SAMPLE* sample)
{
    if (!sample || (!sample->data && sample->used))
        return E_POINTER;
    if (output_)
        return E_NOTIMPL;
    if (sample->used < 0 || sample->used > sample->size)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    Slot& slot = slots_[next_];
    HRESULT earlier = S_OK;
    if (slot.request) {
        // Four writes are with the driver: the oldest must come back first.
        long status = WaitSlot(slot, 5000, false);
        // Nothing of the new sample was taken, so the caller may offer it again.
        if (status == kStatusTimeout) {
            LeaveCriticalSection(&lock_);
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        KsClassRelease(slot.request);
        slot.request = nullptr;
        // An earlier write's failure is returned from this call although the new sample is still
        // sent. A cancelled write is not reported.
        if (status != 0 && status != kStatusCancelled)
            earlier = KsStatusToHresult(status);
    }
    unsigned long size = (unsigned long)sample->used;
    if (size < sampleSize_)
        size = sampleSize_;
    // VirtualAlloc fails for a size of 0, so an empty sample of unknown format size still gets a
    // block.
    if (!size)
        size = 1;
    if (slot.size < size) {
        if (slot.block)
            VirtualFree(slot.block, 0, MEM_RELEASE);
        slot.block = (BYTE*)VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        slot.size = slot.block ? size : 0;
    }
    if (!slot.block) {
        LeaveCriticalSection(&lock_);
        return E_OUTOFMEMORY;
    }
    if (sample->used)
        memcpy(slot.block, sample->data, sample->used);
    slot.header.assign(headerSize_, 0);
    unsigned long extent = slot.size;
    // Submit takes FrameExtent from slot.size, so the size is lowered for the call and then
    // restored. With a 4096-byte block and 1000 bytes used, the driver sees 1000; an empty sample
    // shows the full 4096.
    slot.size = (unsigned long)sample->used ? (unsigned long)sample->used : extent;
    bool sent = Submit(slot, KS_SRB_WRITE_DATA, (unsigned long)sample->used, sample);
    slot.size = extent;
    next_ = (next_ + 1) % kQueued;
    queued_ = true;
    LeaveCriticalSection(&lock_);
    if (!sent)
        return E_FAIL;
    return earlier;
}

// Takes no lock, because the Read it should wake is holding lock_.
void KsDriverStream::Cancel()
{
    InterlockedExchange(&cancel_, 1);
}
