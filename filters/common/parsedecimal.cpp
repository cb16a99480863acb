/*
 * Reads leading decimal digits into a long, saturating at LONG_MAX.
 */
#include "filtercommon/parsedecimal.h"

#include <limits.h>

long ParseDecimal(const char* text)
{
    if (!text)
        return 0;
    long value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
        int digit = *p - '0';
        // Tested before multiplying, as signed overflow is undefined: with LONG_MAX 2147483647,
        // 214748364 may take a 7 but not an 8.
        if (value > (LONG_MAX - digit) / 10)
            return LONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}
