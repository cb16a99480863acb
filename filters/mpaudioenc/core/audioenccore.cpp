/*
 * Works out a run's bit rate, sampling frequency and header word from the registry, and watches
 * the sound's drift against a clock. The frequency comes from a video header file named in the
 * registry or, failing that, from the stored code. The drift counter compares bytes received with
 * bytes due and raises requests, which its caller collects one frame at a time.
 */
#include "mpaudioenc/audioenccore.h"

#include "filtercommon/regsettings.h"

#include <stdio.h>

namespace
{

const struct {
    long kbps;
    int index;
} kBitrates[] = {{64, 4},   {80, 5},   {96, 6},   {112, 7},  {128, 8}, {160, 9},
                 {192, 10}, {224, 11}, {256, 12}, {320, 13}, {384, 14}};

// Elapsed time in its units as bytes of PCM, without overflowing for runs of many hours.
int64_t BytesOfTime(int64_t elapsed, int64_t unitsPerSecond, long bytesPerSecond)
{
    if (unitsPerSecond <= 0 || elapsed <= 0)
        return 0;
    // Whole seconds and the remainder are scaled apart to keep the products small. 25,000,000
    // units at 10,000,000 a second and 176,400 bytes a second give 2 * 176,400 + 88,200 = 441,000.
    return elapsed / unitsPerSecond * bytesPerSecond +
           elapsed % unitsPerSecond * bytesPerSecond / unitsPerSecond;
}

} // namespace

int AudioBitrateIndex(long* kbps)
{
    for (const auto& b : kBitrates)
        if (b.kbps == *kbps)
            return b.index;
    *kbps = AUDIOENC_DEFAULT_KBPS;
    // This is the table's index for 224 kbit/s and has to stay in step with AUDIOENC_DEFAULT_KBPS.
    return 11;
}

uint32_t AudioHeaderWord(int bitrateIndex, long frequencyHz)
{
    const uint32_t code = frequencyHz == 44100 ? 0u : frequencyHz == 48000 ? 1u : 2u;
    // Index 11 gives 0xDB at 44,100 Hz and 0x40DB at 48,000 Hz.
    return (0xD0u | ((uint32_t)bitrateIndex & 0x0F)) | (code << 14);
}

long AudioFrequencyOfCode(DWORD code)
{
    return code == 1 ? 48000 : code == 2 ? 32000 : 44100;
}

DWORD AudioCodeOfFrequency(long hz)
{
    return hz == 44100 ? 0 : hz == 48000 ? 1 : 2;
}

long AudioHdrWordsFrequency(const uint16_t* words, int count)
{
    if (count < 4)
        return 44100;
    const unsigned w2 = words[2], w3 = words[3];
    // The sequence header's bytes 4 to 7: 12 bits of width, 12 bits of height, then the aspect and rate.
    const unsigned height = ((w2 & 0x000F) << 8) | (w3 >> 8);
    // Words 0x1600 and 0xF000 give a height of 240, so 44,100 Hz; 0x2D01 and 0xE000 give 480 at a
    // width of 720, so 48,000 Hz.
    if (height == 240 || height == 288)
        return 44100;
    if ((w2 & 0xFFF0) == 0x1E00) // 480 pixels across
        return 44100;
    return 48000;
}

long AudioHdrFileFrequency(const char* path)
{
    if (!path || !path[0])
        return -1;
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    uint16_t words[4];
    int count = 0;
    unsigned short w;
    while (count < 4 && fscanf(f, "%4hx\n", &w) == 1)
        words[count++] = w;
    fclose(f);
    return AudioHdrWordsFrequency(words, count);
}

long AudioStoredBitrate()
{
    RegSettings user(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY);
    return (long)user.GetDword(AUDIOENC_BITRATE_VALUE, AUDIOENC_DEFAULT_KBPS);
}

long AudioStoredFrequency()
{
    RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
    return AudioFrequencyOfCode(machine.GetDword(AUDIOENC_FREQ_VALUE, 0));
}

long AudioSelectFrequency()
{
    RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
    if (machine.GetDword(AUDIOENC_AUTO_VALUE, 0) != 0) {
        char path[261] = "";
        if (machine.GetString(AUDIOENC_HDR_VALUE, path, sizeof(path) - 1)) {
            path[sizeof(path) - 1] = 0;
            const long hz = AudioHdrFileFrequency(path);
            if (hz > 0) {
                // The result is stored as a code, so AudioStoredFrequency returns it from now on.
                machine.SetDword(AUDIOENC_FREQ_VALUE, hz == 48000 ? 1 : 0);
                return hz;
            }
        }
    }
    return AudioStoredFrequency();
}

void AudioDrift::Start(long bytesPerSecond, long frameBytes)
{
    *this = AudioDrift();
    bytesPerSecond_ = bytesPerSecond;
    frameBytes_ = frameBytes;
}

void AudioDrift::Account(long length, int64_t now, int64_t unitsPerSecond)
{
    if (samplesSeen_ < kReferenceSamples) {
        reference_ = now;
        referenceUnits_ = unitsPerSecond > 0 ? unitsPerSecond : 1;
        // Samples of 17,640 bytes at 176,400 bytes a second give a check every 10 samples, about
        // once a second.
        checkPeriod_ = (length > 0 && length <= bytesPerSecond_) ? bytesPerSecond_ / length : 1;
        if (checkPeriod_ < 1)
            checkPeriod_ = 1;
    } else {
        counted_ += length;
        const int64_t expected = BytesOfTime(now - reference_, referenceUnits_, bytesPerSecond_);
        if (samplesSeen_ % checkPeriod_ == 0) {
            const int64_t margin = 2 * (int64_t)frameBytes_;
            // With frames of 4,608 bytes the margin is 9,216. A shortfall of 10,000 asks for one
            // insertion, and counting that frame at once leaves 5,392, so the next check does not
            // ask for it again.
            if (expected - counted_ > margin) {
                insertsRequested_++;
                counted_ += frameBytes_;
            } else if (counted_ - expected > margin) {
                dropsRequested_++;
                counted_ -= frameBytes_;
            }
        }
    }
    samplesSeen_++;
}

bool AudioDrift::TakeDrop()
{
    if (dropsDone_ >= dropsRequested_)
        return false;
    dropsDone_++;
    return true;
}

bool AudioDrift::TakeInsert()
{
    if (insertsDone_ >= insertsRequested_)
        return false;
    insertsDone_++;
    return true;
}
