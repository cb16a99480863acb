#include "saa7146/spcirps.h"

#include <string.h>

namespace {

// Command words of the bridge's RPS engines (the top four bits are the opcode).
const ULONG RPS_PAUSE = 0x20000000;
const ULONG RPS_UPLOAD = 0x40000000;
const ULONG RPS_STOP = 0x50000000;
const ULONG RPS_INTERRUPT = 0x60000000;
const ULONG RPS_JUMP = 0x80000000;
const ULONG RPS_WRITE_ONE = 0x90000100;  // plus register >> 2; the value follows
const ULONG RPS_STORE_MC1 = 0xA000013F;  // MC1 to the address that follows
const ULONG RPS_MASKED = 0xC0000000;     // plus register >> 2; mask and value follow
const ULONG RPS_THRESH0_MASKED = 0xC0000033;

// Upload bits the engine clears before a pause that waits for them (the HPS vertical and BRS groups), so the
// pause waits for an upload after this point.
const ULONG kClearedUploadEvents[] = {0x20, 0x100};

const ULONG kLineRequests = CSpciRps::LINE_A | CSpciRps::LINE_B | CSpciRps::LINE_A_ODD | CSpciRps::LINE_B_ODD;
const int kWindowSize = 512;
const ULONG kSlotBufferSize = 4096;

} // namespace

// Command words into a block; past its capacity they are only counted, so one routine both sizes and writes.
struct CSpciRps::CmdWriter {
    ULONG* words;
    ULONG capacity;
    ULONG count;

    void Put(ULONG word)
    {
        if (words && count < capacity)
            words[count] = word;
        ++count;
    }
};

namespace {

// The width the driver reaches a register at: the burst bytes one byte, the DD1 stream halves 16 bits.
int RegisterWidth(ULONG reg)
{
    if (reg >= 0x48 && reg <= 0x4B)
        return 1;
    if (reg == 0x54 || reg == 0x56)
        return 2;
    return 4;
}

} // namespace

const CSpciRps::tRpsInfo CSpciRps::m_RpsInfoTbl[2] = {
    {0x08000000, 0x02000000, 0x00200000, 0x00800000, 0x0AA00000, 0x104, 0x90000131, 0xC0000033, 0x10001000,
     0x10000000},
    {0x10000000, 0x04000000, 0x00400000, 0x01000000, 0x15400000, 0x108, 0x90000132, 0xC0000034, 0x20002000,
     0x20000000},
};

CSpciRps::CSpciRps(const CSpciIo& io)
    : CSpciIo(io), m_IdCounter(0), m_Engine(-1), m_TotalWords(0), m_IsrId(0), m_HighestSlot(-1),
      m_SlotCount(kCallbackSlots), m_pSlots(nullptr), m_pSlotMem(nullptr), m_pProgram(nullptr),
      m_pActive(GetActiveRpsList())
{
    static_assert(sizeof(void*) != 4 || sizeof(tCallbackSlot) == 16, "a callback slot is four words");
}

CSpciRps::~CSpciRps()
{
    if (m_Engine >= 0)
        StopExecution(nullptr);
    FreeList(m_Lists[0]);
    FreeList(m_Lists[1]);
    delete m_pSlotMem;
    delete m_pProgram;
}

void CSpciRps::FreeList(CList& list)
{
    while (tRpsCmdList* cmd = (tRpsCmdList*)list.RemoveHead()) {
        FreeSlots(cmd);
        delete[] (UCHAR*)cmd;
    }
}

void CSpciRps::FreeSlots(tRpsCmdList* cmd)
{
    if (!m_pSlots)
        return;
    for (ULONG i = 0; i < m_SlotCount; ++i) {
        if (m_pSlots[i].cmd == cmd)
            memset(&m_pSlots[i], 0, sizeof(m_pSlots[i]));
    }
}

// The masked write of the engine's threshold register a line-count request needs (its command word is patched
// for the engine when the program is placed), and the event the pause then waits on.
int CSpciRps::BuildLineCntEventCmd(const tRpsEntry& entry, ULONG* eventWord, CmdWriter& writer, tRpsCmdList* cmd)
{
    ULONG request = *eventWord & kLineRequests;
    if (cmd)
        cmd->line = -1;
    if (!request)
        return RPS_OK;
    ULONG line = entry.line & 0xFFF;
    ULONG mask, value;
    switch (request) {
    case LINE_A:
        mask = 0x1FFF;
        value = line;
        break;
    case LINE_B:
        mask = 0x1FFF0000;
        value = line << 16;
        break;
    case LINE_A_ODD:
        mask = 0x1FFF;
        value = line | 0x1000;
        *eventWord = (*eventWord & ~LINE_A_ODD) | LINE_A;
        break;
    case LINE_B_ODD:
        mask = 0x1FFF0000;
        value = (line << 16) + 0x10000000;
        *eventWord = (*eventWord & ~LINE_B_ODD) | LINE_B;
        break;
    default:
        return RPS_BAD_ENTRY;
    }
    if (cmd) {
        if (cmd->fixupCount >= kMaxFixups)
            return RPS_TABLE_FULL;
        cmd->fixups[cmd->fixupCount++] = writer.count;
        cmd->line = (LONG)line;
    }
    writer.Put(RPS_THRESH0_MASKED);
    writer.Put(mask);
    writer.Put(value);
    return RPS_OK;
}

// The clears of upload events the pause waits for, and the pause.
void CSpciRps::BuildEventCmd(const tRpsEntry& entry, ULONG eventWord, CmdWriter& writer)
{
    if (!eventWord)
        return;
    ULONG mode = entry.mode & 3;
    for (ULONG bit : kClearedUploadEvents) {
        if ((eventWord & bit) && (mode == 0 || mode == 2))
            writer.Put(bit);
    }
    writer.Put((mode << 26) | RPS_PAUSE | eventWord);
}

// The entry's register values, written by the engine after the pause, then one upload of every group they
// touch, so a stream's settings take effect at the event it waits for.
void CSpciRps::BuildRegisterCmd(const tRpsEntry& entry, CmdWriter& writer)
{
    if (!entry.regs || !entry.regs->entries)
        return;
    ULONG uploads = 0;
    for (ULONG i = 0; i < entry.regs->count; ++i) {
        const tRegEntry& reg = entry.regs->entries[i];
        if (reg.reg >= (ULONG)kWindowSize)
            continue; // configuration space: not reachable from the bus
        ULONG dword = reg.reg & ~3ul;
        int width = RegisterWidth(reg.reg);
        ULONG shift = 8 * (reg.reg & 3);
        ULONG widthMask = width == 4 ? 0xFFFFFFFF : (1ul << (8 * width)) - 1;
        if (width == 4 && reg.mask == 0xFFFFFFFF) {
            writer.Put(RPS_WRITE_ONE | (dword >> 2));
            writer.Put(reg.value);
        } else {
            writer.Put(RPS_MASKED | (dword >> 2));
            writer.Put((reg.mask & widthMask) << shift);
            writer.Put((reg.value & widthMask) << shift);
        }
        uploads |= GetUploadMask((int)reg.reg) & 0xFFFF;
    }
    if (uploads)
        writer.Put(RPS_UPLOAD | uploads);
}

// Each callback takes the first free slot: the program stores MC1 into the slot's word as it passes, then
// raises its interrupt once for all of them.
int CSpciRps::AddCallBack(const tRpsEntry& entry, tRpsCmdList* cmd, CmdWriter& writer)
{
    if (!entry.callbacks || !entry.callbacks->count)
        return RPS_OK;
    if (!entry.callbacks->entries)
        return RPS_BAD_ENTRY;
    if (!m_pSlotMem) {
        m_pSlotMem = new CSpciDmaMem(GetDmaAdapter(), kSlotBufferSize, 0);
        if (!m_pSlotMem || !m_pSlotMem->GetMemPointer()) {
            delete m_pSlotMem;
            m_pSlotMem = nullptr;
            return RPS_NO_MEMORY;
        }
        m_pSlots = (tCallbackSlot*)m_pSlotMem->GetMemPointer();
        memset(m_pSlots, 0, kSlotBufferSize);
    }
    for (ULONG i = 0; i < entry.callbacks->count; ++i) {
        const tCBEntry& callback = entry.callbacks->entries[i];
        if (!callback.callback)
            return RPS_BAD_ENTRY;
        ULONG slot = 0;
        while (slot < m_SlotCount && m_pSlots[slot].callback)
            ++slot;
        if (slot == m_SlotCount)
            return RPS_TABLE_FULL;
        m_pSlots[slot].word = 0;
        m_pSlots[slot].callback = callback.callback;
        m_pSlots[slot].context = callback.context;
        m_pSlots[slot].cmd = cmd;
        if ((LONG)slot > m_HighestSlot)
            m_HighestSlot = (LONG)slot;
        writer.Put(RPS_STORE_MC1);
        writer.Put(m_pSlotMem->GetMemPhyAddr(slot * sizeof(tCallbackSlot)));
    }
    writer.Put(RPS_INTERRUPT);
    cmd->hasCallbacks = 1;
    return RPS_OK;
}

CSpciRps::tRpsCmdList* CSpciRps::BuildEntry(const tRpsEntry& entry, int* error)
{
    if (entry.listKind != LIST_REPEAT) {
        *error = RPS_BAD_ENTRY;
        return nullptr;
    }
    // First pass: the line-count and event words, only counted.
    ULONG eventWord = entry.eventWord;
    CmdWriter sizer = {nullptr, 0, 0};
    *error = BuildLineCntEventCmd(entry, &eventWord, sizer, nullptr);
    if (*error)
        return nullptr;
    BuildEventCmd(entry, eventWord, sizer);
    ULONG regs = entry.regs ? entry.regs->count : 0;
    ULONG callbacks = entry.callbacks ? entry.callbacks->count : 0;
    if (regs > 0x1000 || callbacks > kCallbackSlots) {
        *error = RPS_BAD_ENTRY;
        return nullptr;
    }
    // The block: those words and two more, and five words for each register and each callback.
    ULONG bytes = 4 * sizer.count + 8 + 20 * callbacks + 20 * regs;
    tRpsCmdList* cmd = (tRpsCmdList*)new (NonPagedPool) UCHAR[sizeof(tRpsCmdList) + bytes];
    if (!cmd) {
        *error = RPS_NO_MEMORY;
        return nullptr;
    }
    memset(cmd, 0, sizeof(tRpsCmdList) + bytes);
    cmd->capacity = bytes / 4;
    cmd->mode = entry.mode & 3;
    cmd->memAddress = entry.memAddress;

    // Second pass: the words themselves.
    eventWord = entry.eventWord;
    CmdWriter writer = {cmd->words, cmd->capacity, 0};
    *error = BuildLineCntEventCmd(entry, &eventWord, writer, cmd);
    if (!*error) {
        cmd->eventWord = eventWord;
        BuildEventCmd(entry, eventWord, writer);
        BuildRegisterCmd(entry, writer);
        *error = AddCallBack(entry, cmd, writer);
    }
    if (!*error && writer.count > cmd->capacity)
        *error = RPS_OVERFLOW;
    if (*error) {
        FreeSlots(cmd);
        delete[] (UCHAR*)cmd;
        return nullptr;
    }
    cmd->wordCount = writer.count;
    return cmd;
}

int CSpciRps::AddToList(tRpsEntry* entry)
{
    if (!entry)
        return RPS_BAD_ENTRY;
    // The engine must not run a program being changed.
    if (m_Engine >= 0)
        StopExecution(nullptr);
    int error = RPS_OK;
    tRpsCmdList* cmd = BuildEntry(*entry, &error);
    if (!cmd)
        return error;
    if ((ULONG)m_TotalWords + cmd->wordCount > 0xFFFF) {
        FreeSlots(cmd);
        delete[] (UCHAR*)cmd;
        return RPS_OVERFLOW;
    }
    CList& list = m_Lists[0];
    list.AddTail(cmd);
    void* last = nullptr;
    for (void* at = list.GetHead(); at; at = list.GetNext(at))
        last = at;
    if (last != cmd) {
        FreeSlots(cmd);
        delete[] (UCHAR*)cmd;
        return RPS_NO_MEMORY;
    }
    entry->id = cmd->id = ++m_IdCounter;
    m_TotalWords = (USHORT)(m_TotalWords + cmd->wordCount);
    return RPS_OK;
}

const CSpciRps::tRpsCmdList* CSpciRps::GetCmdList(ULONG index)
{
    void* at = m_Lists[0].GetHead();
    for (ULONG i = 0; at && i < index; ++i)
        at = m_Lists[0].GetNext(at);
    return (const tRpsCmdList*)at;
}

// The program in one linear buffer: the engine's page register, a no-operation word, every entry (its threshold
// writes patched for this engine), and a jump back to the first entry.
int CSpciRps::CreatePhysicalRps(int engine)
{
    ULONG size = ((ULONG)m_TotalWords * 4 + 4115) & ~4095ul;
    if (!m_pProgram || m_pProgram->GetSize() < size) {
        delete m_pProgram;
        m_pProgram = new CSpciDmaMem(GetDmaAdapter(), size, 0);
        if (!m_pProgram || !m_pProgram->GetMemPointer()) {
            delete m_pProgram;
            m_pProgram = nullptr;
            return RPS_NO_MEMORY;
        }
    }
    const tRpsInfo& info = m_RpsInfoTbl[engine];
    ULONG* program = (ULONG*)m_pProgram->GetMemPointer();
    ULONG page = 1;
    if (m_pSlotMem && m_HighestSlot >= 0)
        page = (m_pSlotMem->GetMemPhyAddr(0) + (ULONG)m_HighestSlot * sizeof(tCallbackSlot) + 20) & ~1ul;
    ULONG n = 0;
    program[n++] = info.pageWrite;
    program[n++] = page;
    program[n++] = 0;
    ULONG first = m_pProgram->GetMemPhyAddr(4 * n);
    bool any = false;
    for (void* at = m_Lists[0].GetHead(); at; at = m_Lists[0].GetNext(at)) {
        const tRpsCmdList* cmd = (const tRpsCmdList*)at;
        memcpy(program + n, cmd->words, 4 * cmd->wordCount);
        for (ULONG f = 0; f < cmd->fixupCount; ++f)
            program[n + cmd->fixups[f]] = info.threshWrite;
        n += cmd->wordCount;
        any = true;
    }
    if (any) {
        program[n++] = RPS_JUMP;
        program[n++] = first;
    } else {
        program[n++] = RPS_STOP;
    }
    return RPS_OK;
}

int CSpciRps::ExecuteList(tRpsCmdList*)
{
    if (!m_Lists[0].GetHead() || !m_pActive)
        return RPS_NOTHING_TO_RUN;
    if (m_Engine >= 0)
        StopExecution(nullptr);
    // Claim a free engine first (1 holds it while the program is placed), so two objects never share one.
    int engine = -1;
    for (int i = 0; i < 2 && engine < 0; ++i) {
        if (InterlockedCompareExchange((volatile LONG*)&m_pActive[i], 1, 0) == 0)
            engine = i;
    }
    if (engine < 0)
        return RPS_NO_ENGINE;
    const tRpsInfo& info = m_RpsInfoTbl[engine];
    int error = CreatePhysicalRps(engine);
    if (error) {
        InterlockedExchange((volatile LONG*)&m_pActive[engine], 0);
        return error;
    }
    // Whatever the engine ran before (a program that stopped on its own) ends here.
    SetReg(MC1, info.stopMc1, 1);
    m_IsrId = (LONG)RegisterIsr(info.isrMask);
    if (!m_IsrId) {
        InterlockedExchange((volatile LONG*)&m_pActive[engine], 0);
        return RPS_NOTHING_TO_RUN;
    }
    ULONG address = ProgramAddress();
    InterlockedExchange((volatile LONG*)&m_pActive[engine], (LONG)address);
    m_Engine = engine;
    SetReg((int)info.addressReg, address, 1);
    SetReg(MC1, info.runMc1, 1);
    return RPS_OK;
}

int CSpciRps::StopExecution(tRpsCmdList*)
{
    LONG engine = m_Engine;
    if (engine < 0 || !m_pActive || m_pActive[engine] != ProgramAddress())
        return RPS_NOTHING_TO_STOP;
    // One stop wins: a time-out in the DPC and a caller's stop may meet here.
    if (InterlockedCompareExchange(&m_Engine, -1, engine) != engine)
        return RPS_NOTHING_TO_STOP;
    const tRpsInfo& info = m_RpsInfoTbl[engine];
    SetReg(MC1, info.stopMc1, 1);
    InterlockedExchange((volatile LONG*)&m_pActive[engine], 0);
    ULONG id = (ULONG)InterlockedExchange(&m_IsrId, 0);
    return UnregisterIsr(id) ? RPS_OK : RPS_NOTHING_TO_STOP;
}

void CSpciRps::Isr(unsigned long status)
{
    LONG engine = m_Engine;
    if (engine < 0)
        return;
    const tRpsInfo& info = m_RpsInfoTbl[engine];
    if (status & (info.timeoutBit | info.errorBit)) {
        // The engine gave up (a pause timed out, a command failed): it stays stopped and frees the engine.
        StopExecution(nullptr);
    } else if (status & info.lateBit) {
        // An event came late: the program starts over at its first word, in step with the next field.
        SetReg(MC1, info.stopMc1, 0);
        SetReg((int)info.addressReg, ProgramAddress(), 0);
        SetReg(MC1, info.runMc1, 0);
    }
    if (!(status & info.interruptBit) || !m_pSlots)
        return;
    for (LONG i = 0; i <= m_HighestSlot; ++i) {
        tCallbackSlot& slot = m_pSlots[i];
        if (slot.callback && slot.word) {
            slot.word = 0;
            slot.callback(slot.context);
        }
    }
}
