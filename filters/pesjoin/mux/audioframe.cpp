#include "pesjoin/audioframe.h"

// MPEG-1 audio bit rates in kbit/s by layer row (I, II, III) and bitrate_index; index 0 is the free format
// and 15 is forbidden, neither gives a frame length.
static const WORD kBitrateKbps[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
static const DWORD kSampleRate[4] = {44100, 48000, 32000, 0};
static const int kSamplesPerFrame[3] = {384, 1152, 1152};

// The layer row of an MPEG-1 audio header (sync, ID bit set), -1 for anything else.
static int LayerRow(const BYTE* p)
{
    if (p[0] != 0xFF || p[1] < 0xE0)
        return -1;
    switch ((p[1] >> 1) & 0x0F) {
    case 13:
        return 2;
    case 14:
        return 1;
    case 15:
        return 0;
    default:
        return -1;
    }
}

int AudioFrameLength(const BYTE* p)
{
    int row = LayerRow(p);
    if (row < 0)
        return 0;
    DWORD kbps = kBitrateKbps[row][p[2] >> 4];
    DWORD rate = kSampleRate[(p[2] >> 2) & 3];
    if (kbps == 0 || rate == 0)
        return 0;
    int padding = (p[2] >> 1) & 1;
    // Layer I counts in four-byte slots; Layers II and III in bytes.
    if (row == 0)
        return (int)((12 * kbps * 1000 / rate + padding) * 4);
    return (int)(kbps * 144000 / rate + padding);
}

int AudioHeaderParse(const BYTE* p, int len, AUDIOHEADERINFO* info)
{
    if (!p || len < 4 || AudioFrameLength(p) == 0)
        return 1;
    int row = LayerRow(p);
    info->layerRow = row;
    info->bitrate = kBitrateKbps[row][p[2] >> 4] * 1000u;
    info->sampleRate = kSampleRate[(p[2] >> 2) & 3];
    info->samplesPerFrame = kSamplesPerFrame[row];
    return 0;
}

void AudioFrameReader::Open(const BYTE* data, int len)
{
    pos_ = data;
    left_ = data && len > 0 ? len : 0;
    owed_ = 0;
}

int AudioFrameReader::Next()
{
    if (owed_ > 0)
        return -owed_;
    while (left_ >= 4) {
        int n = AudioFrameLength(pos_);
        if (n > 0) {
            owed_ = n;
            return n;
        }
        pos_++;
        left_--;
    }
    pos_ += left_;
    left_ = 0;
    return 0;
}

void AudioFrameReader::Consume(int n)
{
    if (n > left_)
        n = left_;
    if (n <= 0)
        return;
    pos_ += n;
    left_ -= n;
    owed_ = owed_ > n ? owed_ - n : 0;
}
