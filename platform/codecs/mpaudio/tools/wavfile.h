// 16-bit PCM WAV files for the command-line driver: read whole, written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavData {
    int sampleRateHz = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// False with a reason for anything but 16-bit PCM (plain or extensible) with one or two channels.
bool ReadWav(const std::string& path, WavData* wav, std::string* error);
bool WriteWav(const std::string& path, const WavData& wav);
// A whole file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
