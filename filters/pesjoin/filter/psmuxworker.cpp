/*
 * Runs the worker thread that joins queued video and audio samples into a program stream. The
 * input pins fill two lists through QueueSample; MuxThread waits for a start and for the first
 * samples, and RunLoop picks the multiplexing loop by looking at the first video sample. That loop
 * reaches the filter only through the Op functions in a MUXCONTEXT, which hand it input, empty
 * buffers, clock time and delivery. Input and finished packs can also be copied to files, guarded
 * by filesLock_ because pins and worker both write. At the end of a run, held packs are written
 * before the files close, and the lists are emptied before the stop is reported.
 */
#include "psmuxfilter.h"

#include "filtercommon/workeroutput.h"
#include "pesjoin/muxloops.h"

#include <string.h>

namespace
{

// How a run ends before a loop has started.
const DWORD kStatusNotASequence = 0x80000000; // the first video sample is no sequence header
const DWORD kStatusNoSample = 0x40000000;     // no video sample came

// The MPEG video start code of a sequence header. MPEG-1 and MPEG-2 video share it, so it is
// checked before the two are told apart.
const BYTE kSequenceHeaderCode[4] = {0x00, 0x00, 0x01, 0xB3};

} // namespace

void CPsMuxFilter::QueueSample(CPsMuxInputPin::Stream stream, IMediaSample* sample)
{
    // The caller may release its sample as soon as Receive returns; this reference keeps it alive
    // in the list and is passed on with the PACKDESC until OpRelease.
    sample->AddRef();
    bool video = stream == CPsMuxInputPin::VideoStream;
    (video ? videoList_ : audioList_).Add(sample);
    (video ? videoData_ : audioData_).Set();
    if (video ? settings_.writeVid : settings_.writeAud) {
        BYTE* data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data)))
            AppendToFile(video ? VideoDump : AudioDump, data, sample->GetActualDataLength());
    }
    // Wakes a running loop in OpWaitData, whichever stream the sample belongs to. The separate
    // video and audio events above serve the waits before a loop starts.
    arrived_.Set();
}

void CPsMuxFilter::OpenFiles()
{
    DsAutoLock lock(&filesLock_);
    struct {
        FileKind kind;
        long write;
        const char* name;
    } const wanted[] = {
        {PsFile, settings_.writePS, settings_.psFileName},
        {VideoDump, settings_.writeVid, settings_.vidFileName},
        {AudioDump, settings_.writeAud, settings_.audFileName},
    };
    for (const auto& w : wanted) {
        // A file left open from before is closed first, so opening again does not leak its handle.
        if (files_[w.kind]) {
            fclose(files_[w.kind]);
            files_[w.kind] = nullptr;
        }
        // A file that cannot be opened is simply not written.
        if (w.write && w.name[0])
            files_[w.kind] = fopen(w.name, "wb");
        DsTrace("PsMux: file %d %s%s", (int)w.kind, w.write ? w.name : "(not written)",
                w.write && !files_[w.kind] ? ": cannot be opened" : "");
    }
}

void CPsMuxFilter::CloseFiles()
{
    DsAutoLock lock(&filesLock_);
    for (FILE*& f : files_) {
        if (f)
            fclose(f);
        f = nullptr;
    }
}

void CPsMuxFilter::AppendToFile(FileKind kind, const BYTE* data, long length)
{
    if (length <= 0)
        return;
    // RecordPack calls this with filesLock_ already held, so the lock has to be one that the same
    // thread can enter again.
    DsAutoLock lock(&filesLock_);
    FILE* f = files_[kind];
    if (!f)
        return;
    fwrite(data, 1, (size_t)length, f);
    // Passes each piece on to the system at once instead of leaving it in the C library's buffer.
    fflush(f);
}

// Packs made while the filter is paused are kept in memory, up to kHeldPackBytes in total. The
// first pack recorded outside the pause writes them out before itself, so the file keeps the order
// of delivery.
void CPsMuxFilter::RecordPack(const BYTE* data, long length)
{
    DsAutoLock lock(&filesLock_);
    if (!files_[PsFile] || length <= 0)
        return;
    if (State() == State_Paused) {
        if (held_.size() + (size_t)length <= kHeldPackBytes) {
            held_.insert(held_.end(), data, data + length);
        } else if (!heldFull_) {
            // Only limits the message to one per pause; WriteHeldPacks resets it.
            heldFull_ = true;
            DsTrace("PsMux: paused too long: later packs of the pause are not kept");
        }
        return;
    }
    WriteHeldPacks();
    AppendToFile(PsFile, data, length);
}

void CPsMuxFilter::WriteHeldPacks()
{
    DsAutoLock lock(&filesLock_);
    if (!held_.empty() && files_[PsFile])
        fwrite(held_.data(), 1, held_.size(), files_[PsFile]);
    // Cleared even when no file is open, so that packs of one run cannot turn up in the next.
    held_.clear();
    heldFull_ = false;
}

void CPsMuxFilter::TakeRunClock()
{
    // The clock is read under the filter's lock and given its own reference, so a change of clock_
    // during the run neither frees nor replaces the one in use.
    DsAutoLock lock(&lock_);
    DropRunClock();
    runClock_ = clock_;
    if (runClock_)
        runClock_->AddRef();
}

void CPsMuxFilter::DropRunClock()
{
    if (runClock_)
        runClock_->Release();
    runClock_ = nullptr;
}

// Built once for the thread's life; between runs only TakeRunSettings refreshes it. The running
// member points at the filter's own flag, so a loop sees a stop as it happens. The ring sizes must
// not exceed the arrays they are passed with.
void CPsMuxFilter::BuildContext(MUXCONTEXT* ctx)
{
    memset(ctx, 0, sizeof(*ctx));
    ctx->running = &running_;
    ctx->videoRingSize = 2005;
    ctx->audioRingSize = 100;
    ctx->videoRing = videoRing_;
    ctx->audioRing = audioRing_;
    ctx->GetBuffer = OpGetBuffer;
    ctx->NextVideoSample = OpNextVideoSample;
    ctx->VideoCount = OpVideoCount;
    ctx->NextAudioSample = OpNextAudioSample;
    ctx->AudioCount = OpAudioCount;
    ctx->Release = OpRelease;
    ctx->Deliver = OpDeliver;
    ctx->WaitData = OpWaitData;
    ctx->VideoDropped = OpVideoDropped;
    ctx->AudioDropped = OpAudioDropped;
    ctx->CapturePinFlag = OpCapturePinFlag;
    ctx->ClockTime = OpClockTime;
    ctx->filter = this;
    TakeRunSettings(ctx);
}

void CPsMuxFilter::TakeRunSettings(MUXCONTEXT* ctx)
{
    // An unconnected audio pin counts as disabled too; otherwise MuxThread would wait for a first
    // audio sample that cannot come.
    ctx->audioDisabled = (settings_.audioDisable || !audio_.IsConnected()) ? 1 : 0;
    ctx->videoDtsStart = (DWORD)settings_.dtsStart;
    ctx->audioPtsStart = (DWORD)settings_.audioPtsStart;
}

DWORD WINAPI CPsMuxFilter::MuxThreadProc(LPVOID self)
{
    return static_cast<CPsMuxFilter*>(self)->MuxThread();
}

DWORD CPsMuxFilter::MuxThread()
{
    // A wait that fails, or a thread that is no longer wanted, still sets stopped_, so that nobody
    // waiting for the worker is left hanging.
    if (start_.Wait() != 0 || !alive_) {
        stopped_.Set();
        return 0;
    }
    MUXCONTEXT ctx;
    BuildContext(&ctx);
    while (alive_) {
        TakeRunClock();
        output_.DeliverNewSegment(0, kRunSegmentStop, kRunSegmentRate);
        // The run's files were opened by Run, before the first input sample could arrive.

        // The loops start with a first video sample and, with audio, a first audio sample. Samples that came
        // while the filter was paused are in the lists already.
        while (running_ && videoList_.Count() == 0)
            videoData_.Wait();
        // The condition is tested again after each wake, so an event left over from earlier
        // samples does no harm and a cleared running_ ends the wait.
        while (running_ && !ctx.audioDisabled && audioList_.Count() == 0)
            audioData_.Wait();

        DWORD status = 0;
        if (running_)
            status = RunLoop(&ctx);
        // A stop from a pause: the packs held back while paused are the recording's last ones.
        WriteHeldPacks();
        CloseFiles();
        DsTrace("PsMux: run ended, status 0x%08lx", status);

        // Reached by a stop or by a loop that gave up with a status. Otherwise, with status 0 and
        // runState_ not 0, the outer loop starts again at once and keeps the queued samples.
        if (runState_ == 0 || status != 0) {
            videoList_.ReleaseAll();
            audioList_.ReleaseAll();
            output_.DeliverEndOfStream();
            DropRunClock();
            // Ended before the filter hears of it, so that a Run right after the Stop asks for a new run.
            start_.RunEnded();
            stopped_.Set();
            if (start_.Wait() != 0)
                break;
            // Settings changed since the last start take effect here; the thread keeps its
            // context.
            TakeRunSettings(&ctx);
        }
    }
    stopped_.Set();
    return 0;
}

DWORD CPsMuxFilter::RunLoop(MUXCONTEXT* ctx)
{
    // Only a look: the sample stays in the list, so the chosen loop still receives it as its first
    // one.
    IMediaSample* first = videoList_.Peek();
    if (!first)
        return kStatusNoSample;
    BYTE* p = nullptr;
    long len = first->GetActualDataLength();
    // The length is tested before memcmp, which reads four bytes.
    if (FAILED(first->GetPointer(&p)) || !p || len < 4 || memcmp(p, kSequenceHeaderCode, 4) != 0)
        return kStatusNotASequence;
    if (!IsMpeg2Sequence(p, (int)len))
        return MuxMpeg1Loop(ctx);
    // SVCD-sized pictures go into 2324-byte packs, everything else into 2048-byte ones.
    VIDEOTIMING timing = {};
    // A width of 480 selects profile 0; 720, or a header that cannot be read, selects
    // MUX_PROFILE_2048. MPEG-1 video has already left by its own loop.
    bool svcd = ReadVideoTiming(p, (int)len, &timing) && timing.horizontalSize == 480;
    ctx->profile = svcd ? 0 : MUX_PROFILE_2048;
    return MuxMpeg2Loop(ctx);
}

void CPsMuxFilter::FillFromSample(IMediaSample* sample, PACKDESC* desc)
{
    // A null sample yields an all-zero description, so a null sample member tells the loop that
    // there was nothing to take. Otherwise the description carries the sample's reference.
    memset(desc, 0, sizeof(*desc));
    if (!sample)
        return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    desc->bufferSize = sample->GetSize();
    desc->actualLength = sample->GetActualDataLength();
    desc->data = data;
    desc->sample = sample;
}

int CPsMuxFilter::OpGetBuffer(MUXCONTEXT* ctx, PACKDESC* desc)
{
    IMediaSample* sample = nullptr;
    // May block until downstream frees a buffer, and fails once the allocator is decommitted. The
    // loop then gets 1 and a zeroed description.
    HRESULT hr = Self(ctx)->allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) {
        memset(desc, 0, sizeof(*desc));
        return 1;
    }
    FillFromSample(sample, desc);
    // The buffer is still empty; the loop sets the length it filled before OpDeliver passes it on.
    desc->actualLength = 0;
    return 0;
}

void CPsMuxFilter::OpNextVideoSample(MUXCONTEXT* ctx, PACKDESC* desc)
{
    FillFromSample(Self(ctx)->videoList_.Take(), desc);
}

int CPsMuxFilter::OpVideoCount(MUXCONTEXT* ctx)
{
    return Self(ctx)->videoList_.Count();
}

void CPsMuxFilter::OpNextAudioSample(MUXCONTEXT* ctx, PACKDESC* desc)
{
    FillFromSample(Self(ctx)->audioList_.Take(), desc);
}

int CPsMuxFilter::OpAudioCount(MUXCONTEXT* ctx)
{
    return Self(ctx)->audioList_.Count();
}

void CPsMuxFilter::OpRelease(MUXCONTEXT* ctx, PACKDESC* desc)
{
    if (desc->sample)
        static_cast<IMediaSample*>(desc->sample)->Release();
    // Zeroing drops the pointer, so releasing the same description again does nothing.
    memset(desc, 0, sizeof(*desc));
}

void CPsMuxFilter::OpDeliver(MUXCONTEXT* ctx, PACKDESC* desc)
{
    CPsMuxFilter* self = Self(ctx);
    IMediaSample* sample = static_cast<IMediaSample*>(desc->sample);
    if (sample) {
        sample->SetActualDataLength(desc->actualLength);
        self->output_.Deliver(sample);
        // Recorded before the release below, because desc->data points into the sample's own
        // buffer.
        if (self->settings_.writePS)
            self->RecordPack(desc->data, desc->actualLength);
    }
    OpRelease(ctx, desc);
}

void CPsMuxFilter::OpWaitData(MUXCONTEXT* ctx)
{
    Self(ctx)->arrived_.Wait();
}

int CPsMuxFilter::OpVideoDropped(MUXCONTEXT* ctx)
{
    return Self(ctx)->video_.DroppedFrames();
}

int CPsMuxFilter::OpAudioDropped(MUXCONTEXT* ctx)
{
    return Self(ctx)->audio_.DroppedFrames();
}

int CPsMuxFilter::OpCapturePinFlag(MUXCONTEXT* ctx)
{
    return Self(ctx)->video_.CaptureFlag();
}

int64_t CPsMuxFilter::OpClockTime(MUXCONTEXT* ctx)
{
    CPsMuxFilter* self = Self(ctx);
    REFERENCE_TIME now = 0;
    if (self->runClock_ && SUCCEEDED(self->runClock_->GetTime(&now)))
        return now;
    // Without a graph clock the machine's counter keeps the group timing going.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // The result is in 100 ns units, like REFERENCE_TIME. Whole seconds and remainder are scaled
    // apart, since counter * 10000000 would overflow 64 bits after about 25.6 hours at 10 MHz.
    // With f = 3000000 and a counter of 7500000, 2 whole seconds give 20000000 and the remaining
    // 1500000 counts give 5000000, together 2.5 s. The 1 avoids a division by zero.
    int64_t f = self->counterFrequency_.QuadPart > 0 ? self->counterFrequency_.QuadPart : 1;
    return counter.QuadPart / f * 10000000 + counter.QuadPart % f * 10000000 / f;
}
