// The encoding half of the card's MPEG encoder chip: configured from the header and parameter words the
// driver loads into it, fed one 4:2:0 picture per frame period from the video decoder's output, and read as
// an MPEG video elementary stream. Behind it the suite's video encoder does the coding; this model turns the
// chip's words into the encoder's settings and keeps what it could not use from the chip's own defaults.
#pragma once

#include <windows.h>

#include "mpvenc/mpvenc.h"

#include <string>
#include <vector>

enum {
    ENCCHIP_BUILTIN_HEADER_WORDS = 40,
    ENCCHIP_BUILTIN_PARAM_WORDS = 133,
    // The driver moves the chip's stream to the host in blocks of this size.
    ENCCHIP_TRANSFER_BYTES = 30720,
};

// The chip's own words, used when the driver has no file for them: the sequence header, sequence extension
// and display extension of 704 x 480 MPEG-2 at 29.97 frames/s and 3,998,800 bit/s with a user-data block,
// and a parameter block for N 15, M 3 at constant rate with the standard matrices.
extern const WORD kEncChipBuiltInHeader[ENCCHIP_BUILTIN_HEADER_WORDS];
extern const WORD kEncChipBuiltInParam[ENCCHIP_BUILTIN_PARAM_WORDS];

struct ENCCHIP_COUNTERS {
    DWORD configurations;   // times the chip was loaded
    DWORD wordsReplaced;    // settings of the loaded words the chip could not code, given their built-in values
    DWORD picturesFed;      // pictures taken from the video input
    DWORD picturesSkipped;  // frame periods whose picture was not taken (the reader fell too far behind)
    ULONGLONG bytesCoded;   // bytes the encoder produced
    ULONGLONG bytesTaken;   // bytes read out
    DWORD picturesCoded[3]; // I, P and B pictures
    DWORD skippedMacroblocks; // in P and B pictures: where nothing moved
};

class EncoderChip
{
  public:
    EncoderChip();
    ~EncoderChip();
    EncoderChip(const EncoderChip&) = delete;
    EncoderChip& operator=(const EncoderChip&) = delete;

    // Loads the words (header bytes two per word, high byte first; the parameter block from its 0x2001) and
    // opens the encoder; anything of the stream not yet read is dropped. Settings the words do not carry or
    // that cannot be coded take the chip's built-in values, each with a trace line (see Replacements) and a
    // count. False only when even the built-in settings cannot be opened.
    bool Configure(const WORD* header, size_t headerCount, const WORD* param, size_t paramCount);
    bool IsConfigured() const;
    // The encoder settings the last Configure arrived at.
    MpvEncoderConfig Config() const;
    // One line per replaced setting of the last Configure.
    std::vector<std::string> Replacements() const;

    // Codes one picture of the configured size (planes of width x height and half that both ways).
    bool FeedPicture(const BYTE* y, const BYTE* cb, const BYTE* cr, int yStride, int cStride);
    // A frame period whose picture the chip did not take.
    void CountSkipped(DWORD pictures);
    // Codes what the encoder still holds and ends the stream with the sequence end code.
    void Finish();
    // Bytes coded and not yet read, and reading them in order.
    size_t BytesReady() const;
    size_t TakeBytes(BYTE* out, size_t max);
    // Drops the stream and closes the encoder (the driver stops the chip); counters stay.
    void Reset();

    ENCCHIP_COUNTERS Counters() const;

  private:
    void Append(const std::vector<uint8_t>& bytes);

    mutable CRITICAL_SECTION lock_;
    MpvEncoder encoder_;
    MpvEncoderConfig config_;
    bool configured_;
    std::vector<std::string> replacements_;
    std::vector<uint8_t> out_; // coded bytes; read_ of them already taken
    size_t read_;
    std::vector<uint8_t> scratch_;
    ENCCHIP_COUNTERS counters_;
};

// Settings of the chip's words as the encoder takes them, and what had to be replaced (pure: no encoder is
// opened). Returns the number of replacements; lines (when given) gets one text per replacement.
int EncChipSettings(const WORD* header, size_t headerCount, const WORD* param, size_t paramCount,
                    MpvEncoderConfig* config, std::vector<std::string>* lines);
