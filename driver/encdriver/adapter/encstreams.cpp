/*
 * Fills a pin's stream information from its row, which is held by reference and so must outlive
 * the stream; opens fail and the stream options ask for nothing.
 */
#include "adapter/encstreams.h"

#include "adapter/encmediums.h"

#include <string.h>

CPlainStream::CPlainStream(const tPinRow& row) : m_Row(row), m_Medium(), m_Format(&m_Medium)
{
    if (row.analogIn)
        m_Medium = EncMedium(ENC_MEDIUM_VIDEO_DECODER_OUT);
}

void CPlainStream::StreamInfo(PHW_STREAM_INFORMATION info)
{
    // Zeroing leaves the medium count 0 and its pointer null for rows without analogIn.
    memset(info, 0, sizeof(*info));
    info->NumberOfPossibleInstances = 1;
    info->DataFlow = m_Row.dataFlow;
    info->DataAccessible = TRUE;
    info->Category = (GUID*)m_Row.category;
    info->Name = (GUID*)m_Row.name;
    if (m_Row.analogIn) {
        info->MediumsCount = 1;
        // Points into this object, so the stream must outlive the information's use.
        info->Mediums = &m_Medium;
    }
}

NTSTATUS CPlainStream::OnOpen(PHW_STREAM_REQUEST_BLOCK)
{
    return STATUS_NOT_IMPLEMENTED;
}

void CPlainStream::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK)
{
    *dma = FALSE;
    *pio = FALSE;
    *mediaSpecificSize = 0;
    *allocator = FALSE;
}
