/*
 * Turns hardware frames into completed stream requests and keeps the statistics that the
 * dropped-frames property reports. OnFrame takes the next waiting request, has the derived class
 * fill its buffer through CompleteCapture, and passes it to OnFrameCompleted, which writes the
 * header and completes it. A frame that finds no request is counted as dropped. StartStreaming
 * resets the counters, which the frame path writes and OnGetProperty reads.
 */
#include "ks/kssource.h"

// TRUE and FALSE stand in the handler positions of the item: the property can be read but not set.
// The reading is answered in OnGetProperty.
const KSPROPERTY_ITEM CKSSource::m_ConnectionProperties[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_ALLOCATORFRAMING, TRUE, sizeof(KSPROPERTY),
                           sizeof(KSALLOCATOR_FRAMING), FALSE, nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_ITEM CKSSource::m_DroppedFramesProperties[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_DROPPEDFRAMES_CURRENT, TRUE, sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
                           sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), FALSE, nullptr, 0, nullptr, nullptr, 0),
};

void CKSSource::OnGetState(PHW_STREAM_REQUEST_BLOCK srb)
{
    CKSDataStream::OnGetState(srb);
}

void CKSSource::StartStreaming()
{
    m_PictureCount = 0;
    m_DroppedFrames = 0;
    m_TotalBytes = 0;
    // The first sample completed after a start is thereby flagged as not following on from earlier
    // data.
    m_bDiscontinuity = true;
}

// Empty by default, since OnFrame has already counted the drop; a derived class overrides it to
// act on the loss.
void CKSSource::CancelCapture()
{
}

void CKSSource::OnFrame(ULONG bytesUsed, ULONG frameFlags, LONGLONG duration)
{
    // Counted before the queue is looked at, so the number includes dropped frames.
    ++m_PictureCount;
    PHW_STREAM_REQUEST_BLOCK srb = NextQueuedSrb();
    if (!srb) {
        ++m_DroppedFrames;
        CancelCapture();
        return;
    }
    LONGLONG time = 0;
    // A failure here does not lose the frame: it is delivered without a time stamp.
    NTSTATUS status = StreamTime(&time, nullptr);
    // The client's buffer may be smaller than a sample of the format: the frame is cut to the buffer.
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    ULONG size = FormatSampleSize();
    if (size > header->FrameExtent)
        size = header->FrameExtent;
    // The copy must come first, because OnFrameCompleted gives the request and its buffer back.
    CompleteCapture(header->Data, size);
    OnFrameCompleted(srb, bytesUsed, frameFlags, duration, NT_SUCCESS(status) ? &time : nullptr);
}

void CKSSource::OnFrameCompleted(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytesUsed, ULONG frameFlags,
                                 LONGLONG duration, LONGLONG* presentationTime)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    // A count above the buffer's extent is cut: 700000 bytes for a 614400-byte buffer become
    // 614400, in DataUsed and m_TotalBytes alike.
    if (bytesUsed > header->FrameExtent)
        bytesUsed = header->FrameExtent;
    header->DataUsed = bytesUsed;
    header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    if (m_bDiscontinuity) {
        header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
        m_bDiscontinuity = false;
    }
    // A negative time is treated like a missing one. The 1/1 fraction leaves the time in
    // 100-nanosecond units.
    if (presentationTime && *presentationTime >= 0) {
        header->PresentationTime.Numerator = 1;
        header->PresentationTime.Denominator = 1;
        header->PresentationTime.Time = *presentationTime;
        header->Duration = duration;
        header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    } else {
        header->OptionsFlags &= ~(KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
    }
    if (header->Size > sizeof(KSSTREAM_HEADER))
        SetExtendedHeader(header, frameFlags);
    m_TotalBytes += bytesUsed;
    CompleteRequest(srb, STATUS_SUCCESS);
}

void CKSSource::SetExtendedHeader(PKSSTREAM_HEADER header, ULONG frameFlags)
{
    // OnFrameCompleted checks only for more than the plain header; a size in between cannot hold a
    // whole KS_FRAME_INFO, so nothing is written.
    if (header->Size < sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO))
        return;
    PKS_FRAME_INFO info = (PKS_FRAME_INFO)(header + 1);
    info->PictureNumber = m_PictureCount;
    info->DropCount = m_DroppedFrames;
    info->dwFrameFlags = frameFlags;
}

void CKSSource::OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    const KSPROPERTY* property = descriptor->Property;
    // Stays as the answer for a property that neither branch knows.
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (IsEqualGUID(property->Set, KSPROPSETID_Connection) &&
        property->Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        status = STATUS_BUFFER_TOO_SMALL;
        if (descriptor->PropertyOutputSize >= sizeof(KSALLOCATOR_FRAMING)) {
            AllocatorFraming((PKSALLOCATOR_FRAMING)descriptor->PropertyInfo);
            srb->ActualBytesTransferred = sizeof(KSALLOCATOR_FRAMING);
            status = STATUS_SUCCESS;
        }
    } else if (IsEqualGUID(property->Set, PROPSETID_VIDCAP_DROPPEDFRAMES) &&
               property->Id == KSPROPERTY_DROPPEDFRAMES_CURRENT) {
        status = STATUS_BUFFER_TOO_SMALL;
        if (descriptor->PropertyOutputSize >= sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S)) {
            PKSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = (PKSPROPERTY_DROPPEDFRAMES_CURRENT_S)descriptor->PropertyInfo;
            // The counters are written by the frame path meanwhile: read each once.
            ULONG pictures = m_PictureCount, dropped = m_DroppedFrames;
            ULONGLONG total = m_TotalBytes;
            frames->PictureNumber = pictures;
            frames->DropCount = dropped;
            // Averages over delivered frames: 100 pictures, 4 dropped and 9600000 bytes give
            // 100000. The comparison keeps the divisor above zero.
            if (total && pictures > dropped)
                frames->AverageFrameSize = (ULONG)(total / (pictures - dropped));
            else
                frames->AverageFrameSize = FormatSampleSize();
            srb->ActualBytesTransferred = sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S);
            status = STATUS_SUCCESS;
        }
    }
    CompleteRequest(srb, status);
}

void CKSSource::OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_SUPPORTED);
}
