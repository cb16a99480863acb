/*
 * Reads and writes 16-bit PCM WAV files through a byte vector held in memory. Reading loads the
 * file, checks the RIFF/WAVE signature, then walks the chunks until it meets the sample data,
 * which must come after a format chunk. Writing builds a fixed 44-byte header and follows it with
 * the samples. Multi-byte fields are assembled byte by byte, so the host's byte order does not
 * matter.
 */
#include "wavfile.h"

#include <cstdio>
#include <cstring>

namespace {

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

const uint16_t kFormatPcm = 1;
const uint16_t kFormatExtensible = 0xFFFE;

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    // A zero-length read means either end of file or an error, so the stream's error flag decides,
    // and it must be read before the stream is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ReadWav(const std::string& path, WavData* wav, std::string* error)
{
    std::vector<uint8_t> b;
    if (!ReadWholeFile(path, &b)) {
        *error = "cannot read " + path;
        return false;
    }
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint8_t* c = b.data() + pos;
        size_t size = Le32(c + 4);
        const size_t body = pos + 8;
        // A writer that could not seek back leaves the data size unknown (0 or all ones): take the rest.
        if (size > b.size() - body)
            size = b.size() - body;
        if (std::memcmp(c, "fmt ", 4) == 0 && size >= 16) {
            const uint16_t tag = Le16(c + 8);
            // In the extensible layout the real format tag is the first two bytes of the subformat
            // field, 24 bytes into the body, so at least 26 bytes are needed.
            const uint16_t subTag = size >= 26 ? Le16(c + 8 + 24) : 0;
            const bool pcm = tag == kFormatPcm || (tag == kFormatExtensible && subTag == kFormatPcm);
            wav->channels = Le16(c + 10);
            wav->sampleRateHz = (int)Le32(c + 12);
            if (!pcm || Le16(c + 22) != 16 || wav->channels < 1 || wav->channels > 2) {
                *error = path + ": only 16-bit PCM with one or two channels is taken";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (!haveFormat) {
                *error = path + ": the data comes before the format";
                return false;
            }
            // An odd last byte is dropped: 7 bytes give 3 samples.
            wav->samples.resize(size / 2);
            for (size_t i = 0; i < wav->samples.size(); i++)
                wav->samples[i] = (int16_t)Le16(b.data() + body + 2 * i);
            return true;
        }
        // Chunks are padded to an even length that their size field leaves out: a 5-byte body
        // advances by 6.
        pos = body + size + (size & 1);
    }
    *error = path + " has no data chunk";
    return false;
}

bool WriteWav(const std::string& path, const WavData& wav)
{
    const uint32_t dataBytes = (uint32_t)(wav.samples.size() * 2);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size excludes its own 8-byte chunk header: 44 - 8 = 36, plus the samples.
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, kFormatPcm);
    Put16(h + 22, (uint16_t)wav.channels);
    Put32(h + 24, (uint32_t)wav.sampleRateHz);
    Put32(h + 28, (uint32_t)(wav.sampleRateHz * wav.channels * 2));
    Put16(h + 32, (uint16_t)(wav.channels * 2));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
    std::vector<uint8_t> body(dataBytes);
    for (size_t i = 0; i < wav.samples.size(); i++)
        Put16(body.data() + 2 * i, (uint16_t)wav.samples[i]);
    ok = ok && std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // The close always runs, and its result counts because buffered bytes may fail to reach the
    // file only then.
    return std::fclose(f) == 0 && ok;
}
