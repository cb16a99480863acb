// MPEG-1 audio frames as the audio encoder delivers them: each input sample begins with a frame header and
// holds whole frames back to back.
#pragma once

#include <windows.h>

struct AUDIOHEADERINFO {
    int layerRow;     // 0 = Layer I, 1 = Layer II, 2 = Layer III
    DWORD bitrate;    // bit/s
    DWORD sampleRate; // Hz
    int samplesPerFrame;
};

// Checks the first frame header of a run: sync, MPEG-1, layer, and a bit rate and sampling frequency that
// give a frame length. 0 when usable, 1 when refused.
int AudioHeaderParse(const BYTE* p, int len, AUDIOHEADERINFO* info);

// The length in bytes of the frame whose header is at p (4 bytes readable), 0 when the header gives none
// (no sync, not MPEG-1, reserved layer, free-format or forbidden bit rate, reserved sampling frequency).
int AudioFrameLength(const BYTE* p);

// A cursor over one audio sample.
class AudioFrameReader
{
  public:
    void Open(const BYTE* data, int len);
    // Bytes still owed to the frame in progress, as a negative number, when there are any; otherwise the
    // length of the frame whose header is at the cursor. Bytes that do not begin a usable header are stepped
    // over (they are never copied), and 0 means nothing usable is left in the sample.
    int Next();
    // Takes n bytes of the frame in progress (and of the sample).
    void Consume(int n);

    const BYTE* Position() const { return pos_; }
    int Left() const { return left_; }

  private:
    const BYTE* pos_ = nullptr;
    int left_ = 0;
    int owed_ = 0;
};
