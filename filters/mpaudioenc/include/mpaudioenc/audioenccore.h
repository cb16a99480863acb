// What the MPEG audio encoder filter decides without DirectShow: the bit rate and its index in the encoder's
// header word, the sampling frequency chosen at every Run (from the registry and the encoder header-word
// file), and the drift accounting that keeps the amount of sound in step with the graph's clock.
#pragma once

#include <windows.h>
#include <stdint.h>

// HKCU: the bit rate (kbit/s) the property page stores.
#define AUDIOENC_BITRATE_KEY "Software\\Quarlon\\DSFilters\\Audio Compressor"
#define AUDIOENC_BITRATE_VALUE "Audio Bitrate"
// HKLM: the frequency code, the automatic choice and the header-word file, shared with the TV program and
// the capture driver.
#define AUDIOENC_MACHINE_KEY "Software\\Quar Lon"
#define AUDIOENC_FREQ_VALUE "Audio SampleFreq"
#define AUDIOENC_AUTO_VALUE "AudioAutoSetup"
#define AUDIOENC_HDR_VALUE "HdrFilePath"

enum { AUDIOENC_DEFAULT_KBPS = 224 };
// The PCM is taken as 16-bit stereo whatever the input format says.
enum { AUDIOENC_BYTES_PER_SAMPLE = 4 };

// The index of a bit rate in the encoder's header word (64 -> 4 ... 384 -> 14); any other bit rate is
// replaced by 224 (index 11), in *kbps too.
int AudioBitrateIndex(long* kbps);
// The header word handed to the encoder: 0xD0 | index in the low byte, the frequency code (0 44100 Hz,
// 1 48000 Hz, 2 any other) in bits 15..14.
uint32_t AudioHeaderWord(int bitrateIndex, long frequencyHz);

// The stored frequency code as Hz: 1 48000, 2 32000, anything else 44100; and back: 44100 0, 48000 1,
// anything else 2.
long AudioFrequencyOfCode(DWORD code);
DWORD AudioCodeOfFrequency(long hz);

// The frequency the picture of a header-word file calls for: its first four words (the sequence header's
// bytes 0 to 7) give the picture's size; 240 or 288 lines, or 480 pixels across, ask for 44100 Hz, any
// other picture 48000 Hz. Fewer than four words give 44100 Hz. -1 when the file cannot be opened.
long AudioHdrFileFrequency(const char* path);
// The same rule on the words themselves.
long AudioHdrWordsFrequency(const uint16_t* words, int count);

// The bit rate of the registry (HKCU "Audio Bitrate", 224 when missing), as the filter takes it at every
// Run and at its creation; not checked against the table.
long AudioStoredBitrate();
// The frequency of HKLM "Audio SampleFreq" alone (44100 Hz when missing).
long AudioStoredFrequency();
// The frequency chosen at every Run: with "AudioAutoSetup" non-zero, the frequency of the header-word file
// "HdrFilePath" names, written back to "Audio SampleFreq" (1 for 48000, 0 for 44100); without it, or when
// that file cannot be opened, the stored frequency.
long AudioSelectFrequency();

// Keeps the amount of PCM that comes in in step with a reference clock. Each input sample is counted against
// the time it arrives at; the first ten set the reference, and from then on, every check period, a lead or a
// lag of more than two frames of PCM asks for one dropped or one inserted frame.
class AudioDrift
{
  public:
    // A new run: every counter cleared. frameBytes: the PCM of one encoded frame; bytesPerSecond: one second
    // of PCM.
    void Start(long bytesPerSecond, long frameBytes);
    // One input sample of length bytes, arriving at now in a time of unitsPerSecond a second (the graph's
    // reference clock: 10,000,000; the performance counter: its frequency).
    void Account(long length, int64_t now, int64_t unitsPerSecond);

    // The worker's side: true when a drop (insertion) was asked for and not yet done, which counts it done.
    bool TakeDrop();
    bool TakeInsert();

    long SamplesSeen() const { return samplesSeen_; }
    long DropsRequested() const { return dropsRequested_; }
    long InsertsRequested() const { return insertsRequested_; }
    long DropsDone() const { return dropsDone_; }
    long InsertsDone() const { return insertsDone_; }
    long CheckPeriod() const { return checkPeriod_; }

  private:
    enum { kReferenceSamples = 10 };
    long bytesPerSecond_ = 0;
    long frameBytes_ = 0;
    long samplesSeen_ = 0;
    int64_t counted_ = 0;
    int64_t reference_ = 0;
    int64_t referenceUnits_ = 1;
    long checkPeriod_ = 1;
    long dropsRequested_ = 0;
    long dropsDone_ = 0;
    long insertsRequested_ = 0;
    long insertsDone_ = 0;
};
