// The video stream engine at run time: starting and stopping the video DMA, with or without the port's RPS
// program, and building that program from the port's field slots.
#include "saa7146/spcitime.h"
#include "saa7146/spcivstream.h"

#include <string.h>

namespace {

enum {
    CLIP_FORMAT_CTRL = 0x78,
    MC1_REG = 0xFC,
    MC2_REG = 0x100,
    SSR_REG = 0x114,
};

const ULONG kSsrVerticalBlank = 0x20;
// Two field periods of a 625-line source: long enough to see a vertical blanking edge of any source, short
// enough that a bridge without video does not hold the caller.
const ULONG kVbiWaitMs = 40;
const ULONG kVbiPollUs = 100;

// The entries of a list that write something (a mask of 0 leaves its register alone).
struct CompactList {
    tRegEntry entries[CSpciVideoStream::kRegCount];
    tRegList list;

    explicit CompactList(const tRegList& from)
    {
        list.count = 0;
        list.entries = entries;
        for (ULONG i = 0; i < from.count && list.count < CSpciVideoStream::kRegCount; ++i) {
            if (from.entries[i].mask)
                entries[list.count++] = from.entries[i];
        }
    }
};

} // namespace

ULONG CSpciVideoStream::EnableWord() const
{
    // Sets MC1 bit 10 (the video port) and the channel's DMA bit, and clears bit 5 (video DMA 2).
    return m_ScalerType == SCALER_BRS ? 0x04300410 : 0x04600440;
}

void CSpciVideoStream::Enable()
{
    if (m_ScalerType == SCALER_BRS)
        UpdateRegEntry(MC1_REG, 0x04100410, 0x04100410);
    else
        UpdateRegEntry(MC1_REG, 0x04400440, 0x04400440);
    UpdateRegEntry(MC1_REG, 0x00200020, 0x00200000);
    UpdateRegEntry(CLIP_FORMAT_CTRL, 0x70, 0);
}

void CSpciVideoStream::Disable()
{
    if (m_ScalerType == SCALER_BRS)
        UpdateRegEntry(MC1_REG, 0x00100010, 0x00100000);
    else
        UpdateRegEntry(MC1_REG, 0x00400040, 0x00400000);
}

// Waits for the end of a vertical blanking interval (SSR bit 5 set, then clear), two field periods at most
// for each edge.
void CSpciVideoStream::PollForVBI()
{
    if (m_ScalerType != SCALER_HPS)
        return;
    LARGE_INTEGER deadline = SetTimeOut_M(kVbiWaitMs);
    while (!(GetReg(SSR_REG) & kSsrVerticalBlank) && GetTimeOut_M(deadline))
        Sleep(kVbiPollUs);
    deadline = SetTimeOut_M(kVbiWaitMs);
    while ((GetReg(SSR_REG) & kSsrVerticalBlank) && GetTimeOut_M(deadline))
        Sleep(kVbiPollUs);
}

void CSpciVideoStream::ApplyRegList()
{
    CompactList compact(m_RegList);
    SetRegList(&compact.list, 1);
}

void CSpciVideoStream::DropPortRps()
{
    tVPState* port = m_pVPState;
    if (!port || !port->rps)
        return;
    delete port->rps; // stops it first
    port->rps = nullptr;
    port->listOwner = nullptr;
}

CSpciVideoStream* CSpciVideoStream::OtherStartedStream()
{
    tVPState* port = m_pVPState;
    if (!port)
        return nullptr;
    CSpciVideoStream* every[2] = {port->everyOdd, port->everyEven};
    for (CSpciVideoStream* stream : every) {
        if (stream && stream != this && stream->m_State == VS_STARTED)
            return stream;
    }
    for (ULONG i = 0; i < kVideoPortSlots; ++i) {
        CSpciVideoStream* slots[2] = {port->oddSlots[i], port->evenSlots[i]};
        for (CSpciVideoStream* stream : slots) {
            if (stream && stream != this && stream->m_State == VS_STARTED)
                return stream;
        }
    }
    return nullptr;
}

int CSpciVideoStream::IsRpsNeeded()
{
    const tVPState* port = m_pVPState;
    if (!port)
        return 0;
    LONG count = (LONG)port->slotCount;
    if (m_PortKind == PORT_VDP) {
        if (port->freeOdd != count || port->freeEven != count || m_Callback)
            return 1;
        if (m_VdpPort.fieldMode == 0 && port->everyEven && port->everyEven != this)
            return 1;
        if (m_VdpPort.fieldMode == 1 && port->everyOdd && port->everyOdd != this)
            return 1;
        return 0;
    }
    if (m_PciPort.slots != count || m_Callback)
        return 1;
    if (m_PciPort.fieldMode == 0 && port->freeEven != count)
        return 1;
    if (m_PciPort.fieldMode == 1 && port->freeOdd != count)
        return 1;
    if (m_PciPort.fieldMode == 2 && (port->freeOdd || port->freeEven))
        return 1;
    if ((port->everyOdd && port->everyOdd->m_State == VS_STARTED) ||
        (port->everyEven && port->everyEven->m_State == VS_STARTED))
        return 1;
    return 0;
}

void CSpciVideoStream::VSCallBack(void* context)
{
    CSpciVideoStream* stream = (CSpciVideoStream*)context;
    if (stream && stream->m_Callback)
        stream->m_Callback(stream->m_Context, stream->m_DmaStart, stream->m_FrameSize);
}

// One event of the program: wait (for the field, or for the previous entry's upload), then this stream's list
// or the stop-all-video list.
int CSpciVideoStream::AddRpsEvent(CSpciRps* rps, int field, ULONG line, int ownList, int fieldEvent,
                                  tCBList* callbacks)
{
    VStreamInfo* info = GetVStreamData();
    if (!info)
        return VS_INTERNAL;
    if (ownList && !m_bRpsMode) {
        Enable();
        m_bRpsMode = 1;
    }
    CompactList regs(ownList ? m_RegList : info->stopAll);
    CSpciRps::tRpsEntry entry = {};
    entry.listKind = CSpciRps::LIST_REPEAT;
    // An entry after the field's first one follows it at once: the entry before it ended with its upload
    // command, and a wait for this stream's own upload bits would never end when that entry uploaded other
    // groups (another stream's list) or none (the stop-all list).
    entry.eventWord = fieldEvent ? (field == FIELD_ODD ? m_OddEvent : m_EvenEvent) : 0;
    entry.mode = 0;
    entry.line = line;
    entry.commandKind = CSpciRps::CMD_WRITE;
    entry.regs = regs.list.count ? &regs.list : nullptr;
    if (rps->AddToList(&entry) != CSpciRps::RPS_OK)
        return VS_INTERNAL;
    // Called back only for a field its own DMA ran in (not for the stop-all entry it adds as the builder).
    if (!m_Callback || !callbacks || !ownList)
        return VS_OK;
    // A stream whose DMA interleaves both fields into one frame is called back once a frame, after the field
    // that completes it (the even field in mode 2, the odd one in mode 3).
    if (m_PortKind == PORT_MEMORY && ((m_DmaFieldMode == 2 && field == FIELD_ODD) ||
                                      (m_DmaFieldMode == 3 && field == FIELD_EVEN)))
        return VS_OK;
    if (callbacks->count >= 4)
        return VS_INTERNAL;
    callbacks->entries[callbacks->count++] = {VSCallBack, this};
    return VS_OK;
}

int CSpciVideoStream::AddCBRpsEvent(CSpciRps* rps, tCBList* callbacks)
{
    if (!callbacks->count)
        return VS_OK;
    // Right after the field's entries (see AddRpsEvent): no wait of its own.
    CSpciRps::tRpsEntry entry = {};
    entry.listKind = CSpciRps::LIST_REPEAT;
    entry.callbacks = callbacks;
    entry.commandKind = CSpciRps::CMD_WRITE;
    return rps->AddToList(&entry) == CSpciRps::RPS_OK ? VS_OK : VS_INTERNAL;
}

int CSpciVideoStream::AddNoVideoWin(CSpciRps* rps)
{
    VStreamInfo* info = GetVStreamData();
    if (!info)
        return VS_INTERNAL;
    CSpciRps::tRpsEntry entry = {};
    entry.listKind = CSpciRps::LIST_REPEAT;
    entry.commandKind = CSpciRps::CMD_WRITE;
    entry.regs = &info->noVideoWin;
    return rps->AddToList(&entry) == CSpciRps::RPS_OK ? VS_OK : VS_INTERNAL;
}

// The port's program, built by this stream: for each slot, the odd field then the even field.
int CSpciVideoStream::UpdateRpsList()
{
    tVPState* port = m_pVPState;
    if (!port)
        return VS_INTERNAL;
    CSpciRps* rps = new (NonPagedPool) CSpciRps(*this);
    if (!rps)
        return VS_NO_MEMORY;
    int error = VS_OK;
    for (ULONG slot = 0; slot < port->slotCount && !error; ++slot) {
        for (int field = FIELD_ODD; field <= FIELD_EVEN && !error; ++field) {
            ULONG line = m_FirstLine;
            tCBEntry entries[4];
            tCBList callbacks = {0, entries};
            bool noVideo = false;
            CSpciVideoStream* every = field == FIELD_ODD ? port->everyOdd : port->everyEven;
            if (every && every->m_State == VS_STARTED) {
                error = every->AddRpsEvent(rps, field, line, 1, 1, &callbacks);
                line = (ULONG)(every->m_VdpPort.line + every->m_VdpPort.lines - 1);
            }
            CSpciVideoStream* stream = field == FIELD_ODD ? port->oddSlots[slot] : port->evenSlots[slot];
            if (!error) {
                if (stream && stream->m_State == VS_STARTED &&
                    stream->m_DmaFieldMode != (field == FIELD_ODD ? 1u : 0u))
                    error = stream->AddRpsEvent(rps, field, line, 1, line == m_FirstLine, &callbacks);
                else if (line == m_FirstLine)
                    error = AddRpsEvent(rps, field, m_FirstLine, 0, 1, &callbacks);
                else if (!stream)
                    noVideo = true;
            }
            if (!error)
                error = AddCBRpsEvent(rps, &callbacks);
            if (!error && noVideo)
                error = AddNoVideoWin(rps);
        }
    }
    if (error) {
        delete rps;
        return error;
    }
    CSpciRps* old = port->rps;
    if (old)
        old->StopExecution(nullptr);
    port->rps = rps;
    port->listOwner = this;
    if (rps->ExecuteList(nullptr) != CSpciRps::RPS_OK) {
        // The old program goes on as it was.
        port->rps = old;
        delete rps;
        if (old)
            old->ExecuteList(nullptr);
        return VS_INTERNAL;
    }
    Sleep(1);
    SetReg(MC2_REG, 0x06000600, 0);
    delete old;
    return VS_OK;
}

int CSpciVideoStream::Start(CSpciVideoStream* partner)
{
    if (m_State != VS_OPEN && m_State != VS_STARTED && m_State != VS_STOPPED)
        return VS_BAD_STATE;
    ULONG oldState = m_State;
    ULONG oldMode = m_bRpsMode;
    tRegEntry saved[kRegCount];
    memcpy(saved, m_Regs, sizeof(saved));
    Enable();
    m_State = VS_STARTED;
    if (IsRpsNeeded()) {
        m_bRpsMode = 1;
        int error = partner && partner != this ? partner->Start(nullptr) : UpdateRpsList();
        if (error) {
            m_State = oldState;
            m_bRpsMode = oldMode;
            memcpy(m_Regs, saved, sizeof(saved));
            return error;
        }
        // The stream's own path only: a BRS stream does not switch on the HPS channel.
        SetReg(MC1_REG, EnableWord(), 0);
        return VS_OK;
    }
    DropPortRps();
    m_bRpsMode = 0;
    PollForVBI();
    ApplyRegList();
    return VS_OK;
}

int CSpciVideoStream::Stop(CSpciVideoStream* partner)
{
    if (m_State == VS_STOPPED)
        return VS_OK;
    if (m_State != VS_STARTED)
        return VS_BAD_STATE;
    Disable();
    m_State = VS_STOPPED;
    VStreamInfo* info = GetVStreamData();
    tVPState* port = m_pVPState;
    CSpciVideoStream* other = OtherStartedStream();
    if (port && port->rps && info && info->streams > 1 && other) {
        if (partner && partner != this)
            return partner->Stop(nullptr);
        if (other->IsRpsNeeded())
            return other->UpdateRpsList();
        DropPortRps();
        other->PollForVBI();
        other->ApplyRegList();
        // This stream's channel goes off too when the other stream's list does not own it.
        if (other->m_ScalerType != m_ScalerType)
            SetReg(MC1_REG, m_ScalerType == SCALER_BRS ? 0x00100000 : 0x00400000, 0);
        return VS_OK;
    }
    DropPortRps();
    PollForVBI();
    ApplyRegList();
    return VS_OK;
}
