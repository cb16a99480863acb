/*
 * Loads a video decoder chip over I2C in one pass. Two status registers read back from the chip
 * select a table, whose pairs are spread into an array indexed by register number and sent as one
 * block. Single register writes to the video encoder and the decoder's audio clock follow. A
 * failed write is only logged, and the later steps still run.
 */
#include "adapter/decoderset.h"

#include "adapter/boardflags.h"
#include "kernel/regkey.h"

namespace {

const ULONG kDecoderAddress = 0x42;
const ULONG kEncoderAddress = 0x8C;
const ULONG kInputControl = 0x02;
const ULONG kSyncControl = 0x08;
const ULONG kSync60Hz = 0x40;
const ULONG kModeTuner = 5;
const ULONG kModeSVideo = 7;
// The image covers every register; the write starts at register 3 (0x01 and 0x02 are left as they are).
const ULONG kImageWords = 300;
const ULONG kFirstWritten = 3;
const ULONG kLastWritten = 0xFF;
const ULONG kBrightness = 0x0A;
const ULONG kPlaybackBrightness = 0xC8;
const ULONG kEncoderSettle = 1000000; // microseconds
const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";

void WritePair(C7146Hardware& hardware, ULONG address, ULONG first, ULONG second)
{
    const ULONG pair[2] = {first, second};
    NTSTATUS status = hardware.WriteI2C(address, 2, pair);
    if (!NT_SUCCESS(status))
        DbgPrint("encdriver: 0x%02lx write 0x%02lx 0x%02lx failed: 0x%08lx\n", address, first, second, status);
}

ULONG ReadDecoder(C7146Hardware& hardware, ULONG sub)
{
    ULONG value = 0;
    hardware.CombinedI2C(kDecoderAddress, 1, &sub, 1, &value);
    return value & 0xFF;
}

} // namespace

void LoadDecoderSet(C7146Hardware& hardware, DmsdChip chip, bool playback)
{
    // Both reads precede the block write, which replaces register 8. For example, 0xC7 in register
    // 2 gives mode 7, S-Video; modes other than 5 and 7 count as composite.
    ULONG mode = ReadDecoder(hardware, kInputControl) & 0x0F;
    bool hz60 = (ReadDecoder(hardware, kSyncControl) & kSync60Hz) != 0;
    DmsdTableId id;
    if (playback)
        id = hz60 ? DMSD_TABLE_NC_D : DMSD_TABLE_PC_D;
    else if (mode == kModeTuner)
        id = hz60 ? DMSD_TABLE_NT_E : DMSD_TABLE_PT_E;
    else if (mode == kModeSVideo)
        id = hz60 ? DMSD_TABLE_NS_E : DMSD_TABLE_PS_E;
    else
        id = hz60 ? DMSD_TABLE_NC_E : DMSD_TABLE_PC_E;

    ULONG* image = new (NonPagedPool) ULONG[kImageWords];
    // Without the image nothing is written, to the encoder either.
    if (!image)
        return;
    const tChipTable& table = DmsdTable(chip, id);
    tChipPair pair;
    for (ULONG i = 0; ChipTablePair(table, i, &pair); ++i)
        image[pair.sub] = pair.value;
    // Must follow the table loop, or the table's own brightness could replace it.
    if (playback)
        image[kBrightness] = kPlaybackBrightness;
    // The subaddress, then the values of registers 3 to 0xFF.
    image[kFirstWritten - 1] = kFirstWritten;
    // 0xFF - 3 + 2 = 254 words: the subaddress, borrowing register 2's slot, and 253 values.
    NTSTATUS status = hardware.WriteI2C(kDecoderAddress, kLastWritten - kFirstWritten + 2, image + kFirstWritten - 1);
    if (!NT_SUCCESS(status))
        DbgPrint("encdriver: decoder register set not written: 0x%08lx\n", status);
    delete[] image;

    // The values for 0x62 differ only in bit 7, clear for playback and set for capture.
    if (playback) {
        WritePair(hardware, kEncoderAddress, 0x62, 0x4A);
        KeStallExecutionProcessor(kEncoderSettle);
        WritePair(hardware, kEncoderAddress, 0x62, 0x4A);
    } else {
        WritePair(hardware, kEncoderAddress, 0x62, 0xCA);
    }
    WritePair(hardware, kEncoderAddress, 0x7D, 0x00);

    CRegKey settings(kSettingsKey);
    ULONG code = settings.NumericValue(L"Audio SampleFreq", 0);
    const unsigned char* clock = DmsdAudioClock(m_gbCrystal7114_48k, code);
    // A null clock ends the function, so a step added below would be skipped too.
    if (!clock)
        return;
    for (ULONG i = 0; i < kDmsdAudioClockBytes; ++i)
        WritePair(hardware, kDecoderAddress, kDmsdAudioClockSub + i, clock[i]);
}
