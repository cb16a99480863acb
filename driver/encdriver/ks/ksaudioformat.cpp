/*
 * Answers format negotiation for the audio pins by building a PCM format from the caller's header
 * and a wave format filled in here. The rate comes through the virtual IntersectRate, which reads
 * the registry at each intersection, so a changed setting counts from the next one. ByteRate goes
 * the other way and reads the data rate out of a finished format.
 */
#include "ks/ksaudioformat.h"

#include "kernel/regkey.h"

#include <string.h>

namespace {

// The kernel headers have no WAVEFORMATEX: the same 18 bytes, packed as the audio clients read them.
#pragma pack(push, 1)
struct PcmWaveFormat {
    USHORT wFormatTag;
    USHORT nChannels;
    ULONG nSamplesPerSec;
    ULONG nAvgBytesPerSec;
    USHORT nBlockAlign;
    USHORT wBitsPerSample;
    USHORT cbSize;
};
struct PcmDataFormat {
    KSDATAFORMAT DataFormat;
    PcmWaveFormat WaveFormatEx;
};
#pragma pack(pop)
// Without the packing the structure would be padded to 20 bytes.
static_assert(sizeof(PcmWaveFormat) == 18, "WAVEFORMATEX is 18 bytes");
// The 64 bytes of KSDATAFORMAT and the 18 of the wave format.
static_assert(sizeof(PcmDataFormat) == 82, "a KSDATAFORMAT_WAVEFORMATEX is 82 bytes");

const USHORT kWaveFormatPcm = 1;
const USHORT kChannels = 2;
const USHORT kBitsPerSample = 16;

// Where the settings of the recording programs leave the audio encoder's sampling rate.
const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
const WCHAR kSampleFreqValue[] = L"Audio SampleFreq";
// The rate of each "Audio SampleFreq" value; any other value means the first.
const ULONG kSampleRates[] = {44100, 48000, 32000};

ULONG SampleRate()
{
    CRegKey key(kSettingsKey);
    ULONG choice = key.NumericValue(kSampleFreqValue, 0);
    // A choice of 1 gives 48000, while 7 lies outside the table and gives 44100. A key that does
    // not open yields the default 0, and so 44100 too.
    return choice < sizeof(kSampleRates) / sizeof(kSampleRates[0]) ? kSampleRates[choice] : kSampleRates[0];
}

} // namespace

bool CKSAudioFormat::QueryAcceptRange(PKSDATARANGE, PKSDATARANGE)
{
    return true;
}

bool CKSAudioFormat::QueryAcceptFormat(PKSDATAFORMAT, PKSDATARANGE)
{
    return true;
}

NTSTATUS CKSAudioFormat::IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE, PVOID buffer, ULONG* size)
{
    NTSTATUS status = ReserveResult(buffer, size, sizeof(PcmDataFormat));
    if (!NT_SUCCESS(status))
        return status;
    PcmDataFormat* format = (PcmDataFormat*)buffer;
    memset(format, 0, sizeof(*format));
    // Only the header is taken over, which gives the answer the caller's type, subtype and
    // specifier. Its FormatSize is that of the caller's range and has to be replaced.
    memcpy(&format->DataFormat, callerRange, sizeof(KSDATAFORMAT));
    format->DataFormat.FormatSize = sizeof(PcmDataFormat);
    PcmWaveFormat& wave = format->WaveFormatEx;
    wave.wFormatTag = kWaveFormatPcm;
    wave.nChannels = kChannels;
    wave.wBitsPerSample = kBitsPerSample;
    // 2 channels * 16 bits / 8 = 4 bytes for one sample of both channels.
    wave.nBlockAlign = kChannels * kBitsPerSample / 8;
    wave.nSamplesPerSec = IntersectRate();
    // Needs the rate and the block size set above: 44100 * 4 = 176400 bytes a second.
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    wave.cbSize = 0;
    *size = sizeof(PcmDataFormat);
    return STATUS_SUCCESS;
}

ULONG CKSAudioFormat::IntersectRate()
{
    return SampleRate();
}

ULONG CKSAudioFormat::ByteRate(PKSDATAFORMAT format)
{
    // The size is tested before the cast, so a format too short for the wave part is not read past
    // its end.
    if (!format || format->FormatSize < sizeof(PcmDataFormat) ||
        !IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
        return 0;
    return ((PcmDataFormat*)format)->WaveFormatEx.nAvgBytesPerSec;
}
