/*
 * Takes the stream class's device requests, hands each to an overridable handler and completes it
 * with a status. A derived adapter supplies the streams, their count and the filter's topology.
 * Initialisation announces the descriptor size, GetStreamInfo then fills a buffer of that layout,
 * and OpenStream picks the stream object by number; later stream requests find it again through
 * the number kept in their stream object. CompleteRequest is the common way out of these handlers.
 */
#include "ks/ksadapter.h"

#include "ks/ksstream.h"

#include <string.h>

namespace {

// The capture stream gives MPEG-2 video or, opened with an uncompressed format, the picture of the preview
// stream: such an open is served by the preview stream's object.
const ULONG kCaptureStream = 1;
const ULONG kPreviewStream = 3;

} // namespace

// Class synchronisation is read once, here, and counts as off when there is no driver object.
CKSStreamAdapter::CKSStreamAdapter(PPORT_CONFIGURATION_INFORMATION config)
    : m_pDeviceExtension(config->HwDeviceExtension), m_pPhysicalDevice(config->PhysicalDeviceObject),
      m_bClassSync(CKSStreamDriver::Driver() && CKSStreamDriver::Driver()->IsClassSync())
{
}

void CKSStreamAdapter::CompleteAdapterInit(PHW_STREAM_REQUEST_BLOCK srb)
{
    // One header and one entry for each stream. GetStreamInfo tests its buffer against the same
    // sum, so the two must change together.
    srb->CommandData.ConfigInfo->StreamDescriptorSize =
        sizeof(HW_STREAM_HEADER) + StreamCount() * sizeof(HW_STREAM_INFORMATION);
    CompleteRequest(srb, STATUS_SUCCESS);
}

BOOLEAN CKSStreamAdapter::OnInterrupt()
{
    // The base adapter claims no interrupt, which leaves a shared line to the other drivers on it.
    return FALSE;
}

void CKSStreamAdapter::OnRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    switch (srb->Command) {
    case SRB_GET_STREAM_INFO:
        GetStreamInfo(srb);
        break;
    case SRB_OPEN_STREAM:
        OpenStream(srb);
        break;
    case SRB_CLOSE_STREAM:
        CloseStream(srb);
        break;
    case SRB_GET_DEVICE_PROPERTY:
        GetProperty(srb);
        break;
    case SRB_SET_DEVICE_PROPERTY:
        SetProperty(srb);
        break;
    case SRB_CHANGE_POWER_STATE:
        CompleteRequest(srb, STATUS_SUCCESS);
        break;
    case SRB_UNKNOWN_DEVICE_COMMAND:
        OnUnknownCommand(srb);
        break;
    case SRB_GET_DATA_INTERSECTION:
        OnGetDataIntersection(srb);
        break;
    case SRB_INITIALIZATION_COMPLETE:
        OnInitializationComplete(srb);
        break;
    default:
        // Unknown requests must be completed too, or the class would go on waiting for them.
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
        break;
    }
}

void CKSStreamAdapter::OnCancel(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Without this flag the request is for the device, not for a stream, and is left alone.
    if (!(srb->Flags & SRB_HW_FLAGS_STREAM_REQUEST))
        return;
    if (CKSStream* stream = StreamFromSrb(srb))
        stream->CancelRequest(srb);
}

void CKSStreamAdapter::OnTimeout(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (!(srb->Flags & SRB_HW_FLAGS_STREAM_REQUEST))
        return;
    if (CKSStream* stream = StreamFromSrb(srb))
        stream->OnTimeout(srb);
}

void CKSStreamAdapter::OnGetDataIntersection(PHW_STREAM_REQUEST_BLOCK srb)
{
    // The number comes from the intersection data, since formats are negotiated before a stream is
    // open.
    CKSStream* stream = Stream(srb->CommandData.IntersectInfo->StreamNumber);
    CompleteRequest(srb, stream ? stream->GetDataIntersection(srb) : STATUS_NOT_IMPLEMENTED);
}

void CKSStreamAdapter::GetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb)
{
    int count = StreamCount();
    if (srb->NumberOfBytesToTransfer < sizeof(HW_STREAM_HEADER) + count * sizeof(HW_STREAM_INFORMATION)) {
        CompleteRequest(srb, STATUS_BUFFER_OVERFLOW);
        return;
    }
    PHW_STREAM_HEADER header = &srb->CommandData.StreamBuffer->StreamHeader;
    // Only the header is zeroed here; a stream has to set what matters in its own entry.
    memset(header, 0, sizeof(*header));
    header->NumberOfStreams = count;
    header->SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
    AdapterInfo(&header->Topology, &header->NumDevPropArrayEntries, &header->DevicePropertiesArray);
    PHW_STREAM_INFORMATION info = &srb->CommandData.StreamBuffer->StreamInfo;
    for (int i = 0; i < count; ++i) {
        if (CKSStream* stream = Stream(i))
            stream->StreamInfo(&info[i]);
    }
    CompleteRequest(srb, STATUS_SUCCESS);
}

void CKSStreamAdapter::OpenStream(PHW_STREAM_REQUEST_BLOCK srb)
{
    PHW_STREAM_OBJECT object = srb->StreamObject;
    if (object->SizeOfThisPacket < sizeof(HW_STREAM_OBJECT)) {
        CompleteRequest(srb, STATUS_BUFFER_OVERFLOW);
        return;
    }
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    if (object->StreamNumber == kCaptureStream &&
        !(format && IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO))) {
        // The new number is written into the stream object itself, so that StreamFromSrb also
        // leads the later close, cancel and time-out to the preview stream. An open without a
        // format is redirected as well.
        object->StreamNumber = kPreviewStream;
    }
    CKSStream* stream = Stream(object->StreamNumber);
    if (!stream) {
        CompleteRequest(srb, STATUS_NOT_FOUND);
        return;
    }
    // One stream object serves one pin: an uncompressed capture pin cannot open while the preview pin is
    // open, nor the other way round.
    if (stream->IsOpen()) {
        CompleteRequest(srb, STATUS_SHARING_VIOLATION);
        return;
    }
    // This comes before OnOpen, and ForgetStreamObject follows only if OnOpen fails. OnOpen
    // returns a status and must not complete the request, because that is done below.
    stream->CompleteStreamObject(srb);
    NTSTATUS status = stream->OnOpen(srb);
    if (!NT_SUCCESS(status))
        stream->ForgetStreamObject();
    CompleteRequest(srb, status);
}

void CKSStreamAdapter::CloseStream(PHW_STREAM_REQUEST_BLOCK srb)
{
    CKSStream* stream = StreamFromSrb(srb);
    // OnClose likewise only returns a status; the request is completed here.
    CompleteRequest(srb, stream ? stream->OnClose(srb) : STATUS_INVALID_PARAMETER);
}

void CKSStreamAdapter::GetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    // An adapter that reports property sets in AdapterInfo has to override this and SetProperty.
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStreamAdapter::SetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStreamAdapter::OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStreamAdapter::OnUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStreamAdapter::CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status)
{
    // The status has to be in place before the completion notice, which gives the request back to
    // the class.
    srb->Status = status;
    // With class synchronisation the class is told here that it may send the next device request.
    // This goes first because srb must not be touched once its completion has been reported.
    if (m_bClassSync)
        StreamClassDeviceNotification(ReadyForNextDeviceRequest, srb->HwDeviceExtension, nullptr, nullptr, nullptr, 0);
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb, nullptr, nullptr, 0);
}

CRegKey* CKSStreamAdapter::DeviceKey(const WCHAR* subkey)
{
    return CRegKey::DeviceKey(m_pPhysicalDevice, subkey);
}

CKSStream* CKSStreamAdapter::StreamFromSrb(PHW_STREAM_REQUEST_BLOCK srb)
{
    // A device request may carry no stream object, and there is then no number to look up.
    if (!srb->StreamObject)
        return nullptr;
    CKSStreamAdapter* adapter = CKSStreamDriver::Adapter(srb);
    return adapter ? adapter->Stream(srb->StreamObject->StreamNumber) : nullptr;
}
