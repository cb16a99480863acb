/*
 * Runs the bridge's audio DMA channels, with one stream record per channel holding its buffers,
 * callback and state. Open fills the record and programs the channel's registers, Start enables
 * the transfer, and Isr passes a finished half to the callback while the state is running. The
 * recording and playback classes share this machinery and differ in their interrupt bits and
 * callback types. An object created as shared has no records, so its channel operations do
 * nothing. The use count keeps the audio port on across several objects.
 */
#include "saa7146/spciaudio.h"

#include <string.h>

namespace
{

const ULONG kRecordingInterrupts = 0x2000 | 0x8000 | 0x4000; // channels 1, 3, 4
const ULONG kPlaybackInterrupt = 0x1000;                     // channel 2
// The upper half of an MC1 write selects the bits to change and the lower half gives their values:
// 0x02000200 sets bit 9 and 0x02000000 clears it.
const ULONG MC1_AUDIO_ON = 0x02000200;
const ULONG MC1_AUDIO_OFF = 0x02000000;
const ULONG ACON1_AUDIO1 = 0x20000000;
const ULONG ACON1_AUDIO2 = 0x40000000;
// MC1 as it reads while a particular set of the other engines runs: the audio-1 enable then stays.
const ULONG kMc1KeepsAudio1 = 0x1FC1;
const ULONG kPageTableEnable = 0x800;

enum AudioReg {
    PCI_BT_A = 0x4C,
    ACON1 = 0xF4,
    ACON2 = 0xF8,
    A_TIME_SLOT1 = 0x180,
    A_TIME_SLOT2 = 0x1C0,
};

// Entry 0 is filler so that the channel number is the index. Each base is followed by PROT at +4
// and PAGE at +8.
const ULONG kChannelBase[5] = {0, 0x94, 0xA0, 0xAC, 0xB8};
const ULONG kInterruptBits[5] = {0, 0x2000, 0x1000, 0x8000, 0x4000};

} // namespace

CSpciAudioBase::CSpciAudioBase(const CSpciIo& io, int shared, ULONG isrMask)
    : CSpciIo(io), m_Io(io), m_pChannels(nullptr), m_bShared(shared), m_IsrId(0)
{
    if (m_bShared)
        return;
    m_pChannels = new (NonPagedPool) DmaStream[kChannels + 1];
    // Zeroed records read as SSTATE_CLOSED, so Start and Stop are ignored until a channel is
    // opened.
    if (m_pChannels)
        memset(m_pChannels, 0, sizeof(DmaStream) * (kChannels + 1));
    m_IsrId = RegisterIsr(isrMask);
    // The audio port stays on while any audio channel object of the bridge lives.
    USHORT* users = GetAudioUseCnt();
    // The first user switches the port on. Without a counter it is switched on each time.
    if (!users || (*users)++ == 0)
        SetReg(MC1, MC1_AUDIO_ON, 1);
}

CSpciAudioBase::~CSpciAudioBase()
{
    if (m_bShared)
        return;
    // The handler is unregistered before the records are freed, because Isr reads them.
    if (m_IsrId)
        UnregisterIsr(m_IsrId);
    if (m_pChannels) {
        for (ULONG i = 0; i <= kChannels; ++i)
            m_pChannels[i].state = SSTATE_DESTROYED;
        delete[] m_pChannels;
        m_pChannels = nullptr;
    }
    USHORT* users = GetAudioUseCnt();
    // The tests run in this order so that a count already at 0 is not decremented and wrapped.
    if (!users || !*users || --*users == 0)
        SetReg(MC1, MC1_AUDIO_OFF, 1);
}

ULONG CSpciAudioBase::InterruptBit(ULONG channel)
{
    return channel >= 1 && channel <= kChannels ? kInterruptBits[channel] : 0;
}

ULONG CSpciAudioBase::TransferBit(ULONG channel)
{
    return channel >= 1 && channel <= kChannels ? 1u << (channel - 1) : 0;
}

DmaStream* CSpciAudioBase::Record(ULONG channel) const
{
    // Null covers a shared object, a failed allocation and a channel out of range; callers treat
    // all three as nothing to do.
    return m_pChannels && channel >= 1 && channel <= kChannels ? &m_pChannels[channel] : nullptr;
}

ULONG CSpciAudioBase::State(ULONG channel) const
{
    DmaStream* record = Record(channel);
    return record ? (ULONG)record->state : (ULONG)SSTATE_CLOSED;
}

// The audio interface: burst lengths, the time slots of the board's ADC and DAC, the interface's mode.
void CSpciAudioBase::SetupInterface()
{
    SetReg(PCI_BT_A, 0x0B0B0B0B, 0);
    SetReg(A_TIME_SLOT1, 0xF9970000, 0);
    SetReg(A_TIME_SLOT1 + 4, 0xF9850000, 0);
    SetReg(A_TIME_SLOT1 + 8, 0x01830000, 0);
    SetReg(A_TIME_SLOT1 + 12, 0x01A10001, 0);
    SetReg(A_TIME_SLOT2, 0x00000001, 0);
    SetReg(ACON2, 0x39C00000, 0);
    SetReg(ACON1, 0x00044444, 0);
}

// BASE 0 and PROT the buffer's size; PAGE the page table with the size code: n doublings from 8 reach a
// quarter of the size, the code is n - 1.
void CSpciAudioBase::Init(ULONG channel)
{
    DmaStream* record = Record(channel);
    if (!record)
        return;
    CSpciDmaMem* buffer = record->buffer[record->bufferIndex];
    if (!buffer)
        return;
    ULONG size = buffer->GetSize();
    ULONG n = 0;
    // For a 16,384-byte buffer a quarter is 4,096, which takes 9 doublings from 8, so the code is
    // 8 and enters PAGE as 0x80. A buffer of 32 bytes or less gives n = 0, and the code is held at
    // 0 instead of wrapping.
    for (ULONG v = 8; v < size / 4; v *= 2)
        ++n;
    ULONG base = kChannelBase[channel];
    SetReg((int)base, 0, 0);
    SetReg((int)base + 4, size, 0);
    ULONG code = n ? n - 1 : 0;
    SetReg((int)base + 8, (buffer->GetPageTablePhyAddr() & ~0x7FFul) | kPageTableEnable | (code << 4), 1);
}

SReturn CSpciAudioBase::OpenChannel(ULONG channel, void* context, void* callback, CSpciDmaMem* buffer0,
                                    CSpciDmaMem* buffer1)
{
    DmaStream* record = Record(channel);
    if (!record)
        return 0;
    SetupInterface();
    record->bufferIndex = 0;
    record->context = context;
    record->callback = callback;
    record->buffer[0] = buffer0;
    record->buffer[1] = buffer1;
    record->state = SSTATE_OPEN;
    // Init reads the buffer from the record, so it must follow the assignments above.
    Init(channel);
    return 0;
}

SReturn CSpciAudioBase::Close(ULONG channel)
{
    DmaStream* record = Record(channel);
    if (record)
        memset(record, 0, sizeof(*record));
    return 0;
}

SReturn CSpciAudioBase::Start(ULONG channel)
{
    DmaStream* record = Record(channel);
    if (!record || (record->state != SSTATE_OPEN && record->state != SSTATE_STOPPED))
        return 0;
    // The state is set before the transfer is enabled, because Isr drops interrupts of a channel
    // that is not running.
    record->state = SSTATE_RUNNING;
    ULONG bit = TransferBit(channel);
    // Channel 3, for example, has bit 4 and writes 0x00040004, which leaves the other channels'
    // bits unchanged.
    SetReg(MC1, (bit << 16) | bit, 1);
    SetRegMask(ACON1, channel <= 2 ? ACON1_AUDIO1 : ACON1_AUDIO2, channel <= 2 ? ACON1_AUDIO1 : ACON1_AUDIO2, 1);
    return 0;
}

void CSpciAudioBase::TransferOff(ULONG channel)
{
    // MC1 is read before this channel's bit is cleared, so the comparison with kMc1KeepsAudio1
    // sees a value that still includes it.
    ULONG mc1 = GetReg(MC1);
    ULONG bit = TransferBit(channel);
    // The partner is the other channel of the pair: 3 - 1 = 2 for channel 1, and 7 - 3 = 4 for
    // channel 3.
    ULONG other = TransferBit(channel <= 2 ? 3 - channel : 7 - channel);
    SetReg(MC1, bit << 16, 1);
    if ((mc1 & other) || mc1 == kMc1KeepsAudio1)
        return;
    ULONG pair = channel <= 2 ? ACON1_AUDIO1 : ACON1_AUDIO2;
    SetRegMask(ACON1, 0, pair, 1);
}

SReturn CSpciAudioBase::Stop(ULONG channel)
{
    DmaStream* record = Record(channel);
    if (!record || (record->state != SSTATE_RUNNING && record->state != SSTATE_OPEN &&
                    record->state != SSTATE_PAUSED))
        return 0;
    // Changing the state first keeps an interrupt that arrives during the shutdown from reaching
    // the callback.
    record->state = SSTATE_STOPPED;
    TransferOff(channel);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------

CSpciAudio::CSpciAudio(const CSpciIo& io, int shared) : CSpciAudioBase(io, shared, kRecordingInterrupts) {}

SReturn CSpciAudio::Open(ULONG channel, void* context, tAudioCallback callback, CSpciDmaMem* buffer0,
                         CSpciDmaMem* buffer1)
{
    return OpenChannel(channel, context, (void*)callback, buffer0, buffer1);
}

void CSpciAudio::Isr(unsigned long status)
{
    static const ULONG kOwn[] = {1, 3, 4};
    // One status word can carry several channels' bits, so each is tested on its own.
    for (ULONG channel : kOwn) {
        if (!(status & InterruptBit(channel)))
            continue;
        DmaStream* record = Record(channel);
        // The record stores the callback as an untyped pointer; it must be cast back to the type
        // that Open accepted, which differs between the two classes.
        if (record && record->state == SSTATE_RUNNING && record->callback)
            ((tAudioCallback)record->callback)(record->context, channel, &record->buffer[record->bufferIndex]);
    }
}

// ---------------------------------------------------------------------------------------------------------------

CSpciPlay::CSpciPlay(const CSpciIo& io, int shared) : CSpciAudioBase(io, shared, kPlaybackInterrupt) {}

SReturn CSpciPlay::Open(ULONG, void* context, tPlayCallback callback, CSpciDmaMem* buffer0, CSpciDmaMem* buffer1)
{
    return OpenChannel(kChannel, context, (void*)callback, buffer0, buffer1);
}

SReturn CSpciPlay::Pause(ULONG)
{
    DmaStream* record = Record(kChannel);
    if (!record || record->state != SSTATE_RUNNING)
        return 0;
    // Pausing leaves the buffer registers and the record's callback in place, so Resume needs no
    // new Open.
    record->state = SSTATE_PAUSED;
    TransferOff(kChannel);
    return 0;
}

SReturn CSpciPlay::Resume(ULONG)
{
    DmaStream* record = Record(kChannel);
    if (!record || record->state != SSTATE_PAUSED)
        return 0;
    // Start accepts an open or stopped channel but not a paused one, so the state is changed
    // first.
    record->state = SSTATE_STOPPED;
    return Start(kChannel);
}

void CSpciPlay::Isr(unsigned long status)
{
    if (!(status & kPlaybackInterrupt))
        return;
    DmaStream* record = Record(kChannel);
    if (record && record->state == SSTATE_RUNNING && record->callback)
        ((tPlayCallback)record->callback)(record->context, &record->buffer[record->bufferIndex]);
}
