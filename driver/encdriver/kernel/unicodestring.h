// A counted wide string that owns its buffer, always zero-terminated beyond Length, usable wherever a
// UNICODE_STRING is taken.
#pragma once

#include "kernel/kmemory.h"

class CUnicodeString : public UNICODE_STRING
{
  public:
    CUnicodeString();
    CUnicodeString(const CUnicodeString& other);
    explicit CUnicodeString(const WCHAR* text);
    // A trailing zero inside the count (as registry strings carry) is not part of the string.
    CUnicodeString(const WCHAR* text, ULONG chars);
    ~CUnicodeString();
    CUnicodeString& operator=(const CUnicodeString& other);

    // Grows the buffer to hold at least chars characters (it never shrinks; 0 frees it), keeping the contents
    // when keep is set and emptying the string otherwise. False when the size cannot be had.
    bool SizeTo(ULONG chars, bool keep);
    bool Assign(const WCHAR* text);
    bool Assign(const UNICODE_STRING& text);
    // The string into a wide copy and into a narrow buffer (each character's low byte), each of `chars`
    // characters with its terminating zero; either may be null. Longer strings are cut.
    void RetString(WCHAR* copy, char* narrow, ULONG chars) const;
    ULONG Chars() const { return Length / sizeof(WCHAR); }

  private:
    bool Assign(const WCHAR* text, ULONG chars);
};
