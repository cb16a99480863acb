#include "psplitfilter.h"

#include "filtercommon/workeroutput.h"
#include "pesdemux/demuxloops.h"

#include <string.h>

namespace
{

// How a run ends before a loop has run.
const DWORD kRunNotAStream = 0x80000000;  // the stream begins with neither a pack nor a sequence header
const DWORD kRunNoSample = 0x40000000;    // nothing came, or there is nothing to read
const DWORD kRunNoReadBuffer = 0x60000000; // pull mode: no buffer to read the source into

const int kFirstReadBytes = 2324;

} // namespace

void CPsSplitFilter::QueueSample(IMediaSample* sample)
{
    sample->AddRef();
    inputList_.Add(sample);
    data_.Set();
}

void CPsSplitFilter::BuildContext(DEMUXCONTEXT* ctx)
{
    memset(ctx, 0, sizeof(*ctx));
    ctx->running = &running_;
    ctx->GetOutputBuffer = OpGetOutputBuffer;
    ctx->NextUnit = OpNextUnit;
    ctx->UnitsAvailable = OpUnitsAvailable;
    ctx->ReleaseUnit = OpReleaseUnit;
    ctx->DeliverOutput = OpDeliverOutput;
    ctx->WaitData = OpWaitData;
    ctx->filter = this;
    TakeRunSettings(ctx);
}

void CPsSplitFilter::TakeRunSettings(DEMUXCONTEXT* ctx)
{
    ctx->videoStartDelay = (int32_t)settings_.videoStartDelay;
    ctx->audioStartDelay = (int32_t)settings_.audioStartDelay;
}

DWORD WINAPI CPsSplitFilter::SplitThreadProc(LPVOID self)
{
    return static_cast<CPsSplitFilter*>(self)->SplitThread();
}

DWORD CPsSplitFilter::SplitThread()
{
    if (start_.Wait() != 0 || !alive_) {
        stopped_.Set();
        return 0;
    }
    DEMUXCONTEXT ctx;
    BuildContext(&ctx);
    while (alive_) {
        DWORD result = RunOnce(&ctx);
        DsTrace("PsSplit: run ended, result 0x%08lx", result);
        if (runState_ == 0 || result != 0) {
            inputList_.ReleaseAll();
            EndOutputs();
            ReleaseReadSample();
            // Ended before the filter hears of it, so that a run asked for right after the Stop is kept.
            start_.RunEnded();
            stopped_.Set();
            if (start_.Wait() != 0)
                break;
            TakeRunSettings(&ctx);
        }
    }
    stopped_.Set();
    return 0;
}

DWORD CPsSplitFilter::RunOnce(DEMUXCONTEXT* ctx)
{
    // The first sample of the run on each pin opens a new segment.
    firstSample_[DEMUX_STREAM_VIDEO] = firstSample_[DEMUX_STREAM_AUDIO] = true;
    outputsEnded_ = false;
    const BYTE* first = nullptr;
    int firstLength = 0;
    if (reader_) {
        DWORD result = BeginPullRun(&first, &firstLength);
        if (result)
            return result;
    } else {
        // Samples that came while the filter was paused are in the list already: wait for one to be there,
        // not for a signal that may have gone before the run began.
        while (running_ == 1 && inputList_.Count() == 0)
            data_.Wait();
        IMediaSample* sample = inputList_.Peek();
        BYTE* p = nullptr;
        if (!sample || FAILED(sample->GetPointer(&p)) || !p)
            return kRunNoSample;
        first = p;
        firstLength = sample->GetActualDataLength();
    }
    ctx->flags = 0;
    if (pesAudio_)
        ctx->flags |= DEMUX_FLAG_PES_AUDIO;
    if (reader_)
        ctx->flags |= DEMUX_FLAG_PULL;
    DemuxKind kind = variant_.mpeg1Splitter ? ChooseMpeg1SplitLoop(first, firstLength)
                                            : ChooseDemuxLoop(first, firstLength);
    if (kind == DEMUX_KIND_NONE)
        return kRunNotAStream;
    ctx->damaged = 0;
    DWORD result = RunDemuxLoop(kind, ctx);
    if (ctx->damaged)
        DsTrace("PsSplit: %ld damaged places skipped in the run", (long)ctx->damaged);
    return result;
}

DWORD CPsSplitFilter::BeginPullRun(const BYTE** first, int* firstLength)
{
    sourceEnded_ = false;
    readPosition_ = 0;
    // The source may have grown since it was probed (a file still being recorded).
    LONGLONG total = 0, available = 0;
    sourceLength_ = SUCCEEDED(reader_->Length(&total, &available)) ? total : 0;
    ReleaseReadSample();
    if (FAILED(videoAllocator_->GetBuffer(&readSample_, nullptr, nullptr, 0)) || !readSample_) {
        readSample_ = nullptr;
        return kRunNoReadBuffer;
    }
    BYTE* p = nullptr;
    readSample_->GetPointer(&p);
    int n = p && readSample_->GetSize() >= kFirstReadBytes ? ReadSource(0, kFirstReadBytes, p) : 0;
    if (n <= 0)
        return kRunNoSample;
    sectorSize_ = ChooseSectorSize(p, n);
    *first = p;
    *firstLength = n;
    return 0;
}

void CPsSplitFilter::EndOutputs()
{
    // A source that ends in pull mode ends the outputs at once; the run's own end must not end them twice.
    if (outputsEnded_)
        return;
    outputsEnded_ = true;
    video_.DeliverEndOfStream();
    audio_.DeliverEndOfStream();
    if (output_.IsConnected())
        output_.DeliverEndOfStream();
    if (ac3_.IsConnected())
        ac3_.DeliverEndOfStream();
}

void CPsSplitFilter::ReleaseReadSample()
{
    if (readSample_)
        readSample_->Release();
    readSample_ = nullptr;
}

void CPsSplitFilter::FillFromSample(IMediaSample* sample, DEMUXDESC* desc)
{
    memset(desc, 0, sizeof(*desc));
    if (!sample)
        return;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        data = nullptr;
    desc->bufferSize = sample->GetSize();
    desc->validLength = sample->GetActualDataLength();
    desc->data = data;
    desc->sample = sample;
}

void CPsSplitFilter::OpGetOutputBuffer(DEMUXCONTEXT* ctx, int32_t length, DEMUXDESC* desc, int32_t stream)
{
    CPsSplitFilter* self = Self(ctx);
    IMemAllocator* allocator = stream == DEMUX_STREAM_VIDEO ? self->videoAllocator_ : self->audioAllocator_;
    IMediaSample* sample = nullptr;
    if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
        memset(desc, 0, sizeof(*desc));
        return;
    }
    FillFromSample(sample, desc);
    desc->validLength = 0;
    desc->stream = stream;
}

void CPsSplitFilter::OpNextUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    CPsSplitFilter* self = Self(ctx);
    if (!self->reader_) {
        FillFromSample(self->inputList_.Take(), desc);
        return;
    }
    memset(desc, 0, sizeof(*desc));
    BYTE* p = nullptr;
    if (self->sourceEnded_ || !self->readSample_ || FAILED(self->readSample_->GetPointer(&p)) || !p)
        return;
    int want = self->sectorSize_ < self->readSample_->GetSize() ? self->sectorSize_ : self->readSample_->GetSize();
    int n = self->ReadSource(self->readPosition_, want, p);
    if (n <= 0) {
        // The end of the source: the outputs end now, and the loop finds no more units.
        self->EndOutputs();
        self->sourceEnded_ = true;
        return;
    }
    self->readPosition_ += n;
    self->readSample_->SetActualDataLength(n);
    // The unit holds a reference of its own; the read sample stays the filter's for the next sector.
    self->readSample_->AddRef();
    FillFromSample(self->readSample_, desc);
}

int CPsSplitFilter::OpUnitsAvailable(DEMUXCONTEXT* ctx)
{
    CPsSplitFilter* self = Self(ctx);
    if (self->reader_)
        return self->sourceEnded_ ? 0 : 1;
    return self->inputList_.Count();
}

void CPsSplitFilter::OpReleaseUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    if (desc->sample)
        static_cast<IMediaSample*>(desc->sample)->Release();
    memset(desc, 0, sizeof(*desc));
}

void CPsSplitFilter::OpDeliverOutput(DEMUXCONTEXT* ctx, DEMUXDESC* desc)
{
    CPsSplitFilter* self = Self(ctx);
    IMediaSample* sample = static_cast<IMediaSample*>(desc->sample);
    if (!sample || (desc->stream != DEMUX_STREAM_VIDEO && desc->stream != DEMUX_STREAM_AUDIO)) {
        OpReleaseUnit(ctx, desc);
        return;
    }
    CPsSplitOutputPin& pin = desc->stream == DEMUX_STREAM_VIDEO          ? self->video_
                             : self->mpeg1Info_.kind == DEMUX_KIND_AUDIO ? self->output_
                                                                         : self->audio_;
    sample->SetActualDataLength(desc->validLength);
    if (desc->timeValid) {
        REFERENCE_TIME start = desc->startTime, stop = desc->startTime + 1;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
    } else {
        sample->SetTime(nullptr, nullptr);
        sample->SetSyncPoint(FALSE);
    }
    sample->SetPreroll(FALSE);
    bool& first = self->firstSample_[desc->stream];
    sample->SetDiscontinuity(first ? TRUE : FALSE);
    if (first) {
        pin.DeliverNewSegment(0, kRunSegmentStop, kRunSegmentRate);
        first = false;
    }
    pin.Deliver(sample);
    OpReleaseUnit(ctx, desc);
}

void CPsSplitFilter::OpWaitData(DEMUXCONTEXT* ctx)
{
    Self(ctx)->data_.Wait();
}
