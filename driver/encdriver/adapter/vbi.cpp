/*
 * Captures the raw vertical blanking lines of each field and hands them out as stream samples.
 * CVBIFormat ties the format to the adapter's settings; OnAcquire() then opens one engine and one
 * DMA buffer per field, and StartStreaming() sets them going. An engine's callback enters
 * OnVSCallback(), which passes the field to OnFrame() under m_Lock, while CompleteCapture() and
 * SetExtendedHeader() fill in data and frame information. The lock also covers buffer deletion on
 * release and the tuner notices that CKSDecoderIn forwards from its own writes.
 */
#include "adapter/vbi.h"

#include "adapter/encadapter.h"
#include "adapter/videostreams.h"
#include "saa7146/spcidmamem.h"

#include <string.h>

namespace {

const GUID kTypeVbi = {0xF72A76E1, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kSubtypeRaw8 = {0xCA20D9A0, 0x3E3E, 0x11D1, {0x9B, 0xF9, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0xBF}};
const GUID kSpecifierVbi = {0xF72A76E0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
const GUID kPinVideoVbi = {0xFB6C4284, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

const ULONG kStandards525 = 0x7; // NTSC M, NTSC M (Japan), NTSC 4.43
// Both ends are inclusive: 10 to 21 makes 12 lines a field, 7 to 22 makes 16.
const ULONG kFirstLine525 = 10, kLastLine525 = 21;
const ULONG kFirstLine625 = 7, kLastLine625 = 22;
const ULONG kRangeBytes = 256;
const ULONG kFormatBytes = sizeof(KS_DATAFORMAT_VBIINFOHEADER);
static_assert(sizeof(KS_DATAFORMAT_VBIINFOHEADER) == 112, "a VBI format is 112 bytes");
const ULONG kHalfRateHz = 13500000;
const ULONG kFramingFlags = 0x80000003;
const ULONG kFramingFrames = 8;
const LONGLONG kOneSecond = 10000000;

// The engines' input: the video data port's fixed controls.
const LONG kInputUnused = 11;
const LONG kInputDd1Enable = 1;
const LONG kInputSync = 8;
const LONG kInputDd1Stream = 1;
const LONG kAcquisitionWidth = 720;
const LONG kFormatFullRate = 11; // two bytes a pixel: 1440 samples a line at 27 MHz
const LONG kFormatHalfRate = 14; // one byte a pixel: 720 samples at 13.5 MHz
// The engine waits for the line after its own first one: an acquisition starting on that line waits one later.
const LONG kEngineFirstLine = CSpciVideoStream::kFirstLine;

static_assert(sizeof(KS_VBI_FRAME_INFO) == 88, "the VBI frame information is 88 bytes");
static_assert(sizeof(KS_DATARANGE_VIDEO_VBI) <= 256, "the VBI range fits its 256 bytes");

// Builds the advertised range for 525-line video at the full rate. The sizes depend on each other:
// 12 lines of 1440 bytes make the 17,280-byte sample, and 17,280 * 8 bits * 60 fields a second
// make the 8,294,400 bits a second. IntersectFormat() replaces the lines, sampling values and
// sizes with those of the current settings.
KS_DATARANGE_VIDEO_VBI MakeRange()
{
    KS_DATARANGE_VIDEO_VBI r;
    memset(&r, 0, sizeof(r));
    r.DataRange.FormatSize = kRangeBytes;
    r.DataRange.SampleSize = 17280;
    r.DataRange.MajorFormat = kTypeVbi;
    r.DataRange.SubFormat = kSubtypeRaw8;
    r.DataRange.Specifier = kSpecifierVbi;
    r.bFixedSizeSamples = TRUE;
    r.bTemporalCompression = TRUE;
    r.StreamDescriptionFlags = KS_VIDEOSTREAM_VBI;
    r.MemoryAllocationFlags = 0;
    KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
    caps.guid = kSpecifierVbi;
    caps.VideoStandard = KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_B;
    caps.InputSize = {1440, 12};
    caps.MinCroppingSize = {1440, 12};
    caps.MaxCroppingSize = {1440, 12};
    caps.CropGranularityX = 1;
    caps.CropGranularityY = 1;
    caps.CropAlignX = 1;
    caps.CropAlignY = 1;
    caps.MinOutputSize = {1440, 12};
    caps.MaxOutputSize = {1440, 12};
    caps.OutputGranularityX = 1;
    caps.OutputGranularityY = 2;
    caps.MinFrameInterval = 333333;
    caps.MaxFrameInterval = 333333;
    caps.MinBitsPerSecond = 8294400;
    caps.MaxBitsPerSecond = 8294400;
    KS_VBIINFOHEADER& h = r.VBIInfoHeader;
    h.StartLine = kFirstLine525;
    h.EndLine = kLastLine525;
    h.SamplingFrequency = 27000000;
    h.MinLineStartTime = 454;
    h.MaxLineStartTime = 900;
    h.ActualLineStartTime = 780;
    h.ActualLineEndTime = 5902;
    h.VideoStandard = KS_AnalogVideo_NTSC_M;
    h.SamplesPerLine = 1440;
    h.StrideInBytes = 1440;
    h.BufferSize = 17280;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CVBIFormat

void CVBIFormat::Lines(encdriverAdapter* adapter, ULONG* start, ULONG* end)
{
    // One matching bit is enough for 525 lines; a standard with none of the three bits is treated
    // as 625.
    bool is525 = (adapter->Settings().videoStandard & kStandards525) != 0;
    *start = is525 ? kFirstLine525 : kFirstLine625;
    *end = is525 ? kLastLine525 : kLastLine625;
}

// Gives null when no format is set or the current one is too short to hold a VBI header, so
// callers must check before using it.
PKS_VBIINFOHEADER CVBIFormat::Header()
{
    PKSDATAFORMAT current = Current();
    if (!current || current->FormatSize < kFormatBytes)
        return nullptr;
    return &((PKS_DATAFORMAT_VBIINFOHEADER)current)->VBIInfoHeader;
}

bool CVBIFormat::QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE)
{
    // The length has to be checked first, since the cast below reads up to the full 112 bytes.
    if (format->FormatSize < kFormatBytes)
        return false;
    const KS_VBIINFOHEADER& h = ((PKS_DATAFORMAT_VBIINFOHEADER)format)->VBIInfoHeader;
    const tAdapterSettings& settings = m_pAdapter->Settings();
    ULONG start, end;
    Lines(m_pAdapter, &start, &end);
    // The line range must match exactly, not just lie inside the standard's range, because
    // OnAcquire() takes its lines from the settings and not from the format.
    if (h.StartLine != start || h.EndLine != end)
        return false;
    if (h.SamplingFrequency != settings.vbiSamplingHz || h.SamplesPerLine != settings.vbiSamplesPerLine)
        return false;
    // The format may name several standards; sharing one bit with the adapter's setting is enough.
    if (format->SampleSize != h.BufferSize || !(h.VideoStandard & settings.videoStandard))
        return false;
    // The bridge writes every line at the format's stride into a buffer of the format's sample size: the lines
    // must fit the stride and make the buffer exactly.
    ULONGLONG lines = end - start + 1;
    // The 64-bit product keeps a huge stride from wrapping into a match: 12 lines of 0x80000000
    // bytes would come to 0 in 32 bits. An ordinary case is 12 * 1440 = 17,280.
    return h.StrideInBytes >= h.SamplesPerLine && (ULONGLONG)h.BufferSize == lines * h.StrideInBytes;
}

NTSTATUS CVBIFormat::IntersectFormat(PKSDATARANGE, PKSDATARANGE ownRange, PVOID buffer, ULONG* size)
{
    NTSTATUS status = ReserveResult(buffer, size, kFormatBytes);
    // Comparing with STATUS_SUCCESS itself also stops on informational codes, which NT_SUCCESS
    // would let through to the writes below.
    if (status != STATUS_SUCCESS)
        return status;
    PKS_DATARANGE_VIDEO_VBI own = (PKS_DATARANGE_VIDEO_VBI)ownRange;
    PKS_DATAFORMAT_VBIINFOHEADER result = (PKS_DATAFORMAT_VBIINFOHEADER)buffer;
    // A data range and a data format begin with the same structure, so the range's header can be
    // copied whole; its FormatSize and SampleSize describe the range and are replaced below.
    memcpy(&result->DataFormat, &own->DataRange, sizeof(KSDATAFORMAT));
    memcpy(&result->VBIInfoHeader, &own->VBIInfoHeader, sizeof(KS_VBIINFOHEADER));
    const tAdapterSettings& settings = m_pAdapter->Settings();
    KS_VBIINFOHEADER& h = result->VBIInfoHeader;
    Lines(m_pAdapter, &h.StartLine, &h.EndLine);
    h.SamplingFrequency = settings.vbiSamplingHz;
    h.SamplesPerLine = settings.vbiSamplesPerLine;
    h.StrideInBytes = settings.vbiStride;
    // Needs the lines and the stride set above. In 625-line video with a stride of 1440 this gives
    // (22 - 7 + 1) * 1440 = 23,040.
    h.BufferSize = (h.EndLine - h.StartLine + 1) * h.StrideInBytes;
    h.VideoStandard = settings.videoStandard;
    result->DataFormat.FormatSize = kFormatBytes;
    // QueryAcceptFormat() refuses a format whose SampleSize differs from BufferSize, so the two
    // must be set together.
    result->DataFormat.SampleSize = h.BufferSize;
    *size = kFormatBytes;
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------------
// CVBIOut

KS_DATARANGE_VIDEO_VBI CVBIOut::m_fmt = MakeRange();

const KSPROPERTY_SET CVBIOut::m_Properties[2] = {
    {&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, CKSSource::m_DroppedFramesProperties, 0, nullptr},
};

CVBIOut::CVBIOut(encdriverAdapter* adapter)
    : m_Format(m_pRanges, 1, adapter), m_pAdapter(adapter), m_pOddStream(nullptr), m_pEvenStream(nullptr),
      m_pOddBuffer(nullptr), m_pEvenBuffer(nullptr), m_bOddField(false), m_FieldSize(0), m_FieldInterval(333333),
      m_TunerInfo(), m_bTunerInfoPending(false), m_Input(), m_Output()
{
    // m_Format was given the array's address before this entry was filled, so the entry has to be
    // in place before a format is looked up.
    m_pRanges[0] = (PKSDATARANGE)&m_fmt;
}

// The engines are closed before the buffers go, because an open engine can still write into them
// by DMA.
CVBIOut::~CVBIOut()
{
    if (m_pEvenStream) {
        m_pEvenStream->Close();
        delete m_pEvenStream;
    }
    if (m_pOddStream) {
        m_pOddStream->Close();
        delete m_pOddStream;
    }
    DeleteBuffers();
}

// The null pointers matter beyond avoiding a second delete: OnVSCallback() takes them to mean that
// nothing is acquired and drops the field.
void CVBIOut::DeleteBuffers()
{
    delete m_pOddBuffer;
    delete m_pEvenBuffer;
    m_pOddBuffer = nullptr;
    m_pEvenBuffer = nullptr;
}

void CVBIOut::StreamInfo(PHW_STREAM_INFORMATION info)
{
    memset(info, 0, sizeof(*info));
    info->NumberOfPossibleInstances = 1;
    info->DataFlow = KSPIN_DATAFLOW_OUT;
    info->DataAccessible = TRUE;
    info->StreamFormatsArray = m_Format.Info(&info->NumberOfFormatArrayEntries);
    info->Category = (GUID*)&kPinVideoVbi;
    info->Name = (GUID*)&kPinVideoVbi;
    info->NumStreamPropArrayEntries = RTL_NUMBER_OF(m_Properties);
    info->StreamPropertiesArray = (PKSPROPERTY_SET)m_Properties;
}

// The samples are filled by the processor in CompleteCapture(), not by the bridge, so the pin asks
// for mapped addresses and no DMA. The extra header space is what SetExtendedHeader() needs for
// its frame information.
void CVBIOut::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                               PHW_STREAM_REQUEST_BLOCK)
{
    *dma = FALSE;
    *pio = TRUE;
    *mediaSpecificSize = sizeof(KS_VBI_FRAME_INFO);
    *allocator = FALSE;
}

void CVBIOut::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    memset(framing, 0, sizeof(*framing));
    framing->RequirementsFlags = kFramingFlags;
    framing->PoolType = NonPagedPool;
    framing->Frames = kFramingFrames;
    framing->FrameSize = FormatSampleSize();
    framing->FileAlignment = 0;
}

NTSTATUS CVBIOut::OnClose(PHW_STREAM_REQUEST_BLOCK srb)
{
    StopForClose();
    return CKSSource::OnClose(srb);
}

// Changes the format, even in mid-stream, by undoing the current state step by step and building
// it up again. A missing or unacceptable format is refused before anything is touched.
void CVBIOut::OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    if (!format || !m_Format.QueryAccept(format)) {
        CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return;
    }
    KSSTATE state = m_State;
    if (state == KSSTATE_RUN)
        StopStreaming();
    // The release must precede SetFormat() and the new acquire must follow it, since buffer size
    // and engine pitch both come from the current format.
    if (state != KSSTATE_STOP)
        OnRelease();
    m_Format.SetFormat(format);
    NTSTATUS status = STATUS_SUCCESS;
    if (state != KSSTATE_STOP)
        status = OnAcquire();
    // Streaming resumes only if it ran before and the resources came back; otherwise the acquire's
    // failure is what the request reports.
    if (NT_SUCCESS(status) && state == KSSTATE_RUN)
        StartStreaming();
    CompleteRequest(srb, status);
}

// Opens one engine for one field, with fieldMode 0 for odd and 1 for even. It relies on
// OnAcquire() having filled m_Input and the buffer, and having found the format header non-null,
// as it is dereferenced here unchecked.
NTSTATUS CVBIOut::OpenField(CSpciVideoStream* engine, CSpciDmaMem* buffer, LONG fieldMode, tVSCallBack callback)
{
    CSpciVideoStream::tVdpPort output;
    memset(&output, 0, sizeof(output));
    output.format = m_pAdapter->Settings().vbiSamplingHz == kHalfRateHz ? kFormatHalfRate : kFormatFullRate;
    output.fieldMode = fieldMode;
    output.line = m_Input.acquisition.top;
    // The engine's program can wait for no line before the one after its first: an acquisition that starts
    // earlier is called back from there (the lines themselves still start at the acquisition's top).
    if (output.line <= kEngineFirstLine)
        output.line = kEngineFirstLine + 1;
    output.lines = m_Input.acquisition.height;
    output.pitch = (LONG)m_Format.Header()->StrideInBytes;
    output.width = 0;
    output.pageTable = 1;
    // With pageTable set, the base is the physical address of the buffer's page table, not of the
    // data, so the buffer need not be physically contiguous.
    output.base = buffer->GetPageTablePhyAddr();
    output.callback = callback;
    output.context = this;
    // A member copy of the settings last used: after a full acquire it holds those of the even
    // field.
    m_Output = output;
    // The raw lines go through the BRS path (video DMA channel 3), which takes them undecimated.
    return engine->Open(&m_Input, &output, CSpciVideoStream::SCALER_BRS) ? STATUS_IO_DEVICE_ERROR : STATUS_SUCCESS;
}

// Gets everything streaming needs: two engines, two buffers of the format's sample size, and the
// input description both engines share. The engine objects are kept across releases and deleted in
// the destructor; a repeated acquire just opens them again.
NTSTATUS CVBIOut::OnAcquire()
{
    CSpciIo* io = m_pAdapter->Hardware().Io();
    PKS_VBIINFOHEADER header = m_Format.Header();
    if (!io)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (!header)
        return STATUS_INVALID_PARAMETER;
    if (!m_pOddStream && !(m_pOddStream = new (NonPagedPool) CSpciVideoStream(*io)))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (!m_pEvenStream && !(m_pEvenStream = new (NonPagedPool) CSpciVideoStream(*io)))
        return STATUS_INSUFFICIENT_RESOURCES;

    ULONG size = FormatSampleSize();
    CSpciDmaMem** buffers[] = {&m_pOddBuffer, &m_pEvenBuffer};
    for (CSpciDmaMem** buffer : buffers) {
        // A buffer of the right size is kept; one left from another format is replaced, because
        // OpenField() points the engine at it with the new format's stride.
        if (*buffer && (*buffer)->GetSize() != size) {
            delete *buffer;
            *buffer = nullptr;
        }
        if (!*buffer)
            *buffer = new CSpciDmaMem(io->GetDmaAdapter(), size, 1);
        // Allocation can fail inside the constructor, which returns no status, so the memory and
        // its page table are checked too. One failure drops both buffers, leaving no half-filled
        // pair.
        if (!*buffer || !(*buffer)->GetMemPointer() || !(*buffer)->GetPageTablePhyAddr()) {
            DeleteBuffers();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }

    KS_ANALOGVIDEOINFO input;
    m_pAdapter->InputFormat(&input);
    // Converts a frame time in 100-ns units to whole frames a second: 333,333 gives 30 and 400,000
    // gives 25. A zero or negative time falls back to 30, which also keeps the division from
    // failing.
    LONG rate = input.AvgTimePerFrame > 0 ? (LONG)(kOneSecond / input.AvgTimePerFrame) : 30;
    const tAdapterSettings& settings = m_pAdapter->Settings();
    // Without a port named for video the video pins' port (A) carries it.
    LONG port = settings.videoPort ? (LONG)settings.videoPort : 1;
    bool is525 = (settings.videoStandard & kStandards525) != 0;
    memset(&m_Input, 0, sizeof(m_Input));
    m_Input.port = port;
    m_Input.unused = kInputUnused;
    m_Input.fieldRate = rate;
    m_Input.dd1Enable = kInputDd1Enable;
    m_Input.sourceBit = (LONG)m_pAdapter->GetSyncSel((ULONG)port);
    m_Input.sync = kInputSync;
    m_Input.dd1Stream = kInputDd1Stream;
    m_Input.acquisition.left = 0;
    // The setting shifts where capture starts but not how many lines are taken: with a shift of 2,
    // 525-line capture starts at 12 and still takes 12 lines.
    m_Input.acquisition.top = settings.adjustHyo + (LONG)(is525 ? kFirstLine525 : kFirstLine625);
    m_Input.acquisition.width = kAcquisitionWidth;
    // This must equal the line count CVBIFormat used for the buffer size, since the engine writes
    // this many lines, each a stride apart.
    m_Input.acquisition.height = (LONG)(is525 ? kLastLine525 - kFirstLine525 : kLastLine625 - kFirstLine625) + 1;

    NTSTATUS status = OpenField(m_pOddStream, m_pOddBuffer, 0, DispatchVSCallbackOdd);
    if (NT_SUCCESS(status))
        status = OpenField(m_pEvenStream, m_pEvenBuffer, 1, DispatchVSCallbackEven);
    if (!NT_SUCCESS(status)) {
        // If the odd field fails, the even engine was never opened in this round, yet OnRelease()
        // closes both, so Close() has to accept an engine that is not open. OnRelease() also takes
        // m_Lock, so this method must not be called with it held.
        OnRelease();
        return status;
    }
    // Half a frame's time, as each field is delivered as its own sample: 30 frames a second give
    // 166,666 units, 25 give 200,000.
    m_FieldInterval = kOneSecond / rate / 2;
    return STATUS_SUCCESS;
}

void CVBIOut::OnRelease()
{
    // Closed engines call back no more; a callback already running holds the lock, so the buffers are deleted
    // under it, never under a copy.
    if (m_pEvenStream)
        m_pEvenStream->Close();
    if (m_pOddStream)
        m_pOddStream->Close();
    // The lock is taken after the closing, not around it: a callback waiting for m_Lock could
    // otherwise hold up a close that waits for that callback.
    CAutoSpinLock lock(&m_Lock);
    DeleteBuffers();
}

void CVBIOut::StartStreaming()
{
    // The base class goes first so that its side of streaming is set up before an engine can call
    // back.
    CKSSource::StartStreaming();
    if (m_pOddStream)
        m_pOddStream->Start(m_pEvenStream);
}

void CVBIOut::StopStreaming()
{
    // Like the start, the stop goes through the odd engine with the even one as its argument; the
    // even engine gets no call of its own here.
    if (m_pOddStream)
        m_pOddStream->Stop(m_pEvenStream);
}

// The context is the pin itself, as OpenField() stored it. Two entry points exist because the
// callback's arguments are not used to tell the fields apart.
void CVBIOut::DispatchVSCallbackOdd(void* context, ULONG, ULONG size)
{
    ((CVBIOut*)context)->OnVSCallback(true, size);
}

void CVBIOut::DispatchVSCallbackEven(void* context, ULONG, ULONG size)
{
    ((CVBIOut*)context)->OnVSCallback(false, size);
}

// Must run at dispatch level, since the lock is taken without raising the level. The lock stays
// held throughout OnFrame(), so nothing called from there may take m_Lock again.
void CVBIOut::OnVSCallback(bool odd, ULONG size)
{
    m_Lock.LockAtDpcLevel();
    if (m_pOddBuffer && m_pEvenBuffer) {
        m_bOddField = odd;
        // A field larger than the format's sample, or one arriving outside the run state, is
        // dropped without being counted here.
        if (size <= FormatSampleSize() && m_State == KSSTATE_RUN) {
            // Nonzero only while OnFrame() runs; CompleteCapture() reads it as the sign that a
            // field is waiting to be copied.
            m_FieldSize = size;
            OnFrame(size, odd ? KS_VBI_FLAG_FIELD1 : KS_VBI_FLAG_FIELD2, m_FieldInterval);
            m_FieldSize = 0;
        }
    }
    m_Lock.Unlock();
}

void CVBIOut::CompleteCapture(PVOID target, ULONG size)
{
    CSpciDmaMem* buffer = m_bOddField ? m_pOddBuffer : m_pEvenBuffer;
    // A field that doesn't fit is left out entirely rather than cut short: 17,280 bytes for a
    // 16,384-byte target copy nothing. The checks against the buffer keep the copy from reading
    // past its end.
    if (!m_FieldSize || m_FieldSize > size || !buffer || m_FieldSize > buffer->GetSize())
        return;
    memcpy(target, buffer->GetMemPointer(), m_FieldSize);
}

void CVBIOut::SetExtendedHeader(PKSSTREAM_HEADER header, ULONG frameFlags)
{
    // The frame information lies directly behind the stream header. Without room for it nothing is
    // written, and a waiting tuner notice stays pending for a later sample.
    if (header->Size < sizeof(KSSTREAM_HEADER) + sizeof(KS_VBI_FRAME_INFO))
        return;
    PKS_VBI_FRAME_INFO info = (PKS_VBI_FRAME_INFO)(header + 1);
    info->dwFrameFlags = frameFlags;
    info->PictureNumber = m_PictureCount;
    info->DropCount = m_DroppedFrames;
    info->dwSamplingFrequency = m_pAdapter->Settings().vbiSamplingHz;
    if (m_bTunerInfoPending) {
        info->TvTunerChangeInfo = m_TunerInfo;
        // The flag is added after dwFrameFlags was assigned above; the other way round it would be
        // lost. Clearing the pending mark makes each notice go out with one sample.
        info->dwFrameFlags |= KS_VBI_FLAG_TVTUNER_CHANGE;
        m_bTunerInfoPending = false;
    }
}

// Keeps a copy for the next sample that has room for it. A second notice arriving before then
// replaces the first, so the newest one is delivered.
void CVBIOut::NewTunerInfo(const KS_TVTUNER_CHANGE_INFO* info)
{
    CAutoSpinLock lock(&m_Lock);
    m_TunerInfo = *info;
    m_bTunerInfoPending = true;
}

// ---------------------------------------------------------------------------------------------------------------
// The analog input's channel-change notices

void CKSDecoderIn::OnWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    // The extent must match the notice's size exactly. Other writes, and notices with no VBI pin
    // to take them, are ignored but still complete successfully below.
    if (header && srb->NumberOfBuffers >= 1 && header->FrameExtent == sizeof(KS_TVTUNER_CHANGE_INFO) &&
        header->Data && m_pVbi) {
        KS_TVTUNER_CHANGE_INFO info;
        // The copy to a local is made before NewTunerInfo() takes its spin lock, so the request's
        // buffer is not touched while the lock is held.
        memcpy(&info, header->Data, sizeof(info));
        m_pVbi->NewTunerInfo(&info);
    }
    if (header && srb->NumberOfBuffers >= 1)
        header->DataUsed = 0;
    CompleteRequest(srb, STATUS_SUCCESS);
}
