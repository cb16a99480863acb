// The card's streams whose own classes are not built yet: each publishes its row of the stream information
// (direction, category, pin name, medium) so the filters and their pins exist, and refuses to open.
#pragma once

#include "ks/ksstream.h"

// One pin's information row.
struct tPinRow {
    KSPIN_DATAFLOW dataFlow;
    const GUID* category; // null: none
    const GUID* name;     // null: none
    bool analogIn;        // carries the crossbar's video-decoder medium
};

class CPlainStream : public CKSStream
{
  public:
    explicit CPlainStream(const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return m_Row.dataFlow == KSPIN_DATAFLOW_OUT ? 1 : 0; }
    NTSTATUS OnOpen(PHW_STREAM_REQUEST_BLOCK srb) override;
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }

  private:
    // A format with no ranges: nothing intersects and nothing is accepted.
    class CNoFormat : public CKSFormat
    {
      public:
        explicit CNoFormat(const KSPIN_MEDIUM* medium) : CKSFormat(nullptr, 0, medium) {}
        bool QueryAcceptRange(PKSDATARANGE, PKSDATARANGE) override { return false; }
        bool QueryAcceptFormat(PKSDATAFORMAT, PKSDATARANGE) override { return false; }
        NTSTATUS IntersectFormat(PKSDATARANGE, PKSDATARANGE, PVOID, ULONG*) override { return STATUS_NO_MATCH; }
    };

    const tPinRow& m_Row;
    KSPIN_MEDIUM m_Medium;
    CNoFormat m_Format;
};
