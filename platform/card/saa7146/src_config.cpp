// The bridge's PCI configuration space: its identity, the revision byte, the one memory base address that
// decodes the register window, and the chip's own status dword at 0x80.
#include "card/saa7146.h"

#include <string.h>

using namespace saa7146;

namespace {

const USHORT kVendorId = 0x1131; // the bridge's maker
const USHORT kDeviceId = 0x7146;
const ULONG kClassCode = 0x048000; // multimedia, other
const ULONG kWindowPhysical = 0xFEB00000;

// Which bits of each configuration byte a write may change: the command word, cache line and latency, the
// window's address bits (a 512-byte window: address bits 9 and up), the interrupt line and the space after the
// header, except the chip's status dword at 0x80.
struct WritableRange {
    ULONG from, to; // bytes, inclusive
    BYTE mask;
};

const WritableRange kWritable[] = {
    {0x04, 0x04, 0xFF}, {0x05, 0x05, 0x07}, {0x0C, 0x0D, 0xFF}, {0x11, 0x11, 0xFE}, {0x12, 0x13, 0xFF},
    {0x3C, 0x3C, 0xFF}, {0x40, 0x7F, 0xFF}, {0x84, 0xFF, 0xFF},
};

BYTE WritableBits(ULONG offset)
{
    for (const WritableRange& range : kWritable) {
        if (offset >= range.from && offset <= range.to)
            return range.mask;
    }
    return 0;
}

void Put32(BYTE* at, ULONG value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (BYTE)(value >> (8 * i));
}

ULONG Get32(const BYTE* at, ULONG length)
{
    ULONG value = 0;
    for (ULONG i = 0; i < length && i < 4; ++i)
        value |= (ULONG)at[i] << (8 * i);
    return value;
}

} // namespace

void Saa7146Bridge::InitConfig(BYTE revision, ULONG config80)
{
    memset(config_, 0, sizeof(config_));
    Put32(config_ + 0x00, kVendorId | (ULONG)kDeviceId << 16);
    Put32(config_ + 0x04, 0x02800006); // memory and bus master on; medium DEVSEL timing
    Put32(config_ + 0x08, revision | kClassCode << 8);
    config_[0x0D] = 0x20; // latency timer
    Put32(config_ + 0x10, kWindowPhysical);
    config_[0x3C] = 11; // interrupt line
    config_[0x3D] = 1;  // INTA#
    Put32(config_ + 0x80, config80);
}

void Saa7146Bridge::SetRevision(BYTE revision, ULONG config80)
{
    EnterCriticalSection(&lock_);
    config_[0x08] = revision;
    Put32(config_ + 0x80, config80);
    LeaveCriticalSection(&lock_);
}

ULONG Saa7146Bridge::WindowAddress()
{
    EnterCriticalSection(&lock_);
    ULONG address = Get32(config_ + 0x10, 4) & ~0xFul;
    LeaveCriticalSection(&lock_);
    return address;
}

ULONG Saa7146Bridge::ConfigRead(ULONG offset, void* buffer, ULONG length)
{
    EnterCriticalSection(&lock_);
    ++counters_.configReads;
    ULONG count = offset < kConfigSize ? (length < kConfigSize - offset ? length : kConfigSize - offset) : 0;
    if (count)
        memcpy(buffer, config_ + offset, count);
    Append(SAA_LOG_CONFIG_READ, offset, (int)length, Get32((const BYTE*)buffer, count), 0);
    LeaveCriticalSection(&lock_);
    return count;
}

ULONG Saa7146Bridge::ConfigWrite(ULONG offset, const void* buffer, ULONG length)
{
    EnterCriticalSection(&lock_);
    ++counters_.configWrites;
    ULONG count = offset < kConfigSize ? (length < kConfigSize - offset ? length : kConfigSize - offset) : 0;
    const BYTE* bytes = (const BYTE*)buffer;
    for (ULONG i = 0; i < count; ++i) {
        BYTE mask = WritableBits(offset + i);
        config_[offset + i] = (BYTE)((config_[offset + i] & ~mask) | (bytes[i] & mask));
    }
    Append(SAA_LOG_CONFIG_WRITE, offset, (int)length, Get32(bytes, count), 0);
    LeaveCriticalSection(&lock_);
    return count;
}
