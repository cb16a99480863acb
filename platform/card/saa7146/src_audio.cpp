/*
 * Runs the bridge's audio DMA channels by the card's clock, moving a host ring one half at a time
 * and raising the channel's interrupt after each half. Register writes reach Update, which starts
 * and stops channels. OnClock and the worker's CatchUp reach RunDue, which works out how many
 * halves are due from the start time, the rate and the halves done, and hands them to Half, which
 * copies through Move. The register callbacks and the worker share the channel state, so both work
 * with the bridge held.
 */
#include "card/saa7146audio.h"

#include "card/cardpicture.h"
#include "card/cardtrace.h"
#include "card/decchip.h"

#include <string.h>

using namespace saa7146;

namespace {

const LONGLONG kSecond = 10000000;
const ULONGLONG kMaxLateHalves = 8;
const ULONG kPageTableEnable = 0x800;
const ULONG kPageSize = 4096;
const ULONG kFrameBytes = 4; // 16-bit stereo
const ULONG kMc1Transfer[kAudioChannels] = {0x1, 0x2, 0x4, 0x8};
const ULONG kInterrupt[kAudioChannels] = {0x2000, 0x1000, 0x8000, 0x4000};
// The channel tables share this order, input then output of each pair, which is why IsPlayback
// tests 1 and 3. The protection address and the page register follow each base at +4 and +8.
const ULONG kBase[kAudioChannels] = {BASE_A1_IN, BASE_A1_OUT, BASE_A2_IN, BASE_A2_OUT};

bool IsPlayback(int index)
{
    return index == 1 || index == 3;
}

// The decoder's audio master clock increments by crystal (the 24.576 MHz one, the 32.11 MHz one) and rate.
const BYTE kIncrements[2][3][3] = {
    {{0xCD, 0xCC, 0x3A}, {0xDD, 0xFF, 0x3F}, {0xAB, 0xAA, 0x2A}},
    {{0xF2, 0x00, 0x2D}, {0xCE, 0xFB, 0x30}, {0xDF, 0xA7, 0x20}},
};
// Same order as the three columns of kIncrements; a triple found in neither crystal's row counts
// as 44100.
const DWORD kRates[3] = {44100, 48000, 32000};

} // namespace

ULONG saa7146::AudioInterruptBit(int channel)
{
    return channel >= 1 && channel <= kAudioChannels ? kInterrupt[channel - 1] : 0;
}

DWORD saa7146::AudioClockRate(BYTE r34, BYTE r35, BYTE r36)
{
    for (const auto& crystal : kIncrements) {
        for (int i = 0; i < 3; ++i) {
            if (crystal[i][0] == r34 && crystal[i][1] == r35 && crystal[i][2] == r36)
                return kRates[i];
        }
    }
    return kRates[0];
}

Saa7146Audio::Saa7146Audio(Saa7146Bridge& bridge) : bridge_(bridge), inRun_(false)
{
    memset(channels_, 0, sizeof(channels_));
    memset(&counters_, 0, sizeof(counters_));
    bridge_.AddEngine(this);
}

Saa7146Audio::~Saa7146Audio()
{
    // The worker holds the bridge in each round, so it is stopped before the bridge is held here;
    // otherwise the two could wait for each other.
    HaltHalves();
    bridge_.Hold();
    for (int i = 0; i < kAudioChannels; ++i) {
        if (channels_[i].running && IsPlayback(i))
            bridge_.Card().SoundOut().Stop();
        channels_[i].running = false;
    }
    bridge_.Unhold();
    bridge_.RemoveEngine(this);
}

DWORD Saa7146Audio::SampleRate()
{
    RegisterChip& decoder = bridge_.Card().Decoder();
    return AudioClockRate(decoder.Reg(0x34), decoder.Reg(0x35), decoder.Reg(0x36));
}

// The port, the channel's own transfer bit and its pair's bits must agree. Active values are read,
// so one still waiting in a shadow does not count.
bool Saa7146Audio::ShouldRun(int index)
{
    ULONG mc1 = bridge_.Active(MC1);
    ULONG acon1 = bridge_.Active(ACON1);
    ULONG pair = index < 2 ? ACON1_AUDIO1 : ACON1_AUDIO2;
    return (mc1 & MC1_AUDIO_PORT) && (mc1 & kMc1Transfer[index]) && (acon1 & pair);
}

// Channels begin or end as MC1 and ACON1 say; the halves due before the change are carried out first.
void Saa7146Audio::Update(LONGLONG now)
{
    RunDue(now);
    for (int i = 0; i < kAudioChannels; ++i) {
        Channel& c = channels_[i];
        bool run = ShouldRun(i);
        if (run == c.running)
            continue;
        if (run) {
            // running stays false here, so the start is tried again at the next write to ACON1,
            // ACON2 or the first time slot, or the next change of MC1.
            if (!bridge_.Active(ACON2) || !bridge_.Active(A_TIME_SLOT1)) {
                ++counters_.unconfigured;
                CardTrace("bridge: audio DMA %d: the audio interface is not set up (ACON2 0x%08lx, slot 0x%08lx)",
                          i + 1, bridge_.Active(ACON2), bridge_.Active(A_TIME_SLOT1));
                continue;
            }
            c.running = true;
            c.rate = SampleRate();
            c.start = now;
            // The position in the card's sound signal, in samples: a start at 20000000 with 48000
            // Hz gives 96000.
            c.firstSample = now * (LONGLONG)c.rate / kSecond;
            c.halvesDone = 0;
            c.parity = 0;
            ++counters_.starts[i];
            if (IsPlayback(i))
                bridge_.Card().SoundOut().Start(2, 16, c.rate, bridge_.Card().Scenario().playbackWavPath);
        } else {
            c.running = false;
            if (IsPlayback(i))
                bridge_.Card().SoundOut().Stop();
        }
    }
}

void Saa7146Audio::OnRegisterWritten(Saa7146Bridge&, ULONG offset, ULONG, ULONG)
{
    if (offset == ACON1 || offset == ACON2 || offset == A_TIME_SLOT1)
        Update(bridge_.Card().Clock().Now());
}

void Saa7146Audio::OnMc1Changed(Saa7146Bridge&, ULONG, ULONG)
{
    Update(bridge_.Card().Clock().Now());
}

void Saa7146Audio::OnClock(Saa7146Bridge&, LONGLONG now)
{
    RunDue(now);
}

void Saa7146Audio::CatchUp()
{
    bridge_.Hold();
    RunDue(bridge_.Card().Clock().Now());
    bridge_.Unhold();
}

// With a page table the size comes from a 4-bit field: 7 gives 32 << 8 = 8192 bytes. Without one
// it is the distance from base to protection address, or 0 when that is not above base, and a
// channel with size 0 does no halves.
ULONG Saa7146Audio::RingBytes(int index, bool* paged)
{
    ULONG base = bridge_.Active(kBase[index]);
    ULONG protect = bridge_.Active(kBase[index] + 4);
    ULONG page = bridge_.Active(kBase[index] + 8);
    *paged = (page & kPageTableEnable) != 0;
    if (*paged)
        return 32u << (((page >> 4) & 0xF) + 1);
    return protect > base ? protect - base : 0;
}

void Saa7146Audio::RunDue(LONGLONG now)
{
    // Half raises an interrupt, and a sink that touches a register in answer comes back here
    // through OnClock; the inner call must not run the same halves again.
    if (inRun_)
        return;
    inRun_ = true;
    for (int i = 0; i < kAudioChannels; ++i) {
        Channel& c = channels_[i];
        if (!c.running)
            continue;
        bool paged;
        // Halves are cut to whole frames: a ring of 1030 bytes gives 515, then 512. Half and
        // NextDue repeat this sum and must stay in step with it.
        ULONG halfBytes = RingBytes(i, &paged) / 2 / kFrameBytes * kFrameBytes;
        if (!halfBytes || now < c.start)
            continue;
        DWORD rate = SampleRate();
        // After 3 halves of 4096 bytes at 48000 Hz, start moves on by 640000 and firstSample by
        // 3072. Parity becomes 1, so the next half, numbered 0 again, still lands in the second
        // part of the ring.
        if (rate != c.rate) {
            // The new clock runs from the end of the last half done.
            c.start += (LONGLONG)(c.halvesDone * halfBytes * kSecond / (c.rate * kFrameBytes));
            c.firstSample += (LONGLONG)(c.halvesDone * halfBytes / kFrameBytes);
            c.parity = (ULONG)((c.parity + c.halvesDone) % 2);
            c.halvesDone = 0;
            c.rate = rate;
            if (now < c.start)
                continue;
        }
        ULONGLONG bytesDue = (ULONGLONG)((now - c.start) * (LONGLONG)(c.rate * kFrameBytes) / kSecond);
        ULONGLONG due = bytesDue / halfBytes;
        // A channel far behind drops halves: with 20 due and 5 done, 7 are skipped and 8 run.
        // Skipped ones still count in halvesDone, which keeps the ring position and the signal
        // time right.
        if (due > c.halvesDone + kMaxLateHalves) {
            ULONGLONG skip = due - kMaxLateHalves - c.halvesDone;
            counters_.skipped[i] += (ULONG)skip;
            c.halvesDone += skip;
        }
        // running is tested each time because the interrupt of one half can lead to a register
        // write that stops the channel.
        while (c.halvesDone < due && c.running) {
            Half(i, c.halvesDone);
            ++c.halvesDone;
        }
    }
    inRun_ = false;
}

// One half of the ring: the card's sound into host memory, or host memory into the card's sound output; then
// the channel's interrupt.
void Saa7146Audio::Half(int index, ULONGLONG half)
{
    Channel& c = channels_[index];
    bool paged;
    ULONG ring = RingBytes(index, &paged);
    ULONG halfBytes = ring / 2 / kFrameBytes * kFrameBytes;
    ULONG base = bridge_.Active(kBase[index]);
    ULONG protect = bridge_.Active(kBase[index] + 4);
    ULONG offset = (ULONG)((half + c.parity) % 2) * halfBytes;
    // With a page table this is an offset into the ring, and protect is compared with it as an
    // offset too; without one both are physical addresses.
    ULONG address = paged ? offset : base + offset;
    ULONG length = halfBytes;
    ULONG limit = protect;
    // A half that starts at or past the limit moves nothing, and one that crosses it is cut short.
    // Both still raise the interrupt, so the host's pace does not change.
    if (address >= limit) {
        ++counters_.protectionStops[index];
        length = 0;
    } else if (address + length > limit) {
        ++counters_.protectionStops[index];
        length = limit - address;
    }
    half_.resize(halfBytes);
    bool moved = true;
    if (IsPlayback(index)) {
        if (length && !Move(index, address, half_.data(), length, false))
            moved = false;
        else if (length)
            bridge_.Card().SoundOut().Play(half_.data(), length);
    } else {
        AUDIO_FORMAT f = {2, 16, c.rate, (WORD)kFrameBytes, c.rate * kFrameBytes};
        SoundFill(bridge_.Card().AudioSignal(), f, c.firstSample + (LONGLONG)(half * halfBytes / kFrameBytes),
                  half_.data(), halfBytes);
        if (length && !Move(index, address, half_.data(), length, true))
            moved = false;
    }
    if (!moved) {
        ++counters_.faults[index];
        CardTrace("bridge: audio DMA %d, half %lu at 0x%08lx is outside host memory", index + 1, (ULONG)half,
                  address);
    } else {
        ++counters_.halves[index];
        counters_.bytes[index] += length;
    }
    bridge_.RaiseInterrupt(kInterrupt[index]);
}

// Bytes between a DMA address (an offset through the page table when paged) and host memory, page by page.
bool Saa7146Audio::Move(int index, ULONG address, BYTE* data, ULONG length, bool toHost)
{
    Saa7146Memory* memory = bridge_.Memory();
    if (!memory)
        return false;
    ULONG page = bridge_.Active(kBase[index] + 8);
    while (length) {
        // Pieces end at page borders, since pages next to each other in the table need not be so
        // in memory. Offset 0x1010 uses entry 1, and its first piece is at most 4080 bytes.
        ULONG chunk = kPageSize - (address & (kPageSize - 1));
        if (chunk > length)
            chunk = length;
        ULONG physical = address;
        if (page & kPageTableEnable) {
            ULONG entry = address / kPageSize;
            if (entry >= kPageSize / 4)
                return false;
            const ULONG* table = (const ULONG*)memory->PhysicalToVirtual((page & ~(kPageSize - 1)) + 4 * entry, 4);
            if (!table)
                return false;
            physical = (*table & ~(kPageSize - 1)) | (address & (kPageSize - 1));
        }
        BYTE* host = (BYTE*)memory->PhysicalToVirtual(physical, chunk);
        if (!host)
            return false;
        if (toHost)
            memcpy(host, data, chunk);
        else
            memcpy(data, host, chunk);
        data += chunk;
        address += chunk;
        length -= chunk;
    }
    return true;
}

LONGLONG Saa7146Audio::NextDue()
{
    LONGLONG next = -1;
    for (int i = 0; i < kAudioChannels; ++i) {
        Channel& c = channels_[i];
        if (!c.running)
            continue;
        bool paged;
        ULONG halfBytes = RingBytes(i, &paged) / 2 / kFrameBytes * kFrameBytes;
        if (!halfBytes)
            continue;
        // The extra tick makes up for the division rounding down: 4096 bytes at 48000 Hz take
        // 213333.3 ticks, and at 213333 RunDue still counts only 4095 bytes.
        LONGLONG due = c.start + (LONGLONG)((c.halvesDone + 1) * halfBytes * kSecond / (c.rate * kFrameBytes)) + 1;
        if (next < 0 || due < next)
            next = due;
    }
    return next;
}

bool Saa7146Audio::RunHalves()
{
    return worker_.Start(ThreadMain, this);
}

void Saa7146Audio::HaltHalves()
{
    worker_.Stop();
}

DWORD WINAPI Saa7146Audio::ThreadMain(void* self)
{
    Saa7146Audio* audio = (Saa7146Audio*)self;
    CardClock& clock = audio->bridge_.Card().Clock();
    for (;;) {
        audio->bridge_.Hold();
        LONGLONG due = audio->NextDue();
        audio->bridge_.Unhold();
        // With no half to come, the stop event is waited on for 20 ms, after which channels are
        // looked at again. Its result is mapped to WAIT_OBJECT_0 + 1, which the test below takes
        // as stop.
        DWORD waited = due < 0 ? WaitForSingleObject(audio->worker_.StopEvent(), 20) == WAIT_OBJECT_0
                                     ? WAIT_OBJECT_0 + 1
                                     : WAIT_TIMEOUT
                               : clock.WaitUntil(due, audio->worker_.StopEvent(), 100);
        if (waited == WAIT_OBJECT_0 + 1 || WaitForSingleObject(audio->worker_.StopEvent(), 0) == WAIT_OBJECT_0)
            break;
        audio->CatchUp();
    }
    return 0;
}

bool Saa7146Audio::Running(int channel)
{
    bridge_.Hold();
    bool running = channel >= 1 && channel <= kAudioChannels && channels_[channel - 1].running;
    bridge_.Unhold();
    return running;
}

// After a change of rate this is the position where the new rate began, and it stays readable
// after a stop.
LONGLONG Saa7146Audio::FirstSample(int channel)
{
    bridge_.Hold();
    LONGLONG first = channel >= 1 && channel <= kAudioChannels ? channels_[channel - 1].firstSample : 0;
    bridge_.Unhold();
    return first;
}

DWORD Saa7146Audio::ChannelRate(int channel)
{
    bridge_.Hold();
    DWORD rate = channel >= 1 && channel <= kAudioChannels ? channels_[channel - 1].rate : 0;
    bridge_.Unhold();
    return rate;
}

AudioCounters Saa7146Audio::Counters()
{
    bridge_.Hold();
    AudioCounters counters = counters_;
    bridge_.Unhold();
    return counters;
}
