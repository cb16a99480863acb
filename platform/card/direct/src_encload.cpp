/*
 * Reads the encoder chip's header and parameter words from text files of hexadecimal numbers named
 * in the settings, falling back to the built-in words for either one that yields nothing.
 * EncWordsLoad runs this for both sets, then derives a video type from the header if it came from
 * a file.
 */
#include "encload.h"

#include "adapter.h"
#include "card/cardtrace.h"
#include "card/encchip.h"

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void LoadOne(const char* value, size_t capacity, const WORD* builtIn, size_t builtInCount, std::string* path,
             std::vector<WORD>* words, bool* fromFile)
{
    char text[ENC_PATH_MAX + 1];
    *fromFile = false;
    path->clear();
    if (QuarLonReadText(value, text, sizeof(text)) && text[0]) {
        *path = text;
        *fromFile = EncWordsReadFile(text, capacity, words);
        if (!*fromFile)
            CardTrace("encoder load: %s \"%s\" gives no words: built-in words", value, text);
    }
    if (!*fromFile)
        words->assign(builtIn, builtIn + builtInCount);
}

} // namespace

// A character that is not a hex digit separates numbers, so "0x12," reads as 0 and 0x12. "B3,16,"
// collects B3, 16 and an empty last element, which is dropped at the end.
void EncWordsParse(const char* text, size_t size, size_t capacity, std::vector<WORD>* words)
{
    words->clear();
    size_t at = 0;
    while (at < size) {
        while (at < size && HexDigit(text[at]) < 0)
            ++at;
        DWORD value = 0;
        // Longer numbers keep their low 16 bits: 12345 is stored as 0x2345.
        while (at < size && HexDigit(text[at]) >= 0)
            value = (value << 4) | (DWORD)HexDigit(text[at++]);
        if (words->size() < capacity)
            words->push_back((WORD)value);
    }
    // The element after the last separator is empty (or, with no final separator, the last number itself).
    if (!words->empty())
        words->pop_back();
}

bool EncWordsReadFile(const char* path, size_t capacity, std::vector<WORD>* words)
{
    words->clear();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    DWORD size = GetFileSize(file, nullptr);
    // The size is capped before it is used to allocate the text.
    bool ok = size != INVALID_FILE_SIZE && size <= ENC_FILE_MAX_BYTES;
    if (ok) {
        text.resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(file, &text[0], size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    if (ok)
        EncWordsParse(text.data(), text.size(), capacity, words);
    // A file with no words would leave the chip with nothing to load: the caller keeps the built-in words.
    return ok && !words->empty();
}

int EncVideoType(const std::vector<WORD>& header, int current)
{
    if (header.size() < 4)
        return current;
    // Width is the top 12 bits of word 2; height is the low 4 bits of word 2 and the high byte of
    // word 3. Words 0x1602 and 0x4083 give 0x160 by 0x240, or 352 by 576, which is type 3.
    int width = header[2] >> 4;
    int height = ((header[2] & 0x0F) << 8) | (header[3] >> 8);
    if (height == 240 || height == 288)
        return 1;
    return width == 480 ? 2 : 3;
}

void EncWordsLoad(ENC_LOADED* loaded)
{
    LoadOne("HdrFilePath", ENC_HEADER_CAPACITY, kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS,
            &loaded->headerPath, &loaded->header, &loaded->headerFromFile);
    LoadOne("ParFilePath", ENC_PARAM_CAPACITY, kEncChipBuiltInParam, ENCCHIP_BUILTIN_PARAM_WORDS,
            &loaded->paramPath, &loaded->param, &loaded->paramFromFile);
    // The built-in header is not examined; its type is fixed at 3.
    loaded->videoType = loaded->headerFromFile ? EncVideoType(loaded->header, 3) : 3;
    CardTrace("encoder load: %u header words (%s), %u parameter words (%s), video type %d",
              (unsigned)loaded->header.size(), loaded->headerFromFile ? loaded->headerPath.c_str() : "built-in",
              (unsigned)loaded->param.size(), loaded->paramFromFile ? loaded->paramPath.c_str() : "built-in",
              loaded->videoType);
}
