/*
 * Keeps a UNICODE_STRING whose buffer comes from the nonpaged pool. Constructors and assignments
 * end in the counted Assign, and SizeTo alone allocates and frees the buffer. MaximumLength leaves
 * out the terminator, so the block is one character larger than it says. When a new size cannot be
 * had, the string keeps its former contents.
 */
#include "kernel/unicodestring.h"

#include <string.h>
#include <wchar.h>

namespace {

// A UNICODE_STRING counts bytes in 16 bits; one character stays free for the terminator.
const ULONG kMaxChars = 0xFFFF / sizeof(WCHAR) - 1;

} // namespace

CUnicodeString::CUnicodeString()
{
    // The base structure has no constructor, and Assign reads these fields, so the other
    // constructors run this one first.
    Length = MaximumLength = 0;
    Buffer = nullptr;
}

CUnicodeString::CUnicodeString(const CUnicodeString& other) : CUnicodeString()
{
    Assign(other);
}

CUnicodeString::CUnicodeString(const WCHAR* text) : CUnicodeString()
{
    Assign(text);
}

CUnicodeString::CUnicodeString(const WCHAR* text, ULONG chars) : CUnicodeString()
{
    // Just one zero is dropped: "ab" counted as 3 with its terminator becomes 2 characters.
    if (text && chars && !text[chars - 1])
        --chars;
    Assign(text, chars);
}

CUnicodeString::~CUnicodeString()
{
    SizeTo(0, false);
}

CUnicodeString& CUnicodeString::operator=(const CUnicodeString& other)
{
    Assign(other);
    return *this;
}

bool CUnicodeString::SizeTo(ULONG chars, bool keep)
{
    if (!chars) {
        delete[] Buffer;
        Buffer = nullptr;
        Length = MaximumLength = 0;
        return true;
    }
    if (chars > kMaxChars)
        return false;
    // MaximumLength is in bytes: room for 10 characters is stored as 20, in a block of 11
    // characters.
    if (chars * sizeof(WCHAR) <= MaximumLength) {
        if (!keep) {
            Length = 0;
            Buffer[0] = 0;
        }
        return true;
    }
    WCHAR* grown = new (NonPagedPool) WCHAR[chars + 1];
    if (!grown)
        return false;
    // The old contents fit, because this point is reached only when the new size exceeds
    // MaximumLength.
    if (keep && Buffer)
        memcpy(grown, Buffer, Length);
    else
        Length = 0;
    grown[Length / sizeof(WCHAR)] = 0;
    delete[] Buffer;
    Buffer = grown;
    MaximumLength = (USHORT)(chars * sizeof(WCHAR));
    return true;
}

bool CUnicodeString::Assign(const WCHAR* text, ULONG chars)
{
    // An empty text keeps the buffer for later use. A string that never had one stays without, so
    // Buffer may be null while Length is 0.
    if (!text || !chars) {
        if (Buffer) {
            Length = 0;
            Buffer[0] = 0;
        }
        return true;
    }
    // SizeTo would empty the buffer that text points into before it could be copied. The ranges
    // may overlap, hence memmove. With no buffer the range is empty and the test fails.
    if (text >= Buffer && text < Buffer + MaximumLength / sizeof(WCHAR)) {
        // Its own contents (or a part of them): nothing else to copy from.
        memmove(Buffer, text, chars * sizeof(WCHAR));
    } else if (!SizeTo(chars, false)) {
        return false;
    } else {
        memcpy(Buffer, text, chars * sizeof(WCHAR));
    }
    Length = (USHORT)(chars * sizeof(WCHAR));
    Buffer[chars] = 0;
    return true;
}

bool CUnicodeString::Assign(const WCHAR* text)
{
    return Assign(text, text ? (ULONG)wcslen(text) : 0);
}

bool CUnicodeString::Assign(const UNICODE_STRING& text)
{
    return Assign(text.Buffer, text.Length / sizeof(WCHAR));
}

void CUnicodeString::RetString(WCHAR* copy, char* narrow, ULONG chars) const
{
    // With no room even for the terminator nothing is written; chars - 1 below would also wrap
    // round.
    if (!chars)
        return;
    // A buffer of 4 characters takes "abc" and the zero from "abcdef".
    ULONG count = Chars() < chars - 1 ? Chars() : chars - 1;
    for (ULONG i = 0; i < count; ++i) {
        if (copy)
            copy[i] = Buffer[i];
        if (narrow)
            narrow[i] = (char)(Buffer[i] & 0xFF);
    }
    if (copy)
        copy[count] = 0;
    if (narrow)
        narrow[count] = 0;
}
