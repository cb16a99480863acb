/*
 * Sets up the stream engine for one capture format and hands each finished picture to a stream
 * request. AcquireResources derives line size, transfer size, rate and field mode from the format,
 * sizes the CDirectDMA to match and opens the engine; Start and Stop then run it. While it runs,
 * OnVSCallback retargets the page table for the request just taken and completes the one armed
 * before. m_Lock guards the buffer and the armed request, which the callback, Cancel and
 * ReleaseResources all touch. The engine must be closed before the buffer is freed, because the
 * bridge writes through its page table.
 */
#include "adapter/vport.h"

#include "adapter/boardflags.h"
#include "adapter/decoderset.h"
#include "adapter/encadapter.h"
#include "adapter/videostreams.h"
#include "adapter/videosubtypes.h"

#include <string.h>

namespace {

const ULONG kPageSize = 4096;
// One page of 4-byte entries: 4096 / 4 = 1024.
const ULONG kMaxTablePages = kPageSize / sizeof(ULONG);
const LONGLONG kOneSecond = 10000000; // 100-ns units
const LONGLONG kDefaultInterval = 333333;

// The video port's input: port 1 (the A side of DD1) with its fixed controls; the acquisition window of the
// 525-line and 625-line pictures.
const LONG kInputPort = 1;
const LONG kInputUnused = 11;
const LONG kInputDd1Enable = 1;
const LONG kInputSourceBit = 1;
const LONG kInputSync = 8;
const LONG kInputDd1Stream = 1;
const VRECT kAcquisition525 = {0, 23, 720, 240};
const VRECT kAcquisition625 = {2, 23, 720, 288};
const LONG kFieldModeOne = 0;
const LONG kFieldModeFrames = 2;
// The rates tried after half the asked one when the port's field slots run out.
const ULONG kReducedRates[] = {5, 1};

// GPIO pin 2 low again and the audio-1 enable cleared, after a preview acquire set them.
const ULONG kGpioStopped = 0x00405020;
const int kAcon1 = 0xF4;
const ULONG kAcon1Stopped = 0x00044444;

// The engine's pixel format and bytes a line, by subtype: 0 bytes for a subtype the engine has no format for.
struct tPixelRow {
    const GUID* subtype;
    ULONG format;
    ULONG bitsPerPixel; // line size = width x bits / 8
};
// Y41P packs 12 bits a pixel, so a 720-pixel line takes 720 x 12 / 8 = 1080 bytes, against 1440
// for the 16-bit formats.
const tPixelRow kPixelRows[] = {
    {&kSubtypeRgb32, 0, 32}, {&kSubtypeRgb24, 1, 24}, {&kSubtypeRgb565, 2, 16},
    {&kSubtypeRgb555, 3, 16}, {&kSubtypeUyvy, 11, 16},              {&kSubtypeY41p, 12, 12},
    {&kSubtypeYuy2, 24, 16},
};

// Returns a pointer into the constant table, or null for a subtype not listed, which
// AcquireResources turns into STATUS_INVALID_PARAMETER.
const tPixelRow* PixelRow(const GUID& subtype)
{
    for (const tPixelRow& row : kPixelRows) {
        if (IsEqualGUID(subtype, *row.subtype))
            return &row;
    }
    return nullptr;
}

bool IsPageAligned(const void* address)
{
    return ((ULONG_PTR)address & (kPageSize - 1)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CDirectDMA

CDirectDMA::~CDirectDMA()
{
}

NTSTATUS CDirectDMA::Init(ULONG size)
{
    NTSTATUS status = m_PageTable.Init(kPageSize);
    if (!NT_SUCCESS(status))
        return status;
    // One page of entries describes at most 4 MB.
    if (!size || size > kMaxTablePages * kPageSize)
        return STATUS_UNSUCCESSFUL;
    status = m_Fixed.Init(size);
    if (!NT_SUCCESS(status))
        return status;
    // The table entries carry page addresses without an offset, so a buffer that began inside a
    // page would be written from the wrong place.
    if (!IsPageAligned(m_Fixed.VirtualAddress()))
        return STATUS_UNSUCCESSFUL;
    return InitFromPageTable(&m_Fixed);
}

// Fills the table with the physical address of each page: frame 0x1234 becomes 0x01234000. The
// count comes from m_Fixed and rounds up, so a 691200-byte picture (168.75 pages) takes 169
// entries.
NTSTATUS CDirectDMA::InitFromPageTable(const CPhysicalDmaMemory* memory)
{
    ULONG* table = (ULONG*)m_PageTable.VirtualAddress();
    PPFN_NUMBER frames = memory->PageArray();
    if (!table || !frames)
        return STATUS_UNSUCCESSFUL;
    ULONG pages = (m_Fixed.Size() + kPageSize - 1) / kPageSize;
    for (ULONG i = 0; i < pages; ++i)
        table[i] = (ULONG)frames[i] * kPageSize;
    return STATUS_SUCCESS;
}

NTSTATUS CDirectDMA::InitFromFixed()
{
    m_pClient = nullptr;
    if (!m_Fixed.Size())
        return STATUS_UNSUCCESSFUL;
    return InitFromPageTable(&m_Fixed);
}

// The client's buffer is locked and mapped by the stream class for as long as the driver holds the request:
// each of its pages is entered by its physical address.
NTSTATUS CDirectDMA::InitFromSrb(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Cleared first, so that every failure below leaves the object reporting no client buffer.
    m_pClient = nullptr;
    ULONG* table = (ULONG*)m_PageTable.VirtualAddress();
    UCHAR* data = (UCHAR*)srb->CommandData.DataBufferArray->Data;
    if (!table || !data || !m_Fixed.Size())
        return STATUS_UNSUCCESSFUL;
    ULONG pages = (m_Fixed.Size() + kPageSize - 1) / kPageSize;
    for (ULONG i = 0; i < pages; ++i) {
        PHYSICAL_ADDRESS physical = MmGetPhysicalAddress(data + (ULONG_PTR)i * kPageSize);
        if (!physical.LowPart) {
            // Earlier entries may already point into the client's buffer, so the whole table goes
            // back to the fixed one rather than staying half and half.
            InitFromPageTable(&m_Fixed);
            return STATUS_UNSUCCESSFUL;
        }
        table[i] = physical.LowPart & ~(kPageSize - 1);
    }
    m_pClient = data;
    return STATUS_SUCCESS;
}

CSpciDmaMem* CDirectDMA::SpciDmaMem()
{
    return new CSpciDmaMem(m_PageTable, m_Fixed);
}

// ---------------------------------------------------------------------------------------------------------------
// C46PortVideo

C46PortVideo::C46PortVideo(C46VideoSource* source, bool reducedRates)
    : C46Port(source), m_bReducedRates(reducedRates), m_pEngine(nullptr), m_LastSize(0), m_pBuffer(nullptr),
      m_pArmed(nullptr), m_bArmedDirect(false), m_FrameInterval(kDefaultInterval), m_bCrop(false), m_CropStride(0), m_CropOffset(0),
      m_LineSize(0), m_LineCount(0)
{
}

C46PortVideo::~C46PortVideo()
{
    // The engine goes first: until it is closed the bridge may still write through the page table
    // that m_pBuffer owns.
    DeleteEngine();
    delete m_pBuffer;
}

// Does nothing without an engine and clears the pointer, so ReleaseResources followed by the
// destructor closes it just once.
void C46PortVideo::DeleteEngine()
{
    if (m_pEngine) {
        m_pEngine->Close();
        delete m_pEngine;
        m_pEngine = nullptr;
    }
}

// Can run again after a format change: an existing engine is kept, and the buffer is replaced only
// when the transfer size differs. A failure part way leaves what was already created for
// ReleaseResources or the destructor to free.
NTSTATUS C46PortVideo::AcquireResources()
{
    encdriverAdapter* adapter = m_pSource->Adapter();
    CSpciIo* io = adapter->Hardware().Io();
    if (!m_pEngine) {
        if (!io)
            return STATUS_INSUFFICIENT_RESOURCES;
        m_pEngine = new (NonPagedPool) CSpciVideoStream(*io);
        if (!m_pEngine)
            return STATUS_INSUFFICIENT_RESOURCES;
    }

    CKSVideoFormat* format = m_pSource->VideoFormat();
    PKS_BITMAPINFOHEADER bitmap = format->BMI();
    PKSDATAFORMAT current = format->Current();
    if (!bitmap || !current)
        return STATUS_INVALID_PARAMETER;
    ULONG lines = format->Height();
    LONG width = bitmap->biWidth;
    m_bCrop = false;
    const RECT* target = format->TargetRect();
    RECT rect = target ? *target : RECT{0, 0, 0, 0};
    // An all-zero or missing target rectangle means the whole picture. A zero bottom or right edge
    // likewise means no limit on that side, so only a nonzero edge that differs from the format
    // counts as a crop.
    if (rect.top != 0 || (rect.bottom != 0 && (ULONG)rect.bottom != lines)) {
        m_bCrop = true;
        lines = (ULONG)(rect.bottom - rect.top);
    }
    if (rect.left != 0 || (rect.right != 0 && rect.right != width)) {
        m_bCrop = true;
        width = rect.right - rect.left;
    }
    if (m_bCrop) {
        // The crop is placed inside the client's full-size picture, whose rows are padded to 4
        // bytes. At 720 pixels of 16 bits the stride is (11520 + 31) / 8 = 1443, masked to 1440; a
        // crop starting at row 60 and column 0 then begins at byte 86400.
        m_CropStride = (((ULONG)bitmap->biWidth * bitmap->biBitCount + 31) / 8) & ~3u;
        m_CropOffset = m_CropStride * (ULONG)rect.top + ((((ULONG)bitmap->biBitCount * (ULONG)rect.left + 31) / 8) & ~3u);
    }

    const tPixelRow* pixel = PixelRow(current->SubFormat);
    if (!pixel || width <= 0 || !lines)
        return STATUS_INVALID_PARAMETER;
    // Lines in the transfer buffer are packed without padding and cover only the cropped width,
    // unlike the rows described by m_CropStride.
    m_LineSize = (ULONG)width * pixel->bitsPerPixel / 8;
    m_LineCount = lines;

    ULONG transfer = lines * m_LineSize;
    if (m_pBuffer && m_pBuffer->Size() != transfer) {
        delete m_pBuffer;
        m_pBuffer = nullptr;
    }
    if (!m_pBuffer) {
        CDirectDMA* buffer = new CDirectDMA();
        if (!buffer)
            return STATUS_INSUFFICIENT_RESOURCES;
        NTSTATUS status = buffer->Init(transfer);
        if (!NT_SUCCESS(status)) {
            delete buffer;
            return status;
        }
        m_pBuffer = buffer;
    }

    m_FrameInterval = format->Interval();
    // Works in tenths of a picture and rounds up, so intervals just over a whole rate keep it:
    // 333667 gives 299 tenths, then (299 + 9) / 10 = 30. An interval of 400000 gives 25.
    ULONG rate = (ULONG)((kOneSecond * 10 / m_FrameInterval + 9) / 10);
    KS_ANALOGVIDEOINFO input;
    adapter->InputFormat(&input);
    LONGLONG sourceInterval = input.AvgTimePerFrame > 0 ? input.AvgTimePerFrame : kDefaultInterval;
    ULONG sourceRate = (ULONG)(kOneSecond / sourceInterval);
    // The port can't deliver more pictures than the source has. Asking 30 a second of a source
    // with interval 400000 yields rate 25 and interval 400000.
    if (sourceRate < rate) {
        m_FrameInterval = sourceInterval;
        rate = sourceRate;
    }

    bool is525 = adapter->Is525Lines();
    CSpciVideoStream::tVideoPort port = {};
    port.port = kInputPort;
    port.unused = kInputUnused;
    port.fieldRate = (LONG)sourceRate;
    port.dd1Enable = kInputDd1Enable;
    port.sourceBit = kInputSourceBit;
    port.sync = kInputSync;
    port.dd1Stream = kInputDd1Stream;
    port.acquisition = is525 ? kAcquisition525 : kAcquisition625;
    LONG fieldHeight = port.acquisition.height;

    CSpciVideoStream::tPciPort output = {};
    output.format = (LONG)pixel->format;
    LONG outLines = (LONG)lines;
    // A picture that fits in one field uses a single field; a taller one needs both. With 525-line
    // input, 240 lines select kFieldModeOne and 480 select kFieldModeFrames, and the engine's
    // output height stops at 480.
    if (outLines <= fieldHeight) {
        output.fieldMode = kFieldModeOne;
    } else {
        output.fieldMode = kFieldModeFrames;
        if (outLines > 2 * fieldHeight)
            outLines = 2 * fieldHeight;
    }
    // A positive biHeight means a bottom-up bitmap, so the lines are stepped through backwards
    // with a negative pitch.
    output.pitch = bitmap->biHeight > 0 ? -(LONG)m_LineSize : (LONG)m_LineSize;
    output.mirror = (adapter->VideoControlMode() & KS_VideoControlFlag_FlipHorizontal) ? 1 : 0;
    output.pageTable = 1;
    output.base = m_pBuffer->PageTablePhysical();
    output.slots = (LONG)rate;
    output.callback = DispatchVSCallback;
    output.context = this;
    output.output = {0, 0, width, outLines};
    return OpenEngine(&port, &output);
}

// Only a shortage of slots is retried, and only if the port was created with reduced rates. From
// 30 slots the tries are 15, 5 and 1; in the retries any failure moves on to the next rate.
NTSTATUS C46PortVideo::OpenEngine(CSpciVideoStream::tVideoPort* input, CSpciVideoStream::tPciPort* output)
{
    int result = m_pEngine->Open(input, output, CSpciVideoStream::SCALER_HPS);
    if (result == CSpciVideoStream::VS_OK)
        return STATUS_SUCCESS;
    if (result != CSpciVideoStream::VS_NO_SLOTS)
        return STATUS_IO_DEVICE_ERROR;
    if (!m_bReducedRates)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG tries[1 + RTL_NUMBER_OF(kReducedRates)] = {(ULONG)output->slots / 2};
    for (ULONG i = 0; i < RTL_NUMBER_OF(kReducedRates); ++i)
        tries[i + 1] = kReducedRates[i];
    for (ULONG rate : tries) {
        // Half of a single slot is 0, which is no rate and would also divide by zero below.
        if (!rate)
            continue;
        output->slots = (LONG)rate;
        if (m_pEngine->Open(input, output, CSpciVideoStream::SCALER_HPS) == CSpciVideoStream::VS_OK) {
            // The interval follows the rate actually opened, since it is reported with each
            // completed request: 15 a second gives 666666.
            m_FrameInterval = kOneSecond / rate;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_INSUFFICIENT_RESOURCES;
}

// The engine closes outside the lock (it may wait for the bridge); a callback meanwhile finds no buffer and
// does nothing.
NTSTATUS C46PortVideo::ReleaseResources()
{
    // Buffer and armed request are detached together under the lock, so a callback can't complete
    // the request that is cancelled further down. The buffer is deleted only after the engine has
    // closed.
    m_Lock.Lock();
    CDirectDMA* buffer = m_pBuffer;
    m_pBuffer = nullptr;
    PHW_STREAM_REQUEST_BLOCK armed = m_pArmed;
    m_pArmed = nullptr;
    m_LastSize = 0;
    m_Lock.Unlock();
    DeleteEngine();
    delete buffer;
    if (armed)
        m_pSource->CancelQueuedRequest(armed);
    return STATUS_SUCCESS;
}

NTSTATUS C46PortVideo::Start()
{
    C7146Hardware& hardware = m_pSource->Adapter()->Hardware();
    CSpciDmsd* decoder = hardware.Dmsd();
    if (decoder && decoder->VideoEncoderIsSaa7121())
        LoadDecoderSet(hardware, m_gbVideoDecoderSAA7114 ? DMSD_CHIP_SAA7114 : DMSD_CHIP_SAA7118, false);
    if (m_pEngine)
        m_pEngine->Start(nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS C46PortVideo::Stop()
{
    if (m_pEngine)
        m_pEngine->Stop(nullptr);
    CSpciIo* io = m_pSource->Adapter()->Hardware().Io();
    if (io) {
        io->SetReg(CSpciIo::GPIO_CTRL, kGpioStopped, 1);
        io->SetReg(kAcon1, kAcon1Stopped, 0);
    }
    return STATUS_SUCCESS;
}

// Holding the lock makes the request end either here or in OnVSCallback, not in both. A request
// that isn't armed is refused with false.
bool C46PortVideo::Cancel(PHW_STREAM_REQUEST_BLOCK srb)
{
    CAutoSpinLock lock(&m_Lock);
    if (!srb || srb != m_pArmed)
        return false;
    // The table may still describe the client's pages, which the driver loses once the request
    // completes, so the bridge is turned back to the fixed buffer first.
    if (m_pBuffer)
        m_pBuffer->InitFromFixed();
    m_pArmed = nullptr;
    return true;
}

void C46PortVideo::DispatchVSCallback(void* context, ULONG address, ULONG size)
{
    if (context)
        ((C46PortVideo*)context)->OnVSCallback(address, size);
}

// Every picture completes the request armed one picture earlier; the request taken now receives the next one.
// A client buffer takes the picture straight from the bridge only when it is page-aligned and holds the whole
// transfer; any other goes through the fixed buffer and gets what fits.
void C46PortVideo::OnVSCallback(ULONG, ULONG size)
{
    m_Lock.LockAtDpcLevel();
    // These tests come before a request is taken from the queue, so an ignored picture costs the
    // client no buffer.
    if (!m_pBuffer || size > m_pSource->SampleSize() || m_pSource->State() != KSSTATE_RUN) {
        m_Lock.Unlock();
        return;
    }
    LONGLONG time = 0;
    bool timeValid = NT_SUCCESS(m_pSource->StreamTime(&time, nullptr));

    PHW_STREAM_REQUEST_BLOCK next = m_pSource->NextQueuedSrb();
    bool nextDirect = false;
    // A cropped picture arrives packed and has to be spread over the client's wider rows, so it
    // can't go straight to the client.
    if (next && !m_bCrop) {
        PKSSTREAM_HEADER header = next->CommandData.DataBufferArray;
        if (IsPageAligned(header->Data) && header->FrameExtent >= m_pBuffer->Size())
            nextDirect = NT_SUCCESS(m_pBuffer->InitFromSrb(next));
    }
    // m_bArmedDirect belongs to the request armed last time, nextDirect to the one just taken; the
    // copy below depends on the former.
    bool armedDirect = m_pArmed && m_bArmedDirect;
    if (!nextDirect)
        m_pBuffer->InitFromFixed();
    // CompleteCapture copies nothing while this is 0, so it is set before the call and cleared
    // afterwards.
    m_LastSize = size;

    if (m_pArmed) {
        m_pSource->CountPicture();
        PKSSTREAM_HEADER header = m_pArmed->CommandData.DataBufferArray;
        if (!armedDirect) {
            ULONG room = m_pSource->SampleSize();
            if (room > header->FrameExtent)
                room = header->FrameExtent;
            CompleteCapture(header->Data, room);
        }
        m_pSource->OnFrameCompleted(m_pArmed, size, 0, m_FrameInterval, timeValid ? &time : nullptr);
        m_pArmed = nullptr;
    } else {
        // With no request armed the picture has nowhere to go: it counts as dropped and still as a
        // picture.
        m_pSource->CountDropped();
        m_pSource->CountPicture();
    }
    m_LastSize = 0;
    m_pArmed = next;
    m_bArmedDirect = nextDirect;
    m_Lock.Unlock();
}

void C46PortVideo::CompleteCapture(PVOID target, ULONG size)
{
    if (!m_LastSize || !m_pBuffer)
        return;
    const UCHAR* from = (const UCHAR*)m_pBuffer->FixedBuffer();
    UCHAR* to = (UCHAR*)target;
    if (!m_bCrop) {
        // A buffer smaller than the picture takes its first size bytes.
        memcpy(to, from, m_LastSize < size ? m_LastSize : size);
        return;
    }
    for (ULONG line = 0; line < m_LineCount; ++line) {
        ULONG at = m_CropOffset + line * m_CropStride;
        // Testing at > size first keeps the unsigned subtraction from wrapping. A line that would
        // not fit whole ends the copy.
        if (at > size || size - at < m_LineSize)
            break;
        memcpy(to + at, from + (ULONG_PTR)line * m_LineSize, m_LineSize);
    }
}
