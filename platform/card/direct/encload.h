// Loading the encoder chip at the capture stream's acquire, as the driver does: the header-word and
// parameter-word files that HKLM Software\Quar Lon names in HdrFilePath and ParFilePath, read by the loader's
// text rule, or the chip's built-in words for a file that cannot be had.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum {
    ENC_HEADER_CAPACITY = 48,  // entries of the header buffer, the empty element after the last word included
    ENC_PARAM_CAPACITY = 160,  // likewise for the parameter buffer
    ENC_FILE_MAX_BYTES = 32000,
    ENC_PATH_MAX = 255,
};

// The loader's text rule: every run of hexadecimal digits (either case) is a number whose low 16 bits are a
// word, anything else separates numbers. The element read after the last number's separator is empty and is
// dropped as the loader drops it, so text ending right after a digit loses its last number. Storing stops at
// capacity entries.
void EncWordsParse(const char* text, size_t size, size_t capacity, std::vector<WORD>* words);

// A word file by the rule: false (words empty) when it cannot be opened or read, is larger than 32,000 bytes,
// or yields no word at all.
bool EncWordsReadFile(const char* path, size_t capacity, std::vector<WORD>* words);

// What the chip is loaded with.
struct ENC_LOADED {
    std::vector<WORD> header, param;
    std::string headerPath, paramPath; // as the registry named them ("" for none)
    bool headerFromFile, paramFromFile;
    int videoType; // 1 (240 or 288 lines), 2 (480 wide), 3 otherwise; 3 when the header words say nothing
};
void EncWordsLoad(ENC_LOADED* loaded);

// The loader's picture class of a header: from the sequence header's size fields in words 2 and 3.
int EncVideoType(const std::vector<WORD>& header, int current);
