#include "backends/chips/saa711x.h"

int Saa711xChromaBits(int format)
{
    switch (format) {
    case 37:
    case 39:
        return 0x20;
    case 36:
    case 38:
        return 0x30;
    case 41:
        return 0x10;
    case 16:
    case 17:
    case 18:
        return 0x50;
    default:
        return 0;
    }
}
