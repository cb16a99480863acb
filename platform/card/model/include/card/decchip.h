// The decoding half of the card's MPEG encoder chip and the card's sound output in hardware playback. The chip
// takes MPEG video into its input buffer (the size of the driver's ring), decodes it with the suite's video
// decoder and holds a few decoded pictures in display order for the video output; the sound the host renders
// goes to a recorder that tests read (bytes, a checksum, optionally a WAV file).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace mpvdec
{
class Decoder;
}

enum {
    DECCHIP_INPUT_BYTES = 983040, // the driver's ring: 32 transfer blocks of 30,720 bytes
    DECCHIP_PARAM_WORDS = 11,
    DECCHIP_PICTURES_HELD = 4, // decoded pictures waiting for the video output
};

// The decode parameter blocks the driver loads for 525-line and 625-line playback.
extern const WORD kDecChipParam525[DECCHIP_PARAM_WORDS];
extern const WORD kDecChipParam625[DECCHIP_PARAM_WORDS];

// One decoded picture: 4:2:0 planes packed one after the other (luma width x height, then Cb and Cr of half
// the width and height, rounded up), with its display time from the stream's picture order.
struct DECCHIP_PICTURE {
    int width, height;
    std::vector<BYTE> planes;
    LONGLONG start, duration; // 100-ns units from the first picture of the stream
    DWORD index;              // display order from 0
    int type;                 // 1 I, 2 P, 3 B
    bool damaged;             // parts were concealed from a reference
};

// The chip's state as the driver would read it.
struct DECCHIP_COUNTERS {
    ULONGLONG bytesWritten;  // taken into the input buffer
    ULONGLONG bytesConsumed; // the decoder has finished with
    DWORD bufferLevel;       // bytes in the input buffer and held by the decoder
    DWORD picturesDecoded;
    DWORD picturesShown;   // taken by the video output
    DWORD picturesDropped; // decoded while nothing took the video output
    DWORD errors;          // damaged or unreadable parts of the stream, each skipped to the next start code
    DWORD sequencesRefused; // sequence headers over 720 x 576 (their pictures are not decoded)
    DWORD writesWaited;    // writes that found the input buffer full and had to wait
};

class DecoderChip
{
  public:
    DecoderChip();
    ~DecoderChip();
    DecoderChip(const DecoderChip&) = delete;
    DecoderChip& operator=(const DecoderChip&) = delete;

    // A new stream: the input buffer, the decoder and the pictures held are emptied; the counters stay.
    void Start();
    // The decode parameter block the driver loads (for the later driver; the model decodes any stream).
    void LoadParameters(const WORD* words, size_t count);
    std::vector<WORD> Parameters() const;

    // Copies as much of the data as the input buffer has room for; returns the bytes taken.
    size_t Write(const BYTE* data, size_t size);
    size_t Room() const;
    void CountWaited();
    // The stream ends: what is buffered is decoded to its last picture.
    void EndOfStream();
    // The end was written and every picture has been taken.
    bool Finished() const;

    // Decodes from the input buffer until `held` pictures wait for the output or the buffer is empty.
    void Decode(size_t held = DECCHIP_PICTURES_HELD);
    size_t PicturesWaiting() const;
    // The next picture in display order (false when none waits).
    bool PeekPicture(LONGLONG* start) const;
    bool TakePicture(DECCHIP_PICTURE* picture);
    // Without a display the chip drops each picture as it is decoded.
    void SetDisplay(bool on);

    DECCHIP_COUNTERS Counters() const;
    // Set whenever room appears in the input, a picture is decoded or taken, or the stream starts or ends.
    HANDLE Changed() const { return changed_; }

  private:
    class Sink;
    void FeedLocked(size_t bytes);

    mutable CRITICAL_SECTION lock_;
    HANDLE changed_;
    std::vector<BYTE> ring_;
    size_t readAt_, fill_;
    mpvdec::Decoder* decoder_;
    Sink* sink_;
    std::vector<DECCHIP_PICTURE> pictures_;
    std::vector<WORD> params_;
    bool display_, ended_, flushed_;
    DECCHIP_COUNTERS counters_;
    ULONGLONG consumedBefore_; // bytes the decoders of earlier streams consumed
    DWORD decodedBefore_, errorsBefore_, refusedBefore_;
};

// The sound the card plays: PCM counted, summed and, when the scenario names a file, written as a WAV file.
struct SOUNDOUT_COUNTERS {
    ULONGLONG bytesPlayed;
    DWORD checksum; // FNV-1a (32 bits) of every byte played, in order, since the first Start
    DWORD writes;
    WORD channels, bits;
    DWORD rate;
};

class SoundOutput
{
  public:
    SoundOutput();
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // A stream of this format begins; with a path the WAV file is made again (empty: none).
    void Start(WORD channels, WORD bits, DWORD rate, const std::string& wavPath);
    void Play(const BYTE* data, size_t size);
    // Completes the WAV file's sizes and closes it.
    void Stop();
    SOUNDOUT_COUNTERS Counters() const;

  private:
    void FinishFile();

    mutable CRITICAL_SECTION lock_;
    SOUNDOUT_COUNTERS counters_;
    HANDLE file_;
    DWORD fileData_;
};

// FNV-1a over bytes, continuing from hash (start with 2166136261).
DWORD SoundChecksum(DWORD hash, const BYTE* data, size_t size);
