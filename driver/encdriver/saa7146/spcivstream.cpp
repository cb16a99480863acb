// The video stream engine's set-up: the stream's register list, the video-port and DMA controls, the DMA
// addresses and the scaler, and the sharing of a port's field slots.
#include "saa7146/spcivstream.h"

#include <string.h>

namespace {

// Registers of the bridge a stream's list holds.
enum {
    BASE_ODD1 = 0x00,
    BASE_PAGE1 = 0x10,
    NUM_LINE_BYTE1 = 0x14,
    BASE_ODD3 = 0x30,
    DD1_INIT = 0x50,
    DD1_STREAM_B = 0x54,
    DD1_STREAM_A = 0x56,
    BRS_CTRL = 0x58,
    HPS_CTRL = 0x5C,
    HPS_H_SCALE = 0x6C,
    CLIP_FORMAT_CTRL = 0x78,
    MC1_REG = 0xFC,
    MC2_REG = 0x100,
};

// Video DMA channel registers, relative to the channel's BASE_ODD.
enum {
    DMA_BASE_ODD = 0x00,
    DMA_BASE_EVEN = 0x04,
    DMA_PROT_ADDR = 0x08,
    DMA_PITCH = 0x0C,
    DMA_BASE_PAGE = 0x10,
};

// The registers of the list, in list order. UpdateRegEntry finds an entry by searching for its
// address and fails with VS_INTERNAL for a register that is not here, so a new control needs its
// register in this table and kRegCount raised with it.
const ULONG kVSRegTbl[CSpciVideoStream::kRegCount] = {
    0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38,
    0x3C, 0x40, 0x44, DD1_INIT, DD1_STREAM_B, DD1_STREAM_A, BRS_CTRL, HPS_CTRL, 0x60, 0x64, 0x68,
    HPS_H_SCALE, 0x74, CLIP_FORMAT_CTRL, MC1_REG,
};

// Stands in for a video port's sync of 0, through VStreamInfo's defaultSync.
const ULONG kDefaultSync = 3;
// Bit 11 of BASE_PAGE, outside both the address mask 0xFFFFF000 and the low-bit masks 0xF8 and
// 0xFC, so the three controls of that register can be set in any order.
const ULONG kPageTableEnable = 0x800;
// NUM_LINE_BYTE1 as a memory stream sets it before its scaler does.
const ULONG kNumLineByte1 = 0x00F002AE;

// Video-port controls.
enum {
    VP_HPS_SOURCE = 1,
    VP_HPS_SOURCE_BIT,
    VP_BRS_SOURCE,
    VP_BRS_SOURCE_BIT,
    VP_DD1_A_ENABLE,
    VP_DD1_B_ENABLE,
    VP_DD1_A_MODE,
    VP_DD1_B_MODE,
    VP_DD1_A_SYNC,
    VP_DD1_B_SYNC,
    VP_DD1_STREAM_A,
    VP_DD1_STREAM_B,
    VP_DD1_STREAM_A_BIT,
    VP_DD1_STREAM_B_BIT,
};

// Video-DMA controls (the same for channel 1 and channel 3).
enum {
    VF_BASE_ODD = 1,
    VF_BASE_EVEN,
    VF_BASE_PAGE,
    VF_PROT_ADDR,
    VF_PITCH,
    VF_PAGE_LOW_BITS,
    VF_PAGE_TABLE,
};

// One row of the video-port control table: the control's value chooses the row; a row with mask 0 leaves the
// register as it is.
struct tVPRegRow {
    // The register is held in one byte, so a register at 0x100 or above, such as MC2_REG, cannot
    // have a row here.
    UCHAR control;
    UCHAR value;
    UCHAR reg;
    ULONG mask;
    ULONG bits;
};

// Value 0 leaves the three-bit field alone, and a value v from 1 to 8 writes v - 1 into it. With
// shift 24, value 3 writes 0x02000000 under the mask 0x07000000.
#define SYNC_ROWS(control, reg, shift)                                                                            \
    {control, 0, reg, 0, 0}, {control, 1, reg, 7ul << shift, 0ul << shift},                                      \
        {control, 2, reg, 7ul << shift, 1ul << shift}, {control, 3, reg, 7ul << shift, 2ul << shift},            \
        {control, 4, reg, 7ul << shift, 3ul << shift}, {control, 5, reg, 7ul << shift, 4ul << shift},            \
        {control, 6, reg, 7ul << shift, 5ul << shift}, {control, 7, reg, 7ul << shift, 6ul << shift},            \
        {control, 8, reg, 7ul << shift, 7ul << shift}

// Three states for a single bit: 0 leaves it as it is, 1 clears it, 2 sets it.
#define BIT_ROWS(control, reg, bit)                                                                               \
    {control, 0, reg, 0, 0}, {control, 1, reg, bit, 0}, { control, 2, reg, bit, bit }

// The rows also serve as the range check, because a value without a row is an error. The BRS
// source has rows for ports 1 and 2 only, so a BRS stream on port 3 or 4 fails to open.
const tVPRegRow kVPRegTbl[] = {
    {VP_HPS_SOURCE, 1, HPS_CTRL, 0xC0000000, 0x00000000},
    {VP_HPS_SOURCE, 2, HPS_CTRL, 0xC0000000, 0x40000000},
    {VP_HPS_SOURCE, 3, HPS_CTRL, 0xC0000000, 0x80000000},
    {VP_HPS_SOURCE, 4, HPS_CTRL, 0xC0000000, 0xC0000000},
    BIT_ROWS(VP_HPS_SOURCE_BIT, HPS_CTRL, 0x10000000),
    {VP_BRS_SOURCE, 1, BRS_CTRL, 0xC0000000, 0x00000000},
    {VP_BRS_SOURCE, 2, BRS_CTRL, 0xC0000000, 0x40000000},
    BIT_ROWS(VP_BRS_SOURCE_BIT, BRS_CTRL, 0x20000000),
    BIT_ROWS(VP_DD1_A_ENABLE, DD1_INIT, 0x80000000),
    BIT_ROWS(VP_DD1_B_ENABLE, DD1_INIT, 0x8000),
    {VP_DD1_A_MODE, 1, DD1_INIT, 0x60000000, 0},
    {VP_DD1_B_MODE, 1, DD1_INIT, 0x6000, 0},
    SYNC_ROWS(VP_DD1_A_SYNC, DD1_INIT, 24),
    SYNC_ROWS(VP_DD1_B_SYNC, DD1_INIT, 8),
    {VP_DD1_STREAM_A, 1, DD1_STREAM_A, 0xC000, 0},
    {VP_DD1_STREAM_B, 1, DD1_STREAM_B, 0xC000, 0},
    BIT_ROWS(VP_DD1_STREAM_A_BIT, DD1_STREAM_A, 0x400),
    BIT_ROWS(VP_DD1_STREAM_B_BIT, DD1_STREAM_B, 0x400),
};

#undef SYNC_ROWS
#undef BIT_ROWS

// The video-DMA control table: the register (relative to the channel) and the bits each control sets; the low
// BASE_PAGE bits differ by channel (channel 1 keeps its byte-swap bits 1-0, channel 3 bits 1-0 too but not 2).
struct VFRow {
    UCHAR control;
    UCHAR reg;
    ULONG mask1; // channel 1
    ULONG mask3; // channel 3
};

// BASE_PAGE has three rows with disjoint masks: the page-table address, the low bits and the
// page-table enable are separate controls of one register.
const VFRow kVFRegTbl[] = {
    {VF_BASE_ODD, DMA_BASE_ODD, 0xFFFFFFFF, 0xFFFFFFFF},
    {VF_BASE_EVEN, DMA_BASE_EVEN, 0xFFFFFFFF, 0xFFFFFFFF},
    {VF_BASE_PAGE, DMA_BASE_PAGE, 0xFFFFF000, 0xFFFFF000},
    {VF_PROT_ADDR, DMA_PROT_ADDR, 0xFFFFFFFF, 0xFFFFFFFF},
    {VF_PITCH, DMA_PITCH, 0xFFFFFFFF, 0xFFFFFFFF},
    {VF_PAGE_LOW_BITS, DMA_BASE_PAGE, 0xF8, 0xFC},
    {VF_PAGE_TABLE, DMA_BASE_PAGE, kPageTableEnable, kPageTableEnable},
};

LONG Abs(LONG value)
{
    return value < 0 ? -value : value;
}

} // namespace

// Indexed by the VideoFormat number. Some entries are not whole bytes (12, 9, 4, 2, 1), which is
// why sizes are worked out as bits times pixels and divided by 8 last.
const UCHAR CSpciVideoStream::m_PixelTbl[25] = {32, 24, 16, 16, 16, 8, 16, 16, 16, 8, 24, 16, 12,
                                                8,  8,  24, 16, 12, 9, 2, 1, 4, 2,  8, 16};

// Gives 0 for a format past the table's end; both Open methods refuse such a format beforehand.
ULONG CSpciVideoStream::GetBitsPerPixel(ULONG format)
{
    return format < sizeof(m_PixelTbl) ? m_PixelTbl[format] : 0;
}

CSpciVideoStream::CSpciVideoStream(const CSpciIo& io)
    : CSpciIo(io), m_bRpsMode(0), m_State(VS_NEW), m_DmaFieldMode(0), m_VideoPort(), m_PortKind(0), m_PciPort(),
      m_VdpPort(), m_pVPState(nullptr), m_pScaler(nullptr), m_ScalerType(SCALER_HPS), m_EvenEvent(0), m_OddEvent(0),
      m_UploadBits(0), m_Callback(nullptr), m_Context(nullptr), m_DmaStart(0), m_FrameSize(0),
      m_FirstLine(kFirstLine)
{
    // The list points into this object's own array, so a memberwise copy of a stream would still
    // refer to the entries of the first one.
    m_RegList.count = kRegCount;
    m_RegList.entries = m_Regs;
    ResetRegList();
    VStreamInfo* info = GetVStreamData();
    if (!info)
        return;
    // The count decides who initializes: only a stream that finds it at 0 may clear the shared
    // data, since later streams would wipe the slots and the RPS programs of those already there.
    // Once the destructors have brought it back to 0, the next stream sets everything up again.
    if (info->streams == 0) {
        // The first stream on the bridge sets up what they share.
        memset(info, 0, sizeof(*info));
        info->defaultSync = kDefaultSync;
        // The high half of an MC1 value selects the bits to change and the low half gives their
        // new state: 0x00700000 clears bits 4 to 6, the video DMA enables.
        info->stopAllEntry = {MC1_REG, 0xFFFFFFFF, 0x00700000};
        info->stopAll = {1, &info->stopAllEntry};
        info->noVideoWinEntries[0] = {HPS_H_SCALE, 0xFFF, 0x00C};
        info->noVideoWinEntries[1] = {MC2_REG, 0xFFFFFFFF, 0x00400040};
        info->noVideoWin = {2, info->noVideoWinEntries};
        // Ports 1, 3 and 4 share one slot state and port 2 has its own, so streams on ports 1 and
        // 3 compete for the same slots. The entry with port 0 ends the search in OpenCommon.
        info->ports[0] = {1, &info->stateA};
        info->ports[1] = {2, &info->stateB};
        info->ports[2] = {3, &info->stateA};
        info->ports[3] = {4, &info->stateA};
        info->ports[4] = {0, nullptr};
        info->stateA.slotCount = kVideoPortSlots;
        info->stateB.slotCount = kVideoPortSlots;
    }
    ++info->streams;
}

CSpciVideoStream::~CSpciVideoStream()
{
    // Both calls just return VS_BAD_STATE for a stream that was never opened.
    Stop(nullptr);
    Close();
    VStreamInfo* info = GetVStreamData();
    if (!info)
        return;
    // The program belongs to the port, not to the stream, so it is deleted here only when no other
    // stream holds a place on the port.
    if (m_pVPState && m_pVPState->rps && !PortHasStreams()) {
        delete m_pVPState->rps;
        m_pVPState->rps = nullptr;
        m_pVPState->listOwner = nullptr;
    }
    if (info->streams)
        --info->streams;
}

// A mask of 0 makes an entry write nothing, so a fresh list touches no register. MC1 keeps a full
// mask because its value carries its own bit selection in the high half; with the value 0 it
// changes nothing.
void CSpciVideoStream::ResetRegList()
{
    for (ULONG i = 0; i < kRegCount; ++i)
        m_Regs[i] = {kVSRegTbl[i], kVSRegTbl[i] == MC1_REG ? 0xFFFFFFFF : 0, 0};
}

// Masks add up over the calls, while the value is replaced only under the given bits. For
// HPS_CTRL, source port 2 followed by source bit 2 gives the mask 0xD0000000 and the value
// 0x50000000.
int CSpciVideoStream::UpdateRegEntry(ULONG reg, ULONG bits, ULONG value)
{
    for (ULONG i = 0; i < kRegCount; ++i) {
        if (m_Regs[i].reg == reg) {
            m_Regs[i].mask |= bits;
            m_Regs[i].value = (m_Regs[i].value & ~bits) | (value & bits);
            return VS_OK;
        }
    }
    return VS_INTERNAL;
}

// A row with mask 0 counts as success without touching the list; a value with no row gives
// VS_INTERNAL.
int CSpciVideoStream::UpdateVPReg(ULONG control, LONG value)
{
    for (const tVPRegRow& row : kVPRegTbl) {
        if (row.control == control && (LONG)row.value == value)
            return row.mask ? UpdateRegEntry(row.reg, row.mask, row.bits) : VS_OK;
    }
    return VS_INTERNAL;
}

// Puts the port's input choices into the list only; nothing reaches the bridge until the list is
// applied or becomes part of an RPS program.
int CSpciVideoStream::UpdateVPRegs()
{
    const tVideoPort& vp = m_VideoPort;
    if (vp.port < 1 || vp.port > 4)
        return VS_INTERNAL;
    VStreamInfo* info = GetVStreamData();
    // With sync 0 and the shared default of 3, the sync field gets 2, by the rows of SYNC_ROWS.
    LONG sync = vp.sync ? vp.sync : (LONG)(info ? info->defaultSync : kDefaultSync);
    int error;
    if (m_ScalerType == SCALER_HPS) {
        if ((error = UpdateVPReg(VP_HPS_SOURCE, vp.port)) || (error = UpdateVPReg(VP_HPS_SOURCE_BIT, vp.sourceBit)))
            return error;
    } else {
        if ((error = UpdateVPReg(VP_BRS_SOURCE, vp.port)) || (error = UpdateVPReg(VP_BRS_SOURCE_BIT, vp.sourceBit)))
            return error;
    }
    // Ports 1 and 3 are set up through the A half of the DD1 registers, ports 2 and 4 through the
    // B half.
    bool sideA = vp.port == 1 || vp.port == 3;
    if ((error = UpdateVPReg(sideA ? VP_DD1_A_ENABLE : VP_DD1_B_ENABLE, vp.dd1Enable)) ||
        (error = UpdateVPReg(sideA ? VP_DD1_A_MODE : VP_DD1_B_MODE, 1)) ||
        (error = UpdateVPReg(sideA ? VP_DD1_A_SYNC : VP_DD1_B_SYNC, sync)) ||
        (error = UpdateVPReg(sideA ? VP_DD1_STREAM_A : VP_DD1_STREAM_B, 1)))
        return error;
    return UpdateVPReg(sideA ? VP_DD1_STREAM_A_BIT : VP_DD1_STREAM_B_BIT, vp.dd1Stream);
}

// Adds the channel's first register to the row's offset, so one table serves both scalers: the
// pitch is register 0x0C for the HPS and 0x3C for the BRS.
int CSpciVideoStream::UpdateVFReg(ULONG control, ULONG value)
{
    ULONG channel = m_ScalerType == SCALER_HPS ? BASE_ODD1 : BASE_ODD3;
    for (const VFRow& row : kVFRegTbl) {
        if (row.control == control)
            return UpdateRegEntry(channel + row.reg, channel == BASE_ODD1 ? row.mask1 : row.mask3, value);
    }
    return VS_INTERNAL;
}

// Sets only the control bits of BASE_PAGE. The page-table address in the same register comes
// later, from UpdateScaler.
int CSpciVideoStream::UpdateVFRegs()
{
    LONG pageTable = m_PortKind == PORT_VDP ? m_VdpPort.pageTable : m_PciPort.pageTable;
    int error = UpdateVFReg(VF_PAGE_LOW_BITS, 0);
    return error ? error : UpdateVFReg(VF_PAGE_TABLE, pageTable ? kPageTableEnable : 0);
}

// The part both Open methods share: it binds the stream to its port's state and starts a new
// register list. It leaves m_State alone, so a stream whose open fails afterwards still counts as
// new or closed and can be opened again.
int CSpciVideoStream::OpenCommon(const tVideoPort* videoPort, int scalerType, int portKind)
{
    if (m_State != VS_NEW && m_State != VS_CLOSED)
        return VS_BAD_STATE;
    VStreamInfo* info = GetVStreamData();
    if (!videoPort || !info || (scalerType != SCALER_HPS && scalerType != SCALER_BRS))
        return VS_BAD_CONFIG;
    // A closed stream still points at its former port's state, so the pointer is cleared before
    // the search; otherwise an unknown port number would pass with the old state.
    m_pVPState = nullptr;
    for (const tVPortEntry* entry = info->ports; entry->port; ++entry) {
        if ((LONG)entry->port == videoPort->port)
            m_pVPState = entry->state;
    }
    if (!m_pVPState)
        return VS_BAD_CONFIG;
    m_VideoPort = *videoPort;
    m_ScalerType = (ULONG)scalerType;
    m_PortKind = (ULONG)portKind;
    m_bRpsMode = 0;
    ResetRegList();
    // The field events the port's RPS program waits on, each with the line-count request of its scaler's path.
    bool portB = videoPort->port == 2;
    // Each event word is the port's field bit plus the line request: 0x800 or 0x1000 for every
    // port but 2, which takes 0x2000 or 0x4000. AddRpsEvent waits on the word only for the first
    // entry of a field.
    ULONG line = scalerType == SCALER_BRS ? CSpciRps::LINE_A_ODD : CSpciRps::LINE_A;
    m_EvenEvent = (portB ? 0x2000 : 0x800) + line;
    m_OddEvent = (portB ? 0x4000 : 0x1000) + line;
    // Revision 0 goes without one of the two bits: 0x10 for the BRS, 0x04 for the HPS.
    bool rev0 = GetDeviceRevision() == 0;
    if (scalerType == SCALER_BRS)
        m_UploadBits = rev0 ? 0x100 : 0x110;
    else
        m_UploadBits = rev0 ? 0x20 : 0x24;
    return VS_OK;
}

// Opens a stream into a memory rectangle that takes a number of the port's field slots. Register
// list first, then slots, then scaler; the state becomes VS_OPEN only when all have succeeded, and
// Start refuses a stream before that.
int CSpciVideoStream::Open(const tVideoPort* videoPort, const tPciPort* pciPort, int scalerType)
{
    // A stream open, started or stopped is closed first.
    if (int error = m_State == VS_NEW ? VS_OK : Close())
        return error;
    if (!pciPort || pciPort->format < 0 || pciPort->format > 24 || pciPort->fieldMode < 0 || pciPort->fieldMode > 2)
        return VS_BAD_CONFIG;
    if (pciPort->format == 24 && GetDeviceRevision() != 2)
        return VS_NEEDS_REV2;
    int error = OpenCommon(videoPort, scalerType, PORT_MEMORY);
    if (error)
        return error;
    // A port already shared: the source must run at the port's rate and the free slots must cover the request.
    if (PortHasStreams()) {
        // Checked before any register is written. The slot count was fixed by the field rate of
        // the port's first memory stream, so another rate would not fit the table, and a stream
        // for both fields needs n free slots on each side.
        tVPState& port = *m_pVPState;
        LONG n = pciPort->slots;
        bool fits = (ULONG)videoPort->fieldRate == port.slotCount;
        if (pciPort->fieldMode == 0)
            fits = fits && port.freeOdd >= n;
        else if (pciPort->fieldMode == 1)
            fits = fits && port.freeEven >= n;
        else
            fits = fits && port.freeOdd >= n && port.freeEven >= n;
        if (!fits)
            return VS_NO_SLOTS;
    }
    m_PciPort = *pciPort;
    m_Callback = pciPort->callback;
    m_Context = pciPort->context;
    ULONG bpp = GetBitsPerPixel((ULONG)pciPort->format);
    const VRECT& out = pciPort->output;
    // The lowest byte of the rectangle, for either sign of the pitch; VSCallBack hands it to the
    // client with m_FrameSize. At 16 bits per pixel, pitch 1440, top 2 and left 10 it is 2880 + 20
    // = 2900.
    m_DmaStart = (ULONG)(Abs(pciPort->pitch) * out.top) + bpp * (ULONG)out.left / 8;
    // With a page table the start stays an offset into the paged buffer.
    if (!pciPort->pageTable)
        m_DmaStart += pciPort->base;
    // Counts the pixels alone, without the gap between the end of a line and the next line's
    // start.
    m_FrameSize = (ULONG)out.width * (ULONG)out.height * bpp / 8;

    SetReg(DD1_INIT, 0x07000000, 1);
    SetReg(DD1_STREAM_A, 0x0400, 1);
    if ((error = UpdateVPRegs()) || (error = UpdateVFRegs()))
        return error;
    // Slots come before the scaler, because UpdateScaler writes to channel 1 at once for an HPS
    // stream: a stream that gets no slots never disturbs that channel.
    if ((error = UpdateVPState()))
        return error;
    // Close refuses a stream that was never opened, so the scaler has to be deleted here and not
    // left to it.
    if ((error = UpdateScaler())) {
        // The slots go back: a stream that failed to open holds none of the port.
        ReleaseVPState();
        delete m_pScaler;
        m_pScaler = nullptr;
        return error;
    }
    m_State = VS_OPEN;
    return VS_OK;
}

// Opens a stream that takes every odd field, every even field or both, instead of single slots. It
// can share a port with memory streams, whose entries then follow its own in each field of the RPS
// program.
int CSpciVideoStream::Open(const tVideoPort* videoPort, const tVdpPort* vdpPort, int scalerType)
{
    // A stream open, started or stopped is closed first.
    if (int error = m_State == VS_NEW ? VS_OK : Close())
        return error;
    if (!vdpPort || vdpPort->format < 0 || vdpPort->format > 24 || vdpPort->fieldMode < 0 || vdpPort->fieldMode > 2 ||
        vdpPort->lines <= 0)
        return VS_BAD_CONFIG;
    int error = OpenCommon(videoPort, scalerType, PORT_VDP);
    if (error)
        return error;
    // UpdateRpsList takes a line equal to m_FirstLine as the sign that no every-field stream ran
    // before. With the line above it and at least one line of height, this stream's last line,
    // line + lines - 1, can never be mistaken for it.
    if (vdpPort->line <= (LONG)m_FirstLine)
        return VS_BAD_CONFIG;
    m_VdpPort = *vdpPort;
    m_Callback = vdpPort->callback;
    m_Context = vdpPort->context;
    m_DmaStart = vdpPort->pageTable ? 0 : vdpPort->base;
    // Whole lines by the pitch, unlike a memory stream's size, which leaves out the gaps.
    m_FrameSize = (ULONG)Abs(vdpPort->pitch) * (ULONG)vdpPort->lines;
    if ((error = UpdateVPRegs()) || (error = UpdateVFRegs()))
        return error;
    if ((error = UpdateScaler())) {
        delete m_pScaler;
        m_pScaler = nullptr;
        return error;
    }
    // UpdateVPState tests both places before it takes either, so a refusal leaves only the scaler
    // to clean up.
    if ((error = UpdateVPState())) {
        delete m_pScaler;
        m_pScaler = nullptr;
        return error;
    }
    m_State = VS_OPEN;
    return VS_OK;
}

// Works out the DMA addresses for the port's buffer, puts them into the list and lets the scaler
// add its own registers. The scaler gets the DMA's field mode, which can differ from the one the
// client asked for.
int CSpciVideoStream::UpdateScaler()
{
    bool memory = m_PortKind == PORT_MEMORY;
    LONG pitch = memory ? m_PciPort.pitch : m_VdpPort.pitch;
    LONG pageTable = memory ? m_PciPort.pageTable : m_VdpPort.pageTable;
    ULONG base = memory ? m_PciPort.base : m_VdpPort.base;
    ULONG format = (ULONG)(memory ? m_PciPort.format : m_VdpPort.format);
    LONG fieldMode = memory ? m_PciPort.fieldMode : m_VdpPort.fieldMode;
    VRECT output;
    if (memory) {
        output = m_PciPort.output;
    } else {
        output.left = 0;
        output.top = 0;
        // A width of 0 means the acquisition width, that is, no horizontal scaling.
        output.width = m_VdpPort.width ? m_VdpPort.width : m_VideoPort.acquisition.width;
        output.height = m_VdpPort.lines;
    }

    // 1. The DMA's field mode: both fields interleaved by the DMA when the output is taller than a field.
    ULONG dmaMode = (ULONG)fieldMode;
    if (fieldMode == 2) {
        // An acquisition of 288 lines with an output of 576 needs both fields, so the mode is 2.
        // With an output of 288 one field fills the picture, and the mode falls back to 0, the odd
        // field alone.
        dmaMode = m_VideoPort.acquisition.height < output.height ? 2 : 0;
        VStreamInfo* info = GetVStreamData();
        LONG sync = m_VideoPort.sync ? m_VideoPort.sync : (LONG)(info ? info->defaultSync : kDefaultSync);
        if (dmaMode == 2 && m_VideoPort.fieldRate == 30 && sync == 8)
            dmaMode = 3;
    }
    // Kept for the RPS builder: UpdateRpsList skips the field that the mode leaves out, and
    // AddRpsEvent calls back once a frame in modes 2 and 3.
    m_DmaFieldMode = dmaMode;

    // 2. The addresses: start of the first line, and the protection address the DMA must not pass.
    ULONG bpp = GetBitsPerPixel(format);
    ULONG magnitude = (ULONG)Abs(pitch);
    ULONG start, protection;
    if (memory) {
        ULONG left = bpp * (ULONG)output.left / 8;
        // A negative pitch fills the buffer from its high end down, so the start lies above the
        // rectangle and the protection address at its low end.
        if (pitch < 0) {
            start = (ULONG)(output.top + output.height) * magnitude + left;
            protection = (ULONG)output.top * magnitude + left;
        } else {
            start = (ULONG)pitch * (ULONG)output.top + left;
            // The end of the last line plus 4 bytes. For 720 x 576 at 16 bits, pitch 1440 and
            // offset 0 that is 575 x 1440 + 1440 + 4 = 829444.
            protection = (ULONG)pitch * (ULONG)(output.top + output.height - 1) +
                         bpp * (ULONG)(output.left + output.width) / 8 + 4;
        }
    } else {
        start = pitch < 0 ? (ULONG)m_VdpPort.lines * magnitude : 0;
        protection = pitch < 0 ? 0 : (ULONG)pitch * (ULONG)m_VdpPort.lines;
    }
    // With a page table both stay offsets, and the base goes into BASE_PAGE instead.
    if (!pageTable) {
        start += base;
        protection += base;
    }
    ULONG odd, even;
    LONG dmaPitch = pitch;
    switch (dmaMode) {
    case 0:
        odd = start;
        // For a positive pitch the field that is not wanted starts beyond the protection address,
        // so its data is kept out of the buffer.
        even = pitch < 0 ? 0 : protection + 4;
        break;
    case 1:
        even = start;
        odd = pitch < 0 ? 0 : protection + 4;
        break;
    case 2:
        odd = start;
        // The second field starts one line on, and the doubled pitch makes each field skip the
        // other's lines: with pitch 1440 the odd field writes at 0, 2880 and so on, the even one
        // at 1440, 4320. A negative pitch wraps in the unsigned sum and so moves the address down.
        even = start + (ULONG)pitch;
        dmaPitch = 2 * pitch;
        break;
    // Mode 3 is mode 2 with the even field on the first line.
    default:
        even = start;
        odd = start + (ULONG)pitch;
        dmaPitch = 2 * pitch;
        break;
    }

    // 3. Into the list, and for an HPS memory stream into channel 1 at once. A BRS stream's DMA runs on channel
    // 3: its values stay in its own list, off the channel-1 registers an HPS stream beside it may be using.
    int error = VS_OK;
    // The mask of this control drops the low 12 bits, so the page table's address must be
    // page-aligned.
    if (pageTable)
        error = UpdateVFReg(VF_BASE_PAGE, base);
    if (error || (error = UpdateVFReg(VF_BASE_ODD, odd)) || (error = UpdateVFReg(VF_BASE_EVEN, even)) ||
        (error = UpdateVFReg(VF_PROT_ADDR, protection)) || (error = UpdateVFReg(VF_PITCH, (ULONG)dmaPitch)))
        return error;
    if (memory && m_ScalerType == SCALER_HPS) {
        SetReg(BASE_ODD1 + DMA_BASE_ODD, odd, 1);
        SetReg(BASE_ODD1 + DMA_BASE_EVEN, even, 1);
        SetReg(BASE_ODD1 + DMA_PROT_ADDR, protection, 1);
        SetReg(BASE_ODD1 + DMA_PITCH, (ULONG)dmaPitch, 1);
        // The page-table enable only with a page table: set for a linear buffer, it would make the DMA take
        // its addresses for offsets into a table at the page-table address.
        SetReg(BASE_PAGE1, pageTable ? ((base & 0xFFFFF000) | kPageTableEnable) : 0, 1);
        SetReg(NUM_LINE_BYTE1, kNumLineByte1, 1);
    }

    // 4. The scaler.
    if (!m_pScaler) {
        // The scaler lives until Close, which lets a later open choose the other kind.
        if (m_ScalerType == SCALER_HPS)
            m_pScaler = new (NonPagedPool) CSpciScaler(*this);
        else
            m_pScaler = new (NonPagedPool) CSpciBRSScaler(*this);
        if (!m_pScaler)
            return VS_NO_MEMORY;
    }
    // The scaler gets local copies, so an output rectangle it adjusts does not change the one kept
    // in the port's settings.
    VRECT acquisition = m_VideoPort.acquisition;
    int mirror = memory ? m_PciPort.mirror : 0;
    // An HPS scaler writes its registers at once as well as into the list; a BRS scaler only fills
    // the list.
    int write = m_ScalerType == SCALER_HPS ? 1 : 0;
    if (m_pScaler->SetScaler(&acquisition, &output, dmaMode, format, write, mirror, &m_RegList))
        return VS_SCALER;
    return VS_OK;
}

// Looks for holders other than this stream, every-field and slot streams alike, whether they are
// started or merely open.
bool CSpciVideoStream::PortHasStreams() const
{
    const tVPState* port = m_pVPState;
    if (!port)
        return false;
    if ((port->everyOdd && port->everyOdd != this) || (port->everyEven && port->everyEven != this))
        return true;
    for (ULONG i = 0; i < kVideoPortSlots; ++i) {
        if ((port->oddSlots[i] && port->oddSlots[i] != this) || (port->evenSlots[i] && port->evenSlots[i] != this))
            return true;
    }
    return false;
}

// Claims n of count slots: the k-th (k = 1 .. n) at k x count / n - count / n, or the next free one after it.
int CSpciVideoStream::ClaimSlots(CSpciVideoStream** table, LONG* freeCount, ULONG count, ULONG n,
                                 CSpciVideoStream* stream)
{
    if (!n)
        return VS_OK;
    // As the free count is never above count, this also ensures n <= count, which keeps the
    // computed slots inside the table.
    if (*freeCount < (LONG)n)
        return VS_INTERNAL;
    *freeCount -= (LONG)n;
    for (ULONG k = 1; k <= n; ++k) {
        // Spreads the claims evenly over the second: 2 of 25 slots start at 0 and 13, and 3 of 25
        // at 0, 8 and 17.
        ULONG slot = k * count / n - count / n;
        ULONG tries = 0;
        // One lap at most; a slot still taken after it means that the free count and the table
        // disagree.
        while (table[slot] && tries++ < count)
            slot = (slot + 1) % count;
        if (table[slot])
            return VS_INTERNAL;
        table[slot] = stream;
    }
    return VS_OK;
}

// Takes the stream's places on the port: the every-field pointers for a VDP stream, slots in the
// tables for a memory stream.
int CSpciVideoStream::UpdateVPState()
{
    tVPState& port = *m_pVPState;
    if (m_PortKind == PORT_VDP) {
        CSpciVideoStream** odd = m_VdpPort.fieldMode != 1 ? &port.everyOdd : nullptr;
        CSpciVideoStream** even = m_VdpPort.fieldMode != 0 ? &port.everyEven : nullptr;
        if ((odd && *odd && *odd != this) || (even && *even && *even != this))
            return VS_BAD_CONFIG;
        if (odd)
            *odd = this;
        if (even)
            *even = this;
        return VS_OK;
    }
    // Alone on the port, the stream sets the table's size anew from its field rate; at a rate of
    // 25 each field type has 25 slots, all free.
    if (!PortHasStreams()) {
        if (m_VideoPort.fieldRate <= 0 || (ULONG)m_VideoPort.fieldRate > kVideoPortSlots)
            return VS_BAD_CONFIG;
        port.slotCount = (ULONG)m_VideoPort.fieldRate;
        port.freeOdd = port.freeEven = m_VideoPort.fieldRate;
    }
    LONG n = m_PciPort.slots;
    if (n < 0 || n > (LONG)port.slotCount)
        return VS_NO_SLOTS;
    int error = VS_OK;
    switch (m_PciPort.fieldMode) {
    case 0:
        error = ClaimSlots(port.oddSlots, &port.freeOdd, port.slotCount, (ULONG)n, this);
        break;
    case 1:
        error = ClaimSlots(port.evenSlots, &port.freeEven, port.slotCount, (ULONG)n, this);
        break;
    default: {
        // Both fields: n slots of the field type with more free slots, then the same slots of the other type.
        bool oddFirst = port.freeOdd >= port.freeEven;
        CSpciVideoStream** first = oddFirst ? port.oddSlots : port.evenSlots;
        CSpciVideoStream** second = oddFirst ? port.evenSlots : port.oddSlots;
        LONG* secondFree = oddFirst ? &port.freeEven : &port.freeOdd;
        error = ClaimSlots(first, oddFirst ? &port.freeOdd : &port.freeEven, port.slotCount, (ULONG)n, this);
        if (!error && *secondFree < n)
            error = VS_INTERNAL;
        for (ULONG i = 0; !error && i < port.slotCount; ++i) {
            if (first[i] != this)
                continue;
            if (second[i])
                error = VS_BAD_CONFIG;
            else
                second[i] = this;
        }
        if (!error)
            *secondFree -= n;
        break;
    }
    }
    // Slots claimed before the failure go back here, so Open can return without releasing.
    if (error)
        ReleaseVPState();
    return error;
}

// Gives back the stream's slots (or its every-field places); VS_CLEANUP when the port's counts do not agree.
int CSpciVideoStream::ReleaseVPState()
{
    tVPState* port = m_pVPState;
    if (!port)
        return VS_OK;
    if (port->everyOdd == this)
        port->everyOdd = nullptr;
    if (port->everyEven == this)
        port->everyEven = nullptr;
    // A VDP stream holds no slots, so the counts are not its concern.
    if (m_PortKind == PORT_VDP)
        return VS_OK;
    LONG freedOdd = 0, freedEven = 0;
    for (ULONG i = 0; i < kVideoPortSlots; ++i) {
        if (port->oddSlots[i] == this) {
            port->oddSlots[i] = nullptr;
            ++freedOdd;
        }
        if (port->evenSlots[i] == this) {
            port->evenSlots[i] = nullptr;
            ++freedEven;
        }
    }
    port->freeOdd += freedOdd;
    port->freeEven += freedEven;
    // The counts are cut back to the table's size before the error is reported, so the port never
    // offers more slots than it has.
    if (port->freeOdd > (LONG)port->slotCount || port->freeEven > (LONG)port->slotCount) {
        port->freeOdd = port->freeOdd > (LONG)port->slotCount ? (LONG)port->slotCount : port->freeOdd;
        port->freeEven = port->freeEven > (LONG)port->slotCount ? (LONG)port->slotCount : port->freeEven;
        return VS_CLEANUP;
    }
    return VS_OK;
}

// Closing twice is harmless, but a new stream gives VS_BAD_STATE, which is why Open skips this
// call for one.
int CSpciVideoStream::Close()
{
    if (m_State == VS_CLOSED)
        return VS_OK;
    if (m_State != VS_OPEN && m_State != VS_STARTED && m_State != VS_STOPPED)
        return VS_BAD_STATE;
    // Stop comes first because it still needs the stream's list and its place on the port.
    if (m_State == VS_STARTED)
        Stop(nullptr);
    delete m_pScaler;
    m_pScaler = nullptr;
    for (ULONG i = 0; i < kRegCount; ++i)
        m_Regs[i].mask = m_Regs[i].value = 0;
    // The slots go before the program is rebuilt below, so the new one has no entries for this
    // stream. An error here does not keep the stream open: the state becomes VS_CLOSED all the
    // same.
    int error = ReleaseVPState();
    m_State = VS_CLOSED;
    tVPState* port = m_pVPState;
    if (port && port->listOwner == this) {
        // The program was built by this stream: another started stream builds it again, or it goes.
        port->listOwner = nullptr;
        CSpciVideoStream* other = OtherStartedStream();
        if (other && other->IsRpsNeeded()) {
            other->UpdateRpsList();
        } else {
            // The program is stopped before the other stream's list is applied directly, since a
            // running one would go on writing its own values over it.
            DropPortRps();
            if (other)
                other->ApplyRegList();
        }
    }
    return error;
}
